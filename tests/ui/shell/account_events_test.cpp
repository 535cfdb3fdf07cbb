/*
 * Exercises two layers: the pure mapping from an account event to a notice, and the poller that
 * pages through events, raises those notices and remembers how far it got. The poller tests run on
 * a fixture whose account, preferences and clock are plain members, so a test sets them up, polls,
 * then looks at the requests made, the notices held and the stored text. That text has the form
 * "mail|last id", and its state before a poll decides the outcome: a value for the same account
 * makes newer events raise notices, anything else makes the poll skip to the newest id in silence.
 */
#include "fake_account.h"
#include "shell_fixture.h"

#include "ui/state/account_events.h"
#include "ui/state/notifications.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"
#include "../app/test_engine.h"
#include "support/wait.h"
#include "support/wait_task.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::chrono_literals;

const QString kLastId = QStringLiteral("accountEventsLastId");
const QString kEventId = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

TEST(AccountEventNotice, FollowsTheTableOfCodes)
{
    struct Case {
        const char* code;
        std::optional<QString> securityEventId;
        QmNoticeKind kind;
        std::optional<QmNoticeAction> action;
        bool pending;
    };
    // Several codes appear with and without an id because the fallback differs by code: without
    // one, new_device opens the account while web_login has no action at all. The pending flag
    // depends on the code as well as the id: password_changed and passkey_removed carry an id and
    // still are not pending.
    const Case cases[] = {
        {"new_device", std::nullopt, QmNoticeKind::info, QmNoticeAction::openAccount, false},
        {"new_device", kEventId, QmNoticeKind::info, QmNoticeAction::openSecurityEvent, true},
        {"new_country", std::nullopt, QmNoticeKind::warning, QmNoticeAction::openAccount, false},
        {"web_login", std::nullopt, QmNoticeKind::info, std::nullopt, false},
        {"web_login", kEventId, QmNoticeKind::info, QmNoticeAction::openSecurityEvent, true},
        {"password_changed", kEventId, QmNoticeKind::warning, QmNoticeAction::openSecurityEvent, false},
        {"cli_confirmation_requested", kEventId, QmNoticeKind::warning, QmNoticeAction::openSecurityEvent, true},
        {"passkey_added", kEventId, QmNoticeKind::info, QmNoticeAction::openSecurityEvent, true},
        {"passkey_removed", kEventId, QmNoticeKind::info, QmNoticeAction::openSecurityEvent, false},
        // An id that is not the server's id form never reaches a link or a path.
        {"new_device", QStringLiteral("../../admin"), QmNoticeKind::info, QmNoticeAction::openAccount, false},
    };
    for (const Case& c : cases) {
        AccountEvent event;
        event.id = 42;
        event.event = QString::fromLatin1(c.code);
        event.at = *parseIsoTime(u"2026-05-01T10:00:00Z");
        event.securityEventId = c.securityEventId;
        const auto notice = accountEventNotice(event);
        ASSERT_TRUE(notice) << c.code;
        EXPECT_EQ(notice->id, QStringLiteral("account_event:42"));
        EXPECT_EQ(notice->code, QStringLiteral("account_event"));
        EXPECT_EQ(notice->createdAt, event.at);
        EXPECT_EQ(notice->kind, c.kind) << c.code;
        EXPECT_EQ(notice->action, c.action) << c.code;
        EXPECT_EQ(notice->args.contains(QStringLiteral("pending")), c.pending) << c.code;
        // QMap::value gives an empty string for an absent key, so the rows without a security link
        // require that no id gets through in the arguments either. For "../../admin" this means
        // the text is dropped, not just left unlinked.
        EXPECT_EQ(notice->args.value(QStringLiteral("security_event_id")),
                  c.action == QmNoticeAction::openSecurityEvent ? kEventId : QString())
            << c.code;
    }

    // Here it matters only that each code is known and yields some notice; the id and time stay at
    // their defaults. A code dropped from the mapping would fail with its name in the message.
    const QStringList codes{
        "new_device", "new_country", "web_login", "admin_web_login", "password_changed", "totp_enabled",
        "totp_disabled", "totp_recovery_code_used", "account_locked", "device_revoked", "google_linked",
        "google_unlinked", "apple_linked", "apple_unlinked", "mcp_authorized", "mcp_revoked_all",
        "trusted_device_added", "recovery_key_rotated", "cli_machine_activated", "cli_machine_mismatch",
        "cli_machine_revoked", "cli_confirmation_requested", "passkey_added", "passkey_removed",
        "cli_machine_revoked_all", "not_me_reported", "web_sessions_revoked"};
    for (const QString& code : codes) {
        AccountEvent event;
        event.event = code;
        EXPECT_TRUE(accountEventNotice(event)) << code.toStdString();
    }
    // An unlisted code gives no notice at all, not a generic one. The paging test below uses the
    // same code for an event that is seen but raises nothing.
    AccountEvent other;
    other.event = QStringLiteral("vault_exported");
    EXPECT_FALSE(accountEventNotice(other));
}

