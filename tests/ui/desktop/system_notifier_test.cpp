/*
 * Checks the steps between a notice and the user's answer without a bus. Notices and confirmations
 * become notification records, whose payload is written into the button keys; a click is split
 * back into action and payload, and those two decide the intent. The tests take these steps one at
 * a time with plain values, and the last one runs the notifier against a fake facility that
 * records what it is given.
 */
#include "ui/desktop/system_notifications.h"
#include "ui/desktop/system_notifier.h"

#include "l10n/app_locales.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// Lower-case on purpose: the JSON decoder drops an event id in capitals, and a link's id is
// lowered to this form.
const QString kEvent = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

TEST(NotificationPayloadTest, EncodesItsKeysInOrder)
{
    // The confirmation id holds a quotation mark, which must come out as \" so that it can't end
    // the JSON string early.
    const NotificationPayload full{kEvent, QStringLiteral("c\"1"), SecurityNotificationCategory::decision, QStringLiteral("n1")};
    EXPECT_EQ(full.encode(), QStringLiteral("{\"v\":1,\"event_id\":\"%1\",\"confirmation_id\":\"c\\\"1\",\"category\":"
                                            "\"QUILLMERE_DECISION\",\"notice_id\":\"n1\"}")
                                 .arg(kEvent));
    // An empty payload still has its version and a category, "info" being the default; the three
    // ids are left out.
    EXPECT_EQ(NotificationPayload{}.encode(), QStringLiteral("{\"v\":1,\"category\":\"QUILLMERE_INFO\"}"));
    EXPECT_EQ(NotificationPayload::decode(full.encode()), full);
}

// Two outcomes are kept apart: text that is refused whole gives no payload, while JSON with a bad
// field loses that field and keeps the rest. The cases have no "v", so decoding does not depend on
// it.
TEST(NotificationPayloadTest, DecodesOnlyWhatItCanTrust)
{
    struct Case {
        const char* name;
        std::optional<QString> text;
        std::optional<NotificationPayload> expected;
    };
    // The same capitals are treated differently by form: dropped as an event id in JSON, but
    // accepted and lowered in a link.
    const QString upper = kEvent.toUpper();
    const Case cases[] = {
        {"none", std::nullopt, std::nullopt},
        {"empty", QString(), std::nullopt},
        {"not an object", QStringLiteral("{]"), std::nullopt},
        {"an array", QStringLiteral("[1]"), std::nullopt},
        {"upper-case event id is dropped",
         QStringLiteral("{\"event_id\":\"%1\",\"category\":\"QUILLMERE_APPROVAL\"}").arg(upper),
         NotificationPayload{std::nullopt, std::nullopt, SecurityNotificationCategory::approval, std::nullopt}},
        {"empty and non-text ids are dropped", QStringLiteral("{\"confirmation_id\":\"\",\"notice_id\":5,\"category\":7}"),
         NotificationPayload{}},
        {"a link, id lower-cased", QStringLiteral("QUILLMERE://Security/events/%1").arg(upper),
         NotificationPayload{kEvent, std::nullopt, SecurityNotificationCategory::info, std::nullopt}},
        {"a link with a third segment", QStringLiteral("quillmere://security/events/%1/x").arg(kEvent), std::nullopt},
        {"a link of another host", QStringLiteral("quillmere://vault/events/%1").arg(kEvent), std::nullopt},
        {"a link without a UUID", QStringLiteral("quillmere://security/events/../../etc"), std::nullopt},
        {"another scheme", QStringLiteral("https://security/events/%1").arg(kEvent), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NotificationPayload::decode(c.text), c.expected) << c.name;
    }
}

// A click can arrive in two shapes, with the button's key as the payload or as the action id, and
// both must yield the same kind of tap. The action is the part before the newline.
TEST(NotificationTapTest, ReadsButtonsBodiesAndGarbage)
{
    const QString payload = NotificationPayload{kEvent, std::nullopt, SecurityNotificationCategory::decision, std::nullopt}.encode();
    const auto decoded = NotificationPayload::decode(payload);
    // The whole argument as the response's payload (one text per button).
    EXPECT_EQ(LocalNotificationsNotifier::tapOf({1, QStringLiteral("QUILLMERE_NOT_ME\n") + payload, std::nullopt}),
              (NotificationTap{decoded, QStringLiteral("QUILLMERE_NOT_ME")}));
    // The argument as the action id, the notification's own payload beside it.
    EXPECT_EQ(LocalNotificationsNotifier::tapOf({1, payload, QStringLiteral("QUILLMERE_WAS_ME\n{\"v\":1}")}),
              (NotificationTap{decoded, QStringLiteral("QUILLMERE_WAS_ME")}));
    // A click on the body.
    EXPECT_EQ(LocalNotificationsNotifier::tapOf({1, payload, std::nullopt}), (NotificationTap{decoded, std::nullopt}));
    // Unreadable text gives a tap with neither payload nor action, which as an intent does no more
    // than open the app.
    EXPECT_EQ(LocalNotificationsNotifier::tapOf({1, QStringLiteral("{oops"), std::nullopt}), NotificationTap{});
}

