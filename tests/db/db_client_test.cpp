// Both engine clients against real servers: connecting, listing, paging, edits by key, free SQL,
// accounts, and what each failure reports.

#include "db/postgres_db_client.h"

#include "support/db_servers.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>

namespace qm::test {
namespace {

class DbClient : public DbServerTest {};

// Every TEST_P below runs once against each engine. Where SQL or error codes differ, isPostgres()
// picks the engine's own.
INSTANTIATE_TEST_SUITE_P(Engines, DbClient, ::testing::Values(DbEngine::postgres, DbEngine::mariadb), engineName);

// Collects one column as text. A null is written as "NULL", so in these lists it looks the same as
// a text that says NULL. The row's at() throws if the result has no such column.
QStringList texts(const DbResult& result, int column)
{
    QStringList out;
    for (const auto& row : result.rows) {
        out << dbValueText(row.at(std::size_t(column))).value_or(QStringLiteral("NULL"));
    }
    return out;
}

TEST_P(DbClient, ConnectsListsAndReportsWhatFails)
{
    auto client = server->connect(server->params());
    const QStringList databases = waitForTask(client->databases());
    EXPECT_TRUE(databases.contains(QStringLiteral("qm_data"))) << databases.join(QLatin1Char(',')).toStdString();
    waitForTask(client->close());
    // A closed client doesn't connect again by itself: a call after close() fails with "closed".
    EXPECT_EQ(dbFailureOf(client->databases()).first, QStringLiteral("closed"));

    struct Case {
        const char* name;
        DbOpenParams params;
        QString message;
        QString detailStart; // the code the server or library gives
    };
    // Each variant differs from working parameters in one thing, so the failure can only come from
    // that.
    DbOpenParams wrongPassword = server->params();
    wrongPassword.password = QStringLiteral("not it");
    DbOpenParams noServer = server->params();
    noServer.port = unusedLoopbackPort();
    DbOpenParams noDatabase = server->params(QStringLiteral("no_such_db"));
    // "server" means that the server answered and refused, and the detail then opens with its own
    // code. "network" means nobody answered, so there is no code to look for and the case only
    // asks that some detail is given.
    const std::vector<Case> cases = {
        {"wrong password", wrongPassword, QStringLiteral("server"), isPostgres() ? QStringLiteral("28P01: ") : QStringLiteral("1045: ")},
        {"no database", noDatabase, QStringLiteral("server"), isPostgres() ? QStringLiteral("3D000: ") : QStringLiteral("1049: ")},
        {"nothing listening", noServer, QStringLiteral("network"), QString()},
    };
    for (const Case& c : cases) {
        // A new client for each case, so that no failed attempt can affect the next one.
        auto failing = clientFor(GetParam());
        const auto [message, detail] = dbFailureOf(failing->open(c.params));
        EXPECT_EQ(message, c.message) << c.name;
        ASSERT_TRUE(detail.has_value()) << c.name;
        EXPECT_TRUE(detail->startsWith(c.detailStart)) << c.name << ": " << detail->toStdString();
        // After a failed open the client counts as closed. The call is answered with "closed" at
        // once and doesn't repeat the error from connecting.
        EXPECT_EQ(dbFailureOf(failing->tables(QStringLiteral("qm_data"))).first, QStringLiteral("closed")) << c.name;
    }
}

TEST_P(DbClient, PagesSortsAndFiltersWithTheUsersCondition)
{
    auto client = server->connect(server->params());
    exec(*client, {QStringLiteral("CREATE TABLE qm_data_people (id INT PRIMARY KEY, name VARCHAR(40), age INT)")});
    // The ages come out as 21, 22, 20, null, 22, 20, 21 for ids 1 to 7. Numbers are handed over as
    // text and the server turns them into the column's type.
    for (int i = 1; i <= 7; ++i) {
        waitForTask(client->insertRow(QStringLiteral("qm_data"), QStringLiteral("qm_data_people"),
                                      {{QStringLiteral("id"), DbValue(QString::number(i))},
                                       {QStringLiteral("name"), DbValue(QStringLiteral("p%1").arg(i))},
                                       {QStringLiteral("age"), i == 4 ? DbValue() : DbValue(QString::number(20 + i % 3))}}));
    }
    // The order of the arguments is direction, limit, offset, sort column, condition.
    const auto page = [&](bool ascending, int limit, int offset, std::optional<QString> order, std::optional<QString> where) {
        return waitForTask(client->page(QStringLiteral("qm_data"), QStringLiteral("qm_data_people"), ascending, limit,
                                        offset, std::move(order), std::move(where)));
    };
    const DbResult first = page(true, 3, 0, QStringLiteral("id"), std::nullopt);
    EXPECT_EQ(first.columns, (QStringList{QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("age")}));
    EXPECT_EQ(texts(first, 0), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    // Descending gives 7, 6, 5 and so on; skipping one and taking two leaves 6 and 5. A condition
    // made of blanks counts as none, where pasting it in would leave a WHERE with nothing after
    // it.
    EXPECT_EQ(texts(page(false, 2, 1, QStringLiteral("id"), QStringLiteral("  ")), 0), (QStringList{QStringLiteral("6"), QStringLiteral("5")}));
    // Ids 1 and 7 are the ones whose age is 20 + 1.
    EXPECT_EQ(texts(page(true, 10, 0, QStringLiteral("id"), QStringLiteral("age = 21")), 1),
              (QStringList{QStringLiteral("p1"), QStringLiteral("p7")}));
    EXPECT_EQ(texts(page(true, 10, 0, QStringLiteral("id"), QStringLiteral("age IS NULL")), 2), QStringList{QStringLiteral("NULL")});
    // An offset beyond the seven rows gives an empty page, not an error.
    EXPECT_TRUE(page(true, 10, 20, std::nullopt, std::nullopt).rows.empty());

    // A broken condition is the server's error, and the connection stays usable.
    const auto [message, detail] = dbFailureOf(client->page(QStringLiteral("qm_data"), QStringLiteral("qm_data_people"), true,
                                                            10, 0, std::nullopt, QStringLiteral("nosuchcolumn = 1")));
    EXPECT_EQ(message, QStringLiteral("server"));
    EXPECT_TRUE(detail->startsWith(isPostgres() ? QStringLiteral("42703: ") : QStringLiteral("1054: "))) << detail->toStdString();
    // One statement more on the same client shows that the error didn't cost the connection.
    EXPECT_EQ(page(true, 1, 0, QStringLiteral("id"), std::nullopt).rows.size(), 1u);
}

TEST_P(DbClient, EditsRowsByEveryKeyColumnOfATableNamedWithQuotes)
{
    auto client = server->connect(server->params());
    // Holds the quote characters of both engines as well as the one for string values, so a name
    // that is pasted in without quote() breaks the statement on either engine.
    const QString table = QStringLiteral("it's a \"t`able\"");
    const QString region = QStringLiteral("re`gi\"on");
    const QString note = QStringLiteral("the note");
    const QString ref = client->quote(table);
    // The PostgreSQL connection is bound to its database, so the bare name is enough there; on
    // MariaDB the database is put in front.
    exec(*client, {QStringLiteral("CREATE TABLE %1 (%2 VARCHAR(10) NOT NULL, n INT NOT NULL, %3 VARCHAR(80), PRIMARY KEY (%2, n))")
                       .arg(isPostgres() ? ref : QStringLiteral("qm_data.") + ref, client->quote(region), client->quote(note))});
    const QString db = QStringLiteral("qm_data");
    for (const auto& [r, n] : std::vector<std::pair<QString, QString>>{{QStringLiteral("eu"), QStringLiteral("1")},
                                                                        {QStringLiteral("eu"), QStringLiteral("2")},
                                                                        {QStringLiteral("us"), QStringLiteral("1")}}) {
        EXPECT_EQ(waitForTask(client->insertRow(db, table, {{region, DbValue(r)}, {QStringLiteral("n"), DbValue(n)}, {note, DbValue()}})), 1);
    }
    // A value with quotes, backslashes and SQL in it lands as it is.
    const QString tricky = QStringLiteral("O'Brien \\' \"; DROP TABLE x; --");
    // The key is made of both columns. Region alone would match two rows and n alone might match
    // rows of other regions.
    const DbRowKey euTwo = {{region, DbValue(QStringLiteral("eu"))}, {QStringLiteral("n"), DbValue(qlonglong(2))}};
    EXPECT_EQ(waitForTask(client->updateCell(db, table, note, euTwo, DbValue(tricky))), 1);
    // Writing the value a row already holds still reports the row.
    EXPECT_EQ(waitForTask(client->updateCell(db, table, note, euTwo, DbValue(tricky))), 1);
    // A key that matches nothing is reported as 0 rows and isn't a failure.
    const DbRowKey missing = {{region, DbValue(QStringLiteral("asia"))}, {QStringLiteral("n"), DbValue(qlonglong(1))}};
    EXPECT_EQ(waitForTask(client->updateCell(db, table, note, missing, DbValue(QStringLiteral("x")))), 0);

    const auto notes = [&] {
        return texts(waitForTask(client->page(db, table, true, 10, 0, region, std::nullopt)), 2);
    };
    // In the order eu 1, eu 2, us 1, only the middle row carries the text, character for character
    // as it was given.
    EXPECT_EQ(notes(), (QStringList{QStringLiteral("NULL"), tricky, QStringLiteral("NULL")}));

    // A "key" that matches two rows changes nothing and says how many it would have touched.
    const DbRowKey both = {{region, DbValue(QStringLiteral("eu"))}};
    // Two eu rows match, so the answer is 2. Callers have to compare the count with 1: anything
    // else means that the edit wasn't made.
    EXPECT_EQ(waitForTask(client->updateCell(db, table, note, both, DbValue(QStringLiteral("both")))), 2);
    EXPECT_EQ(waitForTask(client->deleteRow(db, table, both)), 2);
    EXPECT_EQ(notes(), (QStringList{QStringLiteral("NULL"), tricky, QStringLiteral("NULL")}));

    // An invalid DbValue writes a real NULL, not an empty text.
    EXPECT_EQ(waitForTask(client->updateCell(db, table, note, euTwo, DbValue())), 1);
    EXPECT_EQ(waitForTask(client->deleteRow(db, table, {{region, DbValue(QStringLiteral("us"))}, {QStringLiteral("n"), DbValue(qlonglong(1))}})), 1);
    EXPECT_EQ(notes(), (QStringList{QStringLiteral("NULL"), QStringLiteral("NULL")}));

    const std::vector<DbColumnInfo> columns = waitForTask(client->columns(db, table));
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns[0].name, region);
    // Both engines report a primary key column as "PRI", here for each of the two columns that
    // form the key, and a column without a key as an empty text.
    EXPECT_EQ(columns[0].key, QStringLiteral("PRI"));
    EXPECT_FALSE(columns[0].nullable);
    EXPECT_EQ(columns[1].key, QStringLiteral("PRI"));
    EXPECT_EQ(columns[2].name, note);
    EXPECT_EQ(columns[2].key, QString());
    EXPECT_TRUE(columns[2].nullable);

    const std::vector<DbTable> tables = waitForTask(client->tables(db));
    // Exact, so it also needs qm_data to hold no table left behind by another test.
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].name, table);
}

