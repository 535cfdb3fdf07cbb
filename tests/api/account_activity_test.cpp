// Devices, account events, security events and preferences of the account, against the fake
// account server.

#include "account_test_device.h"

#include <QTest>

namespace qm::test {
namespace {

// Exercises the account client of a registered and verified device against a fake server. A test
// either sets up state on the server and checks what the client reads, sends and remembers, or
// uses answerOnce() to feed it a body of odd shape. Refusals are taken as values through
// accountFailureOf(), while unreadable answers must throw. The recorded requests show what went
// over the wire, and that some calls are refused before anything is sent.
class ActivityTest : public ::testing::Test {
protected:
    void SetUp() override { registerAndVerify(a); }

    // Puts a 200 with this body in place of the server's own answer, to be set just before the
    // call that should meet it.
    void answerOnce(const QString& path, const Json& body)
    {
        server.inject(path, FakeAccountFault::raw(200, QByteArray::fromStdString(body.dump()), "application/json"));
    }

    // Declared before the device that is built on it: members are made in this order and destroyed
    // in reverse, so the device does not outlive its server.
    FakeAccountServer server;
    TestDevice a{server, QStringLiteral("desk")};
};

TEST_F(ActivityTest, DevicesAreListedAndRevoked)
{
    // Revoking before any list leaves the list unknown.
    TestDevice b{server, QStringLiteral("laptop")};
    waitForTask(b.account->signIn(kEmail, kPassword, std::nullopt));
    b.settle();
    waitForTask(a.account->revokeDevice(*b.account->deviceId()));
    // The cached list is still unset, not empty: an empty list would claim that the account has no
    // devices.
    EXPECT_FALSE(a.account->activity().deviceList().value().has_value());

    // The first sign-in of this device was just revoked, so it needs a new one to show up in the
    // list.
    waitForTask(b.account->signIn(kEmail, kPassword, std::nullopt));
    b.settle();
    const auto devices = waitForTask(a.account->devices());
    ASSERT_EQ(devices.size(), 2u);
    ASSERT_TRUE(a.account->activity().deviceList().value().has_value());
    for (const AccountDevice& device : devices) {
        EXPECT_EQ(device.current, device.id == *a.account->deviceId()) << device.name.toStdString();
    }
    waitForTask(a.account->revokeDevice(*b.account->deviceId()));
    // No new devices() call lies between: a successful revoke takes the entry out of the cached
    // list itself.
    ASSERT_EQ(a.account->activity().deviceList().value()->size(), 1u);
    EXPECT_EQ(a.account->activity().deviceList().value()->front().id, *a.account->deviceId());
    // The revoked device can no longer read the account.
    EXPECT_TRUE(accountFailureOf(b.account->devices()));
    // A refused revoke leaves the list as it was; an id stays one path segment.
    EXPECT_TRUE(accountFailureOf(a.account->revokeDevice(QStringLiteral("../events?x"))));
    // The slash becomes %2F and the question mark %3F. Sent raw, "../events?x" would lead to
    // /account/events with a query.
    EXPECT_EQ(server.requests().back().path, QStringLiteral("/account/devices/..%2Fevents%3Fx"));
    // An id that would name another path is refused here.
    for (const QString& id : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
        // Cleared for each id, so the empty record below speaks for this id alone. Escaping cannot
        // help with "." and "..", because dots are not escaped and a path drops such segments.
        server.clearRequests();
        const auto refused = accountFailureOf(a.account->revokeDevice(id));
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->code(), QStringLiteral("validation_failed"));
        EXPECT_TRUE(server.requests().empty());
    }
    EXPECT_EQ(a.account->activity().deviceList().value()->size(), 1u);
}

// Fields that are missing or of the wrong type fall back one by one, and the record stays in the
// list.
TEST_F(ActivityTest, DeviceRecordsAreReadLeniently)
{
    const std::string mine = a.account->deviceId()->toStdString();
    answerOnce(QStringLiteral("/account/devices"),
               Json{{"devices", Json::array({
                                    Json{{"id", mine}, {"current", false}, {"last_country", " fr "}, {"last_ip", " 10.0.0.1 "},
                                         {"last_seen_at", "2026-03-01T12:00:00+02:00"}},
                                    Json{{"id", 42}, {"last_country", "FRA"}, {"last_ip", "  "}},
                                    Json{{"id", "c"}, {"last_country", "F1"}, {"current", true}},
                                    Json{{"id", "d"}, {"last_country", 33}, {"last_seen_at", "yesterday"}},
                                })}});
    const auto devices = waitForTask(a.account->devices());
    ASSERT_EQ(devices.size(), 4u);
    // The server said false, but the id is this device's own, which is enough. The third record is
    // current by the server's flag alone, so either sign counts.
    EXPECT_TRUE(devices[0].current);
    // Trimmed and put in upper case. "FRA", "F1" and the number 33 are not two letters and give no
    // country, as the loop below checks.
    EXPECT_EQ(devices[0].lastCountry, QStringLiteral("FR"));
    EXPECT_EQ(devices[0].lastIp, QStringLiteral("10.0.0.1"));
    // 12:00 at an offset of +02:00 is 10:00 in UTC.
    EXPECT_EQ(formatIsoUtc(devices[0].lastSeenAt), QStringLiteral("2026-03-01T10:00:00.000Z"));
    // A numeric id is taken as its text.
    EXPECT_EQ(devices[1].id, QStringLiteral("42"));
    EXPECT_FALSE(devices[1].current);
    EXPECT_EQ(devices[1].name, QString());
    EXPECT_EQ(devices[1].lastIp, std::nullopt);
    // A missing time reads as the epoch, and so does the unreadable "yesterday" of the last
    // record.
    EXPECT_EQ(formatIsoUtc(devices[1].lastSeenAt), QStringLiteral("1970-01-01T00:00:00.000Z"));
    EXPECT_TRUE(devices[2].current);
    // Starts at 1 because the first record is the one with a valid country.
    for (size_t i = 1; i < devices.size(); ++i) {
        EXPECT_EQ(devices[i].lastCountry, std::nullopt) << i;
    }
    EXPECT_EQ(formatIsoUtc(devices[3].lastSeenAt), QStringLiteral("1970-01-01T00:00:00.000Z"));

    // An element that is not a map fails the whole list.
    answerOnce(QStringLiteral("/account/devices"), Json{{"devices", Json::array({Json{{"id", "a"}}, "b"})}});
    // The sound first record is not handed out on its own.
    EXPECT_THROW(waitForTask(a.account->devices()), std::exception);
    answerOnce(QStringLiteral("/account/devices"), Json::object());
    // An answer without the list counts as an empty list, not as an error.
    EXPECT_TRUE(waitForTask(a.account->devices()).empty());
}

TEST_F(ActivityTest, AccountEventsArePagedAfterTheLastIdSeen)
{
    for (int i = 0; i < 5; ++i) {
        server.addAccountEvent(kEmail, Json{{"event", "new_device"}, {"device", "d" + std::to_string(i)}});
    }
    waitForTask(a.account->reportEvent(QStringLiteral("trusted_device_added"), QStringLiteral("client-1"), QStringLiteral("desk")));
    const Json report = server.requestsTo("POST", QStringLiteral("/account/events")).back().json();
    // The second argument travels as device_client_id and the third as device_name; swapped, both
    // would still be valid strings.
    EXPECT_EQ(report, (Json{{"event", "trusted_device_added"}, {"device_name", "desk"}, {"device_client_id", "client-1"}}));

    std::vector<AccountEvent> all;
    qint64 after = 0;
    // Six events at four per page take two rounds: the first starts after 0 and brings four, the
    // second starts after the fourth id and brings the other two.
    for (bool more = true; more;) {
        const AccountEventsPage page = waitForTask(a.account->events(after, 4));
        all.insert(all.end(), page.events.begin(), page.events.end());
        more = page.hasMore;
        // Without a last id the loop could not move on and would ask for the same page again.
        ASSERT_TRUE(page.lastId);
        after = *page.lastId;
    }
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all.back().event, QStringLiteral("trusted_device_added"));
    const auto queries = server.requestsTo("GET", QStringLiteral("/account/events"));
    // all[3] is the last event of the first page, so the second request continues right behind it.
    EXPECT_EQ(queries.back().query.toString(), QStringLiteral("after=%1&limit=4").arg(all[3].id));