// An answer is acted on only if it fits what the notification is about; otherwise the tap just
// opens the event or the confirmation. With no id to go by, even "approve" merely opens the app.
TEST(NotificationIntentTest, TurnsTapsIntoIntents)
{
    using K = NotificationIntentKind;
    const NotificationPayload decision{kEvent, std::nullopt, SecurityNotificationCategory::decision, std::nullopt};
    // Carries both ids to show which one leads: "deny" is then directed at the event, not at
    // confirmation "c1".
    const NotificationPayload both{kEvent, QStringLiteral("c1"), SecurityNotificationCategory::approval, std::nullopt};
    const NotificationPayload confirmation{std::nullopt, QStringLiteral("c1"), SecurityNotificationCategory::approval,
                                           std::nullopt};
    struct Case {
        const char* name;
        std::optional<NotificationPayload> payload;
        std::optional<QString> action;
        QString expected;
    };
    const Case cases[] = {
        {"no payload", std::nullopt, QStringLiteral("QUILLMERE_APPROVE"), QStringLiteral("NotificationIntent(openApp)")},
        {"decision answered", decision, QStringLiteral("QUILLMERE_NOT_ME"),
         QStringLiteral("NotificationIntent(actOnEvent, event %1, not_me)").arg(kEvent)},
        {"approve on a decision opens it", decision, QStringLiteral("QUILLMERE_APPROVE"),
         QStringLiteral("NotificationIntent(openEvent, event %1)").arg(kEvent)},
        {"seen only opens", decision, QStringLiteral("seen"), QStringLiteral("NotificationIntent(openEvent, event %1)").arg(kEvent)},
        {"an event wins over a confirmation", both, QStringLiteral("QUILLMERE_DENY"),
         QStringLiteral("NotificationIntent(actOnEvent, event %1, deny)").arg(kEvent)},
        {"confirmation refused", confirmation, QStringLiteral("QUILLMERE_DENY"),
         QStringLiteral("NotificationIntent(actOnConfirmation, confirmation c1, deny)")},
        {"confirmation body", confirmation, std::nullopt, QStringLiteral("NotificationIntent(openConfirmation, confirmation c1)")},
        {"neither id", NotificationPayload{}, QStringLiteral("QUILLMERE_SEEN"), QStringLiteral("NotificationIntent(openApp)")},
    };
    for (const auto& c : cases) {
        // Compared as text, which covers kind, id and answer in one go and makes a failure easy to
        // read.
        EXPECT_EQ(NotificationIntent::of(c.payload, c.action).toString(), c.expected) << c.name;
    }
    EXPECT_EQ(NotificationIntent::of(confirmation, QStringLiteral("QUILLMERE_APPROVE")).kind, K::actOnConfirmation);
}

