#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QtGlobal>

#include <functional>

namespace qm::test {

// How much longer than written a wait may take: QM_TEST_TIME_SCALE (a whole number, 1 unless
// set), which the sanitized run sets because its instrumented code runs several times slower.
// Waits end as soon as their condition holds; only how long a hang takes to show grows.
inline int timeScale()
{
    static const int scale = [] {
        bool ok = false;
        const int value = qEnvironmentVariableIntValue("QM_TEST_TIME_SCALE", &ok);
        return ok && value > 1 ? value : 1;
    }();
    return scale;
}

// Runs the event loop until `done` holds or `timeoutMs` (times `timeScale()`) passes; returns
// whether it held.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(qint64(timeoutMs) * timeScale());
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

} // namespace qm::test
