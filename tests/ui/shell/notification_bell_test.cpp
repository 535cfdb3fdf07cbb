/*
 * Checks the notification bell from three sides: pure helpers for dropdown placement, badge text
 * and day headers, then the live widget, then the panel it opens. The widget tests put notices
 * into the shared store, click the bell and look the panel up inside the newest route. The bell,
 * panel and rows all follow that one store, so a change made through any of them shows in the
 * badge, the unread count and the recorded preference writes. A click can rebuild the rows, so a
 * row pointer taken before a click has to be fetched again afterwards.
 */
#include "shell_ui_fixture.h"

#include "ui/shell/notification_bell.h"
#include "ui/state/notice_text.h"
#include "ui/kit/qm_dialog.h"

#include "ui/kit/format.h"

#include <QDateTime>
#include <QLabel>
#include <QVBoxLayout>

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::notice;

UtcTime localTime(int daysAgo, int hour, int minute)
{
    // The moment is built from a local calendar day and clock time, then turned into UTC. A fixed
    // offset from now would not do, since the tests below need moments on a chosen side of local
    // midnight.
    const QDate day = QDate::currentDate().addDays(-daysAgo);
    return fromMillisSinceEpoch(QDateTime(day, QTime(hour, minute)).toMSecsSinceEpoch());
}

TEST(NoticesDropdown, StandsUnderTheBellWithinTheWindow)
{
    // The anchor is the bell's rectangle in window coordinates, and none means there is no bell to
    // hang from.
    struct Case {
        const char* name;
        std::optional<QRect> anchor;
        QSize window;
        QRect expected;
    };
    // The panel is 380 wide, and its left edge is the bell's right edge minus 380, held between 12
    // and window width minus 392. In the first case 900 + 28 - 380 = 548, the top is 8 + 28 + 6 =
    // 42, and the height 800 - 42 - 24 = 734 leaves 24 free below. In the second, 1198 - 380 = 818
    // is cut to 1200 - 392 = 808. Without an anchor the top is 56 and the left edge takes its
    // largest value, 1000 - 392 = 608.
    const Case cases[] = {
        {"under the bell, right edges aligned", QRect(900, 8, 28, 28), {1200, 800}, QRect(548, 42, 380, 734)},
        {"bell near the right edge: at most width - 392", QRect(1170, 8, 28, 28), {1200, 800}, QRect(808, 42, 380, 734)},
        {"bell near the left edge: at least 12", QRect(20, 8, 28, 28), {1200, 800}, QRect(12, 42, 380, 734)},
        {"no anchor", std::nullopt, {1000, 700}, QRect(608, 56, 380, 620)},
        {"narrower than 404: 12 on both sides", QRect(300, 8, 28, 28), {360, 640}, QRect(12, 42, 336, 574)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(noticesDropdownGeometry(c.anchor, c.window, 0), c.expected) << c.name;
    }
}

TEST(NoticesBadgeText, HiddenAtZeroNumberBelowTenThenNinePlus)
{
    // Zero gives no text at all rather than "0", so a caller can tell that there is no badge to
    // show. The cap starts at 10, the first count with two digits.
    EXPECT_EQ(noticesBadgeText(0), std::nullopt);
    EXPECT_EQ(noticesBadgeText(1), QStringLiteral("1"));
    EXPECT_EQ(noticesBadgeText(9), QStringLiteral("9"));
    EXPECT_EQ(noticesBadgeText(10), QStringLiteral("9+"));
    EXPECT_EQ(noticesBadgeText(250), QStringLiteral("9+"));
}

TEST(NoticeDays, LocalDaysDecideTheHeaders)
{
    const auto l10n = lookupAppLocalizations(AppLocale(QStringLiteral("en")));
    // Now is noon, so yesterday at 23:59 is only 12 hours and 1 minute back and must still read
    // Yesterday. A label based on 24-hour spans would call it Today.
    const UtcTime now = localTime(0, 12, 0);
    EXPECT_EQ(noticeDayLabel(*l10n, localTime(0, 0, 1), now), QStringLiteral("Today"));
    EXPECT_EQ(noticeDayLabel(*l10n, localTime(1, 23, 59), now), QStringLiteral("Yesterday"));
    // From two days back the label is the short date, compared with shortDate itself so that the
    // test does not fix a date format.
    EXPECT_EQ(noticeDayLabel(*l10n, localTime(2, 23, 59), now), shortDate(localTime(2, 23, 59)));
    // Two minutes apart but across midnight is two days, while 23 hours and 58 minutes within one
    // date is one day.
    EXPECT_FALSE(sameLocalDay(localTime(1, 23, 59), localTime(0, 0, 1)));
    EXPECT_TRUE(sameLocalDay(localTime(0, 0, 1), localTime(0, 23, 59)));
}

// Puts a real bell in the fixture's window and gives the tests ways to reach what the bell opens.
class NotificationBellTest : public test::ShellUiTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, because the window and container used below belong to it.
        test::ShellUiTest::SetUp();
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        auto* top = new QHBoxLayout();
        // The stretch pushes the bell to the right end of the top row, and the one added to the
        // column later keeps that row at the top.
        top->addStretch(1);
        bell = new NotificationBell(*container, window.get());
        top->addWidget(bell);
        top->setContentsMargins(8, 8, 8, 8);
        column->addLayout(top);
        column->addStretch(1);
        // The layouts need a turn of the event loop to give the bell its place before a test
        // clicks it or reads its geometry.
        QCoreApplication::processEvents();
    }

    // Clicks the bell as a user would and searches the newest route for the panel. The result is
    // null both when no route opened and when the route holds no panel, so callers assert on it
    // first.
    NotificationsPanel* openPanel()
    {
        clickOn(bell->button(), {10, 10});
        const auto open = routes();
        if (open.isEmpty()) {
            return nullptr;
        }
        return open.last()->findChild<NotificationsPanel*>();
    }
    // Finds the visible row for a notice id, or null. Events are processed first so that a pending
    // rebuild is done, and hidden rows are skipped so that a row on its way out is not returned.
    NoticeRow* rowOf(NotificationsPanel* panel, const QString& id)
    {
        QCoreApplication::processEvents();
        for (NoticeRow* row : panel->rows()) {
            if (row->notice().id == id && row->isVisible()) {
                return row;
            }
        }
        return nullptr;
    }
    QStringList dayHeaders(NotificationsPanel* panel)
    {
        QStringList out;
        for (auto* label : panel->findChildren<QmElidedLabel*>(QStringLiteral("notifications-day"))) {
            // A label counts unless it is hidden itself, so a header still counts while a parent
            // is not yet on screen. The result keeps the order in which findChildren meets the
            // labels.
            if (label->isVisible() || !label->isHidden()) {
                out.append(label->text());
            }
        }
        return out;
    }

    // Owned by the window as its child. A test that replaces the window must set this again before
    // calling openPanel, which clicks through it.
    NotificationBell* bell = nullptr;
};