TEST_P(DbClient, FreeStatementsGiveColumnsRowsAndCounts)
{
    auto client = server->connect(server->params());
    exec(*client, {QStringLiteral("CREATE TABLE qm_data_t (id INT PRIMARY KEY, label VARCHAR(20))"),
                   QStringLiteral("INSERT INTO qm_data_t VALUES (1, 'a'), (2, 'b'), (3, NULL)")});
    // Ids 1 and 2 are below 3, hence two affected rows.
    const DbResult update = waitForTask(client->query(QStringLiteral("UPDATE qm_data_t SET label = 'z' WHERE id < 3")));
    EXPECT_TRUE(update.columns.isEmpty());
    EXPECT_TRUE(update.rows.empty());
    EXPECT_EQ(update.affectedRows, 2);
    const DbResult none = waitForTask(client->query(QStringLiteral("SELECT id, label FROM qm_data_t WHERE id > 10")));
    // A SELECT without matches still names its columns, while the UPDATE above has none. That is
    // what tells an empty result from a statement that returns no rows at all.
    EXPECT_EQ(none.columns, (QStringList{QStringLiteral("id"), QStringLiteral("label")}));
    EXPECT_TRUE(none.rows.empty());

    const auto [message, detail] = dbFailureOf(client->query(QStringLiteral("SELEC 1")));
    EXPECT_EQ(message, QStringLiteral("server"));
    EXPECT_TRUE(detail->startsWith(isPostgres() ? QStringLiteral("42601: ") : QStringLiteral("1064: "))) << detail->toStdString();

    // Values: integers and bools decoded on PostgreSQL, every other value in the server's own
    // text (numbers marked as numbers); null stays null either way.
    const DbResult values = waitForTask(client->query(
        isPostgres() ? QStringLiteral("SELECT 42, 1.5::float8, true, NULL, 'x', TIMESTAMPTZ '2024-03-04 05:06:07.25+02', 12345678901234::bigint")
                     : QStringLiteral("SELECT 42, 1.5, true, NULL, 'x', TIMESTAMP '2024-03-04 03:06:07.25', 12345678901234")));
    ASSERT_EQ(values.rows.size(), 1u);
    const auto& row = values.rows[0];
    EXPECT_TRUE(row[3].isNull());
    EXPECT_TRUE(isDbNumber(row[1]));
    EXPECT_EQ(dbValueText(row[1]), QStringLiteral("1.5"));
    // The same SELECT list gives different kinds of value here: PostgreSQL's 42 and the bigint
    // both arrive as a 64-bit integer, where MariaDB's arrive as number text.
    if (isPostgres()) {
        EXPECT_EQ(row[0].typeId(), QMetaType::LongLong);
        EXPECT_EQ(row[2].typeId(), QMetaType::Bool);
        // 05:06:07.25 at +02 is 03:06:07.25 in UTC, which is the zone the session runs in.
        EXPECT_EQ(row[5], DbValue(QStringLiteral("2024-03-04 03:06:07.25+00")));
        EXPECT_EQ(row[6].toLongLong(), 12345678901234LL);
    } else {
        for (const auto& value : {row[0], row[2], row[6]}) {
            EXPECT_TRUE(isDbNumber(value));
        }
        // MariaDB has no separate boolean in a result; true is the integer 1.
        EXPECT_EQ(dbValueText(row[2]), QStringLiteral("1"));
        EXPECT_EQ(row[5], DbValue(QStringLiteral("2024-03-04 03:06:07.25")));
    }
    EXPECT_EQ(row[4].toString(), QStringLiteral("x"));
}

