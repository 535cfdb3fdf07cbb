#include "db/postgres_db_client.h"

#include "db/db_cell_decode.h"
#include "db/db_sql.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <libpq-fe.h>

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

namespace qm {

namespace {

using namespace std::chrono_literals;

constexpr int kConnectTimeoutMs = 15000;

QString text(const char* chars)
{
    return chars ? QString::fromUtf8(chars).trimmed() : QString();
}

// A parameter as the server reads it back: bytes in bytea's hex form, everything else by its text.
QByteArray paramText(const DbValue& value)
{
    if (value.typeId() == QMetaType::QByteArray) {
        return QByteArrayLiteral("\\x") + value.toByteArray().toHex();
    }
    return dbValueText(value).value_or(QString()).toUtf8();
}

// A failed statement: "server" with "SQLSTATE: message" when the server answered, else "network".
[[noreturn]] void raise(PGconn* conn, const PGresult* result)
{
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (state && *state) {
        const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
        throw DbException(DbError::server, QString::fromLatin1(state) + QStringLiteral(": ") + text(primary));
    }
    const char* message = result ? PQresultErrorMessage(result) : nullptr;
    QString detail = text(message);
    if (detail.isEmpty()) {
        detail = text(PQerrorMessage(conn));
    }
    throw DbException(DbError::network, detail);
}

struct ResultHolder {
    PGresult* result = nullptr;
    ~ResultHolder() { PQclear(result); }
};

constexpr const char* copyRefusal = "COPY to or from the client is not supported here";

// Ends a copy the server has started; false when the connection was lost meanwhile.
bool endCopy(PGconn* conn, ExecStatusType status)
{
    if (status == PGRES_COPY_OUT) {
        char* buffer = nullptr;
        int read = 0;
        while ((read = PQgetCopyData(conn, &buffer, 0)) > 0) {
            PQfreemem(buffer);
        }
        return read == -1;
    }
    return PQputCopyEnd(conn, copyRefusal) == 1;
}

// The statement and its parameters as libpq takes them.
struct Outgoing {
    QByteArray sql;
    std::vector<QByteArray> values;
    std::vector<const char*> pointers;
    qsizetype bytes = 0;
    bool whole = false;

