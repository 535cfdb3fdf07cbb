#pragma once

// The strip under a files pane's listing while rows are selected: how many, and what can be done
// to all of them at once.

#include "core/contracts/pane_sftp_browser.h"

#include <QWidget>

#include <vector>

namespace qm {

class QmElidedLabel;
class QmIconButton;

class FilesSelectionBar : public QWidget {
    Q_OBJECT
public:
    explicit FilesSelectionBar(QWidget* parent);

    // Shows the count of `selected`, or hides the strip when none is; download only while a file
    // is among them.
    void showFor(const std::vector<PaneSftpEntry>& selected);

Q_SIGNALS:
    // The buttons, for the rows selected.
    void downloadPressed();
    void movePressed();
    void trashPressed();
    void deletePressed();
    void clearPressed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QmElidedLabel* label_ = nullptr;
    QmIconButton* download_ = nullptr;
};

} // namespace qm