// A statement that fails after the server has sent rows is a failure, never a shorter result,
// and the connection serves the next statement.
TEST_P(DbClient, AFailureAfterSomeRowsIsAFailureAndTheConnectionStaysInStep)
{
    auto client = server->connect(server->params());
    // Row 20000 of 30000 fails, after some two megabytes of rows before it. The faulty expression
    // depends on the row, g - g on PostgreSQL and a subquery that yields two rows on MariaDB, so
    // the error comes up at that row and not while the statement is being planned.
    const QString failing = isPostgres()
        ? QStringLiteral("SELECT CASE WHEN g = 20000 THEN 1 / (g - g) ELSE g END, repeat('x', 100) FROM generate_series(1, 30000) AS g")
        : QStringLiteral("SELECT IF(seq = 20000, (SELECT seq UNION SELECT seq + 1), seq), REPEAT('x', 100) FROM seq_1_to_30000");
    const auto [message, detail] = dbFailureOf(client->query(failing));
    EXPECT_EQ(message, QStringLiteral("server"));
    ASSERT_TRUE(detail.has_value());
    EXPECT_TRUE(detail->startsWith(isPostgres() ? QStringLiteral("22012: ") : QStringLiteral("1242: "))) << detail->toStdString();
    // If anything of the failed answer were left unread on the connection, this statement would
    // get that instead of its 7.
    const DbResult next = waitForTask(client->query(QStringLiteral("SELECT 7")));
    ASSERT_EQ(next.rows.size(), 1u);
    EXPECT_EQ(dbValueText(next.rows[0][0]), QStringLiteral("7"));
}

