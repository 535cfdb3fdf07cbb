/*
 * Moves remote files into a trash folder on their own host by renaming, and keeps an index of
 * where they came from. Two guards work together: waitTurn() orders the calls with one queue key
 * inside this program, and the lock file orders index changes between programs. A call takes its
 * turn first and the lock second; trash() holds the lock over rename and record, the others reach
 * the index through changeIndex(), which locks by itself. The folder decides what is in the trash
 * and the index only adds details, so an item without a record is still listed. A method that
 * takes a turn must not await another that does, or it would wait for itself.
 */
#include "files/server_trash.h"

#include "core/async_wait.h"
#include "core/coded_exception.h"
#include "files/sftp_ops.h"


#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QFuture>
#include <QHash>
#include <QSet>
#include <QPromise>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>

namespace qm {
namespace {

const QLatin1String kIndex("index.json");
const QLatin1String kIndexTemporary("index.json.tmp");
// The index's own files beside it: the host lock, each writer's temporary, a set-aside old index.
const QLatin1String kIndexSibling("index.json.");
const QLatin1String kLock("index.json.lock");

// A lock no holder has changed for this long belongs to a program that is gone.
constexpr std::chrono::seconds kStaleLock{10};
// Longer than kStaleLock, so a waiter is still there when an abandoned lock goes stale: it is
// broken after about 10 s of the 30.
constexpr std::chrono::seconds kLockPatience{30};
constexpr std::chrono::milliseconds kLockPoll{25};

// Up to 13 characters from 0-9 and a-z, usable in a file name and the same bytes in UTF-8 and
// Latin-1, both of which the lock token passes through.
QString randomTag() { return QString::number(QRandomGenerator::global()->generate64(), 36); }

// Keeps these names out of the listing, and so out of reach of empty(). Ids made by trashLocked()
// begin with a time stamp and do not match.
bool isIndexFile(const QString& name)
{
    return name == kIndex || name == kIndexTemporary || name.startsWith(kIndexSibling);
}

// One queue per host: each change waits for the one before it to end.
QHash<QString, QFuture<void>>& lanes()
{
    // Has no mutex, so the calls must come from one thread. A key keeps only the future of its
    // last caller.
    static QHash<QString, QFuture<void>> queues;
    return queues;
}

// Ends a place in the queue when destroyed, also when its holder leaves by an exception. Callers
// keep it in a local for as long as they work.
class Turn {
public:
    explicit Turn(std::shared_ptr<QPromise<void>> promise) : promise_(std::move(promise)) {}
    ~Turn() { promise_->finish(); }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

private:
    std::shared_ptr<QPromise<void>> promise_;
};

QCoro::Task<std::unique_ptr<Turn>> waitTurn(QString key)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // Nothing waits between reading the last future and putting ours in its place, so no two
    // callers wait for the same one: with A at work, B waits for A and C for B. A new key gives an
    // invalid future and no wait.
    const QFuture<void> before = lanes().value(key);
    lanes().insert(key, promise->future());
    // Made before the wait: if this coroutine is destroyed while waiting, the promise is still
    // finished and those behind it go on.
    auto turn = std::make_unique<Turn>(promise);
    if (before.isValid() && !before.isFinished()) {
        co_await waitForFuture(before);
    }
    co_return turn;
}

TrashKind kindOf(const SftpEntry& entry)
{
    // Tested first, so a link to a folder is never recorded as a folder.
    if (entry.isLink) {
        return TrashKind::symlink;
    }
    return entry.isDirectory ? TrashKind::directory : TrashKind::file;
}

} // namespace

// --- the trash ---