    explicit Outgoing(const DbStatement& statement)
        : sql(statement.text.toUtf8()), bytes(sql.size()), whole(statement.rowsAtMost > 0)
    {
        values.reserve(statement.params.size());
        for (const auto& param : statement.params) {
            values.push_back(param.isNull() ? QByteArray() : paramText(param));
            bytes += values.back().size();
        }
        for (std::size_t i = 0; i < values.size(); ++i) {
            pointers.push_back(statement.params[i].isNull() ? nullptr : values[i].constData());
        }
    }
    // Whether the statement went.
    bool send(PGconn* conn) const
    {
        if (PQsendQueryParams(conn, sql.constData(), int(pointers.size()), nullptr, pointers.data(), nullptr, nullptr, 0) == 0) {
            return false;
        }
        // An answer of unknown size row by row, so it is never held whole twice (by the library and
        // decoded). A page is read in one piece: row by row, the library makes a result for each
        // row, column names and all, which cost more than decoding while the rows arrive saved.
        if (!whole) {
            PQsetSingleRowMode(conn);
        }
        return true;
    }
};

// The answer to a statement `sent` or not (the connection holds why); the time from `clock`,
// started as it was sent.
DbResult readResults(PGconn* conn, bool sent, const QElapsedTimer& clock)
{
    if (!sent) {
        raise(conn, nullptr);
    }
    DbResult result;
    std::vector<DbCellForm> forms;
    ResultHolder failed;
    bool described = false;
    bool copied = false;
    // Every result is read, a failure's too, so the connection is in step for the next statement.
    while (PGresult* next = PQgetResult(conn)) {
        ResultHolder held{next};
        const ExecStatusType status = PQresultStatus(next);
        if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) {
            // There is no data here to give a copy and no place for what it sends: the copy is
            // ended (its rows read and dropped, or refused its input) and reported as a failure.
            copied = true;
            if (!endCopy(conn, status)) {
                break;
            }
            continue;
        }
        if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK && status != PGRES_EMPTY_QUERY) {
            if (!failed.result) {
                std::swap(failed.result, held.result);
            }
            // A lost connection has nothing more to read: asking again would not end.
            if (PQstatus(conn) == CONNECTION_BAD) {
                break;
            }
            continue;
        }
        if (failed.result) {
            continue;
        }
        const int columns = PQnfields(next);
        if (!described) {
            described = true;
            forms.resize(std::size_t(std::max(columns, 0)));
            for (int c = 0; c < columns; ++c) {
                result.columns << QString::fromUtf8(PQfname(next, c));
                forms[std::size_t(c)] = postgresCellForm(PQftype(next, c));
            }
        }
        const int rows = PQntuples(next);
        if (status == PGRES_TUPLES_OK && rows > 0 && result.rows.empty()) {
            // A whole result is read in place, as the library laid it out: not copied at all.
            result.rows = DbRows(postgresCells(std::exchange(held.result, nullptr), forms));
        } else {
            if (status == PGRES_TUPLES_OK && rows > 0) {
                // The first row's size for each of them, and some: a second growth is rarer
                // than a first, and each copies the whole page.
                std::size_t firstRow = 0;
                for (int c = 0; c < columns; ++c) {
                    firstRow += std::size_t(PQgetlength(next, 0, c));
                }
                const auto count = std::size_t(rows);
                result.rows.reserve(count, std::size_t(columns) * count, firstRow * count + firstRow * count / 4);
            }
            appendPostgresRows(result.rows, next, forms);
        }
        if (status != PGRES_SINGLE_TUPLE) {
            const char* tuples = PQcmdTuples(next);
            result.affectedRows = tuples && *tuples ? QByteArray(tuples).toLongLong() : 0;
        }
    }
    if (failed.result) {
        raise(conn, failed.result);
    }
    if (copied) {
        throw DbException(DbError::server, QString::fromLatin1(copyRefusal));
    }
    result.elapsed = std::chrono::microseconds(clock.nsecsElapsed() / 1000);
    return result;
}

DbResult executeParams(PGconn* conn, const DbStatement& statement)
{
    QElapsedTimer clock;
    clock.start();
    const Outgoing outgoing(statement);
    return readResults(conn, outgoing.send(conn), clock);
}

// Connection failures: "SEVERITY:  SQLSTATE: message" when the server refused (the verbose form
// carries the code), else the library's text.
[[noreturn]] void raiseConnectFailure(PGconn* conn)
{
    const QString message = text(PQerrorMessage(conn));
    static const QRegularExpression refusal(
        QStringLiteral("(?:FATAL|ERROR|PANIC):\\s+([0-9A-Z]{5}):\\s+([^\\n]*)"));
    const QRegularExpressionMatch match = refusal.match(message);
    if (match.hasMatch()) {
        throw DbException(DbError::server, match.captured(1) + QStringLiteral(": ") + match.captured(2).trimmed());
    }
    throw DbException(DbError::network, message);
}

