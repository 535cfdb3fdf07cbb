// The session manager against the real sshd fixture, a real vault file in a temporary folder and
// real TCP, HTTP and SOCKS clients on loopback.

#include "ssh/session_manager_impl.h"

#include "platform/fake_secure_storage.h"
#include "platform/local_authentication.h"
#include "ssh/local_terminal_session.h"
#include "ssh/pty_spawner.h"
#include "ssh/session_forwards.h"
#include "vault/local_vault.h"

#include "chosen_shell_spawner.h"
#include "resilient_session_fixture.h"
#include "support/echo_server.h"
#include "support/recording_http_server.h"
#include "support/vault_sessions.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <unistd.h>

namespace qm::test {
namespace {

using namespace std::chrono_literals;

// Fixed ids let any test look up the host that createVault stores, with no need to hand the record
// back. The host refers to the key by kKeyId, so both sides must use the same value.
const QString kHostId = QStringLiteral("6f1c0f7e-2b1f-4c55-9d59-0d8f2d3a7a01");
const QString kKeyId = QStringLiteral("0b7e8c55-56a2-4d0c-9d64-6a7f7e2a9b10");

// SetUp starts the server and opens the vault, but neither fills the vault nor makes a manager. A
// test that logs in over SSH calls createVault, then makeManager, then openHost, which
// dereferences manager. The vault, connector, network, log and spawner are declared before manager
// because it works through them, and members are destroyed in reverse order.
class SessionManagerOnHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal assertion in SetUp makes GoogleTest skip the test body but still run TearDown,
        // so TearDown has to cope with a manager that was never made.
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(sshd.start()) << sshd.errorText().toStdString();
        vault = openTestVault(dir.path());
    }

    void TearDown() override
    {
        // A test may have left the connection processes stopped by SIGSTOP. They must run again
        // before closeAll, which could otherwise wait on a host that can't answer. For a running
        // process SIGCONT changes nothing.
        sshd.signalConnections(SIGCONT);
        if (manager) {
            waitForTask(manager->closeAll());
        }
        // The decider set in makeManager writes to prompts, which is declared after manager and so
        // is destroyed before it. Ending the manager here means that it never outlives that
        // vector.
        manager.reset();
        // Closing a session can leave its tmux session running on the host, so each recorded id is
        // killed by name. Ids without a tmux session make the command fail, which is ignored.
        for (const QString& id : keptIds) {
            local(QStringLiteral("tmux -L quillmere kill-session -t qm-%1 2>/dev/null").arg(id));
        }
    }

    // A vault with the fixture's key and one host that logs in with it.
    void createVault(SessionPersistence persistence = SessionPersistence::none, std::vector<HostPath> paths = {})
    {
        // The key goes in first, under the id that the host item then names for its login.
        createWithFixtureKey(*vault, sshd, kKeyId);
        HostItem host = fixtureHost(sshd, kHostId, QStringLiteral("fixture"), kKeyId);
        host.paths = std::move(paths);
        host.persistence = persistence;
        waitForTask(vault->upsert(VaultItem(host)));
    }

    // A dynamic forward passes no destinationPort, since each SOCKS client names its own
    // destination. An empty bindAddress is allowed too: the forwards test stores two such forwards
    // and reaches them on 127.0.0.1.
    void addForward(const QString& id, PortForwardKind kind, const QString& bindAddress, int bindPort,
                    std::optional<int> destinationPort = std::nullopt)
    {
        PortForwardItem forward;
        forward.id = id;
        forward.hostId = kHostId;
        forward.kind = kind;
        forward.bindAddress = bindAddress;
        forward.bindPort = bindPort;
        forward.destinationPort = destinationPort;
        waitForTask(vault->upsert(VaultItem(forward)));
    }

    SessionManagerImpl& makeManager()
    {
        manager = std::make_unique<SessionManagerImpl>(vaultSessionServices(*vault, connector, network, log, account, spawner));
        // Accepts every host key and records the prompt, so a test can count how often the user
        // would have been asked. A test that needs a refusal replaces this decider afterwards.
        manager->setHostKeyDecider([this](const HostKeyPrompt& prompt) {
            prompts.push_back(prompt);
            return answer(true);
        });
        return *manager;
    }

