#include "links/link_manager.h"

#include "links/link_agent.h"
#include "vault/vault_ids.h"
#include "ssh/vault_host_fixture.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace qm {
namespace {

using namespace std::chrono_literals;

// A vault host served by the sshd fixture, a session to it, and a link manager over both: the
// sshd is the session host and the link's target at once.
class LinkManagerTest : public test::VaultHostTest {
protected:
    void tune(SessionManagerImpl::Services& services) override
    {
        if (withAgent) {
            services.agentFor = [](const QString& title) { return std::make_shared<LinkAgent>(title); };
        }
    }

    void SetUp() override
    {
        VaultHostTest::SetUp();
        LinkManager::Services services;
        services.connector = &connector;
        services.hosts = &manager->linkHosts();
        services.log = &log;
        services.clock = clock;
        services.now = [this] { return utcNow; };
        links = std::make_shared<LinkManager>(std::move(services));
        // Wired as the engine wires it.
        SessionManagerImpl::LinkHooks hooks;
        hooks.attach = [this](ResilientSession& session) { links->attachSession(session); };
        hooks.attached = [this](std::shared_ptr<ResilientSession> session, bool reconnection) {
            links->onAttached(std::move(session), reconnection);
        };
        hooks.forget = [this](ResilientSession& session) { links->forget(session); };
        hooks.revokeAll = [this](std::shared_ptr<ResilientSession> session) { return links->revokeAll(std::move(session)); };
        manager->setLinkHooks(std::move(hooks));
    }

    void TearDown() override
    {
        VaultHostTest::TearDown();
        links.reset();
    }

    std::shared_ptr<ResilientSession> openSession()
    {
        auto opened = test::waitForTask(manager->openHost(test::kHostId, std::nullopt));
        auto session = std::dynamic_pointer_cast<ResilientSession>(opened);
        EXPECT_TRUE(session);
        EXPECT_TRUE(test::waitUntil([&] { return session->isConnected(); }, 20000));
        return session;
    }

    SessionLink linkFor(const std::shared_ptr<ResilientSession>& session, std::vector<LinkTargetRequest> requests)
    {
        return test::waitForTask(links->link(session, std::move(requests), std::chrono::hours(1)));
    }

    // `ssh <alias>` typed on the session host, as the user would after linking.
    QString viaAlias(ResilientSession& session, const QString& alias)
    {
        const SshExecResult result = test::waitForTask(session.exec(
            QStringLiteral("ssh -F \"$HOME/.ssh/config\" -o BatchMode=yes %1 echo reached-%1").arg(alias), std::nullopt, 20s));
        return result.stdoutText.trimmed();
    }

    QStringList logged(const QString& event) const
    {
        QStringList details;
        for (const auto& record : log.entries) {
            if (record.event == event) {
                details.append(record.detail.value_or(QString()));
            }
        }
        return details;
    }