// Statements asked for while one runs wait their turn, each with its own answer; once the server
// has ended the connection, the statements after it fail and none waits for ever.
TEST_P(DbClient, StatementsWaitTheirTurnAndALostConnectionFailsTheNextOnes)
{
    auto client = server->connect(server->params());
    // Four statements are started without waiting for any of them. The first one sleeps, so the
    // other three are asked for while the connection is busy.
    auto slow = client->query(isPostgres() ? QStringLiteral("SELECT 1 FROM pg_sleep(0.3)") : QStringLiteral("SELECT 1 + SLEEP(0.3)"));
    auto second = client->query(QStringLiteral("SELECT 2"));
    auto third = client->page(QStringLiteral("qm_data"), QStringLiteral("no_such_table"), true, 10, 0, std::nullopt, std::nullopt);
    auto fourth = client->query(QStringLiteral("SELECT 4"));
    EXPECT_EQ(texts(waitForTask(std::move(slow)), 0), QStringList{QStringLiteral("1")});
    EXPECT_EQ(texts(waitForTask(std::move(second)), 0), QStringList{QStringLiteral("2")});
    // The failure in the middle belongs to the third statement alone; the fourth still gets its
    // own answer.
    EXPECT_EQ(dbFailureOf(std::move(third)).first, QStringLiteral("server"));
    EXPECT_EQ(texts(waitForTask(std::move(fourth)), 0), QStringList{QStringLiteral("4")});

    // The server's number for this very connection, which the second client needs to end it from
    // outside.
    const QStringList id = texts(waitForTask(client->query(isPostgres() ? QStringLiteral("SELECT pg_backend_pid()")
                                                                           : QStringLiteral("SELECT CONNECTION_ID()"))), 0);
    ASSERT_EQ(id.size(), 1);
    auto admin = server->connect(server->params());
    waitForTask(admin->query(isPostgres() ? QStringLiteral("SELECT pg_terminate_backend(%1)").arg(id[0]) : QStringLiteral("KILL %1").arg(id[0])));
    // The first may still read the server's word on why it ended; the next finds nothing there.
    const QString lost = dbFailureOf(client->query(QStringLiteral("SELECT 5"))).first;
    EXPECT_TRUE(lost == QStringLiteral("server") || lost == QStringLiteral("network")) << lost.toStdString();
    // By now the loss must be known as a network failure, whichever of the two the statement
    // before it reported.
    EXPECT_EQ(dbFailureOf(client->query(QStringLiteral("SELECT 6"))).first, QStringLiteral("network"));
}

