#pragma once

#include "db/db_engine_client.h"
#include "db/db_sql.h"
#include "db/db_worker.h"

#include <QElapsedTimer>

#include <functional>
#include <memory>
#include <optional>

namespace qm {

// One open connection of an engine's wire library, used only on its client's worker thread, or on
// the caller's while the worker is held off it (readHere).
class SqlConnection : public std::enable_shared_from_this<SqlConnection> {
public:
    virtual ~SqlConnection() = default;

    // The statement with its values bound.
    virtual DbResult execute(const DbStatement& statement) = 0;
    // Hands the statement to the network when that cannot wait (short, and the connection idle and
    // without TLS, whose writes may have to read), for the next `execute`, which is of the same
    // statement, to read the answer. Called on the caller's thread while the worker is idle.
    // Returns the socket the worker may sleep on until the answer comes, or -1: woken at once.
    virtual int sendAhead(const DbStatement& statement)
    {
        Q_UNUSED(statement);
        return -1;
    }
    // Where the library can read without blocking and the worker is idle: the statement sent and
    // its answer read on the caller's thread, waiting in its event loop, with the worker held off
    // the connection until the answer is in. None otherwise: a job on the worker runs it.
    virtual std::optional<QCoro::Task<DbResult>> readHere(const DbStatement& statement, DbWorker& worker)
    {
        Q_UNUSED(statement);
        Q_UNUSED(worker);
        return std::nullopt;
    }
    // A change that must touch one row at most: undone when it touched more. Inside the user's
    // own open transaction a savepoint stands in, since a new transaction would commit theirs.
    qint64 executeEdit(const DbStatement& statement);

protected:
    // A statement sent ahead whose answer is not read yet: whether the send went, and the time
    // since (a result's time counts from its send).
    struct SentAhead {
        QElapsedTimer clock;
        bool sent = false;
    };
    // Up to this many bytes go into an idle connection's socket buffer whole: sending never waits.
    static constexpr qsizetype kSendAheadBytes = 4096;
    // Whether the statement is surely over that, known without encoding it: a long text or a large
    // value is then encoded once, on the worker, never first on the caller's thread.
    static bool surelyTooLongToSendAhead(const DbStatement& statement);
    std::optional<SentAhead> sentAhead;

    // Whether a transaction of the user's is open on this connection.
    virtual bool inTransaction() = 0;
    // The engine's statement that starts a transaction.
    virtual QString beginStatement() const = 0;
};

// What both engines do alike once a connection is open: the worker thread that owns it, the paged
// read, the user's own SQL, the row edits and quoting, in the engine's dialect.
class SqlDbClient : public DbEngineClient {
public:
    explicit SqlDbClient(DbDialect dialect);
    ~SqlDbClient() override;

    QCoro::Task<DbResult> page(QString database, QString table, bool ascending, int limit, int offset,
                               std::optional<QString> orderBy, std::optional<QString> where) override;
    QCoro::Task<DbResult> query(QString sql) override;
    QCoro::Task<qint64> insertRow(QString database, QString table, DbRowValues values) override;
    QCoro::Task<qint64> updateCell(QString database, QString table, QString column, DbRowKey key,
                                   DbValue value) override;
    QCoro::Task<qint64> deleteRow(QString database, QString table, DbRowKey key) override;
    QString quote(const QString& identifier) const override { return quoteIdentifier(dialect_, identifier); }
    QCoro::Task<> close() override;
    void closeSoon() override;

protected:
    // Runs `open` on the worker and keeps the connection it returns.
    QCoro::Task<> openWith(std::function<std::shared_ptr<SqlConnection>()> open);
    // The open connection; DbException "closed" without one.
    std::shared_ptr<SqlConnection> connection() const;
    // The same, as the engine's own connection type.
    template <typename Connection>
    std::shared_ptr<Connection> connected() const
    {
        return std::static_pointer_cast<Connection>(connection());
    }
    DbWorker& worker() { return *worker_; }

    // DbException "closed" without a connection.
    QCoro::Task<DbResult> run(DbStatement statement);
    // Undone when it touched more than one row; the count either way.
    QCoro::Task<qint64> runEdit(DbStatement statement);
    // The columns that the key values of an edit are bound by (see `keyParameter`); none where the
    // server types the parameters itself.
    QCoro::Task<std::vector<DbColumnInfo>> keyTypes(QString database, QString table);
    // The first value of every row, as text.
    QCoro::Task<QStringList> firstColumn(QString sql);
    // Tables from rows of a name and a row estimate; no estimate where the engine has none (or -1).
    static std::vector<DbTable> tablesOf(const DbResult& result);

    DbDialect dialect_;

private:
    std::unique_ptr<DbWorker> worker_;
    std::shared_ptr<SqlConnection> connection_;
};

} // namespace qm
