/*
 * Measures time and runs one-shot Qt timers for sessions, and builds two coroutine waits on the
 * abstract clock. A timer is settled once, by firing or by cancelling, and a shared flag keeps the
 * process-wide count right whichever comes first. In boundedOn() the task and the timer race to
 * set one end value, and the later one is ignored.
 */
#include "core/session_clock.h"

#include "core/log_categories.h"

#include <atomic>
#include <memory>
#include <utility>

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <optional>

#include <ctime>

namespace qm {

SessionClock::Duration QtSessionClock::nowWithSleep() const
{
    // On Linux CLOCK_BOOTTIME goes on counting during suspend. The cast cuts to whole
    // milliseconds: 2 s and 1,999,999 ns give 2001.
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::chrono::duration_cast<Duration>(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

SessionClock::Duration QtSessionClock::now() const
{
    // Started by the first call and shared by all instances, so their times can be compared.
    static QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return Duration(started.elapsed());
}

namespace {

std::atomic<int>& pendingQtTimers()
{
    static std::atomic<int> count{0};
    return count;
}

} // namespace

int QtSessionClock::pendingTimers()
{
    return pendingQtTimers();
}

Subscription QtSessionClock::schedule(Duration delay, std::function<void()> fire)
{
    QPointer<QTimer> timer = new QTimer();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    auto settled = std::make_shared<bool>(false);
    ++pendingQtTimers();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, settled, fire = std::move(fire)] {
        // Settled before fire() runs, so a callback that drops its own Subscription does not count
        // down twice.
        if (!std::exchange(*settled, true)) {
            --pendingQtTimers();
        }
        timer->deleteLater();
        fire();
    });
    timer->start(delay);
    return Subscription([timer, settled] {
        if (!std::exchange(*settled, true)) {
            --pendingQtTimers();
        }
        // The pointer is null once a fired timer has been deleted; a late cancel then does
        // nothing.
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
    });
}

QCoro::Task<> sleepOn(SessionClock& clock, SessionClock::Duration delay)
{
    OnceEvent done;
    // The Subscription needs a name: a temporary would cancel the timer at once and the wait would
    // not end.
    Subscription timer = clock.schedule(delay, [done]() mutable { done.fire(); });
    co_await done;
}

namespace {

struct BoundedRun {
    OnceEvent done;
    std::optional<BoundedEnd> end;
};

QCoro::Task<> runToEnd(QCoro::Task<> task, std::shared_ptr<BoundedRun> run)
{
    BoundedEnd end = BoundedEnd::completed;
    try {
        co_await std::move(task);
    } catch (...) {
        logCaughtFailure(lcCore(), "bounded task");
        end = BoundedEnd::failed;
    }
    if (!run->end) {
        run->end = end;
        run->done.fire();
    }
}

} // namespace

QCoro::Task<BoundedEnd> boundedOn(std::shared_ptr<SessionClock> clock, QCoro::Task<> task,
                                  SessionClock::Duration limit)
{
    auto run = std::make_shared<BoundedRun>();
    runToEnd(std::move(task), run);
    Subscription timer;
    // The task runs up to its first suspension inside the call above, so it may already have ended
    // and need no timer.
    if (!run->end) {
        timer = clock->schedule(limit, [run] {
            if (!run->end) {
                run->end = BoundedEnd::timedOut;
                run->done.fire();
            }
        });
    }
    co_await run->done;
    co_return *run->end;
}

} // namespace qm