// A client let go while a statement's answer comes: the answer still reaches whoever awaits it,
// and the connection ends after it, not in the middle of it.
TEST_P(DbClient, AClientLetGoWhileItsAnswerComesFinishesItAndThenEndsItsConnection)
{
    const auto serverConnections = [&] { return server->connectionsOfUser(); };
    // Connections of the same user that were there before are counted first, so only the one
    // opened below is measured.
    const int others = serverConnections();
    auto client = server->connect(server->params());
    ASSERT_EQ(serverConnections(), others + 1);
    // The server waits a moment before the first row, so the client goes while the answer is awaited.
    auto answer = client->query(isPostgres() ? QStringLiteral("SELECT g, repeat('x', 100) FROM (SELECT pg_sleep(0.2)) AS pause, generate_series(1, 20000) AS g")
                                             : QStringLiteral("SELECT seq, REPEAT('x', 100) FROM (SELECT SLEEP(0.2) AS s) AS pause, seq_1_to_20000"));
    // Drops the only owner while the statement is still running. The pending task must keep alive
    // whatever it needs to read the rest.
    client.reset();
    const DbResult result = waitForTask(std::move(answer));
    // All 20000 rows, with the last one in its place, show that the answer wasn't cut off when the
    // client went.
    ASSERT_EQ(result.rows.size(), 20000u);
    EXPECT_EQ(dbValueText(result.rows.back()[0]), QStringLiteral("20000"));
    // The server notices the end of a connection a little later, so the count is polled every 20
    // ms for at most ten seconds. The check after the loop decides, whether the loop ended by a
    // match or by time.
    QElapsedTimer clock;
    clock.start();
    while (serverConnections() != others && clock.elapsed() < 10000) {
        QThread::msleep(20);
    }
    EXPECT_EQ(serverConnections(), others) << "the connection outlived its client";
}