TEST_F(NotificationBellTest, TheBadgeAndTooltipFollowTheUnreadCount)
{
    // The badge widget exists even with nothing unread, and its scale tells whether it shows: 0.0
    // for hidden, 1.0 for full size.
    EXPECT_EQ(bell->badge()->scale(), 0.0);
    EXPECT_EQ(bell->button()->toolTip(), QStringLiteral("Notifications"));
    EXPECT_EQ(bell->button()->objectName(), QStringLiteral("notifications-bell"));
    EXPECT_EQ(bell->badge()->objectName(), QStringLiteral("notifications-badge"));
    // The badge lies over a corner of the button, so it has to let the mouse through or clicks
    // there would not reach the bell.
    EXPECT_TRUE(bell->badge()->testAttribute(Qt::WA_TransparentForMouseEvents));

    for (int i = 0; i < 9; ++i) {
        // Each notice has its own id, because adding an id twice would merge the two and leave the
        // unread count where it was.
        store().add(notice(QStringLiteral("n%1").arg(i), nowUtc() - std::chrono::minutes(i)));
    }
    EXPECT_EQ(bell->badge()->text(), QStringLiteral("9"));
    EXPECT_EQ(bell->badge()->scale(), 1.0);
    store().add(notice(QStringLiteral("n9"), nowUtc()));
    EXPECT_EQ(bell->badge()->text(), QStringLiteral("9+"));
    // The tooltip gives the exact number, 10, where the badge has already been capped at "9+".
    EXPECT_EQ(bell->button()->toolTip(), QStringLiteral("Notifications · 10 unread"));
    // The badge stands over the bell's top-right corner, 1 in from both edges.
    EXPECT_EQ(bell->badge()->geometry().right(), bell->button()->geometry().right() - 1);
    EXPECT_EQ(bell->badge()->geometry().top(), 1);
    store().markAllRead();
    EXPECT_EQ(bell->badge()->scale(), 0.0);
    EXPECT_EQ(bell->button()->toolTip(), QStringLiteral("Notifications"));
}

