/*
 * Checks which events turn into notices, and when a repeat merges, replaces or is ignored. Each
 * test changes a fake session, vault, account or update source; NotificationSources reacts and
 * writes to the notification store in the container, which the test reads back by notice id. The
 * fakes exist before start() is called, so a test can prepare a state that the sources find on
 * their first look. Some reactions are immediate and are checked at once, while sync errors and
 * device reports come later and are waited for.
 */
#include "fake_account.h"
#include "fake_session.h"
#include "shell_fixture.h"

#include "ui/state/account_events.h"
#include "ui/shell/notice_sources.h"
#include "ui/state/notifications.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"
#include "../app/test_engine.h"
#include "support/wait.h"
#include "support/wait_task.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using test::NoticeFakeSession;

// The shared fakes are held both here and in the engine services, so a change made through a field
// is what the sources see. Tests call start() themselves, since some need to set up the vault
// first.
class NoticeSourcesTest : public ::testing::Test {
protected:
    void start(bool localShare = false)
    {
        EngineServices services = test::bundleWith(vault);
        services.account = account;
        services.sessions = sessions;
        services.updates = updates;
        services.updateInstaller = updates->installer;
        std::vector<providers::Override> overrides{engineProvider.overrideWithValue(services),
                                               localPrefsProvider.overrideWithValue(prefs)};
        if (localShare) {
            overrides.push_back(localShareProvider.overrideWithValue(test::opaqueHandle<LocalShareActions>()));
        }
        container = std::make_unique<providers::ProviderContainer>(std::move(overrides));
        // The store finishes loading before the sources exist, so what they raise goes into a
        // loaded store.
        test::waitForTask(store().whenLoaded());
        sources = std::make_unique<NotificationSources>(*container);
    }
    // The sources were built on the container, so they go first. A test may already have reset
    // them, which makes this reset do nothing.
    ~NoticeSourcesTest() override
    {
        sources.reset();
        container.reset();
    }

    // Valid only after start(), which creates the container.
    Notifications& store() { return container->notifier(notificationsProvider); }
    NoticeList notices() { return container->read(notificationsProvider); }
    std::optional<QmNotice> find(const QString& id)
    {
        for (const QmNotice& n : notices()) {
            if (n.id == id) {
                return n;
            }
        }
        return std::nullopt;
    }
    // Replaces the whole list: a session that is not passed again has left it.
    void open(std::vector<TerminalSessionPtr> list) { sessions->sessions().set(std::move(list)); }
    // The item id is the device id with a prefix: dev-new is stored as key-dev-new. Notices are
    // looked up by the device id, dropItem() by the item id.
    void deviceKey(const QString& deviceId, const QString& name)
    {
        DeviceKeyItem key;
        key.id = QStringLiteral("key-") + deviceId;
        key.deviceId = deviceId;
        key.deviceName = name;
        vault->arrive(VaultItem(key));
    }
    void dropItem(const QString& id)
    {
        std::erase_if(vault->items, [&id](const auto& item) { return std::visit([](const auto& i) { return i.id; }, *item) == id; });
        // The erase works directly on the fake's list, so the change is announced separately.
        vault->bump();
    }

    std::shared_ptr<test::ItemVault> vault = std::make_shared<test::ItemVault>();
    std::shared_ptr<test::FakeAccount> account = std::make_shared<test::FakeAccount>();
    std::shared_ptr<EmptySessionManager> sessions = std::make_shared<EmptySessionManager>();
    std::shared_ptr<test::HeldPrefs> prefs = std::make_shared<test::HeldPrefs>();
    std::shared_ptr<test::FakeUpdates> updates = std::make_shared<test::FakeUpdates>();
    std::unique_ptr<providers::ProviderContainer> container;
    std::unique_ptr<NotificationSources> sources;
};

