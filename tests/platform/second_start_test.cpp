/*
 * Launches the real executable as child processes and checks that a later start gives way to the
 * instance already running. In the first test the running side is an object inside the test
 * process, so the handed-over link shows up on a signal; in the second both sides are child
 * processes. The two sides meet because they use the same runtime folder, where the socket lives.
 */
#include "platform/single_instance_app_links.h"

#include "support/program_runs.h"

#include <QCoro/QCoroTask>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qm {
namespace {

// Starts of the real program, each with its own home and runtime folders.
class SecondStartTest : public ::testing::Test {
protected:
    // The XDG rules want a runtime folder that belongs to the user and has mode 0700, which these
    // three owner bits give.
    SecondStartTest() { QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner); }

    // Returns as soon as the start is requested, so callers wait for the socket or the exit
    // themselves. The caller owns the process, and QProcess kills a child that still runs when it
    // is destroyed.
    std::unique_ptr<QProcess> launch(const QStringList& arguments)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral(QM_QUILLMERE_EXE), arguments);
        return process;
    }

    QTemporaryDir runtime;
    QTemporaryDir home;
};

TEST_F(SecondStartTest, TheProgramHandsItsLinkToTheRunningInstanceAndEnds)
{
    // This has to be primary before the launch below, otherwise the child would find nobody to
    // hand its link to.
    SingleInstanceAppLinks instance(runtime.path());
    ASSERT_EQ(QCoro::waitFor(instance.start({})), SingleInstanceAppLinks::Outcome::primary);
    QSignalSpy links(&instance, &AppLinks::linkReceived);

    auto second = launch({QStringLiteral("quillmere://CLI/Activate?code=ABCD")});
    ASSERT_TRUE(test::finishes(*second));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links.at(0).at(0).toUrl(), QUrl(QStringLiteral("quillmere://CLI/Activate?code=ABCD")));
}

TEST_F(SecondStartTest, TwoStartsOfTheProgramKeepOneInstance)
{
    auto first = launch({});
    const QString socket = runtime.filePath(QStringLiteral("quillmere/instance.sock"));
    // An early exit also ends the wait, so a crash doesn't cost the full 20 seconds; the next line
    // tells the two outcomes apart.
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo::exists(socket) || first->state() == QProcess::NotRunning; }, 20000));
    ASSERT_EQ(first->state(), QProcess::Running);

    auto second = launch({QStringLiteral("quillmere://security/events/0f8fad5b-d9cb-469f-a165-70867728950e")});
    ASSERT_TRUE(test::finishes(*second));
    EXPECT_EQ(second->exitCode(), 0);
    // The first one keeps running.
    EXPECT_FALSE(test::finishes(*first, 300));
    test::stop(*first);
}

} // namespace
} // namespace qm
