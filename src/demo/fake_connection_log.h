#pragma once

#include "core/connection_log.h"
#include "core/utc_time.h"

#include <functional>
#include <vector>

namespace qm {

// The demo's connection log: in memory only, newest first, without a size cap. It starts with the
// demo entries and revision 0. Entries put in with `addEntry` are kept as given; the details of
// records handed to `add` and `note` are redacted first, as the real log does.
class FakeConnectionLog final : public ConnectionLog {
public:
    explicit FakeConnectionLog(std::function<UtcTime()> clock = nowUtc);

    Observable<qint64>& revision() override { return revision_; }
    // The 500 newest entries.
    QList<LogEntry> recent() const override;
    QCoro::Task<void> clear() override;
    // An assistant's command: always stored with the event "mcp_command".
    void note(const LogRecord& record) override;
    // Stamps the record with the current time and adds it at the front.
    void add(const LogRecord& record) override;
    void renameHostIds(const QHash<QString, QString>& renames) override;

    // Puts the entry, as given, at the front.
    void addEntry(LogEntry entry);
    // Drops every entry the test rejects, keeping the order of the others; always a change.
    void keepOnly(const std::function<bool(const LogEntry&)>& keep);
    // Every entry, newest first.
    const std::vector<LogEntry>& entries() const { return entries_; }

private:
    void changed() { revision_.set(revision_.value() + 1); }

    std::function<UtcTime()> clock_;
    std::vector<LogEntry> entries_;
    Observable<qint64> revision_{0};
};

} // namespace qm