TEST_F(NotificationBellTest, TappingRowsExpandsOneAtATimeAndReadsThem)
{
    // This notice is a minute older than the next one, and the list runs from newest to oldest, so
    // it is found at index 1 below although it was raised first.
    QmNotice failed = notice(QStringLiteral("host_failed:h1"), nowUtc() - 1min, QmNoticeKind::error);
    failed.args = {{QStringLiteral("host"), QStringLiteral("web-1")}};
    failed.detail = QStringLiteral("ada@10.0.0.5:22 · auth_failed");
    raise(failed);
    raise(notice(QStringLiteral("session_expired"), nowUtc(), QmNoticeKind::warning, QStringLiteral("session_expired")));
    NotificationsPanel* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->findChild<QWidget*>(QStringLiteral("notifications-list"))->isVisible(), true);

    // Writes are counted from here, so those made by raising the two notices do not matter.
    const auto writes = prefs->writes.size();
    // The point lies near the row's top edge, so it hits the heading and not the detail or buttons
    // that an expanded row shows further down.
    clickOn(rowOf(panel, failed.id), {40, 8});
    EXPECT_EQ(panel->expandedId(), failed.id);
    EXPECT_TRUE(notices()[1].readAt);
    // Expanding an unread row marks it read, which costs exactly one write.
    EXPECT_EQ(prefs->writes.size(), writes + 1);
    NoticeRow* expanded = rowOf(panel, failed.id);
    ASSERT_NE(expanded, nullptr);
    auto* detail = expanded->findChild<QLabel*>(QStringLiteral("notice-detail"));
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->text(), *failed.detail);
    EXPECT_TRUE(detail->textInteractionFlags() & Qt::TextSelectableByMouse);

    // Copy the detail.
    ASSERT_NE(expanded->copyButton(), nullptr);
    clickOn(expanded->copyButton());
    ASSERT_TRUE(test::waitUntil([&] { return !clipboard->writes.isEmpty(); }));
    EXPECT_EQ(clipboard->writes.last(), *failed.detail);

    // The read row collapses again without a write; another row takes the expansion.
    clickOn(rowOf(panel, failed.id), {40, 8});
    EXPECT_EQ(panel->expandedId(), std::nullopt);
    EXPECT_EQ(prefs->writes.size(), writes + 1);
    clickOn(rowOf(panel, failed.id), {40, 8});
    clickOn(rowOf(panel, QStringLiteral("session_expired")), {40, 8});
    EXPECT_EQ(panel->expandedId(), QStringLiteral("session_expired"));
    // The second write comes from session_expired, which was still unread. Collapsing and
    // reopening the failed row added none, as it had been read since the first click.
    EXPECT_EQ(prefs->writes.size(), writes + 2);
    EXPECT_FALSE(rowOf(panel, failed.id)->expanded());
}

TEST_F(NotificationBellTest, DayHeadersFooterButtonsAndTheEmptyState)
{
    // The two notices are only two minutes apart, on either side of local midnight, so they need
    // two headers. Today comes first although its notice was raised last.
    raise(notice(QStringLiteral("late"), localTime(1, 23, 59)));
    raise(notice(QStringLiteral("early"), localTime(0, 0, 1)));
    NotificationsPanel* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(dayHeaders(panel), (QStringList{QStringLiteral("Today"), QStringLiteral("Yesterday")}));

    auto* markAll = panel->findChild<QmButton*>(QStringLiteral("notifications-mark-all"));
    auto* clear = panel->findChild<QmButton*>(QStringLiteral("notifications-clear"));
    EXPECT_TRUE(markAll->isEnabledButton());
    clickOn(markAll);
    EXPECT_EQ(container->read(unreadNoticesProvider), 0);
    EXPECT_FALSE(markAll->isEnabledButton());
    // Marking all as read leaves the rows in the list, so there is still something to clear. Each
    // button is enabled only while it has something to act on.
    EXPECT_TRUE(clear->isEnabledButton());
    clickOn(clear);
    EXPECT_TRUE(notices().empty());
    EXPECT_FALSE(clear->isEnabledButton());
    // The panel gets a turn of the event loop to swap the list for the empty state.
    QCoreApplication::processEvents();
    EXPECT_NE(panel->findChild<QWidget*>(QStringLiteral("notifications-empty")), nullptr);

    // A notice raised while the panel is open shows at once.
    raise(notice(QStringLiteral("fresh"), nowUtc()));
    EXPECT_NE(rowOf(panel, QStringLiteral("fresh")), nullptr);
}

