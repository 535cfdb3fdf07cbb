/*
 * Keeps a bounded list of log entries in memory, oldest first, and mirrors it to a JSON file.
 * Details pass through redactSecrets before they enter the list, both when added and when loaded
 * by init. Each change bumps the revision and, except for a load with nothing redacted and a
 * clear, schedules one delayed write that covers all changes up to that moment. Call init before
 * the first add, since it replaces the list with what the file holds.
 */
#include "core/connection_log.h"

#include "core/json.h"
#include "core/owner_only.h"
#include "core/redact.h"

#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QTimer>

#include <cstdio>
#include <system_error>

namespace qm {

namespace {

Json optionalText(const std::optional<QString>& text)
{
    // Written as null instead of being left out; readOptionalText takes both as none.
    return text ? Json(*text) : Json(nullptr);
}

Json entryToJson(const LogEntry& entry)
{
    Json object = Json::object();
    object["at"] = formatIsoUtc(entry.at);
    object["endpoint"] = entry.endpoint;
    object["event"] = entry.event;
    object["host_id"] = optionalText(entry.hostId);
    object["detail"] = optionalText(entry.detail);
    return object;
}

// Absent and null are both "none"; anything but a text is malformed.
bool readOptionalText(const Json& object, const char* key, std::optional<QString>& out)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        out.reset();
        return true;
    }
    if (!it->is_string()) {
        return false;
    }
    out = jsonString(*it);
    return true;
}

// One malformed field rejects the whole entry. init then skips it and keeps a copy of the file, so
// the rejected text is not lost.
std::optional<LogEntry> entryFromJson(const Json& value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto at = value.find("at");
    const auto endpoint = value.find("endpoint");
    const auto event = value.find("event");
    if (at == value.end() || !at->is_string() || endpoint == value.end() || !endpoint->is_string()
        || event == value.end() || !event->is_string()) {
        return std::nullopt;
    }
    const auto time = parseIsoTime(jsonString(*at));
    if (!time) {
        return std::nullopt;
    }
    LogEntry entry{*time, jsonString(*endpoint), jsonString(*event), std::nullopt, std::nullopt};
    if (!readOptionalText(value, "host_id", entry.hostId) || !readOptionalText(value, "detail", entry.detail)) {
        return std::nullopt;
    }
    return entry;
}

} // namespace

ConnectionLogImpl::ConnectionLogImpl(QString filePath) : ConnectionLogImpl(std::move(filePath), Options{}) {}

ConnectionLogImpl::ConnectionLogImpl(QString filePath, Options options)
    : filePath_(std::move(filePath)), options_(std::move(options)), timerOwner_(std::make_unique<QObject>())
{
    if (!options_.clock) {
        options_.clock = nowUtc;
    }
    if (!options_.schedule) {
        // The timer is tied to the owner object, which dies with the log, so a pending write
        // cannot fire on a destroyed log.
        options_.schedule = [](QObject* owner, std::chrono::milliseconds delay, std::function<void()> fire) {
            QTimer::singleShot(delay, owner, std::move(fire));
        };
    }
}

// With the default schedule, a write still pending is dropped here; call flush first to keep the
// latest entries.
ConnectionLogImpl::~ConnectionLogImpl() = default;

QCoro::Task<void> ConnectionLogImpl::init()
{
    QFile file(filePath_);
    if (!file.exists()) {
        co_return;
    }
    QList<LogEntry> loaded;
    // Whatever cannot be read is kept in a side file instead of being lost at the next flush.
    bool setAside = false;
    QByteArray bytes;
    const bool opened = file.open(QIODevice::ReadOnly);
    if (opened) {
        bytes = file.readAll();
        file.close();
        const auto json = tryParseJson(bytes);
        if (!json || !json->is_array()) {
            // Text that is not a JSON array yields no entries at all, while a bad element further
            // down costs only itself. Both cause the whole file to be set aside.
            setAside = true;
        } else {
            for (const auto& value : *json) {
                if (auto entry = entryFromJson(value)) {
                    loaded.push_back(std::move(*entry));
                } else {
                    setAside = true;
                }
            }
        }
    }
    const QString bad = filePath_ + QStringLiteral(".bad");
    if (!opened) {
        // Not even readable: moved aside as it is.
        std::rename(QFile::encodeName(filePath_).constData(), QFile::encodeName(bad).constData());
    } else if (setAside) {
        // A copy of what could not be read, redacted like everything else the log keeps.
        try {
            writeOwnerOnlyAtomically(bad, bad + QStringLiteral(".tmp"), redactSecrets(QString::fromUtf8(bytes)).toUtf8());
        } catch (const std::system_error&) {
            // Best effort: the readable entries are kept either way.
        }
    }

    bool rewrite = false;
    for (auto& entry : loaded) {
        if (entry.detail) {
            // Patterns added since the file was written apply to old entries too.
            entry.detail = redactSecrets(*entry.detail);
            // The marker is also found in details redacted before the last save; writing those
            // again leaves them the same.
            rewrite = rewrite || entry.detail->contains(QStringView(kSecretMarker));
        }
    }
    // The oldest entries stand at the front, so the surplus is cut there: three over the limit
    // removes the first three.
    if (loaded.size() > kMaxEntries) {
        loaded.remove(0, loaded.size() - kMaxEntries);
    }
    entries_ = std::move(loaded);
    bump();
    if (rewrite) {
        scheduleFlush();
    }
}

