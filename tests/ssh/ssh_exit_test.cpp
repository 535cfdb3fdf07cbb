#include "ssh/ssh_io_worker.h"
#include "ssh/sys_ssh_transport.h"
#include "support/sshd_server.h"
#include "support/wait_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace qm {
namespace {

using namespace std::chrono_literals;

constexpr const char* kChildEndpoint = "QM_SSH_EXIT_CHILD";

// The child: connects, opens a shell, keeps its I/O thread busy and lets go of the connection
// just before the program ends, so the thread is told to stop while the application object goes.
TEST(SshExitChild, LetsGoAtExit)
{
    const QStringList parts = qEnvironmentVariable(kChildEndpoint).split(QLatin1Char('\n'));
    if (parts.size() != 3) {
        GTEST_SKIP() << "runs only as the child of SshExit.ProcessEndsPromptlyAfterItsConnections";
    }
    QFile key(parts[2]);
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    SysSshConnector connector;
    auto transport = test::waitForTask(connector.connect(
        {std::nullopt, {{QString::fromUtf8(key.readAll()), std::nullopt}}},
        {QStringLiteral("127.0.0.1"), parts[0].toInt(), parts[1]}, 10s,
        [](QString, QString) -> QCoro::Task<bool> { co_return true; }));
    auto shell = test::waitForTask(transport->openShell(80, std::nullopt, 24));
    auto* sys = dynamic_cast<SysSshTransport*>(transport.get());
    ASSERT_NE(sys, nullptr);
    sys->worker()->call<void>([] { std::this_thread::sleep_for(400ms); });
    shell.reset();
    transport.reset();
}

// A process that used the connector ends at once when it is done, however far its I/O threads
// had got with stopping.
TEST(SshExit, ProcessEndsPromptlyAfterItsConnections)
{
    test::SshdServer sshd;
    ASSERT_TRUE(sshd.start()) << sshd.errorText().toStdString();
    for (int run = 0; run < 2; ++run) {
        QProcess child;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(kChildEndpoint),
                   QStringList{QString::number(sshd.port()), sshd.user(), sshd.clientKeyPath()}.join(QLatin1Char('\n')));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer timer;
        timer.start();
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SshExitChild.LetsGoAtExit")});
        ASSERT_TRUE(child.waitForFinished(30000));
        const qint64 took = timer.elapsed();
        const std::string output = child.readAll().toStdString();
        ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
        ASSERT_EQ(child.exitCode(), 0) << output;
        ASSERT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        // Connecting and the busy worker take well under a second; a stop that never reached the
        // thread costs the whole exit wait (5 s).
        EXPECT_LT(took, 3000) << "run " << run;
    }
}

} // namespace
} // namespace qm
