#include <QApplication>
#include <gtest/gtest.h>

#include <csignal>

#include "drain_events.h"

// Widget tests run offscreen unless a display is asked for explicitly.
int main(int argc, char** argv)
{
    // As the program does: a closed peer gives the writer an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new qm::test::DrainEventsAfterEachTest);
    return RUN_ALL_TESTS();
}