TEST_F(NoticeSourcesTest, AFailedLinkRaisesAHostNoticeThatMergesWhenItFailsAgain)
{
    start();
    // The three sessions cover a vault host, a session without a host id and a failure without a
    // reason.
    auto vaultHost = std::make_shared<NoticeFakeSession>(QStringLiteral("s1"), QStringLiteral("h1"));
    auto direct = std::make_shared<NoticeFakeSession>(QStringLiteral("s2"), std::nullopt, QStringLiteral("10.0.0.9"));
    auto noReason = std::make_shared<NoticeFakeSession>(QStringLiteral("s3"), QStringLiteral("h3"));
    open({vaultHost, direct, noReason});

    vaultHost->setLink(LinkState::reconnecting, QStringLiteral("timeout"), 1);
    // A link that is still retrying raises nothing, even with a reason set.
    EXPECT_TRUE(notices().empty());
    vaultHost->usePath(HostPath{QStringLiteral("lan"), QStringLiteral("192.168.1.5"), 22});
    vaultHost->setLink(LinkState::failed, QStringLiteral("auth_failed"), 2);
    direct->setLink(LinkState::failed, QStringLiteral("host_key_changed"));
    noReason->setLink(LinkState::failed);

    // The id uses the host id h1, not the session id s1. The direct session has no host id, so its
    // notice falls back to the session id s2.
    const auto failed = find(QStringLiteral("host_failed:h1"));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, QmNoticeKind::error);
    EXPECT_EQ(failed->code, QStringLiteral("host_failed"));
    EXPECT_EQ(failed->args, (QMap<QString, QString>{{"host", "web-1"}, {"reason", "auth_failed"}, {"hostId", "h1"}}));
    // The parts are endpoint, address of the path in use, reason and attempt. Missing parts are
    // left out along with their separator, down to the bare endpoint for s3.
    EXPECT_EQ(failed->detail, QStringLiteral("ada@10.0.0.5:22 · 192.168.1.5 · auth_failed · attempt 2"));
    EXPECT_EQ(failed->action, QmNoticeAction::openHost);

    const auto hostKey = find(QStringLiteral("host_key_changed:s2"));
    ASSERT_TRUE(hostKey);
    EXPECT_EQ(hostKey->kind, QmNoticeKind::warning);
    EXPECT_EQ(hostKey->args, (QMap<QString, QString>{{"host", "10.0.0.9"}, {"reason", "host_key_changed"}}));
    // Without a host id there is no host to open, so the notice has neither a hostId argument nor
    // an action.
    EXPECT_EQ(hostKey->action, std::nullopt);
    EXPECT_EQ(hostKey->detail, QStringLiteral("ada@10.0.0.5:22 · host_key_changed"));

    const auto bare = find(QStringLiteral("host_failed:h3"));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->args.contains(QStringLiteral("reason")));
    EXPECT_EQ(bare->detail, QStringLiteral("ada@10.0.0.5:22"));

    // Failing again on a later attempt merges: the count rises and it is unread again.
    test::waitForTask(store().markAllRead());
    vaultHost->setLink(LinkState::reconnecting, QStringLiteral("timeout"), 3);
    vaultHost->setLink(LinkState::failed, QStringLiteral("auth_failed"), 3);
    // The count is the number of times the notice was raised, not the attempt: attempts 2 and 3
    // make a count of 2.
    EXPECT_EQ(find(QStringLiteral("host_failed:h1"))->count, 2);
    EXPECT_FALSE(find(QStringLiteral("host_failed:h1"))->readAt);

    // A session that left the list raises nothing more.
    open({direct});
    vaultHost->setLink(LinkState::reconnecting);
    vaultHost->setLink(LinkState::failed, QStringLiteral("auth_failed"), 4);
    // A third failure would have made this 3 if the sources still followed the session.
    EXPECT_EQ(find(QStringLiteral("host_failed:h1"))->count, 2);
}

