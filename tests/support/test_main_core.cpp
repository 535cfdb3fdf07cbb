#include <QCoreApplication>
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
    return RUN_ALL_TESTS();
}
