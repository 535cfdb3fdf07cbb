#include "db/db_cell_decode.h"

#include <libpq-fe.h>
#include <mysql.h>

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
    default:
        return DbCellForm::text;
    }
}

void appendPostgresCell(DbRows& rows, DbCellForm form, const char* chars, int length)
{
    switch (form) {
    case DbCellForm::boolean: {
        const char value = length == 1 && chars[0] == 't' ? 1 : 0;
        rows.appendCell(form, &value, 1);
        return;
    }
    case DbCellForm::bytes: {
        // bytea comes escaped; what cannot be unescaped is kept as the text it is.
        size_t size = 0;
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
        return charset == kBinaryCharset ? DbCellForm::bytes : DbCellForm::text;
    default:
        return DbCellForm::text;
    }
}

} // namespace qm
