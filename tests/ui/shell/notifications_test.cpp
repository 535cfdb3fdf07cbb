/*
 * Tests the notice store together with its JSON form and its place in the preferences. A held
 * preferences fake can stop reads and writes midway, which lets the tests look at states that
 * normally pass at once. The list in memory changes immediately on each call, while writes queue
 * up behind it, each with the whole list under one key. The clock is handed in, so ages and read
 * times are exact. Tests either load the store first or prepare the preferences and then start it.
 */
#include "shell_fixture.h"

#include "ui/state/notifications.h"
#include "ui/state/settings_controller.h"
#include "support/wait.h"
#include "support/wait_task.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::notice;

const QString kKey = QStringLiteral("notifications");
const UtcTime kNow = *parseIsoTime(u"2026-05-10T12:00:00Z");

// Holds one store over fake preferences, with a listener that records each announced notice.
class NotificationsTest : public ::testing::Test {
protected:
    // Kept apart from a SetUp so that a test can fill the preferences or hold their reads before
    // the store exists.
    void start()
    {
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            localPrefsProvider.overrideWithValue(prefs),
            notificationsProvider.overrideWith([this] { return std::make_shared<Notifications>([this] { return now; }); })});
        sub = store().additions().listen([this](const QmNotice& n) { added.push_back(n); });
    }
    void startLoaded()
    {
        start();
        // Until the load is done, changes are not written, so tests that count writes have to
        // begin from here.
        test::waitForTask(store().whenLoaded());
    }
    Notifications& store() { return container->notifier(notificationsProvider); }
    NoticeList list() { return container->read(notificationsProvider); }
    QStringList ids()
    {
        QStringList out;
        for (const QmNotice& n : list()) {
            out.append(n.id);
        }
        return out;
    }
    // Parses what is actually in the preferences, so a comparison with list() shows that memory
    // and storage agree.
    NoticeList storedList() { return readNotices(prefs->stored(kKey).value_or(QString())); }

    UtcTime now = kNow;
    std::shared_ptr<test::HeldPrefs> prefs = std::make_shared<test::HeldPrefs>();
    std::unique_ptr<providers::ProviderContainer> container;
    // Declared after the container and therefore destroyed before it.
    Subscription sub;
    NoticeList added;
};

TEST(QmNoticeJson, WritesItsKeysInOrderAndOnlyTheOnesThatCarrySomething)
{
    QmNotice plain = notice(QStringLiteral("a"), kNow);
    // A count of 1 and absent args, detail, read time and action are left out. Text is compared
    // rather than parsed values, because the order of the keys is part of what is checked.
    EXPECT_EQ(dumpJson(noticeToJson(plain)),
              QByteArray(R"({"id":"a","kind":"info","code":"host_failed","at":"2026-05-10T12:00:00.000Z"})"));

    QmNotice full = plain;
    full.kind = QmNoticeKind::warning;
    full.args = {{QStringLiteral("host"), QStringLiteral("web-1")}};
    full.detail = QStringLiteral("d");
    full.readAt = kNow + 1s;
    full.count = 3;
    full.action = QmNoticeAction::openHost;
    EXPECT_EQ(dumpJson(noticeToJson(full)),
              QByteArray(R"({"id":"a","kind":"warning","code":"host_failed","args":{"host":"web-1"},"detail":"d",)"
                         R"("at":"2026-05-10T12:00:00.000Z","read":"2026-05-10T12:00:01.000Z","count":3,"action":"openHost"})"));
    // The round trip shows that nothing is lost by leaving keys out: a missing count reads back as
    // 1, and missing optional values stay empty.
    EXPECT_EQ(noticeFromJson(noticeToJson(full)), full);
    EXPECT_EQ(noticeFromJson(noticeToJson(plain)), plain);
}