TEST(AccountEventNotice, CarriesWhatTheEventNames)
{
    AccountEvent event;
    event.id = 7;
    event.event = QStringLiteral("new_country");
    event.device = QStringLiteral("Pixel 9");
    event.country = QStringLiteral("Portugal");
    event.flag = QStringLiteral("🇵🇹");
    event.client = QStringLiteral("web");
    event.count = 3;
    event.thisDevice = true;
    const auto notice = accountEventNotice(event);
    ASSERT_TRUE(notice);
    // The whole map is compared, so an extra key fails as much as an absent one. Country and flag
    // are joined into one "place", and the number and the boolean arrive as text.
    EXPECT_EQ(notice->args, (QMap<QString, QString>{{"event", "new_country"},
                                                    {"device", "Pixel 9"},
                                                    {"place", QStringLiteral("Portugal 🇵🇹")},
                                                    {"client", "web"},
                                                    {"count", "3"},
                                                    {"this_device", "true"}}));
    // A country of one space with no flag counts as no place: the key is left out instead of
    // holding blank text. The same goes for a device that is not set.
    event.country = QStringLiteral(" ");
    event.flag.clear();
    event.device.reset();
    EXPECT_FALSE(accountEventNotice(event)->args.contains(QStringLiteral("place")));
    EXPECT_FALSE(accountEventNotice(event)->args.contains(QStringLiteral("device")));
}

// Gives each test a poller on a fresh container. The account and preferences are shared with the
// container, so changes a test makes to them later reach the poller.
class AccountEventsPollerTest : public ::testing::Test {
protected:
    AccountEventsPollerTest()
    {
        EngineServices services = test::bundleWith(std::make_shared<test::DrivenVault>());
        services.account = account;
        // The poll for CLI confirmations is replaced by a counter, which lets tests tell whether a
        // poll got as far as triggering it.
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(services), localPrefsProvider.overrideWithValue(prefs),
            cliConfirmationsPollProvider.overrideWithValue(std::function<void()>([this] { ++cliPolls; }))});
        // The poller asks this function for the time, so a test moves the clock by changing "now"
        // and needs no real waiting.
        poller = std::make_unique<AccountEventsPoller>(*container, [this] { return now; });
        // Waits until the notices have loaded, so that a test starts from a settled list.
        test::waitForTask(container->notifier(notificationsProvider).whenLoaded());
    }
    ~AccountEventsPollerTest() override
    {
        // The poller was built on the container and goes before it. Doing this in the destructor
        // body also ends both while "now" and "cliPolls", which their callbacks use, still exist.
        poller.reset();
        container.reset();
    }

    void pollNow() { test::waitForTask(poller->poll()); }
    NoticeList notices() { return container->read(notificationsProvider); }
    std::optional<QString> stored() { return prefs->stored(kLastId); }

    std::shared_ptr<test::FakeAccount> account = std::make_shared<test::FakeAccount>();
    std::shared_ptr<test::HeldPrefs> prefs = std::make_shared<test::HeldPrefs>();
    std::unique_ptr<providers::ProviderContainer> container;
    std::unique_ptr<AccountEventsPoller> poller;
    UtcTime now = *parseIsoTime(u"2026-05-10T12:00:00Z");
    int cliPolls = 0;
};