ServerTrash::ServerTrash(std::shared_ptr<SftpBrowser> browser, QString home, QString restoredLabel, Clock clock,
                         QString queueKey)
    : browser_(std::move(browser)), home_(std::move(home)), restoredLabel_(std::move(restoredLabel)),
      clock_(std::move(clock)), queueKey_(std::move(queueKey))
{
    // Objects for the same trash must have equal keys to take turns. This default holds no host,
    // so hosts with the same home path wait for each other unless the caller gives keys that
    // differ.
    if (queueKey_.isEmpty()) {
        queueKey_ = dir();
    }
}

QString ServerTrash::baseDir() const
{
    return SftpPaths::join(home_, QStringLiteral(".quillmere"));
}

QString ServerTrash::dir() const
{
    return SftpPaths::join(baseDir(), QStringLiteral("trash"));
}

QString ServerTrash::indexPath() const
{
    return SftpPaths::join(dir(), kIndex);
}

QString ServerTrash::pathOf(const QString& id) const
{
    return SftpPaths::join(dir(), id);
}

// Fixed widths make the stamps sort by time as text: 9 minutes are written 09 and 7 milliseconds
// 007.
QString ServerTrash::stamp(UtcTime time)
{
    using namespace std::chrono;
    // Rounds down also for times before the epoch, so the time of day is never negative.
    const auto day = floor<days>(time);
    const year_month_day date(day);
    const hh_mm_ss clock(floor<milliseconds>(time - day));
    return QStringLiteral("%1%2%3T%4%5%6%7")
        .arg(int(date.year()), 4, 10, QLatin1Char('0'))
        .arg(unsigned(date.month()), 2, 10, QLatin1Char('0'))
        .arg(unsigned(date.day()), 2, 10, QLatin1Char('0'))
        .arg(clock.hours().count(), 2, 10, QLatin1Char('0'))
        .arg(clock.minutes().count(), 2, 10, QLatin1Char('0'))
        .arg(qint64(clock.seconds().count()), 2, 10, QLatin1Char('0'))
        .arg(qint64(clock.subseconds().count()), 3, 10, QLatin1Char('0'));
}

QCoro::Task<void> ServerTrash::ensure()
{
    // Outer folder first, as the second lies inside it.
    const QStringList folders{baseDir(), dir()};
    for (const QString& folder : folders) {
        const std::optional<SftpEntry> there = co_await browser_->stat(folder);
        if (there) {
            continue;
        }
        // C++ allows no co_await inside a catch block, so the exception is carried out of it. The
        // same is done below wherever a wait follows a failure.
        std::exception_ptr refused;
        try {
            co_await browser_->mkdir(folder);
        } catch (const SftpFailure&) {
            refused = std::current_exception();
        }
        if (refused) {
            // Another device made it meanwhile: theirs is the trash of this host too.
            const std::optional<SftpEntry> made = co_await browser_->stat(folder);
            if (made && made->isDirectory) {
                continue;
            }
            std::rethrow_exception(refused);
        }
        // Only a folder made here gets its rights set; a host that refuses this keeps the folder
        // as it made it.
        try {
            co_await browser_->chmod(folder, 0700);
        } catch (const SftpFailure&) {
        }
    }
}

QCoro::Task<std::vector<TrashItem>> ServerTrash::readIndex()
{
    std::vector<TrashItem> items;
    try {
        const std::optional<SftpEntry> there = co_await browser_->stat(indexPath());
        if (!there) {
            co_return items;
        }
        const QByteArray bytes = co_await browser_->download(indexPath());
        // Malformed UTF-8 is replaced, not refused.
        const std::optional<Json> parsed = tryParseJson(QString::fromUtf8(bytes).toUtf8());
        if (!parsed) {
            co_return items;
        }
        Json records;
        // Reads a bare array as well as the object writeIndex() makes. Any other form leaves
        // `records` null, which the loop passes over as empty.
        if (parsed->is_array()) {
            records = *parsed;
        } else if (parsed->is_object() && parsed->contains("items") && (*parsed)["items"].is_array()) {
            records = (*parsed)["items"];
        }
        for (const Json& record : records) {
            if (std::optional<TrashItem> item = TrashItem::fromJson(record)) {
                items.push_back(std::move(*item));
            }
        }
    } catch (const std::exception&) {
        // A damaged or unreadable index counts as empty; the next write replaces it.
        items.clear();
    }
    co_return items;
}