    answerOnce(QStringLiteral("/account/events"), Json{{"events", Json::array({Json{{"event", "x"}}})}});
    // The event has no id, and paging depends on ids, so the page is refused as a whole.
    EXPECT_THROW(waitForTask(a.account->events(0, 10)), std::exception);
    answerOnce(QStringLiteral("/account/events"), Json{{"has_more", 1}});
    const AccountEventsPage empty = waitForTask(a.account->events(0, 10));
    // The number 1 is not the boolean true, so it does not announce another page.
    EXPECT_FALSE(empty.hasMore);
    EXPECT_FALSE(empty.lastId);
}

TEST_F(ActivityTest, TheSecurityEventQueryKeepsItsOrderAndLeavesOutUnsetKeys)
{
    SecurityEventsFilter plain;
    plain.limit = 20;
    waitForTask(a.account->securityEvents(plain));
    // Filter fields left unset are absent from the query, not sent with empty values.
    EXPECT_EQ(server.requests().back().query.toString(), QStringLiteral("limit=20"));

    SecurityEventsFilter full;
    full.types = {QStringLiteral("new_device"), QStringLiteral("web_login")};
    full.status = QStringLiteral("pending");
    full.from = *parseIsoTime(u"2026-03-01T10:00:00Z");
    full.device = QStringLiteral("dev-1");
    full.before = QStringLiteral("ev-9");
    full.limit = 5;
    waitForTask(a.account->securityEvents(full));
    // Decoded, so the comparison does not depend on how the comma or the colons are escaped.
    const QList<QPair<QString, QString>> items = server.requests().back().query.queryItems(QUrl::FullyDecoded);
    QStringList keys;
    for (const auto& [key, value] : items) {
        keys << key;
    }
    EXPECT_EQ(keys, (QStringList{"type", "status", "from", "device", "before", "limit"}));
    // Several types share one parameter, joined by a comma.
    EXPECT_EQ(items[0].second, QStringLiteral("new_device,web_login"));
}