    TerminalSessionPtr openHost()
    {
        // The task yields the session, not a finished login: the link may still be connecting or
        // may yet fail. Callers therefore wait for the state they need.
        TerminalSessionPtr session = waitForTask(manager->openHost(kHostId, std::nullopt));
        // Recorded at once, so that TearDown cleans up even when a later assertion ends the test
        // early.
        keptIds.append(session->sessionId());
        return session;
    }

    // Looks only at the present state. Straight after a link is cut it can still read connected,
    // so a test of a reconnect first waits for the state to leave connected and only then calls
    // this.
    static bool waitForState(TerminalSession& session, LinkState state, int ms = 20000)
    {
        return waitUntil([&] { return session.link().value().state == state; }, ms);
    }

    // Runs a command here as the fixture's sessions would; (exit code, standard output).
    std::pair<int, QString> local(const QString& command) { return sshd.runAsSessionUser(command); }

    // Keeps the order of the log. An entry without a detail adds an empty string, so the size of
    // the list is still the number of such events.
    QStringList logLines(const QString& event) const
    {
        QStringList out;
        for (const LogEntry& entry : log.entries) {
            if (entry.event == event) {
                out.append(entry.detail.value_or(QString()));
            }
        }
        return out;
    }

    // Plays the part of the system's network notice. It works only once the monitor has passed its
    // listener to the source below, because calling an empty std::function throws.
    void reportNetwork(const QStringList& kinds) { report(kinds); }

    SshdServer sshd;
    QTemporaryDir dir;
    std::unique_ptr<LocalVault> vault;
    SysSshConnector connector;
    // Has to stay above network, whose source assigns to it: a listener stored before this member
    // was constructed would be lost.
    std::function<void(const QStringList&)> report;
    // A source under the test's control. The first callback keeps the listener instead of watching
    // real interfaces, and the second answers the question of the current state with onlineNow().
    ConnectivityNetworkMonitor network{ConnectivitySource{
        [this](std::function<void(const QStringList&)> listener) {
            report = std::move(listener);
            return Subscription();
        },
        [] { return onlineNow(); }}};
    RecordingLog log;
    Observable<AccountStatus> account{AccountStatus::signedOut};
    // Has to stay above spawner, whose initializer reads this folder's path.
    QTemporaryDir shellHome;
    ChosenShellSpawner spawner{userShellAt(shellHome.path())};
    std::unique_ptr<SessionManagerImpl> manager;
    std::vector<HostKeyPrompt> prompts;
    QStringList keptIds;
};

// A real SOCKS5 client: curl resolving the name through the proxy.
QByteArray curlThroughSocks(int socksPort, const QUrl& url)
{
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("10"),
                                        QStringLiteral("--socks5-hostname"),
                                        QStringLiteral("127.0.0.1:%1").arg(socksPort), url.toString()});
    // The 15 seconds exceed curl's own limit of 10, so curl gives up first and the wait sees it
    // end. If curl can't start or gets no answer, the output is empty and the caller's comparison
    // fails.
    waitUntil([&] { return curl.state() == QProcess::NotRunning; }, 15000);
    return curl.readAllStandardOutput();
}

