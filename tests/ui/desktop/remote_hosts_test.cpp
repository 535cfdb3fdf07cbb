// The remote-access, remote-mirror and presence hosts over the real account service, relay
// listener, host publisher and presence confirmer, talking to the fake account server and its
// relay on 127.0.0.1: remote access follows sign-in and the device setting, the terminals other
// devices opened here show up once, and every relay dial waits for the user's proof of presence.

#include "../screens/account/account_fixture.h"

#include "core/presence_confirmer.h"
#include "links/fixed_share.h"
#include "links/host_publisher.h"
#include "links/relay_listener.h"
#include "links/relay_ticket.h"
#include "links/share_actions.h"
#include "ssh/relay_socket.h"
#include "ssh/ssh_transport.h"
#include "support/fake_relay_broker.h"
#include "support/wait.h"
#include "ui/desktop/desktop_lifecycle.h"
#include "ui/desktop/remote_hosts.h"
#include "vault/vault_ids.h"
#include "ui/shell/app_lock.h"
#include "ui/shell/shell_fakes.h"
#include "ui/state/device_settings.h"
#include "ui/state/nav_state.h"
#include "ui/state/notifications.h"

#include <QDir>

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::waitForTask;
using test::waitUntil;

const QString kOtherDevice = QStringLiteral("22222222-2222-4222-8222-222222222222");

// The operating system's user verification as the test sets it.
class TestAuthGate final : public LocalAuthGate {
public:
    QCoro::Task<QuickUnlockKind> kind() override { co_return present ? QuickUnlockKind::fingerprint : QuickUnlockKind::none; }
    QCoro::Task<bool> available() override { co_return present; }
    QCoro::Task<bool> authenticate(QString reason) override
    {
        reasons << reason;
        last = error;
        co_return answer;
    }
    std::optional<QString> lastError() const override { return last; }

    bool present = true;
    bool answer = true;
    std::optional<QString> error;
    std::optional<QString> last;
    QStringList reasons;
};

class RemoteHostsTest : public test::AccountScreensTest {
protected:
    void SetUp() override
    {
        test::AccountScreensTest::SetUp();
        ASSERT_TRUE(broker.start());
        relayClient = std::make_shared<RemoteRelayClient>(client);
        RelayListener::Options options = RelayListener::optionsFor(relayClient, nullptr);
        options.retryBase = 50ms;
        options.localConnectTimeout = 500ms;
        listener = std::make_shared<RelayListener>(options);
        LocalHostPublisher::Services publishing;
        publishing.facts = std::make_shared<test::FixedShare>(home.path());
        publishing.accountStatus = &account->status();
        publishing.deviceId = [account = account] { return account->deviceId(); };
        publishing.activeDevices = [account = account]() -> QCoro::Task<QSet<QString>> {
            QSet<QString> ids;
            if (const auto id = account->deviceId()) {
                ids.insert(*id);
            }
            co_return ids;
        };
        publishing.deviceName = QStringLiteral("Workstation");
        publishing.groupLabel = QStringLiteral("My devices");
        publishing.vault = vault.get();
        publisher = std::make_shared<LocalHostPublisher>(std::move(publishing));
        confirmer = std::make_shared<PresenceConfirmer>(PresenceConfirmer::kDefaultGrace, [this] { return clockNow; });
        services.remoteAccess = std::make_shared<EngineRemoteAccessActions>(listener, publisher);
        services.localShare = std::make_shared<EngineLocalShareActions>(publisher);
        services.presence = confirmer;
        services.sessions = sessions;
        // What the engine hands the SSH connector: presence first, then the ticket and the socket.
        dialer = std::make_unique<RelayDialer>(
            [relay = relayClient](QString deviceId) -> QCoro::Task<RelayTicket> {
                RelayTicket ticket = co_await relay->connect(std::move(deviceId));
                co_return ticket;
            },
            &openRelayWebSocket,
            presenceCheckOf(confirmer),
            [](QString deviceId) { return deviceId == kOtherDevice ? QStringLiteral("Phone") : QStringLiteral("Tablet"); });
    }

    void TearDown() override
    {
        test::AccountScreensTest::TearDown();
        waitForTask(listener->setEnabled(false));
    }