TEST_P(DbClient, RowEstimatesOnlyWhenTheEngineHasOne)
{
    auto client = server->connect(server->params());
    exec(*client, {QStringLiteral("CREATE TABLE qm_data_fresh (id INT PRIMARY KEY)"),
                   QStringLiteral("CREATE VIEW qm_data_view AS SELECT 1 AS one")});
    // Keyed by name, so the comparison covers both which tables are listed and what each one's
    // estimate is, whatever the order of the list.
    std::map<QString, std::optional<qint64>> estimates;
    for (const DbTable& table : waitForTask(client->tables(QStringLiteral("qm_data")))) {
        estimates[table.name] = table.rows;
    }
    if (isPostgres()) {
        // Never analysed: no estimate rather than -1. Views are not tables there.
        EXPECT_EQ(estimates, (std::map<QString, std::optional<qint64>>{{QStringLiteral("qm_data_fresh"), std::nullopt}}));
        // Bound to its own database: another's tables are not listed.
        EXPECT_TRUE(waitForTask(client->tables(QStringLiteral("postgres"))).empty());
    } else {
        // An empty table has an estimate, namely 0, while the view is listed without one. The two
        // must not be mixed up.
        EXPECT_EQ(estimates, (std::map<QString, std::optional<qint64>>{{QStringLiteral("qm_data_fresh"), 0},
                                                                       {QStringLiteral("qm_data_view"), std::nullopt}}));
    }
}

