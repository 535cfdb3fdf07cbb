/*
 * Drives system notifications end to end over a private D-Bus session bus. A notice or a CLI
 * confirmation put into the app's state travels through the host, the notifier and the facility to
 * a service that records what it receives. The tests then emit action signals back and look at
 * what reaches the fake account or the confirmation stub. The fixture's flags for "in front" and
 * for the answer to the presence proof are read when the app asks, so a test may change them
 * midway. A signal can refer to a notification only after the service has recorded it, so tests
 * wait for that first.
 */
#include "desktop_fixture.h"

#include "ui/shell/security_events.h"
#include "platform/freedesktop_notifications.h"
#include "platform/private_session_bus.h"
#include "support/notification_service.h"
#include "support/outside_names.h"
#include "ui/state/device_settings.h"
#include "ui/state/notifications.h"
#include "ui/desktop/system_notifications.h"
#include "ui/shell/fake_account.h"
#include "ui/kit/kit_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace qm {
namespace {

// The two ids differ so that a notice for the second can't be mistaken for a repeat of the first.
// Both are lower-case, the form that the payload decoder accepts inside JSON.
const QString kEventA = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
const QString kEventB = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");

// Stands in for the source of confirmations: starting, stopping and polling change nothing, so the
// list changes only when a test sets it, and answers are kept as text to compare.
class BusConfirmations final : public CliConfirmations {
public:
    Observable<std::vector<CliConfirmation>>& pending() override { return pending_; }
    void start() override {}
    void stop() override {}
    bool polling() const override { return false; }
    void dismiss(const CliConfirmation&) override {}
    QCoro::Task<> pollNow() override
    {
        ++polls;
        co_return;
    }
    QCoro::Task<> decide(CliConfirmation confirmation, bool approve) override
    {
        // The id and the answer are joined into one entry: refusing "c1" appends "c1:deny".
        decisions << confirmation.id + (approve ? QStringLiteral(":approve") : QStringLiteral(":deny"));
        co_return;
    }
    // pending() hands out this very object, so a test's set() through it reaches whoever watches
    // the list.
    Observable<std::vector<CliConfirmation>> pending_;
    QStringList decisions;
    int polls = 0;
};

// Builds a notice about a security event. An open question carries the text "true" under
// "pending"; an answered one lacks the key altogether, and its notification then offers "View" in
// place of the two answers.
QmNotice accountNotice(const QString& id, const QString& eventId, bool pending)
{
    QmNotice n;
    n.id = id;
    n.code = QStringLiteral("account_event");
    n.createdAt = nowUtc();
    n.args = {{QStringLiteral("security_event_id"), eventId}, {QStringLiteral("event"), QStringLiteral("new_device")}};
    if (pending) {
        n.args.insert(QStringLiteral("pending"), QStringLiteral("true"));
    }
    return n;
}

// Notifications through a real session bus, to a notification service of ours that owns the
// service's name.
class SystemNotificationsBusTest : public test::KitTest {
protected:
    // Order matters here: the overrides have to be in the wiring before make() builds the
    // container, and the host needs that container. Without a bus the skip returns early, the test
    // body does not run, and the host stays null.
    void SetUp() override
    {
        test::KitTest::SetUp();
        if (!bus.running()) {
            GTEST_SKIP() << "dbus-daemon is not installed";
        }
        // The service and the app get separate connections, so their messages cross the bus and
        // carry different sender names, as between two processes.
        service = std::make_unique<test::BusNotificationService>(bus.connect(QStringLiteral("service")));
        facility = std::make_shared<FreedesktopNotifications>(bus.connect(QStringLiteral("app")));
        notifier = std::make_shared<LocalNotificationsNotifier>(facility);
        wiring.account = account;
        // Stored before the container exists, so that system notifications are already on when the
        // host starts.
        wiring.localPrefs->store(QStringLiteral("systemNotifications"), QStringLiteral("on"));
        wiring.extra.push_back(systemNotifierProvider.overrideWithValue(std::static_pointer_cast<SystemNotifier>(notifier)));
        // Captures the fixture rather than a value: the flag is looked up at the moment of asking.
        wiring.extra.push_back(appInFrontProvider.overrideWithValue([this](const QWidget*) { return inFront; }));
        // The events a tap opens are checked at the account, not shown in a sheet.
        wiring.extra.push_back(securityEventSheetProvider.overrideWithValue(SecurityEventSheetBuilder()));
        wiring.extra.push_back(presenceProofProvider.overrideWithValue(
            [this](QPointer<QWidget>, QString reason) -> QCoro::Task<bool> {
                // Noted before the answer is given, so a refused proof is counted as well.
                proofs << reason;
                co_return proofAnswer;
            }));
        wiring.extra.push_back(cliConfirmationsProvider.overrideWithValue(
            std::static_pointer_cast<CliConfirmations>(confirmations)));
        wiring.make();
        host = new SystemNotificationsHost(*wiring.container, new QWidget(), window.get());
        host->resize(window->size());
        host->show();
        // The notifier drops what it is asked to show before it is initialised, so a notice added
        // earlier would be lost and a test would wait for it in vain.
        ASSERT_TRUE(test::waitUntil([&] { return host->booted() && notifier->ready(); }));
        // Settings load on their own schedule; a test that began sooner could run against settings
        // that are not there yet.
        ASSERT_TRUE(test::waitUntil([&] { return wiring.container->read(deviceSettingsProvider).loaded; }));
    }
    void addNotice(const QmNotice& notice)
    {
        test::waitForTask(wiring.container->notifier(notificationsProvider).add(notice));
    }
    // The condition is never true, so this lets events run for the full time. It serves checks
    // that something does not happen, where there is nothing to wait for.
    void quiet(int ms = 150) { test::waitUntil([] { return false; }, ms); }