    void start()
    {
        auto prefs = std::make_shared<SharedPrefsLocalPrefs>(
            [store = memory] { return std::static_pointer_cast<KeyValuePreferences>(store); });
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(services),
            localPrefsProvider.overrideWithValue(std::static_pointer_cast<LocalPrefs>(prefs)),
            localAuthGateProvider.overrideWithValue(std::static_pointer_cast<LocalAuthGate>(gate))});
        waitForTask(container->notifier(deviceSettingsProvider).whenLoaded());
        // The chain as the application root builds it.
        presenceHost = new PresenceConfirmHost(*container, new QWidget);
        mirror = new RemoteMirrorHost(*container, presenceHost);
        root = place(new RemoteAccessHost(*container, mirror));
        QCoreApplication::processEvents();
    }

    // The interface goes: what a restart of it does.
    void stop()
    {
        closeRoutes();
        delete root;
        root = nullptr;
        container.reset();
    }

    void pause(int ms = 150) { waitUntil([] { return false; }, ms); }
    DeviceSettingsController& device() { return container->notifier(deviceSettingsProvider); }
    RemoteAccessState remoteState() { return services.remoteAccess->state().value(); }
    QString ownId() { return account->deviceId().value_or(QString()); }

    // "ticket" when presence let the dial through to the relay, else the dial's failure.
    QString dial(const QString& deviceId)
    {
        const int before = broker.dialTickets();
        QString failure;
        try {
            waitForTask(dialer->dial(deviceId, 3000ms));
        } catch (const SshConnectException& e) {
            failure = e.detail().value_or(QString());
        }
        return broker.dialTickets() > before ? QStringLiteral("ticket") : failure;
    }

    QString localHostId() { return services.localShare->info().value().hostId.value_or(QString()); }

    LiveSessionItem liveItem(const QString& sessionId, std::chrono::seconds seenAgo = 120s)
    {
        LiveSessionItem item;
        item.id = QStringLiteral("live-") + sessionId;
        item.hostId = localHostId();
        item.sessionId = sessionId;
        item.persistence = SessionPersistence::tmux;
        item.deviceId = kOtherDevice;
        item.deviceName = QStringLiteral("Phone");
        item.title = QStringLiteral("desk");
        item.startedAt = nowUtc() - 600s;
        item.lastSeenAt = nowUtc() - seenAgo;
        return item;
    }
    void announce(const LiveSessionItem& item) { waitForTask(vault->upsert(VaultItem(item))); }
    QStringList noticeIds()
    {
        QStringList ids;
        for (const QmNotice& notice : container->read(notificationsProvider)) {
            ids << notice.id;
        }
        return ids;
    }

    QTemporaryDir home;
    test::FakeRelayBroker broker{server};
    std::shared_ptr<RemoteRelayClient> relayClient;
    std::shared_ptr<RelayListener> listener;
    std::shared_ptr<LocalHostPublisher> publisher;
    std::chrono::steady_clock::time_point clockNow = std::chrono::steady_clock::now();
    std::shared_ptr<PresenceConfirmer> confirmer;
    std::unique_ptr<RelayDialer> dialer;
    std::shared_ptr<test::FakeSessionManager> sessions = std::make_shared<test::FakeSessionManager>();
    std::shared_ptr<TestAuthGate> gate = std::make_shared<TestAuthGate>();
    PresenceConfirmHost* presenceHost = nullptr;
    RemoteMirrorHost* mirror = nullptr;
    QPointer<RemoteAccessHost> root;
};

// Quitting goes through the desktop lifecycle, which reaches this computer's sharing through the
// engine's local-share actions: the presence record turns offline and is synced.
TEST_F(RemoteHostsTest, QuittingTakesThisComputerOfflineAndSyncsIt)
{
    start();
    signInDirectly();
    waitForTask(publisher->refresh());
    const QString id = VaultIds::devicePresence(ownId(), publisher->localHostId());
    ASSERT_TRUE(waitUntil([&] {
        const auto presence = vault->byId<DevicePresenceItem>(id);
        return presence && presence->online;
    }, 10000));
    const auto syncedBefore = account->lastSyncedAt();

    waitForTask(container->read(desktopLifecycleProvider)->announceOffline());
    const auto presence = vault->byId<DevicePresenceItem>(id);
    ASSERT_TRUE(presence);
    EXPECT_FALSE(presence->online);
    ASSERT_TRUE(account->lastSyncedAt().has_value());
    EXPECT_TRUE(!syncedBefore || *account->lastSyncedAt() > *syncedBefore) << "the offline record is synced at once";
}

