// The demo's session links: plans from the vault, 250 ms per target, the link list of the session,
// the log, and failed or revoked links leaving the list 12 s later.
#include "demo/fake_connection_log.h"
#include "demo/fake_session_linker.h"
#include "demo/fake_session_manager.h"
#include "demo/fake_terminal_session.h"
#include "support/manual_clock.h"
#include "support/memory_vault.h"
#include "support/wait_task.h"
#include "vault/vault_ids.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::chrono_literals;

// The hosts seeded here each stand for one outcome of planning or linking: agent, ephemeral key,
// missing host key, and a target that fails while it is being set up.
class FakeSessionLinkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        IdentityItem keyed;
        keyed.id = QStringLiteral("id-keyed");
        keyed.username = QStringLiteral("ops");
        // The SSH key on the identity is what makes the agent mechanism available. "h-db" has no
        // identity and gets an ephemeral key instead.
        keyed.sshKeyId = QStringLiteral("key-main");
        vault->put(keyed);
        addHost(QStringLiteral("h-app"), QStringLiteral("App Par 01"), QStringLiteral("192.0.2.1"), true, keyed.id);
        addHost(QStringLiteral("h-db"), QStringLiteral("db"), QStringLiteral("192.0.2.2"), true, std::nullopt);
        // No known-host entry is stored for this one, so its plan ends in "target_not_verified".
        addHost(QStringLiteral("h-open"), QStringLiteral("open"), QStringLiteral("192.0.2.3"), false, keyed.id);
        // The "link-fail" tag lets the host pass planning and then fail as "unreachable".
        addHost(QStringLiteral("h-down"), QStringLiteral("down"), QStringLiteral("192.0.2.4"), true, keyed.id,
                {QStringLiteral("link-fail")});
        settings.id = VaultIds::settingsId();
        vault->put(settings);
        // The manager has to know the linker, so that closing a session can revoke its links
        // first.
        manager->setLinker(linker);
    }

    void addHost(const QString& id, const QString& label, const QString& address, bool pin,
                 std::optional<QString> identity, QStringList tags = {})
    {
        HostItem h;
        h.id = id;
        h.label = label;
        h.address = address;
        h.identityId = std::move(identity);
        h.tags = std::move(tags);
        h.persistence = SessionPersistence::none;
        vault->put(h);
        if (pin) {
            // The pin is tied to the host by address alone; the entry has no field set that names
            // the host's id.
            KnownHostItem k;
            k.id = QStringLiteral("kh-") + id;
            k.address = address;
            k.keyType = QStringLiteral("ssh-ed25519");
            k.fingerprintSha256 = QStringLiteral("SHA256:x");
            vault->put(k);
        }
    }

    // openHost returns while the session is still connecting. Linking needs a connected session,
    // so the clock is moved by the connect delay first.
    TerminalSessionPtr connectedSession()
    {
        TerminalSessionPtr session = test::waitForTask(manager->openHost(QStringLiteral("h-app"), std::nullopt));
        clock->advanceBy(FakeSessionCore::kConnectDelay);
        return session;
    }

    // A request without a host id means this device, as the "laptop" target shows.
    static LinkTargetRequest to(const QString& alias, std::optional<QString> hostId)
    {
        return LinkTargetRequest{alias, std::move(hostId)};
    }

    // Clock, vault and log are shared by the manager and the linker. Members are initialised in
    // the order of declaration, so these three must stay above the two that take them.
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    std::shared_ptr<test::MemoryVault> vault = std::make_shared<test::MemoryVault>();
    std::shared_ptr<FakeConnectionLog> log = std::make_shared<FakeConnectionLog>();
    std::shared_ptr<FakeSessionManager> manager = std::make_shared<FakeSessionManager>(vault, log, std::nullopt, clock);
    std::shared_ptr<FakeSessionLinker> linker = std::make_shared<FakeSessionLinker>(vault, log, clock);
    // Kept as a member so that a test can change one field and put the item again under the same
    // id.
    SettingsItem settings;
};

