#include "links/link_manager.h"

#include "links/link_agent.h"
#include "vault/vault_ids.h"
#include "ssh/vault_host_fixture.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

#include <pwd.h>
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
        services.random = &random;
        if (withDevice) {
            // This computer is the sshd too, with the fixture's home and host key.
            SysLocalDevice::Options options;
            options.port = devicePort.value_or(sshd.port());
            options.home = sshd.homeDir();
            options.username = sshd.user();
            options.hostKeyPaths = QStringList{sshd.dir() + QStringLiteral("/host_ed25519.pub")};
            services.localDevice = std::make_shared<SysLocalDevice>(options);
        }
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
            QStringLiteral("ssh -F \"$HOME/.ssh/config\" -o BatchMode=yes -o ConnectTimeout=5 %1 echo reached-%1").arg(alias), std::nullopt, 20s));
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

    // The setting as `ssh <alias>` on the session host reads it: "" when the alias is unknown.
    QString configured(ResilientSession& session, const QString& alias, const QString& key)
    {
        const SshExecResult result = test::waitForTask(session.exec(
            QStringLiteral("ssh -F \"$HOME/.ssh/config\" -G %1 | grep '^%2 '").arg(alias, key), std::nullopt, 20s));
        return result.stdoutText.trimmed().section(QLatin1Char(' '), 1);
    }

    QString deviceKeys() const { return test::readText(sshd.homeDir() + QStringLiteral("/.ssh/authorized_keys")); }

    bool withAgent = true;
    bool withDevice = false;
    std::optional<int> devicePort;
    // Seeded anew for each test: tests running side by side draw different forward ports.
    QRandomGenerator random{QRandomGenerator::system()->generate()};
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

// A host stored as "[::1]" (as a "[address]:port" text writes it) is dialled, pinned and linked
// by its address: the session reaches it, and the link's block names HostName ::1, which ssh on
// the session host resolves.
class LinkManagerIpv6Test : public LinkManagerTest {
protected:
    void SetUp() override
    {
        if (!test::SshdServer::hasIpv6Loopback()) {
            GTEST_SKIP() << "this machine has no IPv6 loopback (::1) to listen on";
        }
        test::SshdServer::Options options;
        options.ipv6Loopback = true;
        sshd.setOptions(options);
        LinkManagerTest::SetUp();
        putHost(QStringLiteral("[::1]"), sshd.port());
    }
};

TEST_F(LinkManagerIpv6Test, ABracketedIpv6HostIsReachedAndLinkedByItsAddress)
{
    auto session = openSession();
    ASSERT_TRUE(session->isConnected());
    const SessionLink link = linkFor(session, {{QStringLiteral("v6"), test::kHostId}});
    ASSERT_EQ(link.state, SessionLinkState::active) << link.toString().toStdString();
    EXPECT_EQ(configured(*session, QStringLiteral("v6"), QStringLiteral("hostname")), QStringLiteral("::1"));
    EXPECT_EQ(viaAlias(*session, QStringLiteral("v6")), QStringLiteral("reached-v6"));
}

