/*
 * Runs the FreedesktopNotifications client against a test service on a private bus, each over its
 * own connection. The service records what the client sends and emits the signals a desktop would
 * send back, so both directions can be checked. Two kinds of id are in play: the application's own
 * (7, 8) and those the service gives out (41, 42), and the client has to translate between them.
 * The service must be on the bus before initialize is called, because initialize fails as
 * unavailable without one.
 */
#include "platform/freedesktop_notifications.h"
#include "platform/platform_errors.h"

#include "platform/private_session_bus.h"
#include "support/notification_service.h"
#include "support/wait_task.h"
#include "support/wait.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace qm {
namespace {

using TestNotificationServer = test::BusNotificationService;

class FreedesktopNotificationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so the tests need no check of
        // their own.
        if (!bus.running()) {
            GTEST_SKIP() << "dbus-daemon is not installed";
        }
    }

    LocalNotification approval(int id) const
    {
        // The body holds a bold tag and an ampersand, so escaped and plain text can be told apart;
        // the payload has to come back unchanged with a click.
        return LocalNotification{id,
                                 QStringLiteral("New device"),
                                 QStringLiteral("<b>Bob</b> & co"),
                                 QStringLiteral("{\"v\":1}"),
                                 {{QStringLiteral("QUILLMERE_APPROVE"), QStringLiteral("Allow")},
                                  {QStringLiteral("QUILLMERE_DENY"), QStringLiteral("Refuse")}}};
    }

    // Each test gets its own daemon, and the servers and clients made in a test body are gone
    // before it stops.
    test::PrivateSessionBus bus;
};

TEST_F(FreedesktopNotificationsTest, ShowsReplacesAndCancelsThroughTheService)
{
    TestNotificationServer server(bus.connect(QStringLiteral("server")));
    FreedesktopNotifications notifications(bus.connect(QStringLiteral("client")));
    test::waitForTask(notifications.initialize(QStringLiteral("Quillmere")));

    test::waitForTask(notifications.show(approval(7)));
    ASSERT_EQ(server.notified.size(), 1);
    const auto& first = server.notified.at(0);
    EXPECT_EQ(first.app, QStringLiteral("Quillmere"));
    // Zero asks the service for a new notification instead of replacing one.
    EXPECT_EQ(first.replaces, 0u);
    EXPECT_EQ(first.summary, QStringLiteral("New device"));
    // The service reads markup: the text is shown as written, not as markup.
    EXPECT_EQ(first.body, QStringLiteral("&lt;b&gt;Bob&lt;/b&gt; &amp; co"));
    // Actions travel as one flat list of key and label pairs. The default pair stands for a click
    // on the notification itself, so it has no label.
    EXPECT_EQ(first.actions, (QStringList{"default", "", "QUILLMERE_APPROVE", "Allow", "QUILLMERE_DENY", "Refuse"}));
    EXPECT_EQ(first.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("quillmere"));

    // The same application id replaces the service's notification; another id gets its own.
    test::waitForTask(notifications.show(approval(7)));
    test::waitForTask(notifications.show(approval(8)));
    ASSERT_EQ(server.notified.size(), 3);
    // The first show was given 41, so showing 7 again names 41 as the one to replace. Id 8 has no
    // predecessor, sends 0 and is given 42.
    EXPECT_EQ(server.notified.at(1).replaces, 41u);
    EXPECT_EQ(server.notified.at(2).replaces, 0u);

    test::waitForTask(notifications.cancel(8));
    // After the first cancel the client no longer maps 8 to 42, and 99 was never shown: neither
    // call may reach the service, which therefore sees a single close.
    test::waitForTask(notifications.cancel(8));
    test::waitForTask(notifications.cancel(99));
    EXPECT_EQ(server.closed, QList<uint>{42u});
}

