/*
 * Keeps the state of one folder view and announces its changes by signals. `start`, `go`, `up` and
 * `reveal` settle the path and end in `load`, which clears the entries, lists the folder, hands
 * the answer to `take` and then counts the trash. Each coroutine keeps its own copies of the
 * browser and the alive flag, since this object may be gone when an answer arrives.
 */
#include "ui/screens/files/files_folder.h"

#include "core/contracts/sftp_browser.h"
#include "ui/kit/settled.h"
#include "ui/kit/ui_log.h"

namespace qm {

FilesFolder::FilesFolder(std::shared_ptr<PaneSftpBrowser> browser, std::shared_ptr<bool> alive, QObject* parent)
    : QObject(parent), browser_(std::move(browser)), alive_(std::move(alive))
{
}

// The filter is trimmed and ignores case, so " Log " finds "syslog.txt". A dot file that matches
// it still stays out while hidden entries are off.
std::vector<PaneSftpEntry> FilesFolder::visible() const
{
    std::vector<PaneSftpEntry> out;
    if (!entries_) {
        return out;
    }
    const QString f = filterText_.trimmed().toLower();
    for (const PaneSftpEntry& e : *entries_) {
        if (!showHidden_ && e.name.startsWith(QLatin1Char('.'))) {
            continue;
        }
        if (!f.isEmpty() && !e.name.toLower().contains(f)) {
            continue;
        }
        out.push_back(e);
    }
    return out;
}

// Goes through all entries, not only the visible ones, so a selected row that the filter hides
// still counts. Empty while a listing runs.
std::vector<PaneSftpEntry> FilesFolder::selectedEntries() const
{
    std::vector<PaneSftpEntry> out;
    if (entries_) {
        for (const PaneSftpEntry& e : *entries_) {
            if (selection_.contains(e.path)) {
                out.push_back(e);
            }
        }
    }
    return out;
}

std::vector<PaneSftpEntry> FilesFolder::targetsOf(const PaneSftpEntry& entry) const
{
    if (selection_.contains(entry.path) && selection_.size() > 1) {
        return selectedEntries();
    }
    return {entry};
}

QStringList FilesFolder::dragPathsFor(const PaneSftpEntry& entry) const
{
    if (selection_.contains(entry.path)) {
        QStringList out;
        for (const PaneSftpEntry& e : selectedEntries()) {
            out.append(e.path);
        }
        return out;
    }
    return {entry.path};
}

// The root is put first by hand and skipped among the ancestors, so it appears exactly once.
QStringList FilesFolder::crumbPaths() const
{
    QStringList out{QStringLiteral("/")};
    for (const QString& at : SftpPaths::ancestors(path_)) {
        if (at != QLatin1String("/")) {
            out.append(at);
        }
    }
    return out;
}

QCoro::Task<void> FilesFolder::start()
{
    const std::shared_ptr<bool> alive = alive_;
    const std::shared_ptr<PaneSftpBrowser> browser = browser_;
    bool resolved = false;
    auto resolving = settle(
        [alive] { return *alive; }, browser->resolveInitialPath(),
        [this, &resolved](QString home) {
            path_ = std::move(home);
            resolved = true;
        },
        [this](const Failure& failure) {
            error_ = failure.error();
            Q_EMIT listingChanged();
        });
    const bool there = co_await resolving;
    // `resolved` tells a failure from an answer: after a failure the pane is still there, but no
    // home is known and nothing is listed.
    if (!there || !resolved) {
        co_return;
    }
    Q_EMIT pathChanged();
    co_await load();
}

QCoro::Task<void> FilesFolder::load(bool keepSelection)
{
    const std::shared_ptr<bool> alive = alive_;
    // A listing starts: the entries and the last failure are forgotten, the selection too unless kept.
    entries_.reset();
    error_ = nullptr;
    if (!keepSelection) {
        selection_.clear();
    }
    // If listing 5 is under way when another load starts 6, the answer of 5 finds that the numbers
    // differ and is dropped, success or failure alike.
    const quint64 generation = ++generation_;
    const QString folder = path_;
    Q_EMIT listingChanged();
    const std::shared_ptr<PaneSftpBrowser> browser = browser_;
    // A later navigation or reload started its own listing: the answer of this one is stale.
    auto listing = settle(
        [alive] { return *alive; }, browser->list(folder),
        [this, generation](std::vector<PaneSftpEntry> listed) {
            if (generation == generation_) {
                take(std::move(listed));
            }
        },
        [this, generation](const Failure& failure) {
            if (generation == generation_) {
                error_ = failure.error();
            }
        });
    const bool there = co_await listing;
    // `there` must be tested first: without the pane, `generation_` can't be read.
    if (!there || generation != generation_) {
        co_return;
    }
    Q_EMIT listingChanged();
    co_await countTrash();
}

// Paths no longer listed leave the selection. A reveal whose entry is missing stays pending for a
// later listing. No `selectionChanged` goes out here; the `listingChanged` from `load` follows.
void FilesFolder::take(std::vector<PaneSftpEntry> listed)
{
    entries_ = std::move(listed);
    QSet<QString> kept;
    bool revealed = false;
    for (const PaneSftpEntry& e : *entries_) {
        if (selection_.contains(e.path)) {
            kept.insert(e.path);
        }
        revealed = revealed || (pendingReveal_ && e.path == *pendingReveal_);
    }
    selection_ = kept;
    if (revealed) {
        selection_ = {*pendingReveal_};
        pendingReveal_.reset();
    }
}

QCoro::Task<void> FilesFolder::countTrash()
{
    const std::shared_ptr<bool> alive = alive_;
    const std::shared_ptr<PaneSftpBrowser> browser = browser_;
    auto counting = settle(
        [alive] { return *alive; }, browser->listTrash(),
        [this](const std::vector<TrashItem>& items) {
            trashCount_ = static_cast<int>(items.size());
            Q_EMIT trashCounted();
        },
        [](const Failure& failure) {
            // The badge keeps its last number.
            traceDropped("counting the trash", failure);
        });
    co_await counting;
}

// `path_` already holds the new folder when `navigated` is emitted.
QCoro::Task<void> FilesFolder::go(QString to)
{
    path_ = SftpPaths::normalize(to);
    Q_EMIT navigated();
    Q_EMIT pathChanged();
    co_await load();
}

QCoro::Task<void> FilesFolder::up()
{
    if (path_ == QLatin1String("/")) {
        co_return;
    }
    co_await go(SftpPaths::parent(path_));
}

// For /a/b.txt this lists /a. The pending path is set before `go`, so that `take` finds it when
// the answer comes.
QCoro::Task<void> FilesFolder::reveal(QString path)
{
    pendingReveal_ = SftpPaths::normalize(path);
    co_await go(SftpPaths::parent(*pendingReveal_));
}

void FilesFolder::select(const QSet<QString>& paths)
{
    selection_ = paths;
    Q_EMIT selectionChanged();
}

void FilesFolder::setShowHidden(bool on)
{
    showHidden_ = on;
    Q_EMIT listingChanged();
}

void FilesFolder::setFilterText(const QString& text)
{
    if (filterText_ != text) {
        filterText_ = text;
        Q_EMIT listingChanged();
    }
}

// Only stores the choice: entries are not reordered and no signal is emitted, so the caller has to
// refresh what it shows.
void FilesFolder::setSort(const QString& column, bool ascending)
{
    sortColumn_ = column;
    ascending_ = ascending;
}

} // namespace qm