TEST(SystemNotificationRecordsTest, NoticesAndConfirmationsBecomeNotifications)
{
    const auto l10n = lookupAppLocalizations(AppLocale(QStringLiteral("en")));
    QmNotice pending;
    pending.id = QStringLiteral("notice-1");
    pending.code = QStringLiteral("account_event");
    pending.args = {{QStringLiteral("security_event_id"), kEvent},
                    {QStringLiteral("pending"), QStringLiteral("true")},
                    {QStringLiteral("event"), QStringLiteral("new_device")}};
    const auto decision = systemNotificationForNotice(*l10n, pending);
    ASSERT_TRUE(decision);
    // The number comes from the event and not from the notice, so two notices about one event
    // share a notification.
    EXPECT_EQ(decision->id, SecurityNotifications::notificationIdFor(kEvent));
    EXPECT_EQ(decision->category, SecurityNotificationCategory::decision);
    EXPECT_EQ(decision->actions, (QStringList{"was_me", "not_me"}));
    EXPECT_TRUE(decision->awaitsAnswer);
    EXPECT_EQ(decision->payload.noticeId, QStringLiteral("notice-1"));

    QmNotice answered = pending;
    // Taking away this one key turns the question into information: two answers become a single
    // "View".
    answered.args.remove(QStringLiteral("pending"));
    const auto info = systemNotificationForNotice(*l10n, answered);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->actions, QStringList{"seen"});
    EXPECT_EQ(SystemNotificationLabels::of(*l10n).labelOf(info->actions[0]), QStringLiteral("View"));

    QmNotice device;
    device.id = QStringLiteral("notice-2");
    device.code = QStringLiteral("trusted_device_added");
    // With no event id to derive it from, the number falls back on the notice's own id.
    EXPECT_EQ(systemNotificationForNotice(*l10n, device)->id, SecurityNotifications::notificationIdFor(QStringLiteral("notice-2")));
    device.code = QStringLiteral("host_failed");
    // A code that is not meant for the system gives no record at all, so callers must check before
    // using the result.
    EXPECT_FALSE(systemNotificationForNotice(*l10n, device));

    CliConfirmation confirmation;
    confirmation.id = QStringLiteral("c1");
    confirmation.machineName = QStringLiteral("ci-runner");
    confirmation.hostId = QStringLiteral("h1");
    confirmation.command = QStringLiteral("rm -rf /srv/old");
    const auto cli = systemNotificationForConfirmation(*l10n, confirmation);
    // The "confirmation:" prefix keeps a confirmation apart from a notice or event whose id
    // happens to have the same text.
    EXPECT_EQ(cli.id, SecurityNotifications::notificationIdFor(QStringLiteral("confirmation:c1")));
    // No label is set yet, so the title names the host by its id, "h1"; once there is a label,
    // "db" takes its place.
    EXPECT_EQ(cli.title, QStringLiteral("ci-runner asks to run a command on h1"));
    EXPECT_EQ(cli.body, QStringLiteral("rm -rf /srv/old\nDestructive command: it only runs with your approval, once."));
    confirmation.hostLabel = QStringLiteral("db");
    confirmation.reason = QStringLiteral("rm -rf");
    const auto reasoned = systemNotificationForConfirmation(*l10n, confirmation);
    EXPECT_EQ(reasoned.title, QStringLiteral("ci-runner asks to run a command on db"));
    // A reason is put in brackets after "Destructive command"; without one, the brackets are gone
    // too.
    EXPECT_EQ(reasoned.body, QStringLiteral("rm -rf /srv/old\nDestructive command (rm -rf): it only runs with your approval, once."));
    EXPECT_EQ(reasoned.payload.encode(), QStringLiteral("{\"v\":1,\"confirmation_id\":\"c1\",\"category\":\"QUILLMERE_APPROVAL\"}"));

    const auto test = testSystemNotification(*l10n);
    EXPECT_EQ(test.title, QStringLiteral("Test notification"));
    EXPECT_FALSE(test.awaitsAnswer);
}

// Follows one notifier through its life: before initialisation it refuses permission and shows
// nothing, and a second initialisation replaces the labels.
TEST(LocalNotificationsNotifierTest, NothingBeforeInitialiseAndLabelsFollowTheLastOne)
{
    auto facility = std::make_shared<FakeLocalNotifications>();
    LocalNotificationsNotifier notifier(facility);
    EXPECT_FALSE(QCoro::waitFor(notifier.requestPermission()));
    SystemNotification n;
    n.id = 5;
    n.actions = {QStringLiteral("was_me"), QStringLiteral("not_me")};
    QCoro::waitFor(notifier.show(n));
    EXPECT_TRUE(facility->shown.isEmpty());

    const auto l10n = lookupAppLocalizations(AppLocale(QStringLiteral("en")));
    QCoro::waitFor(notifier.initialize(SystemNotificationLabels::of(*l10n)));
    EXPECT_EQ(facility->appName, QStringLiteral("Quillmere"));
    EXPECT_TRUE(QCoro::waitFor(notifier.requestPermission()));
    QCoro::waitFor(notifier.show(n));
    // One and not two: the notification from before initialisation was dropped, not kept for
    // later.
    ASSERT_EQ(facility->shown.size(), 1);
    const QString payload = n.payload.encode();
    EXPECT_EQ(facility->shown[0].payload, payload);
    // The full payload is repeated in each key, so a button's key alone is enough to tell what was
    // answered and about what.
    EXPECT_EQ(facility->shown[0].actions,
              (QList<NotificationAction>{{QStringLiteral("QUILLMERE_WAS_ME\n") + payload, QStringLiteral("It was me")},
                                         {QStringLiteral("QUILLMERE_NOT_ME\n") + payload, QStringLiteral("It wasn't me")}}));

    SystemNotificationLabels other = SystemNotificationLabels::of(*l10n);
    other.wasMe = QStringLiteral("C'était moi");
    QCoro::waitFor(notifier.initialize(other));
    QCoro::waitFor(notifier.show(n));
    EXPECT_EQ(facility->shown.last().actions[0].label, QStringLiteral("C'était moi"));

    std::vector<NotificationTap> taps;
    auto sub = notifier.taps().listen([&taps](const NotificationTap& tap) { taps.push_back(tap); });
    // Presses the second button of notification 5. The tap is there as soon as click() returns, so
    // no waiting is needed, and its action is the bare name without the payload.
    facility->click(5, facility->shown.last().actions[1].id);
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_EQ(taps[0].action, QStringLiteral("QUILLMERE_NOT_ME"));
}

} // namespace
} // namespace qm