TEST_F(SessionManagerOnHost, OpensListsClosesAndLeavesKeptSessionsKept)
{
    // With tmux the remote shell can outlive its connection, which is what lets the end of this
    // test tell closing from terminating.
    createVault(SessionPersistence::tmux);
    makeManager();
    EXPECT_TRUE(manager->sessions().value().empty());

    TerminalSessionPtr first = openHost();
    TerminalSessionPtr second = openHost();
    EXPECT_NE(first, second);
    EXPECT_NE(first->sessionId(), second->sessionId());
    // The list holds the sessions in the order they were opened, and as the same objects that
    // openHost returned.
    ASSERT_EQ(manager->sessions().value(), (std::vector<TerminalSessionPtr>{first, second}));
    ASSERT_TRUE(waitForState(*first, LinkState::connected));
    ASSERT_TRUE(waitForState(*second, LinkState::connected));
    EXPECT_EQ(prompts.size(), 1u) << "the second session finds the key pinned by the first";

    // A first connection records its time on this device.
    EXPECT_TRUE(waitUntil([&] { return vault->byId<HostItem>(kHostId)->lastConnectedAt.has_value(); }, 10000));

    waitForTask(first->terminate());
    EXPECT_EQ(manager->sessions().value(), std::vector<TerminalSessionPtr>{second});

    TerminalSessionPtr third = openHost();
    ASSERT_TRUE(waitForState(*third, LinkState::connected));
    // The task is held rather than awaited, so that closingAll can be read while the closing is
    // under way. The flag must be set by the time closeAll returns and cleared once the task is
    // done.
    auto closing = manager->closeAll();
    EXPECT_TRUE(manager->closingAll());
    waitForTask(std::move(closing));
    EXPECT_FALSE(manager->closingAll());
    EXPECT_TRUE(manager->sessions().value().empty());
    // Closing keeps the shells on the host (the setting's default); terminating did not.
    EXPECT_EQ(local(QStringLiteral("tmux -L quillmere has-session -t qm-%1").arg(second->sessionId())).first, 0);
    EXPECT_EQ(local(QStringLiteral("tmux -L quillmere has-session -t qm-%1").arg(third->sessionId())).first, 0);
    // has-session exits with 0 when the named session exists and with another code when it
    // doesn't, so this one is really gone from the host.
    EXPECT_NE(local(QStringLiteral("tmux -L quillmere has-session -t qm-%1").arg(first->sessionId())).first, 0);

    waitForTask(manager->closeAll()); // nothing open: completes at once
    EXPECT_FALSE(manager->closingAll());
}

TEST_F(SessionManagerOnHost, AFirstConnectRecordsTimeAndPathAReconnectOnlyThePath)
{
    const HostPath lan{QStringLiteral("lan"), sshd.host(), int(sshd.port())};
    // Same address as lan but a port chosen to be free, so only lan can connect. The two paths
    // differ in their port, which is what makes the sameEndpoint checks below meaningful.
    const HostPath dead{QStringLiteral("vpn"), sshd.host(), int(freeLoopbackPort())};
    createVault(SessionPersistence::none, {lan, dead});
    makeManager();
    TerminalSessionPtr session = openHost();
    ASSERT_TRUE(waitForState(*session, LinkState::connected));
    ASSERT_TRUE(waitUntil([&] { return vault->byId<HostItem>(kHostId)->lastConnectedAt.has_value(); }, 10000));
    const UtcTime first = *vault->byId<HostItem>(kHostId)->lastConnectedAt;
    ASSERT_TRUE(vault->lastPathOf(kHostId).has_value());
    EXPECT_TRUE(vault->lastPathOf(kHostId)->sameEndpoint(lan));

    // A condition that is never true turns waitUntil into a plain pause. Being longer than a
    // second, it would make even a time kept in whole seconds differ from the first.
    waitUntil([] { return false; }, 1100); // a later time would show
    // Kills the server's connection processes while new logins remain possible, so the session
    // loses its link and can reconnect by itself.
    sshd.signalConnections(SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return session->link().value().state != LinkState::connected; }, 10000));
    ASSERT_TRUE(waitForState(*session, LinkState::connected, 30000));
    // The state can turn connected before the vault is written, so a wrongly updated time gets a
    // moment to arrive before it is checked.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(vault->byId<HostItem>(kHostId)->lastConnectedAt, first);
    EXPECT_TRUE(vault->lastPathOf(kHostId)->sameEndpoint(lan));
}

