/*
 * Checks the command palette at two levels, and the rules for recognising web addresses. The first
 * level computes rows from a PaletteSources value the test fills, and looks at order, scores and
 * texts without running a row. The second opens the palette in a window over a real vault in a
 * temporary folder, with a fake session manager, and drives it by keyboard. There, open() has to
 * come before editor() or type(), which reach the field through the current route. Closing is
 * animated and deletion deferred, so tests wait for the route pointer to turn null before relying
 * on the palette being gone.
 */
#include "ui/shell/command_palette.h"

#include "shell_fakes.h"
#include "terminal/vterm_terminal_model.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"
#include "web/web_address.h"
#include "ui/kit/kit_fixture.h"
#include "ui/kit/qm_text_field.h"
#include "vault/local_vault_fixture.h"

#include <QLineEdit>
#include "support/settle.h"

namespace qm {
namespace {

// An open session with a real terminal model, recording the snippets it was asked to run.
class PaletteSession final : public test::FakeSession {
public:
    PaletteSession(QString id, QString title, std::optional<QString> hostId = std::nullopt)
        : FakeSession(std::move(id), std::move(hostId)), title_(std::move(title))
    {
    }
    QString title() const override { return title_; }
    // A real model, so that text written to it in a test is what the palette's search finds.
    TerminalModel& terminal() override { return model; }
    QCoro::Task<> runSnippet(const QString& snippetId) override
    {
        ran.append(snippetId);
        co_return;
    }

    VtermTerminalModel model{{}, 80, 4};
    QStringList ran;

private:
    QString title_;
};

// Stands in for opening connections: it notes each direct request and either fails or hands out a
// connected session, depending on a flag the test can switch between attempts.
class PaletteManager final : public test::FakeSessionManager {
public:
    QCoro::Task<TerminalSessionPtr> openDirect(const QString& address, int port, const QString& user,
                                               const std::optional<QString>&) override
    {
        // Noted before the failure check, so a refused attempt can be seen as well.
        directs.append(QStringLiteral("%1@%2:%3").arg(user, address).arg(port));
        if (failDirect) {
            // Thrown inside the coroutine, so it reaches the caller when the task is awaited, not
            // at the call itself.
            throw std::runtime_error("Connection refused");
        }
        auto session = std::make_shared<PaletteSession>(QStringLiteral("direct-1"), address);
        // The link is set before the session is added, so the manager does not list it in an
        // unconnected state.
        session->setLink(LinkState::connected);
        add(session);
        co_return session;
    }
    QStringList directs;
    bool failDirect = false;
};

// The address follows from the label: "alpha" gives "alpha.example". `connectedBefore` matters for
// order, since a host with an earlier connection is listed ahead of one without.
HostItem hostNamed(const QString& id, const QString& label, bool connectedBefore = false)
{
    HostItem h;
    h.id = id;
    h.label = label;
    h.address = label + QStringLiteral(".example");
    h.username = QStringLiteral("ada");
    if (connectedBefore) {
        // parseIsoTime() returns an optional; dereferencing it relies on the literal being a valid
        // time.
        h.lastConnectedAt = *parseIsoTime(u"2026-02-01T10:00:00Z");
    }
    return h;
}

// Builds an entry that qualifies for a resume row: its session is kept by tmux and its host is
// known. Tests take one of the two away to see the entry dropped.
OtherDeviceSession otherDevice(const QString& id, const QString& title, bool stale)
{
    OtherDeviceSession entry;
    entry.item.id = id;
    entry.item.title = title;
    entry.item.deviceName = QStringLiteral("laptop");
    entry.item.persistence = SessionPersistence::tmux;
    entry.host = hostNamed(QStringLiteral("h-other"), QStringLiteral("other"));
    entry.endpoint = QStringLiteral("ada@other.example");
    entry.stale = stale;
    return entry;
}

QStringList titles(const std::vector<PaletteCommand>& rows)
{
    QStringList out;
    for (const auto& row : rows) {
        out.append(row.title);
    }
    return out;
}

// The rows computed from sources the test builds, without a window.
class PaletteRowsTest : public test::KitTest {
protected:
    // The actions object is a fresh default one, so these rows are for inspection and are not run.
    // Rows are computed anew at each call, which is how a change to `sources` or to a session's
    // link shows up.
    std::vector<PaletteCommand> rowsFor(const QString& query)
    {
        return paletteCommands(kitL10n(window.get()), sources, query, std::make_shared<PaletteActions>());
    }
    // Adds the session without making it current; for that a test sets `sources.activeSessionId`.
    // The returned pointer is the same object as in the sources, so later changes to it count in
    // the next rowsFor().
    std::shared_ptr<PaletteSession> session(const QString& id, const QString& title, LinkState state = LinkState::connected)
    {
        auto s = std::make_shared<PaletteSession>(id, title);
        s->setLink(state);
        sources.sessions.push_back(s);
        return s;
    }
    void host(const QString& id, const QString& label, bool connectedBefore = false)
    {
        sources.hosts.push_back(std::make_shared<const HostItem>(hostNamed(id, label, connectedBefore)));
    }