void connectWithin(PGconn* conn, std::chrono::milliseconds budget)
{
    const auto deadline = std::chrono::steady_clock::now() + budget;
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    for (;;) {
        if (polling == PGRES_POLLING_OK) {
            return;
        }
        if (polling == PGRES_POLLING_FAILED) {
            raiseConnectFailure(conn);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) {
            throw DbException(DbError::network, QStringLiteral("timeout expired"));
        }
        pollfd fd{PQsocket(conn), short(polling == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        const int ready = ::poll(&fd, 1, int(left.count()));
        if (ready < 0 && errno != EINTR) {
            throw DbException(DbError::network, QString::fromLocal8Bit(strerror(errno)));
        }
        if (ready > 0) {
            polling = PQconnectPoll(conn);
        }
    }
}

class PostgresConnection final : public SqlConnection {
public:
    PGconn* conn = nullptr;
    ~PostgresConnection() override { PQfinish(conn); }
    DbResult execute(const DbStatement& statement) override
    {
        if (std::optional<SentAhead> ahead = std::exchange(sentAhead, std::nullopt)) {
            return readResults(conn, ahead->sent, ahead->clock);
        }
        return executeParams(conn, statement);
    }
    int sendAhead(const DbStatement& statement) override
    {
        if (PQsslInUse(conn) || surelyTooLongToSendAhead(statement)) {
            return -1;
        }
        SentAhead ahead;
        ahead.clock.start();
        const Outgoing outgoing(statement);
        if (outgoing.bytes > kSendAheadBytes) {
            return -1;
        }
        ahead.sent = outgoing.send(conn);
        sentAhead = ahead;
        // No socket for the worker to sleep on: woken at once, it waits inside libpq, which gave
        // PostgreSQL's page back sooner than leaving it asleep until the answer came (unlike MariaDB's).
        return -1;
    }

protected:
    bool inTransaction() override { return PQtransactionStatus(conn) == PQTRANS_INTRANS; }
    QString beginStatement() const override { return QStringLiteral("BEGIN"); }
};

} // namespace

PostgresDbClient::PostgresDbClient() : SqlDbClient(DbDialect::postgres) {}

QCoro::Task<> PostgresDbClient::open(DbOpenParams params)
{
    database_ = params.database && !params.database->isEmpty() ? *params.database : QStringLiteral("postgres");
    // A network socket only: libpq takes an empty host or a path for a local socket.
    if (params.host.trimmed().isEmpty() || params.host.startsWith(QLatin1Char('/')) || params.host.startsWith(QLatin1Char('@'))) {
        throw DbException(DbError::client, QStringLiteral("the host must be a network address"));
    }
    const QString database = database_;
    auto job = [params, database]() {
        std::vector<std::pair<QByteArray, QByteArray>> settings = {
            {"host", params.host.toUtf8()},
            {"port", QByteArray::number(params.port)},
            {"dbname", database.toUtf8()},
            {"user", params.username.toUtf8()},
            {"password", params.password.toUtf8()},
            {"sslmode", params.tls ? "verify-full" : "disable"},
            {"gssencmode", "disable"},
            {"client_encoding", "UTF8"},
            {"options", "-c TimeZone=UTC -c statement_timeout=300000"},
            {"connect_timeout", "15"},
        };
        if (params.tls) {
            settings.emplace_back("sslrootcert", kDbCaBundle);
        }
        if (params.connectAddress) {
            settings.emplace_back("hostaddr", params.connectAddress->toUtf8());
        }
        std::vector<const char*> keys;
        std::vector<const char*> values;
        for (const auto& [key, value] : settings) {
            keys.push_back(key.constData());
            values.push_back(value.constData());
        }
        keys.push_back(nullptr);
        values.push_back(nullptr);
        auto held = std::make_shared<PostgresConnection>();
        held->conn = PQconnectStartParams(keys.data(), values.data(), 0);
        if (!held->conn) {
            throw DbException(DbError::network, QStringLiteral("out of memory"));
        }
        if (PQstatus(held->conn) == CONNECTION_BAD) {
            raiseConnectFailure(held->conn);
        }
        PQsetErrorVerbosity(held->conn, PQERRORS_VERBOSE);
        connectWithin(held->conn, std::chrono::milliseconds(kConnectTimeoutMs));
        PQsetErrorVerbosity(held->conn, PQERRORS_DEFAULT);
        return std::shared_ptr<SqlConnection>(std::move(held));
    };
    co_await openWith(std::move(job));
}

QCoro::Task<QStringList> PostgresDbClient::databases()
{
    const QString sql = QStringLiteral("SELECT datname FROM pg_database WHERE datistemplate = false ORDER BY 1");
    QStringList names = co_await firstColumn(sql);
    co_return names;
}

QCoro::Task<std::vector<DbTable>> PostgresDbClient::tables(QString database)
{
    connection();
    // Bound to one database: the others are listed, their tables are not reachable from here.
    if (database != database_) {
        co_return std::vector<DbTable>{};
    }
    const DbStatement statement{QStringLiteral("SELECT c.relname, c.reltuples::bigint FROM pg_class c JOIN pg_namespace n ON n.oid = "
                        "c.relnamespace WHERE n.nspname = 'public' AND c.relkind IN ('r', 'p') ORDER BY 1"),
         {}};
    const DbResult result = co_await run(statement);
    co_return tablesOf(result);
}

QCoro::Task<std::vector<DbColumnInfo>> PostgresDbClient::columns(QString database, QString table)
{
    Q_UNUSED(database);
    DbStatement statement;
    statement.text = QStringLiteral(
        "      SELECT c.column_name, c.data_type, c.is_nullable, c.column_default,\n"
        "        CASE WHEN EXISTS (SELECT 1 FROM information_schema.table_constraints tc JOIN "
        "information_schema.key_column_usage k ON k.constraint_schema = tc.constraint_schema AND k.constraint_name = "
        "tc.constraint_name AND k.table_schema = tc.table_schema AND k.table_name = tc.table_name\n"
        "          WHERE tc.table_schema = c.table_schema AND tc.table_name = c.table_name AND tc.constraint_type = "
        "'PRIMARY KEY' AND k.column_name = c.column_name) THEN 'PRI' ELSE '' END\n"
        "      FROM information_schema.columns c WHERE c.table_schema = 'public' AND c.table_name = ");
    statement.bind(DbDialect::postgres, table);
    statement.text += QStringLiteral(" ORDER BY c.ordinal_position");
    const DbResult result = co_await run(statement);
    std::vector<DbColumnInfo> columns;
    for (const auto& row : result.rows) {
        DbColumnInfo column;
        column.name = dbValueText(row.at(0)).value_or(QString());
        column.type = dbValueText(row.at(1)).value_or(QString());
        column.nullable = dbValueText(row.at(2)) == QStringLiteral("YES");
        column.defaultValue = dbValueText(row.at(3));
        column.key = dbValueText(row.at(4)).value_or(QString());
        columns.push_back(std::move(column));
    }
    co_return columns;
}

QCoro::Task<std::vector<DbUser>> PostgresDbClient::users()
{
    const DbStatement statement{QStringLiteral("SELECT rolname, rolsuper FROM pg_roles WHERE rolcanlogin ORDER BY 1"), {}};
    const DbResult result = co_await run(statement);
    std::vector<DbUser> users;
    for (const auto& row : result.rows) {
        users.push_back(DbUser{dbValueText(row.at(0)).value_or(QString()), std::nullopt, row.at(1).toBool()});
    }
    co_return users;
}

QCoro::Task<> PostgresDbClient::createUser(std::optional<QString> database, QString host, QString name,
                                           QString password)
{
    Q_UNUSED(host);
    auto connection = connected<PostgresConnection>();
    const QString role = quote(name);
    auto job = [connection, role, name, password]() {
        PGconn* conn = connection->conn;
        // The server stores a SCRAM verifier; the password itself never travels in the statement.
        const QByteArray secret = password.toUtf8();
        char* verifier = PQencryptPasswordConn(conn, secret.constData(), name.toUtf8().constData(), "scram-sha-256");
        if (!verifier) {
            throw DbException(DbError::client, text(PQerrorMessage(conn)));
        }
        char* literal = PQescapeLiteral(conn, verifier, strlen(verifier));
        PQfreemem(verifier);
        if (!literal) {
            throw DbException(DbError::client, text(PQerrorMessage(conn)));
        }
        const QString sql = QStringLiteral("CREATE ROLE ") + role + QStringLiteral(" LOGIN PASSWORD ")
                            + QString::fromUtf8(literal);
        PQfreemem(literal);
        executeParams(conn, DbStatement{sql, {}});
    };
    auto task = worker().run(std::move(job));
    co_await task;
    if (database && !database->isEmpty()) {
        const DbStatement statement{QStringLiteral("GRANT ALL PRIVILEGES ON DATABASE ") + quote(*database) + QStringLiteral(" TO ") + role, {}};
        co_await run(statement);
    }
}

QCoro::Task<> PostgresDbClient::dropUser(std::optional<QString> host, QString name)
{
    Q_UNUSED(host);
    const DbStatement statement{QStringLiteral("DROP ROLE ") + quote(name), {}};
    co_await run(statement);
}

} // namespace qm
