/*
 * Drives the session clock with Qt timers: now() counts from its own first call, and schedule()
 * hands back a Subscription that can stop the pending timer.
 */
#include "ssh/resilient_session_clock.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

namespace qm {

SessionClock::Duration QtSessionClock::now() const
{
    static QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return Duration(started.elapsed());
}

Subscription QtSessionClock::schedule(Duration delay, std::function<void()> fire)
{
    // The timer has no parent, so firing or cancelling frees it; the QPointer makes a cancel after
    // that deletion do nothing.
    QPointer<QTimer> timer = new QTimer();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, fire = std::move(fire)] {
        timer->deleteLater();
        fire();
    });
    timer->start(delay);
    return Subscription([timer] {
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
    });
}

QCoro::Task<> sleepOn(SessionClock& clock, SessionClock::Duration delay)
{
    OneShot done;
    Subscription timer = clock.schedule(delay, [done]() mutable { done.fire(); });
    co_await done;
}

} // namespace qm
