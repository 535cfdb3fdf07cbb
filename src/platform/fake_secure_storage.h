#pragma once

#include "core/session_clock.h"
#include "platform/secure_storage.h"

#include <QMap>
#include <QStringList>

namespace qm {

// In-memory secure storage for tests. `failWith` makes every later call fail with that code, the
// way a missing keyring does; `failWritesWith` fails only writes and removals.
class FakeSecureStorage : public SecureStorage {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    void failWith(std::optional<QString> code) { failCode_ = std::move(code); }
    void failWritesWith(std::optional<QString> code) { writeFailCode_ = std::move(code); }
    // Calls made while held wait, the way they do while a keyring's own unlock dialog is open,
    // until `answerHeld` lets them through.
    void holdAnswers();
    void answerHeld();

    // Direct access for test set-up and checks; not counted in `calls`.
    QMap<QString, QString>& entries() { return entries_; }
    // Every call made, as "read:key", "write:key" or "remove:key", in order.
    const QStringList& calls() const { return calls_; }

private:
    void check(const std::optional<QString>& code) const;
    QCoro::Task<> waitWhileHeld();

    QMap<QString, QString> entries_;
    std::optional<QString> failCode_;
    std::optional<QString> writeFailCode_;
    QStringList calls_;
    std::optional<OnceEvent> held_;
};

} // namespace qm
