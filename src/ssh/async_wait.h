#pragma once

// The SSH layer's waits: a future of an I/O thread or a task, bounded, failing with the SSH
// layer's own errors.

#include "core/async_wait.h"
#include "ssh/ssh_transport.h"

#include <chrono>
#include <optional>

namespace qm {

// Waits on the UI thread, without blocking it, for a future fulfilled by an I/O thread. After
// `timeout` it fails with SshTimeoutException(code "timeout", message `what`); the work itself
// goes on and its result is dropped.
template <typename T>
QCoro::Task<T> awaitFuture(QFuture<T> future, std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                           QString what = {})
{
    const bool finished = co_await waitForFuture(future, timeout);
    if (!finished) {
        throw SshTimeoutException(QStringLiteral("timeout"), what);
    }
    future.waitForFinished(); // rethrows what the work failed with
    // Work dropped unfinished (its connection was torn down) leaves a cancelled future without a
    // result; reading one would be undefined.
    bool dropped = future.isCanceled();
    if constexpr (!std::is_void_v<T>) {
        dropped = dropped && future.resultCount() == 0;
    }
    if (dropped) {
        throw SshChannelException(ChannelError::connectionClosed, what);
    }
    if constexpr (!std::is_void_v<T>) {
        co_return future.result();
    }
}

// Runs `task` to its end in the background and waits for it at most `timeout` (then
// SshTimeoutException with message `what`).
template <typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds timeout, QString what)
{
    QFuture<T> future = backgroundFuture(std::move(task));
    if constexpr (std::is_void_v<T>) {
        co_await awaitFuture(future, timeout, what);
    } else {
        T result = co_await awaitFuture(future, timeout, what);
        co_return result;
    }
}

} // namespace qm
