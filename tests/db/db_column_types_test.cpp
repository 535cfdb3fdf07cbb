// What each engine makes of a column's type: typed cells as values, key columns that cannot pick
// out a row, and key values bound as their column's own type or refused.

#include "db/db_column_types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qm {
namespace {

// Checks how a column's type steers the handling of its cells, with no server involved: each
// column here is just a type name wrapped by typed() and passed straight to the functions under
// test. The first test covers the kind a type maps to and what typed text becomes for it. The
// second covers keyParameter, which takes a value that was read or typed and returns what to bind.
// In both, an empty optional as a result means the value is refused, while a null DbValue inside
// the optional is a real NULL.
DbColumnInfo typed(const char* type)
{
    DbColumnInfo info;
    info.name = QStringLiteral("c");
    info.type = QString::fromLatin1(type);
    return info;
}

TEST(DbColumnTypes, TypedTextBecomesTheColumnsKindOfValue)
{
    struct Case {
        DbDialect dialect;
        const char* type;
        DbCellKind kind;
        // True only for the MySQL float rows. Precision and sign do not change that, as float(7,3)
        // unsigned shows, while MySQL double and PostgreSQL real stay usable as keys.
        bool inexactKey;
    };
    // The same type name can mean different things per engine: bit is text on PostgreSQL but bits
    // on MySQL. The last row, blobby, must stay text, so a type name that merely begins with a
    // known one does not count as it.
    for (const Case& c : std::vector<Case>{{DbDialect::postgres, "bytea", DbCellKind::bytes, false},
                                           {DbDialect::postgres, "bit", DbCellKind::text, false},
                                           {DbDialect::postgres, "real", DbCellKind::text, false},
                                           {DbDialect::mysql, "varbinary(16)", DbCellKind::bytes, false},
                                           {DbDialect::mysql, "binary(4)", DbCellKind::bytes, false},
                                           {DbDialect::mysql, "longblob", DbCellKind::bytes, false},
                                           {DbDialect::mysql, "bit(8)", DbCellKind::bits, false},
                                           {DbDialect::mysql, "float", DbCellKind::text, true},
                                           {DbDialect::mysql, "float(7,3) unsigned", DbCellKind::text, true},
                                           {DbDialect::mysql, "double", DbCellKind::text, false},
                                           {DbDialect::mysql, "varchar(10)", DbCellKind::text, false},
                                           {DbDialect::mysql, "blobby", DbCellKind::text, false}}) {
        EXPECT_EQ(cellKind(c.dialect, typed(c.type)), c.kind) << c.type;
        EXPECT_EQ(isInexactKeyColumn(c.dialect, typed(c.type)), c.inexactKey) << c.type;
    }
    const DbDialect my = DbDialect::mysql;
    // The length is given because the first byte is zero: without it QByteArray would stop there
    // and hold nothing.
    EXPECT_EQ(typedCellValue(my, typed("blob"), QStringLiteral("0x00ff")), DbValue(QByteArray("\x00\xff", 2)));
    // Text that is not in hex form is refused for a blob, not stored as its five characters.
    EXPECT_EQ(typedCellValue(my, typed("blob"), QStringLiteral("hello")), std::nullopt);
    EXPECT_EQ(typedCellValue(my, typed("bit(8)"), QStringLiteral("5")), DbValue(qulonglong(5)));
    EXPECT_EQ(typedCellValue(my, typed("bit(8)"), QStringLiteral("five")), std::nullopt);
    // In a text column the same hex notation is plain content and keeps its four characters.
    EXPECT_EQ(typedCellValue(my, typed("text"), QStringLiteral("0x00")), DbValue(QStringLiteral("0x00")));
    // No text means NULL, so the optional must hold a value and that value must be null. An empty
    // optional would mean refusal instead.
    EXPECT_TRUE(typedCellValue(my, typed("blob"), std::nullopt)->isNull());
    EXPECT_EQ(typedCellValue(DbDialect::postgres, typed("bytea"), QStringLiteral("\\x41")), DbValue(QByteArray("A")));
}

// The value a key is compared with on MySQL/MariaDB, from what a page read (the server's text) or
// what was typed into the cell since; none where the server would convert it into another value.
TEST(DbColumnTypes, KeyValuesAreBoundAsTheirColumnsTypeOrRefused)
{
    // The smallest positive double, about 4.94e-324. The text 5e-324 in the cases below rounds to
    // it, so it must not come out as zero.
    const double subnormal = std::numeric_limits<double>::denorm_min();
    struct Case {
        const char* type;
        DbValue read;
        // Empty when the value must be refused; a default DbValue, as in the last case, expects
        // NULL to be bound as NULL.
        std::optional<DbValue> bound;
    };
    // Refused values are those the column cannot hold unchanged. decimal(5,2) has room for three
    // digits before the point and two after: 123.450 passes because its third decimal is zero,
    // 1.005 would be rounded, 1234.5 has four whole digits, and the leading zeros of 0001.5 do not
    // count. Plain decimal has no decimals, so 0.5 is refused. 9223372036854775808 is one past the
    // signed 64-bit maximum. Accepted values take the column's type: the number 5 becomes text for
    // varchar, and 0x00ff becomes two bytes for binary(4), without padding.
    const std::vector<Case> cases = {
        {"double", dbNumber(QStringLiteral("1e-300")), DbValue(1e-300)},
        {"double", dbNumber(QStringLiteral("-1e-300")), DbValue(-1e-300)},
        {"double", dbNumber(QStringLiteral("1e308")), DbValue(1e308)},
        {"double", dbNumber(QStringLiteral("5e-324")), DbValue(subnormal)},
        {"double", dbNumber(QStringLiteral("0.30000000000000004")), DbValue(0.30000000000000004)},
        {"double unsigned", DbValue(QStringLiteral("2.5")), DbValue(2.5)},
        {"double", DbValue(QStringLiteral("1e309")), std::nullopt},
        {"double", DbValue(QStringLiteral("inf")), std::nullopt},
        {"double", DbValue(QStringLiteral("1e3x")), std::nullopt},
        {"float", dbNumber(QStringLiteral("1.1")), std::nullopt},
        {"bigint(20)", dbNumber(QStringLiteral("-9223372036854775808")), DbValue(qlonglong(std::numeric_limits<qint64>::min()))},
        {"bigint(20)", dbNumber(QStringLiteral("9223372036854775808")), std::nullopt},
        {"bigint(20) unsigned", dbNumber(QStringLiteral("18446744073709551615")), DbValue(qulonglong(std::numeric_limits<quint64>::max()))},
        {"bigint(20) unsigned", DbValue(QStringLiteral("-1")), std::nullopt},
        {"int(11)", DbValue(qlonglong(7)), DbValue(qlonglong(7))},
        {"int(11)", DbValue(QStringLiteral("1.5")), std::nullopt},
        {"int(11)", DbValue(QStringLiteral(" 7")), std::nullopt},
        {"decimal(65,30)", dbNumber(QStringLiteral("-99999999999999999999999999999999999.999999999999999999999999999999")),
         dbNumber(QStringLiteral("-99999999999999999999999999999999999.999999999999999999999999999999"))},
        {"decimal(65,30)", DbValue(QStringLiteral("1e-300")), std::nullopt},
        {"decimal(5,2)", DbValue(QStringLiteral("123.450")), dbNumber(QStringLiteral("123.450"))},
        {"decimal(5,2)", DbValue(QStringLiteral("1.005")), std::nullopt},
        {"decimal(5,2)", DbValue(QStringLiteral("1234.5")), std::nullopt},
        {"decimal(5,2)", DbValue(QStringLiteral("0001.5")), dbNumber(QStringLiteral("0001.5"))},
        {"decimal", DbValue(QStringLiteral("0.5")), std::nullopt},
        {"bit(64)", DbValue(qulonglong(std::numeric_limits<quint64>::max())), DbValue(qulonglong(std::numeric_limits<quint64>::max()))},
        {"bit(8)", DbValue(QStringLiteral("b'101'")), DbValue(qulonglong(5))},
        {"varbinary(8)", DbValue(QByteArray("\x00", 1)), DbValue(QByteArray("\x00", 1))},
        {"binary(4)", DbValue(QStringLiteral("0x00ff")), DbValue(QByteArray("\x00\xff", 2))},
        {"blob", DbValue(QStringLiteral("zz")), std::nullopt},
        {"datetime(6)", DbValue(QStringLiteral("9999-12-31 23:59:59.999999")), DbValue(QStringLiteral("9999-12-31 23:59:59.999999"))},
        {"varchar(10)", DbValue(qlonglong(5)), DbValue(QStringLiteral("5"))},
        {"double", DbValue(), DbValue()},
    };
    for (const Case& c : cases) {
        const std::optional<DbValue> bound = keyParameter(DbDialect::mysql, typed(c.type), c.read);
        // A read value without text is printed as NULL, so the message can be built for the null
        // case too.
        EXPECT_EQ(bound, c.bound) << c.type << " " << dbValueText(c.read).value_or(QStringLiteral("NULL")).toStdString();
        // The type is compared as well as the value, so a number that is equal but bound as
        // another type, signed for unsigned say, still fails. Refusals have no type to compare.
        if (bound && c.bound) {
            EXPECT_EQ(bound->typeId(), c.bound->typeId()) << c.type;
        }
    }
    // Negative zero stays negative zero: it is the row's own value.
    const std::optional<DbValue> zero = keyParameter(DbDialect::mysql, typed("double"), dbNumber(QStringLiteral("-0")));
    ASSERT_TRUE(zero.has_value());
    // The sign bit is tested because -0.0 == 0.0 holds, so comparing values would not notice a
    // lost sign.
    EXPECT_TRUE(std::signbit(zero->toDouble()));

    // PostgreSQL types each parameter by the column it meets: the value goes as it was read.
    EXPECT_EQ(keyParameter(DbDialect::postgres, typed("double precision"), dbNumber(QStringLiteral("1e-300"))),
              dbNumber(QStringLiteral("1e-300")));
    // The same 1.1 is refused for a MySQL float column in the cases above.
    EXPECT_EQ(keyParameter(DbDialect::postgres, typed("real"), dbNumber(QStringLiteral("1.1"))), dbNumber(QStringLiteral("1.1")));
}

} // namespace
} // namespace qm