TEST_F(FakeSessionLinkerTest, PlansFollowTheVault)
{
    struct Case {
        QString hostId;
        std::optional<QString> alias;
        QString wantedAlias;
        std::optional<LinkMechanism> mechanism;
        std::optional<QString> detail;
    };
    // Without a given alias, one is made from the label: "App Par 01" becomes "app-par-01". An
    // unknown host has no label and falls back to "host". A plan has either a mechanism or a
    // detail that says why there is none.
    const std::vector<Case> cases{
        {QStringLiteral("h-gone"), std::nullopt, QStringLiteral("host"), std::nullopt, QStringLiteral("unknown_host")},
        {QStringLiteral("h-app"), std::nullopt, QStringLiteral("app-par-01"), LinkMechanism::agent, std::nullopt},
        {QStringLiteral("h-app"), QStringLiteral("web"), QStringLiteral("web"), LinkMechanism::agent, std::nullopt},
        {QStringLiteral("h-db"), std::nullopt, QStringLiteral("db"), LinkMechanism::ephemeralKey, std::nullopt},
        {QStringLiteral("h-open"), std::nullopt, QStringLiteral("open"), std::nullopt, QStringLiteral("target_not_verified")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostId.toStdString());
        const LinkTargetPlan plan = linker->planFor(c.hostId, c.alias);
        EXPECT_EQ(plan.alias, c.wantedAlias);
        EXPECT_EQ(plan.mechanism, c.mechanism);
        EXPECT_EQ(plan.detail, c.detail);
    }
    EXPECT_EQ(linker->planForDevice().mechanism, std::optional<LinkMechanism>(LinkMechanism::ephemeralKey));
    EXPECT_EQ(linker->planForDevice().alias, QStringLiteral("this-device"));

    // Turning the setting off blocks the plans that need an ephemeral key, this device included.
    // The host with an SSH key still gets the agent.
    settings.linksEphemeralKeyAllowed = false;
    vault->put(settings);
    EXPECT_EQ(linker->planFor(QStringLiteral("h-db")).detail, std::optional<QString>(QStringLiteral("ephemeral_key_not_allowed")));
    EXPECT_EQ(linker->planForDevice().detail, std::optional<QString>(QStringLiteral("ephemeral_key_not_allowed")));
    EXPECT_EQ(linker->planFor(QStringLiteral("h-app")).mechanism, std::optional<LinkMechanism>(LinkMechanism::agent));
}

