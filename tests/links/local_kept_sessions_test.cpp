// Local terminals of the session manager kept in this computer's real tmux through the host
// publisher, on a tmux server of this test only.

#include "links/host_publisher.h"
#include "ssh/chosen_shell_spawner.h"
#include "ssh/resilient_session_fixture.h"
#include "ssh/session_manager_impl.h"
#include "ssh/sys_ssh_transport.h"
#include "support/memory_vault.h"
#include "support/wait.h"
#include "support/wait_task.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qm::test {
namespace {

// The machine facts of this computer, with an SSH server that answers while `on` says so.
class AnsweringShare final : public SysLocalShare {
public:
    // Reads the flag at each call, so a test can switch the server off and on between two
    // refreshes. No connection is made: the answer is made up, with port 22 and no host keys.
    QCoro::Task<std::optional<LocalSshdInfo>> probeSshd() const override
    {
        if (!*on) {
            co_return std::nullopt;
        }
        co_return LocalSshdInfo{username(), 22, {}};
    }
    // An empty list keeps the published host independent of the network this machine is on.
    QCoro::Task<QStringList> ipv4Addresses() const override { co_return QStringList{}; }

    // Held by shared pointer so the fixture can keep a copy and flip it after the facts have been
    // handed to the publisher.
    std::shared_ptr<bool> on = std::make_shared<bool>(true);
};

// tmux puts its socket under TMUX_TMPDIR and finds its server by that socket. Pointing it at the
// temporary home keeps these sessions apart from the tmux server of whoever runs the tests.
LocalShell privateTmuxShell(const QString& home)
{
    LocalShell shell = userShellAt(home);
    shell.environment.insert(QStringLiteral("TMUX_TMPDIR"), home);
    return shell;
}

// This computer's publisher and a session manager over it, on a tmux server of the test's own.
class LocalKeptSessions : public ::testing::Test {
protected:
    // A skip here keeps the test body from running, but TearDown still runs.
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("tmux")).isEmpty()) {
            GTEST_SKIP() << "tmux is not installed";
        }
    }

    // Called by each test rather than from SetUp, because the account status has to be set before
    // the publisher and the manager are built on it. The publisher comes first, since the manager
    // is given a plain pointer to it.
    void start(AccountStatus status)
    {
        account.set(status);
        auto facts = std::make_shared<AnsweringShare>();
        sshdOn = facts->on;
        LocalHostPublisher::Services share;
        share.facts = facts;
        share.accountStatus = &account;
        share.deviceId = [] { return std::optional<QString>(QString::fromLatin1(kDevice)); };
        share.deviceName = QStringLiteral("box");
        share.groupLabel = QStringLiteral("My devices");
        share.spawner = &spawner;
        share.vault = &vault;
        publisher = std::make_unique<LocalHostPublisher>(std::move(share));

        SessionManagerImpl::Services services;
        services.vault = &vault;
        // Hosts are not under test here, so touching one does nothing and none has a last path.
        services.touchHost = [](QString, std::optional<UtcTime>, std::optional<HostPath>) -> QCoro::Task<> { co_return; };
        services.lastPathOf = [](const QString&) { return std::optional<HostPath>(); };
        services.connector = &connector;
        services.network = &network;
        services.log = &log;
        services.accountStatus = &account;
        services.deviceId = [] { return std::optional<QString>(QString::fromLatin1(kDevice)); };
        services.deviceName = QStringLiteral("box");
        services.spawner = &spawner;
        services.localTerminalTitle = QStringLiteral("This device");
        services.localKept = publisher.get();
        manager = std::make_unique<SessionManagerImpl>(std::move(services));
    }

    void TearDown() override
    {
        // Null when the test was skipped before start(), or when it has already closed the manager
        // and killed its session itself.
        if (!manager) {
            return;
        }
        waitForTask(manager->closeAll());
        manager.reset();
        // Closing the manager isn't relied on to end kept sessions: each is killed by id, so no
        // tmux session outlives the test.
        for (const QString& id : opened) {
            waitForTask(publisher->killLocalSession(id));
        }
    }

    // A local terminal, once tmux runs it.
    std::shared_ptr<LocalTerminalSession> openInTmux()
    {
        std::shared_ptr<LocalTerminalSession> shell = waitForTask(manager->openLocalTerminal(std::nullopt));
        // Noted before the wait below, so TearDown kills the session even if tmux never shows up
        // in it.
        opened << shell->sessionId();
        EXPECT_TRUE(waitUntil(
            [&] {
                // The shell prints "yes" only if TMUX is set, which tmux does for its sessions.
                // The typed command itself shows "${TMUX:+yes}", so its echo can't pass for the
                // answer. It is sent again about every 500 ms, for up to 15 seconds, in case the
                // shell wasn't yet reading.
                shell->sendText(QStringLiteral("echo \"in-tmux-${TMUX:+yes}\"\n"));
                return waitUntil([&] { return shell->terminal().allText().contains(QStringLiteral("in-tmux-yes")); }, 500);
            },
            15000));
        return shell;
    }

    static constexpr const char* kDevice = "11111111-1111-4111-8111-111111111111";
    // Must stay above the spawner, whose initialiser uses this path: members are built in the
    // order they are declared.
    QTemporaryDir home;
    MemoryVault vault;
    Observable<AccountStatus> account{AccountStatus::signedOut};
    ChosenShellSpawner spawner{privateTmuxShell(home.path())};
    std::shared_ptr<bool> sshdOn;
    std::unique_ptr<LocalHostPublisher> publisher;
    SysSshConnector connector;
    // Reports the computer as online at all times and never signals a change.
    ConnectivityNetworkMonitor network{ConnectivitySource{[](auto) { return Subscription(); }, [] { return onlineNow(); }}};
    RecordingLog log;
    // Declared after the publisher and the other services it points to, so it is destroyed before
    // them.
    std::unique_ptr<SessionManagerImpl> manager;
    QStringList opened;
};

