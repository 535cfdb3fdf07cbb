#pragma once

// What each engine makes of its column types where a value is written or a row addressed: how a
// typed cell becomes a value, and how a key value is bound so that it compares equal to exactly
// the value it was read as.

#include "core/contracts/db_session.h"
#include "db/db_sql.h"

#include <optional>

namespace qm {

// PostgreSQL: bytea takes hex, everything else text. MySQL/MariaDB: binary strings and blobs
// take hex, BIT a number, everything else text.
DbCellKind cellKind(DbDialect dialect, const DbColumnInfo& column);
std::optional<DbValue> typedCellValue(DbDialect dialect, const DbColumnInfo& column, const std::optional<QString>& text);

// MySQL/MariaDB compare a FLOAT with what they printed of it as a double, and the two differ.
bool isInexactKeyColumn(DbDialect dialect, const DbColumnInfo& column);

// The parameter a key value is compared with; none when it cannot be matched exactly. PostgreSQL
// reads an untyped parameter as the type of the column it meets, so the value goes as it is.
// MySQL/MariaDB bind it as its column's own type: integers as 64-bit integers (unsigned ones
// unsigned), DOUBLE as a double, DECIMAL as its digits when they fit the column, bits as a number,
// binary as bytes, the rest as text. A NULL value goes as NULL, which matches no row.
std::optional<DbValue> keyParameter(DbDialect dialect, const DbColumnInfo& column, const DbValue& value);

} // namespace qm
