// The Query tab against real servers: what Run sends (the selection or the whole text), the
// status line for rows, affected counts and failures, the history menu, the first text and the
// editor's share of the height.

#include "ui/screens/data/db_sql_console.h"

#include "data_fixture.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_route.h"
#include "ui/screens/data/db_grid.h"

#include <QPlainTextEdit>
#include <QTextBlock>

namespace qm::test {
namespace {

class DbSqlConsoleTest : public DataFixture, public ::testing::WithParamInterface<DbEngine> {
protected:
    void SetUp() override
    {
        makeWindow(kitTheme(), {900, 700});
        startVault();
        startServer(GetParam());
        auto client = server->connect(server->params());
        waitForTask(client->query(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v INT)")));
        waitForTask(client->query(QStringLiteral("INSERT INTO t VALUES (1, 0), (2, 0), (3, 0)")));
        waitForTask(client->close());
        session = manager->sessionFor(server->item());
        waitForTask(session->open());
        ASSERT_EQ(session->state(), DbSessionState::ready);
    }

    DbSqlConsole* makeConsole(std::optional<QString> database = QStringLiteral("qm_data"), int height = 500)
    {
        auto* console = new DbSqlConsole(*container, session, std::move(database), window.get());
        console->setGeometry(0, 0, 900, height);
        console->show();
        QCoreApplication::processEvents();
        return console;
    }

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
    console->editor()->setPlainText(first + QStringLiteral("\n") + second);
    QTextCursor cursor = console->editor()->textCursor();
    cursor.setPosition(int(first.size()) + 1);
    cursor.setPosition(int(first.size() + 1 + second.size()), QTextCursor::KeepAnchor);
    console->editor()->setTextCursor(cursor);
    waitForTask(console->run());
    ASSERT_FALSE(session->history().empty());
    EXPECT_EQ(session->history().front().sql, second);
    EXPECT_TRUE(console->statusText().startsWith(QStringLiteral("no row · "))) << console->statusText().toStdString();
    EXPECT_TRUE(console->statusText().endsWith(QStringLiteral(" ms")));
    ASSERT_NE(console->grid(), nullptr);
    EXPECT_EQ(console->grid()->shownEmptyText(), QStringLiteral("No result"));

    // A selection of spaces runs everything: here the first statement alone is valid SQL.
    console->editor()->setPlainText(QStringLiteral("   \nSELECT 1 + 1"));
    cursor = console->editor()->textCursor();
    cursor.setPosition(0);
    cursor.setPosition(3, QTextCursor::KeepAnchor);
    console->editor()->setTextCursor(cursor);
    waitForTask(console->run());
    EXPECT_EQ(session->history().front().sql, QStringLiteral("SELECT 1 + 1"));
    EXPECT_EQ(console->statusText().left(7), QStringLiteral("1 row ·"));

    // Nothing to run: no record.
    const std::size_t before = session->history().size();
    console->editor()->setPlainText(QStringLiteral("  \n "));
    waitForTask(console->run());
    EXPECT_EQ(session->history().size(), before);
}

TEST_P(DbSqlConsoleTest, ShowsAffectedRowsAndFailuresClearingThePreviousResult)
{
    DbSqlConsole* console = makeConsole();
    console->editor()->setPlainText(QStringLiteral("UPDATE ") + table() + QStringLiteral(" SET v = 1"));
    waitForTask(console->run());
    EXPECT_EQ(console->statusText(), QStringLiteral("3 rows affected"));
    ASSERT_NE(console->grid(), nullptr);
    EXPECT_EQ(console->grid()->shownEmptyText(), QStringLiteral("3 rows affected"));
    const auto previous = console->grid()->result();

    console->editor()->setPlainText(QStringLiteral("SELECT nosuch FROM ") + table());
    waitForTask(console->run());
    ASSERT_TRUE(console->errorText().has_value());
    const QString code = GetParam() == DbEngine::postgres ? QStringLiteral("42703: ") : QStringLiteral("1054: ");
    EXPECT_TRUE(console->errorText()->startsWith(code)) << console->errorText()->toStdString();
    EXPECT_EQ(console->statusText(), *console->errorText());
    // The last statement's rows do not stay under the error, where they would read as this one's.
    EXPECT_EQ(console->grid(), nullptr);
    ASSERT_NE(previous, nullptr);
    EXPECT_EQ(session->history().front().error, console->errorText());

    // A running statement is not sent twice. It sleeps, so that it is still running when asked
    // again: a quick one may already be answered before the first call returns.
    console->editor()->setPlainText(GetParam() == DbEngine::postgres ? QStringLiteral("SELECT pg_sleep(0.5)")
                                                                     : QStringLiteral("SELECT SLEEP(0.5)"));
    auto firstRun = console->run();
    EXPECT_TRUE(console->running());
    const std::size_t count = session->history().size();
    waitForTask(console->run());
    waitForTask(std::move(firstRun));
    EXPECT_EQ(session->history().size(), count + 1);
    EXPECT_FALSE(console->errorText().has_value());
}

TEST_P(DbSqlConsoleTest, TheHistoryListsStatementsOnOneLineAndRestoresThemWhole)
{
    DbSqlConsole* console = makeConsole();
    const QString spread = QStringLiteral("SELECT id\n  FROM ") + table() + QStringLiteral("\n\tWHERE id = 2");
    console->editor()->setPlainText(spread);
    waitForTask(console->run());
    console->editor()->setPlainText(QStringLiteral("SELECT broken FROM"));
    waitForTask(console->run());
    auto showing = console->showHistory();
    QmMenuList* list = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        list = routes().isEmpty() ? nullptr : routes().last()->findChild<QmMenuList*>();
        return list != nullptr;
    }));
    ASSERT_EQ(list->accessibleItemCount(), 2);
    EXPECT_TRUE(list->accessibleItem(0).name.startsWith(QStringLiteral("SELECT broken FROM")));
    EXPECT_TRUE(list->accessibleItem(1).name.startsWith(QStringLiteral("SELECT id FROM ") + table() + QStringLiteral(" WHERE id = 2")))
        << list->accessibleItem(1).name.toStdString();
    list->pressAccessibleItem(1);
    waitForTask(std::move(showing));
    EXPECT_EQ(console->editor()->toPlainText(), spread);
    console->editor()->undo();
    EXPECT_EQ(console->editor()->toPlainText(), QStringLiteral("SELECT broken FROM"));
    EXPECT_EQ(DbSqlConsole::oneLine(QStringLiteral("a\n\t b  c")), QStringLiteral("a b c"));
}