TEST_F(ActivityTest, SecurityEventsArePagedReadAndAnswered)
{
    for (int i = 0; i < 3; ++i) {
        server.addSecurityEvent(kEmail, Json{{"id", "ev-" + std::to_string(i)}, {"type", "new_device"}});
    }
    server.addSecurityEvent(kEmail, Json{{"id", "ev/odd id"},
                                         {"type", "new_device"},
                                         {"category", "decision"},
                                         {"status", "pending"},
                                         {"actions", Json::array({"was_me", "not_me"})},
                                         {"device_client_id", *a.account->deviceId()}});
    // The newest event comes first. With two per page, the first page holds "ev/odd id" and
    // "ev-2", the second "ev-1" and "ev-0".
    SecurityEventsFilter filter;
    filter.limit = 2;
    const SecurityEventsPage first = waitForTask(a.account->securityEvents(filter));
    ASSERT_EQ(first.events.size(), 2u);
    EXPECT_TRUE(first.hasMore);
    // Counts the one pending decision, not the events on the page.
    EXPECT_EQ(first.pendingCount, 1);
    // This is "ev-2", which was added without a category or status; both arrive as defaults.
    EXPECT_EQ(first.events[1].category, QStringLiteral("info"));
    EXPECT_EQ(first.events[1].status, QStringLiteral("seen"));
    filter.before = first.nextBefore;
    const SecurityEventsPage second = waitForTask(a.account->securityEvents(filter));
    ASSERT_EQ(second.events.size(), 2u);
    EXPECT_FALSE(second.hasMore);
    EXPECT_EQ(second.events.back().id, QStringLiteral("ev-0"));

    const SecurityEvent one = waitForTask(a.account->securityEvent(QStringLiteral("ev/odd id")));
    EXPECT_TRUE(one.isDecision());
    // The slash and the blank in the id are escaped, so it stays one segment of the path.
    EXPECT_EQ(server.requests().back().path, QStringLiteral("/security/events/ev%2Fodd%20id"));

    // An action the event does not offer changes nothing here.
    const auto refused = accountFailureOf(a.account->actOnSecurityEvent(QStringLiteral("ev/odd id"), QStringLiteral("approve")));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), QStringLiteral("conflict"));
    const auto missing = accountFailureOf(a.account->actOnSecurityEvent(QStringLiteral("nope"), QStringLiteral("not_me")));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->code(), QStringLiteral("not_found"));
    // Neither the conflict nor the unknown event may raise the demand for a new password.
    EXPECT_FALSE(a.account->passwordChangeRequired().value());

    // The answer "not_me" has several effects: the event is reported and offers no more actions,
    // its device is revoked, and the account asks for a password change.
    const SecurityEvent reported = waitForTask(a.account->actOnSecurityEvent(QStringLiteral("ev/odd id"), QStringLiteral("not_me")));
    EXPECT_EQ(reported.status, QStringLiteral("reported"));
    EXPECT_TRUE(reported.actions.isEmpty());
    ASSERT_TRUE(reported.device);
    EXPECT_TRUE(reported.device->revoked);
    EXPECT_TRUE(a.account->passwordChangeRequired().value());

    answerOnce(QStringLiteral("/security/events"), Json{{"events", Json::array()}});
    // An answer without a pending count reads as 0.
    EXPECT_EQ(waitForTask(a.account->securityEvents({})).pendingCount, 0);
    answerOnce(QStringLiteral("/security/events"), Json{{"events", Json::array({Json{{"type", "x"}}})}});
    // As with account events, a record without an id fails the whole page.
    EXPECT_THROW(waitForTask(a.account->securityEvents({})), std::exception);
}