QString ServerTrash::lockPath() const
{
    return SftpPaths::join(dir(), kLock);
}

// Every writer of this host's index, on any device, takes turns through a file created
// exclusively beside it; SFTP has no other lock. A holder cut off leaves its lock, broken once it
// has stayed the same for a while.
QCoro::Task<QString> ServerTrash::lockHost()
{
    // The lock lies in the trash folder, which must exist before the first attempt.
    co_await ensure();
    const std::shared_ptr<SftpBrowser> browser = browser_;
    const QString lock = lockPath();
    const QByteArray token = randomTag().toUtf8();
    QElapsedTimer waited;
    waited.start();
    QElapsedTimer unchanged;
    std::optional<SftpEntry> seen;
    int vanished = 0;
    for (;;) {
        std::exception_ptr refused;
        try {
            // Testing and taking are one request, so two writers cannot both find the lock free.
            co_await browser->upload(lock, token, {}, SftpWrite::exclusive);
        } catch (const std::exception&) {
            refused = std::current_exception();
        }
        if (!refused) {
            const QString held = QString::fromLatin1(token);
            co_return held;
        }
        const std::optional<SftpEntry> now = co_await browser->stat(lock, false);
        if (!now) {
            // Released between the refused create and the look (a host tells "exists" only by
            // a look after it); anything else that keeps refusing it is raised.
            if (++vanished > 100) {
                std::rethrow_exception(refused);
            }
            continue;
        }
        // Only misses in a row count towards the 100.
        vanished = 0;
        // Age is measured by our own timer since the lock last looked different, never by the
        // host's times, so clocks that disagree do not matter. A lock first seen at 0 s is broken
        // at about 10 s; if another holder's lock appears at 6 s, the count starts again there.
        if (!seen || now->modified != seen->modified || now->size != seen->size) {
            seen = now;
            unchanged.start();
        } else if (unchanged.elapsed() >= std::chrono::milliseconds(kStaleLock).count()) {
            try {
                co_await browser->remove(lock);
            } catch (const SftpFailure&) {
            }
            // Removing the lock does not give it to us: the next round competes for it like any
            // other writer.
            seen.reset();
            continue;
        }
        // Counted over all holders, so a lock that keeps changing hands also ends the wait.
        if (waited.elapsed() >= std::chrono::milliseconds(kLockPatience).count()) {
            throw SftpFailure(SftpFailureKind::other, QStringLiteral("Trash busy: ") + lock, lock);
        }
        co_await QCoro::sleepFor(kLockPoll);
    }
}

// Due after every lockHost() that succeeded, also when the work failed. It swallows its own
// errors, so they never take the place of the caller's.
QCoro::Task<void> ServerTrash::unlockHost(QString token)
{
    const std::shared_ptr<SftpBrowser> browser = browser_;
    const QString lock = lockPath();
    try {
        // Only our own: one broken as stale and taken since is the new holder's.
        const QByteArray there = co_await browser->download(lock);
        if (there == token.toLatin1()) {
            co_await browser->remove(lock);
        }
    } catch (const std::exception&) {
        // Left for the next writer to break.
    }
}

