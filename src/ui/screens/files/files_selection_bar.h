#pragma once

// The strip under a files pane's listing while rows are selected: how many, and what can be done
// to all of them at once.

#include "core/contracts/pane_sftp_browser.h"

#include <QWidget>

#include <functional>
#include <vector>

namespace qm {

class QmElidedLabel;
class QmIconButton;

class FilesSelectionBar : public QWidget {
public:
    struct Actions {
        std::function<void()> download;
        std::function<void()> move;
        std::function<void()> trash;
        std::function<void()> deleteForever;
        std::function<void()> clear;
    };

    FilesSelectionBar(Actions actions, QWidget* parent);

    // Shows the count of `selected`, or hides the strip when none is; download only while a file
    // is among them.
    void showFor(const std::vector<PaneSftpEntry>& selected);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Actions actions_;
    QmElidedLabel* label_ = nullptr;
    QmIconButton* download_ = nullptr;
};

} // namespace qm
