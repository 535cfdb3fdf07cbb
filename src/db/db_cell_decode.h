#pragma once

// How one cell of a server's answer is kept in a result's rows, as each client reads it from the
// bytes its library hands over (in place, without a terminator): a PostgreSQL cell in text form
// by its type oid, a MySQL/MariaDB cell by the form its column was given once.

#include "core/contracts/db_session.h"

#include <libpq-fe.h>

#include <memory>
#include <vector>

namespace qm {

// The server's own text, so a value keeps its precision, era and zone and binds back to exactly
// the value read. Only what text cannot carry faithfully is read otherwise: integers and bools
// (exact), bytes (not text at all). `type` is the column's oid in pg_type.
DbCellForm postgresCellForm(unsigned int type);
void appendPostgresCell(DbRows& rows, DbCellForm form, const char* chars, int length);
// The value of one cell as `appendPostgresCell` would keep it, read at once.
DbValue postgresCellValue(DbCellForm form, const char* chars, int length);
// Every row of `result`, appended cell by cell; `forms` holds each column's form.
void appendPostgresRows(DbRows& rows, const PGresult* result, const std::vector<DbCellForm>& forms);
// The rows of `result`, read in place; the source frees it when the last rows holding it go.
std::shared_ptr<const DbCellSource> postgresCells(PGresult* result, std::vector<DbCellForm> forms);

// How a MySQL/MariaDB column's values are read: bytes for binary strings and blobs (their charset
// is "binary"), a number for BIT (the wire carries its bits big-endian), the exact text of every
// other number, and text for the rest. `fieldType` is the column's enum_field_types.
DbCellForm mysqlCellForm(int fieldType, unsigned int charset);
inline void appendMysqlCell(DbRows& rows, DbCellForm form, const char* data, unsigned long length)
{
    rows.appendCell(form, data, length);
}
// A row as the library hands it over: `forms` holds each column's form, a null pointer is a null.
inline void appendMysqlRow(DbRows& rows, const std::vector<DbCellForm>& forms, const char* const* cells,
                           const unsigned long* lengths)
{
    rows.appendRow(forms.data(), cells, lengths, forms.size());
}

} // namespace qm