// Writes at once and lets a failure reach the awaiter, unlike the scheduled write, which only
// warns. A write already scheduled still runs later.
QCoro::Task<void> ConnectionLogImpl::flush()
{
    writeNow();
    co_return;
}

void ConnectionLogImpl::writeNow()
{
    // Encoded in one go, so the file is a consistent snapshot.
    Json list = Json::array();
    for (const auto& entry : entries_) {
        list.push_back(entryToJson(entry));
    }
    const QByteArray bytes = dumpJson(list);
    const QString folder = QFileInfo(filePath_).absolutePath();
    if (!ensureOwnerOnlyFolder(folder)) {
        throw std::system_error(std::make_error_code(std::errc::io_error), "cannot create " + folder.toStdString());
    }
    // The text goes through a temporary file, so an interrupted write does not leave a
    // half-written log in place of the old one.
    writeOwnerOnlyAtomically(filePath_, filePath_ + QStringLiteral(".tmp"), bytes);
}

QList<LogEntry> ConnectionLogImpl::recent() const
{
    QList<LogEntry> result;
    const qsizetype count = qMin<qsizetype>(entries_.size(), kRecentEntries);
    result.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        // Counts back from the end, so the newest entry comes first: of a, b, c the result is c,
        // b, a.
        result.push_back(entries_.at(entries_.size() - 1 - i));
    }
    return result;
}

QCoro::Task<void> ConnectionLogImpl::clear()
{
    // The memory is emptied before the files, so it stays empty even if a deletion throws. A write
    // scheduled earlier still fires and creates the file again with whatever entries exist by
    // then.
    entries_.clear();
    bump();
    // The set-aside copy holds old entries too; a wipe must not leave it behind.
    for (const QString& path : {filePath_, filePath_ + QStringLiteral(".bad")}) {
        QFile file(path);
        if (file.exists() && !file.remove()) {
            throw std::system_error(std::make_error_code(std::errc::io_error),
                                    "cannot delete " + path.toStdString() + ": " + file.errorString().toStdString());
        }
    }
    co_return;
}

void ConnectionLogImpl::note(const LogRecord& record)
{
    // Works on a copy because the event is replaced, whatever the caller put there.
    LogRecord command = record;
    command.event = QStringLiteral("mcp_command");
    add(command);
}

void ConnectionLogImpl::add(const LogRecord& record)
{
    std::optional<QString> detail;
    if (record.detail) {
        detail = redactSecrets(*record.detail);
    }
    if (entries_.size() >= kMaxEntries) {
        // Leaves room for the entry about to be added: a list exactly at the limit loses one, so
        // it never ends up longer than the limit.
        entries_.remove(0, entries_.size() - kMaxEntries + 1);
    }
    entries_.push_back(LogEntry{options_.clock(), record.endpoint, record.event, record.hostId, std::move(detail)});
    bump();
    scheduleFlush();
}

void ConnectionLogImpl::renameHostIds(const QHash<QString, QString>& renames)
{
    if (renames.isEmpty()) {
        return;
    }
    bool changed = false;
    for (auto& entry : entries_) {
        if (!entry.hostId) {
            continue;
        }
        // Each entry is looked up once, so renames do not chain: with a to b and b to c, an entry
        // of a becomes b.
        const auto it = renames.constFind(*entry.hostId);
        if (it != renames.constEnd()) {
            entry.hostId = it.value();
            changed = true;
        }
    }
    if (changed) {
        bump();
        scheduleFlush();
    }
}

// Called after the entries have changed, so that whoever reads the log on seeing a new revision
// finds the new list.
void ConnectionLogImpl::bump()
{
    revision_.set(revision_.value() + 1);
}

void ConnectionLogImpl::scheduleFlush()
{
    // Changes during the delay share the write already planned, and it is not pushed back by them.
    // Ten entries added in quick succession cost one write, counted from the first.
    if (flushPending_) {
        return;
    }
    flushPending_ = true;
    options_.schedule(timerOwner_.get(), kFlushDelay, [this] {
        // Cleared before writing, so that a failed write does not keep later changes from
        // scheduling their own.
        flushPending_ = false;
        try {
            writeNow();
        } catch (const std::exception& e) {
            // Not retried: the next change schedules another write.
            qWarning("connection log not saved: %s", e.what());
        }
    });
}

} // namespace qm
