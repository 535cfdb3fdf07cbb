#pragma once

// What the shell tests share: preferences in memory whose reads and writes the test can hold
// back, and notices built in one line.

#include "platform/memory_preferences.h"
#include "core/session_clock.h"
#include "ui/state/local_prefs.h"
#include "ui/state/qm_notice.h"

#include <deque>
#include <memory>

namespace qm::test {

// The real preferences over a store in memory. A held read waits for `releaseRead`; while
// writes are held, each waits for its own `releaseWrite`. Every write call is recorded when it
// starts.
class HeldPrefs final : public LocalPrefs {
public:
    HeldPrefs() : inner_([store = memory] { return std::static_pointer_cast<KeyValuePreferences>(store); }) {}

    QCoro::Task<QMap<QString, QString>> read() override
    {
        ++reads;
        if (holdReads) {
            OnceEvent gate = readGate;
            co_await gate;
        }
        auto result = co_await inner_.read();
        co_return result;
    }
    QCoro::Task<> write(PrefEntries entries) override
    {
        writes.push_back(entries);
        if (holdWrites) {
            OnceEvent gate;
            writeGates.push_back(gate);
            co_await gate;
        }
        co_await inner_.write(std::move(entries));
    }

    void releaseRead() { readGate.fire(); }
    // Lets the oldest held write through.
    void releaseWrite()
    {
        OnceEvent gate = writeGates.front();
        writeGates.pop_front();
        gate.fire();
    }

    void store(const QString& key, const QString& text) { memory->setValue(QStringLiteral("qm.") + key, PrefValue(text)); }
    std::optional<QString> stored(const QString& key) const { return memory->string(QStringLiteral("qm.") + key); }

    std::shared_ptr<MemoryPreferences> memory = std::make_shared<MemoryPreferences>();
    bool holdReads = false;
    bool holdWrites = false;
    OnceEvent readGate;
    std::deque<OnceEvent> writeGates;
    std::vector<PrefEntries> writes;
    int reads = 0;

private:
    SharedPrefsLocalPrefs inner_;
};

inline QmNotice notice(const QString& id, UtcTime at, QmNoticeKind kind = QmNoticeKind::info,
                       const QString& code = QStringLiteral("host_failed"))
{
    QmNotice n;
    n.id = id;
    n.kind = kind;
    n.code = code;
    n.createdAt = at;
    return n;
}

} // namespace qm::test
