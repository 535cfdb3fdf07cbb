#pragma once

// Waiting on the one event loop without blocking it: for a signal, for a future fulfilled on
// another thread, for a task run in the background.

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QTimer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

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
        // A coarse timer may fire up to 5% early; a grace period must last the whole time.
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &wake, &WaitWake::woke);
        timer.start(timeout);
    }
    co_await qCoro(&wake, &WaitWake::woke);
    co_return fired;
}

// Suspends until `future` (fulfilled by another thread) finishes or `timeout` passes; true when it
// finished. Without a timeout it waits as long as the work takes.
template <typename T>
QCoro::Task<bool> waitForFuture(QFuture<T> future, std::optional<std::chrono::milliseconds> timeout = std::nullopt)
{
    if (future.isFinished()) {
        co_return true;
    }
    QFutureWatcher<T> watcher;
    watcher.setFuture(future);
    const auto deadline = std::chrono::steady_clock::now() + timeout.value_or(std::chrono::hours(24 * 365));
    // The watcher wakes us; the short step only guards against a missed wake-up.
    while (!future.isFinished()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            co_return false;
        }
        const std::chrono::milliseconds step = std::min(left, std::chrono::milliseconds(50));
        co_await waitForSignal(&watcher, &QFutureWatcherBase::finished, step);
    }
    co_return true;
}

// Starts `task` and lets it run to its end in the background; its result or its failure arrives
// in the returned future.
template <typename T>
QFuture<T> backgroundFuture(QCoro::Task<T> task)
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
    return future;
}

} // namespace qm
