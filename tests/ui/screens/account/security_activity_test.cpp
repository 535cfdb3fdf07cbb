/*
 * Drives the security activity page and its event sheet against a fake account server, checking
 * both what is shown and which requests were sent. Each page test seeds its events, opens the page
 * and then works by clicks or direct filter calls, waiting for a visible result before it goes on.
 * Opening a row runs the callback given to the page, which shows the sheet as a dialog and hands
 * its result back to the page. The last test needs none of this and checks the text functions on a
 * plain event.
 */
#include "ui/screens/account/security_activity.h"

#include "account_fixture.h"
#include "ui/kit/qm_dialog.h"

#include <QLabel>
#include <QTest>

namespace qm {
namespace {

using test::kAccountEmail;
using test::kAccountPassword;
using test::waitForTask;
using test::waitUntil;

// The page and the sheet over the real account service, the relay-machines client (whose master
// password check proves presence) and the fake account server.
class SecurityActivityTest : public test::AccountScreensTest {
protected:
    void SetUp() override
    {
        AccountScreensTest::SetUp();
        signInDirectly();
        // showSheet reads this client from the services when a row is opened, so it has to be
        // installed before then.
        installRelayMachines();
    }
    // Events newest first, as the server keeps them.
    void addEvent(Json event) { server.addSecurityEvent(kAccountEmail, std::move(event)); }
    // Events must be added before this call, since the first listing is requested here. It returns
    // after loading ends, so a test can read the page and the recorded requests at once.
    SecurityActivityPage* open()
    {
        makeContainer();
        page = place(new SecurityActivityPage(*container, [this](QWidget* c, SecurityEvent event) {
            return showSheet(c, std::move(event));
        }, window.get()));
        // The ASSERT macros return without a value and can't be used in a function that returns a
        // pointer, so a timeout is recorded and the test runs on.
        EXPECT_TRUE(waitUntil([&] { return !page->isLoading(); }));
        return page;
    }
    // The event is taken by value, so the coroutine keeps its own copy while it is suspended on
    // the dialog.
    QCoro::Task<std::optional<SecurityEvent>> showSheet(QWidget* context, SecurityEvent event)
    {
        auto account = services.account;
        auto relay = services.relayMachines;
        // The builder holds its own copies of the services and the event instead of reading them
        // through the fixture when it is called.
        QmRouteBuilder builder = [account, relay, event](QmRoute& route) -> QWidget* {
            return new SecurityEventSheet(account, relay, event, &route);
        };
        auto shown = showQmDialog<SecurityEvent>(context, builder, QmDialogOptions{true, 560});
        // The result may be empty, and it is passed on as it is; the page has to cope with a sheet
        // that brings back no event.
        const std::optional<SecurityEvent> back = co_await shown;
        co_return back;
    }
    // The tests rely on the order of sending: front() is the request made on opening, back() the
    // latest one.
    std::vector<test::FakeAccountRequest> listings() const { return server.requestsTo("GET", QStringLiteral("/security/events")); }

    QPointer<SecurityActivityPage> page;
};

TEST_F(SecurityActivityTest, FiltersPagesAndAnswersAPendingEvent)
{
    // These 55 and the pending one below make 56 events: the first page takes 50 and the second
    // the remaining 6. The pending event is added last, which makes it the newest and puts it on
    // the first page.
    for (int i = 0; i < 55; ++i) {
        addEvent(Json{{"id", "old-" + std::to_string(i)}, {"type", "password_changed"}});
    }
    addEvent(Json{{"id", "ev-cli"},
                  {"type", "cli_confirmation_requested"},
                  {"category", "approval"},
                  {"status", "pending"},
                  {"actor", "build box"},
                  {"actions", Json::array({"approve", "deny"})},
                  {"confirmation", Json{{"id", "c1"}, {"machine_name", "build box"}, {"command", "rm -rf /srv/cache"}}}});
    open();
    const auto first = listings();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first.front().query.queryItemValue(QStringLiteral("limit")), QStringLiteral("50"));
    EXPECT_FALSE(first.front().query.queryItemValue(QStringLiteral("from")).isEmpty()) << "the last 30 days";
    EXPECT_FALSE(first.front().query.hasQueryItem(QStringLiteral("type")));
    EXPECT_EQ(page->events().size(), 50u);
    EXPECT_EQ(page->pendingCount(), 1);
    EXPECT_EQ(find<QLabel>("activity-pending")->text(), QStringLiteral("1 event is waiting for your answer"));

