/*
 * Chooses the form in which a column's cells are kept and decodes PostgreSQL cells by it. A form
 * is worked out per column and then applied to its cells, which are either appended to rows or
 * returned as single values. PostgresCells holds on to a whole result and decodes from it on
 * request, or copies it into rows. For MySQL the choice of form is made here from the field type
 * and charset.
 */
#include "db/db_cell_decode.h"

#include <mysql.h>

#include <algorithm>

namespace qm {

namespace {

// Type oids of pg_type that are read as something other than text.
enum : Oid {
    kBool = 16,
    kBytea = 17,
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kOid = 26,
    kFloat4 = 700,
    kFloat8 = 701,
    kNumeric = 1700,
};

} // namespace

DbCellForm postgresCellForm(unsigned int type)
{
    switch (type) {
    case kBool:
        return DbCellForm::boolean;
    case kBytea:
        return DbCellForm::bytes;
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid:
        return DbCellForm::integer;
    case kFloat4:
    case kFloat8:
    case kNumeric:
        return DbCellForm::number;
    // An oid not listed above, such as a date's, keeps the server's text.
    default:
        return DbCellForm::text;
    }
}

void appendPostgresCell(DbRows& rows, DbCellForm form, const char* chars, int length)
{
    switch (form) {
    case DbCellForm::boolean: {
        // PostgreSQL writes booleans as "t" and "f"; the cell is kept as one byte, 1 for "t" and 0
        // otherwise.
        const char value = length == 1 && chars[0] == 't' ? 1 : 0;
        rows.appendCell(form, &value, 1);
        return;
    }
    case DbCellForm::bytes: {
        // bytea comes escaped; what cannot be unescaped is kept as the text it is.
        size_t size = 0;
        // PQunescapeBytea takes no length and stops at a zero byte, so `chars` must be terminated,
        // as PQgetvalue's text is. The buffer it allocates has to be released with PQfreemem.
        unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(chars), &size);
        if (!bytes) {
            rows.appendCell(DbCellForm::text, chars, std::size_t(length));
            return;
        }
        rows.appendCell(form, reinterpret_cast<const char*>(bytes), size);
        PQfreemem(bytes);
        return;
    }
    default:
        rows.appendCell(form, chars, std::size_t(length));
        return;
    }
}

DbValue postgresCellValue(DbCellForm form, const char* chars, int length)
{
    switch (form) {
    case DbCellForm::boolean:
        return DbValue(length == 1 && chars[0] == 't');
    case DbCellForm::bytes: {
        size_t size = 0;
        unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(chars), &size);
        if (!bytes) {
            return DbRows::valueOf(DbCellForm::text, chars, length);
        }
        // QByteArray makes its own copy, so the library's buffer can be released before returning.
        QByteArray value(reinterpret_cast<const char*>(bytes), qsizetype(size));
        PQfreemem(bytes);
        return DbValue(value);
    }
    default:
        return DbRows::valueOf(form, chars, length);
    }
}

void appendPostgresRows(DbRows& rows, const PGresult* result, const std::vector<DbCellForm>& forms)
{
    const int count = PQntuples(result);
    // The smaller count wins: with five columns and three forms, three cells per row are appended,
    // and `forms` is not indexed past its end.
    const int columns = std::min(PQnfields(result), int(forms.size()));
    for (int r = 0; r < count; ++r) {
        for (int c = 0; c < columns; ++c) {
            // A null's length is 0: only an empty cell needs asking which it is.
            const int length = PQgetlength(result, r, c);
            if (length == 0 && PQgetisnull(result, r, c)) {
                rows.appendNull();
            } else {
                appendPostgresCell(rows, forms[std::size_t(c)], PQgetvalue(result, r, c), length);
            }
        }
        rows.endRow();
    }
}

namespace {

// Owns the result: the destructor clears it, and copying is deleted because two owners would clear
// it twice.
class PostgresCells final : public DbCellSource {
public:
    PostgresCells(PGresult* result, std::vector<DbCellForm> forms) : result_(result), forms_(std::move(forms)) {}
    ~PostgresCells() override { PQclear(result_); }
    PostgresCells(const PostgresCells&) = delete;
    PostgresCells& operator=(const PostgresCells&) = delete;

    std::size_t rowCount() const override { return std::size_t(std::max(PQntuples(result_), 0)); }
    std::size_t columnCount() const override { return forms_.size(); }
    // The indexes are not checked here: `row` must be below rowCount() and `column` below
    // columnCount().
    DbValue value(std::size_t row, std::size_t column) const override
    {
        const int r = int(row);
        const int c = int(column);
        if (PQgetisnull(result_, r, c)) {
            return DbValue();
        }
        return postgresCellValue(forms_[column], PQgetvalue(result_, r, c), PQgetlength(result_, r, c));
    }
    void copyInto(DbRows& rows) const override { appendPostgresRows(rows, result_, forms_); }

private:
    PGresult* result_;
    std::vector<DbCellForm> forms_;
};

} // namespace

std::shared_ptr<const DbCellSource> postgresCells(PGresult* result, std::vector<DbCellForm> forms)
{
    // Gives the source one form per column: missing ones become text and surplus ones are dropped.
    // With three columns, {integer} becomes integer, text, text. columnCount() and value() rely on
    // this.
    forms.resize(std::size_t(std::max(PQnfields(result), 0)), DbCellForm::text);
    return std::make_shared<const PostgresCells>(result, std::move(forms));
}

DbCellForm mysqlCellForm(int fieldType, unsigned int charset)
{
    constexpr unsigned int kBinaryCharset = 63;
    switch (fieldType) {
    case MYSQL_TYPE_BIT:
        return DbCellForm::bits;
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
        return DbCellForm::number;
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_GEOMETRY:
        // The field type alone cannot decide: BLOB and TEXT columns share a type code, as do
        // BINARY and CHAR. The binary charset marks the ones that hold bytes.
        return charset == kBinaryCharset ? DbCellForm::bytes : DbCellForm::text;
    default:
        return DbCellForm::text;
    }
}

} // namespace qm