TEST_F(ActivityTest, PreferencesAndTheLanguageReachTheAccount)
{
    EXPECT_FALSE(waitForTask(a.account->productUpdates()));
    waitForTask(a.account->setProductUpdates(true));
    // Looks at the server's own record first; the line below then reads the value back through the
    // client.
    EXPECT_TRUE(server.account(kEmail)->productUpdates);
    EXPECT_TRUE(waitForTask(a.account->productUpdates()));

    waitForTask(a.account->updateLocale(QStringLiteral("fr-FR")));
    EXPECT_EQ(server.account(kEmail)->locale, QStringLiteral("fr-FR"));
    EXPECT_EQ(a.account->accountLocale(), QStringLiteral("fr-FR"));
    // This answer does not name a language, so the client has to keep the one it sent.
    answerOnce(QStringLiteral("/account/locale"), Json::object());
    waitForTask(a.account->updateLocale(QStringLiteral("it-IT")));
    EXPECT_EQ(a.account->accountLocale(), QStringLiteral("it-IT"));
}

TEST_F(ActivityTest, ThePushTokenIsRemovedWithinFiveSeconds)
{
    waitForTask(a.account->unregisterPushToken());
    EXPECT_EQ(server.account(kEmail)->pushTokenRemovals, 1);

    // A refusal by the server is no failure of the caller's.
    server.inject(QStringLiteral("/account/push-token"), FakeAccountFault::error(500, QStringLiteral("internal")));
    // waitForTask() passes exceptions on, so the test would fail here if the 500 reached the
    // caller.
    waitForTask(a.account->unregisterPushToken());

    // With the answer stalled, the client's own time limit is what ends the call.
    server.inject(QStringLiteral("/account/push-token"), FakeAccountFault::stalledHead());
    auto removal = a.account->unregisterPushToken();
    bool failed = false;
    // The task and the flag are parameters, not captures: the lambda object is gone after this
    // statement, while parameters live in the coroutine's frame as long as it is suspended.
    [](QCoro::Task<> task, bool& failed) -> QCoro::Task<> {
        try {
            co_await task;
        } catch (const std::runtime_error&) {
            failed = true;
        }
    }(std::move(removal), failed);
    // Lets the event loop run, so the request is under way before the clock moves.
    QTest::qWait(50);
    // The test moves the device's clock by hand: 4 seconds are still inside the limit, and one
    // more makes exactly 5.
    a.clock->advanceBy(std::chrono::seconds(4));
    // Gives a failure that came too early the chance to show before the check.
    QTest::qWait(20);
    EXPECT_FALSE(failed);
    a.clock->advanceBy(std::chrono::seconds(1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return failed; }, 2000));

    // Signed out, nothing is sent.
    waitForTask(a.account->signOut(false));
    // Cleared after the sign-out, so whatever that sent does not count.
    server.clearRequests();
    waitForTask(a.account->unregisterPushToken());
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
} // namespace qm::test