    PaletteSources sources;
};

TEST_F(PaletteRowsTest, DirectAndWebRowsComeFirst)
{
    struct Case {
        QString query;
        // No value means that neither a direct nor a web row may appear anywhere in the result.
        std::optional<PaletteKind> firstKind;
        QString firstTitle;
        QString subtitle;
    };
    // The default port 22 is dropped from title and address, while 2222 stays. 70000 is above the
    // highest port, 65535, so the text counts neither as a direct target nor as a web address. A
    // plain domain gets https, localhost gets http.
    const Case cases[] = {
        {QStringLiteral("root@db.example:2222"), PaletteKind::direct, QStringLiteral("Direct connection to root@db.example:2222"),
         QStringLiteral("root@db.example:2222")},
        {QStringLiteral("root@db.example:22"), PaletteKind::direct, QStringLiteral("Direct connection to root@db.example"),
         QStringLiteral("root@db.example")},
        {QStringLiteral("root@db.example:70000"), std::nullopt, {}, {}},
        {QStringLiteral("example.com"), PaletteKind::web, QStringLiteral("Open in the browser: https://example.com"),
         QStringLiteral("Browser")},
        {QStringLiteral("localhost:8080"), PaletteKind::web, QStringLiteral("Open in the browser: http://localhost:8080"),
         QStringLiteral("Browser")},
        {QStringLiteral("example.c0m"), std::nullopt, {}, {}},
    };
    // A host with a similar name, so that the direct and web rows have something to come ahead of.
    host(QStringLiteral("h1"), QStringLiteral("example-host"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        const auto rows = rowsFor(c.query);
        if (!c.firstKind) {
            for (const auto& row : rows) {
                EXPECT_NE(row.kind, PaletteKind::direct);
                EXPECT_NE(row.kind, PaletteKind::web);
            }
            continue;
        }
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows[0].kind, *c.firstKind);
        EXPECT_EQ(rows[0].title, c.firstTitle);
        EXPECT_EQ(rows[0].subtitle, c.subtitle);
        // Both scores lie far above those of ordinary rows, such as about 7000 for sessions, which
        // keeps these two kinds on top.
        EXPECT_EQ(rows[0].score, *c.firstKind == PaletteKind::direct ? 100000 : 90000);
    }
}

TEST_F(PaletteRowsTest, EmptyFieldListsSessionsOtherDevicesHostsThenStaleOnes)
{
    // The host never connected to is added first, so finding "beta" ahead of "alpha" shows that
    // the earlier connection decides, not the order of adding.
    host(QStringLiteral("h1"), QStringLiteral("alpha"));
    host(QStringLiteral("h2"), QStringLiteral("beta"), true);
    session(QStringLiteral("s1"), QStringLiteral("current"));
    session(QStringLiteral("s2"), QStringLiteral("other session"));
    // A closed session is left out of the list.
    session(QStringLiteral("s3"), QStringLiteral("gone"), LinkState::closed);
    sources.activeSessionId = QStringLiteral("s1");
    sources.otherDevices = {otherDevice(QStringLiteral("l1"), QStringLiteral("stale one"), true),
                            otherDevice(QStringLiteral("l2"), QStringLiteral("fresh one"), false)};
    auto unkept = otherDevice(QStringLiteral("l3"), QStringLiteral("not kept"), false);
    // Without persistence there is nothing to resume, so this entry gets no row; nor does the next
    // one, which has no host to connect to.
    unkept.item.persistence = SessionPersistence::none;
    auto hostless = otherDevice(QStringLiteral("l4"), QStringLiteral("no host"), false);
    hostless.host.reset();
    sources.otherDevices.push_back(unkept);
    sources.otherDevices.push_back(hostless);
    // Snippets are not offered while the field is blank, so this one has to be missing from the
    // expected titles.
    sources.snippets.push_back(std::make_shared<const SnippetItem>(SnippetItem{QStringLiteral("sn"), {}, QStringLiteral("uptime"), QStringLiteral("uptime")}));

    // Two spaces count as an empty field.
    const auto rows = rowsFor(QStringLiteral("  "));
    EXPECT_EQ(titles(rows), (QStringList{QStringLiteral("other session"), QStringLiteral("current"),
                                         QStringLiteral("Resume fresh one from laptop"), QStringLiteral("beta"),
                                         QStringLiteral("alpha"), QStringLiteral("Resume stale one from laptop")}));
    // The current session was added first, yet it scores one point below the other one, so the
    // first row leads to a different session. The stale entry, at 4501, falls below the hosts.
    EXPECT_EQ(rows[0].score, 7003);
    EXPECT_EQ(rows[1].score, 7002);
    EXPECT_EQ(rows[5].score, 4501);
}

TEST_F(PaletteRowsTest, TerminalTextIsSearchedFromTwoCharacters)
{
    auto s = session(QStringLiteral("s1"), QStringLiteral("build"));
    // A terminal needs the carriage return as well: a bare line feed moves down without going back
    // to the first column, and the lines would come out indented.
    s->model.write("make: zeta target\r\nzeta again\r\nnothing\r\nzeta last\r\n");
    sources.activeSessionId = QStringLiteral("s1");

    // One character is below the minimum for searching terminal text, though the same letter
    // occurs in three lines.
    for (const auto& row : rowsFor(QStringLiteral("z"))) {
        EXPECT_NE(row.kind, PaletteKind::text);
    }
    std::vector<PaletteCommand> hits;
    for (const auto& row : rowsFor(QStringLiteral("zeta"))) {
        if (row.kind == PaletteKind::text) {
            hits.push_back(row);
        }
    }
    ASSERT_EQ(hits.size(), 3u);
    // The latest line comes first, and the score falls going back through the text: 6500 for the
    // last line, 6498 for the third hit.
    EXPECT_EQ(titles(hits), (QStringList{QStringLiteral("zeta last"), QStringLiteral("zeta again"),
                                         QStringLiteral("make: zeta target")}));
    EXPECT_EQ(hits[0].score, 6500);
    EXPECT_EQ(hits[2].score, 6498);
    EXPECT_EQ(hits[0].subtitle, QStringLiteral("In build"));
}

TEST_F(PaletteRowsTest, SnippetRowNeedsAConnectedCurrentSession)
{
    sources.snippets.push_back(std::make_shared<const SnippetItem>(
        SnippetItem{QStringLiteral("sn"), {}, QStringLiteral("disk usage"), QStringLiteral("df -h")}));
    auto snippetRow = [this] {
        for (const auto& row : rowsFor(QStringLiteral("disk"))) {
            if (row.kind == PaletteKind::snippet) {
                return row;
            }
        }
        ADD_FAILURE() << "no snippet row";
        // Lets the test go on after the recorded failure; the lambda has to return a row either
        // way.
        return PaletteCommand{};
    };
    // With no session at all, the row is still listed but disabled, and its subtitle says what is
    // needed.
    PaletteCommand row = snippetRow();
    EXPECT_FALSE(row.enabled);
    EXPECT_EQ(row.subtitle, QStringLiteral("Open a session on the target host first."));

    // A current session that is reconnecting is already named in the subtitle, but the row stays
    // disabled until the link is connected.
    auto s = session(QStringLiteral("s1"), QStringLiteral("web"), LinkState::reconnecting);
    sources.activeSessionId = QStringLiteral("s1");
    row = snippetRow();
    EXPECT_FALSE(row.enabled);
    EXPECT_EQ(row.subtitle, QStringLiteral("Run in the current session: web"));

    s->setLink(LinkState::connected);
    row = snippetRow();
    EXPECT_TRUE(row.enabled);
    // A matching snippet ranks inside a band of its own, from 3000 up to but not including 5000.
    EXPECT_GE(row.score, 3000);
    EXPECT_LT(row.score, 5000);
}

TEST_F(PaletteRowsTest, OneCharacterReachesThemesAndActionsAndTheListIsCut)
{
    for (int i = 0; i < 60; ++i) {
        host(QStringLiteral("h%1").arg(i), QStringLiteral("node-%1").arg(i));
    }
    // A blank query would list all 60 hosts; the result stops at 40 rows.
    EXPECT_EQ(rowsFor(QString()).size(), 40u);
    const auto rows = rowsFor(QStringLiteral("Lock"));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].title, QStringLiteral("Lock vault"));
    EXPECT_EQ(rows[0].subtitle, QStringLiteral("Actions"));
    EXPECT_GE(rows[0].score, 1000);
    bool theme = false;
    // The theme may stand anywhere in the result, so the loop looks for one match instead of
    // checking the first row.
    for (const auto& row : rowsFor(QStringLiteral("Theme minuit"))) {
        theme = theme || (row.kind == PaletteKind::theme && row.subtitle == QStringLiteral("Appearance"));
    }
    EXPECT_TRUE(theme);
}

