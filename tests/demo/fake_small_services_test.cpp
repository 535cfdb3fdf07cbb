// The demo's MCP relay, local sharing, remote access and key installer.
#include "core/contracts/exceptions.h"
#include "demo/fake_connection_log.h"
#include "demo/fake_key_installer.h"
#include "demo/fake_local_share.h"
#include "demo/fake_mcp_relay.h"
#include "demo/fake_remote_access.h"
#include "demo/fake_session_manager.h"
#include "demo/fake_terminal_session.h"
#include "support/manual_clock.h"
#include "support/memory_vault.h"
#include "support/wait_task.h"
#include "coded_failure.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::chrono_literals;

using test::codeOf;

TEST(FakeMcpRelay, PollsEveryTwoSecondsAndKeepsItsGrants)
{
    auto clock = std::make_shared<test::ManualClock>();
    FakeMcpRelay relay(clock);
    const McpRelayPoll poll = test::waitForTask(relay.poll());
    EXPECT_TRUE(poll.requests.empty());
    EXPECT_EQ(poll.pollAfter, 2s);
    EXPECT_EQ(test::waitForTask(relay.poll()).pollAfter, 2s);

    std::vector<McpGrantInfo> grants = test::waitForTask(relay.grants());
    ASSERT_EQ(grants.size(), 1u);
    EXPECT_EQ(grants[0].id, QStringLiteral("grant-1"));
    EXPECT_EQ(nowUtc() - grants[0].createdAt > 259'199s, true);
    test::waitForTask(relay.approveAuthorization(QStringLiteral("whatever")));
    grants = test::waitForTask(relay.grants());
    ASSERT_EQ(grants.size(), 2u);
    EXPECT_EQ(grants[0].id, QStringLiteral("grant-2")) << "the new grant comes first";
    EXPECT_FALSE(grants[0].lastUsedAt.has_value());
    EXPECT_EQ(grants[1].id, QStringLiteral("grant-1"));
    test::waitForTask(relay.revokeGrant(QStringLiteral("grant-1")));
    EXPECT_EQ(test::waitForTask(relay.grants()).size(), 1u);
    test::waitForTask(relay.revokeAllGrants());
    EXPECT_TRUE(test::waitForTask(relay.grants()).empty());
}

TEST(FakeMcpRelay, TheAuthorizationCodeIsNormalisedAfter200ms)
{
    auto clock = std::make_shared<test::ManualClock>();
    FakeMcpRelay relay(clock);
    for (const char* typed : {"R5TZ9WBH", "r5tz9wbh", "R5TZ-9WBH", " r5tz 9wbh "}) {
        SCOPED_TRACE(typed);
        QCoro::Task<McpAuthorizationInfo> task = relay.lookupAuthorization(QString::fromLatin1(typed));
        clock->advanceBy(199ms);
        EXPECT_FALSE(task.isReady());
        clock->advanceBy(1ms);
        const McpAuthorizationInfo info = test::waitForTask(std::move(task));
        EXPECT_EQ(info.id, QStringLiteral("auth-1"));
        EXPECT_EQ(info.clientName, QStringLiteral("Claude"));
    }
    QCoro::Task<McpAuthorizationInfo> wrong = relay.lookupAuthorization(QStringLiteral("R5TZ9WBX"));
    clock->advanceBy(200ms);
    EXPECT_EQ(codeOf([&] { test::waitForTask(std::move(wrong)); }), QStringLiteral("not_found"));
}

TEST(FakeRemoteAccess, SwitchesBetweenOffAndListening)
{
    FakeRemoteAccessActions remote;
    EXPECT_EQ(remote.state().value(), RemoteAccessState::off);
    test::waitForTask(remote.setEnabled(true));
    EXPECT_EQ(remote.state().value(), RemoteAccessState::listening);
    test::waitForTask(remote.setEnabled(false));
    EXPECT_EQ(remote.state().value(), RemoteAccessState::off);
    EXPECT_EQ(remote.activeSessions().value(), 0);
    EXPECT_FALSE(remote.lastCloseCode().has_value());
}

class FakeLocalShareTest : public ::testing::Test {
protected:
    std::shared_ptr<test::MemoryVault> vault = std::make_shared<test::MemoryVault>();
    FakeLocalShareActions share{true, vault, [this](VaultItem item) { vault->put(std::move(item)); }};
    const QString device = fakeComputerName();
};

TEST_F(FakeLocalShareTest, SeedsThisComputerOnceAsAHost)
{
    EXPECT_EQ(share.info().value().state, LocalShareState::shared);
    EXPECT_EQ(share.info().value().multiplexer, ActivePersistence::screen);
    share.seedHost();
    const auto host = vault->byId<HostItem>(QStringLiteral("host-this-device"));
    ASSERT_TRUE(host);
    EXPECT_EQ(host->label, device);
    EXPECT_EQ(host->persistence, SessionPersistence::screen);
    ASSERT_EQ(host->paths.size(), 3u);
    EXPECT_EQ(host->paths[2].label, QStringLiteral("mDNS"));
    EXPECT_EQ(vault->revision().value(), 0) << "seeded, not written";

    vault->setStatus(VaultStatus::locked);
    FakeLocalShareActions locked(false, vault, [this](VaultItem item) { vault->put(std::move(item)); });
    EXPECT_EQ(locked.info().value().state, LocalShareState::notShared);
}

TEST_F(FakeLocalShareTest, AuthorizeMakesThisDevicesKeyOnceAndRevokeKeepsIt)
{
    EXPECT_EQ(share.authorizedLinePreview(std::nullopt), QStringLiteral("ssh-ed25519 <new key> @quillmere ") + device);
    test::waitForTask(share.authorize(std::nullopt));
    const QString keyId = QStringLiteral("key-quillmere-") + device;
    const auto key = vault->byId<SshKeyItem>(keyId);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->label, QStringLiteral("Quillmere ") + device);
    EXPECT_TRUE(key->privateKey.contains(QStringLiteral("PRIVATE KEY")));
    EXPECT_EQ(share.info().value().state, LocalShareState::shared);
    EXPECT_EQ(share.info().value().keyId, std::optional<QString>(keyId));
    ASSERT_EQ(share.authorizedLines().size(), 1);
    const QString line = share.authorizedLines()[0];
    EXPECT_TRUE(line.startsWith(QStringLiteral("ssh-ed25519 AAAA")));
    EXPECT_TRUE(line.endsWith(QStringLiteral(" @quillmere ") + device));
    EXPECT_EQ(line.count(QLatin1Char(' ')), 3) << "type, data, the marker and the device: the comment is dropped";
    EXPECT_EQ(share.quillmereKey()->id, keyId);
    const int writes = vault->writes();
    test::waitForTask(share.authorize(std::nullopt));
    EXPECT_EQ(vault->writes(), writes) << "stored once";
    EXPECT_EQ(share.authorizedLines().size(), 1) << "added once";

    test::waitForTask(share.revoke());
    EXPECT_EQ(share.info().value().state, LocalShareState::notShared);
    EXPECT_FALSE(share.info().value().keyId.has_value());
    EXPECT_TRUE(share.authorizedLines().isEmpty());
    EXPECT_TRUE(vault->byId<SshKeyItem>(keyId)) << "the key stays in the vault";
}

