#include "demo/fake_connection_log.h"

#include "core/redact.h"
#include "demo/fake_data.h"

#include <algorithm>

namespace qm {

FakeConnectionLog::FakeConnectionLog(std::function<UtcTime()> clock)
    : clock_(std::move(clock)), entries_(fakeLogEntries())
{
}

QList<LogEntry> FakeConnectionLog::recent() const
{
    const auto count = std::min<qsizetype>(static_cast<qsizetype>(entries_.size()), ConnectionLogImpl::kRecentEntries);
    return QList<LogEntry>(entries_.begin(), entries_.begin() + count);
}

QCoro::Task<void> FakeConnectionLog::clear()
{
    entries_.clear();
    changed();
    co_return;
}

namespace {

// What a writer hands in is redacted as in the real log: the log screen shows it.
std::optional<QString> redacted(const std::optional<QString>& detail)
{
    return detail ? std::optional<QString>(redactSecrets(*detail)) : std::nullopt;
}

} // namespace

void FakeConnectionLog::note(const LogRecord& record)
{
    addEntry({clock_(), record.endpoint, QStringLiteral("mcp_command"), record.hostId, redacted(record.detail)});
}

void FakeConnectionLog::add(const LogRecord& record)
{
    addEntry({clock_(), record.endpoint, record.event, record.hostId, redacted(record.detail)});
}

void FakeConnectionLog::renameHostIds(const QHash<QString, QString>& renames)
{
    bool any = false;
    for (LogEntry& entry : entries_) {
        if (entry.hostId && renames.contains(*entry.hostId)) {
            entry.hostId = renames.value(*entry.hostId);
            any = true;
        }
    }
    if (any) {
        changed();
    }
}

void FakeConnectionLog::addEntry(LogEntry entry)
{
    entries_.insert(entries_.begin(), std::move(entry));
    changed();
}

void FakeConnectionLog::keepOnly(const std::function<bool(const LogEntry&)>& keep)
{
    std::erase_if(entries_, [&](const LogEntry& entry) { return !keep(entry); });
    changed();
}

} // namespace qm
