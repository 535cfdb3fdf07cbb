#include "core/contracts/exceptions.h"
#include "resilient_session_fixture.h"
#include "support/wait_task.h"
#include "ssh/relay_socket.h"
#include "core/session_clock.h"
#include "ssh/sys_ssh_transport.h"
#include "support/fake_relay_server.h"
#include "support/sshd_server.h"
#include "support/wait.h"

#include <QUrlQuery>
#include <QWebSocket>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::chrono_literals;

TEST(RelayPaths, AddressesAndUris)
{
    const struct {
        QString address;
        bool relay;
        std::optional<QString> device;
    } paths[] = {{"relay:", true, std::nullopt},
                 {"relay:dev-42", true, QString("dev-42")},
                 {"192.168.1.4", false, std::nullopt},
                 {"relayhost", false, std::nullopt}};
    for (const auto& p : paths) {
        EXPECT_EQ(RelayPaths::isRelay(p.address), p.relay) << p.address.toStdString();
        EXPECT_EQ(RelayPaths::deviceIdOf(p.address), p.device) << p.address.toStdString();
    }
    EXPECT_EQ(RelayPaths::address("dev-42"), QStringLiteral("relay:dev-42"));

    const struct {
        QString url;
        QString kind;
        std::optional<QString> session;
        QString expected;
    } uris[] = {
        {"wss://relay.example/v1/relay/", "dial", std::nullopt, "wss://relay.example/v1/relay/dial?t=tk%2B1"},
        {"wss://relay.example/v1/relay", "listen", std::nullopt, "wss://relay.example/v1/relay/listen?t=tk%2B1"},
        {"wss://relay.example/r?old=1", "accept", QString("s 1"), "wss://relay.example/r/accept?t=tk%2B1&s=s%201"},
    };
    for (const auto& u : uris) {
        const QUrl uri = relayUri({"tk+1", u.url, nowUtc()}, u.kind, u.session);
        EXPECT_EQ(uri.toString(QUrl::FullyEncoded).toStdString(), u.expected.toStdString());
    }
}

// A dialer whose presence and ticket steps are scripted by the test.
struct DialScript {
    PresenceAnswer presence{true, {}};
    std::function<QCoro::Task<RelayTicket>(QString)> ticket;
    int ticketRequests = 0;
    QString confirmedName;

    std::shared_ptr<RelayDialer> dialer()
    {
        return std::make_shared<RelayDialer>(
            [this](QString deviceId) -> QCoro::Task<RelayTicket> {
                ++ticketRequests;
                co_return co_await ticket(deviceId);
            },
            &openRelayWebSocket,
            [this](QString, QString name) -> QCoro::Task<PresenceAnswer> {
                confirmedName = name;
                co_return presence;
            },
            [](QString deviceId) { return QStringLiteral("Laptop ") + deviceId; });
    }
};

class RelayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sshd.start()) << sshd.errorText().toStdString();
        relay = std::make_unique<test::FakeRelayServer>(sshd.port());
        ASSERT_TRUE(relay->start());
        script.ticket = [this](QString) -> QCoro::Task<RelayTicket> {
            co_return RelayTicket{relay->ticket(), relay->url(), nowUtc()};
        };
    }

    std::unique_ptr<SshTransport> connect(std::vector<ConnectStage>* stages = nullptr)
    {
        SysSshConnector connector(script.dialer());
        return test::waitForTask(connector.connect(
            {std::nullopt, {{sshd.clientPrivateKey(), std::nullopt}}}, {"relay:dev-1", 22, sshd.user()}, 5s,
            [this](QString, QString fingerprint) -> QCoro::Task<bool> { co_return fingerprint == sshd.hostKeyFingerprint(); },
            nullptr, [stages](ConnectStage s) {
                if (stages) {
                    stages->push_back(s);
                }
            }));
    }

    SshConnectException connectFailure()
    {
        try {
            connect();
        } catch (const SshConnectException& e) {
            return e;
        }
        ADD_FAILURE() << "connected";
        return SshConnectException(SshConnectFailure::other);
    }

    test::SshdServer sshd;
    std::unique_ptr<test::FakeRelayServer> relay;
    DialScript script;
};

