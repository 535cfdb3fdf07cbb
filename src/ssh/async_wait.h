#pragma once

#include "ssh/ssh_transport.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QPromise>
#include <QTimer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace qm {

// Woken once by whichever comes first; a wait owns one and drops it when done, so a second
// wake-up still queued for it is discarded with it.
class WaitWake : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void woke();
};

// Suspends until `sender` emits `signal` or `timeout` passes (never with a negative timeout);
// true when the signal came. Unlike a signal wait with a time-out built into the awaiter, no
// late signal can resume a wait that already ended.
template <typename Sender, typename Signal>
QCoro::Task<bool> waitForSignal(Sender* sender, Signal signal, std::chrono::milliseconds timeout)
{
    WaitWake wake;
    bool fired = false;
    const auto onSignal = [&fired, &wake](auto&&...) {
        fired = true;
        Q_EMIT wake.woke();
    };
    QObject::connect(sender, signal, &wake, onSignal);
    QTimer timer;
    if (timeout.count() >= 0) {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &wake, &WaitWake::woke);
        timer.start(timeout);
    }
    co_await qCoro(&wake, &WaitWake::woke);
    co_return fired;
}

// Waits on the UI thread, without blocking it, for a future fulfilled by an I/O thread. After
// `timeout` it fails with SshTimeoutException(code "timeout", message `what`); the work itself
// goes on and its result is dropped.
template <typename T>
QCoro::Task<T> awaitFuture(QFuture<T> future, std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                           QString what = {})
{
    if (!future.isFinished()) {
        QFutureWatcher<T> watcher;
        watcher.setFuture(future);
        const auto deadline = std::chrono::steady_clock::now() + timeout.value_or(std::chrono::hours(24 * 365));
        // The watcher wakes us; the short step only guards against a missed wake-up.
        while (!future.isFinished()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                throw SshTimeoutException(QStringLiteral("timeout"), what);
            }
            const std::chrono::milliseconds step = std::min(left, std::chrono::milliseconds(50));
            co_await waitForSignal(&watcher, &QFutureWatcherBase::finished, step);
        }
    }
    future.waitForFinished(); // rethrows what the work failed with
    // Work dropped unfinished (its connection was torn down) leaves a cancelled future without a
    // result; reading one would be undefined.
    bool dropped = future.isCanceled();
    if constexpr (!std::is_void_v<T>) {
        dropped = dropped && future.resultCount() == 0;
    }
    if (dropped) {
        throw SshChannelException(QStringLiteral("connection_closed"), what);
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
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    [](QCoro::Task<T> work, std::shared_ptr<QPromise<T>> result) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(work);
            } else {
                result->addResult(co_await std::move(work));
            }
        } catch (...) {
            result->setException(std::current_exception());
        }
        result->finish();
    }(std::move(task), promise);
    if constexpr (std::is_void_v<T>) {
        co_await awaitFuture(future, timeout, what);
    } else {
        co_return co_await awaitFuture(future, timeout, what);
    }
}

} // namespace qm
