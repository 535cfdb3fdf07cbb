/*
 * Each call on this store is logged first, then waits while answers are held, then meets the set
 * failure codes, and only then touches the map. A test can thus see a call that is still waiting,
 * and change its outcome before letting it through.
 */
#include "platform/fake_secure_storage.h"

#include "platform/platform_errors.h"

namespace qm {

void FakeSecureStorage::check(const std::optional<QString>& code) const
{
    if (code) {
        throw SecureStorageException(*code, QStringLiteral("fake secure storage refuses"));
    }
}

void FakeSecureStorage::holdAnswers()
{
    // A second hold keeps the existing event; replacing it would strand the calls already waiting
    // on it.
    if (!held_) {
        held_.emplace();
    }
}

void FakeSecureStorage::answerHeld()
{
    if (held_) {
        // The member is cleared before the event fires, so a hold requested by a resumed call
        // makes a fresh event instead of being wiped here.
        OnceEvent release = *held_;
        held_.reset();
        release.fire();
    }
}

QCoro::Task<> FakeSecureStorage::waitWhileHeld()
{
    if (held_) {
        // Waits on a local copy because `answerHeld` resets the member.
        OnceEvent wait = *held_;
        co_await wait;
    }
}

QCoro::Task<std::optional<QString>> FakeSecureStorage::read(QString key)
{
    calls_.append(QStringLiteral("read:") + key);
    co_await waitWhileHeld();
    check(failCode_);
    const auto it = entries_.constFind(key);
    if (it == entries_.cend()) {
        co_return std::nullopt;
    }
    co_return *it;
}

QCoro::Task<void> FakeSecureStorage::write(QString key, QString value)
{
    calls_.append(QStringLiteral("write:") + key);
    co_await waitWhileHeld();
    check(failCode_);
    check(writeFailCode_);
    entries_.insert(key, value);
    co_return;
}

QCoro::Task<void> FakeSecureStorage::remove(QString key)
{
    calls_.append(QStringLiteral("remove:") + key);
    co_await waitWhileHeld();
    check(failCode_);
    check(writeFailCode_);
    entries_.remove(key);
    co_return;
}

} // namespace qm
