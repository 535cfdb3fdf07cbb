// A session's port forwards over a real connection to the sshd fixture.

#include "ssh/session_forwards.h"

#include "core/connection_log.h"
#include "ssh/sys_ssh_transport.h"

#include "resilient_session_fixture.h"
#include "support/echo_server.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QtEndian>
#include <QTcpSocket>

namespace qm::test {
namespace {

using namespace std::chrono_literals;

// Host key callback that accepts whatever key it is shown. These tests are about forwards, so
// pinning plays no part.
QCoro::Task<bool> acceptKey(QString, QString)
{
    co_return true;
}

// Builds a local forward and leaves the destination host at the item's default, so just the port
// of the echo server has to be given.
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

// Tries a real TCP connection over IPv4 loopback and blocks for up to one second. The socket
// closes again when the function returns.
bool listening(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    return socket.waitForConnected(1000);
}

// The local addresses of this machine's sockets listening on `port`, as the kernel reports them
// ("127.0.0.1", "::1", "0.0.0.0", "::"): what a forward is reachable on, whatever the code asked.
QStringList listeningAddresses(int port)
{
    QStringList addresses;
    // The kernel lists IPv4 and IPv6 sockets in separate tables. One that cannot be opened is
    // skipped, so a machine without IPv6 still gets its IPv4 results.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QList<QByteArray> rows = file.readAll().split('\n');
        // Starts at 1 because the first row holds the column titles.
        for (qsizetype i = 1; i < rows.size(); ++i) {
            const QList<QByteArray> fields = rows[i].simplified().split(' ');
            // fields: sl, local "ADDR:PORT", remote, state (0A = listening), ...
            if (fields.size() < 4 || fields[3] != "0A") {
                continue;
            }
            // Addresses are plain hex digits without separators, even for IPv6, so a valid field
            // splits into exactly two parts.
            const QList<QByteArray> local = fields[1].split(':');
            bool ok = false;
            // Ports are hexadecimal: "1F90" is 8080. The conversion runs before ok is read, so an
            // unreadable port is skipped too.
            if (local.size() != 2 || local[1].toInt(&ok, 16) != port || !ok) {
                continue;
            }
            const QByteArray hex = QByteArray::fromHex(local[0]);
            QByteArray bytes;
            // The kernel prints each 32-bit word in host (little-endian) order.
            for (qsizetype w = 0; w + 4 <= hex.size(); w += 4) {
                for (int b = 3; b >= 0; --b) {
                    bytes.append(hex[w + b]);
                }
            }
            if (bytes.size() == 4) {
                // This constructor wants a number in host order, so 7F 00 00 01 becomes
                // 0x7F000001. The IPv6 one below takes the 16 bytes in network order as they are.
                addresses.append(QHostAddress(qFromBigEndian<quint32>(bytes.constData())).toString());
            } else if (bytes.size() == 16) {
                addresses.append(QHostAddress(reinterpret_cast<const quint8*>(bytes.constData())).toString());
            }
        }
    }
    return addresses;
}

// Gives each test its own sshd and an open transport to it. Members are destroyed in reverse
// order, so the transport goes before the connector and the server it depends on.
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
    // Both forwards want the same port: "a" comes first and binds it, "b" then fails. The attach
    // itself still completes, and the failure is found in the log.
    waitForTask(forwards.attach(transport.get(), {localForward(QStringLiteral("a"), QString(), port, echo.port()),
                                                  localForward(QStringLiteral("b"), QStringLiteral("127.0.0.1"), port,
                                                               echo.port())}));
    EXPECT_EQ(forwards.boundPorts(), (QHash<QString, int>{{QStringLiteral("a"), port}}));
    ASSERT_EQ(log.entries.size(), 1);
    EXPECT_EQ(log.entries[0].event, QStringLiteral("forward_failed"));
    EXPECT_EQ(log.entries[0].endpoint, QStringLiteral("ada@fixture:22"));
    EXPECT_EQ(log.entries[0].hostId, QStringLiteral("host-1"));
    EXPECT_EQ(log.entries[0].detail, QStringLiteral("local 127.0.0.1:%1").arg(port));
    // The failure of "b" must not take down the listener that "a" already holds.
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
    // Polls, because the port may be released slightly after detach() has finished.
    EXPECT_TRUE(waitUntil([&] { return !listening(port); }, 3000));
}

// Looks at the kernel's socket tables instead of the manager's own account, so a listener on a
// wildcard address would be noticed even though loopback connections to it succeed.
TEST_F(PortForwardManagerOnHost, ForwardsWithoutABindAddressListenOnLoopbackOnly)
{
    const int localPort = freeLoopbackPort();
    const int dynamicPort = freeLoopbackPort();
    PortForwardItem dynamic;
    dynamic.id = QStringLiteral("d");
    dynamic.kind = PortForwardKind::dynamic;
    dynamic.bindPort = dynamicPort;
    PortForwardManager forwards(QStringLiteral("ada@fixture:22"), std::nullopt, &log);
    // A bind address of blanks counts as none, just like the empty one.
    waitForTask(forwards.attach(transport.get(), {localForward(QStringLiteral("l"), QStringLiteral("  "), localPort, echo.port()),
                                                  dynamic}));
    ASSERT_EQ(forwards.boundPorts().size(), 2) << log.entries.value(0).detail.value_or(QString()).toStdString();
    for (const int port : {localPort, dynamicPort}) {
        SCOPED_TRACE(port);
        const QStringList addresses = listeningAddresses(port);
        // Without this check an empty list would let the loop below pass without testing an
        // address.
        ASSERT_FALSE(addresses.isEmpty());
        for (const QString& address : addresses) {
            EXPECT_TRUE(QHostAddress(address).isLoopback()) << address.toStdString();
        }
    }
    waitForTask(forwards.detach());
}

// Covers two ways in which forwards are superseded: a detach during an attach, and a second attach
// without a detach in between.
TEST_F(PortForwardManagerOnHost, AnAttachOvertakenByADetachClosesWhatItOpenedLate)
{
    const int first = freeLoopbackPort();
    const int second = freeLoopbackPort();
    PortForwardManager forwards(QStringLiteral("ada@fixture:22"), std::nullopt, &log);
    // The task is kept without waiting for it, so the detach on the next line can overtake the
    // attach while its forwards are still being opened.
    auto attaching = forwards.attach(transport.get(), {localForward(QStringLiteral("a"), QString(), first, echo.port()),
                                                       localForward(QStringLiteral("b"), QString(), second, echo.port())});
    waitForTask(forwards.detach());
    // The overtaken attach must still run to its end, since that is where late forwards get
    // closed.
    waitForTask(std::move(attaching));
    EXPECT_TRUE(forwards.boundPorts().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return !listening(first) && !listening(second); }, 3000));
    // Being overtaken is not a failure, so no forward_failed entry is written.
    EXPECT_TRUE(log.entries.isEmpty());

    // A newer attach replaces the older one's forwards.
    waitForTask(forwards.attach(transport.get(), {localForward(QStringLiteral("a"), QString(), first, echo.port())}));
    // No detach comes first: attaching again has to release the port of "a" by itself.
    waitForTask(forwards.attach(transport.get(), {localForward(QStringLiteral("b"), QString(), second, echo.port())}));
    EXPECT_EQ(forwards.boundPorts(), (QHash<QString, int>{{QStringLiteral("b"), second}}));
    EXPECT_TRUE(waitUntil([&] { return !listening(first); }, 3000));
    EXPECT_TRUE(listening(second));
}

} // namespace
} // namespace qm::test
