#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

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

} // namespace qm::test
