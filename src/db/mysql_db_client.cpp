#include "db/mysql_db_client.h"
#include "db/db_cell_decode.h"

#include "db/db_sql.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <mysql.h>

#include <utility>
#include <errmsg.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <coroutine>
#include <cstring>
#include <functional>
#include <optional>

namespace qm {

namespace {

constexpr unsigned int kConnectTimeoutSeconds = 15;

// Errors the library raises itself: those that lost or never had the server are the network's,
// the rest are the client's.
bool isNetworkError(unsigned int code)
{
    switch (code) {
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
    case CR_UNKNOWN_HOST:
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_SSL_CONNECTION_ERROR:
    case CR_SERVER_LOST_EXTENDED:
    case CR_ERR_NET_READ:
    case CR_ERR_NET_WRITE:
        return true;
    default:
        return false;
    }
}

[[noreturn]] void raiseError(unsigned int code, const char* message)
{
    const QString text = QString::fromUtf8(message).trimmed();
    // The library's own codes: 2000-2999, and 5000-5999 for the ones only this library has.
    if ((code >= CR_MIN_ERROR && code <= CR_MAX_ERROR) || (code >= 5000 && code <= 5999)) {
        throw DbException(isNetworkError(code) ? DbError::network : DbError::client, text);
    }
    throw DbException(DbError::server, QString::number(code) + QStringLiteral(": ") + text);
}

[[noreturn]] void raise(MYSQL* mysql)
{
    raiseError(mysql_errno(mysql), mysql_error(mysql));
}

[[noreturn]] void raise(MYSQL_STMT* stmt)
{
    raiseError(mysql_stmt_errno(stmt), mysql_stmt_error(stmt));
}

std::vector<DbCellForm> cellFormsOf(const MYSQL_FIELD* fields, unsigned int columns)
{
    std::vector<DbCellForm> forms(columns);
    for (unsigned int c = 0; c < columns; ++c) {
        forms[c] = mysqlCellForm(int(fields[c].type), fields[c].charsetnr);
    }
    return forms;
}

// A procedure call may send more results: they are read and dropped so the connection stays in step.
void dropMoreResults(MYSQL* mysql)
{
    while (mysql_more_results(mysql)) {
        const int next = mysql_next_result(mysql);
        if (next > 0) {
            raise(mysql);
        }
        if (next < 0) {
            break;
        }
        if (MYSQL_RES* more = mysql_store_result(mysql)) {
            mysql_free_result(more);
        }
    }
}

// Rows being read: freeing them reads what is left of them, so a failure leaves the connection in
// step.
struct HeldRows {
    MYSQL_RES* res;
    explicit HeldRows(MYSQL_RES* rows) : res(rows) {}
    HeldRows(const HeldRows&) = delete;
    HeldRows& operator=(const HeldRows&) = delete;
    ~HeldRows()
    {
        if (res) {
            mysql_free_result(res);
        }
    }
};

// The rows of a text-protocol answer as they arrive: the columns once, then each row decoded, with
// room made for `rowsAtMost` rows (when that is known) once the first row's size is seen.
class TextRows {
public:
    TextRows(DbResult& result, MYSQL_RES* rows, int rowsAtMost) : result_(result), columns_(mysql_num_fields(rows))
    {
        MYSQL_FIELD* fields = mysql_fetch_fields(rows);
        for (unsigned int c = 0; c < columns_; ++c) {
            result_.columns << QString::fromUtf8(fields[c].name, int(fields[c].name_length));
        }
        forms_ = cellFormsOf(fields, columns_);
        // A page's rows, up to a bound: a caller's limit can be far above what the table holds.
        constexpr int kReservedRowsAtMost = 10000;
        reserved_ = std::size_t(std::clamp(rowsAtMost, 0, kReservedRowsAtMost));
    }
    void add(MYSQL_ROW row, const unsigned long* lengths)
    {
        if (first_) {
            // The first row's size for each row the page may hold, and some.
            first_ = false;
            std::size_t bytes = 0;
            for (unsigned int c = 0; c < columns_; ++c) {
                bytes += lengths[c];
            }
            result_.rows.reserve(reserved_, reserved_ * columns_, bytes * reserved_ + bytes * reserved_ / 4);
        }
        appendMysqlRow(result_.rows, forms_, row, lengths);
    }

private:
    DbResult& result_;
    unsigned int columns_;
    std::vector<DbCellForm> forms_;
    std::size_t reserved_ = 0;
    bool first_ = true;
};

// The answer to a statement of the text protocol (as it is, every value as text or null), `sent`
// or not (the library holds why); the time from `clock`, started as it was sent. Room is made
// for `rowsAtMost` rows first when that is known.
DbResult readText(MYSQL* mysql, bool sent, const QElapsedTimer& clock, int rowsAtMost = 0)
{
    if (!sent || mysql_read_query_result(mysql) != 0) {
        raise(mysql);
    }
    DbResult result;
    // Rows are read as they arrive, so decoding them overlaps the server's sending.
    HeldRows held{mysql_use_result(mysql)};
    if (MYSQL_RES* rows = held.res) {
        TextRows decoded(result, rows, rowsAtMost);
        while (MYSQL_ROW row = mysql_fetch_row(rows)) {
            decoded.add(row, mysql_fetch_lengths(rows));
        }
        // The end of the rows, or a failure while they came (the statement killed, the link lost).
        if (mysql_errno(mysql) != 0) {
            raise(mysql);
        }
        result.affectedRows = qint64(result.rows.size());
        mysql_free_result(std::exchange(held.res, nullptr));
    } else if (mysql_field_count(mysql) != 0) {
        raise(mysql);
    } else {
        result.affectedRows = qint64(mysql_affected_rows(mysql));
    }
    dropMoreResults(mysql);
    result.elapsed = std::chrono::microseconds(clock.nsecsElapsed() / 1000);
    return result;
}

DbResult executeText(MYSQL* mysql, const QString& sql, int rowsAtMost = 0)
{
    QElapsedTimer clock;
    clock.start();
    const QByteArray bytes = sql.toUtf8();
    return readText(mysql, mysql_send_query(mysql, bytes.constData(), (unsigned long)bytes.size()) == 0, clock,
                    rowsAtMost);
}

struct StatementHolder {
    MYSQL_STMT* stmt = nullptr;
    MYSQL_RES* meta = nullptr;
    ~StatementHolder()
    {
        if (meta) {
            mysql_free_result(meta);
        }
        if (stmt) {
            mysql_stmt_close(stmt);
        }
    }
};

// A prepared statement: each parameter bound as the kind of value it holds, the result read as text.
DbResult executePrepared(MYSQL* mysql, const DbStatement& statement)
{
    if (statement.params.empty()) {
        return executeText(mysql, statement.text, statement.rowsAtMost);
    }
    QElapsedTimer clock;
    clock.start();
    StatementHolder held;
    held.stmt = mysql_stmt_init(mysql);
    if (!held.stmt) {
        raise(mysql);
    }
    const QByteArray sql = statement.text.toUtf8();
    if (mysql_stmt_prepare(held.stmt, sql.constData(), (unsigned long)sql.size()) != 0) {
        raise(held.stmt);
    }
    const std::size_t count = statement.params.size();
    std::vector<QByteArray> values(count);
    std::vector<long long> integers(count);
    std::vector<double> doubles(count);
    std::vector<unsigned long> lengths(count);
    std::vector<my_bool> nulls(count);
    std::vector<MYSQL_BIND> binds(count);
    for (std::size_t i = 0; i < count; ++i) {
        const DbValue& param = statement.params[i];
        MYSQL_BIND& bind = binds[i];
        std::memset(&bind, 0, sizeof bind);
        nulls[i] = param.isNull() ? 1 : 0;
        bind.is_null = &nulls[i];
        // Bytes compare as bytes, integers and bits as 64-bit integers, a double as that double and
        // a number read as digits as a decimal: never as the text of its digits, which the server
        // would compare as a double.
        switch (param.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong: {
            const bool isUnsigned = param.typeId() == QMetaType::UInt || param.typeId() == QMetaType::ULongLong;
            bind.buffer_type = MYSQL_TYPE_LONGLONG;
            bind.is_unsigned = isUnsigned ? 1 : 0;
            integers[i] = isUnsigned ? (long long)param.toULongLong() : param.toLongLong();
            bind.buffer = &integers[i];
            continue;
        }
        case QMetaType::Double:
            bind.buffer_type = MYSQL_TYPE_DOUBLE;
            doubles[i] = param.toDouble();
            bind.buffer = &doubles[i];
            continue;
        case QMetaType::QByteArray:
            bind.buffer_type = MYSQL_TYPE_BLOB;
            values[i] = param.toByteArray();
            break;
        default:
            if (isDbNumber(param)) {
                bind.buffer_type = MYSQL_TYPE_NEWDECIMAL;
                values[i] = dbValueText(param).value_or(QString()).toLatin1();
            } else {
                bind.buffer_type = MYSQL_TYPE_STRING;
                values[i] = dbValueText(param).value_or(QString()).toUtf8();
            }
            break;
        }
        lengths[i] = (unsigned long)values[i].size();
        bind.buffer = values[i].data();
        bind.buffer_length = lengths[i];
        bind.length = &lengths[i];
    }
    if (mysql_stmt_bind_param(held.stmt, binds.data()) != 0 || mysql_stmt_execute(held.stmt) != 0) {
        raise(held.stmt);
    }
    DbResult result;
    held.meta = mysql_stmt_result_metadata(held.stmt);
    if (!held.meta) {
        result.affectedRows = qint64(mysql_stmt_affected_rows(held.stmt));
        result.elapsed = std::chrono::microseconds(clock.nsecsElapsed() / 1000);
        return result;
    }
    my_bool updateMax = 1;
    mysql_stmt_attr_set(held.stmt, STMT_ATTR_UPDATE_MAX_LENGTH, &updateMax);
    if (mysql_stmt_store_result(held.stmt) != 0) {
        raise(held.stmt);
    }
    const unsigned int columns = mysql_num_fields(held.meta);
    MYSQL_FIELD* fields = mysql_fetch_fields(held.meta);
    std::vector<QByteArray> buffers(columns);
    std::vector<unsigned long> outLengths(columns);
    std::vector<my_bool> outNulls(columns);
    std::vector<my_bool> errors(columns);
    std::vector<MYSQL_BIND> outBinds(columns);
    const std::vector<DbCellForm> forms = cellFormsOf(fields, columns);
    for (unsigned int c = 0; c < columns; ++c) {
        result.columns << QString::fromUtf8(fields[c].name, int(fields[c].name_length));
        buffers[c].resize(qsizetype(std::max<unsigned long>(fields[c].max_length, 1)) + 1);
        MYSQL_BIND& bind = outBinds[c];
        std::memset(&bind, 0, sizeof bind);
        bind.buffer_type = MYSQL_TYPE_STRING;
        bind.buffer = buffers[c].data();
        bind.buffer_length = (unsigned long)buffers[c].size();
        bind.length = &outLengths[c];
        bind.is_null = &outNulls[c];
        bind.error = &errors[c];
    }
    if (mysql_stmt_bind_result(held.stmt, outBinds.data()) != 0) {
        raise(held.stmt);
    }
    for (;;) {
        const int fetched = mysql_stmt_fetch(held.stmt);
        if (fetched == MYSQL_NO_DATA) {
            break;
        }
        if (fetched == 1) {
            raise(held.stmt);
        }
        for (unsigned int c = 0; c < columns; ++c) {
            if (outNulls[c]) {
                result.rows.appendNull();
                continue;
            }
            if (outLengths[c] > (unsigned long)buffers[c].size()) {
                // Longer than the longest the server announced: read it whole.
                QByteArray whole(qsizetype(outLengths[c]), '\0');
                MYSQL_BIND one;
                std::memset(&one, 0, sizeof one);
                one.buffer_type = MYSQL_TYPE_STRING;
                one.buffer = whole.data();
                one.buffer_length = outLengths[c];
                if (mysql_stmt_fetch_column(held.stmt, &one, c, 0) != 0) {
                    raise(held.stmt);
                }
                appendMysqlCell(result.rows, forms[c], whole.constData(), outLengths[c]);
            } else {
                appendMysqlCell(result.rows, forms[c], buffers[c].constData(), outLengths[c]);
            }
        }
        result.rows.endRow();
    }
    result.affectedRows = qint64(result.rows.size());
    result.elapsed = std::chrono::microseconds(clock.nsecsElapsed() / 1000);
    return result;
}

// A text literal escaped by the server library for this connection's character set and mode.
QString literal(MYSQL* mysql, const QString& value)
{
    const QByteArray raw = value.toUtf8();
    QByteArray escaped(raw.size() * 2 + 1, '\0');
    const unsigned long length = mysql_real_escape_string(mysql, escaped.data(), raw.constData(), (unsigned long)raw.size());
    escaped.truncate(qsizetype(length));
    return QLatin1Char('\'') + QString::fromUtf8(escaped) + QLatin1Char('\'');
}

QString account(MYSQL* mysql, const QString& name, const QString& host)
{
    return literal(mysql, name) + QLatin1Char('@') + literal(mysql, host);
}

class MySqlConnection final : public SqlConnection {
public:
    MYSQL* mysql = nullptr;
    bool tls = false;
    ~MySqlConnection() override
    {
        if (mysql) {
            mysql_close(mysql);
        }
    }
    DbResult execute(const DbStatement& statement) override
    {
        if (std::optional<SentAhead> ahead = std::exchange(sentAhead, std::nullopt)) {
            return readText(mysql, ahead->sent, ahead->clock, statement.rowsAtMost);
        }
        return executePrepared(mysql, statement);
    }
    int sendAhead(const DbStatement& statement) override
    {
        std::optional<QByteArray> bytes = shortText(statement);
        if (!bytes) {
            return -1;
        }
        SentAhead ahead;
        ahead.clock.start();
        ahead.sent = mysql_send_query(mysql, bytes->constData(), (unsigned long)bytes->size()) == 0;
        sentAhead = ahead;
        return ahead.sent ? int(mysql_get_socket(mysql)) : -1;
    }
    std::optional<QCoro::Task<DbResult>> readHere(const DbStatement& statement, DbWorker& worker) override;

