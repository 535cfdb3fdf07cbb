// Sessions and their manager over real servers: opening, failing, the table cache, the console
// history and what every operation does on a session that is not ready.

#include "db/db_session_impl.h"

#include "counting_client.h"
#include "support/db_servers.h"

#include <QElapsedTimer>
#include <QThread>


namespace qm::test {
namespace {

// Runs DbSessionImpl and DbManagerImpl against live database servers. The DbSessions fixture
// builds a session over a counting client and records each state the session reports, so a test
// can compare the order of news and the number of clients made or table reads with what it
// expects. Sessions work through coroutine tasks: waitForTask runs one to its end, and dbFailureOf
// runs one that must fail and gives the error, whose first part is the code. The manager's test
// stands outside the fixture and starts its own MariaDB server. The helper here drops a task's
// result, so that operations with different result types fit in one list.
template <typename T>
QCoro::Task<void> discard(QCoro::Task<T> task)
{
    co_await task;
}

// GoogleTest builds a new fixture object for each test and engine, so counts and states start
// empty there. Within one test they add up over all sessions made by makeSession.
class DbSessions : public DbServerTest {
protected:
    // The listener is attached before the caller can open the session, so the connecting news is
    // recorded too. The single subscription member holds the listener of the session made last.
    std::shared_ptr<DbSessionImpl> makeSession(DbConnectionItem item)
    {
        auto session = std::make_shared<DbSessionImpl>(std::move(item), CountingClient::factory(counts), DbTunnelOpener{});
        // The listener takes a raw pointer: a shared one, held by the session's own listener,
        // would keep the session alive through itself.
        subscription = session->onChange([this, raw = session.get()] { states.push_back(raw->state()); });
        return session;
    }