TEST_F(LocalKeptSessions, LocalTerminalsRunInTmuxAndArePublishedAsKept)
{
    start(AccountStatus::signedOut);
    // The first local terminal waits for the multiplexer to be found.
    EXPECT_FALSE(publisher->multiplexerResolved());
    std::shared_ptr<LocalTerminalSession> shell = openInTmux();
    EXPECT_TRUE(publisher->multiplexerResolved());
    ASSERT_EQ(publisher->multiplexer(), ActivePersistence::tmux);
    const QString id = shell->sessionId();
    std::vector<RemoteSessionInfo> kept = waitForTask(publisher->listLocalSessions());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].id, id);
    // The terminal opened by this test is attached to the session but must not count as another
    // client.
    EXPECT_FALSE(waitForTask(publisher->hasOtherLocalClients(id)));
    // Even signed out, this computer has a host item in the vault, and it says that tmux keeps its
    // sessions.
    const auto published = vault.byId<HostItem>(publisher->localHostId());
    ASSERT_TRUE(published);
    EXPECT_EQ(published->persistence, SessionPersistence::tmux);

    // Only the kill is asked to end the session; the list checked afterwards shows that it did.
    waitForTask(manager->closeAll());
    manager.reset();
    waitForTask(publisher->killLocalSession(id));
    EXPECT_TRUE(waitForTask(publisher->listLocalSessions()).empty());
}

TEST_F(LocalKeptSessions, ALocalSessionsRecordFollowsTheSharingOfThisComputer)
{
    start(AccountStatus::signedIn);
    std::shared_ptr<LocalTerminalSession> shell = openInTmux();
    waitForTask(publisher->refresh());
    ASSERT_TRUE(publisher->publishedHostId());
    // Waited for rather than checked at once, as the record may be written after refresh() has
    // finished.
    ASSERT_TRUE(waitUntil([&] { return vault.allOf<LiveSessionItem>().size() == 1; }));

    // The SSH server stops: this computer is no longer published, and its session's record goes.
    *sshdOn = false;
    // The flag alone changes nothing: the publisher has to be refreshed to ask about the server
    // again.
    waitForTask(publisher->refresh());
    ASSERT_FALSE(publisher->publishedHostId());
    EXPECT_TRUE(waitUntil([&] { return vault.allOf<LiveSessionItem>().empty(); }));

    // Shared again: the record comes back.
    *sshdOn = true;
    waitForTask(publisher->refresh());
    // No new terminal is opened, so the single record belongs to the session that kept running
    // throughout.
    EXPECT_TRUE(waitUntil([&] { return vault.allOf<LiveSessionItem>().size() == 1; }));
}

} // namespace
} // namespace qm::test