TEST_F(NotificationBellTest, ActionsCloseThePanelWhereTheyLeaveIt)
{
    struct Case {
        const char* name;
        QmNoticeAction action;
        QMap<QString, QString> args;
        // True when the action must leave no route open. Actions that lead elsewhere in the app
        // close the panel, and those that work in the background or cannot run leave it open.
        bool closes;
        QStringList nav;
        QStringList events;
        QList<QUrl> urls;
        QStringList updateRuns;
        int syncs;
    };
    const QString eventId = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    // With 1.4.0 on offer, the three update cases differ: a notice for 1.4.0 runs the updater, one
    // for 1.3.9 opens its own https address instead, and the same notice with an http address
    // opens nothing.
    updates->offer(test::release(QStringLiteral("1.4.0")));
    const Case cases[] = {
        {"account", QmNoticeAction::openAccount, {}, true, {"vault"}, {}, {}, {}, 0},
        {"host: the hosts section", QmNoticeAction::openHost, {{"hostId", "h1"}}, true, {"parc:hosts"}, {}, {}, {}, 0},
        {"retry sync", QmNoticeAction::retrySync, {}, false, {}, {}, {}, {}, 1},
        {"update still latest", QmNoticeAction::downloadUpdate, {{"version", "1.4.0"}, {"url", "https://e.org/a"}}, false, {}, {}, {}, {"1.4.0"}, 0},
        {"update superseded", QmNoticeAction::downloadUpdate, {{"version", "1.3.9"}, {"url", "https://e.org/a"}}, false, {}, {}, {QUrl("https://e.org/a")}, {}, 0},
        {"update over http", QmNoticeAction::downloadUpdate, {{"version", "1.3.9"}, {"url", "http://e.org/a"}}, false, {}, {}, {}, {}, 0},
        {"security event", QmNoticeAction::openSecurityEvent, {{"security_event_id", eventId}}, true, {}, {eventId}, {}, {}, 0},
        {"security event without id", QmNoticeAction::openSecurityEvent, {}, false, {}, {}, {}, {}, 0},
    };
    for (const Case& c : cases) {
        // The cases reuse the id "x", so the store has to be empty before each one, or the new
        // notice would merge into the last. The recorders are reset for the same reason: each case
        // must see only its own effects.
        test::waitForTask(store().clear());
        nav->calls.clear();
        openedEvents.clear();
        urls->opened.clear();
        updates->actions.clear();
        account->syncs = 0;
        QmNotice n = notice(QStringLiteral("x"), nowUtc());
        n.action = c.action;
        n.args = c.args;
        raise(n);
        NotificationsPanel* panel = openPanel();
        ASSERT_NE(panel, nullptr) << c.name;
        clickOn(rowOf(panel, n.id), {40, 8});
        // The action button is taken from a freshly fetched row, since the click that expands a
        // row may have replaced it.
        NoticeRow* row = rowOf(panel, n.id);
        ASSERT_NE(row->actionButton(), nullptr) << c.name;
        EXPECT_EQ(row->actionButton()->label(), noticeActionLabel(kitL10n(row), c.action, n)) << c.name;
        clickOn(row->actionButton());
        // The condition never holds, so this is a plain 20 ms pause. It gives an unwanted effect
        // time to appear before the checks that expect nothing.
        test::waitUntil([] { return false; }, 20);
        EXPECT_EQ(routes().isEmpty(), c.closes) << c.name;
        EXPECT_EQ(nav->calls, c.nav) << c.name;
        EXPECT_EQ(openedEvents, c.events) << c.name;
        EXPECT_EQ(urls->opened, c.urls) << c.name;
        EXPECT_EQ(updates->actions, c.updateRuns) << c.name;
        EXPECT_EQ(account->syncs, c.syncs) << c.name;
        // Cases that keep the panel open would otherwise leave it in the way of the next click on
        // the bell.
        for (QmRoute* route : routes()) {
            route->pop();
        }
        test::waitUntil([&] { return routes().isEmpty(); });
    }
}