    bool withAgent = true;
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    UtcTime utcNow = nowUtc();
    std::shared_ptr<LinkManager> links;
};

TEST_F(LinkManagerTest, PlansNeedAPinnedHostAndPreferTheAgent)
{
    EXPECT_EQ(links->planFor(QStringLiteral("nope")).detail, QStringLiteral("unknown_host"));
    EXPECT_EQ(links->planFor(QStringLiteral("nope")).alias, QStringLiteral("host"));
    EXPECT_EQ(links->planFor(test::kHostId).detail, QStringLiteral("target_not_verified"));
    pinFixtureKey();
    const LinkTargetPlan plan = links->planFor(test::kHostId);
    EXPECT_EQ(plan.alias, QStringLiteral("fixture"));
    EXPECT_EQ(plan.mechanism, LinkMechanism::agent);
    EXPECT_EQ(links->planFor(test::kHostId, QStringLiteral("mine")).alias, QStringLiteral("mine"));
}

TEST_F(LinkManagerTest, AgentLinkReachesTheTargetUntilTheAliasIsRevoked)
{
    auto session = openSession();
    ASSERT_GE(pinCount(), 1);
    const SessionLink link = linkFor(session, {{QStringLiteral("fixture"), test::kHostId},
                                               {QStringLiteral("fixture"), test::kHostId},
                                               {QStringLiteral("Bad"), test::kHostId}});
    ASSERT_EQ(link.state, SessionLinkState::active) << link.toString().toStdString();
    ASSERT_EQ(link.targets.size(), 3u);
    EXPECT_EQ(link.targets[0].mechanism, LinkMechanism::agent);
    EXPECT_EQ(link.targets[1].errorCode, QStringLiteral("duplicate_alias"));
    EXPECT_EQ(link.targets[2].errorCode, QStringLiteral("duplicate_alias"));
    EXPECT_EQ(session->links().value().size(), 1u);
    EXPECT_EQ(logged(QStringLiteral("link_created")).value(0), QStringLiteral("fixture:agent fixture:failed Bad:failed"));
    EXPECT_EQ(viaAlias(*session, QStringLiteral("fixture")), QStringLiteral("reached-fixture"));

    // The alias is in use on the session now.
    const SessionLink again = linkFor(session, {{QStringLiteral("fixture"), test::kHostId}});
    EXPECT_EQ(again.state, SessionLinkState::failed);
    EXPECT_EQ(again.errorCode, QStringLiteral("no_target"));

    const auto revoked = test::waitForTask(links->revoke(session, link.id, QStringLiteral("fixture")));
    ASSERT_TRUE(revoked);
    EXPECT_EQ(revoked->state, SessionLinkState::revoked) << revoked->toString().toStdString();
    EXPECT_EQ(logged(QStringLiteral("link_revoked")), QStringList{QStringLiteral("fixture:revoked")});
    EXPECT_NE(viaAlias(*session, QStringLiteral("fixture")), QStringLiteral("reached-fixture"));
    const auto agent = std::dynamic_pointer_cast<LinkAgent>(session->agent());
    EXPECT_EQ(agent->exposedCount(), 0);

    // Finished links leave the table 12 s later.
    clock->advanceBy(11s);
    EXPECT_EQ(session->links().value().size(), 2u);
    clock->advanceBy(1s);
    EXPECT_TRUE(session->links().value().empty());
    EXPECT_EQ(test::waitForTask(links->revoke(session, link.id, std::nullopt)), std::nullopt);
}

TEST_F(LinkManagerTest, AgentLinkEndsAtItsExpiryTime)
{
    auto session = openSession();
    const SessionLink link = linkFor(session, {{QStringLiteral("fixture"), test::kHostId}});
    ASSERT_EQ(link.state, SessionLinkState::active);
    clock->advanceBy(std::chrono::hours(1));
    ASSERT_TRUE(test::waitUntil([&] {
        const auto now = links->linksOf(*session);
        return !now.empty() && now[0].state == SessionLinkState::revoked;
    }, 20000));
    EXPECT_EQ(std::dynamic_pointer_cast<LinkAgent>(session->agent())->exposedCount(), 0);
}

TEST_F(LinkManagerTest, UnknownTargetsFailWithNoTargetEvenWhenDisconnected)
{
    const SessionLink link = [&] {
        auto session = openSession();
        test::waitForTask(session->close());
        return linkFor(session, {{QStringLiteral("gone"), QStringLiteral("no-such-host")}});
    }();
    EXPECT_EQ(link.state, SessionLinkState::failed);
    EXPECT_EQ(link.errorCode, QStringLiteral("no_target"));
    EXPECT_EQ(link.targets[0].errorCode, QStringLiteral("unknown_host"));
}

TEST_F(LinkManagerTest, LinkSurvivesAReconnectAndGoesWithTheSession)
{
    auto session = openSession();
    const SessionLink link = linkFor(session, {{QStringLiteral("fixture"), test::kHostId}});
    ASSERT_EQ(link.state, SessionLinkState::active);
    ASSERT_EQ(viaAlias(*session, QStringLiteral("fixture")), QStringLiteral("reached-fixture"));

    // The dropped connection's agent socket is gone; the reconnect points agent.sock at the new one.
    sshd.signalConnections(SIGKILL);
    ASSERT_TRUE(test::waitUntil([&] { return !session->isConnected(); }, 10000));
    ASSERT_TRUE(test::waitUntil([&] { return session->isConnected(); }, 30000));
    EXPECT_TRUE(test::waitUntil([&] { return viaAlias(*session, QStringLiteral("fixture")) == QStringLiteral("reached-fixture"); },
                                10000));
    EXPECT_EQ(links->linksOf(*session).at(0).state, SessionLinkState::active);

    // Closing the session revokes its links on the host before it goes, then forgets them.
    const QString config = sshd.homeDir() + QStringLiteral("/.ssh/config");
    EXPECT_TRUE(test::readText(config).contains(link.id));
    test::waitForTask(session->close());
    EXPECT_FALSE(test::readText(config).contains(link.id));
    EXPECT_TRUE(test::waitUntil([&] { return links->linksOf(*session).empty(); }, 5000));
}

TEST_F(LinkManagerTest, RevokingWhileDisconnectedFailsAndCanBeDoneAgainLater)
{
    auto session = openSession();
    const SessionLink link = linkFor(session, {{QStringLiteral("fixture"), test::kHostId}});
    ASSERT_EQ(link.state, SessionLinkState::active);

    sshd.halt();
    ASSERT_TRUE(test::waitUntil([&] { return !session->isConnected(); }, 10000));
    const auto failed = test::waitForTask(links->revoke(session, link.id, std::nullopt));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->state, SessionLinkState::failed);
    EXPECT_EQ(failed->errorCode, QStringLiteral("revoke_failed"));
    EXPECT_EQ(failed->targets[0].errorCode, QStringLiteral("revoke_failed"));
    EXPECT_EQ(std::dynamic_pointer_cast<LinkAgent>(session->agent())->exposedCount(), 0) << "the agent keys go at once";
    EXPECT_EQ(logged(QStringLiteral("link_failed")), QStringList{QStringLiteral("fixture:revoked")});
    // The alias still holds access on the host: it is not free for a new link.
    EXPECT_EQ(linkFor(session, {{QStringLiteral("fixture"), test::kHostId}}).targets[0].errorCode,
              QStringLiteral("duplicate_alias"));