TEST_F(RemoteHostsTest, RemoteAccessFollowsSignInAndTheDeviceSetting)
{
    start();
    pause();
    // Signed out, switch at its default (off): nothing listens.
    EXPECT_FALSE(container->read(remoteAccessEnabledProvider));
    EXPECT_EQ(broker.listenTickets(), 0);

    // Signing in leaves it off until the user asks.
    signInDirectly();
    pause();
    EXPECT_FALSE(container->read(remoteAccessEnabledProvider));
    EXPECT_EQ(broker.listenTickets(), 0);
    EXPECT_EQ(remoteState(), RemoteAccessState::off);

    waitForTask(device().setRemoteAccess(true));
    EXPECT_TRUE(container->read(remoteAccessEnabledProvider));
    ASSERT_TRUE(waitUntil([&] { return broker.listening(ownId()) && remoteState() == RemoteAccessState::listening; }));

    waitForTask(device().setRemoteAccess(false));
    ASSERT_TRUE(waitUntil([&] { return !broker.listening(ownId()) && remoteState() == RemoteAccessState::off; }));

    // Switched on again, then signed out: off with the sign-out.
    waitForTask(device().setRemoteAccess(true));
    ASSERT_TRUE(waitUntil([&] { return broker.listening(ownId()); }));
    const QString id = ownId();
    waitForTask(account->signOut(false));
    ASSERT_TRUE(waitUntil([&] { return !broker.listening(id) && remoteState() == RemoteAccessState::off; }));
    EXPECT_TRUE(container->read(deviceSettingsProvider).remoteAccess); // the setting itself stays
}

TEST_F(RemoteHostsTest, TheMirrorOpensEachAnnouncedSessionOnceInTheRightPlace)
{
    signInDirectly();
    start();
    ASSERT_TRUE(waitUntil([&] { return !localHostId().isEmpty(); }, 5000));

    // Nothing of these opens: stale, not kept, started here, detached, another host.
    struct Case {
        const char* why;
        std::function<void(LiveSessionItem&)> edit;
    };
    const std::vector<Case> ignored{
        {"seen 200 s ago", [](LiveSessionItem& i) { i.lastSeenAt = nowUtc() - 200s; }},
        {"not kept", [](LiveSessionItem& i) { i.persistence = SessionPersistence::none; }},
        {"started here", [this](LiveSessionItem& i) { i.deviceId = ownId(); }},
        {"detached", [](LiveSessionItem& i) { i.detachedAt = nowUtc() - 10s; }},
        {"another host", [](LiveSessionItem& i) { i.hostId = QStringLiteral("h-elsewhere"); }},
    };
    int n = 0;
    for (const Case& c : ignored) {
        LiveSessionItem item = liveItem(QStringLiteral("ignored%1aaaaa").arg(n++).left(12));
        c.edit(item);
        announce(item);
        pause(50);
        EXPECT_TRUE(sessions->liveOpens.isEmpty()) << c.why;
    }
    EXPECT_TRUE(mirror->handled().isEmpty());

    // With the mirror off nothing opens and nothing is noted, so switching it on opens it at the
    // next vault change.
    waitForTask(device().setMirrorRemote(false));
    announce(liveItem(QStringLiteral("abcdefghijkl")));
    pause(50);
    EXPECT_TRUE(sessions->liveOpens.isEmpty());
    EXPECT_TRUE(mirror->handled().isEmpty());
    waitForTask(device().setMirrorRemote(true));
    announce(liveItem(QStringLiteral("abcdefghijkl"), 100s)); // the next heartbeat
    ASSERT_TRUE(waitUntil([&] { return sessions->liveOpens.size() == 1; }));
    EXPECT_EQ(sessions->liveOpens.front(), QStringLiteral("live-abcdefghijkl"));
    ASSERT_TRUE(waitUntil([&] { return !mirror->busy(); }));
    // No session was focused: the opened one is in front, on the sessions tab.
    const NavState nav = container->read(navProvider);
    EXPECT_EQ(nav.target, WorkspaceTarget(SessionTarget{QStringLiteral("live-live-abcdefghijkl")}));
    EXPECT_EQ(nav.phoneTab, PhoneTab::sessions);
    EXPECT_TRUE(nav.phoneSessionOpen);
    EXPECT_EQ(noticeIds(), QStringList{QStringLiteral("remote_terminal_opened:abcdefghijkl")});
    const QmNotice notice = container->read(notificationsProvider).front();
    EXPECT_EQ(notice.code, QStringLiteral("remote_terminal_opened"));
    EXPECT_EQ(notice.args.value(QStringLiteral("device")), QStringLiteral("Phone"));

    // The same session after the next sync: nothing more.
    announce(liveItem(QStringLiteral("abcdefghijkl"), 5s));
    pause(50);
    EXPECT_EQ(sessions->liveOpens.size(), 1);
    EXPECT_EQ(noticeIds().size(), 1);

    // With a session focused, a second one goes to the right-hand pane and the first stays.
    announce(liveItem(QStringLiteral("mnopqrstuvwx")));
    ASSERT_TRUE(waitUntil([&] { return sessions->liveOpens.size() == 2 && !mirror->busy(); }));
    const NavState split = container->read(navProvider);
    EXPECT_EQ(split.target, WorkspaceTarget(SessionTarget{QStringLiteral("live-live-abcdefghijkl")}));
    EXPECT_EQ(split.secondarySessionId, QStringLiteral("live-live-mnopqrstuvwx"));

    // One that fails to open is skipped and not tried again.
    sessions->failure = std::make_exception_ptr(std::runtime_error("host gone"));
    announce(liveItem(QStringLiteral("failingsessi")));
    ASSERT_TRUE(waitUntil([&] { return sessions->liveOpens.size() == 3 && !mirror->busy(); }));
    announce(liveItem(QStringLiteral("failingsessi"), 3s));
    pause(50);
    EXPECT_EQ(sessions->liveOpens.size(), 3);
    EXPECT_EQ(noticeIds().size(), 2);
}