TEST_F(RelayTest, SshSessionThroughTheWebSocketIgnoresTextMessages)
{
    relay->setTextNoise(true);
    std::vector<ConnectStage> stages;
    auto transport = connect(&stages);
    EXPECT_EQ(stages, (std::vector<ConnectStage>{ConnectStage::openingRelay, ConnectStage::handshake,
                                                 ConnectStage::authenticating}));
    EXPECT_EQ(script.confirmedName, QStringLiteral("Laptop dev-1"));
    EXPECT_EQ(QUrlQuery(relay->lastRequestUrl()).queryItemValue("t"), relay->ticket());
    const SshExecResult result = test::waitForTask(transport->exec(QStringLiteral("echo via-relay; head -c 300000 /dev/zero | wc -c"), std::nullopt, 10s));
    EXPECT_EQ(result.stdoutText, QStringLiteral("via-relay\n300000\n"));
    test::waitForTask(transport->close());
}

TEST_F(RelayTest, SshHandshakeAndLoginThroughTheWebSocket)
{
    relay->setTextNoise(true);
    std::vector<ConnectStage> stages;
    auto transport = connect(&stages);
    EXPECT_EQ(stages, (std::vector<ConnectStage>{ConnectStage::openingRelay, ConnectStage::handshake,
                                                 ConnectStage::authenticating}));
    EXPECT_TRUE(sshd.logText().contains(QStringLiteral("Accepted publickey")));
    transport->destroy();
}

TEST_F(RelayTest, DialFailuresCarryRelayDetails)
{
    OnceEvent never; // the ticket that never comes, until the test ends
    const auto failure = [this](const std::function<void()>& arrange) {
        arrange();
        return connectFailure();
    };
    const struct {
        const char* name;
        std::function<void()> arrange;
        SshConnectFailure kind;
        QString detail;
        bool ticketAsked;
    } cases[] = {
        {"relay closes with its own code", [this] { relay->setCloseCode(4404); }, SshConnectFailure::unreachable,
         "relay close 4404", true},
        {"presence declined", [this] { script.presence = {false, {}}; }, SshConnectFailure::unreachable,
         "relay not_confirmed", false},
        {"presence error", [this] { script.presence = {false, QString("lockout")}; }, SshConnectFailure::unreachable,
         "relay presence_error lockout", false},
        {"account error without message",
         [this] {
             script.ticket = [](QString) -> QCoro::Task<RelayTicket> {
                 throw AccountException(QStringLiteral("device_offline"));
                 co_return RelayTicket{};
             };
         },
         SshConnectFailure::unreachable, "relay device_offline", true},
        {"account error with message",
         [this] {
             script.ticket = [](QString) -> QCoro::Task<RelayTicket> {
                 throw AccountException(QStringLiteral("forbidden"), QStringLiteral("not your device"));
                 co_return RelayTicket{};
             };
         },
         SshConnectFailure::unreachable, "relay forbidden: not your device", true},
        {"ticket never comes",
         [this, never] {
             script.ticket = [never](QString) -> QCoro::Task<RelayTicket> {
                 co_await OnceEvent(never);
                 co_return RelayTicket{};
             };
         },
         SshConnectFailure::timeout, "relay ticket timeout", true},
    };
    for (const auto& c : cases) {
        relay->setCloseCode(std::nullopt);
        script = DialScript{};
        script.ticket = [this](QString) -> QCoro::Task<RelayTicket> {
            co_return RelayTicket{relay->ticket(), relay->url(), nowUtc()};
        };
        const SshConnectException e = failure(c.arrange);
        EXPECT_EQ(e.failure(), c.kind) << c.name << " " << e.detail().value_or("-").toStdString();
        EXPECT_EQ(e.detail().value_or("-").toStdString(), c.detail.toStdString()) << c.name;
        EXPECT_EQ(script.ticketRequests > 0, c.ticketAsked) << c.name;
    }

    // A normal close code leaves the SSH failure as it was.
    relay->setCloseCode(1000);
    script.ticket = [this](QString) -> QCoro::Task<RelayTicket> {
        co_return RelayTicket{relay->ticket(), relay->url(), nowUtc()};
    };
    EXPECT_FALSE(connectFailure().detail().value_or(QString()).startsWith(QStringLiteral("relay close")));
    never.fire();
}

TEST(RelayDialer, RefusesToBeMadeWithoutThePresenceCheck)
{
    const auto ticket = [](QString) -> QCoro::Task<RelayTicket> { co_return RelayTicket{}; };
    EXPECT_THROW(RelayDialer(ticket, &openRelayWebSocket, nullptr, nullptr), std::invalid_argument);
}