// Replaces the whole index. The host lock must be held from the read to this write, or records
// another device added in between would be lost.
QCoro::Task<void> ServerTrash::writeIndex(std::vector<TrashItem> items)
{
    co_await ensure();
    const std::shared_ptr<SftpBrowser> browser = browser_;
    Json index = Json::object();
    index["version"] = 1;
    index["items"] = Json::array();
    for (const TrashItem& item : items) {
        index["items"].push_back(item.toJson());
    }
    const QString target = indexPath();
    // A temporary of this writer's own: another writer's is never written over or renamed.
    const QString temporary = target + QStringLiteral(".tmp.") + randomTag();
    // The full text is on the host before the target is touched, so an upload cut short leaves the
    // old index whole.
    co_await browser->writeNew(temporary, dumpJson(index, 2), SftpNewFile{});
    std::exception_ptr refused;
    try {
        co_await browser->rename(temporary, target);
    } catch (const std::exception&) {
        refused = std::current_exception();
    }
    if (!refused) {
        co_return;
    }
    // A side whose rename refuses an existing target: the old index goes aside, never away,
    // until the new one has its name.
    std::exception_ptr failed = refused;
    try {
        const std::optional<SftpEntry> old = co_await browser->stat(target, false);
        // Without an old index the rename failed for some other reason, and `failed` still holds
        // that first error.
        if (old) {
            // The name begins like the index's other files, so listNow() passes over it.
            const QString aside = target + QStringLiteral(".old.") + randomTag();
            co_await browser->renameNoReplace(target, aside);
            std::exception_ptr taking;
            try {
                co_await browser->renameNoReplace(temporary, target);
            } catch (const std::exception&) {
                taking = std::current_exception();
            }
            if (taking) {
                // The old index gets its name back before the error is raised.
                co_await browser->renameNoReplace(aside, target);
                std::rethrow_exception(taking);
            }
            // The new index is in place, so an old one that cannot be removed no longer fails the
            // call.
            failed = nullptr;
            {
                try {
                    co_await browser->remove(aside);
                } catch (const std::exception&) {
                }
            }
        }
    } catch (const std::exception&) {
        failed = std::current_exception();
    }
    if (failed) {
        // Errors of this cleanup are dropped, so the caller gets the one that stopped the write.
        try {
            co_await browser->remove(temporary);
        } catch (const std::exception&) {
        }
        std::rethrow_exception(failed);
    }
}

QCoro::Task<void> ServerTrash::dropRecord(QString id)
{
    // Holds its own copy of the id. An id without a record changes nothing, though the index is
    // still written again.
    const std::function<void(std::vector<TrashItem>&)> drop = [id](std::vector<TrashItem>& items) {
        std::erase_if(items, [&](const TrashItem& item) { return item.id == id; });
    };
    co_await changeIndex(drop);
}

QCoro::Task<TrashItem> ServerTrash::trash(QString path)
{
    const std::unique_ptr<Turn> turn = co_await waitTurn(queueKey_);
    const QString n = SftpPaths::normalize(path);
    const std::optional<SftpEntry> entry = co_await browser_->stat(n, false);
    if (!entry) {
        throw SftpFailure(SftpFailureKind::notFound, QStringLiteral("No such file: ") + path, path);
    }
    // Trashing an item again would give it a second id and record a place inside the trash as its
    // origin.
    if (SftpPaths::isWithin(n, dir())) {
        throw SftpFailure(SftpFailureKind::other, QStringLiteral("Already in the trash: ") + path, path);
    }
    // A trash folder that cannot hold its lock (a file stands in its place) cannot take the
    // file either: the caller may offer to delete it for good instead.
    QString lock;
    try {
        lock = co_await lockHost();
    } catch (const std::exception& error) {
        throw TrashUnavailable(n, std::current_exception(), printedError(error));
    }
    // Held back until the lock is off; otherwise the next writer would have to wait until it goes
    // stale.
    std::exception_ptr failed;
    TrashItem item;
    try {
        item = co_await trashLocked(n, *entry);
    } catch (...) {
        failed = std::current_exception();
    }
    co_await unlockHost(lock);
    if (failed) {
        std::rethrow_exception(failed);
    }
    co_return item;
}