    // The statement's text when it goes into an idle socket's buffer whole, so sending never waits:
    // short, without parameters (they are prepared first, which waits for the server) and without
    // TLS (whose writes may have to read).
    std::optional<QByteArray> shortText(const DbStatement& statement) const
    {
        if (tls || !statement.params.empty() || surelyTooLongToSendAhead(statement)) {
            return std::nullopt;
        }
        QByteArray bytes = statement.text.toUtf8();
        if (bytes.size() > kSendAheadBytes) {
            return std::nullopt;
        }
        return bytes;
    }

protected:
    bool inTransaction() override
    {
        unsigned int status = 0;
        mariadb_get_infov(mysql, MARIADB_CONNECTION_SERVER_STATUS, &status);
        return (status & SERVER_STATUS_IN_TRANS) != 0;
    }
    QString beginStatement() const override { return QStringLiteral("START TRANSACTION"); }
};

// Waits in the event loop for what the library asks of its socket (MYSQL_WAIT_*). The socket stays
// watched for reading from first to last: switching a watch on and off costs the loop a turn of
// its own each time.
class LibraryWait {
    template <typename Cont>
    struct Finish;
    struct Turn;

public:
    explicit LibraryWait(MYSQL* mysql) : mysql_(mysql), socket_(qintptr(mysql_get_socket(mysql))), read_(socket_, QSocketNotifier::Read)
    {
        QObject::connect(&read_, &QSocketNotifier::activated, [this] { wake(MYSQL_WAIT_READ); });
    }
    // Runs a library call begun as `status` to its end: each time the socket is as it asks, `cont`
    // goes on with what came and says what it waits for next; the caller goes on once it waits for
    // nothing (at once when `status` is 0).
    template <typename Cont>
    Finish<Cont> finish(int status, Cont cont)
    {
        return Finish<Cont>{*this, status, std::move(cont)};
    }
    // One turn of the event loop, so that a long answer already at hand is decoded in slices.
    Turn turn() { return Turn{*this}; }
    // The socket no longer watched: whoever awaited the answer goes on before this is gone.
    void stop()
    {
        read_.setEnabled(false);
        disarm();
    }

private:
    template <typename Cont>
    struct Finish {
        LibraryWait& wait;
        int status;
        Cont cont;
        bool await_ready() const noexcept { return status == 0; }
        void await_suspend(std::coroutine_handle<> caller)
        {
            wait.begin(status, caller, [this](int ready) { return cont(ready); });
        }
        void await_resume() const noexcept {}
    };
    struct Turn {
        LibraryWait& wait;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> caller) { wait.begin(0, caller, nullptr); }
        void await_resume() const noexcept {}
    };

