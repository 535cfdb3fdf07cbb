// Relay tickets and the remote-access listener against the fake account server and its relay,
// over real HTTP and WebSockets on loopback, with a real sshd behind the splice.

#include "api/account_test_device.h"
#include "core/contracts/exceptions.h"
#include "links/fixed_share.h"
#include "links/host_publisher.h"
#include "links/relay_listener.h"
#include "links/relay_ticket.h"
#include "ssh/relay_socket.h"
#include "ssh/sys_ssh_transport.h"
#include "support/fake_relay_broker.h"
#include "support/memory_vault.h"
#include "support/sshd_server.h"
#include "support/wait.h"
#include "support/wait_task.h"

#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qm::test {
namespace {

using namespace std::chrono_literals;

TEST(RelayTickets, AnswersBecomeTickets)
{
    const UtcTime now = *parseIsoTime(u"2026-03-01T10:00:00Z");
    const RelayTicket full = RemoteRelayClient::ticketOf(
        Json{{"ticket", "tk"}, {"url", "wss://relay/v1/relay/"}, {"expires_at", "2026-03-01T10:05:00Z"}}, now);
    EXPECT_EQ(full.ticket, QStringLiteral("tk"));
    EXPECT_EQ(full.url, QStringLiteral("wss://relay/v1/relay/"));
    EXPECT_EQ(full.expiresAt, *parseIsoTime(u"2026-03-01T10:05:00Z"));
    EXPECT_FALSE(full.toString().contains(QStringLiteral("tk,")));
    EXPECT_TRUE(full.toString().endsWith(QStringLiteral("ticket: redacted)")));

    const RelayTicket sparse = RemoteRelayClient::ticketOf(Json{{"ticket", 42}, {"expires_at", "soon"}}, now);
    EXPECT_EQ(sparse.ticket, QStringLiteral("42"));
    EXPECT_EQ(sparse.url, QStringLiteral("null"));
    EXPECT_EQ(sparse.expiresAt, now + 30s);
}

TEST(RelayListenerBackoff, DoublesToTheCap)
{
    std::chrono::milliseconds delay{0};
    std::vector<long> seconds;
    for (int i = 0; i < 8; ++i) {
        delay = RelayListener::nextRetryDelay(delay, 5000ms);
        seconds.push_back(static_cast<long>(delay.count() / 1000));
    }
    EXPECT_EQ(seconds, (std::vector<long>{5, 10, 20, 40, 80, 160, 300, 300}));
    EXPECT_EQ(toString(RelayListenState::totpRequired), QStringLiteral("RelayListenState.totpRequired"));
}

class RelayListenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(broker.start());
        registerAndVerify(device);
        ASSERT_TRUE(device.account->deviceId());
        deviceId = *device.account->deviceId();
        client = std::make_shared<RemoteRelayClient>(device.client);
    }
    void TearDown() override
    {
        if (listener) {
            waitForTask(listener->setEnabled(false));
            listener.reset();
        }
    }

    RelayListener& start(int localPort = 22)
    {
        return start([localPort] { return localPort; });
    }
    RelayListener& start(std::function<int()> localPort)
    {
        RelayListener::Options options = RelayListener::optionsFor(client, std::move(localPort));
        options.retryBase = 50ms;
        options.localConnectTimeout = 1000ms;
        listener = std::make_unique<RelayListener>(options);
        waitForTask(listener->setEnabled(true));
        return *listener;
    }
    bool listening() { return listener->state().value() == RelayListenState::listening && broker.listening(deviceId); }
    int listenPosts() const { return server.count("POST", QStringLiteral("/relay/listen")); }

    FakeAccountServer server;
    FakeRelayBroker broker{server};
    TestDevice device{server, QStringLiteral("A")};
    QString deviceId;
    std::shared_ptr<RemoteRelayClient> client;
    std::unique_ptr<RelayListener> listener;
};

