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

// The machine facts of this computer, with an SSH server that always answers.
class AnsweringShare final : public SysLocalShare {
public:
    QCoro::Task<std::optional<LocalSshdInfo>> probeSshd() const override
    {
        co_return LocalSshdInfo{username(), 22, {}};
    }
    QCoro::Task<QStringList> ipv4Addresses() const override { co_return QStringList{}; }
};

LocalShell privateTmuxShell(const QString& home)
{
    LocalShell shell = userShellAt(home);
    shell.environment.insert(QStringLiteral("TMUX_TMPDIR"), home);
    return shell;
}

TEST(LocalKeptSessions, LocalTerminalsRunInTmuxAndArePublishedAsKept)
{
    if (QStandardPaths::findExecutable(QStringLiteral("tmux")).isEmpty()) {
        GTEST_SKIP() << "tmux is not installed";
    }
    QTemporaryDir home;
    MemoryVault vault;
    Observable<AccountStatus> account{AccountStatus::signedOut};
    ChosenShellSpawner spawner{privateTmuxShell(home.path())};
    LocalHostPublisher::Services share;
    share.facts = std::make_shared<AnsweringShare>();
    share.accountStatus = &account;
    share.deviceId = [] { return std::optional<QString>(QStringLiteral("11111111-1111-4111-8111-111111111111")); };
    share.deviceName = QStringLiteral("box");
    share.groupLabel = QStringLiteral("My devices");
    share.spawner = &spawner;
    share.vault = &vault;
    LocalHostPublisher publisher(std::move(share));

    SysSshConnector connector;
    ConnectivityNetworkMonitor network{ConnectivitySource{[](auto) { return Subscription(); }, [] { return onlineNow(); }}};
    RecordingLog log;
    SessionManagerImpl::Services services;
    services.vault = &vault;
    services.touchHost = [](QString, std::optional<UtcTime>, std::optional<HostPath>) -> QCoro::Task<> { co_return; };
    services.lastPathOf = [](const QString&) { return std::optional<HostPath>(); };
    services.connector = &connector;
    services.network = &network;
    services.log = &log;
    services.accountStatus = &account;
    services.deviceId = [] { return std::optional<QString>(QStringLiteral("11111111-1111-4111-8111-111111111111")); };
    services.deviceName = QStringLiteral("box");
    services.spawner = &spawner;
    services.localTerminalTitle = QStringLiteral("This device");
    services.localKept = &publisher;
    auto manager = std::make_unique<SessionManagerImpl>(std::move(services));

    // The first local terminal waits for the multiplexer to be found.
    EXPECT_FALSE(publisher.multiplexerResolved());
    std::shared_ptr<LocalTerminalSession> shell = waitForTask(manager->openLocalTerminal(std::nullopt));
    EXPECT_TRUE(publisher.multiplexerResolved());
    ASSERT_EQ(publisher.multiplexer(), ActivePersistence::tmux);
    const QString id = shell->sessionId();
    ASSERT_TRUE(waitUntil(
        [&] {
            shell->sendText(QStringLiteral("echo \"in-tmux-${TMUX:+yes}\"\n"));
            return waitUntil([&] { return shell->terminal().allText().contains(QStringLiteral("in-tmux-yes")); }, 500);
        },
        15000));
    std::vector<RemoteSessionInfo> kept = waitForTask(publisher.listLocalSessions());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].id, id);
    EXPECT_FALSE(waitForTask(publisher.hasOtherLocalClients(id)));
    const auto published = vault.byId<HostItem>(publisher.localHostId());
    ASSERT_TRUE(published);
    EXPECT_EQ(published->persistence, SessionPersistence::tmux);

    waitForTask(manager->closeAll());
    manager.reset();
    waitForTask(publisher.killLocalSession(id));
    EXPECT_TRUE(waitForTask(publisher.listLocalSessions()).empty());
}

} // namespace
} // namespace qm::test
