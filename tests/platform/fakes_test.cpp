/*
 * Pins down how the in-memory platform fakes behave: what they record, which signals they emit and
 * how they fail on request. Each case builds its own FakePlatform or FakeClipboard, so no state
 * passes between cases. Failures are switched on by setting a code on the fake, after which the
 * affected calls throw the facility's exception type.
 */
#include "platform/platform_errors.h"
#include "platform/platform_services.h"

#include "support/wait_task.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace qm {
namespace {

// Other subsystems' tests rely on the fakes behaving like the real facilities where it matters.

TEST(FakePlatform, NotificationsReplaceByIdAndAClickReturnsThePayloadOnce)
{
    FakePlatform platform;
    auto& notifications = *platform.notifications;
    test::waitForTask(notifications.show({1, QStringLiteral("a"), {}, QStringLiteral("p1"), {}}));
    test::waitForTask(notifications.show({2, QStringLiteral("b"), {}, QStringLiteral("p2"), {}}));
    // Showing id 1 again drops the old entry and appends the new one: the list goes from a, b to
    // b, c, which is why index 1 holds c.
    test::waitForTask(notifications.show({1, QStringLiteral("c"), {}, QStringLiteral("p3"), {}}));
    ASSERT_EQ(notifications.shown.size(), 2);
    EXPECT_EQ(notifications.shown.at(1).title, QStringLiteral("c"));

    QSignalSpy responses(&notifications, &LocalNotifications::responded);
    // The click carries p3, the payload of the replacement, and uses the notification up, so the
    // second click on id 1 finds nothing to answer.
    notifications.click(1, QStringLiteral("QUILLMERE_SEEN"));
    notifications.click(1);
    ASSERT_EQ(responses.size(), 1);
    EXPECT_EQ(responses.at(0).at(0).value<NotificationResponse>(),
              (NotificationResponse{1, QStringLiteral("p3"), QStringLiteral("QUILLMERE_SEEN")}));

    // Id 2 is still shown, so the exception comes from the failure code and not from an unknown
    // id.
    notifications.failure = QStringLiteral("unavailable");
    EXPECT_THROW(test::waitForTask(notifications.cancel(2)), NotificationException);
}

TEST(FakePlatform, TrayClicksOnlyReachEnabledEntriesAndWindowCloseFollowsPreventClose)
{
    FakePlatform platform;
    auto& tray = *platform.tray;
    // The two flags are enabled and separator. The separator is enabled and still must not react,
    // so clicking all three ids gives one signal, from the show entry.
    const auto ids = tray.setContextMenu({{QStringLiteral("show"), QStringLiteral("Show"), true, false},
                                          {QStringLiteral("sep"), {}, true, true},
                                          {QStringLiteral("header"), QStringLiteral("None"), false, false}});
    QSignalSpy clicks(&tray, &SystemTray::menuItemClicked);
    for (int id : ids) {
        tray.clickItem(id);
    }
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_EQ(clicks.at(0).at(1).toString(), QStringLiteral("show"));

    auto& window = *platform.window;
    QSignalSpy closes(&window, &WindowManager::closeRequested);
    // Both presses emit closeRequested; preventClose decides only whether the window is hidden as
    // well.
    window.setPreventClose(true);
    window.pressClose();
    EXPECT_TRUE(window.isVisible());
    window.setPreventClose(false);
    window.pressClose();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(closes.size(), 2);
}

TEST(FakePlatform, SecureStorageFailsLikeAMissingKeyring)
{
    FakePlatform platform;
    auto& storage = *platform.secureStorage;
    test::waitForTask(storage.write(QStringLiteral("quillmere.account"), QStringLiteral("{}")));
    EXPECT_TRUE(test::waitForTask(storage.containsKey(QStringLiteral("quillmere.account"))));
    // Removing counts as a write and fails, while reading still works and finds the entry
    // untouched.
    storage.failWritesWith(QStringLiteral("access_denied"));
    EXPECT_THROW(test::waitForTask(storage.remove(QStringLiteral("quillmere.account"))), SecureStorageException);
    EXPECT_EQ(test::waitForTask(storage.read(QStringLiteral("quillmere.account"))), QStringLiteral("{}"));
    // Unlike failWritesWith, this makes reads fail too.
    storage.failWith(QStringLiteral("unavailable"));
    EXPECT_THROW(test::waitForTask(storage.read(QStringLiteral("quillmere.account"))), SecureStorageException);
    // Failed calls are logged like successful ones, and containsKey is logged as a read: that is
    // the first of the three reads.
    EXPECT_EQ(storage.calls(), (QStringList{"write:quillmere.account", "read:quillmere.account",
                                            "remove:quillmere.account", "read:quillmere.account",
                                            "read:quillmere.account"}));
}

} // namespace
} // namespace qm

namespace qm {
namespace {

TEST(FakeClipboardTest, ReadingLeavesTheTextInPlace)
{
    FakeClipboard clipboard;
    test::waitForTask(clipboard.writeText(QStringLiteral("secret")));
    EXPECT_EQ(test::waitForTask(clipboard.readText()), QStringLiteral("secret"));
    EXPECT_EQ(test::waitForTask(clipboard.readText()), QStringLiteral("secret"));
}

} // namespace
} // namespace qm