TEST_F(RelayListenerTest, ListensAndReplacesAClosedSocketAtOnceOrAfterTheWait)
{
    RelayListener& relay = start();
    ASSERT_TRUE(waitUntil([&] { return listening(); }));
    const auto posts = server.requestsTo("POST", QStringLiteral("/relay/listen"));
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].json(), Json::object());
    EXPECT_FALSE(relay.lastCloseCode());

    // An expired ticket: a new one at once, no wait.
    broker.closeListener(deviceId, 4410);
    ASSERT_TRUE(waitUntil([&] { return listenPosts() == 2 && listening(); }));
    EXPECT_EQ(relay.retryDelay(), 0ms);

    // Any other close: retrying, then listening again after the first wait.
    broker.closeListener(deviceId, 4000);
    ASSERT_TRUE(waitUntil([&] { return relay.state().value() == RelayListenState::retrying; }));
    EXPECT_EQ(relay.lastCloseCode(), 4000);
    EXPECT_EQ(relay.retryDelay(), 50ms);
    ASSERT_TRUE(waitUntil([&] { return listenPosts() == 3 && listening(); }));
    EXPECT_EQ(relay.retryDelay(), 0ms);

    // Switching on again does not start a second loop.
    waitForTask(relay.setEnabled(true));
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(listenPosts(), 3);
}

TEST_F(RelayListenerTest, TicketRefusals)
{
    server.inject(QStringLiteral("/relay/listen"), FakeAccountFault::error(403, QStringLiteral("totp_setup_required")));
    RelayListener& relay = start();
    ASSERT_TRUE(waitUntil([&] { return relay.state().value() == RelayListenState::totpRequired; }));
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(listenPosts(), 1);
    EXPECT_EQ(relay.state().value(), RelayListenState::totpRequired);

    waitForTask(relay.setEnabled(false));
    server.inject(QStringLiteral("/relay/listen"), FakeAccountFault::error(503, QStringLiteral("relay_unavailable")));
    waitForTask(relay.setEnabled(true));
    ASSERT_TRUE(waitUntil([&] { return relay.state().value() == RelayListenState::unavailable; }));
    ASSERT_TRUE(waitUntil([&] { return listening(); }));
}

TEST_F(RelayListenerTest, MessagesOtherThanIncomingSessionsAreIgnored)
{
    RelayListener& relay = start();
    ASSERT_TRUE(waitUntil([&] { return listening(); }));
    for (const char* text : {"not json", "[1,2]", "{\"type\":\"other\",\"session\":\"s\"}", "{\"type\":\"incoming\",\"session\":7}",
                             "{\"type\":\"incoming\"}"}) {
        broker.sendToListener(deviceId, QString::fromLatin1(text));
    }
    broker.sendBinaryToListener(deviceId, "\x01\x02");
    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(listening());
    EXPECT_EQ(relay.activeSessions().value(), 0);
    EXPECT_EQ(listenPosts(), 1);
}

TEST_F(RelayListenerTest, SwitchedOffWhileTheTicketIsUnderWayStaysOff)
{
    RelayListener::Options options = RelayListener::optionsFor(client, nullptr);
    listener = std::make_unique<RelayListener>(options);
    waitForTask(listener->setEnabled(true));
    waitForTask(listener->setEnabled(false));
    EXPECT_EQ(listener->state().value(), RelayListenState::off);
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(listener->state().value(), RelayListenState::off);
    EXPECT_FALSE(broker.listening(deviceId));
    EXPECT_EQ(server.count("DELETE", QStringLiteral("/relay/listen")), 1);
}

class RelaySpliceTest : public RelayListenerTest {
protected:
    void SetUp() override
    {
        RelayListenerTest::SetUp();
        ASSERT_TRUE(sshd.start()) << sshd.errorText().toStdString();
    }

    // Device B's side: a dial ticket from the account server and an SSH login through the relay.
    std::unique_ptr<SshTransport> dial(std::chrono::milliseconds timeout = 10s)
    {
        RemoteRelayClient* tickets = client.get();
        auto dialer = std::make_shared<RelayDialer>(
            [tickets](QString id) -> QCoro::Task<RelayTicket> {
                RelayTicket ticket = co_await tickets->connect(std::move(id));
                co_return ticket;
            },
            &openRelayWebSocket, [](QString, QString) -> QCoro::Task<PresenceAnswer> { co_return PresenceAnswer{true, {}}; },
            nullptr);
        SysSshConnector connector(dialer);
        return waitForTask(connector.connect(
            {std::nullopt, {{sshd.clientPrivateKey(), std::nullopt}}}, {RelayPaths::address(deviceId), 22, sshd.user()}, timeout,
            [this](QString, QString fingerprint) -> QCoro::Task<bool> { co_return fingerprint == sshd.hostKeyFingerprint(); },
            nullptr, nullptr));
    }

