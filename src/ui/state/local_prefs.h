#pragma once

#include "platform/key_value_preferences.h"
#include "platform/memory_preferences.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>

#include "core/observable.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace qm {

// Tells `listener` of every write of this device's preferences that failed (the browser's too),
// with the failure's text, while the subscription is held: the shell turns it into a notice.
[[nodiscard]] Subscription onLocalPrefsWriteFailed(std::function<void(const QString&)> listener);
// Starts the write `start` makes, awaits it, and answers whether no preference write failed
// meanwhile: a state written through it is taken back when this answers false. (A task starts as
// it is made, so the write is made only once the failures are heard.)
QCoro::Task<bool> writeLanded(std::function<QCoro::Task<>()> start);

// This computer's non-secret preferences: short texts under "qm." keys. Callers use the bare key.
class LocalPrefs {
public:
    virtual ~LocalPrefs() = default;
    // The present keys of the fixed key set. Never fails: a store that cannot be opened reads as
    // empty.
    virtual QCoro::Task<QMap<QString, QString>> read() = 0;
    // Stores each non-empty text and removes each key given the empty text, in order. Never fails:
    // a failing write ends the walk, the entries before it stay written, and the write-failure
    // listeners hear of it.
    virtual QCoro::Task<> write(PrefEntries entries) = 0;
};

class SharedPrefsLocalPrefs final : public LocalPrefs {
public:
    explicit SharedPrefsLocalPrefs(PreferencesOpener open) : open_(std::move(open)) {}

    QCoro::Task<QMap<QString, QString>> read() override;
    QCoro::Task<> write(PrefEntries entries) override;

    // The 29 application keys, in their fixed order.
    static const QStringList& keys();
    static constexpr const char* prefix = appPrefsPrefix;

private:
    PreferencesOpener open_;
};

// Writes the texts of one key one at a time, in call order, so a slow write never lets an older
// text land after a newer one. Failures are ignored: the caller's state in memory stays.
class OrderedPrefWrites {
public:
    OrderedPrefWrites(std::shared_ptr<LocalPrefs> prefs, QString key);
    // Resolves once this text is written (or failed).
    QCoro::Task<> write(QString text);
    // Resolves once every text asked for so far is written.
    QCoro::Task<> idle();

    struct Queue;

private:
    std::shared_ptr<Queue> queue_;
};

} // namespace qm

namespace qm {

// The process's preferences store, as start-up installs it; until then a store in memory.
const PreferencesOpener& appPreferences();
void setAppPreferences(PreferencesOpener open);

} // namespace qm