    void begin(int status, std::coroutine_handle<> caller, std::function<int(int)> step)
    {
        caller_ = caller;
        step_ = std::move(step);
        arm(status);
    }
    // Watches for what `status` asks beyond reading; 0: the next turn of the loop.
    void arm(int status)
    {
        if (status & MYSQL_WAIT_WRITE) {
            // Never while an answer is read without TLS; readable bytes must not wake it meanwhile.
            read_.setEnabled(false);
            if (!write_) {
                write_ = std::make_unique<QSocketNotifier>(socket_, QSocketNotifier::Write);
                QObject::connect(write_.get(), &QSocketNotifier::activated, [this] { wake(MYSQL_WAIT_WRITE); });
            }
            write_->setEnabled(true);
        }
        if (status & MYSQL_WAIT_TIMEOUT || status == 0) {
            if (!timer_) {
                timer_ = std::make_unique<QTimer>();
                timer_->setSingleShot(true);
                QObject::connect(timer_.get(), &QTimer::timeout, [this] { wake(MYSQL_WAIT_TIMEOUT); });
            }
            timer_->start(status == 0 ? 0 : int(std::min<unsigned int>(mysql_get_timeout_value_ms(mysql_), INT_MAX)));
        }
    }
    void disarm()
    {
        if (write_ && write_->isEnabled()) {
            write_->setEnabled(false);
            read_.setEnabled(true);
        }
        if (timer_) {
            timer_->stop();
        }
    }
    void wake(int ready)
    {
        if (!caller_) {
            return;
        }
        disarm();
        if (step_) {
            // The library goes on here, without a turn of the caller, until it waits for nothing.
            if (const int next = step_(ready); next != 0) {
                arm(next);
                return;
            }
            step_ = nullptr;
        }
        std::exchange(caller_, nullptr).resume();
    }
    MYSQL* mysql_;
    qintptr socket_;
    QSocketNotifier read_;
    std::unique_ptr<QSocketNotifier> write_;
    std::unique_ptr<QTimer> timer_;
    std::coroutine_handle<> caller_;
    std::function<int(int)> step_;
};

// The statement's answer, read as it comes in the event loop.
QCoro::Task<DbResult> readAnswer(MYSQL* mysql, LibraryWait& wait, int rowsAtMost, QElapsedTimer clock)
{
    my_bool failed = 0;
    int status = mysql_read_query_result_start(&failed, mysql);
    co_await wait.finish(status, [&](int ready) { return mysql_read_query_result_cont(&failed, mysql, ready); });
    if (failed) {
        raise(mysql);
    }
    DbResult result;
    // Left to the guard only on a failure to keep a row: it then reads what is left, at once.
    HeldRows held{mysql_use_result(mysql)};
    if (MYSQL_RES* rows = held.res) {
        TextRows decoded(result, rows, rowsAtMost);
        // A long answer already at hand gives the loop back now and then.
        constexpr qint64 kSliceMs = 4;
        QElapsedTimer slice;
        slice.start();
        for (unsigned int count = 1;; ++count) {
            MYSQL_ROW row = nullptr;
            status = mysql_fetch_row_start(&row, rows);
            co_await wait.finish(status, [&](int ready) { return mysql_fetch_row_cont(&row, rows, ready); });
            if (!row) {
                break;
            }
            decoded.add(row, mysql_fetch_lengths(rows));
            if (count % 64 == 0 && slice.hasExpired(kSliceMs)) {
                co_await wait.turn();
                slice.restart();
            }
        }
        // The end of the rows, or a failure while they came (the statement killed, the link lost).
        const unsigned int code = mysql_errno(mysql);
        const QByteArray message = code != 0 ? QByteArray(mysql_error(mysql)) : QByteArray();
        status = mysql_free_result_start(std::exchange(held.res, nullptr));
        co_await wait.finish(status, [&](int ready) { return mysql_free_result_cont(rows, ready); });
        if (code != 0) {
            raiseError(code, message.constData());
        }
        result.affectedRows = qint64(result.rows.size());
    } else if (mysql_field_count(mysql) != 0) {
        raise(mysql);
    } else {
        result.affectedRows = qint64(mysql_affected_rows(mysql));
    }
    // A procedure call may send more results: read and dropped, so the connection stays in step.
    while (mysql_more_results(mysql)) {
        int next = 0;
        status = mysql_next_result_start(&next, mysql);
        co_await wait.finish(status, [&](int ready) { return mysql_next_result_cont(&next, mysql, ready); });
        if (next > 0) {
            raise(mysql);
        }
        if (next < 0) {
            break;
        }
        MYSQL_RES* more = nullptr;
        status = mysql_store_result_start(&more, mysql);
        co_await wait.finish(status, [&](int ready) { return mysql_store_result_cont(&more, mysql, ready); });
        if (more) {
            mysql_free_result(more);
        }
    }
    result.elapsed = std::chrono::microseconds(clock.nsecsElapsed() / 1000);
    co_return result;
}

// The statement sent, and its answer read as it comes, on the caller's thread: the event loop waits
// for the socket instead of a worker thread, so no second thread is woken to hand the rows back.
// `hold` keeps the worker off the connection until the answer is in; it ends, and the socket is no
// longer watched, before the caller goes on (a coroutine's frame outlasts its caller's next steps).
QCoro::Task<DbResult> readAnswerHere(std::shared_ptr<MySqlConnection> connection, QByteArray sql, int rowsAtMost,
                                     DbWorker::Hold hold)
{
    std::optional<DbWorker::Hold> lent(std::move(hold));
    MYSQL* mysql = connection->mysql;
    QElapsedTimer clock;
    clock.start();
    if (mysql_send_query(mysql, sql.constData(), (unsigned long)sql.size()) != 0) {
        raise(mysql);
    }
    LibraryWait wait(mysql);
    try {
        auto answer = readAnswer(mysql, wait, rowsAtMost, clock);
        DbResult result = co_await answer;
        wait.stop();
        lent.reset();
        co_return result;
    } catch (...) {
        wait.stop();
        lent.reset();
        throw;
    }
}

std::optional<QCoro::Task<DbResult>> MySqlConnection::readHere(const DbStatement& statement, DbWorker& worker)
{
    std::optional<QByteArray> bytes = shortText(statement);
    if (!bytes) {
        return std::nullopt;
    }
    std::optional<DbWorker::Hold> hold = worker.holdIfIdle();
    if (!hold) {
        return std::nullopt;
    }
    auto self = std::static_pointer_cast<MySqlConnection>(shared_from_this());
    return readAnswerHere(std::move(self), std::move(*bytes), statement.rowsAtMost, std::move(*hold));
}

} // namespace