TEST_F(NoticeSourcesTest, OnlyDeviceKeysThatArriveAfterTheFirstLookAndAreNotThisDeviceRaiseANotice)
{
    vault->setStatus(VaultStatus::locked);
    // This key is in the vault before the sources start, so it belongs to what they find on the
    // first look.
    deviceKey(QStringLiteral("dev-old"), QStringLiteral("Old laptop"));
    start(true);
    vault->setStatus(VaultStatus::unlocked); // the first look: nothing raised
    EXPECT_TRUE(notices().empty());

    deviceKey(QStringLiteral("dev-here"), QStringLiteral("This computer")); // this device's own key
    EXPECT_TRUE(notices().empty());
    deviceKey(QStringLiteral("dev-new"), QStringLiteral("Pixel 9"));
    auto added = find(QStringLiteral("trusted_device_added:dev-new"));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->kind, QmNoticeKind::warning);
    EXPECT_EQ(added->args, (QMap<QString, QString>{{"device", "Pixel 9"}}));
    EXPECT_EQ(added->action, QmNoticeAction::openAccount);
    // The notice is there at once, but the report to the account arrives later.
    ASSERT_TRUE(test::waitUntil([&] { return account->reports.size() == 1u; }));
    EXPECT_EQ(account->reports[0], (QStringList{"trusted_device_added", "dev-new", "Pixel 9"}));

    // Locked, nothing is looked at; a key that goes and comes back raises it again.
    dropItem(QStringLiteral("key-dev-new"));
    deviceKey(QStringLiteral("dev-new"), QStringLiteral("Pixel 9"));
    EXPECT_EQ(find(QStringLiteral("trusted_device_added:dev-new"))->count, 2);
    // The second arrival merged into the notice with the same id, and neither dev-old nor dev-here
    // added one.
    EXPECT_EQ(notices().size(), 1u);
}

TEST_F(NoticeSourcesTest, WithoutLocalSharingANewDeviceIsNotReported)
{
    start(false);
    vault->setStatus(VaultStatus::unlocked);
    // Announces the vault without a new key in it, so that dev-new arrives after the first look.
    vault->bump();
    deviceKey(QStringLiteral("dev-new"), QStringLiteral("Pixel 9"));
    EXPECT_TRUE(find(QStringLiteral("trusted_device_added:dev-new")));
    // The condition is never true, so this is a plain short wait that gives an unwanted report
    // time to arrive. Its result is ignored.
    test::waitUntil([] { return false; }, 20);
    EXPECT_TRUE(account->reports.empty());
}

TEST_F(NoticeSourcesTest, AnUpdateNoticeReplacesOlderOnesAndIsRaisedOncePerVersion)
{
    start();
    selfupdate::ReleaseInfo older = test::release(QStringLiteral("1.3.9"));
    updates->offer(older);
    ASSERT_TRUE(find(QStringLiteral("update_available:1.3.9")));

    selfupdate::ReleaseInfo next = test::release(QStringLiteral("1.4.0"));
    // The two lengths sit on either side of the limit: 2001 characters are cut to 2000, while
    // exactly 2000 are kept whole.
    next.notes = {{QStringLiteral("en"), QString(2001, QLatin1Char('e'))}, {QStringLiteral("fr"), QString(2000, QLatin1Char('f'))}};
    updates->offer(next);
    EXPECT_FALSE(find(QStringLiteral("update_available:1.3.9")));
    auto offered = find(QStringLiteral("update_available:1.4.0"));
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->kind, QmNoticeKind::info);
    EXPECT_EQ(offered->action, QmNoticeAction::downloadUpdate);
    EXPECT_EQ(offered->args.value(QStringLiteral("notes_en")).size(), 2000);
    EXPECT_EQ(offered->args.value(QStringLiteral("notes_fr")), next.allNotes().value(QStringLiteral("fr")));
    EXPECT_EQ(offered->args.value(QStringLiteral("url")), QStringLiteral("https://example.org/q.tar.gz"));
    EXPECT_EQ(offered->args.value(QStringLiteral("channel")), QStringLiteral("direct"));

    // The same version again, even with other notes: nothing changes.
    test::waitForTask(store().markRead(offered->id));
    selfupdate::ReleaseInfo again = next;
    again.notes = {{QStringLiteral("en"), QStringLiteral("other")}};
    updates->offer(again);
    // The notice is still read and still holds the first notes, so the repeated offer did not
    // touch it.
    EXPECT_TRUE(find(offered->id)->readAt);
    EXPECT_EQ(find(offered->id)->args.value(QStringLiteral("notes_en")).size(), 2000);

    // Cleared by the user: the next check raises it again, unread.
    test::waitForTask(store().clear());
    // An update that can be installed in place gets the channel install and no url or action,
    // where the earlier offer had direct, a url and downloadUpdate.
    updates->canInstall = true;
    updates->offer(test::release(QStringLiteral("1.4.0"), std::nullopt));
    offered = find(QStringLiteral("update_available:1.4.0"));
    ASSERT_TRUE(offered);
    EXPECT_FALSE(offered->readAt);
    EXPECT_EQ(offered->action, std::nullopt);
    EXPECT_FALSE(offered->args.contains(QStringLiteral("url")));
    EXPECT_EQ(offered->args.value(QStringLiteral("channel")), QStringLiteral("install"));

    // The platform's own updater tells the user itself.
    test::waitForTask(store().clear());
    updates->mode = selfupdate::UpdateInstallMode::sparkle;
    // The version is new and the store was just cleared, so only the install mode can keep this
    // notice away.
    updates->offer(test::release(QStringLiteral("1.5.0")));
    EXPECT_TRUE(notices().empty());
}