TEST_P(DbClient, CreatedAccountsLogInWithExactlyTheirPassword)
{
    auto admin = server->connect(server->params());
    // Quotes and backslashes, alone and side by side, because these are what a password literal
    // has to escape on its way into the SQL.
    const QString password = QStringLiteral("it's \\ a p'ss\\'word");
    // An error is caught here to show the server's own description in the test's output; FAIL()
    // then leaves the test.
    try { waitForTask(admin->createUser(QStringLiteral("qm_data"), QStringLiteral("%"), QStringLiteral("new user"), password)); } catch (const DbException& e) { FAIL() << e.describe().toStdString(); }
    // Without a database the account is created but gets no grant.
    waitForTask(admin->createUser(std::nullopt, QStringLiteral("127.0.0.1"), QStringLiteral("nogrant"), QStringLiteral("pw")));

    DbOpenParams asNew = server->params();
    asNew.username = QStringLiteral("new user");
    asNew.password = password;
    auto user = server->connect(asNew);
    EXPECT_EQ(texts(waitForTask(user->query(QStringLiteral("SELECT 1"))), 0), QStringList{QStringLiteral("1")});
    waitForTask(user->close());

    for (const QString& wrong : {QString(password).replace(QStringLiteral("\\"), QStringLiteral("\\\\")),
                                 QString(password).replace(QStringLiteral("'"), QStringLiteral("''"))}) {
        DbOpenParams near = asNew;
        near.password = wrong;
        EXPECT_EQ(dbFailureOf(clientFor(GetParam())->open(near)).first, QStringLiteral("server")) << wrong.toStdString();
    }

    const std::vector<DbUser> users = waitForTask(admin->users());
    const auto find = [&](const QString& name) {
        return std::find_if(users.begin(), users.end(), [&](const DbUser& u) { return u.name == name; });
    };
    ASSERT_NE(find(QStringLiteral("new user")), users.end());
    EXPECT_FALSE(find(QStringLiteral("new user"))->superuser);
    ASSERT_NE(find(server->user()), users.end());
    // Only PostgreSQL has to report this account as a superuser; on MariaDB the check passes
    // either way.
    EXPECT_TRUE(find(server->user())->superuser || !isPostgres());
    if (isPostgres()) {
        EXPECT_EQ(find(QStringLiteral("nogrant"))->host, std::nullopt);
        EXPECT_EQ(find(QStringLiteral("nogrant"))->display(), QStringLiteral("nogrant"));
    } else {
        EXPECT_EQ(find(QStringLiteral("nogrant"))->display(), QStringLiteral("nogrant@127.0.0.1"));
    }

    // Without a host the account at "%" goes. (PostgreSQL keeps a role that holds grants.)
    if (!isPostgres()) {
        waitForTask(admin->dropUser(std::nullopt, QStringLiteral("new user")));
        EXPECT_EQ(dbFailureOf(clientFor(GetParam())->open(asNew)).first, QStringLiteral("server"));
    }
    // Named with its host, since on MariaDB the same name at another host is another account.
    // PostgreSQL gets the host too and still drops the role.
    waitForTask(admin->dropUser(QStringLiteral("127.0.0.1"), QStringLiteral("nogrant")));
    DbOpenParams asNogrant = server->params();
    asNogrant.username = QStringLiteral("nogrant");
    asNogrant.password = QStringLiteral("pw");
    // A refused login is the proof that the account is gone, on both engines.
    EXPECT_EQ(dbFailureOf(clientFor(GetParam())->open(asNogrant)).first, QStringLiteral("server"));
    // The account the tests run under exists already, so creating it again is the server's error
    // and must not pass quietly.
    EXPECT_EQ(dbFailureOf(admin->createUser(std::nullopt, QStringLiteral("%"), server->user(), QStringLiteral("again"))).first,
              QStringLiteral("server"));
}

TEST(DbClientMariaDb, GrantsOnADatabaseNameNoOtherDatabase)
{
    DbServer server(DbEngine::mariadb);
    QString error;
    ASSERT_TRUE(server.start(error)) << error.toStdString();
    // In a GRANT the underscore of a database name is a wildcard for any one character. Left
    // unescaped, a grant on my_db would take in myXdb as well.
    ASSERT_TRUE(server.adminSql(QStringLiteral("CREATE DATABASE my_db; CREATE DATABASE myXdb;")));
    auto admin = server.connect(server.params());
    waitForTask(admin->createUser(QStringLiteral("my_db"), QStringLiteral("%"), QStringLiteral("scoped"), QStringLiteral("pw")));
    DbOpenParams scoped = server.params(QStringLiteral("my_db"));
    scoped.username = QStringLiteral("scoped");
    scoped.password = QStringLiteral("pw");
    auto user = server.connect(scoped);
    // The server lists to an account the databases it has some right on, so a grant that reaches
    // too far shows up in this list.
    const QStringList seen = waitForTask(user->databases());
    EXPECT_TRUE(seen.contains(QStringLiteral("my_db")));
    EXPECT_FALSE(seen.contains(QStringLiteral("myXdb"))) << seen.join(QLatin1Char(',')).toStdString();
}