MySqlDbClient::MySqlDbClient() : SqlDbClient(DbDialect::mysql) {}

QCoro::Task<> MySqlDbClient::open(DbOpenParams params)
{
    auto job = [params]() {
        auto held = std::make_shared<MySqlConnection>();
        held->mysql = mysql_init(nullptr);
        if (!held->mysql) {
            throw DbException(DbError::client, QStringLiteral("out of memory"));
        }
        MYSQL* mysql = held->mysql;
        // A network socket even for "localhost", which the library would take as a local socket.
        const unsigned int protocol = MYSQL_PROTOCOL_TCP;
        mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
        const unsigned int timeout = kConnectTimeoutSeconds;
        mysql_optionsv(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
        mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
        my_bool off = 0;
        mysql_optionsv(mysql, MYSQL_OPT_LOCAL_INFILE, &off);
        // A page's answer is read in the event loop (see readAnswerHere).
        mysql_options(mysql, MYSQL_OPT_NONBLOCK, nullptr);
        if (params.tls) {
            my_bool on = 1;
            mysql_optionsv(mysql, MYSQL_OPT_SSL_ENFORCE, &on);
            mysql_optionsv(mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
            mysql_optionsv(mysql, MYSQL_OPT_SSL_CA, kDbCaBundle);
        }
        const QByteArray host = params.connectAddress ? params.connectAddress->toUtf8() : params.host.toUtf8();
        const QByteArray user = params.username.toUtf8();
        const QByteArray password = params.password.toUtf8();
        const QByteArray database = params.database && !params.database->isEmpty() ? params.database->toUtf8() : QByteArray();
        // Found rows, not changed rows: an edit that writes the value a row already holds still
        // reached that row.
        if (!mysql_real_connect(mysql, host.constData(), user.constData(), password.constData(),
                                database.isEmpty() ? nullptr : database.constData(), (unsigned int)params.port,
                                nullptr, CLIENT_FOUND_ROWS | CLIENT_MULTI_RESULTS)) {
            raise(mysql);
        }
        held->tls = mysql_get_ssl_cipher(mysql) != nullptr;
        return std::shared_ptr<SqlConnection>(std::move(held));
    };
    co_await openWith(std::move(job));
}

QCoro::Task<QStringList> MySqlDbClient::databases()
{
    const QString sql = QStringLiteral("SHOW DATABASES");
    QStringList names = co_await firstColumn(sql);
    co_return names;
}

QCoro::Task<std::vector<DbTable>> MySqlDbClient::tables(QString database)
{
    DbStatement statement;
    statement.text = QStringLiteral("SELECT TABLE_NAME, TABLE_ROWS, ENGINE FROM information_schema.TABLES WHERE "
                                    "TABLE_SCHEMA = ");
    statement.bind(DbDialect::mysql, database);
    statement.text += QStringLiteral(" ORDER BY TABLE_NAME");
    const DbResult result = co_await run(statement);
    co_return tablesOf(result);
}

QCoro::Task<std::vector<DbColumnInfo>> MySqlDbClient::columns(QString database, QString table)
{
    DbStatement statement;
    statement.text = QStringLiteral("SELECT COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_KEY, COLUMN_DEFAULT, EXTRA "
                                    "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ");
    statement.bind(DbDialect::mysql, database);
    statement.text += QStringLiteral(" AND TABLE_NAME = ");
    statement.bind(DbDialect::mysql, table);
    statement.text += QStringLiteral(" ORDER BY ORDINAL_POSITION");
    const DbResult result = co_await run(statement);
    std::vector<DbColumnInfo> columns;
    for (const auto& row : result.rows) {
        DbColumnInfo column;
        column.name = dbValueText(row.at(0)).value_or(QString());
        column.type = dbValueText(row.at(1)).value_or(QString());
        column.nullable = dbValueText(row.at(2)) == QStringLiteral("YES");
        column.key = dbValueText(row.at(3)).value_or(QString());
        column.defaultValue = dbValueText(row.at(4));
        column.extra = dbValueText(row.at(5)).value_or(QString());
        columns.push_back(std::move(column));
    }
    co_return columns;
}

QCoro::Task<std::vector<DbUser>> MySqlDbClient::users()
{
    const DbStatement statement{QStringLiteral("SELECT User, Host, Super_priv FROM mysql.user ORDER BY User, Host"), {}};
    const DbResult result = co_await run(statement);
    std::vector<DbUser> users;
    for (const auto& row : result.rows) {
        users.push_back(DbUser{dbValueText(row.at(0)).value_or(QString()), dbValueText(row.at(1)),
                               dbValueText(row.at(2)) == QStringLiteral("Y")});
    }
    co_return users;
}

QCoro::Task<> MySqlDbClient::createUser(std::optional<QString> database, QString host, QString name, QString password)
{
    auto connection = connected<MySqlConnection>();
    const QString grantOn = database && !database->isEmpty()
                                ? quote(grantDatabasePattern(*database)) + QStringLiteral(".*")
                                : QString();
    auto job = [connection, grantOn, host, name, password]() {
        MYSQL* mysql = connection->mysql;
        const QString who = account(mysql, name, host);
        executeText(mysql, QStringLiteral("CREATE USER ") + who + QStringLiteral(" IDENTIFIED BY ") + literal(mysql, password));
        if (!grantOn.isEmpty()) {
            executeText(mysql, QStringLiteral("GRANT ALL PRIVILEGES ON ") + grantOn + QStringLiteral(" TO ") + who);
        }
        // Needs RELOAD, which an admin who may create accounts can lack; the account is made either way.
        try {
            executeText(mysql, QStringLiteral("FLUSH PRIVILEGES"));
        } catch (const DbException&) {
        }
    };
    auto task = worker().run(std::move(job));
    co_await task;
}

QCoro::Task<> MySqlDbClient::dropUser(std::optional<QString> host, QString name)
{
    auto connection = connected<MySqlConnection>();
    const QString at = host && !host->trimmed().isEmpty() ? *host : QStringLiteral("%");
    auto job = [connection, at, name]() {
        executeText(connection->mysql, QStringLiteral("DROP USER ") + account(connection->mysql, name, at));
    };
    auto task = worker().run(std::move(job));
    co_await task;
}

} // namespace qm