TEST_F(LinkManagerTest, ATargetPresentingAnotherKeyOfThePinnedTypeIsRefused)
{
    auto session = openSession();
    ASSERT_EQ(pinCount(), 1);
    // The pin names another Ed25519 key: the target presents a key of the pinned type that is
    // not the pinned one, as a host with a replaced key (or a machine in its place) would.
    const QString other = sshd.generateKey(QStringLiteral("other_host"), QStringLiteral("ed25519"), {}, false, false);
    KnownHostItem pin = *vault->allOf<KnownHostItem>().front();
    ASSERT_EQ(pin.keyType, QStringLiteral("ssh-ed25519"));
    pin.fingerprintSha256 = test::SshdServer::fingerprintOf(test::readText(other + QStringLiteral(".pub")));
    ASSERT_NE(pin.fingerprintSha256, sshd.hostKeyFingerprint());
    test::waitForTask(vault->upsert(VaultItem(pin)));

    const SessionLink link = linkFor(session, {{QStringLiteral("fixture"), test::kHostId}});
    EXPECT_EQ(link.state, SessionLinkState::failed) << link.toString().toStdString();
    ASSERT_EQ(link.targets.size(), 1u);
    EXPECT_EQ(link.targets[0].errorCode, QStringLiteral("target_not_verified"));
    EXPECT_NE(viaAlias(*session, QStringLiteral("fixture")), QStringLiteral("reached-fixture"));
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

// The fixture's connector, with a hook that runs once a connection to a target is made and
// before the manager gets it.
class HookedConnector : public SshConnector {
public:
    explicit HookedConnector(SshConnector& real) : real_(real) {}

    QCoro::Task<std::unique_ptr<SshTransport>> connect(SshCredentials credentials, SshEndpoint endpoint,
                                                       std::chrono::milliseconds timeout, HostKeyCheck hostKeyCheck,
                                                       std::shared_ptr<SshAgentHandler> agent, StageReport onStage) override
    {
        auto made = co_await real_.connect(std::move(credentials), std::move(endpoint), timeout, std::move(hostKeyCheck),
                                           std::move(agent), std::move(onStage));
        if (auto hook = std::exchange(connected, {})) {
            hook();
        }
        co_return made;
    }
    QCoro::Task<void> reach(SshEndpoint endpoint, std::chrono::milliseconds timeout) override
    {
        co_await real_.reach(std::move(endpoint), timeout);
    }

    std::function<void()> connected;

private:
    SshConnector& real_;
};

TEST_F(LinkManagerWithoutAgent, AManagerGoneWhileConnectingToATargetInstallsNothing)
{
    HookedConnector hooked(connector);
    LinkManager::Services services;
    services.connector = &hooked;
    services.hosts = &manager->linkHosts();
    services.clock = clock;
    services.random = &random;
    links = std::make_shared<LinkManager>(std::move(services));
    manager->setLinkHooks({});
    auto session = openSession();
    std::weak_ptr<LinkManager> watched = links;
    hooked.connected = [this] { links.reset(); };

    const std::vector<LinkTargetRequest> requests{{QStringLiteral("fixture"), test::kHostId}};
    const SessionLink link = test::waitForTask(links->link(session, requests, std::chrono::hours(1)));
    ASSERT_TRUE(watched.expired());
    EXPECT_EQ(link.state, SessionLinkState::provisioning);
    // Nothing went on after the connection: the target holds no link key.
    EXPECT_FALSE(test::readText(sshd.homeDir() + QStringLiteral("/.ssh/authorized_keys")).contains(QStringLiteral("quillmere-link:")));
}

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

namespace qm {
namespace {

class DeviceLinkTest : public LinkManagerTest {
protected:
    DeviceLinkTest() { withDevice = true; }

    static constexpr const char* kDevice = "this-device";

    // The forward ports the next link will try, drawn after the twelve characters of its id.
    std::vector<quint16> forwardPorts(int count) const
    {
        QRandomGenerator next = random;
        for (int i = 0; i < 12; ++i) {
            next.bounded(32u);
        }
        std::vector<quint16> ports;
        for (int i = 0; i < count; ++i) {
            ports.push_back(quint16(40000 + int(next.bounded(20000u))));
        }
        return ports;
    }

    // Nothing, such as the session host's end of a forward, listens on the loopback port.
    // Nothing listens on the port (the host's forward is gone). A bind probe would also fail while
    // another program's connection happens to use it as its own ephemeral port, as under a busy
    // parallel test run.
    static bool portIsFree(quint16 port)
    {
        for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
            QFile file(QString::fromLatin1(table));
            if (!file.open(QIODevice::ReadOnly)) {
                continue;
            }
            file.readLine(); // the header
            while (!file.atEnd()) {
                const QList<QByteArray> fields = file.readLine().simplified().split(' ');
                constexpr auto kListen = "0A";
                if (fields.size() > 3 && fields[3] == kListen) {
                    const QByteArray local = fields[1];
                    bool ok = false;
                    if (local.mid(local.lastIndexOf(':') + 1).toUInt(&ok, 16) == port && ok) {
                        return false;
                    }
                }
            }
        }
        return true;
    }

    // The ports the next link's forward may take, less those something else listens on now: the
    // manager tries four draws in turn, and a draw fails while another program's socket holds
    // its port (as under a busy parallel test run).
    std::vector<quint16> forwardCandidates() const
    {
        std::vector<quint16> ports;
        for (const quint16 port : forwardPorts(4)) {
            if (portIsFree(port)) {
                ports.push_back(port);
            }
        }
        return ports;
    }
    static bool allFree(const std::vector<quint16>& ports)
    {
        return std::all_of(ports.begin(), ports.end(), [](quint16 port) { return portIsFree(port); });
    }

    // The session user makes its own ~/.ssh, as on any computer whose user logs in.
    std::shared_ptr<ResilientSession> openSession()
    {
        auto session = LinkManagerTest::openSession();
        test::waitForTask(session->exec(QStringLiteral("mkdir -p -m 700 \"$HOME/.ssh\"")));
        return session;
    }

    // This process writes this computer's authorized_keys; as root that is not the sshd user's
    // own file yet, which sshd reads as that user.
    SessionLink linkDevice(const std::shared_ptr<ResilientSession>& session, std::vector<LinkTargetRequest> requests)
    {
        SessionLink link = linkFor(session, std::move(requests));
        const QByteArray user = sshd.user().toLocal8Bit();
        if (::geteuid() == 0) {
            if (const passwd* entry = ::getpwnam(user.constData())) {
                const QString path = sshd.homeDir() + QStringLiteral("/.ssh/authorized_keys");
                const QByteArray keys = QFile::encodeName(path);
                EXPECT_TRUE(!QFile::exists(path) || ::chown(keys.constData(), entry->pw_uid, entry->pw_gid) == 0);
            }
        }
        return link;
    }
};

TEST_F(DeviceLinkTest, ThisComputerIsReachedThroughAForwardUntilItsAliasIsRevoked)
{
    EXPECT_TRUE(links->deviceTargetSupported());
    EXPECT_EQ(links->planForDevice(QString::fromLatin1(kDevice)).mechanism, LinkMechanism::ephemeralKey);
    auto session = openSession();
    const QString device = QString::fromLatin1(kDevice);
    const SessionLink link = linkDevice(session, {{device, std::nullopt}, {QStringLiteral("fixture"), test::kHostId}});
    ASSERT_EQ(link.state, SessionLinkState::active) << link.toString().toStdString() << logged(QStringLiteral("link_failed")).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(link.targets[0].mechanism, LinkMechanism::ephemeralKey);
    EXPECT_FALSE(link.targets[0].hostKeyUnpinned) << "this computer's host key is written to known_hosts";
    EXPECT_EQ(logged(QStringLiteral("link_created")).value(0), QStringLiteral("this-device:ephemeralKey fixture:agent"));
    EXPECT_TRUE(deviceKeys().contains(QStringLiteral("quillmere-link:") + link.id));
    const int port = configured(*session, device, QStringLiteral("port")).toInt();
    EXPECT_GE(port, 40000);
    EXPECT_LE(port, 59999);
    EXPECT_EQ(configured(*session, device, QStringLiteral("hostname")), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(QStringList({QStringLiteral("true"), QStringLiteral("yes")}).contains(configured(*session, device, QStringLiteral("stricthostkeychecking"))));
    EXPECT_EQ(viaAlias(*session, device), QStringLiteral("reached-this-device"));

    // One of two aliases: the session host's config keeps the other one and the link stays.
    const auto revoked = test::waitForTask(links->revoke(session, link.id, device));
    ASSERT_TRUE(revoked);
    EXPECT_EQ(revoked->state, SessionLinkState::active) << revoked->toString().toStdString();
    EXPECT_EQ(revoked->targets[0].state, SessionLinkState::revoked);
    EXPECT_EQ(logged(QStringLiteral("link_revoked")), QStringList{QStringLiteral("this-device:revoked")});
    EXPECT_FALSE(deviceKeys().contains(link.id));
    EXPECT_NE(viaAlias(*session, device), QStringLiteral("reached-this-device"));
    EXPECT_EQ(configured(*session, device, QStringLiteral("port")), QStringLiteral("22")) << "the alias is gone";
    EXPECT_EQ(viaAlias(*session, QStringLiteral("fixture")), QStringLiteral("reached-fixture"));
    clock->advanceBy(13s);
    ASSERT_EQ(links->linksOf(*session).size(), 1u) << "an active link is not dropped";

    // The alias is free again.
    const SessionLink again = linkDevice(session, {{device, std::nullopt}});
    EXPECT_EQ(again.state, SessionLinkState::active) << again.toString().toStdString();
}

TEST_F(DeviceLinkTest, TheForwardComesBackOnItsRecordedPortAfterAReconnect)
{
    auto session = openSession();
    const QString device = QString::fromLatin1(kDevice);
    const SessionLink link = linkDevice(session, {{device, std::nullopt}});
    ASSERT_EQ(link.state, SessionLinkState::active) << link.toString().toStdString();
    ASSERT_EQ(viaAlias(*session, device), QStringLiteral("reached-this-device"));
    const QString port = configured(*session, device, QStringLiteral("port"));

    sshd.signalConnections(SIGKILL);
    ASSERT_TRUE(test::waitUntil([&] { return !session->isConnected(); }, 10000));
    ASSERT_TRUE(test::waitUntil([&] { return session->isConnected(); }, 30000));
    EXPECT_TRUE(test::waitUntil([&] { return viaAlias(*session, device) == QStringLiteral("reached-this-device"); }, 10000));
    EXPECT_EQ(configured(*session, device, QStringLiteral("port")), port);

    // The recorded port is taken while the connection is down: no other port replaces it.
    sshd.halt();
    ASSERT_TRUE(test::waitUntil([&] { return !session->isConnected(); }, 10000));
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, quint16(port.toInt())));
    const QRandomGenerator drawn = random;
    ASSERT_TRUE(sshd.relaunch());
    ASSERT_TRUE(test::waitUntil([&] { return session->isConnected(); }, 30000));
    EXPECT_NE(viaAlias(*session, device), QStringLiteral("reached-this-device"));
    EXPECT_TRUE(random == drawn) << "no new port was drawn";
    EXPECT_EQ(links->linksOf(*session).at(0).state, SessionLinkState::active);
    EXPECT_EQ(configured(*session, device, QStringLiteral("port")), port);

    // Closing the session takes the key away from this computer.
    test::waitForTask(session->close());
    EXPECT_FALSE(deviceKeys().contains(link.id));
}

TEST_F(DeviceLinkTest, FourRefusedPortsFailTheTargetWithoutAKey)
{
    std::vector<std::unique_ptr<QTcpServer>> taken;
    for (const quint16 port : forwardPorts(4)) {
        taken.push_back(std::make_unique<QTcpServer>());
        // A port that something else holds already is refused all the same.
        taken.back()->listen(QHostAddress::LocalHost, port);
    }
    auto session = openSession();
    const SessionLink link = linkFor(session, {{QString::fromLatin1(kDevice), std::nullopt}});
    EXPECT_EQ(link.state, SessionLinkState::failed);
    EXPECT_EQ(link.targets[0].errorCode, QStringLiteral("install_failed"));
    EXPECT_EQ(link.errorCode, QStringLiteral("install_failed"));
    EXPECT_FALSE(deviceKeys().contains(link.id));
}

TEST_F(DeviceLinkTest, AFailureAfterTheForwardOpenedClosesItAndLeavesNoKey)
{
    struct Case {
        const char* what;
        const char* breakIt;
        const char* mendIt;
        const char* code;
    };
    const Case cases[] = {
        // Reading the session host's ssh config blocks for good: the provision script never ends.
        {"script timeout", "rm -f \"$HOME/.ssh/config\"; mkfifo \"$HOME/.ssh/config\"", "rm -f \"$HOME/.ssh/config\"",
         "not_connected"},
        // ~/.ssh is a plain file: this computer cannot write its authorized_keys.
        {"write denied", "rm -rf \"$HOME/.ssh\" && echo > \"$HOME/.ssh\"",
         "rm -f \"$HOME/.ssh\"; mkdir -m 700 \"$HOME/.ssh\"", "local_write_denied"},
    };
    auto session = openSession();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::waitForTask(session->exec(QString::fromUtf8(c.breakIt)));
        const std::vector<quint16> candidates = forwardCandidates();
        const SessionLink link = linkDevice(session, {{QString::fromLatin1(kDevice), std::nullopt}});
        test::waitForTask(session->exec(QString::fromUtf8(c.mendIt)));
        EXPECT_EQ(link.state, SessionLinkState::failed);
        EXPECT_EQ(link.errorCode, QString::fromLatin1(c.code));
        EXPECT_EQ(link.targets.at(0).errorCode, QString::fromLatin1(c.code));
        EXPECT_FALSE(deviceKeys().contains(link.id));
        EXPECT_EQ(logged(QStringLiteral("link_failed")).last(), QString::fromLatin1(c.code));
        EXPECT_TRUE(test::waitUntil([&] { return allFree(candidates); }, 5000)) << "the forward is closed";
    }
    // The alias is free again.
    const std::vector<quint16> candidates = forwardCandidates();
    const SessionLink again = linkDevice(session, {{QString::fromLatin1(kDevice), std::nullopt}});
    EXPECT_EQ(again.state, SessionLinkState::active) << again.toString().toStdString();
    EXPECT_FALSE(allFree(candidates)) << "an active link's forward listens";
}

class DeviceWithoutServer : public DeviceLinkTest {
protected:
    void SetUp() override
    {
        // A port that nothing listens on.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        devicePort = probe.serverPort();
        probe.close();
        DeviceLinkTest::SetUp();
    }
};

TEST_F(DeviceWithoutServer, ThisComputerWithoutAnSshServerIsNotLinked)
{
    auto session = openSession();
    const SessionLink link = linkFor(session, {{QString::fromLatin1(kDevice), std::nullopt}});
    EXPECT_EQ(link.state, SessionLinkState::failed);
    EXPECT_EQ(link.targets[0].errorCode, QStringLiteral("local_sshd_unavailable"));
    EXPECT_EQ(logged(QStringLiteral("link_failed")), QStringList{QStringLiteral("local_sshd_unavailable")});
}

} // namespace
} // namespace qm