// Needs the host lock. The rename comes before the record, so when the work is cut between them
// the item is still in the folder, and listNow() shows it with the name and time from its id.
QCoro::Task<TrashItem> ServerTrash::trashLocked(QString n, SftpEntry entry)
{
    // An id already taken (the same name in the same millisecond) refuses the rename: the next
    // free millisecond is taken instead.
    UtcTime at = clock_();
    QString id;
    for (int attempt = 0;; ++attempt) {
        id = stamp(at) + QLatin1Char('-') + entry.name;
        std::exception_ptr refused;
        QString refusedText;
        bool taken = false;
        try {
            co_await browser_->renameNoReplace(n, pathOf(id));
        } catch (const SftpFailure& error) {
            // Both tests matter: only a refusal about our new name is cured by another id. Any
            // other failure ends in TrashUnavailable.
            taken = error.kind() == SftpFailureKind::exists && error.path() == pathOf(id);
            refused = std::current_exception();
            refusedText = printedError(error);
        } catch (const std::exception& error) {
            refused = std::current_exception();
            refusedText = printedError(error);
        }
        if (!refused) {
            break;
        }
        // Attempts count from 0, so up to 1001 ids are tried, the last one 1000 ms after the
        // first.
        if (!taken || attempt >= 1000) {
            throw TrashUnavailable(n, refused, refusedText);
        }
        at += std::chrono::milliseconds(1);
    }
    TrashItem item;
    item.id = id;
    item.name = entry.name;
    item.originalPath = n;
    item.trashedAt = clock_();
    // Folders count as 0, and so do files whose size the host does not tell.
    item.size = entry.isDirectory ? 0 : entry.size.value_or(0);
    item.kind = kindOf(entry);
    item.mode = entry.mode;
    std::exception_ptr unrecorded;
    try {
        std::vector<TrashItem> items = co_await readIndex();
        // An old record with this id may have outlived its item; without this, two would stand for
        // one entry.
        std::erase_if(items, [&](const TrashItem& i) { return i.id == id; });
        items.push_back(item);
        co_await writeIndex(std::move(items));
    } catch (const std::exception&) {
        unrecorded = std::current_exception();
    }
    if (unrecorded) {
        // The item is in the trash all the same: the call says so instead of failing plainly.
        throw SftpFailure(SftpFailureKind::other,
                          QStringLiteral("In the trash, but its place was not recorded: ") + pathOf(id), pathOf(id));
    }
    co_return item;
}

QCoro::Task<std::vector<TrashItem>> ServerTrash::list()
{
    const std::unique_ptr<Turn> turn = co_await waitTurn(queueKey_);
    std::vector<TrashItem> items = co_await listNow();
    co_return items;
}

// Takes no turn of its own: list(), restore() and empty() call it while holding theirs.
QCoro::Task<std::vector<TrashItem>> ServerTrash::listNow()
{
    std::vector<TrashItem> out;
    // A missing folder is an empty trash; looking does not create it.
    const std::optional<SftpEntry> folder = co_await browser_->stat(dir());
    if (!folder) {
        co_return out;
    }
    QHash<QString, TrashItem> recorded;
    std::vector<TrashItem> index = co_await readIndex();
    for (TrashItem& item : index) {
        // If the index holds an id twice, the later record wins.
        recorded.insert(item.id, std::move(item));
    }
    const std::vector<SftpEntry> entries = co_await browser_->list(dir());
    for (const SftpEntry& entry : entries) {
        if (isIndexFile(entry.name) || entry.name == QLatin1String(".") || entry.name == QLatin1String("..")) {
            continue;
        }
        if (const auto it = recorded.constFind(entry.name); it != recorded.constEnd()) {
            out.push_back(*it);
            continue;
        }
        // No record: name and time come from the id, then the time from the entry, then the epoch,
        // which puts undated items last. originalPath is not set, so restore() uses the home
        // folder.
        TrashItem found;
        found.id = entry.name;
        found.name = TrashItem::nameOfId(entry.name);
        found.trashedAt = TrashItem::timeOfId(entry.name).value_or(entry.modified.value_or(epochUtc()));
        found.size = entry.size.value_or(0);
        found.kind = kindOf(entry);
        found.mode = entry.mode;
        out.push_back(std::move(found));
    }
    // Newest first; equal times keep the order of the host's listing.
    std::stable_sort(out.begin(), out.end(), [](const TrashItem& a, const TrashItem& b) { return a.trashedAt > b.trashedAt; });
    co_return out;
}

