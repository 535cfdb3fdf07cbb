#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

namespace qm::test {

// Runs what the event loop already holds (queued calls, zero-length timers, deferred deletes)
// until a pass finds nothing left to do at once.
inline void drainEvents()
{
    for (int pass = 0; pass < 100; ++pass) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        if (dispatcher == nullptr || !dispatcher->processEvents(QEventLoop::AllEvents)) {
            break;
        }
    }
}

// When a test ends, work it started may still wait for a turn of the event loop: a coroutine
// resumed by a queued call once its dialog closed, a load that waits for the next turn. The
// program's loop would run it; so does the test's end, after the test's objects are gone, so
// that such work ends (or touches what is gone, which the sanitizer then reports).
class DrainEventsAfterEachTest final : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo&) override { drainEvents(); }
};

// Qt's pool threads and the network manager's HTTP thread count as finished before the system
// thread has run its thread-exit handlers, which is where OpenSSL frees what it keeps per thread
// (random generator state, the TLS context of a connection). A leak check that runs meanwhile
// reports all of it, so the test program waits until those threads are gone from the process.
inline void waitForQtWorkerThreadsToExit(int limitMs = 5000)
{
    const auto workersLeft = [] {
        const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& task : tasks) {
            QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
            if (!comm.open(QIODevice::ReadOnly)) {
                continue;
            }
            const QByteArray name = comm.readAll().trimmed();
            if (name.startsWith("QNetworkAccessM") || name.startsWith("Thread (pooled)")) {
                return true;
            }
        }
        return false;
    };
    QElapsedTimer clock;
    clock.start();
    while (workersLeft() && clock.elapsed() < limitMs) {
        QThread::msleep(10);
    }
}

} // namespace qm::test