// Two targets take two steps of 250 ms, both when linking and when revoking, and the test looks at
// the session's link list between the steps.
TEST_F(FakeSessionLinkerTest, ALinkProvisionsTargetByTargetThenIsRevokedAndDropped)
{
    const TerminalSessionPtr session = connectedSession();
    // The call runs up to its first wait at once, so the link is already listed as provisioning
    // before the clock moves. The task is held until the clock has done its part.
    QCoro::Task<SessionLink> task = linker->link(
        session, {to(QStringLiteral("app"), QStringLiteral("h-app")), to(QStringLiteral("laptop"), std::nullopt)}, 1h);
    ASSERT_EQ(session->links().value().size(), 1u);
    EXPECT_EQ(session->links().value()[0].id, QStringLiteral("lk-1"));
    EXPECT_EQ(session->links().value()[0].state, SessionLinkState::provisioning);
    clock->advanceBy(250ms);
    // Targets are handled one after the other. After 250 ms the first is active and the second
    // still waits, so the link as a whole stays provisioning.
    EXPECT_EQ(session->links().value()[0].targets[0].state, SessionLinkState::active);
    EXPECT_EQ(session->links().value()[0].targets[1].state, SessionLinkState::provisioning);
    EXPECT_EQ(session->links().value()[0].state, SessionLinkState::provisioning);
    clock->advanceBy(250ms);
    const SessionLink link = test::waitForTask(std::move(task));
    EXPECT_EQ(link.state, SessionLinkState::active);
    EXPECT_EQ(link.sessionId, session->id());
    // The times can be compared exactly because they do not depend on how long the test takes to
    // run.
    EXPECT_EQ(link.expiresAt - link.createdAt, 1h);
    EXPECT_EQ(session->links().value()[0], link);
    EXPECT_EQ(log->entries().front().event, QStringLiteral("link_created"));
    // The detail joins each alias with its mechanism by a colon, and the targets with a space.
    EXPECT_EQ(log->entries().front().detail, std::optional<QString>(QStringLiteral("app:agent laptop:ephemeralKey")));
    EXPECT_EQ(log->entries().front().endpoint, session->endpoint());

    // Without an alias the whole link is revoked. It shows as revoking at once, and its two
    // targets need 2 x 250 ms = 500 ms.
    QCoro::Task<> revoking = linker->revoke(link.id, session, std::nullopt);
    EXPECT_EQ(session->links().value()[0].state, SessionLinkState::revoking);
    clock->advanceBy(500ms);
    test::waitForTask(std::move(revoking));
    EXPECT_EQ(session->links().value()[0].state, SessionLinkState::revoked);
    EXPECT_EQ(log->entries().front().event, QStringLiteral("link_revoked"));
    EXPECT_EQ(log->entries().front().detail, std::optional<QString>(QStringLiteral("app laptop")));
    // The 12 s count from the moment the link was revoked: at 11,999 ms it is still listed, one
    // millisecond later it is gone.
    clock->advanceBy(11999ms);
    EXPECT_EQ(session->links().value().size(), 1u);
    clock->advanceBy(1ms);
    EXPECT_TRUE(session->links().value().empty());
}

TEST_F(FakeSessionLinkerTest, ASessionStillConnectingGetsAFailedLinkAndUsesUpTheId)
{
    const TerminalSessionPtr session = test::waitForTask(manager->openHost(QStringLiteral("h-app"), std::nullopt));
    // The refusal needs no clock step. The failed link goes back to the caller but is not put on
    // the session's list.
    const SessionLink refused = test::waitForTask(linker->link(session, {to(QStringLiteral("db"), QStringLiteral("h-db"))}, 1h));
    EXPECT_EQ(refused.state, SessionLinkState::failed);
    EXPECT_EQ(refused.errorCode, std::optional<QString>(QStringLiteral("not_connected")));
    EXPECT_TRUE(session->links().value().empty());
    clock->advanceBy(FakeSessionCore::kConnectDelay);
    QCoro::Task<SessionLink> next = linker->link(session, {to(QStringLiteral("db"), QStringLiteral("h-db"))}, 1h);
    clock->advanceBy(250ms);
    // The refused attempt has used up "lk-1", so an id is not handed out twice even when its link
    // came to nothing.
    EXPECT_EQ(test::waitForTask(std::move(next)).id, QStringLiteral("lk-2"));
}