TEST_F(FakeLocalShareTest, AuthorizeWithAVaultKeyAndTheMultiplexer)
{
    SshKeyItem ops;
    ops.id = QStringLiteral("key-main");
    ops.label = QStringLiteral("ops ed25519");
    ops.publicKey = QStringLiteral("  ssh-ed25519   AAAAC3NzaC1lZDI1NTE5AAAAIOps   ops@laptop ");
    vault->put(ops);
    EXPECT_EQ(share.authorizedLinePreview(ops),
              QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOps @quillmere ") + device);
    const int writes = vault->writes();
    test::waitForTask(share.authorize(QStringLiteral("key-main")));
    EXPECT_EQ(vault->writes(), writes) << "a key already in the vault is not stored again";
    EXPECT_EQ(share.info().value().keyId, std::optional<QString>(QStringLiteral("key-main")));
    EXPECT_TRUE(test::waitForTask(share.installMultiplexer()));
    EXPECT_EQ(share.info().value().multiplexer, ActivePersistence::tmux);
    EXPECT_TRUE(test::waitForTask(share.openRemoteLoginSettings()));
}

TEST_F(FakeLocalShareTest, TheLocalShellUsesTheSharedMultiplexer)
{
    auto log = std::make_shared<FakeConnectionLog>();
    auto local = std::make_shared<FakeLocalShareActions>(true, vault);
    FakeSessionManager manager(vault, log, true);
    manager.setLocalShare(local);
    test::waitForTask(local->installMultiplexer());
    const auto session = test::waitForTask(manager.openLocalTerminal(std::nullopt));
    EXPECT_EQ(session->persistence().value(), ActivePersistence::tmux);
    test::waitForTask(session->terminate());
    EXPECT_EQ(log->entries().front().endpoint, QStringLiteral("/bin/zsh"));
    EXPECT_EQ(log->entries().front().detail, std::optional<QString>(QStringLiteral("kill-session")));
    EXPECT_FALSE(log->entries().front().hostId.has_value());
}

TEST(FakeKeyInstaller, AnInstallerGoneDuringItsWaitWritesNothing)
{
    auto clock = std::make_shared<test::ManualClock>();
    auto vault = std::make_shared<test::MemoryVault>();
    FakeSessionManager manager(vault, std::make_shared<FakeConnectionLog>(), true, clock);
    const TerminalSessionPtr session =
        test::waitForTask(manager.openDirect(QStringLiteral("10.0.0.5"), 22, QStringLiteral("me"), std::nullopt));
    clock->advanceBy(900ms);
    ASSERT_EQ(session->link().value().state, LinkState::connected);
    auto installer = std::make_unique<FakeKeyInstaller>(clock);
    auto key = std::make_shared<SshKeyItem>();
    key->id = QStringLiteral("key-main");
    key->publicKey = QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOps ops@laptop");
    QCoro::Task<KeyInstallResult> install = installer->install(key, session);
    installer.reset();
    clock->advanceBy(600ms);
    EXPECT_EQ(test::waitForTask(std::move(install)).outcome, KeyInstallOutcome::failed);
    EXPECT_FALSE(session->terminal().allText().contains(QStringLiteral("authorized_keys")));
}

TEST(FakeKeyInstaller, InstallsOncePerHostAndKeyAndWritesTheDimLine)
{
    auto clock = std::make_shared<test::ManualClock>();
    auto vault = std::make_shared<test::MemoryVault>();
    HostItem host;
    host.id = QStringLiteral("h-web");
    host.label = QStringLiteral("web");
    host.address = QStringLiteral("192.0.2.10");
    host.persistence = SessionPersistence::none;
    vault->put(host);
    FakeSessionManager manager(vault, std::make_shared<FakeConnectionLog>(), true, clock);
    FakeKeyInstaller installer(clock);
    auto key = std::make_shared<SshKeyItem>();
    key->id = QStringLiteral("key-main");
    key->publicKey = QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOps ops@laptop");

    const TerminalSessionPtr session = test::waitForTask(manager.openHost(host.id, std::nullopt));
    QCoro::Task<KeyInstallResult> early = installer.install(key, session);
    clock->advanceBy(600ms);
    EXPECT_EQ(test::waitForTask(std::move(early)),
              (KeyInstallResult{KeyInstallOutcome::failed, QStringLiteral("not_connected")}));

    clock->advanceBy(300ms);
    ASSERT_EQ(session->link().value().state, LinkState::connected);
    QCoro::Task<KeyInstallResult> first = installer.install(key, session);
    clock->advanceBy(599ms);
    EXPECT_FALSE(first.isReady());
    clock->advanceBy(1ms);
    EXPECT_EQ(test::waitForTask(std::move(first)).outcome, KeyInstallOutcome::installed);
    EXPECT_TRUE(session->terminal().allText().contains(
        QStringLiteral("quillmere: ssh-ed25519 AAAAC3NzaC1l... >> ~/.ssh/authorized_keys")));
    EXPECT_TRUE(installer.installed().contains(QStringLiteral("h-web:key-main")));
    QCoro::Task<KeyInstallResult> second = installer.install(key, session);
    clock->advanceBy(600ms);
    EXPECT_EQ(test::waitForTask(std::move(second)).outcome, KeyInstallOutcome::alreadyPresent);

    const TerminalSessionPtr direct =
        test::waitForTask(manager.openDirect(QStringLiteral("10.0.0.5"), 22, QStringLiteral("me"), std::nullopt));
    clock->advanceBy(900ms);
    auto shortKey = std::make_shared<SshKeyItem>();
    shortKey->id = QStringLiteral("key-short");
    shortKey->publicKey = QStringLiteral("ssh-rsa AAAA\033[2Jx comment");
    QCoro::Task<KeyInstallResult> shortInstall = installer.install(shortKey, direct);
    clock->advanceBy(600ms);
    EXPECT_EQ(test::waitForTask(std::move(shortInstall)).outcome, KeyInstallOutcome::installed);
    EXPECT_TRUE(installer.installed().contains(QStringLiteral("me@10.0.0.5:22:key-short"))) << "the endpoint without a host";
    EXPECT_TRUE(direct->terminal().allText().contains(QStringLiteral("quillmere: ssh-rsa AAAA[2Jx >> ~/.ssh/authorized_keys")))
        << "the key's text is shown without its control characters";
}

} // namespace
} // namespace qm
