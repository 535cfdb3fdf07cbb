// The Query tab against real servers: what Run sends (the selection or the whole text), the
// status line for rows, affected counts and failures, the history menu, the first text and the
// editor's share of the height.

#include "ui/screens/data/db_sql_console.h"

#include "data_fixture.h"
#include "support/heard_announcements.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_route.h"
#include "ui/screens/data/db_grid.h"

#include "ui/screens/editor/editor_colors.h"
#include "ui/screens/editor/editor_find_panel.h"
#include "ui/screens/editor/editor_qsci.h"
#include "ui/state/device_settings.h"

// The QScintilla header writes signals and slots as plain words. They are defined for this one
// include and undefined right after it, so they do not stay as macros for the rest of the code.
#define signals Q_SIGNALS
#define slots Q_SLOTS
#include <Qsci/qscilexersql.h>
#undef signals
#undef slots
#include <QTest>

namespace qm::test {
namespace {

// Runs each test against MariaDB and PostgreSQL. GetParam() picks the server, the way the table is
// written and the error codes to expect; the console itself is used in the same way for both.
class DbSqlConsoleTest : public DataFixture, public ::testing::WithParamInterface<DbEngine> {
protected:
    void SetUp() override
    {
        makeWindow(kitTheme(), {900, 700});
        startVault();
        startServer(GetParam());
        // The table is made over a separate connection that is closed again, so the session's
        // history starts with the statements of the test.
        auto client = server->connect(server->params());
        waitForTask(client->query(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v INT)")));
        // The tests count on three rows with v at 0. MariaDB by default counts as affected just
        // the rows whose value changes, so an UPDATE that should report 3 must set something other
        // than 0.
        waitForTask(client->query(QStringLiteral("INSERT INTO t VALUES (1, 0), (2, 0), (3, 0)")));
        waitForTask(client->close());
        session = manager->sessionFor(server->item());
        waitForTask(session->open());
        ASSERT_EQ(session->state(), DbSessionState::ready);
    }

    // Without a database the console starts with an empty text. The window owns the console, and
    // events are run once so its layout is settled before heights are read.
    DbSqlConsole* makeConsole(std::optional<QString> database = QStringLiteral("qm_data"), int height = 500)
    {
        auto* console = new DbSqlConsole(*container, session, std::move(database), window.get());
        console->setGeometry(0, 0, 900, height);
        console->show();
        QCoreApplication::processEvents();
        return console;
    }

    // Gives null, with a recorded failure, when the text area is another kind of widget. ASSERT
    // cannot be used in a function that returns a value, so a caller that depends on the view
    // checks it again.
    static QsciScintilla* codeView(DbSqlConsole* console)
    {
        auto* view = qobject_cast<QsciScintilla*>(console->editor()->textArea());
        EXPECT_NE(view, nullptr) << "the Query tab does not write in the code editor's view";
        return view;
    }

    // MariaDB's name carries the database in front. In PostgreSQL a prefix would mean a schema, so
    // the bare name is used.
    QString table() const { return GetParam() == DbEngine::postgres ? QStringLiteral("t") : QStringLiteral("qm_data.t"); }

    DbSessionPtr session;
};

TEST_P(DbSqlConsoleTest, RunsTheSelectionOrTheWholeText)
{
    DbSqlConsole* console = makeConsole();
    EXPECT_EQ(console->editorBlockHeight(), 190);
    EXPECT_EQ(console->statusText(), QStringLiteral("Write a query, then Run. A selection runs only the selection."));
    const QString first = QStringLiteral("SELECT id FROM ") + table() + QStringLiteral(" WHERE id = 1;");
    const QString second = QStringLiteral("SELECT id FROM ") + table() + QStringLiteral(" WHERE id > 5");
    console->editor()->replaceAll(first + QStringLiteral("\n") + second);
    codeView(console)->setSelection(1, 0, 1, int(second.size()));
    waitForTask(console->run());
    ASSERT_FALSE(session->history().empty());
    // The newest statement stands at the front of the history.
    EXPECT_EQ(session->history().front().sql, second);
    // The ids are 1 to 3, so "id > 5" finds none. The time varies from run to run, so just the
    // start and the end of the line are compared.
    EXPECT_TRUE(console->statusText().startsWith(QStringLiteral("no row · "))) << console->statusText().toStdString();
    EXPECT_TRUE(console->statusText().endsWith(QStringLiteral(" ms")));
    ASSERT_NE(console->grid(), nullptr);
    EXPECT_EQ(console->grid()->shownEmptyText(), QStringLiteral("No result"));

    // A selection of spaces runs everything: here the first statement alone is valid SQL.
    console->editor()->replaceAll(QStringLiteral("   \nSELECT 1 + 1"));
    codeView(console)->setSelection(0, 0, 0, 3);
    waitForTask(console->run());
    // The blank first line is gone from what was sent: the text is trimmed before it runs.
    EXPECT_EQ(session->history().front().sql, QStringLiteral("SELECT 1 + 1"));
    EXPECT_EQ(console->statusText().left(7), QStringLiteral("1 row ·"));

    // Nothing to run: no record.
    const std::size_t before = session->history().size();
    console->editor()->replaceAll(QStringLiteral("  \n "));
    waitForTask(console->run());
    // A text of spaces and line breaks ends the run before anything is sent or recorded.
    EXPECT_EQ(session->history().size(), before);
}

TEST_P(DbSqlConsoleTest, ShowsAffectedRowsAndFailuresClearingThePreviousResult)
{
    DbSqlConsole* console = makeConsole();
    console->editor()->replaceAll(QStringLiteral("UPDATE ") + table() + QStringLiteral(" SET v = 1"));
    waitForTask(console->run());
    EXPECT_EQ(console->statusText(), QStringLiteral("3 rows affected"));
    ASSERT_NE(console->grid(), nullptr);
    EXPECT_EQ(console->grid()->shownEmptyText(), QStringLiteral("3 rows affected"));
    // Taken before the failing run, because afterwards there is no grid to ask.
    const auto previous = console->grid()->result();

    console->editor()->replaceAll(QStringLiteral("SELECT nosuch FROM ") + table());
    waitForTask(console->run());
    ASSERT_TRUE(console->errorText().has_value());
    // Each engine names an unknown column by its own code: SQLSTATE 42703 in PostgreSQL, 1054 in
    // MariaDB.
    const QString code = GetParam() == DbEngine::postgres ? QStringLiteral("42703: ") : QStringLiteral("1054: ");
    EXPECT_TRUE(console->errorText()->startsWith(code)) << console->errorText()->toStdString();
    EXPECT_EQ(console->statusText(), *console->errorText());
    // The last statement's rows do not stay under the error, where they would read as this one's.
    EXPECT_EQ(console->grid(), nullptr);
    ASSERT_NE(previous, nullptr);
    // A refused statement is recorded too, with the same error text the console shows.
    EXPECT_EQ(session->history().front().error, console->errorText());

    // A running statement is not sent twice. It sleeps, so that it is still running when asked
    // again: a quick one may already be answered before the first call returns.
    console->editor()->replaceAll(GetParam() == DbEngine::postgres ? QStringLiteral("SELECT pg_sleep(0.5)")
                                                                     : QStringLiteral("SELECT SLEEP(0.5)"));
    // Kept and not waited for, so the second run() meets a statement still under way.
    auto firstRun = console->run();
    EXPECT_TRUE(console->running());
    // Counted while the first run sleeps. The total grows by one in the end, so a record is added
    // when the answer comes, and the second call adds none.
    const std::size_t count = session->history().size();
    waitForTask(console->run());
    waitForTask(std::move(firstRun));
    EXPECT_EQ(session->history().size(), count + 1);
    // A run that succeeds clears the error left by the one before.
    EXPECT_FALSE(console->errorText().has_value());
}

// The answer to Run is read out once it is in, once only, and after the keyboard is back on the
// run button: rows and time, an affected count, the server's refusal.
TEST_P(DbSqlConsoleTest, TheAnswerToRunIsHeardOnceAfterTheFocusSettles)
{
    DbSqlConsole* console = makeConsole();
    HeardAnnouncements heard;
    // The codes for a syntax error, which the misspelt SELEC causes: SQLSTATE 42601 or 1064.
    const QString refused = GetParam() == DbEngine::postgres ? QStringLiteral("42601: ") : QStringLiteral("1064: ");
    struct Case {
        QString sql;
        // A check and not a fixed text, because the line for rows ends in a time that differs on
        // each run.
        std::function<bool(const QString&)> says;
    };
    const std::vector<Case> cases{
        {QStringLiteral("SELECT id FROM ") + table(),
         [](const QString& said) { return said.startsWith(QStringLiteral("3 rows · ")) && said.endsWith(QStringLiteral(" ms")); }},
        {QStringLiteral("UPDATE ") + table() + QStringLiteral(" SET v = 2"),
         [](const QString& said) { return said == QStringLiteral("3 rows affected"); }},
        {QStringLiteral("SELEC 1"), [&](const QString& said) { return said.startsWith(refused); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        // Drops what was heard in the case before, so the count below belongs to this statement.
        heard.clear();
        console->editor()->replaceAll(c.sql);
        waitForTask(console->run());
        const QString status = console->statusText();
        EXPECT_TRUE(c.says(status)) << status.toStdString();
        ASSERT_TRUE(waitUntil([&] { return !heard.named(status).empty(); }, 4000)) << "never heard: " << status.toStdString();
        // Leaves time for a second announcement to arrive; without this wait a repeat would come
        // after the count and go unnoticed.
        QTest::qWait(2 * kAnnounceQuietMs);
        const auto said = heard.named(status);
        EXPECT_EQ(said.size(), 1u);
        EXPECT_EQ(said.front().role, kAnnouncedRole);
        // The 20 ms allow for timer inaccuracy. If the focus last moved at 500 ms, the words may
        // come no earlier than 480 ms plus kAnnounceQuietMs.
        EXPECT_GE(said.front().atMs, heard.lastFocusMs() + kAnnounceQuietMs - 20) << "heard before the focus rested";
    }
}

TEST_P(DbSqlConsoleTest, TheHistoryListsStatementsOnOneLineAndRestoresThemWhole)
{
    DbSqlConsole* console = makeConsole();
    // A line break with spaces and one with a tab: the menu must fold each into one space, while
    // the restored text keeps them.
    const QString spread = QStringLiteral("SELECT id\n  FROM ") + table() + QStringLiteral("\n\tWHERE id = 2");
    console->editor()->replaceAll(spread);
    waitForTask(console->run());
    console->editor()->replaceAll(QStringLiteral("SELECT broken FROM"));
    waitForTask(console->run());
    // The task ends once the menu is answered, so it is held here and waited for after the choice.
    auto showing = console->showHistory();
    QmMenuList* list = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The menu opens as a route of its own, so the list is looked for in the topmost one, and
        // again until it is there.
        list = routes().isEmpty() ? nullptr : routes().last()->findChild<QmMenuList*>();
        return list != nullptr;
    }));
    ASSERT_EQ(list->accessibleItemCount(), 2);
    EXPECT_TRUE(list->accessibleItem(0).name.startsWith(QStringLiteral("SELECT broken FROM")));
    // The older statement comes second. Just the start is compared, so more text may follow it on
    // the line.
    EXPECT_TRUE(list->accessibleItem(1).name.startsWith(QStringLiteral("SELECT id FROM ") + table() + QStringLiteral(" WHERE id = 2")))
        << list->accessibleItem(1).name.toStdString();
    list->pressAccessibleItem(1);
    waitForTask(std::move(showing));
    EXPECT_EQ(console->editor()->text(), spread);
    // The restored statement goes in as an edit that can be undone, so a text replaced by mistake
    // comes back.
    console->editor()->undo();
    EXPECT_EQ(console->editor()->text(), QStringLiteral("SELECT broken FROM"));
    EXPECT_EQ(DbSqlConsole::oneLine(QStringLiteral("a\n\t b  c")), QStringLiteral("a b c"));
}

TEST_P(DbSqlConsoleTest, StartsWithATableQueryAndKeepsTheShareWithinBounds)
{
    DbSqlConsole* console = makeConsole();
    // The first text stops where the table name belongs. MariaDB's already holds the database in
    // backticks and the dot.
    const QString expected = GetParam() == DbEngine::postgres ? QStringLiteral("SELECT * FROM ")
                                                              : QStringLiteral("SELECT * FROM `qm_data`.");
    EXPECT_EQ(console->editor()->text(), expected);
    EXPECT_EQ(makeConsole(std::nullopt)->editor()->text(), QString());
    // 1000 is twice the console's height, so the share must stop at its bound in either direction.
    console->dragBy(1000);
    EXPECT_DOUBLE_EQ(console->editorShare(), DbSqlConsole::kMaxShare);
    console->dragBy(-1000);
    EXPECT_DOUBLE_EQ(console->editorShare(), DbSqlConsole::kMinShare);
    // Starts from kMinShare, where the drag before left it, so the expected 0.35 depends on the
    // order of these drags.
    console->dragBy(100);
    EXPECT_NEAR(console->editorShare(), 0.35, 1e-9);
    // Short consoles keep the editor's least height.
    DbSqlConsole* small = makeConsole(QStringLiteral("qm_data"), 150);
    // At a height of 500 the editor got 190; the same proportion of 150 would be 57, so the least
    // height of 90 decides here.
    EXPECT_EQ(small->editorBlockHeight(), 90);
}

// The Query tab writes in the code editor's own view: its SQL lexer in the editor's colours, the
// line-number gutter and the find bar; the run keys still run from it.
TEST_P(DbSqlConsoleTest, WritesInTheEditorsCodeViewWithItsFindBar)
{
    DbSqlConsole* console = makeConsole();
    QsciScintilla* view = codeView(console);
    ASSERT_NE(view, nullptr);
    auto* lexer = dynamic_cast<QsciLexerSQL*>(view->lexer());
    ASSERT_NE(lexer, nullptr);
    const EditorStyle style = editorStyle(qm(console).colors, QStringLiteral("sql"), container->read(terminalFontSizeProvider));
    // at() throws on a missing key, so its presence is asserted first. The colour is compared with
    // the editor's own style and not with a fixed value, so the test holds for other themes.
    ASSERT_TRUE(style.highlight.count(QStringLiteral("keyword")));
    EXPECT_EQ(lexer->color(QsciLexerSQL::Keyword), style.highlight.at(QStringLiteral("keyword")).color);
    EXPECT_EQ(view->marginType(0), QsciScintilla::TextMarginRightJustified);
    EXPECT_GT(view->marginWidth(0), 0);

    console->editor()->replaceAll(QStringLiteral("SELECT id\nFROM ") + table());
    view->setFocus();
    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
    auto* panel = find<EditorFindPanel>(QStringLiteral("code-find"));
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(console->isAncestorOf(panel));
    QWidget* field = panel->findField()->editor();
    QTest::keyClicks(field, QStringLiteral("from"));
    QTest::keyClick(field, Qt::Key_Return);
    // "from" was typed in small letters and finds FROM, so the search ignores case unless told
    // otherwise.
    EXPECT_EQ(view->selectedText(), QStringLiteral("FROM"));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(find<EditorFindPanel>(QStringLiteral("code-find")), nullptr);

    // Clears the selection. The search left FROM selected, and Run would send that word alone.
    view->selectAll(false);
    QTest::keyClick(view, Qt::Key_Return, Qt::ControlModifier);
    // The key gives no task to wait for. running() is also false before the run begins, so the
    // history must hold a record as well; it was empty until now.
    ASSERT_TRUE(waitUntil([&] { return !console->running() && !session->history().empty(); }));
    EXPECT_EQ(session->history().front().sql, QStringLiteral("SELECT id\nFROM ") + table());
    EXPECT_EQ(console->statusText().left(8), QStringLiteral("3 rows ·"));

    // Closed while its find bar is open, and while a closed one waits for its deletion.
    for (const bool closeFirst : {false, true}) {
        DbSqlConsole* closing = makeConsole();
        QsciScintilla* code = codeView(closing);
        ASSERT_NE(code, nullptr);
        code->setFocus();
        QTest::keyClick(code, Qt::Key_F, Qt::ControlModifier);
        auto* bar = find<EditorFindPanel>(QStringLiteral("code-find"));
        ASSERT_NE(bar, nullptr);
        if (closeFirst) {
            // Escape closes the bar but may leave it waiting for its deletion, so the console is
            // deleted with that still pending.
            QTest::keyClick(bar->findField()->editor(), Qt::Key_Escape);
        }
        delete closing;
        // Carries out the pending deletions now, while the test watches: a bar that went with its
        // console must not be deleted a second time.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Makes each test run once per engine, with engineName giving the suffix of its name.
INSTANTIATE_TEST_SUITE_P(Engines, DbSqlConsoleTest, ::testing::Values(DbEngine::mariadb, DbEngine::postgres), engineName);

} // namespace
} // namespace qm::test