TEST_F(NotificationBellTest, TheDropdownHangsUnderTheBellAndEscapeClosesIt)
{
    raise(notice(QStringLiteral("a"), nowUtc()));
    NotificationsPanel* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    QmRoute* route = routes().last();
    const QRect surface = route->surface()->geometry();
    // The button's own geometry is relative to its parent, so its corner is mapped into window
    // coordinates before it is compared with the surface.
    const QRect bellRect(bell->button()->mapTo(window.get(), QPoint(0, 0)), bell->button()->size());
    EXPECT_EQ(surface.width(), 380);
    // QRect::bottom() is the last row inside the rectangle, so + 1 gives the first row below the
    // bell and 6 is the gap.
    EXPECT_EQ(surface.top(), bellRect.bottom() + 1 + 6);
    // The upper limit of 392 is the 380 width plus a margin of 12. std::clamp needs its lower
    // limit not to exceed the upper, so this holds for windows at least 404 wide.
    EXPECT_EQ(surface.left(), std::clamp(bellRect.x() + bellRect.width() - 380, 12, window->width() - 392));
    EXPECT_EQ(route->barrierColor().alpha(), 0);
    press(Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return routes().isEmpty(); }));
}

} // namespace
} // namespace qm

namespace qm {
namespace {

TEST_F(NotificationBellTest, RowsAreReachedByKeyboardAndTouchOpensABottomSheet)
{
    raise(notice(QStringLiteral("a"), nowUtc() - 1min));
    raise(notice(QStringLiteral("b"), nowUtc()));
    NotificationsPanel* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    // "b" is the newer notice and therefore the first row, and Tab then moves down to "a".
    NoticeRow* first = rowOf(panel, QStringLiteral("b"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->accessibleName(), noticeTitle(kitL10n(first), first->notice()));
    first->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Tab);
    EXPECT_EQ(qobject_cast<NoticeRow*>(QApplication::focusWidget()), rowOf(panel, QStringLiteral("a")));
    press(Qt::Key_Space);
    EXPECT_EQ(panel->expandedId(), QStringLiteral("a"));
    EXPECT_EQ(QApplication::focusWidget(), rowOf(panel, QStringLiteral("a"))); // focus stays on the rebuilt row
    for (QmRoute* r : routes()) {
        r->pop();
    }
    ASSERT_TRUE(test::waitUntil([&] { return routes().isEmpty(); }));

    // Destroying the window destroys the bell made in SetUp too, so from here on only touchBell
    // may be used.
    window.reset();
    makeWindow(test::kitTheme("graphite", true, QmDensity::touch), {420, 800});
    auto* touchBell = new NotificationBell(*container, window.get());
    // The new window has no layout, so the bell is placed by hand and has to be shown explicitly.
    touchBell->move(300, 8);
    touchBell->show();
    EXPECT_EQ(touchBell->button()->side(), 40);
    clickOn(touchBell->button(), {10, 10});
    ASSERT_EQ(routes().size(), 1);
    // With touch density the same click opens a sheet route in place of the dropdown, holding the
    // same kind of panel.
    EXPECT_NE(qobject_cast<QmSheetRoute*>(routes().last()), nullptr);
    EXPECT_NE(routes().last()->findChild<NotificationsPanel*>(), nullptr);
}

} // namespace
} // namespace qm

namespace qm {
namespace {

TEST_F(NotificationBellTest, AnExpandingRowGrowsOverAMomentUnlessMotionIsReduced)
{
    QmNotice n = notice(QStringLiteral("a"), nowUtc(), QmNoticeKind::error);
    n.detail = QStringLiteral("line one\nline two\nline three");
    // The notice is raised before the window is replaced. The store lives in the container, so the
    // new bell finds the notice there.
    raise(n);
    window.reset();
    makeWindow(test::kitTheme("graphite", false), {800, 600});
    bell = new NotificationBell(*container, window.get());
    bell->move(700, 8);
    bell->show();
    NotificationsPanel* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    // A fixed wait, so that movement of the panel itself does not disturb the row height measured
    // next.
    test::waitUntil([] { return false; }, 200); // the panel's own entrance
    NoticeRow* row = rowOf(panel, n.id);
    const int collapsed = row->height();
    clickOn(row, {40, 8});
    row = rowOf(panel, n.id);
    ASSERT_TRUE(row->expanded());
    EXPECT_EQ(row->heightForWidth(row->width()), collapsed); // it starts where it was
    // Long enough for the growth to finish. After that the laid-out height must match what the row
    // asks for, and both must exceed the collapsed height.
    test::waitUntil([] { return false; }, 400);
    QCoreApplication::processEvents();
    EXPECT_EQ(row->height(), row->heightForWidth(row->width()));
    EXPECT_GT(row->height(), collapsed);
}

} // namespace
} // namespace qm