TEST_F(SessionManagerOnHost, ADeciderInstalledLaterDecidesForSessionsOpenedBefore)
{
    createVault();
    makeManager();
    manager->setHostKeyDecider({}); // back to the default, which refuses
    TerminalSessionPtr session = openHost();
    ASSERT_TRUE(waitForState(*session, LinkState::failed));
    // A refused key must not be pinned, or the next attempt would pass without asking.
    EXPECT_TRUE(vault->allOf<KnownHostItem>().empty());

    manager->setHostKeyDecider([this](const HostKeyPrompt& prompt) {
        prompts.push_back(prompt);
        return answer(true);
    });
    // The session was opened under the refusing decider. It connects now only if the manager's
    // current decider is asked at each prompt instead of one being fixed when the session opens.
    session->reconnectNow();
    ASSERT_TRUE(waitForState(*session, LinkState::connected));
    // The first attempt went to the default decider, which doesn't write to prompts, so the single
    // entry comes from the reconnect.
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].port, sshd.port());
    EXPECT_EQ(vault->allOf<KnownHostItem>().size(), 1u);
    EXPECT_EQ(manager->sessions().value().size(), 1u) << "a failed session stayed in the list";
}

TEST_F(SessionManagerOnHost, UnknownIdsAndALockedVaultAreRefused)
{
    createVault();
    makeManager();
    // The body is called inside the try block, so an error counts whether it is thrown by the call
    // itself or delivered by the task. An exception of another type isn't caught here and fails
    // the test.
    const auto expectArgument = [](auto&& body, const char* message) {
        try {
            waitForTask(body());
            ADD_FAILURE() << "no argument error " << message;
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), message);
        }
    };
    const auto expectLocked = [](auto&& body) {
        try {
            waitForTask(body());
            ADD_FAILURE() << "no VaultException locked";
        } catch (const VaultException& error) {
            EXPECT_EQ(error.code(), QStringLiteral("locked"));
        }
    };
    const QString missing = QStringLiteral("00000000-0000-4000-8000-000000000000");
    expectArgument([&] { return manager->openHost(missing, std::nullopt); }, "hostId: unknown host");
    expectArgument([&] { return manager->openLiveSession(missing); }, "liveSessionId: unknown live session");

    // A live session record whose host isn't in the vault. The record itself is found, so the
    // error has to name the host and not the live session.
    LiveSessionItem orphan;
    orphan.id = QStringLiteral("5a1d2c3b-0000-4000-8000-000000000001");
    orphan.hostId = missing;
    orphan.sessionId = RemotePersistence::newSessionId();
    waitForTask(vault->upsert(VaultItem(orphan)));
    expectArgument([&] { return manager->openLiveSession(orphan.id); }, "hostId: host removed");

    waitForTask(vault->lock());
    // The host id is a known one, so only the lock can cause this refusal. The orphan below has no
    // host, yet it must also report locked, which means the lock is noticed before the missing
    // host.
    expectLocked([&] { return manager->openHost(kHostId, std::nullopt); });
    expectLocked([&] { return manager->openLiveSession(orphan.id); });
    EXPECT_TRUE(manager->sessions().value().empty());
}