TEST_F(FreedesktopNotificationsTest, ClicksComeBackWithThePayloadAndTheButton)
{
    TestNotificationServer server(bus.connect(QStringLiteral("server")));
    FreedesktopNotifications notifications(bus.connect(QStringLiteral("client")));
    test::waitForTask(notifications.initialize(QStringLiteral("Quillmere")));
    test::waitForTask(notifications.show(approval(7)));
    test::waitForTask(notifications.show(approval(8)));
    QSignalSpy responses(&notifications, &LocalNotifications::responded);

    server.emitSignal(QStringLiteral("ActionInvoked"), {41u, QStringLiteral("QUILLMERE_DENY")});
    // The default action is reported as a response without a button: the expected value has no
    // action.
    server.emitSignal(QStringLiteral("ActionInvoked"), {42u, QStringLiteral("default")});
    // Another program's notification.
    server.emitSignal(QStringLiteral("ActionInvoked"), {5u, QStringLiteral("default")});
    ASSERT_TRUE(test::waitUntil([&] { return responses.size() >= 2; }));
    // The condition never holds, so this is a plain wait of 100 ms. The foreign signal was sent
    // last and could still arrive after the count has reached two.
    test::waitUntil([] { return false; }, 100);
    ASSERT_EQ(responses.size(), 2);
    EXPECT_EQ(responses.at(0).at(0).value<NotificationResponse>(),
              (NotificationResponse{7, QStringLiteral("{\"v\":1}"), QStringLiteral("QUILLMERE_DENY")}));
    EXPECT_EQ(responses.at(1).at(0).value<NotificationResponse>(),
              (NotificationResponse{8, QStringLiteral("{\"v\":1}"), std::nullopt}));

    // Once the service has closed a notification, cancelling it sends nothing.
    server.emitSignal(QStringLiteral("NotificationClosed"), {41u, 2u});
    // Gives the signal time to arrive. If cancel ran first, the client would still hold 41 and
    // send a close request.
    test::waitUntil([] { return false; }, 100);
    test::waitForTask(notifications.cancel(7));
    EXPECT_TRUE(server.closed.isEmpty());
    // Clicks received while running do not count as the click that launched the program.
    EXPECT_EQ(test::waitForTask(notifications.launchResponse()), std::nullopt);
}

TEST_F(FreedesktopNotificationsTest, AClickThatOvertakesTheReplyToNotifyIsStillAnswered)
{
    TestNotificationServer server(bus.connect(QStringLiteral("server")));
    FreedesktopNotifications notifications(bus.connect(QStringLiteral("client")));
    test::waitForTask(notifications.initialize(QStringLiteral("Quillmere")));
    QSignalSpy responses(&notifications, &LocalNotifications::responded);
    // Runs before the service answers Notify, so the click arrives while the client does not yet
    // know which id its notification got. It has to keep the early click and match it once the
    // reply brings the id; the click on 5 matches nothing and must be dropped.
    server.beforeReply = [&](uint id) {
        server.emitSignal(QStringLiteral("ActionInvoked"), {id, QStringLiteral("QUILLMERE_APPROVE")});
        // Another program's click in the same moment stays unanswered.
        server.emitSignal(QStringLiteral("ActionInvoked"), {5u, QStringLiteral("default")});
    };
    test::waitForTask(notifications.show(approval(7)));
    ASSERT_TRUE(test::waitUntil([&] { return !responses.isEmpty(); }));
    test::waitUntil([] { return false; }, 100);
    ASSERT_EQ(responses.size(), 1);
    EXPECT_EQ(responses.at(0).at(0).value<NotificationResponse>(),
              (NotificationResponse{7, QStringLiteral("{\"v\":1}"), QStringLiteral("QUILLMERE_APPROVE")}));
}

TEST_F(FreedesktopNotificationsTest, PlainServicesGetPlainTextAndNoButtons)
{
    TestNotificationServer server(bus.connect(QStringLiteral("server")));
    // Set before initialize. A service that announces neither markup nor actions gets the body
    // unescaped, since it would show the escapes literally, and not even the default action.
    server.capabilities = {QStringLiteral("body")};
    FreedesktopNotifications notifications(bus.connect(QStringLiteral("client")));
    test::waitForTask(notifications.initialize(QStringLiteral("Quillmere")));
    test::waitForTask(notifications.show(approval(1)));
    ASSERT_EQ(server.notified.size(), 1);
    EXPECT_EQ(server.notified.at(0).body, QStringLiteral("<b>Bob</b> & co"));
    EXPECT_TRUE(server.notified.at(0).actions.isEmpty());
}

TEST_F(FreedesktopNotificationsTest, WithoutAServiceNotificationsAreUnavailable)
{
    FreedesktopNotifications notifications(bus.connect(QStringLiteral("client")));
    try {
        test::waitForTask(notifications.show(approval(1)));
        // FAIL leaves the test function at once, so the second half runs only if show has thrown.
        FAIL() << "show before initialize";
    } catch (const NotificationException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("unavailable"));
    }
    try {
        // The bus itself works but nobody offers the notification service, and that gives the same
        // code as calling show too early.
        test::waitForTask(notifications.initialize(QStringLiteral("Quillmere")));
        FAIL() << "no service runs on this bus";
    } catch (const NotificationException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("unavailable"));
    }
}

} // namespace
} // namespace qm