TEST_P(DbSqlConsoleTest, StartsWithATableQueryAndKeepsTheShareWithinBounds)
{
    DbSqlConsole* console = makeConsole();
    const QString expected = GetParam() == DbEngine::postgres ? QStringLiteral("SELECT * FROM ")
                                                              : QStringLiteral("SELECT * FROM `qm_data`.");
    EXPECT_EQ(console->editor()->toPlainText(), expected);
    EXPECT_EQ(makeConsole(std::nullopt)->editor()->toPlainText(), QString());
    console->dragBy(1000);
    EXPECT_DOUBLE_EQ(console->editorShare(), DbSqlConsole::kMaxShare);
    console->dragBy(-1000);
    EXPECT_DOUBLE_EQ(console->editorShare(), DbSqlConsole::kMinShare);
    console->dragBy(100);
    EXPECT_NEAR(console->editorShare(), 0.35, 1e-9);
    // Short consoles keep the editor's least height.
    DbSqlConsole* small = makeConsole(QStringLiteral("qm_data"), 150);
    EXPECT_EQ(small->editorBlockHeight(), 90);
}

INSTANTIATE_TEST_SUITE_P(Engines, DbSqlConsoleTest, ::testing::Values(DbEngine::mariadb, DbEngine::postgres), engineName);

} // namespace
} // namespace qm::test