TEST_F(SessionManagerOnHost, OpenLiveSessionReusesTheOpenTabAndTakesOverOnlyItsOwnRecord)
{
    // The host itself asks for no persistence. The screen and tmux sessions seen below therefore
    // come from the live session records, which take precedence over the host's setting.
    createVault();
    makeManager();
    struct Case {
        const char* name;
        QString deviceId;
        SessionPersistence persistence;
        bool takenOver;
    };
    const std::vector<Case> cases{
        {"another device's kept screen session", QStringLiteral("other-device"), SessionPersistence::screen, false},
        {"this device's kept tmux session", QStringLiteral("local"), SessionPersistence::tmux, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveSessionItem record;
        record.id = QStringLiteral("5a1d2c3b-0000-4000-8000-00000000000%1").arg(++n);
        record.hostId = kHostId;
        record.sessionId = RemotePersistence::newSessionId();
        record.persistence = c.persistence;
        record.deviceId = c.deviceId;
        record.deviceName = QStringLiteral("Desk");
        record.title = QStringLiteral("build");
        record.detachedAt = nowUtc();
        waitForTask(vault->upsert(VaultItem(record)));
        // These sessions don't go through the openHost helper, so their ids must be recorded by
        // hand for TearDown.
        keptIds.append(record.sessionId);

        TerminalSessionPtr session = waitForTask(manager->openLiveSession(record.id));
        EXPECT_EQ(session->sessionId(), record.sessionId);
        EXPECT_EQ(session->title(), QStringLiteral("build"));
        auto* ssh = dynamic_cast<ResilientSession*>(session.get());
        ASSERT_NE(ssh, nullptr);
        // Only a record made by this device becomes the session's own live item. A record from
        // another device is opened under the same session id but stays that device's record.
        EXPECT_EQ(ssh->liveItemId().has_value(), c.takenOver);
        // The second call comes while the first tab is still open, perhaps not even connected, and
        // must return that same object.
        EXPECT_EQ(waitForTask(manager->openLiveSession(record.id)), session);
        ASSERT_TRUE(waitForState(*session, LinkState::connected));
        EXPECT_EQ(session->persistence().value(),
                  c.persistence == SessionPersistence::screen ? ActivePersistence::screen : ActivePersistence::tmux);

        waitForTask(session->terminate());
        waitForTask(vault->upsert(VaultItem(record))); // ending the session removed its records
        TerminalSessionPtr again = waitForTask(manager->openLiveSession(record.id));
        EXPECT_NE(again, session) << "a closed tab is not reused";
        waitForTask(again->terminate());
        // TearDown kills only tmux sessions, so a screen session has to be ended here. In the tmux
        // case nothing matches and the failure is ignored.
        local(QStringLiteral("screen -S qm-%1 -X quit 2>/dev/null").arg(record.sessionId));
    }
}

TEST_F(SessionManagerOnHost, ForwardsCarryBytesFailAloneAndReopenAfterReconnect)
{
    EchoServer echo;
    ASSERT_NE(echo.port(), 0);
    RecordingHttpServer web([](const RecordedRequest& request) -> std::optional<FakeResponse> {
        return FakeResponse{200, "through socks " + request.path.toUtf8(), "text/plain", {}};
    });
    // Holds its port until the test ends, so forward f0 can't bind it at the first attach nor
    // after the reconnect.
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost));
    const int taken = squatter.serverPort();
    const int localPort = freeLoopbackPort();
    const int remotePort = freeLoopbackPort();
    const int socksPort = freeLoopbackPort();

    createVault();
    // The failing one comes first: the others must still open.
    addForward(QStringLiteral("f0"), PortForwardKind::local, QStringLiteral("127.0.0.1"), taken, echo.port());
    addForward(QStringLiteral("f1"), PortForwardKind::local, QString(), localPort, echo.port());
    addForward(QStringLiteral("f2"), PortForwardKind::remote, QStringLiteral("127.0.0.1"), remotePort, echo.port());
    addForward(QStringLiteral("f3"), PortForwardKind::dynamic, QString(), socksPort);
    makeManager();
    TerminalSessionPtr session = openHost();
    ASSERT_TRUE(waitForState(*session, LinkState::connected));
    // The same pointer is used again after the reconnect: the forwards belong to the session, not
    // to one connection.
    PortForwardManager* forwards = manager->forwardsOf(*session);
    ASSERT_NE(forwards, nullptr);
    // Four forwards are stored and f0 can't bind, so three bound ports mean that all the others
    // are open.
    ASSERT_TRUE(waitUntil([&] { return forwards->boundPorts().size() == 3; }, 10000)) << logLines("forward_failed").join(',').toStdString();
    EXPECT_EQ(logLines(QStringLiteral("forward_failed")),
              QStringList{QStringLiteral("local 127.0.0.1:%1").arg(taken)});

    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(roundTrip(localPort, "local forward bytes"), QByteArray("local forward bytes"));
        // The server listens on this port on its own side. Since it runs on this machine, the test
        // can reach it on loopback like the local one.
        EXPECT_EQ(roundTrip(remotePort, "remote forward bytes"), QByteArray("remote forward bytes"));
        // The web server answers with a fixed prefix and the path it was asked for, so a request
        // for /page that went through the proxy comes back as "through socks /page".
        EXPECT_EQ(curlThroughSocks(socksPort, web.baseUrl().resolved(QUrl(QStringLiteral("/page")))),
                  QByteArray("through socks /page"));
    };
    check("first attach");

    // The link drops as on a network loss; the session reconnects and opens them all again.
    sshd.signalConnections(SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return session->link().value().state != LinkState::connected; }, 10000));
    ASSERT_TRUE(waitForState(*session, LinkState::connected, 30000));
    ASSERT_TRUE(waitUntil([&] { return forwards->boundPorts().size() == 3; }, 10000))
        << logLines("forward_failed").join(',').toStdString();
    check("after the reconnect");
    // One failure for each attach: f0 is tried again after the reconnect and fails again, which
    // makes two.
    EXPECT_EQ(logLines(QStringLiteral("forward_failed")).size(), 2);

    waitForTask(session->close());
    QTcpSocket probe;
    probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(localPort));
    EXPECT_FALSE(probe.waitForConnected(2000)) << "a closed session leaves no listener behind";
}

