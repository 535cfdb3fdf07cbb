#pragma once

// The folder a files pane shows, over the pane's browser: its path, its entries (none while a
// listing runs), the failure of the last listing, the selection, the view's options and the count
// of the host's trash. Kept apart from the widgets that show it, which follow its signals.

#include "core/contracts/pane_sftp_browser.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

class FilesFolder : public QObject {
    Q_OBJECT
public:
    // `alive` turns false when the pane goes: answers that arrive after it are dropped.
    FilesFolder(std::shared_ptr<PaneSftpBrowser> browser, std::shared_ptr<bool> alive, QObject* parent = nullptr);

    QString path() const { return path_; }
    const std::optional<std::vector<PaneSftpEntry>>& entries() const { return entries_; }
    std::exception_ptr error() const { return error_; }
    QSet<QString> selection() const { return selection_; }
    QString sortColumn() const { return sortColumn_; }
    bool ascending() const { return ascending_; }
    bool showHidden() const { return showHidden_; }
    QString filterText() const { return filterText_; }
    std::optional<QString> pendingReveal() const { return pendingReveal_; }
    int trashCount() const { return trashCount_; }
    PaneSftpBrowser& browser() const { return *browser_; }
    // Shared with the calls under way, so that an answer arriving after the pane went away still
    // lands in a live adapter.
    std::shared_ptr<PaneSftpBrowser> sharedBrowser() const { return browser_; }

    // The entries shown, in listing order: hidden ones only when asked, and those the filter takes.
    std::vector<PaneSftpEntry> visible() const;
    std::vector<PaneSftpEntry> selectedEntries() const;
    // The entries an action on `entry` applies to: the selection when `entry` is part of a
    // selection of several, else `entry` alone.
    std::vector<PaneSftpEntry> targetsOf(const PaneSftpEntry& entry) const;
    // What a drag starting on `entry` carries: the selection when `entry` is selected, else it alone.
    QStringList dragPathsFor(const PaneSftpEntry& entry) const;
    // The paths of the crumbs, left to right.
    QStringList crumbPaths() const;

    // Resolves the home folder and lists it.
    QCoro::Task<void> start();
    QCoro::Task<void> load(bool keepSelection = false);
    QCoro::Task<void> go(QString path);
    QCoro::Task<void> up();
    // Lists the folder of `path` and selects it once a listing holds it.
    QCoro::Task<void> reveal(QString path);
    // Replaces the selection, as the list reports a click or a key.
    void select(const QSet<QString>& paths);
    void setShowHidden(bool on);
    void setFilterText(const QString& text);
    void setSort(const QString& column, bool ascending);

Q_SIGNALS:
    // A navigation leaves the folder shown (before `pathChanged`).
    void navigated();
    void pathChanged();
    // The entries, their failure or what of them is shown changed.
    void listingChanged();
    void selectionChanged();
    void trashCounted();

private:
    QCoro::Task<void> countTrash();
    // The newest listing's answer: the selection keeps the rows still there, and a row waiting to
    // be revealed becomes the selection.
    void take(std::vector<PaneSftpEntry> listed);

    std::shared_ptr<PaneSftpBrowser> browser_;
    std::shared_ptr<bool> alive_;
    // Until the start has resolved the home folder the path is "."; the adapter remembers no
    // home before its first answer.
    QString path_ = QStringLiteral(".");
    std::optional<std::vector<PaneSftpEntry>> entries_;
    std::exception_ptr error_;
    QSet<QString> selection_;
    QString sortColumn_ = QStringLiteral("name");
    bool ascending_ = true;
    bool showHidden_ = false;
    QString filterText_;
    // The entry a reveal asked for, selected once a listing of its folder holds it.
    std::optional<QString> pendingReveal_;
    int trashCount_ = 0;
    // Listings are not cancelled: only the answer of the newest one is used.
    quint64 generation_ = 0;
};

} // namespace qm
