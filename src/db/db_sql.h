#pragma once

// The statement texts the database client builds. Identifiers go through `quote`; every value
// becomes a positional parameter ($n on PostgreSQL, ? on MySQL/MariaDB) bound while the text is
// built, so no value is ever part of the text.

#include "core/contracts/db_session.h"

#include <QString>

#include <optional>
#include <vector>

namespace qm {

enum class DbDialect { postgres, mysql };

DbDialect dialectOf(DbEngine engine);

// A statement text with its parameters in order (null for NULL). Each engine binds a value by its
// kind: bytes as bytes, numbers as numbers, the rest as text.
struct DbStatement {
    QString text;
    std::vector<DbValue> params;
    // The most rows the answer can have (a page's limit): it is then read whole, in one piece,
    // with room for them made first. Zero when unknown (the user's own SQL): rows are read as they
    // arrive, so a large answer is never held twice.
    int rowsAtMost = 0;

    // Appends the placeholder of a new parameter holding `value`.
    void bind(DbDialect dialect, DbValue value);
};

// Double quotes (PostgreSQL) or back quotes (MySQL/MariaDB) around, the inner ones doubled.
QString quoteIdentifier(DbDialect dialect, const QString& identifier);
// PostgreSQL: the quoted table (the connected database, the search path's schema);
// MySQL/MariaDB: quoted database "." quoted table.
QString tableReference(DbDialect dialect, const QString& database, const QString& table);

// "SELECT * FROM <ref> [WHERE <where>] [ORDER BY <column> ASC|DESC] LIMIT n OFFSET m". The
// condition is the user's own SQL, trimmed; blanks add no WHERE.
QString pageSql(DbDialect dialect, const QString& database, const QString& table, bool ascending, int limit,
                int offset, const std::optional<QString>& orderBy, const std::optional<QString>& where);

DbStatement insertSql(DbDialect dialect, const QString& database, const QString& table, const DbRowValues& values);
// Each key value is bound by `keyParameter` over its column among `columns` (the table's).
// DbException "client" for an empty key (an edit must never reach every row) and for a key value
// that cannot be matched exactly, or whose column is not among `columns`, on MySQL/MariaDB.
DbStatement updateSql(DbDialect dialect, const QString& database, const QString& table, const QString& column,
                      const std::vector<DbColumnInfo>& columns, const DbRowKey& key, const DbValue& value);
DbStatement deleteSql(DbDialect dialect, const QString& database, const QString& table,
                      const std::vector<DbColumnInfo>& columns, const DbRowKey& key);

// In a MySQL/MariaDB database-level grant "_" and "%" are wildcards: escaped, the grant names
// exactly that database.
QString grantDatabasePattern(const QString& database);

} // namespace qm