// A procedure's call answers with a result for each statement in it: the first is shown, the rest
// are read and dropped (a failure among them is the call's failure), and the connection serves the
// next statement.
TEST(DbClientMariaDb, AProceduresFirstResultIsShownAndTheRestAreReadToTheirEnd)
{
    DbServer server(DbEngine::mariadb);
    QString error;
    ASSERT_TRUE(server.start(error)) << error.toStdString();
    auto client = server.connect(server.params());
    for (const QString& procedure : {QStringLiteral("CREATE PROCEDURE two_results() BEGIN SELECT 1 AS first; SELECT seq, REPEAT('y', 200) FROM seq_1_to_5000; END"),
                                     QStringLiteral("CREATE PROCEDURE fails_second() BEGIN SELECT 1 AS first; SELECT * FROM no_such_table; END")}) {
        waitForTask(client->query(procedure));
    }
    // The second round starts right after a call that failed in its second result, so it also
    // shows that such a call leaves nothing behind on the connection.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const DbResult first = waitForTask(client->query(QStringLiteral("CALL two_results()")));
        EXPECT_EQ(first.columns, QStringList{QStringLiteral("first")});
        EXPECT_EQ(texts(first, 0), QStringList{QStringLiteral("1")});
        // The first SELECT of this procedure succeeds; the missing table comes up only in the
        // second, and still the whole call has to fail.
        const auto [message, detail] = dbFailureOf(client->query(QStringLiteral("CALL fails_second()")));
        EXPECT_EQ(message, QStringLiteral("server"));
        EXPECT_TRUE(detail && detail->startsWith(QStringLiteral("1146: "))) << detail.value_or(QString()).toStdString();
        EXPECT_EQ(texts(waitForTask(client->query(QStringLiteral("SELECT 8"))), 0), QStringList{QStringLiteral("8")});
    }
}

TEST(DbClientPostgres, KeysComeFromTheTablesOwnSchemaAndAnEmptyDatabaseIsPostgres)
{
    DbServer server(DbEngine::postgres);
    QString error;
    ASSERT_TRUE(server.start(error)) << error.toStdString();
    // Made directly as a PostgresDbClient, because the test also asks it for currentDatabase().
    PostgresDbClient client;
    waitForTask(client.open(server.params(QString())));
    EXPECT_EQ(client.currentDatabase(), QStringLiteral("postgres"));
    // The session's zone is set to UTC, which makes times with a zone read the same wherever the
    // server runs, and a statement is stopped after five minutes.
    EXPECT_EQ(waitForTask(client.query(QStringLiteral("SELECT current_database(), current_setting('TimeZone'), "
                                                      "current_setting('statement_timeout')")))
                  .rows[0],
              (std::vector<DbValue>{DbValue(QStringLiteral("postgres")), DbValue(QStringLiteral("UTC")), DbValue(QStringLiteral("5min"))}));

    // Two tables of the same name with the key on different columns: id in public, code in other.
    for (const char* sql : {"CREATE SCHEMA other", "CREATE TABLE public.items (id INT PRIMARY KEY, code TEXT)",
                            "CREATE TABLE other.items (id INT, code TEXT PRIMARY KEY)"}) {
        waitForTask(client.query(QString::fromLatin1(sql)));
    }
    const std::vector<DbColumnInfo> columns = waitForTask(client.columns(QStringLiteral("postgres"), QStringLiteral("items")));
    // Two columns and not four, with the key on id alone. Looking the table up by name without its
    // schema would mix in other.items and mark code as a key too.
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[0].key, QStringLiteral("PRI"));
    EXPECT_EQ(columns[1].key, QString());
    EXPECT_EQ(columns[1].type, QStringLiteral("text"));
    // A copy has no data to exchange here: it fails instead of waiting for ever, and the
    // connection serves the next statement.
    for (const char* copy : {"COPY (SELECT g FROM generate_series(1, 50000) AS g) TO STDOUT", "COPY public.items FROM STDIN"}) {
        SCOPED_TRACE(copy);
        EXPECT_EQ(dbFailureOf(client.query(QString::fromLatin1(copy))).first, QStringLiteral("server"));
        EXPECT_EQ(dbValueText(waitForTask(client.query(QStringLiteral("SELECT 7"))).rows.at(0).at(0)), QStringLiteral("7"));
    }
    waitForTask(client.close());
}

} // namespace
} // namespace qm::test
