#include "db/sql_db_client.h"

namespace qm {

QCoro::Task<DbResult> SqlDbClient::page(QString database, QString table, bool ascending, int limit, int offset,
                                        std::optional<QString> orderBy, std::optional<QString> where)
{
    const DbStatement statement{pageSql(dialect_, database, table, ascending, limit, offset, orderBy, where), {}};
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
                                            std::optional<QString> value)
{
    const DbStatement statement = updateSql(dialect_, database, table, column, key, value);
    const qint64 affected = co_await runEdit(statement);
    co_return affected;
}

QCoro::Task<qint64> SqlDbClient::deleteRow(QString database, QString table, DbRowKey key)
{
    const DbStatement statement = deleteSql(dialect_, database, table, key);
    const qint64 affected = co_await runEdit(statement);
    co_return affected;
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

} // namespace qm