TEST_F(AccountEventsPollerTest, TheFirstPollSkipsWhatExistsAndNamesTheAccount)
{
    // Each recorded pair is the id to read after and the page size. With nothing stored, a request
    // for one event comes first, then pages of 100 from id 1: after 1, after 101 and after 201,
    // which ends at 250.
    account->addEvents(250);
    pollNow();
    EXPECT_TRUE(notices().empty());
    EXPECT_EQ(stored(), QStringLiteral("ada@example.org|250"));
    EXPECT_EQ(account->pageCalls, (std::vector<std::pair<qint64, int>>{{0, 1}, {1, 100}, {101, 100}, {201, 100}}));

    // Another account signs in here: its events are skipped likewise and the value names it.
    account->mail = QStringLiteral("bob@example.org");
    // Ids run on across the change of account, so two more events end at 252. The stored mail no
    // longer matches, which makes this a first poll again.
    account->addEvents(2);
    pollNow();
    EXPECT_TRUE(notices().empty());
    EXPECT_EQ(stored(), QStringLiteral("bob@example.org|252"));

    // An unreadable value counts as none; an account without e-mail is the empty text.
    account->mail.reset();
    // The empty mail before the bar does match an account without one, so it is the unreadable
    // number alone that sends this poll down the skipping path.
    prefs->store(kLastId, QStringLiteral("|abc"));
    pollNow();
    EXPECT_EQ(stored(), QStringLiteral("|252"));
    EXPECT_TRUE(notices().empty());
}

TEST_F(AccountEventsPollerTest, NewEventsAreReadAHundredAtATimeAndRaisedOnce)
{
    // A stored 0 for the same account is not the same as nothing stored: the events count as new,
    // and the first request asks for 100 instead of 1.
    prefs->store(kLastId, QStringLiteral("ada@example.org|0"));
    account->addEvents(249);
    account->addEvents(1, QStringLiteral("vault_exported")); // no notice, but it is seen
    pollNow();
    EXPECT_EQ(notices().size(), 100u); // the store keeps a hundred
    EXPECT_EQ(notices().front().id, QStringLiteral("account_event:249"));
    EXPECT_EQ(stored(), QStringLiteral("ada@example.org|250"));
    EXPECT_EQ(account->pageCalls, (std::vector<std::pair<qint64, int>>{{0, 100}, {100, 100}, {200, 100}}));
    EXPECT_EQ(cliPolls, 1);

    // Counted after the first poll has written its results, so that any write by the second one
    // shows up.
    const auto writes = prefs->writes.size();
    account->pageCalls.clear();
    pollNow();
    EXPECT_EQ(account->pageCalls, (std::vector<std::pair<qint64, int>>{{250, 100}}));
    EXPECT_EQ(container->read(notificationsProvider).front().count, 1);
    // Nothing new: the stored id is not written again (the notices were, once each).
    EXPECT_EQ(prefs->writes.size(), writes);
}

TEST_F(AccountEventsPollerTest, PagingEndsOnAPageThatDoesNotMoveOn)
{
    prefs->store(kLastId, QStringLiteral("ada@example.org|10"));
    // The answer after 10 brings event 11, the answer after 11 brings nothing, and both claim
    // there is more. A poll that trusted that flag alone would keep asking after 11 without end.
    account->pageOverride = [](qint64 after, int) {
        AccountEventsPage page;
        page.hasMore = true;
        if (after == 10) {
            AccountEvent event;
            event.id = 11;
            event.event = QStringLiteral("web_login");
            page.events.push_back(event);
            page.lastId = 11;
        }
        return page; // after 11: "more", yet empty
    };
    pollNow();
    EXPECT_EQ(account->pageCalls, (std::vector<std::pair<qint64, int>>{{10, 100}, {11, 100}}));
    EXPECT_EQ(stored(), QStringLiteral("ada@example.org|11"));

    // Skipping what exists: a page that says "more" without a last id ends it too.
    prefs->store(kLastId, QString());
    account->pageCalls.clear();
    account->pageOverride = [](qint64, int) {
        AccountEventsPage page;
        page.hasMore = true;
        return page;
    };
    pollNow();
    EXPECT_EQ(account->pageCalls, (std::vector<std::pair<qint64, int>>{{0, 1}}));
    EXPECT_EQ(stored(), QStringLiteral("ada@example.org|0"));
}

