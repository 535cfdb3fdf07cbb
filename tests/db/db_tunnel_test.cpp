// A session that reaches its server through an SSH tunnel of the session manager: the real sshd
// fixture, a real vault file and a real PostgreSQL behind the host.

#include "db/db_session_impl.h"

#include "support/db_servers.h"

#include "core/connection_log.h"
#include "ssh/sys_ssh_transport.h"
#include "support/sshd_server.h"
#include "support/vault_sessions.h"
#include "support/wait.h"

#include <QTcpSocket>

namespace qm::test {
namespace {

// The host record stored in SetUp() refers to the key by kKeyId, and a connection item refers to
// the host by kHostId.
const QString kHostId = QStringLiteral("5d0c2a7e-1f3b-4a55-8d59-0d8f2d3a7a11");
const QString kKeyId = QStringLiteral("1c7e8c55-56a2-4d0c-9d64-6a7f7e2a9b22");

// What open() records of each tunnel: `address` and `port` are the target as seen from the SSH
// host, `localPort` is the end on this machine.
struct OpenedTunnel {
    QString hostId;
    QString address;
    int port = 0;
    int localPort = 0;
};

// True when something accepts a connection on the loopback port within two seconds; a refused
// connection gives false.
bool listening(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    return socket.waitForConnected(2000);
}

class DbThroughTunnel : public ::testing::Test {
protected:
    // Each step needs the ones before it: the key has to be in the vault for the host that names
    // it, and vault and log have to be ready before the session manager gets them. The host key is
    // deliberately not pinned here, so each test decides whether the host is known.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(sshd.start()) << sshd.errorText().toStdString();
        QString error;
        ASSERT_TRUE(db.start(error)) << error.toStdString();
        vault = openTestVault(dir.path());
        createWithFixtureKey(*vault, sshd, kKeyId);
        waitForTask(vault->upsert(VaultItem(fixtureHost(sshd, kHostId, QStringLiteral("bastion"), kKeyId))));
        log = std::make_unique<ConnectionLogImpl>(dir.filePath(QStringLiteral("connection_log.json")));
        waitForTask(log->init());

        // The services take plain pointers; the fixture keeps ownership, so these objects have to
        // outlive `sessions`.
        SessionManagerImpl::Services services;
        services.vault = vault.get();
        services.connector = &connector;
        services.log = log.get();
        services.accountStatus = &account;
        services.deviceId = [] { return std::optional<QString>(); };
        services.deviceName = QStringLiteral("This laptop");
        services.connectTimeout = std::chrono::seconds(5);
        sessions = std::make_unique<SessionManagerImpl>(std::move(services));
        // Sessions get their tunnels through the fixture's own open(), which is how the tests
        // learn what was asked for and which local port came back.
        opener = [this](QString hostId, QString address, int port) { return open(hostId, address, port); };
    }

    void TearDown() override
    {
        // GoogleTest calls TearDown() even when an ASSERT ended SetUp() early, and then there may
        // be no session manager yet.
        if (sessions) {
            waitForTask(sessions->closeAll());
        }
    }

    // The strings are taken by value because the coroutine still needs them after it was
    // suspended. A tunnel is recorded only once openTunnel() has succeeded: if it throws,
    // `tunnels` stays as it was.
    QCoro::Task<LocalTunnel> open(QString hostId, QString address, int port)
    {
        LocalTunnel tunnel = co_await sessions->openTunnel(hostId, address, port);
        tunnels.push_back(OpenedTunnel{hostId, address, port, tunnel.port});
        co_return tunnel;
    }

    DbConnectionItem tunnelled() const
    {
        DbConnectionItem item = db.item();
        // Named as the host behind the tunnel knows it.
        item.host = QStringLiteral("localhost");
        item.viaHostId = kHostId;
        return item;
    }