// The palette on screen, over a real vault in a temporary folder.
class PaletteWidgetTest : public test::KitTest {
protected:
    void SetUp() override
    {
        test::KitTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        auto quickUnlock = std::make_shared<SecureQuickUnlockStore>(std::make_shared<FakeSecureStorage>(),
                                                                    std::make_shared<FakeLocalAuthentication>());
        // The vault takes its time from the fixture's fake clock and writes its files to the
        // temporary folder, so nothing outlives the test.
        vault = std::make_shared<LocalVault>(QStringLiteral("test-box"), quickUnlock, QStringLiteral("Unlock"),
                                             std::make_shared<FileVaultStore>(dir.path()), time.clock());
        test::waitForTask(vault->init());
        // The hosts added below need an open vault, which create() leaves behind; init() has to
        // come first.
        test::waitForTask(vault->create(QStringLiteral("correct horse battery staple")));
        auto services = test::bundleWith(vault);
        // The manager has to be in place before the services are given to the container, as they
        // are passed by value there.
        services.sessions = manager;
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(services)});
        for (const QString& label : {QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")}) {
            test::waitForTask(vault->upsert(std::make_shared<const VaultItem>(hostNamed(label + QStringLiteral("-id"), label))));
        }
    }
    // Order matters: the route is popped, its deferred deletion is carried out and the base class
    // takes the window down, all while the container the palette works on is still alive. It goes
    // last.
    void TearDown() override
    {
        // Null when the test has already closed the palette and the route was deleted.
        if (route) {
            route->pop();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        test::KitTest::TearDown();
        container.reset();
    }

    // Waits for the opening animation, so that sizes and focus are settled on return. The palette
    // belongs to the route; the pointer is good only while that route lives.
    CommandPalette* open()
    {
        route = openCommandPalette(window.get(), *container);
        EXPECT_TRUE(test::waitForAnimations(*window));
        return route->palette();
    }
    QWidget* editor() { return route->palette()->field()->editor(); }
    // Keys go to what the field already holds: typing "a" and then "qqqqqq" searches for
    // "aqqqqqq". A test that wants a new query has to clear the field first.
    void type(const QString& text)
    {
        QTest::keyClicks(editor(), text);
        QCoreApplication::processEvents();
    }
    // A route that is fading out still exists, but counts as closed.
    bool paletteOpen() { return route && !route->isClosing(); }

    QTemporaryDir dir;
    test::FakeVaultTime time;
    std::shared_ptr<LocalVault> vault;
    std::shared_ptr<PaletteManager> manager = std::make_shared<PaletteManager>();
    std::unique_ptr<providers::ProviderContainer> container;
    // Turns null by itself when the route is deleted, which is how tests see that closing has
    // finished.
    QPointer<CommandPaletteRoute> route;
};

