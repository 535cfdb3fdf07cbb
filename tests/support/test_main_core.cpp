#include <QCoreApplication>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <csignal>

#include "drain_events.h"

// Engine tests run on a real Qt event loop, as the program does.
int main(int argc, char** argv)
{
    // As the program does: a closed peer gives the writer an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new qm::test::DrainEventsAfterEachTest);
    const int failed = RUN_ALL_TESTS();
    // Let the pool threads end before the leak check: what they keep per thread (OpenSSL's random
    // generator state after a key generation) is freed when they exit, not while they are parked.
    QThreadPool::globalInstance()->waitForDone();
    qm::test::waitForQtWorkerThreadsToExit();
    return failed;
}
