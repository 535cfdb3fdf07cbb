#pragma once

#include "core/observable.h"
#include "core/utc_time.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace qm {

// One entry of the connection log.
struct LogEntry {
    UtcTime at;
    QString endpoint;                   // the session's endpoint label, as its writer forms it
    QString event;                      // snake_case event code; opaque to the log
    std::optional<QString> hostId;      // vault id of the host
    std::optional<QString> detail;      // always redacted

    bool operator==(const LogEntry&) const = default;
};

// What a writer hands to `add` / `note`; the log stamps the time. Designated initialisers keep
// the two optional texts apart: log.add({.endpoint = e, .event = "connected", .hostId = id}).
struct LogRecord {
    QString endpoint;
    QString event;
    std::optional<QString> hostId;
    std::optional<QString> detail;
};

// The local, per-device journal of what happened to connections.
class ConnectionLog {
public:
    virtual ~ConnectionLog() = default;

    // Grows by one at every change; watchers re-read `recent`.
    virtual Observable<qint64>& revision() = 0;
    // The newest 500 entries, newest first.
    virtual QList<LogEntry> recent() const = 0;
    // Forgets every entry and deletes the file.
    virtual QCoro::Task<void> clear() = 0;
    // Records a command an assistant ran; the event is always "mcp_command".
    virtual void note(const LogRecord& record) = 0;
    // Appends an entry stamped with the current time; the detail is redacted first.
    virtual void add(const LogRecord& record) = 0;
    // Rewrites the host ids of existing entries (old id -> new id).
    virtual void renameHostIds(const QHash<QString, QString>& renames) = 0;
};

// The log kept in memory and saved to "connection_log.json" within a second of a change.
class ConnectionLogImpl final : public ConnectionLog {
public:
    static constexpr int kMaxEntries = 1000;
    static constexpr int kRecentEntries = 500;
    static constexpr std::chrono::milliseconds kFlushDelay{1000};

    // Runs `fire` once after `delay`; the scheduled call is dropped when `owner` is destroyed.
    using Scheduler = std::function<void(QObject* owner, std::chrono::milliseconds delay, std::function<void()> fire)>;

    struct Options {
        std::function<UtcTime()> clock = nowUtc;
        Scheduler schedule; // none: a Qt single-shot timer
    };

    explicit ConnectionLogImpl(QString filePath);
    ConnectionLogImpl(QString filePath, Options options);
    ~ConnectionLogImpl() override;

    // Loads the file. Malformed entries are skipped; a file with any (or one that is no JSON list)
    // is kept, redacted, as "connection_log.json.bad" rather than lost at the next flush.
    QCoro::Task<void> init();
    // Writes the file now (through "connection_log.json.tmp" and a rename). Throws on failure.
    QCoro::Task<void> flush();

    Observable<qint64>& revision() override { return revision_; }
    QList<LogEntry> recent() const override;
    QCoro::Task<void> clear() override;
    void note(const LogRecord& record) override;
    void add(const LogRecord& record) override;
    void renameHostIds(const QHash<QString, QString>& renames) override;

    const QString& filePath() const { return filePath_; }
    // Every entry, oldest first.
    const QList<LogEntry>& entries() const { return entries_; }
    bool flushPending() const { return flushPending_; }

private:
    void bump();
    void scheduleFlush();
    void writeNow();

    QString filePath_;
    Options options_;
    QList<LogEntry> entries_;
    Observable<qint64> revision_{0};
    bool flushPending_ = false;
    std::unique_ptr<QObject> timerOwner_;
};

} // namespace qm