TEST_F(FakeSessionLinkerTest, TargetsFailAtPlanningForDuplicatesAndUnknownHosts)
{
    const TerminalSessionPtr session = connectedSession();
    // Makes "db" an active alias of this session, which the next call then collides with.
    QCoro::Task<SessionLink> first = linker->link(session, {to(QStringLiteral("db"), QStringLiteral("h-db"))}, 1h);
    clock->advanceBy(250ms);
    test::waitForTask(std::move(first));

    // The count is saved to show below that a link with no usable target writes nothing to the
    // log.
    const auto logged = log->entries().size();
    // Each target fails for its own reason. "db" collides by alias although it names another host,
    // and the second "x" is a duplicate even though the first "x" failed as unknown.
    const SessionLink none = test::waitForTask(linker->link(
        session, {to(QStringLiteral("db"), QStringLiteral("h-app")), to(QStringLiteral("x"), QStringLiteral("h-gone")),
                  to(QStringLiteral("x"), QStringLiteral("h-app")), to(QStringLiteral("o"), QStringLiteral("h-open"))},
        1h));
    // No target is left to set up, so the result is there without moving the clock.
    EXPECT_EQ(none.state, SessionLinkState::failed);
    EXPECT_EQ(none.errorCode, std::optional<QString>(QStringLiteral("no_target")));
    ASSERT_EQ(none.targets.size(), 4u);
    EXPECT_EQ(none.targets[0].errorCode, std::optional<QString>(QStringLiteral("duplicate_alias"))) << "active elsewhere";
    EXPECT_EQ(none.targets[1].errorCode, std::optional<QString>(QStringLiteral("unknown_host")));
    EXPECT_EQ(none.targets[2].errorCode, std::optional<QString>(QStringLiteral("duplicate_alias"))) << "twice in one call";
    EXPECT_EQ(none.targets[3].errorCode, std::optional<QString>(QStringLiteral("target_not_verified")));
    // A failed target still carries a mechanism value, although its plan had none, so the
    // mechanism says nothing about success.
    EXPECT_EQ(none.targets[1].mechanism, LinkMechanism::ephemeralKey);
    EXPECT_EQ(session->links().value().size(), 2u) << "shown until it is dropped";
    EXPECT_EQ(log->entries().size(), logged);
    clock->advanceBy(12s);
    // The failed link is dropped after its 12 s, and the active one from the first call remains.
    EXPECT_EQ(session->links().value().size(), 1u);
}

// Planning accepts this host, so it takes its full 250 ms turn before it fails, unlike the targets
// refused at planning.
TEST_F(FakeSessionLinkerTest, AnUnreachableHostFailsItsTargetAfterItsTurn)
{
    const TerminalSessionPtr session = connectedSession();
    QCoro::Task<SessionLink> task = linker->link(session, {to(QStringLiteral("down"), QStringLiteral("h-down"))}, 1h);
    EXPECT_EQ(session->links().value()[0].targets[0].state, SessionLinkState::provisioning);
    clock->advanceBy(250ms);
    const SessionLink link = test::waitForTask(std::move(task));
    EXPECT_EQ(link.targets[0].errorCode, std::optional<QString>(QStringLiteral("unreachable")));
    EXPECT_EQ(link.state, SessionLinkState::failed);
    // With its one target failed, the link takes over that target's error code. This failure is
    // logged, while "no_target" is not.
    EXPECT_EQ(link.errorCode, std::optional<QString>(QStringLiteral("unreachable")));
    EXPECT_EQ(log->entries().front().event, QStringLiteral("link_failed"));
    EXPECT_EQ(log->entries().front().detail, std::optional<QString>(QStringLiteral("unreachable")));
    clock->advanceBy(12s);
    EXPECT_TRUE(session->links().value().empty());
}

TEST_F(FakeSessionLinkerTest, RevokingOneAliasKeepsTheLinkActive)
{
    const TerminalSessionPtr session = connectedSession();
    QCoro::Task<SessionLink> task =
        linker->link(session, {to(QStringLiteral("app"), QStringLiteral("h-app")), to(QStringLiteral("db"), QStringLiteral("h-db"))}, 1h);
    clock->advanceBy(500ms);
    const SessionLink link = test::waitForTask(std::move(task));
    // Naming an alias limits the revocation to that target, so one step of 250 ms is enough and
    // the link itself does not turn to revoking.
    QCoro::Task<> revoking = linker->revoke(link.id, session, QStringLiteral("db"));
    EXPECT_EQ(session->links().value()[0].state, SessionLinkState::active);
    EXPECT_EQ(session->links().value()[0].targets[1].state, SessionLinkState::revoking);
    clock->advanceBy(250ms);
    test::waitForTask(std::move(revoking));
    EXPECT_EQ(session->links().value()[0].state, SessionLinkState::active);
    // activeAliases() leaves out the revoked target, which is still part of the link.
    EXPECT_EQ(session->links().value()[0].activeAliases(), QStringList{QStringLiteral("app")});
    EXPECT_EQ(log->entries().front().detail, std::optional<QString>(QStringLiteral("db")));
    clock->advanceBy(12s);
    EXPECT_EQ(session->links().value().size(), 1u) << "an active link stays";
}

