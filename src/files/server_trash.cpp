#include "files/server_trash.h"

#include "core/async_wait.h"
#include "core/coded_exception.h"
#include "files/sftp_ops.h"

#include <QFuture>
#include <QHash>
#include <QPromise>
#include <QRegularExpression>

#include <algorithm>

namespace qm {
namespace {

const QLatin1String kIndex("index.json");
const QLatin1String kIndexTemporary("index.json.tmp");

// One queue per host: each change waits for the one before it to end.
QHash<QString, QFuture<void>>& lanes()
{
    static QHash<QString, QFuture<void>> queues;
    return queues;
}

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
    const QFuture<void> before = lanes().value(key);
    lanes().insert(key, promise->future());
    auto turn = std::make_unique<Turn>(promise);
    if (before.isValid() && !before.isFinished()) {
        co_await waitForFuture(before);
    }
    co_return turn;
}

TrashKind kindOf(const SftpEntry& entry)
{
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

QString ServerTrash::stamp(UtcTime time)
{
    using namespace std::chrono;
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
    const QStringList folders{baseDir(), dir()};
    for (const QString& folder : folders) {
        const std::optional<SftpEntry> there = co_await browser_->stat(folder);
        if (there) {
            continue;
        }
        co_await browser_->mkdir(folder);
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

QCoro::Task<void> ServerTrash::writeIndex(std::vector<TrashItem> items)
{
    co_await ensure();
    Json index = Json::object();
    index["version"] = 1;
    index["items"] = Json::array();
    for (const TrashItem& item : items) {
        index["items"].push_back(item.toJson());
    }
    const QString temporary = indexPath() + QStringLiteral(".tmp");
    co_await browser_->upload(temporary, dumpJson(index, 2));
    const std::optional<SftpEntry> old = co_await browser_->stat(indexPath());
    if (!old) {
        co_await browser_->rename(temporary, indexPath());
        co_return;
    }
    bool renamed = true;
    try {
        co_await browser_->rename(temporary, indexPath());
    } catch (const std::exception&) {
        renamed = false;
    }
    if (!renamed) {
        co_await browser_->remove(indexPath());
        co_await browser_->rename(temporary, indexPath());
    }
}

QCoro::Task<void> ServerTrash::dropRecord(QString id)
{
    std::vector<TrashItem> items = co_await readIndex();
    std::erase_if(items, [&](const TrashItem& item) { return item.id == id; });
    co_await writeIndex(std::move(items));
}

QCoro::Task<TrashItem> ServerTrash::trash(QString path)
{
    const std::unique_ptr<Turn> turn = co_await waitTurn(queueKey_);
    const QString n = SftpPaths::normalize(path);
    const std::optional<SftpEntry> entry = co_await browser_->stat(n, false);
    if (!entry) {
        throw SftpFailure(SftpFailureKind::notFound, QStringLiteral("No such file: ") + path, path);
    }
    if (SftpPaths::isWithin(n, dir())) {
        throw SftpFailure(SftpFailureKind::other, QStringLiteral("Already in the trash: ") + path, path);
    }
    co_await ensure();
    // An id already taken (the same name in the same millisecond) would be replaced by the
    // rename: the next free millisecond is taken instead.
    UtcTime at = clock_();
    QString id = stamp(at) + QLatin1Char('-') + entry->name;
    for (;;) {
        const std::optional<SftpEntry> taken = co_await browser_->stat(pathOf(id), false);
        if (!taken) {
            break;
        }
        at += std::chrono::milliseconds(1);
        id = stamp(at) + QLatin1Char('-') + entry->name;
    }
    std::exception_ptr refused;
    QString refusedText;
    try {
        co_await browser_->rename(n, pathOf(id));
    } catch (const std::exception& error) {
        refused = std::current_exception();
        refusedText = printedError(error);
    }
    if (refused) {
        throw TrashUnavailable(n, refused, refusedText);
    }
    TrashItem item;
    item.id = id;
    item.name = entry->name;
    item.originalPath = n;
    item.trashedAt = clock_();
    item.size = entry->isDirectory ? 0 : entry->size.value_or(0);
    item.kind = kindOf(*entry);
    item.mode = entry->mode;
    std::vector<TrashItem> items = co_await readIndex();
    std::erase_if(items, [&](const TrashItem& i) { return i.id == id; });
    items.push_back(item);
    co_await writeIndex(std::move(items));
    co_return item;
}

QCoro::Task<std::vector<TrashItem>> ServerTrash::list()
{
    const std::unique_ptr<Turn> turn = co_await waitTurn(queueKey_);
    std::vector<TrashItem> items = co_await listNow();
    co_return items;
}

QCoro::Task<std::vector<TrashItem>> ServerTrash::listNow()
{
    std::vector<TrashItem> out;
    const std::optional<SftpEntry> folder = co_await browser_->stat(dir());
    if (!folder) {
        co_return out;
    }
    QHash<QString, TrashItem> recorded;
    std::vector<TrashItem> index = co_await readIndex();
    for (TrashItem& item : index) {
        recorded.insert(item.id, std::move(item));
    }
    const std::vector<SftpEntry> entries = co_await browser_->list(dir());
    for (const SftpEntry& entry : entries) {
        if (entry.name == kIndex || entry.name == kIndexTemporary || entry.name == QLatin1String(".")
            || entry.name == QLatin1String("..")) {
            continue;
        }
        if (const auto it = recorded.constFind(entry.name); it != recorded.constEnd()) {
            out.push_back(*it);
            continue;
        }
        TrashItem found;
        found.id = entry.name;
        found.name = TrashItem::nameOfId(entry.name);
        found.trashedAt = TrashItem::timeOfId(entry.name).value_or(entry.modified.value_or(epochUtc()));
        found.size = entry.size.value_or(0);
        found.kind = kindOf(entry);
        found.mode = entry.mode;
        out.push_back(std::move(found));
    }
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
    co_await SftpOps::mkdirs(browser_, folder);
    const QString name = co_await SftpOps::uniqueName(browser_, folder, SftpPaths::baseName(original), restoredLabel_);
    const QString target = SftpPaths::join(folder, name);
    co_await browser_->rename(pathOf(id), target);
    co_await dropRecord(id);
    co_return target;
}

QCoro::Task<void> ServerTrash::deletePermanently(QString id)
{
    const std::unique_ptr<Turn> turn = co_await waitTurn(queueKey_);
    co_await SftpOps::deleteRecursive(browser_, pathOf(id));
    co_await dropRecord(id);
}

QCoro::Task<int> ServerTrash::empty()
{
    const std::unique_ptr<Turn> turn = co_await waitTurn(queueKey_);
    const std::vector<TrashItem> items = co_await listNow();
    for (const TrashItem& item : items) {
        co_await SftpOps::deleteRecursive(browser_, pathOf(item.id));
    }
    if (!items.empty()) {
        std::vector<TrashItem> none;
        co_await writeIndex(std::move(none));
    }
    co_return int(items.size());
}

} // namespace qm
