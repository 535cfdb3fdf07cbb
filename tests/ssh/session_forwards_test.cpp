// A session's port forwards over a real connection to the sshd fixture.

#include "ssh/session_forwards.h"

#include "core/connection_log.h"
#include "ssh/sys_ssh_transport.h"

#include "resilient_session_fixture.h"
#include "support/echo_server.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace qm::test {
namespace {

using namespace std::chrono_literals;

QCoro::Task<bool> acceptKey(QString, QString)
{
    co_return true;
}

PortForwardItem localForward(const QString& id, const QString& bindAddress, int bindPort, int destinationPort)
{
    PortForwardItem forward;
    forward.id = id;
    forward.kind = PortForwardKind::local;
    forward.bindAddress = bindAddress;
    forward.bindPort = bindPort;
    forward.destinationPort = destinationPort;
    return forward;
}

bool listening(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    return socket.waitForConnected(1000);
}

class PortForwardManagerOnHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sshd.start()) << sshd.errorText().toStdString();
        SshCredentials credentials;
        credentials.keys.push_back(SshCredentialKey{sshd.clientPrivateKey(), std::nullopt});
        transport = waitForTask(connector.connect(credentials, SshEndpoint{sshd.host(), sshd.port(), sshd.user()}, 10s,
                                                  acceptKey));
    }

    SshdServer sshd;
    SysSshConnector connector;
    std::unique_ptr<SshTransport> transport;
    RecordingLog log;
    EchoServer echo;
};

TEST_F(PortForwardManagerOnHost, ASecondForwardOnTheSamePortFailsAloneAndAnEmptyBindIsLoopback)
{
    const int port = freeLoopbackPort();
    PortForwardManager forwards(QStringLiteral("ada@fixture:22"), QStringLiteral("host-1"), &log);
    waitForTask(forwards.attach(transport.get(), {localForward(QStringLiteral("a"), QString(), port, echo.port()),
                                                  localForward(QStringLiteral("b"), QStringLiteral("127.0.0.1"), port,
                                                               echo.port())}));
    EXPECT_EQ(forwards.boundPorts(), (QHash<QString, int>{{QStringLiteral("a"), port}}));
    ASSERT_EQ(log.entries.size(), 1);
    EXPECT_EQ(log.entries[0].event, QStringLiteral("forward_failed"));
    EXPECT_EQ(log.entries[0].endpoint, QStringLiteral("ada@fixture:22"));
    EXPECT_EQ(log.entries[0].hostId, QStringLiteral("host-1"));
    EXPECT_EQ(log.entries[0].detail, QStringLiteral("local 127.0.0.1:%1").arg(port));
    EXPECT_TRUE(listening(port));

    // The empty bind address listened on loopback only.
    PortForwardItem dynamic;
    dynamic.kind = PortForwardKind::dynamic;
    EXPECT_EQ(PortForwardManager::bindAddressOf(dynamic), QStringLiteral("127.0.0.1"));
    PortForwardItem remote;
    remote.kind = PortForwardKind::remote;
    remote.bindAddress = QString();
    EXPECT_EQ(PortForwardManager::bindAddressOf(remote), QString()) << "the server decides for remote forwards";

    waitForTask(forwards.detach());
    EXPECT_TRUE(forwards.boundPorts().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return !listening(port); }, 3000));
}

TEST_F(PortForwardManagerOnHost, AnAttachOvertakenByADetachClosesWhatItOpenedLate)
{
    const int first = freeLoopbackPort();
    const int second = freeLoopbackPort();
    PortForwardManager forwards(QStringLiteral("ada@fixture:22"), std::nullopt, &log);
    auto attaching = forwards.attach(transport.get(), {localForward(QStringLiteral("a"), QString(), first, echo.port()),
                                                       localForward(QStringLiteral("b"), QString(), second, echo.port())});
    waitForTask(forwards.detach());
    waitForTask(std::move(attaching));
    EXPECT_TRUE(forwards.boundPorts().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return !listening(first) && !listening(second); }, 3000));
    EXPECT_TRUE(log.entries.isEmpty());

    // A newer attach replaces the older one's forwards.
    waitForTask(forwards.attach(transport.get(), {localForward(QStringLiteral("a"), QString(), first, echo.port())}));
    waitForTask(forwards.attach(transport.get(), {localForward(QStringLiteral("b"), QString(), second, echo.port())}));
    EXPECT_EQ(forwards.boundPorts(), (QHash<QString, int>{{QStringLiteral("b"), second}}));
    EXPECT_TRUE(waitUntil([&] { return !listening(first); }, 3000));
    EXPECT_TRUE(listening(second));
}

} // namespace
} // namespace qm::test
