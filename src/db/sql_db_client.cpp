#include "db/sql_db_client.h"

namespace qm {

qint64 SqlConnection::executeEdit(const DbStatement& statement)
{
    const bool nested = inTransaction();
    execute(DbStatement{nested ? QStringLiteral("SAVEPOINT quillmere_edit") : beginStatement(), {}});
    const QString undo = nested ? QStringLiteral("ROLLBACK TO SAVEPOINT quillmere_edit") : QStringLiteral("ROLLBACK");
    qint64 affected = 0;
    try {
        affected = execute(statement).affectedRows;
    } catch (const DbException&) {
        try {
            execute(DbStatement{undo, {}});
        } catch (const DbException&) {
            // The statement's own failure is the one to report.
        }
        throw;
    }
    const QString done = nested ? QStringLiteral("RELEASE SAVEPOINT quillmere_edit") : QStringLiteral("COMMIT");
    execute(DbStatement{affected > 1 ? undo : done, {}});
    return affected;
}

bool SqlConnection::surelyTooLongToSendAhead(const DbStatement& statement)
{
    // A unit of text takes at least a byte, and bytes at least their hex digits' worth.
    qsizetype least = statement.text.size();
    for (const DbValue& param : statement.params) {
        if (param.typeId() == QMetaType::QByteArray) {
            least += 2 * param.toByteArray().size();
        } else if (param.typeId() == QMetaType::QString) {
            least += param.toString().size();
        }
    }
    return least > kSendAheadBytes;
}

SqlDbClient::SqlDbClient(DbDialect dialect) : dialect_(dialect), worker_(std::make_unique<DbWorker>()) {}

SqlDbClient::~SqlDbClient()
{
    closeSoon();
}

void SqlDbClient::closeSoon()
{
    if (auto connection = std::exchange(connection_, nullptr)) {
        // Closed on the worker: closing may write to a slow socket.
        worker_->post([held = std::move(connection)]() mutable { held.reset(); });
    }
}

std::shared_ptr<SqlConnection> SqlDbClient::connection() const
{
    if (!connection_) {
        throw DbException(DbError::closed);
    }
    return connection_;
}

QCoro::Task<> SqlDbClient::openWith(std::function<std::shared_ptr<SqlConnection>()> open)
{
    auto task = worker_->run(std::move(open));
    auto connection = co_await task;
    connection_ = std::move(connection);
}

QCoro::Task<DbResult> SqlDbClient::run(DbStatement statement)
{
    auto connection = this->connection();
    if (std::optional<QCoro::Task<DbResult>> here = connection->readHere(statement, *worker_)) {
        DbResult result = co_await std::move(*here);
        co_return result;
    }
    auto job = [connection, statement]() { return connection->execute(statement); };
    // Used before the task ends, while both are still here.
    auto ahead = [&connection, &statement]() { return connection->sendAhead(statement); };
    auto task = worker_->run(std::move(job), ahead);
    DbResult result = co_await task;
    co_return result;
}

QCoro::Task<qint64> SqlDbClient::runEdit(DbStatement statement)
{
    auto connection = this->connection();
    auto job = [connection, statement]() { return connection->executeEdit(statement); };
    auto task = worker_->run(std::move(job));
    const qint64 affected = co_await task;
    co_return affected;
}

QCoro::Task<> SqlDbClient::close()
{
    auto connection = std::exchange(connection_, nullptr);
    if (!connection) {
        co_return;
    }
    auto job = [held = std::move(connection)]() mutable { held.reset(); };
    auto task = worker_->run(std::move(job));
    co_await task;
}

QCoro::Task<DbResult> SqlDbClient::page(QString database, QString table, bool ascending, int limit, int offset,
                                        std::optional<QString> orderBy, std::optional<QString> where)
{
    DbStatement statement{pageSql(dialect_, database, table, ascending, limit, offset, orderBy, where), {}};
    statement.rowsAtMost = std::max(limit, 0);
    DbResult result = co_await run(statement);
    co_return result;
}

QCoro::Task<DbResult> SqlDbClient::query(QString sql)
{
    const DbStatement statement{sql, {}};
    DbResult result = co_await run(statement);
    co_return result;
}

QCoro::Task<qint64> SqlDbClient::insertRow(QString database, QString table, DbRowValues values)
{
    const DbStatement statement = insertSql(dialect_, database, table, values);
    const DbResult result = co_await run(statement);
    co_return result.affectedRows;
}

QCoro::Task<qint64> SqlDbClient::updateCell(QString database, QString table, QString column, DbRowKey key,
                                            DbValue value)
{
    const std::vector<DbColumnInfo> types = co_await keyTypes(database, table);
    const DbStatement statement = updateSql(dialect_, database, table, column, types, key, value);
    const qint64 affected = co_await runEdit(statement);
    co_return affected;
}

QCoro::Task<qint64> SqlDbClient::deleteRow(QString database, QString table, DbRowKey key)
{
    const std::vector<DbColumnInfo> types = co_await keyTypes(database, table);
    const DbStatement statement = deleteSql(dialect_, database, table, types, key);
    const qint64 affected = co_await runEdit(statement);
    co_return affected;
}

QCoro::Task<std::vector<DbColumnInfo>> SqlDbClient::keyTypes(QString database, QString table)
{
    std::vector<DbColumnInfo> types;
    // PostgreSQL reads an untyped parameter as the type of the column it is compared with.
    if (dialect_ == DbDialect::postgres) {
        co_return types;
    }
    // Read at each edit, never kept: the table may have changed since the screen read it.
    types = co_await columns(database, table);
    co_return types;
}

QCoro::Task<QStringList> SqlDbClient::firstColumn(QString sql)
{
    const DbStatement statement{sql, {}};
    const DbResult result = co_await run(statement);
    QStringList values;
    for (const auto& row : result.rows) {
        values << (row.empty() ? QString() : dbValueText(row.front()).value_or(QString()));
    }
    co_return values;
}

std::vector<DbTable> SqlDbClient::tablesOf(const DbResult& result)
{
    std::vector<DbTable> tables;
    for (const auto& row : result.rows) {
        DbTable table;
        table.name = dbValueText(row.at(0)).value_or(QString());
        bool ok = false;
        const qint64 estimate = dbValueText(row.at(1)).value_or(QString()).toLongLong(&ok);
        if (!row.at(1).isNull() && ok && estimate >= 0) {
            table.rows = estimate;
        }
        tables.push_back(std::move(table));
    }
    return tables;
}

} // namespace qm