    ASSERT_TRUE(sshd.relaunch());
    ASSERT_TRUE(test::waitUntil([&] { return session->isConnected(); }, 30000));
    const auto revoked = test::waitForTask(links->revoke(session, link.id, std::nullopt));
    ASSERT_TRUE(revoked);
    EXPECT_EQ(revoked->state, SessionLinkState::revoked) << revoked->toString().toStdString();
    EXPECT_FALSE(test::readText(sshd.homeDir() + QStringLiteral("/.ssh/config")).contains(link.id));
}

TEST_F(LinkManagerTest, SignaturesWaitForApprovalWhenTheSettingAsks)
{
    SettingsItem settings;
    settings.id = VaultIds::settingsId();
    settings.linksAgentConfirm = true;
    test::waitForTask(vault->upsert(VaultItem(settings)));
    auto session = openSession();
    const SessionLink link = linkFor(session, {{QStringLiteral("fixture"), test::kHostId}});
    ASSERT_EQ(link.state, SessionLinkState::active);
    EXPECT_NE(viaAlias(*session, QStringLiteral("fixture")), QStringLiteral("reached-fixture")) << "no decider yet";

    std::vector<AgentSignPrompt> asked;
    links->setSignDecider([&asked](const AgentSignPrompt& prompt) -> QCoro::Task<bool> {
        asked.push_back(prompt);
        co_return true;
    });
    EXPECT_EQ(viaAlias(*session, QStringLiteral("fixture")), QStringLiteral("reached-fixture"));
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0].alias, QStringLiteral("fixture"));
}

class LinkManagerWithoutAgent : public LinkManagerTest {
protected:
    LinkManagerWithoutAgent() { withAgent = false; }
};

TEST_F(LinkManagerWithoutAgent, LinkKeyIsInstalledWithItsExpiryAndRemovedOnRevoke)
{
    auto session = openSession();
    const SessionLink link = linkFor(session, {{QStringLiteral("fixture"), test::kHostId}});
    ASSERT_EQ(link.state, SessionLinkState::active) << link.toString().toStdString();
    EXPECT_EQ(link.targets[0].mechanism, LinkMechanism::ephemeralKey);
    // The host's /etc/ssh keys are not the fixture's: none matches the verified key, so none is
    // written and the onward hop accepts the first key it meets.
    EXPECT_TRUE(link.targets[0].hostKeyUnpinned);
    const QString keys = test::readText(sshd.homeDir() + QStringLiteral("/.ssh/authorized_keys"));
    EXPECT_TRUE(keys.contains(QStringLiteral(",restrict,pty ssh-ed25519 ")));
    EXPECT_TRUE(keys.contains(QStringLiteral("quillmere-link:") + link.id));
    EXPECT_EQ(viaAlias(*session, QStringLiteral("fixture")), QStringLiteral("reached-fixture"));

    const auto revoked = test::waitForTask(links->revoke(session, link.id, std::nullopt));
    ASSERT_TRUE(revoked);
    EXPECT_EQ(revoked->state, SessionLinkState::revoked) << revoked->toString().toStdString();
    EXPECT_FALSE(test::readText(sshd.homeDir() + QStringLiteral("/.ssh/authorized_keys")).contains(link.id));
    EXPECT_NE(viaAlias(*session, QStringLiteral("fixture")), QStringLiteral("reached-fixture"));
}

} // namespace
} // namespace qm

namespace qm {
namespace {

TEST_F(LinkManagerWithoutAgent, AFailedProvisionScriptTakesTheInstalledKeyAwayAgain)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "changes the link base of the session user, which is only a throw-away account as root";
    }
    auto session = openSession();
    // The session host's link base is a symbolic link: the provision script refuses it.
    const QString base = test::waitForTask(session->exec(
        QStringLiteral("b=/dev/shm/quillmere-$(id -u); rm -rf \"$b\"; ln -s /tmp \"$b\"; echo \"$b\""))).stdoutText.trimmed();
    ASSERT_FALSE(base.isEmpty());
    const SessionLink link = linkFor(session, {{QStringLiteral("fixture"), test::kHostId}});
    test::waitForTask(session->exec(QStringLiteral("rm -f ") + base));
    EXPECT_EQ(link.state, SessionLinkState::failed);
    EXPECT_EQ(link.errorCode, QStringLiteral("install_failed"));
    EXPECT_EQ(link.targets[0].errorCode, QStringLiteral("install_failed"));
    EXPECT_EQ(logged(QStringLiteral("link_failed")), QStringList{QStringLiteral("install_failed: unsafe ") + base});
    EXPECT_FALSE(test::readText(sshd.homeDir() + QStringLiteral("/.ssh/authorized_keys")).contains(link.id));
}

} // namespace
} // namespace qm