TEST_F(AccountEventsPollerTest, AFailedPollEndsQuietlyAndTheNextOneRaisesTheSameEventsAgain)
{
    prefs->store(kLastId, QStringLiteral("ada@example.org|0"));
    account->addEvents(120);
    // Makes the request after id 100 fail: events 1 to 100 have been raised by then, but the
    // stored id must not move until every page is read. Otherwise events 101 to 120 could be lost.
    account->failAfter = 100;
    pollNow();
    EXPECT_EQ(stored(), QStringLiteral("ada@example.org|0"));
    EXPECT_EQ(notices().size(), 100u); // the notices of the first page stay
    EXPECT_EQ(cliPolls, 0);

    pollNow(); // not busy any more
    EXPECT_EQ(stored(), QStringLiteral("ada@example.org|120"));
    const NoticeList list = notices();
    ASSERT_EQ(list.size(), 100u);
    EXPECT_EQ(list.front().id, QStringLiteral("account_event:120"));
    EXPECT_EQ(list.front().count, 1);
    EXPECT_EQ(list.back().id, QStringLiteral("account_event:21"));
    // The second poll starts from 0 again and raises 1 to 120, of which the newest hundred, 21 to
    // 120, are kept. Event 21 was raised in both polls and counts 2; event 120 was raised once.
    EXPECT_EQ(list.back().count, 2); // raised again: merged
}

TEST_F(AccountEventsPollerTest, TimerResumeAndAccountChanges)
{
    prefs->store(kLastId, QStringLiteral("ada@example.org|0"));
    // Signing in starts the timer, at 900000 ms or 15 minutes, and also a first poll that is not
    // awaited here. Hence the wait for its page request.
    poller->onAccount(AccountStatus::signedIn, account->mail);
    ASSERT_TRUE(poller->running());
    EXPECT_EQ(poller->timer()->interval(), 900000);
    EXPECT_TRUE(poller->timer()->isActive());
    ASSERT_TRUE(test::waitUntil([&] { return account->pageCalls.size() == 1u; }));

    // The same account again changes nothing; a resume within two minutes does not poll.
    poller->onAccount(AccountStatus::signedIn, account->mail);
    now += 1min;
    poller->onResumed();
    // The condition is never true, so this simply lets the event loop run for a moment, giving an
    // unwanted poll the chance to show itself. The next step brings the clock to three minutes
    // after the first poll, past the limit.
    test::waitUntil([] { return false; }, 30);
    EXPECT_EQ(account->pageCalls.size(), 1u);
    now += 2min;
    poller->onResumed();
    ASSERT_TRUE(test::waitUntil([&] { return account->pageCalls.size() == 2u; }));

    // Signing out stops it; resumes then do nothing; signing in again polls at once.
    poller->onAccount(AccountStatus::signedOut, std::nullopt);
    EXPECT_FALSE(poller->running());
    // An hour is well past the two-minute limit, so it is the stopped state that holds the poll
    // back and not the clock.
    now += 1h;
    poller->onResumed();
    test::waitUntil([] { return false; }, 30);
    EXPECT_EQ(account->pageCalls.size(), 2u);
    poller->onAccount(AccountStatus::signedIn, account->mail);
    ASSERT_TRUE(test::waitUntil([&] { return account->pageCalls.size() == 3u; }));

    // A poll while signed out does nothing.
    account->status().set(AccountStatus::signedOut);
    pollNow();
    EXPECT_EQ(account->pageCalls.size(), 3u);
}

TEST_F(AccountEventsPollerTest, APollWhileOneRunsDoesNothing)
{
    prefs->store(kLastId, QStringLiteral("ada@example.org|0"));
    account->addEvents(1);
    // Holds the first poll at its read of the preferences, so it is still under way when the
    // second one is started.
    prefs->holdReads = true;
    bool firstDone = false;
    // The lambda takes its references as parameters because those are kept in the coroutine's
    // frame. Captures would live in the temporary lambda object, which is gone once this statement
    // ends. The task starts at once and runs on although its handle is dropped.
    [](AccountEventsPoller& p, bool& done) -> QCoro::Task<> {
        co_await p.poll();
        done = true;
    }(*poller, firstDone);
    pollNow(); // busy: returns at once
    EXPECT_FALSE(firstDone);
    prefs->releaseRead();
    ASSERT_TRUE(test::waitUntil([&] { return firstDone; }));
    EXPECT_EQ(account->pageCalls.size(), 1u);
}

} // namespace
} // namespace qm
