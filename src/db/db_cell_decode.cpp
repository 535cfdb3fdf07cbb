#include "db/db_cell_decode.h"

#include "db/db_texts.h"

#include <libpq-fe.h>
#include <mysql.h>

#include <charconv>

namespace qm {

namespace {

// Type oids of pg_type that decode to something other than text.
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

DbValue postgresCellValue(unsigned int type, const char* chars, int length, DbTexts& texts)
{
    // Read in place from the result's buffer: a page decodes tens of thousands of cells.
    switch (type) {
    case kBool:
        return DbValue(length == 1 && chars[0] == 't');
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid: {
        qlonglong number = 0;
        const auto [end, error] = std::from_chars(chars, chars + length, number);
        return error == std::errc() && end == chars + length ? DbValue(number) : dbText(texts.utf8(chars, length));
    }
    case kFloat4:
    case kFloat8:
    case kNumeric:
        return dbNumber(texts.latin1(chars, length));
    case kBytea: {
        size_t size = 0;
        unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(chars), &size);
        if (!bytes) {
            return DbValue(QString::fromUtf8(chars, length));
        }
        QByteArray value(reinterpret_cast<const char*>(bytes), qsizetype(size));
        PQfreemem(bytes);
        return DbValue(value);
    }
    default:
        return dbText(texts.utf8(chars, length));
    }
}

MySqlCellKind mysqlCellKind(int fieldType, unsigned int charset)
{
    constexpr unsigned int kBinaryCharset = 63;
    switch (fieldType) {
    case MYSQL_TYPE_BIT:
        return MySqlCellKind::bits;
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
        return MySqlCellKind::number;
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_GEOMETRY:
        return charset == kBinaryCharset ? MySqlCellKind::bytes : MySqlCellKind::text;
    default:
        return MySqlCellKind::text;
    }
}

DbValue mysqlCellValue(MySqlCellKind kind, const char* data, unsigned long length, DbTexts& texts)
{
    switch (kind) {
    case MySqlCellKind::bits: {
        quint64 bits = 0;
        for (unsigned long i = 0; i < length; ++i) {
            bits = (bits << 8) | quint64(static_cast<unsigned char>(data[i]));
        }
        return DbValue(qulonglong(bits));
    }
    case MySqlCellKind::number:
        return dbNumber(texts.latin1(data, qsizetype(length)));
    case MySqlCellKind::bytes:
        return DbValue(QByteArray(data, qsizetype(length)));
    case MySqlCellKind::text:
        break;
    }
    return dbText(texts.utf8(data, qsizetype(length)));
}

} // namespace qm