TEST_F(SessionManagerOnHost, NetworkChangesAndResumesReachEverySession)
{
    createVault();
    makeManager();
    const std::vector<TerminalSessionPtr> sessions{openHost(), openHost()};
    for (const auto& session : sessions) {
        ASSERT_TRUE(waitForState(*session, LinkState::connected));
    }

    manager->onAppPaused();
    manager->onAppResumed();
    // One entry per session, so two show that the manager passed the resume on to both.
    EXPECT_EQ(logLines(QStringLiteral("resumed")).size(), 2);
    waitUntil([] { return false; }, 1000); // the checks the resume started are answered

    // The host goes silent; the machine stays online but changes networks. Only the manager's
    // wake-up makes the sessions check their links now instead of at the next keep-alive.
    sshd.signalConnections(SIGSTOP);
    // Stopped processes keep their TCP connections open, so no disconnect reaches the client and
    // only a missing answer can reveal the loss. The 8 seconds below allow for that check to time
    // out.
    reportNetwork({QStringLiteral("wifi")});
    for (const auto& session : sessions) {
        EXPECT_TRUE(waitUntil([&] { return session->link().value().state != LinkState::connected; }, 8000))
            << log.lines().join(QLatin1Char('\n')).toStdString();
    }
    sshd.signalConnections(SIGCONT);
    for (const auto& session : sessions) {
        EXPECT_TRUE(waitForState(*session, LinkState::connected, 30000));
    }
}

TEST_F(SessionManagerOnHost, LocalTerminalsJoinTheListAndLeaveItOnClose)
{
    // No vault is created here, since a local shell needs neither a host nor a key.
    makeManager();
    std::shared_ptr<LocalTerminalSession> shell = waitForTask(manager->openLocalTerminal(std::nullopt));
    ASSERT_EQ(manager->sessions().value().size(), 1u);
    EXPECT_EQ(shell->title(), QStringLiteral("This device"));
    EXPECT_EQ(shell->link().value().state, LinkState::connected);
    // The terminal also shows the typed line, which contains $((2*21)) and not its result. The
    // text manager-42 can appear only after the shell has worked out 2*21.
    shell->sendText(QStringLiteral("echo manager-$((2*21))\n"));
    EXPECT_TRUE(waitUntil([&] { return shell->terminal().allText().contains(QStringLiteral("manager-42")); }, 10000));
    waitForTask(manager->closeAll());
    EXPECT_TRUE(manager->sessions().value().empty());
    // The test's own pointer keeps the session alive after the manager has dropped it from the
    // list, so its final state can still be read.
    EXPECT_EQ(shell->link().value().state, LinkState::closed);
}