QCoro::Task<QString> ServerTrash::restore(QString id)
{
    const std::unique_ptr<Turn> turn = co_await waitTurn(queueKey_);
    const std::vector<TrashItem> items = co_await listNow();
    const auto it = std::find_if(items.begin(), items.end(), [&](const TrashItem& item) { return item.id == id; });
    if (it == items.end()) {
        throw SftpFailure(SftpFailureKind::notFound, QStringLiteral("Not in the trash: ") + id, pathOf(id));
    }
    const QString original = it->originalPath.value_or(SftpPaths::join(home_, it->name));
    const QString folder = SftpPaths::parent(original);
    // The original folder may have been removed since the item was trashed.
    co_await SftpOps::mkdirs(browser_, folder);
    const QString name = co_await SftpOps::uniqueName(browser_, folder, SftpPaths::baseName(original), restoredLabel_);
    const QString target = SftpPaths::join(folder, name);
    // Whatever took the free name meanwhile is refused, not replaced.
    co_await browser_->renameNoReplace(pathOf(id), target);
    // Only after the rename: if that is refused, the record with the original place is still
    // there. If this step fails instead, the file is already back, and its leftover record is not
    // listed because its entry is gone.
    co_await dropRecord(id);
    co_return target;
}

QCoro::Task<void> ServerTrash::deletePermanently(QString id)
{
    const std::unique_ptr<Turn> turn = co_await waitTurn(queueKey_);
    // The record goes last, so a deletion that stops halfway keeps the item's details for another
    // try.
    co_await SftpOps::deleteRecursive(browser_, pathOf(id));
    co_await dropRecord(id);
}

QCoro::Task<int> ServerTrash::empty()
{
    const std::unique_ptr<Turn> turn = co_await waitTurn(queueKey_);
    const std::vector<TrashItem> items = co_await listNow();
    for (const TrashItem& item : items) {
        // The first failure ends the call. Items already deleted are no longer listed, even though
        // their records are still in the index.
        co_await SftpOps::deleteRecursive(browser_, pathOf(item.id));
    }
    if (!items.empty()) {
        // Records of what another device trashed meanwhile stay; those without an entry go.
        const std::function<void(std::vector<TrashItem>&)> keep = [](std::vector<TrashItem>&) {};
        co_await changeIndex(keep, true);
    }
    // Counts items of the trash; a folder is one, whatever it held.
    co_return int(items.size());
}

// Reads the index anew under the lock instead of taking a list from the caller, so changes other
// devices made since are kept.
QCoro::Task<void> ServerTrash::changeIndex(std::function<void(std::vector<TrashItem>&)> change, bool dropAbsent)
{
    const QString lock = co_await lockHost();
    std::exception_ptr failed;
    try {
        std::vector<TrashItem> items = co_await readIndex();
        if (dropAbsent) {
            QSet<QString> present;
            const std::vector<SftpEntry> entries = co_await browser_->list(dir());
            for (const SftpEntry& entry : entries) {
                present.insert(entry.name);
            }
            // With records a, b and c but only a and c in the folder, b goes.
            std::erase_if(items, [&](const TrashItem& record) { return !present.contains(record.id); });
        }
        change(items);
        co_await writeIndex(std::move(items));
    } catch (...) {
        failed = std::current_exception();
    }
    // Runs on success and failure alike, before the error is raised again.
    co_await unlockHost(lock);
    if (failed) {
        std::rethrow_exception(failed);
    }
}

} // namespace qm
