#pragma once

// The host's trash behind a files pane: what was moved there, from where, how big and when; each
// entry can be restored or deleted for good, and the whole trash emptied.

#include "core/contracts/file_records.h"
#include "core/contracts/pane_sftp_browser.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

class QStackedLayout;

namespace qm {

class QmButton;
class QmElidedLabel;
class QmIconButton;
template <typename T>
class QmDenseList;

class TrashView : public QWidget {
    Q_OBJECT
public:
    explicit TrashView(std::shared_ptr<PaneSftpBrowser> browser, QWidget* parent = nullptr);
    ~TrashView() override;

    enum class Body { loading, error, empty, list };
    Body body() const;
    const std::optional<std::vector<TrashItem>>& items() const { return items_; }
    QmDenseList<TrashItem>* list() const { return list_; }
    QmButton* emptyButton() const { return emptyButton_; }
    QmElidedLabel* countLabel() const { return count_; }
    // The size of every item, folders and links included.
    static quint64 totalSize(const std::vector<TrashItem>& items);

    QCoro::Task<void> load();
    QCoro::Task<void> restoreItem(TrashItem item);
    QCoro::Task<void> deleteItem(TrashItem item);
    QCoro::Task<void> emptyAll();

    static constexpr int deletedColumnMinWidth = 420;

Q_SIGNALS:
    void backPressed();
    // Items went back to their folders, or the trash was emptied.
    void trashChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showState();
    void placeRowButtons();
    QCoro::Task<void> rowMenu(TrashItem item, QPoint at);

    std::shared_ptr<PaneSftpBrowser> browser_;
    std::optional<std::vector<TrashItem>> items_;
    std::exception_ptr error_;
    QSet<QString> selection_;
    QStackedLayout* stack_ = nullptr;
    QPointer<QWidget> state_;
    QmDenseList<TrashItem>* list_ = nullptr;
    QList<QmIconButton*> rowButtons_;
    QmButton* emptyButton_ = nullptr;
    QmElidedLabel* count_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