TEST_F(PaletteWidgetTest, ArrowsStayWithinTheRowsAndTypingResetsTheSelection)
{
    CommandPalette* palette = open();
    EXPECT_TRUE(editor()->hasFocus());
    ASSERT_EQ(palette->rows().size(), 3u);
    // The first row is already selected, so Up has nowhere to go; the selection does not wrap to
    // the last row.
    QTest::keyClick(editor(), Qt::Key_Up);
    EXPECT_EQ(palette->selectedIndex(), 0);
    // Five presses over three rows stop at index 2.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(editor(), Qt::Key_Down);
    }
    EXPECT_EQ(palette->selectedIndex(), 2);
    type(QStringLiteral("a"));
    EXPECT_EQ(palette->selectedIndex(), 0);
    type(QStringLiteral("qqqqqq"));
    EXPECT_TRUE(palette->rows().empty());
    QTest::keyClick(editor(), Qt::Key_Down);
    // The index is 0 for an empty list too, so it does not prove that a row exists. Return then
    // has nothing to run and leaves the palette open.
    EXPECT_EQ(palette->selectedIndex(), 0);
    QTest::keyClick(editor(), Qt::Key_Return);
    EXPECT_TRUE(paletteOpen());
}

TEST_F(PaletteWidgetTest, ShowsAsManyRowsAsFitUpToTheMostAndAlignsNoResultWithTheRows)
{
    for (int i = 0; i < 14; ++i) {
        // Two digits in each label let "host-03" match a single row; without the padding, "host-1"
        // would also match "host-10" to "host-13". With the three hosts from SetUp() the vault
        // holds 17.
        const QString label = QStringLiteral("host-%1").arg(i, 2, 10, QLatin1Char('0'));
        test::waitForTask(vault->upsert(std::make_shared<const VaultItem>(hostNamed(label + QStringLiteral("-id"), label))));
    }
    const auto shownRows = [&](CommandPalette* palette) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        // Whole rows only: the division drops a row that is partly cut off. Pending layout
        // requests are handled first, since otherwise the height could be from before the last
        // change.
        return palette->rowsView()->visibleRegion().boundingRect().height() / palette->rowHeight();
    };
    const auto insideWindow = [&] {
        const QRect surface = route->surface()->geometry();
        return route->rect().contains(surface);
    };
    struct Case {
        QSize window;
        int atLeast;
        int atMost;
    };
    // A tall window shows the most; a short one as many as fit (at least a few), inside the window.
    for (const Case c : {Case{{1000, 1000}, CommandPalette::maxShownRows, CommandPalette::maxShownRows}, Case{{800, 480}, 4, 8}}) {
        // Resized before opening, so that the palette is laid out for this window height from the
        // start.
        window->resize(c.window);
        CommandPalette* palette = open();
        ASSERT_GE(palette->rows().size(), 14u);
        ASSERT_TRUE(test::waitForAnimations(*window));
        EXPECT_GE(shownRows(palette), c.atLeast) << c.window.height();
        EXPECT_LE(shownRows(palette), c.atMost) << c.window.height();
        EXPECT_TRUE(insideWindow()) << c.window.height();

        // Fewer rows, then none: the palette shrinks; "No result" stands where a title would.
        type(QStringLiteral("host-03"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        ASSERT_EQ(palette->rows().size(), 1u);
        // The field's box, the rule, the one row and the border: no blank below the row.
        const int oneRow = palette->field()->parentWidget()->height() + 1 + palette->rowHeight() + 2;
        EXPECT_LE(route->surface()->height(), oneRow) << c.window.height();
        // Added to "host-03", which turns a query with one match into one with none.
        type(QStringLiteral("qqqqqq"));
        ASSERT_TRUE(palette->rows().empty());
        ASSERT_TRUE(palette->emptyView()->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_EQ(palette->emptyText()->mapTo(palette, QPoint(0, 0)).x(), CommandPalette::rowTextLeft);
        EXPECT_EQ(palette->emptyView()->height(), palette->rowHeight());
        // The text's rectangle is moved into the surface's coordinates, so that a text cut off at
        // the palette's edge would be noticed.
        EXPECT_TRUE(route->surface()->rect().contains(QRect(palette->emptyText()->mapTo(route->surface(), QPoint(0, 0)),
                                                            palette->emptyText()->size())));
        // Back to every row: the palette grows again.
        QTest::keyClick(editor(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(editor(), Qt::Key_Backspace);
        ASSERT_GE(palette->rows().size(), 14u);
        EXPECT_GE(shownRows(palette), c.atLeast) << c.window.height();
        QTest::keyClick(editor(), Qt::Key_Escape);
        // The next round assigns `route` anew, so this one has to be gone first. Deferred
        // deletions are sent by hand within the wait, which gives up after 2000 milliseconds.
        ASSERT_TRUE(test::waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !route;
        }, 2000));
    }
}

TEST_F(PaletteWidgetTest, DisabledRowDoesNothingAndEscapeCloses)
{
    // No session is open in this test, so the snippet has nowhere to run and its row is disabled.
    test::waitForTask(vault->upsert(std::make_shared<const VaultItem>(
        SnippetItem{QStringLiteral("sn-1"), {}, QStringLiteral("zzsnippet"), QStringLiteral("uptime")})));
    CommandPalette* palette = open();
    type(QStringLiteral("zzsnippet"));
    ASSERT_FALSE(palette->rows().empty());
    ASSERT_EQ(palette->rows()[0].kind, PaletteKind::snippet);
    EXPECT_FALSE(palette->rows()[0].enabled);
    QTest::keyClick(editor(), Qt::Key_Return);
    EXPECT_TRUE(paletteOpen());
    QTest::keyClick(editor(), Qt::Key_Escape);
    // Keeps events running while the closing animation ends and the route is deleted.
    QTRY_VERIFY(!route);
    EXPECT_FALSE(route);
}

TEST_F(PaletteWidgetTest, RunningARowClosesThePaletteFirstAndFailuresBecomeToasts)
{
    open();
    type(QStringLiteral("root@db.example:2222"));
    manager->failDirect = true;
    QTest::keyClick(editor(), Qt::Key_Return);
    // Checked right after the key press, before any outcome of the connection is awaited: the
    // palette closes whether or not the action succeeds. The route may be gone already or still be
    // fading out.
    EXPECT_TRUE(!route || route->isClosing());
    QTRY_COMPARE(manager->directs, QStringList{QStringLiteral("root@db.example:2222")});
    QTRY_VERIFY(QmToasts::current() != nullptr && QmToasts::current()->isVisible());
    // The exception's text reaches the user through the toast.
    EXPECT_TRUE(QmToasts::current()->accessibleName().contains(QStringLiteral("Connection refused")));

    // Lets the first palette finish closing before a second one opens in the same window.
    ASSERT_TRUE(test::waitForAnimations(*window));
    manager->failDirect = false;
    open();
    type(QStringLiteral("root@db.example"));
    QTest::keyClick(editor(), Qt::Key_Return);
    // After success the new session, under the id the fake manager gives it, becomes the active
    // one.
    QTRY_COMPARE(container->read(navProvider).activeSessionId(), std::optional<QString>(QStringLiteral("direct-1")));
}

TEST_F(PaletteWidgetTest, ChoosingLockVaultClosesThePaletteAndLocksTheVault)
{
    CommandPalette* palette = open();
    type(QStringLiteral("Lock vault"));
    ASSERT_EQ(palette->rows()[0].title, QStringLiteral("Lock vault"));
    QTest::keyClick(editor(), Qt::Key_Return);
    // The action runs asynchronously after the palette starts to close, so the status is polled
    // rather than read once.
    QTRY_COMPARE(vault->status().value(), VaultStatus::locked);
    QTRY_VERIFY(!route);
    EXPECT_FALSE(route);
}

TEST_F(PaletteWidgetTest, TextHitPostsAJumpAndOpensItsSession)
{
    auto s = std::make_shared<PaletteSession>(QStringLiteral("s1"), QStringLiteral("build"));
    s->setLink(LinkState::connected);
    s->model.write("error: disk full\r\n");
    // Added before the palette opens, so that its text is among what is searched.
    manager->add(s);
    CommandPalette* palette = open();
    type(QStringLiteral("disk full"));
    ASSERT_FALSE(palette->rows().empty());
    ASSERT_EQ(palette->rows()[0].kind, PaletteKind::text);
    QTest::keyClick(editor(), Qt::Key_Return);
    QTRY_VERIFY(container->read(terminalJumpProvider).has_value());
    const TerminalJump jump = *container->read(terminalJumpProvider);
    EXPECT_EQ(jump.sessionId, QStringLiteral("s1"));
    // Columns count from 0 and the end is exclusive: "error: " takes columns 0 to 6, so "disk
    // full" starts at 7, and its nine characters end at 16.
    EXPECT_EQ(jump.startColumn, 7);
    EXPECT_EQ(jump.endColumn, 16);
    EXPECT_EQ(container->read(navProvider).activeSessionId(), std::optional<QString>(QStringLiteral("s1")));
}

} // namespace
} // namespace qm

namespace qm {
namespace {

// An address with a scheme is kept exactly as typed, capitals included. Otherwise domain names get
// https, while localhost and the numeric address get http, with or without a port. A one-letter
// ending, a trailing dot, a space or a single plain word rules the text out.
TEST(WebAddressTest, WhatCountsAsAnAddressAndWhereItLeads)
{
    struct Case {
        const char* text;
        bool address;
        const char* normalized;
    };
    const Case cases[] = {
        {"HTTP://Example", true, "HTTP://Example"},
        {"example.com/path?q=1", true, "https://example.com/path?q=1"},
        {"web_01.example.io", true, "https://web_01.example.io"},
        {"10.0.0.5:8080", true, "http://10.0.0.5:8080"},
        {"localhost", true, "http://localhost"},
        {"a.b", false, ""},
        {"example.", false, ""},
        {"has space.com", false, ""},
        {"uptime", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(looksLikeWebAddress(QString::fromUtf8(c.text)), c.address);
        // Normalising is checked only for texts that count as addresses; for the others the
        // expected value is not used.
        if (c.address) {
            EXPECT_EQ(normalizeUrlInput(QString::fromUtf8(c.text)), QString::fromUtf8(c.normalized));
        }
    }
}

} // namespace
} // namespace qm
