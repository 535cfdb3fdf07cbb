// A CLI machine's confirmation as the program composes it: the real confirmations controller
// polling the fake account server, the notifications host mirroring it on a private session bus
// while the window is in the background, and the answer given from the notification after the
// real proof of presence (no operating-system check here: the master password).

#include "ui/screens/cli/cli_fixture.h"

#include "platform/freedesktop_notifications.h"
#include "platform/private_session_bus.h"
#include "support/notification_service.h"
#include "support/outside_names.h"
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
    // Each reads as harmless on one line where what runs is the touch.
    struct Case {
        const char* why;
        std::string command;
        QString shownStart;
    };
    const std::vector<Case> cases{
        {"sixty line breaks under the length limit", "echo hello" + std::string(60, '\n') + "touch X",
         QStringLiteral("echo hello\u21B5\u21B5")},
        {"a bidi override", "echo hello \u202e#; touch X", QStringLiteral("echo hello \uFFFD#; touch X")},
        {"a carriage return", "echo hello\rtouch X", QStringLiteral("echo hello\uFFFDtouch X")},
        {"cut for length", "echo hello #; touch X " + std::string(300, 'x'), QStringLiteral("echo hello #; touch X xxx")},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.why);
        const std::string id = "c" + std::to_string(i);
        Json pending = confirmation(id.c_str());
        pending["command"] = c.command;
        pending["machine"]["name"] = "build\nbox";
        server.relay.confirmations = {pending};
        poll(1);
        ASSERT_TRUE(waitUntil([&] { return service->notified.size() == qsizetype(i + 1); }));
        const auto call = service->notified.last();
        EXPECT_EQ(call.summary, QStringLiteral("build box asks to run a command on web"));
        // The command on one line of its own, then the hint.
        ASSERT_EQ(call.body.count(QLatin1Char('\n')), 1) << call.body.toStdString();
        const QString shown = call.body.section(QLatin1Char('\n'), 0, 0);
        EXPECT_TRUE(shown.startsWith(c.shownStart)) << shown.toStdString();
        EXPECT_FALSE(call.body.contains(QChar(0x202E)));

        // The notification could not show it whole: its Allow asks for no proof and answers
        // nothing (the sheet, which shows every line, is where it is allowed).
        service->emitSignal(QStringLiteral("ActionInvoked"), {41u + uint(i), buttonKey(call.actions, QStringLiteral("approve"))});
        EXPECT_FALSE(waitUntil([&] { return find(QStringLiteral("cli-master-password"), 10) != nullptr; }, 500));
        EXPECT_TRUE(server.relay.answeredConfirmations.isEmpty());
    }

    // A plain command of one line is answered from the notification, after the proof.
    server.relay.confirmations = {confirmation("whole")};
    poll(1);
    ASSERT_TRUE(waitUntil([&] { return service->notified.size() == qsizetype(cases.size() + 1); }));
    const auto call = service->notified.last();
    EXPECT_EQ(call.body.section(QLatin1Char('\n'), 0, 0), QStringLiteral("rm -rf /srv/old"));
    service->emitSignal(QStringLiteral("ActionInvoked"),
                        {41u + uint(cases.size()), buttonKey(call.actions, QStringLiteral("approve"))});
    provePresenceWithPassword(QStringLiteral("approve:whole"));
}

TEST_F(CliConfirmationNotificationsTest, AMachineNameShowsAsWrittenInTheNotification)
{
    Json c = confirmation("c1");
    c["machine"]["name"] = test::plantedName(QStringLiteral("build")).toStdString();
    c["reason"] = test::plantedName(QStringLiteral("rm")).toStdString();
    server.relay.confirmations = {c};
    poll(1);
    ASSERT_TRUE(waitUntil([&] { return service->notified.size() == 1; }));
    const auto call = service->notified.first();
    // The summary is plain text for every service; the body is read as markup by this one.
    EXPECT_TRUE(test::showsPlain(call.summary));
    EXPECT_TRUE(test::showsPlain(test::drawnNotificationBody(call.body)));
}

} // namespace
} // namespace qm::test