TEST_F(NoticeSourcesTest, AnExpiredSessionIsOneNoticeUntilTheUserRemovesIt)
{
    start();
    account->status().set(AccountStatus::sessionExpired);
    account->status().set(AccountStatus::signedIn);
    // The second expiry finds the notice still in the store and leaves its count at 1, unlike a
    // host failure, which counts up.
    account->status().set(AccountStatus::sessionExpired);
    ASSERT_EQ(notices().size(), 1u);
    EXPECT_EQ(notices()[0].id, QStringLiteral("session_expired"));
    EXPECT_EQ(notices()[0].count, 1);
    EXPECT_EQ(notices()[0].action, QmNoticeAction::openAccount);
    test::waitForTask(store().clear());
    account->status().set(AccountStatus::signedOut);
    // With the notice cleared, the next expiry raises it again.
    account->status().set(AccountStatus::sessionExpired);
    EXPECT_EQ(notices().size(), 1u);
}

TEST_F(NoticeSourcesTest, SyncErrorsAreCheckedOncePerTurnAndKeepTheirDetail)
{
    start();
    // The three changes are made before the event loop runs again, so they lead to one check and a
    // count of 1. With no error code the id ends in unexpected and there are no arguments.
    account->syncErrorDetail().set(QStringLiteral("HTTP 500"));
    account->syncStatus().set(SyncStatus::error);
    account->syncErrorCode().set(std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return !notices().empty(); }));
    // Leaves time for a second, unwanted check to raise the count.
    test::waitUntil([] { return false; }, 20);
    ASSERT_EQ(notices().size(), 1u);
    EXPECT_EQ(notices()[0].id, QStringLiteral("sync_error:unexpected"));
    EXPECT_EQ(notices()[0].count, 1);
    EXPECT_TRUE(notices()[0].args.isEmpty());
    EXPECT_EQ(notices()[0].detail, QStringLiteral("HTTP 500"));
    EXPECT_EQ(notices()[0].action, QmNoticeAction::retrySync);

    // The same error seen again without a detail keeps the earlier one.
    account->syncErrorDetail().set(std::nullopt);
    account->syncStatus().set(SyncStatus::syncing);
    // Passing through syncing makes this a new occurrence of the same error, so the count goes to
    // 2.
    account->syncStatus().set(SyncStatus::error);
    ASSERT_TRUE(test::waitUntil([&] { return notices()[0].count == 2; }));
    EXPECT_EQ(notices()[0].detail, QStringLiteral("HTTP 500"));

    // The status is still error, so the new code alone is enough. It gives a second notice with
    // its own id, hence the lookup by id instead of by index.
    account->syncErrorCode().set(QStringLiteral("quota_exceeded"));
    ASSERT_TRUE(test::waitUntil([&] { return find(QStringLiteral("sync_error:quota_exceeded")).has_value(); }));
    EXPECT_EQ(find(QStringLiteral("sync_error:quota_exceeded"))->args.value(QStringLiteral("code")), QStringLiteral("quota_exceeded"));
}

TEST_F(NoticeSourcesTest, ThePollerFollowsTheAccountAndStopsWithTheSources)
{
    start();
    auto poller = container->read(accountEventsProvider);
    EXPECT_TRUE(poller->running()); // signed in at start
    EXPECT_EQ(poller->email(), QStringLiteral("ada@example.org"));
    account->status().set(AccountStatus::signedOut);
    EXPECT_FALSE(poller->running());
    account->status().set(AccountStatus::signedIn);
    EXPECT_TRUE(poller->running());
    // The account is still signed in and the container still exists, so it is the end of the
    // sources that stops the poller.
    sources.reset();
    EXPECT_FALSE(poller->running());
}

} // namespace
} // namespace qm
