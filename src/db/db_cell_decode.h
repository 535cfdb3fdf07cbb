#pragma once

// How one cell of a server's answer is kept in a result's rows, as each client reads it from the
// bytes its library hands over (in place, without a terminator): a PostgreSQL cell in text form
// by its type oid, a MySQL/MariaDB cell by the form its column was given once.

#include "core/contracts/db_session.h"

namespace qm {

// The server's own text, so a value keeps its precision, era and zone and binds back to exactly
// the value read. Only what text cannot carry faithfully is read otherwise: integers and bools
// (exact), bytes (not text at all). `type` is the column's oid in pg_type.
DbCellForm postgresCellForm(unsigned int type);
void appendPostgresCell(DbRows& rows, DbCellForm form, const char* chars, int length);

// How a MySQL/MariaDB column's values are read: bytes for binary strings and blobs (their charset
// is "binary"), a number for BIT (the wire carries its bits big-endian), the exact text of every
// other number, and text for the rest. `fieldType` is the column's enum_field_types.
DbCellForm mysqlCellForm(int fieldType, unsigned int charset);
inline void appendMysqlCell(DbRows& rows, DbCellForm form, const char* data, unsigned long length)
{
    rows.appendCell(form, data, length);
}

} // namespace qm