    SshdServer sshd;
};

TEST_F(RelaySpliceTest, AnSshSessionReachesTheLocalServerAndSwitchingOffEndsIt)
{
    RelayListener& relay = start(sshd.port());
    ASSERT_TRUE(waitUntil([&] { return listening(); }));
    auto first = dial();
    auto second = dial();
    EXPECT_EQ(server.requestsTo("POST", QStringLiteral("/relay/connect"))[0].json(), (Json{{"device_id", deviceId.toStdString()}}));
    const SshExecResult result = waitForTask(first->exec(QStringLiteral("echo through-the-relay"), std::nullopt, 10s));
    EXPECT_EQ(result.stdoutText, QStringLiteral("through-the-relay\n"));
    EXPECT_EQ(relay.activeSessions().value(), 2);

    waitForTask(relay.setEnabled(false));
    EXPECT_EQ(relay.state().value(), RelayListenState::off);
    EXPECT_EQ(relay.activeSessions().value(), 0);
    ASSERT_TRUE(waitUntil([&] { return broker.acceptCloseCodes().size() == 2 && !broker.listenCloseCodes().empty(); }));
    EXPECT_EQ(broker.acceptCloseCodes(), (std::vector<int>{1000, 1000}));
    EXPECT_EQ(broker.listenCloseCodes(), (std::vector<int>{1000}));
    EXPECT_EQ(server.count("DELETE", QStringLiteral("/relay/listen")), 1);
    EXPECT_ANY_THROW(waitForTask(first->exec(QStringLiteral("echo still"), std::nullopt, 5s)));
}

// The SSH server of this computer need not be on port 22: the listener dials the port the host
// publisher found, asked when each session comes in.
TEST_F(RelaySpliceTest, TheListenerDialsThePortThePublisherFound)
{
    QTemporaryDir home;
    auto facts = std::make_shared<FixedShare>(home.path());
    facts->sshdPort = sshd.port();
    MemoryVault vault;
    Observable<AccountStatus> account{AccountStatus::signedOut};
    LocalHostPublisher::Services services;
    services.facts = facts;
    services.accountStatus = &account;
    services.deviceId = [] { return std::optional<QString>(); };
    services.activeDevices = []() -> QCoro::Task<QSet<QString>> { co_return QSet<QString>(); };
    services.deviceName = QStringLiteral("Ada's box");
    services.groupLabel = QStringLiteral("My devices");
    services.vault = &vault;
    auto publisher = std::make_shared<LocalHostPublisher>(std::move(services));
    const std::function<int()> port = LocalHostPublisher::sshPortSource(publisher);
    EXPECT_EQ(port(), 22) << "before any refresh";

    waitForTask(publisher->refresh());
    ASSERT_EQ(publisher->sshdPort(), sshd.port());
    start(port);
    ASSERT_TRUE(waitUntil([&] { return listening(); }));
    auto session = dial();
    const SshExecResult result = waitForTask(session->exec(QStringLiteral("echo on-its-own-port"), std::nullopt, 10s));
    EXPECT_EQ(result.stdoutText, QStringLiteral("on-its-own-port\n"));

    facts->sshdUp = false;
    waitForTask(publisher->refresh());
    EXPECT_EQ(port(), 22) << "no server found";
    publisher.reset();
    EXPECT_EQ(port(), 22) << "publisher gone";
}

TEST_F(RelaySpliceTest, WithoutALocalServerTheSessionIsDroppedAndListeningGoesOn)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const int port = closed.serverPort();
    closed.close();
    RelayListener& relay = start(port);
    ASSERT_TRUE(waitUntil([&] { return listening(); }));
    EXPECT_ANY_THROW(dial(3s));
    EXPECT_TRUE(listening());
    EXPECT_EQ(relay.activeSessions().value(), 0);
}

} // namespace
} // namespace qm::test