TEST_F(RelayTest, WebSocketThatCannotOpen)
{
    script.ticket = [](QString) -> QCoro::Task<RelayTicket> {
        co_return RelayTicket{QStringLiteral("t"), QStringLiteral("ws://127.0.0.1:1/"), nowUtc()};
    };
    const SshConnectException e = connectFailure();
    EXPECT_EQ(e.failure(), SshConnectFailure::unreachable);
    EXPECT_TRUE(e.detail().value_or(QString()).startsWith(QStringLiteral("relay ws "))) << e.detail()->toStdString();
    EXPECT_FALSE(e.detail()->contains(QLatin1Char('\n')));
}

TEST_F(RelayTest, BytesAfterCloseAreDropped)
{
    auto socket = test::waitForTask(openRelayWebSocket(QUrl(relay->url() + "dial?t=" + relay->ticket()), 5s));
    WebSocketSshSocket relaySocket(std::move(socket));
    relaySocket.close();
    ASSERT_TRUE(test::waitUntil([&] { return relaySocket.isDone(); }, 5000));
    EXPECT_EQ(relaySocket.closeCode(), 1000);
    relaySocket.add("late bytes"); // dropped, no error
    relaySocket.destroy();
}

// A session whose only path is the relay: what the relay answers decides between retrying and
// failing for good.
TEST_F(RelayTest, ASessionThroughTheRelayRetriesOrFailsByTheRelaysAnswer)
{
    const struct {
        const char* name;
        std::function<void()> arrange;
        LinkState state;
        QString reason;
    } cases[] = {
        {"relay answers", [] {}, LinkState::connected, QString()},
        {"ticket refused", [this] { relay->setCloseCode(4401); }, LinkState::connecting,
         QStringLiteral("relay_ticket_refused")},
        {"device not listening", [this] { relay->setCloseCode(4404); }, LinkState::connecting,
         QStringLiteral("device_not_listening")},
        {"no answer", [this] { relay->setCloseCode(4408); }, LinkState::connecting, QStringLiteral("relay_no_answer")},
        {"too many", [this] { relay->setCloseCode(4429); }, LinkState::connecting, QStringLiteral("relay_too_many")},
        {"other close code", [this] { relay->setCloseCode(4500); }, LinkState::connecting,
         QStringLiteral("unreachable")},
        {"presence declined", [this] { script.presence = {false, {}}; }, LinkState::failed,
         QStringLiteral("relay_not_confirmed")},
        {"sign-in expired",
         [this] {
             script.ticket = [](QString) -> QCoro::Task<RelayTicket> {
                 throw AccountException(QStringLiteral("token_expired"));
                 co_return RelayTicket{};
             };
         },
         LinkState::failed, QStringLiteral("relay_session_expired")},
    };
    for (const auto& c : cases) {
        relay->setCloseCode(std::nullopt);
        script = DialScript{};
        script.ticket = [this](QString) -> QCoro::Task<RelayTicket> {
            co_return RelayTicket{relay->ticket(), relay->url(), nowUtc()};
        };
        c.arrange();

        SysSshConnector connector(script.dialer());
        test::RecordingLog log;
        SessionSpec spec;
        spec.endpoint = SshEndpoint{QStringLiteral("relay:dev-1"), 22, sshd.user()};
        spec.title = QStringLiteral("laptop");
        spec.persistence = SessionPersistence::none;
        spec.deviceHost = true;
        SessionEnvironment environment;
        environment.connector = &connector;
        environment.log = &log;
        environment.hostKeys = std::make_shared<test::MemoryHostKeys>();
        environment.hostKeyDecider = [] { return SessionEnvironment::HostKeyDecider([](const HostKeyPrompt&) { return test::answer(true); }); };
        const QString key = sshd.clientPrivateKey();
        ResilientSession session([key] { return test::credentialsOf(key, false); }, std::move(environment),
                                 std::move(spec), {});
        session.start();
        // Never connected: a retry shows as connecting with the attempt counted.
        ASSERT_TRUE(test::waitUntil(
            [&] {
                const LinkStatus& now = session.link().value();
                return now.state == c.state && now.reason.value_or(QString()) == c.reason;
            },
            15000))
            << c.name << " " << log.lines().join(QLatin1Char('\n')).toStdString();
        if (c.state == LinkState::connecting) {
            EXPECT_GE(session.link().value().attempt, 1) << c.name;
            EXPECT_TRUE(session.link().value().retryAt.has_value()) << c.name;
        }
        if (c.state == LinkState::failed) {
            EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("failed: ") + c.reason)) << c.name;
        }
        test::waitForTask(session.terminate());
    }
}

} // namespace
} // namespace qm
