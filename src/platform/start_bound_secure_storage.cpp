/*
 * Puts a time limit on calls to another store while the program starts. `bounded` starts the call
 * through `runCall` and waits for its end or the limit, whichever comes first. The two share a
 * `CallEnd`, because the call can outlast the wait. Once `starting_` is false, calls go to the
 * inner store directly.
 */
#include "platform/start_bound_secure_storage.h"

#include "core/secret_bytes.h"
#include "core/session_clock.h"
#include "platform/platform_errors.h"

#include <exception>

namespace qm {
namespace {

// What one call left behind; shared with the call's own run, which may end after the wait.
struct CallEnd {
    std::optional<QString> value;
    // When this and `value` are both empty, the call ended well without a value: a missing entry,
    // or a finished write or removal.
    std::exception_ptr error;
    bool abandoned = false;
};

[[noreturn]] void raiseNoAnswer(std::chrono::milliseconds limit)
{
    throw SecureStorageException(QStringLiteral("unavailable"),
                                 QStringLiteral("no answer within %1 ms at start-up").arg(limit.count()));
}

// Waits for `call` at most `limit`; a value that arrives after the wait gave up is wiped.
QCoro::Task<> runCall(QCoro::Task<std::optional<QString>> call, std::shared_ptr<CallEnd> end)
{
    try {
        std::optional<QString> value = co_await std::move(call);
        if (end->abandoned) {
            if (value) {
                wipe(*value);
            }
        } else {
            end->value = std::move(value);
        }
    } catch (...) {
        // Kept instead of thrown, so that `bounded` can raise it for its own caller; after a
        // timeout nobody reads it.
        end->error = std::current_exception();
    }
}

QCoro::Task<std::optional<QString>> bounded(QCoro::Task<std::optional<QString>> call, std::chrono::milliseconds limit)
{
    auto end = std::make_shared<CallEnd>();
    const BoundedEnd how = co_await boundedOn(std::make_shared<QtSessionClock>(), runCall(std::move(call), end), limit);
    if (how == BoundedEnd::timedOut) {
        // Set before the throw, so the run that is still going knows to wipe its value.
        end->abandoned = true;
        raiseNoAnswer(limit);
    }
    if (end->error) {
        std::rethrow_exception(end->error);
    }
    std::optional<QString> value = std::move(end->value);
    co_return value;
}

// Gives a call without a result the type `bounded` takes; exceptions pass through unchanged.
QCoro::Task<std::optional<QString>> asRead(QCoro::Task<void> call)
{
    co_await std::move(call);
    co_return std::nullopt;
}

} // namespace

StartBoundSecureStorage::StartBoundSecureStorage(std::shared_ptr<SecureStorage> inner, std::chrono::milliseconds limit)
    : inner_(std::move(inner)), limit_(limit)
{
}

QCoro::Task<std::optional<QString>> StartBoundSecureStorage::read(QString key)
{
    // The local pointer keeps the store alive during the wait, even if this object goes first.
    const auto inner = inner_;
    if (!starting_) {
        std::optional<QString> value = co_await inner->read(std::move(key));
        co_return value;
    }
    std::optional<QString> value = co_await bounded(inner->read(std::move(key)), limit_);
    co_return value;
}

QCoro::Task<void> StartBoundSecureStorage::write(QString key, QString value)
{
    const auto inner = inner_;
    if (!starting_) {
        co_await inner->write(std::move(key), std::move(value));
        co_return;
    }
    // A timeout leaves open whether the value was stored, since the inner write may still finish.
    co_await bounded(asRead(inner->write(std::move(key), std::move(value))), limit_);
}

QCoro::Task<void> StartBoundSecureStorage::remove(QString key)
{
    const auto inner = inner_;
    if (!starting_) {
        co_await inner->remove(std::move(key));
        co_return;
    }
    co_await bounded(asRead(inner->remove(std::move(key))), limit_);
}

} // namespace qm
