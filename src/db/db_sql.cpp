/*
 * Builds the SQL texts for reading pages and for changing rows, in the PostgreSQL or the
 * MySQL/MariaDB spelling. Updates and deletes share one routine for their WHERE, which refuses a
 * key that could touch a row other than the one meant. Placeholders and parameters grow together
 * in a single call, so the order in which a text is written is also the order of its parameters.
 */
#include "db/db_sql.h"

#include "db/db_column_types.h"

#include <algorithm>

namespace qm {

namespace {

// Joins one equality per key column with AND. It throws partway through, leaving the text
// unfinished, so a caller must let the exception pass and drop the statement.
void appendWhereKey(DbStatement& statement, DbDialect dialect, const std::vector<DbColumnInfo>& columns, const DbRowKey& key)
{
    if (key.empty()) {
        throw DbException(DbError::client, QStringLiteral("no key column addresses the row"));
    }
    statement.text += QStringLiteral(" WHERE ");
    bool first = true;
    for (const auto& [column, value] : key) {
        if (!first) {
            statement.text += QStringLiteral(" AND ");
        }
        first = false;
        const auto info = std::find_if(columns.begin(), columns.end(), [&name = column](const DbColumnInfo& c) { return c.name == name; });
        std::optional<DbValue> bound;
        // On MySQL/MariaDB a column missing from the list leaves `bound` empty and ends in the
        // exception below, because without its type there is no exact way to bind the value.
        if (info != columns.end()) {
            bound = keyParameter(dialect, *info, value);
        } else if (dialect == DbDialect::postgres) {
            bound = value;
        }
        // A key sent anyway would be converted by the server, and could then name another row.
        if (!bound) {
            throw DbException(DbError::client, QStringLiteral("the key column %1 cannot pick out its row exactly").arg(column));
        }
        statement.text += quoteIdentifier(dialect, column) + QStringLiteral(" = ");
        statement.bind(dialect, *bound);
    }
}

} // namespace

DbDialect dialectOf(DbEngine engine)
{
    // MySQL and MariaDB share one dialect.
    return engine == DbEngine::postgres ? DbDialect::postgres : DbDialect::mysql;
}

void DbStatement::bind(DbDialect dialect, DbValue value)
{
    // Stored before the placeholder is written, because PostgreSQL counts from 1: the first value
    // makes the size 1 and the text "$1".
    params.push_back(std::move(value));
    text += dialect == DbDialect::postgres ? QLatin1Char('$') + QString::number(params.size()) : QStringLiteral("?");
}

QString quoteIdentifier(DbDialect dialect, const QString& identifier)
{
    const QChar mark = dialect == DbDialect::postgres ? QLatin1Char('"') : QLatin1Char('`');
    QString quoted = identifier;
    // Doubling the inner marks keeps the name from ending early: on PostgreSQL a"b becomes "a""b",
    // while a back quote in it stays as it is.
    quoted.replace(mark, QString(2, mark));
    return mark + quoted + mark;
}

QString tableReference(DbDialect dialect, const QString& database, const QString& table)
{
    if (dialect == DbDialect::postgres) {
        return quoteIdentifier(dialect, table);
    }
    return quoteIdentifier(dialect, database) + QLatin1Char('.') + quoteIdentifier(dialect, table);
}

QString pageSql(DbDialect dialect, const QString& database, const QString& table, bool ascending, int limit,
                int offset, const std::optional<QString>& orderBy, const std::optional<QString>& where)
{
    QString sql = QStringLiteral("SELECT * FROM ") + tableReference(dialect, database, table);
    // A missing condition and one of blanks alone both end up empty here, and the page is then
    // read unfiltered.
    const QString condition = where ? where->trimmed() : QString();
    if (!condition.isEmpty()) {
        sql += QStringLiteral(" WHERE ") + condition;
    }
    if (orderBy) {
        sql += QStringLiteral(" ORDER BY ") + quoteIdentifier(dialect, *orderBy)
               + (ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
    }
    // Negative numbers count as zero: limit -5 with offset -1 gives LIMIT 0 OFFSET 0, a page
    // without rows.
    sql += QStringLiteral(" LIMIT ") + QString::number(std::max(limit, 0)) + QStringLiteral(" OFFSET ")
           + QString::number(std::max(offset, 0));
    return sql;
}

DbStatement insertSql(DbDialect dialect, const QString& database, const QString& table, const DbRowValues& values)
{
    DbStatement statement;
    statement.text = QStringLiteral("INSERT INTO ") + tableReference(dialect, database, table);
    // Every column left to its default.
    if (values.empty()) {
        // The two dialects have no common form for a row made of defaults alone.
        statement.text += dialect == DbDialect::postgres ? QStringLiteral(" DEFAULT VALUES") : QStringLiteral(" () VALUES ()");
        return statement;
    }
    QStringList names;
    for (const auto& [column, value] : values) {
        names << quoteIdentifier(dialect, column);
    }
    statement.text += QStringLiteral(" (") + names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (");
    bool first = true;
    // Walks the values in the same order as the loop over the names, so each placeholder stands at
    // its column's position.
    for (const auto& [column, value] : values) {
        if (!first) {
            statement.text += QStringLiteral(", ");
        }
        first = false;
        statement.bind(dialect, value);
    }
    statement.text += QLatin1Char(')');
    return statement;
}

DbStatement updateSql(DbDialect dialect, const QString& database, const QString& table, const QString& column,
                      const std::vector<DbColumnInfo>& columns, const DbRowKey& key, const DbValue& value)
{
    DbStatement statement;
    statement.text = QStringLiteral("UPDATE ") + tableReference(dialect, database, table) + QStringLiteral(" SET ")
                     + quoteIdentifier(dialect, column) + QStringLiteral(" = ");
    // The new value must be bound before the key, since its placeholder comes first in the text.
    // On PostgreSQL a key of two columns gives SET ... = $1 WHERE ... = $2 AND ... = $3.
    statement.bind(dialect, value);
    appendWhereKey(statement, dialect, columns, key);
    return statement;
}

DbStatement deleteSql(DbDialect dialect, const QString& database, const QString& table,
                      const std::vector<DbColumnInfo>& columns, const DbRowKey& key)
{
    DbStatement statement;
    statement.text = QStringLiteral("DELETE FROM ") + tableReference(dialect, database, table);
    // An empty key raises here, so no DELETE without a WHERE is ever returned.
    appendWhereKey(statement, dialect, columns, key);
    return statement;
}

QString grantDatabasePattern(const QString& database)
{
    QString escaped = database;
    // Backslashes come first; doubled later, they would include the ones put before "_" and "%".
    // The name my_db becomes my\_db.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    escaped.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    return escaped;
}

} // namespace qm
