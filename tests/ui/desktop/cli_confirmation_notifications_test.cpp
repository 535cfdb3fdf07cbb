// A CLI machine's confirmation as the program composes it: the real confirmations controller
// polling the fake account server, the notifications host mirroring it on a private session bus
// while the window is in the background, and the answer given from the notification after the
// real proof of presence (no operating-system check here: the master password).

#include "ui/screens/cli/cli_fixture.h"

#include "platform/freedesktop_notifications.h"
#include "platform/private_session_bus.h"
#include "support/notification_service.h"
#include "ui/desktop/system_notifications.h"
#include "ui/kit/qm_route.h"
#include "ui/state/device_settings.h"

namespace qm::test {
namespace {

class CliConfirmationNotificationsTest : public CliScreensTest {
protected:
    void SetUp() override
    {
        CliScreensTest::SetUp();
        if (!bus.running()) {
            GTEST_SKIP() << "dbus-daemon is not installed";
        }
        service = std::make_unique<BusNotificationService>(bus.connect(QStringLiteral("service")));
        notifier = std::make_shared<LocalNotificationsNotifier>(
            std::make_shared<FreedesktopNotifications>(bus.connect(QStringLiteral("app"))));
        prefs->setValue(QString::fromLatin1(SharedPrefsLocalPrefs::prefix) + QStringLiteral("systemNotifications"),
                        QStringLiteral("on"));
        // The notifier and the window's place are the test's; the proof of presence is the
        // program's own default.
        start({systemNotifierProvider.overrideWithValue(std::static_pointer_cast<SystemNotifier>(notifier)),
               appInFrontProvider.overrideWithValue([this](const QWidget*) { return inFront; })});
        window->resize(900, 700);
        host = new SystemNotificationsHost(*container, new QWidget(), window.get());
        host->setGeometry(window->rect());
        host->show();
        ASSERT_TRUE(waitUntil([&] { return host->booted() && notifier->ready(); }));
        ASSERT_TRUE(waitUntil([&] { return container->read(deviceSettingsProvider).systemNotifications == true; }));
    }
    void TearDown() override
    {
        delete host;
        host = nullptr;
        CliScreensTest::TearDown();
    }

    static Json confirmation(const char* id)
    {
        return Json{{"id", id},
                    {"machine", Json{{"name", "build box"}}},
                    {"host_label", "web"},
                    {"command", "rm -rf /srv/old"},
                    {"expires_at", formatIsoUtc(nowUtc() + std::chrono::seconds(120)).toStdString()}};
    }
    static QString buttonKey(const QStringList& actions, const QString& action)
    {
        for (const auto& key : actions) {
            if (key.startsWith(QStringLiteral("QUILLMERE_") + action.toUpper() + QLatin1Char('\n'))) {
                return key;
            }
        }
        return {};
    }
    // Polls as the confirmations host does in the foreground, and waits for the list.
    void poll(size_t expected)
    {
        auto controller = container->read(cliConfirmationsProvider);
        ASSERT_NE(controller, nullptr);
        waitForTask(controller->pollNow());
        ASSERT_TRUE(waitUntil([&] { return controller->pending().value().size() == expected; }, 10000));
    }

    PrivateSessionBus bus;
    std::unique_ptr<BusNotificationService> service;
    std::shared_ptr<LocalNotificationsNotifier> notifier;
    SystemNotificationsHost* host = nullptr;
    bool inFront = false;
};

TEST_F(CliConfirmationNotificationsTest, ARefusalFromTheNotificationReachesTheServerAfterTheMasterPassword)
{
    server.relay.confirmations = {confirmation("c1")};
    poll(1);
    ASSERT_TRUE(waitUntil([&] { return service->notified.size() == 1; }));
    const auto call = service->notified.first();
    EXPECT_EQ(call.summary, QStringLiteral("build box asks to run a command on web"));
    const QString deny = buttonKey(call.actions, QStringLiteral("deny"));
    ASSERT_FALSE(deny.isEmpty());

    // The answer waits for the proof: a wrong password sends nothing.
    service->emitSignal(QStringLiteral("ActionInvoked"), {41u, deny});
    provePresenceWithPassword(QStringLiteral("deny:c1"));
    ASSERT_TRUE(waitUntil([&] { return toastText() == english()->notificationAnswerSent(); }));

    // Answered, it leaves the list and its notification goes with it.
    server.relay.confirmations.clear();
    poll(0);
    EXPECT_TRUE(waitUntil([&] { return !service->closed.isEmpty(); }));
}

TEST_F(CliConfirmationNotificationsTest, ADismissedProofAllowsNothing)
{
    server.relay.confirmations = {confirmation("c2")};
    poll(1);
    ASSERT_TRUE(waitUntil([&] { return service->notified.size() == 1; }));
    service->emitSignal(QStringLiteral("ActionInvoked"), {41u, buttonKey(service->notified.first().actions, QStringLiteral("approve"))});
    QWidget* dialog = find(QStringLiteral("cli-master-password"), 10000);
    ASSERT_NE(dialog, nullptr);
    QmRoute::popFrom(dialog, false);
    ASSERT_TRUE(gone(QStringLiteral("cli-master-password")));
    waitUntil([] { return false; }, 200);
    EXPECT_TRUE(server.relay.answeredConfirmations.isEmpty()) << "still pending on the relay";
}

TEST_F(CliConfirmationNotificationsTest, TheNotificationShowsTheCommandAsItRunsAndApprovesNoPartOfIt)
{
    // Read as "echo hello #…" where the override turns the rest; what runs is the touch.
    Json c = confirmation("c3");
    const std::string tail(300, 'x');
    c["command"] = "echo hello \u202e#; touch X " + tail;
    c["machine"]["name"] = "build\nbox";
    server.relay.confirmations = {c};
    poll(1);
    ASSERT_TRUE(waitUntil([&] { return service->notified.size() == 1; }));
    const auto call = service->notified.first();
    EXPECT_EQ(call.summary, QStringLiteral("build box asks to run a command on web"));
    const QString shown = call.body.section(QLatin1Char('\n'), 0, 0);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("echo hello \uFFFD#; touch X xxx"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << "a long command is shown cut";
    EXPECT_FALSE(call.body.contains(QChar(0x202E)));

    // The whole command was not shown: its Allow asks for no proof and answers nothing.
    service->emitSignal(QStringLiteral("ActionInvoked"), {41u, buttonKey(call.actions, QStringLiteral("approve"))});
    EXPECT_FALSE(waitUntil([&] { return find(QStringLiteral("cli-master-password"), 10) != nullptr; }, 500));
    EXPECT_TRUE(server.relay.answeredConfirmations.isEmpty());
}

} // namespace
} // namespace qm::test