TEST_F(RemoteHostsTest, EveryRelayDialWaitsForTheUsersProofOfPresence)
{
    signInDirectly();
    // Before the host installs its question, no dial gets through.
    EXPECT_EQ(dial(kOtherDevice), QStringLiteral("relay not_confirmed"));
    start();
    ASSERT_TRUE(waitUntil([&] { return presenceHost->installed(); }));

    // Confirmed once, then not asked again within the window.
    EXPECT_EQ(dial(kOtherDevice), QStringLiteral("ticket"));
    EXPECT_EQ(gate->reasons, QStringList{QStringLiteral("Open a terminal on Phone")});
    clockNow += 800s;
    EXPECT_EQ(dial(kOtherDevice), QStringLiteral("ticket"));
    EXPECT_EQ(gate->reasons.size(), 1);

    // Refused, and failed with the system's error: no ticket either way.
    const QString tablet = QStringLiteral("33333333-3333-4333-8333-333333333333");
    gate->answer = false;
    EXPECT_EQ(dial(tablet), QStringLiteral("relay not_confirmed"));
    gate->error = QStringLiteral("PlatformException: sensor unavailable");
    EXPECT_EQ(dial(tablet), QStringLiteral("relay presence_error PlatformException: sensor unavailable"));
    EXPECT_EQ(gate->reasons.size(), 3);

    // Unlocking the application renews the window of every device already confirmed.
    gate->answer = true;
    gate->error.reset();
    clockNow += 800s;
    container->notifier(appLockProvider).proved();
    QCoreApplication::processEvents();
    clockNow += 800s;
    EXPECT_EQ(dial(kOtherDevice), QStringLiteral("ticket"));
    EXPECT_EQ(gate->reasons.size(), 3);

    // Signing out forgets every confirmation.
    waitForTask(account->signOut(false));
    ASSERT_TRUE(waitUntil([&] { return !confirmer->remembers(kOtherDevice); }));
}

TEST_F(RemoteHostsTest, WithoutTheSystemsCheckTheMasterPasswordProvesPresence)
{
    gate->present = false;
    signInDirectly();
    start();
    ASSERT_TRUE(waitUntil([&] { return presenceHost->installed(); }));
    // No way to ask for the master password: refused, never allowed unasked.
    EXPECT_EQ(dial(kOtherDevice), QStringLiteral("relay not_confirmed"));
    EXPECT_TRUE(gate->reasons.isEmpty());

    installRelayMachines();
    stop();
    EXPECT_FALSE(confirmer->hasConfirm()); // removed with the view
    start();
    ASSERT_TRUE(waitUntil([&] { return presenceHost->installed(); }));

    auto answering = dialer->dial(kOtherDevice, 3000ms);
    ASSERT_TRUE(waitUntil([&] { return find("cli-master-password-field") != nullptr; }));
    type(QStringLiteral("cli-master-password-field"), test::kAccountPassword);
    click(QStringLiteral("cli-master-password-ok"));
    try {
        waitForTask(std::move(answering));
    } catch (const SshConnectException& e) {
        // Past presence, the unknown device's relay may close; what counts is the ticket.
        EXPECT_FALSE(e.detail().value_or(QString()).contains(QStringLiteral("not_confirmed")));
    }
    EXPECT_EQ(broker.dialTickets(), 1);
}

} // namespace
} // namespace qm