    // The payload that the button with this action carries.
    static QJsonObject buttonPayload(const QStringList& actions, const QString& action)
    {
        // A key is the action's name, a newline and the JSON payload, so what follows the first
        // newline is parsed. The newline in the prefix makes the name match whole. Without a
        // match, or with text that is no JSON object, the result is an empty object.
        for (const auto& key : actions) {
            if (key.startsWith(QStringLiteral("QUILLMERE_") + action.toUpper() + QLatin1Char('\n'))) {
                return QJsonDocument::fromJson(key.section(QLatin1Char('\n'), 1).toUtf8()).object();
            }
        }
        return {};
    }
    // Gives the key whole, as the service sends it back when the button is pressed, or an empty
    // string if there is no such button. Labels stand in the same list but lack the prefix, so
    // they are passed over.
    static QString buttonKey(const QStringList& actions, const QString& action)
    {
        for (const auto& key : actions) {
            if (key.startsWith(QStringLiteral("QUILLMERE_") + action.toUpper() + QLatin1Char('\n'))) {
                return key;
            }
        }
        return {};
    }

    // Declared ahead of the members that use its connections: members are destroyed in reverse
    // order, so the bus goes after them.
    test::PrivateSessionBus bus;
    std::unique_ptr<test::BusNotificationService> service;
    std::shared_ptr<FreedesktopNotifications> facility;
    std::shared_ptr<LocalNotificationsNotifier> notifier;
    std::shared_ptr<test::FakeAccount> account = std::make_shared<test::FakeAccount>();
    std::shared_ptr<BusConfirmations> confirmations = std::make_shared<BusConfirmations>();
    test::DesktopWiring wiring;
    SystemNotificationsHost* host = nullptr;
    bool inFront = false;
    bool proofAnswer = true;
    // One entry per request for proof, holding the reason shown to the user; its size tells how
    // often the user was asked.
    QStringList proofs;
};

TEST_F(SystemNotificationsBusTest, NoticesInTheBackgroundArriveWithTheirPayloadAndButtons)
{
    addNotice(accountNotice(QStringLiteral("n1"), kEventA, true));
    ASSERT_TRUE(test::waitUntil([&] { return service->notified.size() == 1; }));
    const auto& call = service->notified.first();
    EXPECT_EQ(call.app, QStringLiteral("Quillmere"));
    // Keys and labels alternate, so six entries are three pairs. The two buttons take the last
    // two: keys at 2 and 4, labels at 3 and 5.
    ASSERT_EQ(call.actions.size(), 6);
    EXPECT_EQ(call.actions[3], QStringLiteral("It was me"));
    EXPECT_EQ(call.actions[5], QStringLiteral("It wasn't me"));
    const QJsonObject payload = buttonPayload(call.actions, QStringLiteral("was_me"));
    // QJsonObject returns its keys sorted, so this shows which keys are there but not the order
    // they were written in. The check on the raw text below covers how it begins.
    EXPECT_EQ(payload.keys(), (QStringList{"category", "event_id", "notice_id", "v"}));
    EXPECT_EQ(payload.value(QStringLiteral("v")).toInt(), 1);
    EXPECT_EQ(payload.value(QStringLiteral("event_id")).toString(), kEventA);
    EXPECT_EQ(payload.value(QStringLiteral("category")).toString(), QStringLiteral("QUILLMERE_DECISION"));
    EXPECT_EQ(payload.value(QStringLiteral("notice_id")).toString(), QStringLiteral("n1"));
    EXPECT_TRUE(buttonKey(call.actions, QStringLiteral("was_me"))
                    .startsWith(QStringLiteral("QUILLMERE_WAS_ME\n{\"v\":1,\"event_id\":")));

    // The same security event is shown once; a notice without one each time; other codes never.
    addNotice(accountNotice(QStringLiteral("n1-again"), kEventA, true));
    QmNotice device;
    device.id = QStringLiteral("dev");
    device.code = QStringLiteral("trusted_device_added");
    device.createdAt = nowUtc();
    addNotice(device);
    device.count = 2;
    addNotice(device);
    QmNotice failed = device;
    failed.id = QStringLiteral("failed");
    failed.code = QStringLiteral("host_failed");
    addNotice(failed);
    quiet();
    // The first event makes one and the device notice two, with count 1 and count 2. The repeat of
    // the event and "host_failed" add nothing, which gives 3.
    ASSERT_EQ(service->notified.size(), 3);
    // Entry 1 is the device notice, whose first button key sits at index 2. Going through mid()
    // and value() yields an empty string instead of reading past the end if the list is too short.
    EXPECT_EQ(service->notified[1].actions.mid(2, 1).value(0).section(QLatin1Char('\n'), 0, 0), QStringLiteral("QUILLMERE_SEEN"));

    // In front: nothing reaches the system.
    inFront = true;
    // Uses the second event, which has not been shown before, so that being in front is the reason
    // for the silence and not the rule against repeats.
    addNotice(accountNotice(QStringLiteral("n2"), kEventB, true));
    quiet();
    EXPECT_EQ(service->notified.size(), 3);
}

TEST_F(SystemNotificationsBusTest, OnlyTheServiceOwnersAnswersForOurNotificationsAreCarriedOut)
{
    addNotice(accountNotice(QStringLiteral("n1"), kEventA, true));
    ASSERT_TRUE(test::waitUntil([&] { return service->notified.size() == 1; }));
    const QStringList actions = service->notified.first().actions;
    // The number the service gives to its first notification; the second gets 42 and the third 43.
    const uint serverId = 41;

    // A look-alike signal from another bus name, for our notification.
    QDBusConnection impostor = bus.connect(QStringLiteral("impostor"));
    // The id and the key are both right here, so the sender is the one thing that can make the app
    // ignore it.
    test::BusNotificationService::emitFrom(impostor, QStringLiteral("ActionInvoked"),
                                           {serverId, buttonKey(actions, QStringLiteral("not_me"))});
    // The owner, for a notification this process never showed.
    service->emitSignal(QStringLiteral("ActionInvoked"), {777u, buttonKey(actions, QStringLiteral("not_me"))});
    quiet(300);
    EXPECT_TRUE(account->acts.isEmpty());
    EXPECT_TRUE(proofs.isEmpty());

    // The owner, for ours: the answer is given after the proof of presence.
    service->emitSignal(QStringLiteral("ActionInvoked"), {serverId, buttonKey(actions, QStringLiteral("was_me"))});
    ASSERT_TRUE(test::waitUntil([&] { return !account->acts.isEmpty(); }));
    // The ignored signals said "not_me" and this one says "was_me", so comparing the whole list
    // would also reveal an earlier answer that was carried out late.
    EXPECT_EQ(account->acts, QStringList{kEventA + QStringLiteral(":was_me")});
    EXPECT_EQ(proofs.size(), 1);
    // Its notification is taken away.
    EXPECT_TRUE(test::waitUntil([&] { return service->closed.contains(serverId); }));
}

TEST_F(SystemNotificationsBusTest, WithoutProofTheEventOpensInsteadOfBeingAnswered)
{
    proofAnswer = false;
    addNotice(accountNotice(QStringLiteral("n1"), kEventA, true));
    ASSERT_TRUE(test::waitUntil([&] { return service->notified.size() == 1; }));
    const QStringList actions = service->notified.first().actions;
    service->emitSignal(QStringLiteral("ActionInvoked"), {41u, buttonKey(actions, QStringLiteral("not_me"))});
    // The sheet is switched off in the fixture, so fetching the event from the account is the sign
    // that it was opened.
    ASSERT_TRUE(test::waitUntil([&] { return account->fetchedEvents.contains(kEventA); }));
    EXPECT_EQ(proofs.size(), 1);
    // Opening a new event marks it seen, and nothing more.
    EXPECT_TRUE(account->acts.filter(QStringLiteral(":not_me")).isEmpty());

    // "View" of an answered event needs no proof and changes nothing.
    addNotice(accountNotice(QStringLiteral("n2"), kEventB, false));
    ASSERT_TRUE(test::waitUntil([&] { return service->notified.size() == 2; }));
    const QStringList view = service->notified.last().actions;
    service->emitSignal(QStringLiteral("ActionInvoked"), {42u, buttonKey(view, QStringLiteral("seen"))});
    ASSERT_TRUE(test::waitUntil([&] { return account->fetchedEvents.contains(kEventB); }));
    // Still the one request from the refused answer above; "View" added none.
    EXPECT_EQ(proofs.size(), 1);
    for (const auto& act : account->acts) {
        EXPECT_TRUE(act.endsWith(QStringLiteral(":seen"))) << act.toStdString();
    }
}

TEST_F(SystemNotificationsBusTest, ATapWhileSignedOutWaitsForTheNextSignIn)
{
    // The tap is handed straight to the host, without the bus, to test what it keeps while no
    // account is there to take the answer.
    account->status().set(AccountStatus::signedOut);
    wiring.window->visible = false;
    const NotificationPayload payload{kEventA, std::nullopt, SecurityNotificationCategory::decision, std::nullopt};
    host->onTap(NotificationTap{payload, QStringLiteral("QUILLMERE_WAS_ME")});
    // The window comes forward at once; the answer waits.
    EXPECT_TRUE(wiring.window->visible);
    ASSERT_TRUE(host->pendingIntent().has_value());
    EXPECT_EQ(host->pendingIntent()->kind, NotificationIntentKind::actOnEvent);
    quiet();
    // Asking for proof now would be pointless, as the answer could not be given yet.
    EXPECT_TRUE(proofs.isEmpty());

    account->status().set(AccountStatus::signedIn);
    ASSERT_TRUE(test::waitUntil([&] { return account->acts.contains(kEventA + QStringLiteral(":was_me")); }));
    // The intent is cleared once carried out, so a later sign-in does not repeat the answer.
    EXPECT_FALSE(host->pendingIntent().has_value());
}

TEST_F(SystemNotificationsBusTest, ConfirmationsArriveInTheBackgroundAndGoWhenAnswered)
{
    CliConfirmation early;
    early.id = QStringLiteral("c0");
    early.machineName = QStringLiteral("ci");
    // "c0" arrives while the window is in front. It must count as known from then on, or it would
    // be announced when the window leaves the front.
    inFront = true;
    confirmations->pending().set({early});
    quiet();
    inFront = false;
    CliConfirmation fresh;
    fresh.id = QStringLiteral("c1");
    fresh.machineName = QStringLiteral("ci-runner");
    fresh.hostLabel = QStringLiteral("db");
    // set() replaces the whole list, so "c0" has to be in it again; leaving it out would mean that
    // it was settled.
    confirmations->pending().set({early, fresh});
    // Only the one that arrived while in the background.
    ASSERT_TRUE(test::waitUntil([&] { return service->notified.size() == 1; }));
    const auto call = service->notified.first();
    EXPECT_EQ(call.summary, QStringLiteral("ci-runner asks to run a command on db"));
    // Ids that are not set are left out of the payload: there is no event or notice id here, not
    // even an empty one.
    EXPECT_EQ(buttonKey(call.actions, QStringLiteral("deny")),
              QStringLiteral("QUILLMERE_DENY\n{\"v\":1,\"confirmation_id\":\"c1\",\"category\":\"QUILLMERE_APPROVAL\"}"));
    EXPECT_EQ(call.actions[3], QStringLiteral("Allow"));
    EXPECT_EQ(call.actions[5], QStringLiteral("Refuse"));

    // Refusing changes the command's fate: it is given with proof too.
    service->emitSignal(QStringLiteral("ActionInvoked"), {41u, buttonKey(call.actions, QStringLiteral("deny"))});
    ASSERT_TRUE(test::waitUntil([&] { return !confirmations->decisions.isEmpty(); }));
    EXPECT_EQ(confirmations->decisions, QStringList{"c1:deny"});
    EXPECT_EQ(proofs, QStringList{"Allow the command of ci-runner"});

    // Gone from the pending list: its notification goes too, even in front.
    inFront = true;
    // Without "c1" in the list, notification 41 must be closed. Being in front holds back new
    // notifications but not this removal.
    confirmations->pending().set({early});
    ASSERT_TRUE(test::waitUntil([&] { return service->closed.contains(41u); }));
}


TEST_F(SystemNotificationsBusTest, NamesFromDevicesMachinesAndAgentsShowAsWritten)
{
    // A device's name in a notice's title; an assistant's command in a body this service reads as
    // markup.
    QmNotice device;
    device.id = QStringLiteral("dev");
    device.code = QStringLiteral("trusted_device_added");
    device.createdAt = nowUtc();
    device.args = {{QStringLiteral("device"), test::plantedName(QStringLiteral("laptop"))}};
    addNotice(device);
    QmNotice command;
    command.id = QStringLiteral("mcp");
    command.code = QStringLiteral("mcp_command");
    command.createdAt = nowUtc();
    command.args = {{QStringLiteral("host"), test::plantedName(QStringLiteral("web"))},
                    {QStringLiteral("command"), test::plantedName(QStringLiteral("ls"))}};
    addNotice(command);
    ASSERT_TRUE(test::waitUntil([&] { return service->notified.size() == 2; }));
    EXPECT_TRUE(test::showsPlain(service->notified[0].summary));
    EXPECT_TRUE(test::showsPlain(service->notified[1].summary));
    // Turns the body into what a service that reads markup would draw, so escaped text is judged
    // by its look and not by its escapes.
    const QString body = test::drawnNotificationBody(service->notified[1].body);
    // The planted markup has to be visible as plain characters; had it been taken as formatting,
    // it would be missing from the drawn text.
    EXPECT_TRUE(body.contains(test::kPlantedMarkup)) << body.toStdString();
    // U+202E is the right-to-left override, which could make the command read differently from
    // what it is.
    EXPECT_FALSE(body.contains(QChar(0x202E)));

    // A CLI machine's name in its confirmation and in the reason the proof of presence gives.
    CliConfirmation fresh;
    fresh.id = QStringLiteral("c1");
    fresh.machineName = test::plantedName(QStringLiteral("ci"));
    fresh.hostLabel = test::plantedName(QStringLiteral("db"));
    confirmations->pending().set({fresh});
    ASSERT_TRUE(test::waitUntil([&] { return service->notified.size() == 3; }));
    const auto call = service->notified[2];
    EXPECT_TRUE(test::showsPlain(call.summary));
    service->emitSignal(QStringLiteral("ActionInvoked"), {43u, buttonKey(call.actions, QStringLiteral("deny"))});
    ASSERT_TRUE(test::waitUntil([&] { return !proofs.isEmpty(); }));
    // The reason repeats the machine's name outside the notification, so it has to be cleaned
    // separately from the summary.
    EXPECT_TRUE(test::showsPlain(proofs.first()));
}

} // namespace
} // namespace qm