TEST_F(SessionManagerOnHost, DirectSessionsLogInWithTheVaultsKeys)
{
    // With a vault: its keys log in.
    createVault();
    makeManager();
    TerminalSessionPtr withVault = waitForTask(manager->openDirect(sshd.host(), sshd.port(), sshd.user(), std::nullopt));
    // A typed address has no host item behind it, so there is no id to report.
    EXPECT_EQ(withVault->hostId(), std::nullopt);
    ASSERT_TRUE(waitForState(*withVault, LinkState::connected));
    EXPECT_EQ(vault->allOf<KnownHostItem>().size(), 1u) << "an accepted key is pinned in the vault";
    waitForTask(withVault->terminate());

    // A locked vault holds the login back until it is unlocked.
    waitForTask(vault->lock());
    // Unlike openHost, which refuses outright while the vault is locked, openDirect still returns
    // a session. It waits with the reason vault_locked instead of failing.
    TerminalSessionPtr waiting = waitForTask(manager->openDirect(sshd.host(), sshd.port(), sshd.user(), std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return waiting->link().value().reason == QStringLiteral("vault_locked"); }, 10000));
    // Nothing calls reconnectNow here: the unlocking alone must let the waiting login go on.
    waitForTask(vault->unlock(QStringLiteral("correct horse battery staple")));
    EXPECT_TRUE(waitForState(*waiting, LinkState::connected));
}

// Adds a second server that accepts password logins. The base fixture's server, vault and manager
// are set up and used as before.
class DirectSessionWithoutVault : public SessionManagerOnHost {
protected:
    void SetUp() override
    {
        // Skipping before the base SetUp leaves both servers unstarted. GoogleTest then passes
        // over the test body but still calls TearDown.
        if (::getuid() != 0) {
            GTEST_SKIP() << "password logins need the fixture's throw-away account (root only)";
        }
        SessionManagerOnHost::SetUp();
        ASSERT_TRUE(passwordSshd.start()) << passwordSshd.errorText().toStdString();
    }
    void TearDown() override
    {
        // The sessions are closed first, while the server they are logged in to is still running.
        SessionManagerOnHost::TearDown();
        passwordSshd.stop();
    }

    SshdServer passwordSshd{SshdServer::Options{true, true}};
};

// A typed address may be anyone's host: the vault holds the right password for that user name,
// but no stored password is sent there, so a host that takes only passwords refuses the login.
TEST_F(DirectSessionWithoutVault, SendsNoStoredPasswordToATypedHost)
{
    // The vault is created without the fixture's key, so no stored key can log in and hide what
    // happens with the password.
    waitForTask(vault->create(QStringLiteral("correct horse battery staple")));
    IdentityItem identity;
    identity.id = QStringLiteral("1d3c5b7a-0e2f-4a6b-8c9d-0f1e2d3c4b5a");
    identity.label = QStringLiteral("same user name");
    identity.username = passwordSshd.passwordUser();
    identity.password = passwordSshd.password();
    waitForTask(vault->upsert(VaultItem(identity)));
    makeManager();
    TerminalSessionPtr session = waitForTask(
        manager->openDirect(passwordSshd.host(), passwordSshd.port(), passwordSshd.passwordUser(), std::nullopt));
    ASSERT_TRUE(waitForState(*session, LinkState::failed)) << int(session->link().value().state);
    // The decider accepts the host key, so this reason shows that the connection got as far as the
    // login and was refused there.
    EXPECT_EQ(session->link().value().reason, QStringLiteral("auth_failed"));

    // The same host saved with its password logs in.
    HostItem host;
    host.id = QStringLiteral("5a4b3c2d-1e0f-4a9b-8c7d-6e5f4a3b2c1d");
    host.label = QStringLiteral("saved");
    host.address = passwordSshd.host();
    host.port = passwordSshd.port();
    host.username = passwordSshd.passwordUser();
    host.identityId = identity.id;
    waitForTask(vault->upsert(VaultItem(host)));
    // Called on the manager directly because the openHost helper is tied to kHostId.
    TerminalSessionPtr saved = waitForTask(manager->openHost(host.id, std::nullopt));
    // This login proves that the stored password is right, so the refusal above came from not
    // sending it.
    EXPECT_TRUE(waitForState(*saved, LinkState::connected));
}

} // namespace
} // namespace qm::test