// The order matters to the user of a session: its links are taken down one by one, and the session
// counts as closed after the last of them.
TEST_F(FakeSessionLinkerTest, ClosingASessionRevokesItsLinksFirst)
{
    const TerminalSessionPtr session = connectedSession();
    for (const char* alias : {"one", "two"}) {
        // Both links lead to the same host. That is allowed because their aliases differ.
        QCoro::Task<SessionLink> task = linker->link(session, {to(QString::fromLatin1(alias), QStringLiteral("h-db"))}, 1h);
        clock->advanceBy(250ms);
        test::waitForTask(std::move(task));
    }
    // close() waits for two links of 250 ms each. After the first step one link is revoked, the
    // next is revoking, and the session is not closed yet.
    QCoro::Task<> closing = session->close();
    EXPECT_NE(session->link().value().state, LinkState::closed);
    clock->advanceBy(250ms);
    EXPECT_EQ(session->links().value()[0].state, SessionLinkState::revoked);
    EXPECT_EQ(session->links().value()[1].state, SessionLinkState::revoking);
    clock->advanceBy(250ms);
    test::waitForTask(std::move(closing));
    EXPECT_EQ(session->link().value().state, LinkState::closed);
    // Entries come newest first, so "disconnected" in front of both revocations shows that it was
    // logged last.
    EXPECT_EQ(log->entries().front().event, QStringLiteral("disconnected"));
    EXPECT_EQ(log->entries()[1].event, QStringLiteral("link_revoked"));
    EXPECT_EQ(log->entries()[2].event, QStringLiteral("link_revoked"));
}

TEST_F(FakeSessionLinkerTest, ALinkerGoneDuringAWaitChangesNothingMore)
{
    const TerminalSessionPtr session = connectedSession();
    // The manager holds a reference to the linker. It has to let go, or the reset below would not
    // destroy the linker during the wait.
    manager->setLinker(nullptr);
    QCoro::Task<SessionLink> linking = linker->link(session, {to(QStringLiteral("app"), QStringLiteral("h-app"))}, 1h);
    linker.reset();
    clock->advanceBy(250ms);
    // The task still completes, so a caller that waits for it does not hang when the linker is
    // gone.
    test::waitForTask(std::move(linking));
    ASSERT_EQ(session->links().value().size(), 1u);
    // The target stays as it was when the linker went away: the step that would have made it
    // active changes nothing.
    EXPECT_EQ(session->links().value()[0].targets[0].state, SessionLinkState::provisioning);
    EXPECT_TRUE(log->entries().empty() || log->entries().front().event != QStringLiteral("link_created"));

    // This linker is not handed to the manager, so the variable is its one owner here and the
    // reset below destroys it.
    auto other = std::make_shared<FakeSessionLinker>(vault, log, clock);
    QCoro::Task<SessionLink> made = other->link(session, {to(QStringLiteral("db"), QStringLiteral("h-db"))}, 1h);
    clock->advanceBy(250ms);
    const SessionLink link = test::waitForTask(std::move(made));
    ASSERT_EQ(link.state, SessionLinkState::active);
    QCoro::Task<> revoking = other->revoke(link.id, session, std::nullopt);
    other.reset();
    clock->advanceBy(250ms);
    test::waitForTask(std::move(revoking));
    // The new link is last in the list, behind the one left over from the first half. It stays at
    // revoking because nothing finishes the work.
    EXPECT_EQ(session->links().value().back().state, SessionLinkState::revoking);
    // The newest entry is still the one written when the link was made, so no revocation was
    // logged.
    EXPECT_EQ(log->entries().front().event, QStringLiteral("link_created"));
}

} // namespace
} // namespace qm