TEST(QmNoticeJson, ReadsWhatItCanAndRefusesWhatHasNoIdentity)
{
    struct Case {
        const char* name;
        const char* json;
        std::optional<int> count;  // none: no notice
        QmNoticeKind kind = QmNoticeKind::info;
        std::optional<QmNoticeAction> action;
    };
    // Damage to an optional value falls back to a default: a count below 1 or of the wrong type
    // becomes 1, an unknown kind becomes info, and an unknown action becomes none. Without a text
    // id, a code or a readable time there is no notice. Args may be null, but a list there refuses
    // the whole notice.
    const Case cases[] = {
        {"count 0", R"({"id":"a","code":"c","at":"2026-05-10T12:00:00Z","count":0})", 1},
        {"negative count", R"({"id":"a","code":"c","at":"2026-05-10T12:00:00Z","count":-4})", 1},
        {"text count", R"({"id":"a","code":"c","at":"2026-05-10T12:00:00Z","count":"3"})", 1},
        {"count 5", R"({"id":"a","code":"c","at":"2026-05-10T12:00:00Z","count":5})", 5},
        {"unknown kind", R"({"id":"a","kind":"fatal","code":"c","at":"2026-05-10T12:00:00Z"})", 1},
        {"known kind", R"({"id":"a","kind":"error","code":"c","at":"2026-05-10T12:00:00Z"})", 1, QmNoticeKind::error},
        {"unknown action", R"({"id":"a","code":"c","at":"2026-05-10T12:00:00Z","action":"explode"})", 1},
        {"known action", R"({"id":"a","code":"c","at":"2026-05-10T12:00:00Z","action":"retrySync"})", 1,
         QmNoticeKind::info, QmNoticeAction::retrySync},
        {"null args", R"({"id":"a","code":"c","at":"2026-05-10T12:00:00Z","args":null})", 1},
        {"no id", R"({"code":"c","at":"2026-05-10T12:00:00Z"})", std::nullopt},
        {"numeric id", R"({"id":7,"code":"c","at":"2026-05-10T12:00:00Z"})", std::nullopt},
        {"no code", R"({"id":"a","at":"2026-05-10T12:00:00Z"})", std::nullopt},
        {"bad time", R"({"id":"a","code":"c","at":"yesterday"})", std::nullopt},
        {"args a list", R"({"id":"a","code":"c","at":"2026-05-10T12:00:00Z","args":["x"]})", std::nullopt},
        {"not an object", R"("a")", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto read = noticeFromJson(parseJson(c.json));
        // Asserted first, since the comparisons below dereference both the notice and the expected
        // count.
        ASSERT_EQ(read.has_value(), c.count.has_value()) << c.name;
        if (read) {
            EXPECT_EQ(read->count, *c.count) << c.name;
            EXPECT_EQ(read->kind, c.kind) << c.name;
            EXPECT_EQ(read->action, c.action) << c.name;
            EXPECT_TRUE(read->args.isEmpty()) << c.name;
        }
    }
    const auto withArgs = noticeFromJson(
        parseJson(R"({"id":"a","code":"c","at":"2026-05-10T12:00:00Z","args":{"n":12,"s":"x"},"read":"never"})"));
    ASSERT_TRUE(withArgs);
    // Args hold only text, so the JSON number 12 is turned into "12" and not dropped.
    EXPECT_EQ(withArgs->args.value(QStringLiteral("n")), QStringLiteral("12"));
    EXPECT_EQ(withArgs->args.value(QStringLiteral("s")), QStringLiteral("x"));
    EXPECT_FALSE(withArgs->readAt); // an unreadable read time is unread
}

TEST(NoticeList, AnUnreadableElementIsSkippedAndTheRestStillRead)
{
    // The second element is a bare number and the third has a list for args. Both are dropped on
    // their own, and "a" and "c" keep their order.
    const auto list = readNotices(QStringLiteral(R"([{"id":"a","code":"c","at":"2026-05-10T12:00:00Z"},)"
                                                 R"(17,{"id":"b","code":"c","at":"2026-05-10T12:00:00Z","args":[1]},)"
                                                 R"({"id":"c","code":"c","at":"2026-05-10T11:00:00Z"}])"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, QStringLiteral("a"));
    EXPECT_EQ(list[1].id, QStringLiteral("c"));
    // Text that is valid JSON but not a list, and text that is not JSON at all, both give an empty
    // list and no error.
    EXPECT_TRUE(readNotices(QStringLiteral("{\"id\":\"a\"}")).empty());
    EXPECT_TRUE(readNotices(QStringLiteral("not json")).empty());
}

TEST_F(NotificationsTest, AddingAnExistingIdMergesIntoTheFirstNotice)
{
    startLoaded();
    QmNotice first = notice(QStringLiteral("host_failed:h1"), kNow - 1h, QmNoticeKind::error);
    first.args = {{QStringLiteral("host"), QStringLiteral("old")}};
    first.detail = QStringLiteral("first detail");
    first.action = QmNoticeAction::openHost;
    test::waitForTask(store().add(first));
    test::waitForTask(store().add(notice(QStringLiteral("other"), kNow - 30min)));
    // Marked read so that the merge below can be seen to make it unread again.
    test::waitForTask(store().markRead(first.id));

    // Differs from the first in time, kind, code and args, and has no detail, so each field shows
    // which of the two notices wins.
    QmNotice again = notice(first.id, kNow, QmNoticeKind::warning, QStringLiteral("host_key_changed"));
    again.args = {{QStringLiteral("host"), QStringLiteral("new")}};
    test::waitForTask(store().add(again));

    // The merged notice takes the new time and so moves ahead of "other", which had been the newer
    // one.
    ASSERT_EQ(ids(), (QStringList{first.id, QStringLiteral("other")}));
    const QmNotice merged = list()[0];
    // The count goes from 1 to 2, and time and args come from the new notice. Kind, code and
    // action stay those of the first. The old detail survives only because the new notice brought
    // none.
    EXPECT_EQ(merged.count, 2);
    EXPECT_FALSE(merged.readAt);
    EXPECT_EQ(merged.createdAt, kNow);
    EXPECT_EQ(merged.args.value(QStringLiteral("host")), QStringLiteral("new"));
    EXPECT_EQ(merged.detail, QStringLiteral("first detail"));
    EXPECT_EQ(merged.kind, QmNoticeKind::error);
    EXPECT_EQ(merged.code, QStringLiteral("host_failed"));
    EXPECT_EQ(merged.action, QmNoticeAction::openHost);
    // Listeners receive the merged notice, with its count of 2, and not the one passed to add.
    EXPECT_EQ(added.back(), merged);
    EXPECT_EQ(storedList(), list());

    // A new detail replaces the old one.
    again.detail = QStringLiteral("second detail");
    test::waitForTask(store().add(again));
    EXPECT_EQ(list()[0].detail, QStringLiteral("second detail"));
    EXPECT_EQ(list()[0].count, 3);
    // Unread counts notices and not occurrences: this one has happened three times but adds one,
    // and "other" adds the second.
    EXPECT_EQ(store().unreadCount(), 2);
}

TEST_F(NotificationsTest, EnsureLeavesAnExistingNoticeAlone)
{
    startLoaded();
    QmNotice first = notice(QStringLiteral("update_available:1.4.0"), kNow - 1h);
    first.args = {{QStringLiteral("version"), QStringLiteral("1.4.0")}};
    test::waitForTask(store().ensure(first));
    test::waitForTask(store().markRead(first.id));
    const auto writes = prefs->writes.size();
    const auto before = prefs->stored(kKey);

    // Same id with a later time and other args, so any merging would show in the stored text, the
    // read mark or the args.
    QmNotice second = notice(first.id, kNow);
    second.args = {{QStringLiteral("notes_en"), QStringLiteral("changed")}};
    test::waitForTask(store().ensure(second));
    // An id already present makes ensure do nothing: no write, no announcement and no return to
    // unread.
    EXPECT_EQ(prefs->writes.size(), writes);
    EXPECT_EQ(prefs->stored(kKey), before);
    ASSERT_EQ(added.size(), 1u);
    ASSERT_EQ(list().size(), 1u);
    EXPECT_TRUE(list()[0].readAt);
    EXPECT_EQ(list()[0].args, first.args);
}

TEST_F(NotificationsTest, TrimKeepsThirtyDaysAndAtMostOneHundred)
{
    startLoaded();
    // Too old: dropped by the very add that puts it in, yet still announced.
    test::waitForTask(store().add(notice(QStringLiteral("old"), kNow - 24h * 30 - 1s)));
    EXPECT_TRUE(list().empty());
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(prefs->stored(kKey), std::nullopt); // an empty list is no preference at all

    for (int i = 0; i < 100; ++i) {
        // Ages run from 200 minutes for n0 down to 101 minutes for n99, so n0 is the first to go
        // when the limit is passed.
        store().add(notice(QStringLiteral("n%1").arg(i), kNow - std::chrono::minutes(200 - i)));
    }
    // One second inside the thirty days, so age alone would keep it. It is the oldest of 101 and
    // the limit of one hundred removes it.
    test::waitForTask(store().add(notice(QStringLiteral("just-inside"), kNow - 24h * 30 + 1s)));
    EXPECT_EQ(list().size(), 100u);
    EXPECT_FALSE(ids().contains(QStringLiteral("just-inside"))); // the oldest of 101
    // Awaiting this last add is enough for the check on the stored list, because writes go out in
    // call order and this one is the final one.
    test::waitForTask(store().add(notice(QStringLiteral("newest"), kNow)));
    EXPECT_EQ(ids().first(), QStringLiteral("newest"));
    EXPECT_FALSE(ids().contains(QStringLiteral("n0")));
    EXPECT_EQ(list().size(), 100u);
    EXPECT_EQ(storedList(), list());
}

TEST_F(NotificationsTest, NoticesRaisedBeforeTheLoadJoinTheStoredOnesAndNothingIsWrittenUntilTheNextChange)
{
    QmNotice storedA = notice(QStringLiteral("a"), kNow - 3h);
    QmNotice storedB = notice(QStringLiteral("b"), kNow - 1h);
    storedB.args = {{QStringLiteral("from"), QStringLiteral("disk")}};
    // The stored list has to be in place before start(), since the store reads it as it loads.
    prefs->store(kKey, noticesText({storedB, storedA}));
    const QString storedText = *prefs->stored(kKey);
    prefs->holdReads = true;
    start();

    QmNotice early = notice(QStringLiteral("early"), kNow - 2h);
    // Shares its id with a stored notice, to settle which side wins when the two lists are joined.
    QmNotice raced = notice(QStringLiteral("b"), kNow);
    store().add(early);
    store().add(raced);
    store().markAllRead();
    // Writing before the load would replace the stored list with one that lacks its notices.
    EXPECT_TRUE(prefs->writes.empty());
    EXPECT_FALSE(store().loaded());

    // The read has to have begun before it is released.
    test::waitUntil([&] { return prefs->reads > 0; });
    prefs->releaseRead();
    test::waitForTask(store().whenLoaded());
    // The joined list is sorted by time: "b" raised now, "early" two hours back, "a" three hours
    // back. The stored "b" from one hour ago is gone.
    EXPECT_EQ(ids(), (QStringList{QStringLiteral("b"), QStringLiteral("early"), QStringLiteral("a")}));
    EXPECT_TRUE(list()[0].args.isEmpty()); // the notice raised here, not the stored one of that id
    EXPECT_TRUE(prefs->writes.empty());
    EXPECT_EQ(prefs->stored(kKey), storedText);

    // The first change after the load carries the whole joined list out in a single write,
    // including the notices raised while the read was held.
    test::waitForTask(store().markRead(QStringLiteral("a")));
    ASSERT_EQ(prefs->writes.size(), 1u);
    EXPECT_EQ(storedList(), list());
}

TEST_F(NotificationsTest, ReadAndClearWriteOnlyWhenTheyChangeSomethingExceptMarkReadAndRemove)
{
    startLoaded();
    test::waitForTask(store().markAllRead());
    test::waitForTask(store().clear());
    // Both calls met an empty list and had nothing to change, so neither wrote.
    EXPECT_TRUE(prefs->writes.empty());

    test::waitForTask(store().markRead(QStringLiteral("absent")));
    test::waitForTask(store().remove(QStringLiteral("absent")));
    // markRead and remove write even when the id is absent, which accounts for the first two
    // writes.
    EXPECT_EQ(prefs->writes.size(), 2u);

    test::waitForTask(store().add(notice(QStringLiteral("a"), kNow - 1min)));
    test::waitForTask(store().add(notice(QStringLiteral("b"), kNow)));
    EXPECT_EQ(container->read(unreadNoticesProvider), 2);
    // Moving the clock shows that the read time is the moment of marking and not the time of the
    // notice.
    now = kNow + 5min;
    test::waitForTask(store().markAllRead());
    EXPECT_EQ(container->read(unreadNoticesProvider), 0);
    for (const QmNotice& n : list()) {
        EXPECT_EQ(n.readAt, kNow + 5min);
    }
    test::waitForTask(store().markAllRead());
    // Two writes for the absent ids, two for the adds and one for the first markAllRead make 5.
    // The second markAllRead found nothing unread and added none.
    EXPECT_EQ(prefs->writes.size(), 5u);

    test::waitForTask(store().remove(QStringLiteral("a")));
    EXPECT_EQ(ids(), QStringList{QStringLiteral("b")});
    test::waitForTask(store().clear());
    EXPECT_TRUE(list().empty());
    // Clearing goes out as a single entry for the key, after which no value is stored under it.
    EXPECT_EQ(prefs->writes.back(), (PrefEntries{{kKey, QString()}}));
    EXPECT_EQ(prefs->stored(kKey), std::nullopt);
}

TEST_F(NotificationsTest, WritesGoOutInCallOrderEachWithTheListOfItsOwnCall)
{
    startLoaded();
    prefs->holdWrites = true;
    bool firstDone = false;
    // Runs as a coroutine so that the test can go on while add is still waiting for its write. The
    // store and flag are passed as parameters and not captured, because captures would die with
    // the temporary lambda while the coroutine is suspended.
    [](Notifications& s, bool& done) -> QCoro::Task<> {
        co_await s.add(notice(QStringLiteral("a"), kNow - 1min));
        done = true;
    }(store(), firstDone);
    store().add(notice(QStringLiteral("b"), kNow));
    store().remove(QStringLiteral("a"));
    EXPECT_EQ(ids(), QStringList{QStringLiteral("b")}); // the list changes at once
    ASSERT_EQ(prefs->writes.size(), 1u);                  // one write at a time
    // The task from add finishes only once its own write is through, not when the list changes.
    EXPECT_FALSE(firstDone);

    prefs->releaseWrite();
    // Releasing one write both completes the first call and lets the second write start, which
    // shows that the queue moves one step at a time.
    ASSERT_TRUE(test::waitUntil([&] { return firstDone && prefs->writes.size() == 2u; }));
    prefs->releaseWrite();
    ASSERT_TRUE(test::waitUntil([&] { return prefs->writes.size() == 3u; }));
    prefs->releaseWrite();
    ASSERT_TRUE(test::waitUntil([&] { return prefs->writeGates.empty(); }));
    // A plain pause that lets the last write settle and would let a surplus fourth one show up.
    test::waitUntil([] { return false; }, 50);

    auto textIds = [](const PrefEntries& entries) {
        QStringList out;
        for (const QmNotice& n : readNotices(entries.at(0).second)) {
            out.append(n.id);
        }
        return out;
    };
    // Each write carries the list as it stood at its own call: [a], then [b, a], then [b]. Were
    // the list read only when a write starts, the second would already lack "a".
    EXPECT_EQ(textIds(prefs->writes[0]), QStringList{QStringLiteral("a")});
    EXPECT_EQ(textIds(prefs->writes[1]), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(textIds(prefs->writes[2]), QStringList{QStringLiteral("b")});
    EXPECT_EQ(storedList(), list());
}

} // namespace
} // namespace qm