    // Members are destroyed in reverse order, so `sessions` goes before the account, connector,
    // log and vault it points to, and the folder goes last.
    QTemporaryDir dir;
    SshdServer sshd;
    DbServer db{DbEngine::postgres};
    std::unique_ptr<LocalVault> vault;
    std::unique_ptr<ConnectionLogImpl> log;
    SysSshConnector connector;
    Observable<AccountStatus> account{AccountStatus::signedOut};
    std::unique_ptr<SessionManagerImpl> sessions;
    DbTunnelOpener opener;
    std::vector<OpenedTunnel> tunnels;
};

TEST_F(DbThroughTunnel, ConnectsToTheTunnelsLocalEndAndClosesItWithTheSession)
{
    pinFixtureHostKey(*vault, sshd);
    auto session = std::make_shared<DbSessionImpl>(tunnelled(), &clientFor, opener);
    waitForTask(session->open());
    ASSERT_EQ(session->state(), DbSessionState::ready) << session->error().value_or(QString()).toStdString();
    // An ASSERT, because the lines below index the first entry.
    ASSERT_EQ(tunnels.size(), 1u);
    EXPECT_EQ(tunnels[0].hostId, kHostId);
    EXPECT_EQ(tunnels[0].address, QStringLiteral("localhost"));
    EXPECT_EQ(tunnels[0].port, db.port());
    EXPECT_NE(tunnels[0].localPort, db.port());
    // The server sees the connection come from the host's end of the tunnel.
    const DbResult result = waitForTask(session->query(QStringLiteral("SELECT current_user, inet_server_port()")));
    EXPECT_EQ(result.rows.at(0).at(0).toString(), db.user());
    // The server reports the port it accepted the connection on, which is its own and not the
    // local port the client dialled.
    EXPECT_EQ(result.rows.at(0).at(1).toInt(), db.port());

    waitForTask(session->close());
    // Polled, since the listener may take a moment to disappear.
    EXPECT_TRUE(waitUntil([&] { return !listening(tunnels[0].localPort); })) << "the tunnel outlived its session";
}

TEST_F(DbThroughTunnel, AFailedOpenLeavesNoTunnelAndTunnelFailuresSayWhatFailed)
{
    pinFixtureHostKey(*vault, sshd);
    DbConnectionItem wrong = tunnelled();
    // Only the password is wrong, so the tunnel opens first and the server then refuses the login
    // with SQLSTATE 28P01. The one recorded tunnel below shows that the failure came after that
    // step.
    wrong.password = QStringLiteral("not the password");
    auto refused = std::make_shared<DbSessionImpl>(wrong, &clientFor, opener);
    waitForTask(refused->open());
    EXPECT_EQ(refused->state(), DbSessionState::failed);
    EXPECT_TRUE(refused->error().value_or(QString()).startsWith(QStringLiteral("server: 28P01: ")))
        << refused->error().value_or(QString()).toStdString();
    ASSERT_EQ(tunnels.size(), 1u);
    EXPECT_TRUE(waitUntil([&] { return !listening(tunnels[0].localPort); })) << "a failed open left its tunnel open";

    DbConnectionItem noHost = tunnelled();
    // Fails before any tunnel exists; the "tunnel: " prefix sets it apart from the "server: "
    // failure above.
    noHost.viaHostId = QStringLiteral("no-such-host");
    auto lost = std::make_shared<DbSessionImpl>(noHost, &clientFor, opener);
    waitForTask(lost->open());
    EXPECT_EQ(lost->error(), QStringLiteral("tunnel: host_not_found (no host with this id)"));

    // The item's localhost and port would also reach the database directly from this machine, so
    // the failed state shows that a connection meant for a tunnel does not fall back to a direct
    // one.
    auto without = std::make_shared<DbSessionImpl>(tunnelled(), &clientFor, DbTunnelOpener{});
    waitForTask(without->open());
    EXPECT_EQ(without->state(), DbSessionState::failed);
}

TEST_F(DbThroughTunnel, AnUnpinnedHostKeyStopsTheTunnel)
{
    // pinFixtureHostKey() is left out here, which is the one difference from the setup of the
    // first test.
    auto session = std::make_shared<DbSessionImpl>(tunnelled(), &clientFor, opener);
    waitForTask(session->open());
    EXPECT_EQ(session->state(), DbSessionState::failed);
    EXPECT_TRUE(session->error().value_or(QString()).startsWith(QStringLiteral("tunnel: host_key_unknown")))
        << session->error().value_or(QString()).toStdString();
    EXPECT_TRUE(tunnels.empty());
}

} // namespace
} // namespace qm::test