    // More events continue after the last one and append.
    const QString lastShown = page->events().back().id;
    // The last id was read before this click, because the appended events move back() to another
    // one.
    click("activity-more");
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading() && page->events().size() == 56u; }));
    EXPECT_EQ(listings().back().query.queryItemValue(QStringLiteral("before")), lastShown);

    // A filter asks again from the start; the sign-ins send their seven codes.
    page->setGroup(QStringLiteral("sign_in"));
    // Waiting on isLoading alone works only if setGroup has marked the page as loading by the time
    // it returns.
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
    // Decoded fully, so the comparison doesn't depend on whether the commas were percent-encoded
    // in the request.
    EXPECT_EQ(listings().back().query.queryItemValue(QStringLiteral("type"), QUrl::FullyDecoded),
              QStringLiteral("new_device,new_country,web_login,admin_web_login,device_revoked,web_sessions_revoked,account_locked"));
    EXPECT_FALSE(listings().back().query.hasQueryItem(QStringLiteral("before")));
    // None of the 56 seeded events has one of the seven types.
    EXPECT_TRUE(page->events().empty());
    page->setPeriod(0);
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
    EXPECT_FALSE(listings().back().query.hasQueryItem(QStringLiteral("from")));
    page->setGroup(std::nullopt);
    // The filtered list was empty, so waiting for events proves that the unfiltered ones, with the
    // row clicked next, are back.
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading() && !page->events().empty(); }));

    // Approving needs the master password; a refusal sends nothing.
    click("activity-open-ev-cli");
    ASSERT_TRUE(waitUntil([&] { return find("security-event-approve") != nullptr; }));
    // While an answer is open the sheet offers the answers in place of a close button.
    EXPECT_EQ(find("security-event-close"), nullptr);
    EXPECT_NE(find("security-event-deny"), nullptr);
    click("security-event-approve");
    ASSERT_TRUE(waitUntil([&] { return find("presence-password") != nullptr; }));
    type("presence-password-field", QStringLiteral("not the password"));
    click("presence-password-continue");
    ASSERT_TRUE(waitUntil([&] { return find("security-event-error") != nullptr; }));
    EXPECT_EQ(find<QLabel>("security-event-error")->text(), QStringLiteral("Verification refused: the command is not allowed."));
    EXPECT_EQ(server.count("POST", QStringLiteral("/security/events/ev-cli/approve")), 0);
    // The refusal left the sheet open with its buttons, so the second try starts from the same
    // sheet.
    click("security-event-approve");
    ASSERT_TRUE(waitUntil([&] { return find("presence-password") != nullptr; }));
    type("presence-password-field", kAccountPassword);
    click("presence-password-continue");
    ASSERT_TRUE(waitUntil([&] { return page->pendingCount() == 0; }));
    EXPECT_EQ(server.count("POST", QStringLiteral("/security/events/ev-cli/approve")), 1);
    const auto answered = std::find_if(page->events().begin(), page->events().end(),
                                       [](const SecurityEvent& e) { return e.id == QStringLiteral("ev-cli"); });
    ASSERT_NE(answered, page->events().end());
    EXPECT_EQ(answered->status, QStringLiteral("approved"));
}

TEST_F(SecurityActivityTest, AnEventHandledElsewhereLeavesOnlyClose)
{
    addEvent(Json{{"id", "ev-login"},
                  {"type", "new_device"},
                  {"category", "decision"},
                  {"status", "pending"},
                  {"actions", Json::array({"was_me", "not_me"})}});
    open();
    click("activity-open-ev-login");
    // The sheet must be up with the old actions before the server's copy is emptied, or there
    // would be no button left to press.
    ASSERT_TRUE(waitUntil([&] { return find("security-event-was-me") != nullptr; }));
    // Answered on another device meanwhile.
    server.account(kAccountEmail)->securityEvents.front()["actions"] = Json::array();
    click("security-event-was-me");
    ASSERT_TRUE(waitUntil([&] { return find("security-event-error") != nullptr; }));
    EXPECT_EQ(find<QLabel>("security-event-error")->text(), QStringLiteral("This event was already handled or has expired."));
    // The refused answer takes the answer buttons away and brings the close button in.
    EXPECT_EQ(find("security-event-was-me"), nullptr);
    EXPECT_NE(find("security-event-close"), nullptr);
    click("security-event-close");
    ASSERT_TRUE(waitUntil([&] { return find("security-event") == nullptr; }));
    EXPECT_EQ(page->pendingCount(), 1) << "closing without an answer leaves the count";
}

TEST_F(SecurityActivityTest, AMcpEventRowOpensItsSheetFromAnywhereOnTheRow)
{
    addEvent(Json{{"id", "ev-mcp"}, {"type", "mcp_authorized"}, {"category", "info"}, {"status", "done"}});
    open();
    ASSERT_TRUE(waitUntil([&] { return find("activity-ev-mcp") != nullptr; }));
    auto* row = find<QmInteractive>("activity-ev-mcp");
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->hasOnTap());
    EXPECT_FALSE(row->semanticLabel().isEmpty()) << "read out as what it opens";
    // Pressed on its left end, away from the button: the row lights up and opens on release.
    const QPoint spot(8, row->height() / 2);
    // Press and release are sent separately so that the pressed state can be checked between them.
    QTest::mousePress(row, Qt::LeftButton, Qt::NoModifier, spot);
    EXPECT_TRUE(row->interactionState().pressed);
    QTest::mouseRelease(row, Qt::LeftButton, Qt::NoModifier, spot);
    ASSERT_TRUE(waitUntil([&] { return find("security-event") != nullptr; }));
    EXPECT_NE(find("security-event-title"), nullptr);
}

TEST(SecurityEventTexts, PlaceAndStatus)
{
    auto l10n = lookupAppLocalizations(AppLocale(QStringLiteral("en")));
    SecurityEvent event;
    EXPECT_EQ(securityEventPlace(event), QString());
    event.flag = QStringLiteral("F");
    EXPECT_EQ(securityEventPlace(event), QString()) << "a flag alone is no place";
    event.city = QStringLiteral("Lyon");
    event.country = QStringLiteral("FR");
    event.ip = QStringLiteral("203.0.113.9");
    // City and country are joined by a comma, the flag set earlier follows after a space, and the
    // address comes after the dot.
    EXPECT_EQ(securityEventPlace(event), QStringLiteral("Lyon, FR F · 203.0.113.9"));
    EXPECT_EQ(securityEventStatusLabel(*l10n, QStringLiteral("approved")), QStringLiteral("Allowed"));
    // A status without a label of its own is shown as its raw code.
    EXPECT_EQ(securityEventStatusLabel(*l10n, QStringLiteral("mystery")), QStringLiteral("mystery"));
}

} // namespace
} // namespace qm
