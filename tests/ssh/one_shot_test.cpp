// One-shot commands and tunnels of the session manager against the real sshd fixture, a real
// vault file and a real PostgreSQL server reached through the tunnel.

#include "ssh/one_shot.h"

#include "support/postgres_cluster.h"
#include "support/wait.h"
#include "vault_host_fixture.h"

#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>

namespace qm::test {
namespace {

using namespace std::chrono_literals;

class OneShotOnHost : public VaultHostTest {};

TEST(CappedBuffer, KeepsTheFirst64KiBAndNotesWhatWasCut)
{
    struct Case {
        const char* name;
        std::vector<qsizetype> chunks;
        qsizetype kept;
        bool truncated;
    };
    const std::vector<Case> cases = {
        {"small", {10, 20}, 30, false},
        {"exactly the cap", {65536}, 65536, false},
        {"the cap in two chunks", {65000, 536}, 65536, false},
        {"one byte more in a later chunk", {65536, 1}, 65536, true},
        {"an empty chunk when full", {65536, 0}, 65536, false},
        {"one chunk over the cap", {70000}, 65536, true},
        {"a chunk that crosses the cap", {65000, 1000}, 65536, true},
    };
    for (const Case& c : cases) {
        CappedBuffer buffer;
        for (const qsizetype size : c.chunks) {
            buffer.add(QByteArray(size, 'x'));
        }
        EXPECT_EQ(buffer.size(), c.kept) << c.name;
        EXPECT_EQ(buffer.truncated(), c.truncated) << c.name;
    }
    CappedBuffer broken;
    broken.add(QByteArray("ok \xff\xfe end"));
    EXPECT_EQ(broken.text(), QStringLiteral("ok \uFFFD\uFFFD end"));
}

TEST_F(OneShotOnHost, RunsCommandsWithCappedStreamsAndLogsNoSuccess)
{
    pinFixtureKey();
    struct Case {
        const char* command;
        QString out;
        qsizetype outSize;
        qsizetype errSize;
        std::optional<int> exit;
        bool truncated;
    };
    const std::vector<Case> cases = {
        {"printf hello; printf oops >&2; exit 3", QStringLiteral("hello"), 5, 4, 3, false},
        {"head -c 70000 /dev/zero | tr '\\0' a", {}, 65536, 0, 0, true},
        {"head -c 65536 /dev/zero | tr '\\0' a", {}, 65536, 0, 0, false},
        {"head -c 70000 /dev/zero | tr '\\0' e >&2; echo fine", QStringLiteral("fine\n"), 5, 65536, 0, true},
        // Ended by a signal: the server sends no exit status.
        {"printf gone; kill -9 $$", QStringLiteral("gone"), 4, 0, std::nullopt, false},
    };
    for (const Case& c : cases) {
        const CommandResult result = run(QString::fromLatin1(c.command));
        if (!c.out.isEmpty()) {
            EXPECT_EQ(result.stdoutText, c.out) << c.command;
        }
        EXPECT_EQ(result.stdoutText.size(), c.outSize) << c.command;
        EXPECT_EQ(result.stderrText.size(), c.errSize) << c.command;
        EXPECT_EQ(result.exitCode, c.exit) << c.command;
        EXPECT_EQ(result.truncated, c.truncated) << c.command;
        EXPECT_GT(result.duration.count(), 0) << c.command;
    }
    EXPECT_TRUE(log.entries.isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(prompts, 0);
}

TEST_F(OneShotOnHost, OutputBoundedByTheTimeoutAndTheExitStatusWaitedForAfterIt)
{
    pinFixtureKey();
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(codeOf(manager->runCommand(kHostId, QStringLiteral("sleep 30"), 1s)), QStringLiteral("timeout"));
    EXPECT_LT(clock.elapsed(), 10000);

    // The output ends at once; the exit status comes two seconds later.
    const CommandResult late = run(QStringLiteral("exec >/dev/null 2>&1; sleep 2; exit 4"));
    EXPECT_EQ(late.exitCode, 4);

    // The output ends at once; the exit status would come only after 30 s.
    clock.restart();
    const CommandResult never = run(QStringLiteral("printf bye; exec >/dev/null 2>&1; sleep 30"));
    EXPECT_EQ(never.stdoutText, QStringLiteral("bye"));
    EXPECT_EQ(never.exitCode, std::nullopt);
    EXPECT_LT(clock.elapsed(), 15000);
}

TEST_F(OneShotOnHost, UnpinnedHostKeyIsRefusedWithoutAskingOrPinning)
{
    ASSERT_EQ(pinCount(), 0);
    EXPECT_EQ(codeOf(manager->runCommand(kHostId, QStringLiteral("true"), 10s)), QStringLiteral("host_key_unknown"));
    EXPECT_EQ(codeOf(manager->openTunnel(kHostId, QStringLiteral("127.0.0.1"), 5432)),
              QStringLiteral("host_key_unknown"));
    EXPECT_EQ(prompts, 0);
    EXPECT_EQ(pinCount(), 0);
    EXPECT_EQ(log.lines(), (QStringList{QStringLiteral("failed: mcp_command: hostKeyRejected"),
                                        QStringLiteral("failed: db_tunnel: hostKeyRejected")}));
    const QString endpoint = sshd.user() + QStringLiteral("@127.0.0.1:") + QString::number(sshd.port());
    for (const LogEntry& entry : log.entries) {
        EXPECT_EQ(entry.endpoint, endpoint);
        EXPECT_EQ(entry.hostId, kHostId);
    }
}

TEST_F(OneShotOnHost, FailureCodesBeforeAndDuringTheConnection)
{
    // Unknown host, then a locked vault.
    EXPECT_EQ(codeOf(manager->runCommand(QStringLiteral("no-such-host"), QStringLiteral("true"), 5s)),
              QStringLiteral("host_not_found"));
    EXPECT_EQ(codeOf(manager->openTunnel(QStringLiteral("no-such-host"), QStringLiteral("127.0.0.1"), 1)),
              QStringLiteral("host_not_found"));

    // A refused login.
    pinFixtureKey();
    SshKeyItem other;
    other.id = vault->newId();
    other.label = QStringLiteral("stranger");
    other.privateKey = readText(sshd.generateKey(QStringLiteral("stranger"), QStringLiteral("ed25519"), {}, false, false));
    waitForTask(vault->upsert(VaultItem(other)));
    putHost(sshd.host(), sshd.port(), other.id);
    EXPECT_EQ(codeOf(manager->runCommand(kHostId, QStringLiteral("true"), 5s)), QStringLiteral("auth_failed"));
    EXPECT_EQ(codeOf(manager->openTunnel(kHostId, QStringLiteral("127.0.0.1"), 1)), QStringLiteral("auth_failed"));

    // Nothing listens: unreachable for both.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const int closedPort = closed.serverPort();
    closed.close();
    putHost(sshd.host(), closedPort);
    EXPECT_EQ(codeOf(manager->runCommand(kHostId, QStringLiteral("true"), 5s)), QStringLiteral("unreachable"));
    EXPECT_EQ(codeOf(manager->openTunnel(kHostId, QStringLiteral("127.0.0.1"), 1)), QStringLiteral("unreachable"));

    // A peer that accepts and never speaks: a command reports it unreachable, a tunnel a time-out.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    putHost(sshd.host(), silent.serverPort());
    EXPECT_EQ(codeOf(manager->runCommand(kHostId, QStringLiteral("true"), 5s)), QStringLiteral("unreachable"));
    EXPECT_EQ(codeOf(manager->openTunnel(kHostId, QStringLiteral("127.0.0.1"), 1)), QStringLiteral("timeout"));

    QStringList failed;
    for (const LogEntry& entry : log.entries) {
        EXPECT_EQ(entry.event, QStringLiteral("failed"));
        failed.append(entry.detail.value_or(QString()));
    }
    EXPECT_EQ(failed, (QStringList{QStringLiteral("mcp_command: authFailed"), QStringLiteral("db_tunnel: authFailed"),
                                   QStringLiteral("mcp_command: unreachable"), QStringLiteral("db_tunnel: unreachable"),
                                   QStringLiteral("mcp_command: timeout"), QStringLiteral("db_tunnel: timeout")}));

    waitForTask(vault->lock());
    EXPECT_EQ(codeOf(manager->runCommand(kHostId, QStringLiteral("true"), 5s)), QStringLiteral("locked"));
    EXPECT_EQ(codeOf(manager->openTunnel(kHostId, QStringLiteral("127.0.0.1"), 1)), QStringLiteral("locked"));
}

// psql's answer to `sql` through 127.0.0.1:port, or its error text.
QString psql(int port, const QString& user, const QString& sql)
{
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QStringLiteral("10"));
    client.setProcessEnvironment(env);
    client.start(QStringLiteral("psql"), {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                          QString::number(port), QStringLiteral("-U"), user, QStringLiteral("-d"),
                                          QStringLiteral("postgres"), QStringLiteral("-w"), QStringLiteral("-Atc"), sql});
    waitUntil([&] { return client.state() == QProcess::NotRunning; }, 20000);
    return QString::fromUtf8(client.readAll()).trimmed();
}

TEST_F(OneShotOnHost, TunnelReachesARealPostgresBehindTheHost)
{
    pinFixtureKey();
    // The server refuses to run as root: it runs as the fixture's session account, in its home.
    const QString folder = sshd.homeDir() + QStringLiteral("/pg-") + QString::number(QCoreApplication::applicationPid());
    PostgresCluster pg(folder, [this](QProcess& process, const QString& program, const QStringList& arguments) {
        sshd.startAsSessionUser(process, program, arguments);
    });
    ASSERT_TRUE(pg.start()) << pg.errorText().toStdString();

    LocalTunnel tunnel = waitForTask(manager->openTunnel(kHostId, QStringLiteral("127.0.0.1"), pg.port()));
    ASSERT_GT(tunnel.port, 0);
    EXPECT_NE(tunnel.port, pg.port());
    EXPECT_EQ(psql(tunnel.port, pg.user(), QStringLiteral("select 40 + 2")), QStringLiteral("42"));
    // Closing every session leaves tunnels alone.
    waitForTask(manager->closeAll());
    EXPECT_EQ(psql(tunnel.port, pg.user(), QStringLiteral("select current_user")), pg.user());
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("db_tunnel: 127.0.0.1:%1 via 127.0.0.1:%2")
                                           .arg(pg.port())
                                           .arg(tunnel.port)});

    // Only loopback is bound.
    QTcpSocket outside;
    const auto addresses = QNetworkInterface::allAddresses();
    for (const QHostAddress& address : addresses) {
        if (!address.isLoopback() && address.protocol() == QAbstractSocket::IPv4Protocol) {
            outside.connectToHost(address, quint16(tunnel.port));
            EXPECT_FALSE(outside.waitForConnected(2000)) << address.toString().toStdString();
            outside.abort();
            break;
        }
    }

    tunnel.close();
    tunnel.close(); // twice is harmless
    // The listener is closed on the connection's I/O thread, so the port goes a moment later.
    EXPECT_TRUE(waitUntil([&] {
        QTcpSocket after;
        after.connectToHost(QHostAddress::LocalHost, quint16(tunnel.port));
        return !after.waitForConnected(200);
    })) << "the tunnel still listens after close";
}

} // namespace
} // namespace qm::test