    std::shared_ptr<ClientCounts> counts = std::make_shared<ClientCounts>();
    std::vector<DbSessionState> states;
    Subscription subscription;
};

// Runs each TEST_P below once per engine, so expectations that differ between the two must ask
// isPostgres().
INSTANTIATE_TEST_SUITE_P(Engines, DbSessions, ::testing::Values(DbEngine::postgres, DbEngine::mariadb), engineName);

TEST_P(DbSessions, OpensOnceAndSaysWhyAnOpenFailed)
{
    auto session = makeSession(server->item());
    waitForTask(session->open());
    EXPECT_EQ(session->state(), DbSessionState::ready);
    EXPECT_EQ(session->error(), std::nullopt);
    EXPECT_TRUE(session->databases().contains(QStringLiteral("qm_data")));
    EXPECT_EQ(states, (std::vector<DbSessionState>{DbSessionState::connecting, DbSessionState::ready}));
    // Opening a ready session must neither report a state nor make a second client, so the list
    // stays at two entries and the factory count at one.
    waitForTask(session->open());
    EXPECT_EQ(states.size(), 2u) << "a second open changes nothing";
    EXPECT_EQ(counts->made, 1);
    waitForTask(session->close());
    EXPECT_EQ(session->state(), DbSessionState::closed);

    // Two ways to fail: a wrong password reaches the server and is refused by it, while an unused
    // port never gets an answer. The error text starts with the kind of failure, so the two can be
    // told apart.
    DbConnectionItem wrong = server->item();
    wrong.password = QStringLiteral("nope");
    DbConnectionItem nobody = server->item();
    nobody.port = unusedLoopbackPort();
    struct Case {
        DbConnectionItem item;
        QString errorStart;
    };
    // For a refusal the server's own code follows the kind: PostgreSQL gives SQLSTATE 28P01 for a
    // bad password, MariaDB gives error 1045.
    for (const Case& c : {Case{wrong, isPostgres() ? QStringLiteral("server: 28P01: ") : QStringLiteral("server: 1045: ")},
                          Case{nobody, QStringLiteral("network: ")}}) {
        auto failing = makeSession(c.item);
        // The list still holds the news of the session before, which would spoil the exact
        // comparison below.
        states.clear();
        waitForTask(failing->open());
        EXPECT_EQ(failing->state(), DbSessionState::failed);
        ASSERT_TRUE(failing->error().has_value());
        EXPECT_TRUE(failing->error()->startsWith(c.errorStart)) << failing->error()->toStdString();
        EXPECT_EQ(states, (std::vector<DbSessionState>{DbSessionState::connecting, DbSessionState::failed}));
        // A failed session answers operations with the same code as one that was never opened, not
        // with the error of its open.
        EXPECT_EQ(dbFailureOf(failing->users()).first, QStringLiteral("closed"));
    }
}

TEST_P(DbSessions, AListenerThatThrowsEndsTheOpenInFailedAndAnotherOpenStarts)
{
    auto session = makeSession(server->item());
    // Throws at the first news of each kind it is told to break on.
    std::optional<DbSessionState> breakOn = DbSessionState::connecting;
    // This listener works beside the one makeSession attached. It captures breakOn by reference,
    // so setting breakOn again arms it for a later open.
    Subscription breaking = session->onChange([&] {
        if (breakOn && session->state() == *breakOn) {
            // Disarmed before the throw, so that it breaks once per setting. Otherwise the last
            // open of this test would fail at ready again.
            breakOn.reset();
            throw DbException(DbError::client, QStringLiteral("listener broke"));
        }
    });
    // The listener's exception does not come out of the open task: it ends up as the session's
    // state and error text.
    waitForTask(session->open());
    EXPECT_EQ(session->state(), DbSessionState::failed);
    EXPECT_EQ(session->error(), QStringLiteral("client: listener broke"));
    // The connecting news goes out before the client factory is called, so a throw there leaves no
    // client behind.
    EXPECT_EQ(counts->made, 0) << "nothing was opened for it";

    // At ready the connection already exists, which makes this the harder case: the session must
    // fall back to failed and refuse operations although the server accepted it.
    breakOn = DbSessionState::ready;
    waitForTask(session->open());
    EXPECT_EQ(session->state(), DbSessionState::failed) << "broken at ready: the connection is let go";
    EXPECT_EQ(dbFailureOf(session->users()).first, QStringLiteral("closed"));

    waitForTask(session->open());
    EXPECT_EQ(session->state(), DbSessionState::ready);
    EXPECT_EQ(session->error(), std::nullopt);
}

TEST_P(DbSessions, EveryOperationNeedsAReadySession)
{
    auto session = makeSession(server->item());
    const QString db = QStringLiteral("qm_data");
    const QString t = QStringLiteral("t");
    const DbRowKey key = {{t, DbValue(1)}};
    // Functions rather than tasks, because each operation is started twice: once before the first
    // open and once after a close. Their captures are references to the locals above, which
    // outlive both loops.
    const std::vector<std::function<QCoro::Task<void>()>> calls = {
        [&] { return discard(session->loadTables(db)); },
        [&] { return discard(session->columns(db, t)); },
        [&] { return discard(session->page(db, t, true, 10, 0, std::nullopt, std::nullopt)); },
        [&] { return discard(session->insertRow(db, t, {})); },
        [&] { return discard(session->updateCell(db, t, t, key, DbValue())); },
        [&] { return discard(session->deleteRow(db, t, key)); },
        [&] { return discard(session->users()); },
        [&] { return discard(session->createUser(std::nullopt, t, t, t)); },
        [&] { return discard(session->dropUser(std::nullopt, t)); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(dbFailureOf(calls[i]()).first, QStringLiteral("closed")) << "call " << i << " before open";
    }
    waitForTask(session->open());
    waitForTask(session->close());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(dbFailureOf(calls[i]()).first, QStringLiteral("closed")) << "call " << i << " after close";
    }
    // Without a client, names pass unquoted.
    EXPECT_EQ(session->quote(QStringLiteral("a b")), QStringLiteral("a b"));
}

TEST_P(DbSessions, TablesComeFromTheCacheUntilTheNextConnection)
{
    auto session = makeSession(server->item());
    waitForTask(session->open());
    // The table is made before the first loadTables, so that the first read finds exactly one
    // name.
    waitForTask(session->query(QStringLiteral("CREATE TABLE qm_data_one (id INT PRIMARY KEY)")));
    const auto names = [](const std::vector<DbTable>& tables) {
        QStringList out;
        for (const auto& table : tables) {
            out << table.name;
        }
        return out;
    };
    const QString db = QStringLiteral("qm_data");
    EXPECT_EQ(names(waitForTask(session->loadTables(db))), QStringList{QStringLiteral("qm_data_one")});
    // A statement sent through query() does not refresh the cache, even when it creates a table:
    // the next loadTables still gives one name and the client is not asked again.
    waitForTask(session->query(QStringLiteral("CREATE TABLE qm_data_two (id INT PRIMARY KEY)")));
    EXPECT_EQ(names(waitForTask(session->loadTables(db))), QStringList{QStringLiteral("qm_data_one")});
    EXPECT_EQ(counts->tables, 1);

    // The cache outlives a close, and a new connection reads the server again.
    waitForTask(session->close());
    // A cached database is answered even while the session is closed. The "closed" error for
    // loadTables appears when nothing is cached, as in the test before this one.
    EXPECT_EQ(names(waitForTask(session->loadTables(db))), QStringList{QStringLiteral("qm_data_one")});
    waitForTask(session->open());
    // Checked before loadTables runs again: it is the open that empties the cache, not the next
    // read.
    EXPECT_TRUE(session->tableCache().empty());
    EXPECT_EQ(names(waitForTask(session->loadTables(db))), (QStringList{QStringLiteral("qm_data_one"), QStringLiteral("qm_data_two")}));
    EXPECT_EQ(counts->tables, 2);
    // One database was loaded and it has two tables, so the size counts databases, not tables.
    EXPECT_EQ(session->tableCache().size(), 1u);
}

TEST_P(DbSessions, TheHistoryKeepsTheHundredNewestStatements)
{
    auto session = makeSession(server->item());
    // A statement refused for want of a connection is recorded all the same, with the error code
    // as its text and neither a row count nor a time.
    EXPECT_EQ(dbFailureOf(session->query(QStringLiteral("SELECT 1"))).first, QStringLiteral("closed"));
    ASSERT_EQ(session->history().size(), 1u);
    EXPECT_EQ(session->history()[0], (DbQueryRecord{QStringLiteral("SELECT 1"), std::nullopt, QStringLiteral("closed"), std::nullopt}));

    waitForTask(session->open());
    const DbResult result = waitForTask(session->query(QStringLiteral("SELECT 1 UNION ALL SELECT 2")));
    // The newest record is at index 0. The UNION ALL yields two rows, hence the count of 2.
    EXPECT_EQ(session->history()[0].rows, 2);
    EXPECT_EQ(session->history()[0].elapsed, result.elapsed);
    EXPECT_EQ(session->history()[0].error, std::nullopt);
    EXPECT_EQ(dbFailureOf(session->query(QStringLiteral("SELEC 1"))).first, QStringLiteral("server"));
    ASSERT_TRUE(session->history()[0].error.has_value());
    // The record keeps the server's code and message without the "server: " in front that a
    // session's error() has.
    EXPECT_TRUE(session->history()[0].error->startsWith(isPostgres() ? QStringLiteral("42601: ") : QStringLiteral("1064: ")));
    EXPECT_EQ(session->history()[0].rows, std::nullopt);

    // Three records exist already, so 101 more make 104. The hundred newest are SELECT 1 to SELECT
    // 100; SELECT 0 and the three older ones drop off the end.
    for (int i = 0; i < 101; ++i) {
        waitForTask(session->query(QStringLiteral("SELECT %1").arg(i)));
    }
    ASSERT_EQ(session->history().size(), std::size_t(DbSession::kHistoryLimit));
    EXPECT_EQ(session->history().front().sql, QStringLiteral("SELECT 100"));
    EXPECT_EQ(session->history().back().sql, QStringLiteral("SELECT 1"));
}

// A session that goes while open (its last holder lets it go, or it is disposed of) leaves
// nothing waiting for the event loop, which may never turn again (the program's end): its tunnel
// is closed before the loop turns, and its connection ends on the client's own thread.
TEST_P(DbSessions, ASessionThatGoesWhileOpenWaitsForNoEventLoop)
{
    // Counts through the server object, apart from the session under test, so it still works once
    // that session is gone.
    const auto serverConnections = [&] { return server->connectionsOfUser(); };
    for (const bool disposed : {false, true}) {
        SCOPED_TRACE(disposed ? "disposed" : "let go");
        // Declared before the opener and the session, since the tunnel's close function writes to
        // it through a reference, possibly as late as the session's destruction.
        int tunnelsClosed = 0;
        // A tunnel that leads straight to the server: only its close matters here.
        DbTunnelOpener opener = [this, &tunnelsClosed](QString, QString, int) -> QCoro::Task<LocalTunnel> {
            co_return LocalTunnel{server->port(), [&tunnelsClosed] { ++tunnelsClosed; }};
        };
        // The server's own sessions and the tool's connection count too.
        const int others = serverConnections();
        DbConnectionItem item = server->item();
        // The host id is what makes the session ask the opener for a tunnel; the opener ignores
        // its arguments, so the name itself does not matter.
        item.viaHostId = QStringLiteral("bastion");
        auto session = std::make_shared<DbSessionImpl>(item, &clientFor, opener);
        waitForTask(session->open());
        ASSERT_EQ(session->state(), DbSessionState::ready) << session->error().value_or(QString()).toStdString();
        ASSERT_EQ(serverConnections(), others + 1);
        if (disposed) {
            session->dispose();
            EXPECT_EQ(tunnelsClosed, 1);
            // Turns the loop: checked once the tunnel's close was seen.
            EXPECT_EQ(dbFailureOf(session->query(QStringLiteral("SELECT 1"))).first, QStringLiteral("closed"));
        }
        // Drops the last holder. In the first round this must close the tunnel at once; in the
        // second dispose() has done so already, and the count of 1 shows it is not closed twice.
        session.reset();
        EXPECT_EQ(tunnelsClosed, 1);
        // Asked through the server's own tool, so that this thread's loop still does not turn.
        QElapsedTimer clock;
        clock.start();
        // The connection ends on another thread, so its end is polled for, every 20 ms and for
        // about 10 seconds at most. msleep blocks this thread without handling events.
        while (serverConnections() != others && clock.elapsed() < 10000) {
            QThread::msleep(20);
        }
        EXPECT_EQ(serverConnections(), others) << "the connection outlived its session";
    }
}

TEST(DbManager, OneSessionPerConnectionId)
{
    DbServer server(DbEngine::mariadb);
    QString error;
    ASSERT_TRUE(server.start(error)) << error.toStdString();
    DbManagerImpl manager(&clientFor, DbTunnelOpener{});
    int notified = 0;
    Subscription listening = manager.onChange([&] { ++notified; });

    const DbConnectionItem item = server.item();
    DbSessionPtr session = manager.sessionFor(item);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(manager.sessionOf(item.id), session);
    DbConnectionItem edited = item;
    edited.label = QStringLiteral("renamed");
    edited.password = QStringLiteral("changed");
    // The id decides which session is returned: an edited item with the same id gives the same
    // object, which takes over the new label and password.
    EXPECT_EQ(manager.sessionFor(edited), session);
    EXPECT_EQ(session->item().label, QStringLiteral("renamed"));
    EXPECT_EQ(notified, 1) << "taking the edited item notifies nobody";

    // The edit takes effect at the next open; the session's changes reach the manager's listeners.
    waitForTask(session->open());
    EXPECT_EQ(session->state(), DbSessionState::failed);
    // One notice from creating the session, then connecting and failed from the open with the
    // changed password: 1 + 2 = 3.
    EXPECT_EQ(notified, 3);
    // Hands the right password back to the same session, so its next open succeeds.
    manager.sessionFor(item);
    waitForTask(session->open());
    EXPECT_EQ(session->state(), DbSessionState::ready);

    const int before = notified;
    // Closing an id the manager does not know is allowed and silent.
    waitForTask(manager.closeSession(QStringLiteral("unknown")));
    EXPECT_EQ(notified, before);
    waitForTask(manager.closeSession(item.id));
    // The test's own pointer keeps the session alive after the manager has dropped it, so its last
    // state can still be read.
    EXPECT_EQ(session->state(), DbSessionState::closed);
    EXPECT_EQ(manager.sessionOf(item.id), nullptr);
    EXPECT_EQ(notified, before + 1) << "a disposed session notifies nobody; the manager says it once";

    // A throw-away session is not the manager's.
    DbSessionPtr probe = manager.detachedSession(item);
    EXPECT_EQ(manager.sessionOf(item.id), nullptr);
    waitForTask(probe->open());
    EXPECT_EQ(probe->state(), DbSessionState::ready);
    manager.dispose();
}

} // namespace
} // namespace qm::test
