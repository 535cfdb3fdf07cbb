// The statement texts: identifiers quoted by each engine's rule, values only as positional
// parameters.

#include "db/db_sql.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace qm {
namespace {

// Checks the functions that build SQL text and those that turn values into text and back, without
// a server. Statements are compared whole, together with their parameter lists, because
// placeholders and parameters must keep the same order. Most tests run tables of cases for
// PostgreSQL and MySQL/MariaDB side by side, as the two differ in quoting, in placeholders and in
// how row keys are bound. The last two tests cover how decoded values are shown and how typed hex
// and bit values are read.
TEST(DbSql, QuotesIdentifiersByTheEngineRule)
{
    struct Case {
        DbDialect dialect;
        QString identifier;
        QString quoted;
    };
    // The engine's own quote character is doubled inside the name, so a"b becomes "a""b" on
    // PostgreSQL. The other engine's quote character passes unchanged, and an empty name still
    // gets its pair of quotes.
    const std::vector<Case> cases = {
        {DbDialect::postgres, QStringLiteral("users"), QStringLiteral("\"users\"")},
        {DbDialect::postgres, QStringLiteral("a\"b"), QStringLiteral("\"a\"\"b\"")},
        {DbDialect::postgres, QStringLiteral("it's `x`"), QStringLiteral("\"it's `x`\"")},
        {DbDialect::mysql, QStringLiteral("a`b"), QStringLiteral("`a``b`")},
        {DbDialect::mysql, QStringLiteral("say \"hi\""), QStringLiteral("`say \"hi\"`")},
        {DbDialect::mysql, QString(), QStringLiteral("``")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quoteIdentifier(c.dialect, c.identifier), c.quoted) << c.identifier.toStdString();
    }
    // On PostgreSQL the database name is left out, since a connection there belongs to one
    // database. On MySQL both parts are quoted separately, with the dot outside the quotes.
    EXPECT_EQ(tableReference(DbDialect::postgres, QStringLiteral("shop"), QStringLiteral("t")), QStringLiteral("\"t\""));
    EXPECT_EQ(tableReference(DbDialect::mysql, QStringLiteral("sh`op"), QStringLiteral("t")), QStringLiteral("`sh``op`.`t`"));
}

TEST(DbSql, PageTextAddsOnlyWhatIsGiven)
{
    struct Case {
        DbDialect dialect;
        bool ascending;
        int limit;
        int offset;
        std::optional<QString> orderBy;
        std::optional<QString> where;
        QString sql;
    };
    // LIMIT and OFFSET are written even for offset 0. A condition of spaces counts as none; any
    // other is trimmed and goes in as typed, while the order column is quoted as an identifier.
    // The sort direction appears only together with such a column.
    const std::vector<Case> cases = {
        {DbDialect::mysql, true, 100, 200, std::nullopt, std::nullopt, QStringLiteral("SELECT * FROM `db`.`t` LIMIT 100 OFFSET 200")},
        {DbDialect::mysql, true, 100, 0, std::nullopt, QStringLiteral("   "), QStringLiteral("SELECT * FROM `db`.`t` LIMIT 100 OFFSET 0")},
        {DbDialect::postgres, false, 50, 0, QStringLiteral("na\"me"), QStringLiteral("  id > 3 "),
         QStringLiteral("SELECT * FROM \"t\" WHERE id > 3 ORDER BY \"na\"\"me\" DESC LIMIT 50 OFFSET 0")},
        {DbDialect::postgres, true, 10, 5, QStringLiteral("id"), std::nullopt,
         QStringLiteral("SELECT * FROM \"t\" ORDER BY \"id\" ASC LIMIT 10 OFFSET 5")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pageSql(c.dialect, QStringLiteral("db"), QStringLiteral("t"), c.ascending, c.limit, c.offset, c.orderBy, c.where),
                  c.sql);
    }
}

TEST(DbSql, ValuesBecomePositionalParametersInTextOrder)
{
    // One value with a quote in it, one NULL and one number given as text. None of them may show
    // up in the statement text.
    const DbRowValues values = {{QStringLiteral("na`me"), DbValue(QStringLiteral("O'Brien"))},
                                {QStringLiteral("note"), DbValue()},
                                {QStringLiteral("n"), DbValue(QStringLiteral("3"))}};
    const DbStatement mysql = insertSql(DbDialect::mysql, QStringLiteral("db"), QStringLiteral("t"), values);
    EXPECT_EQ(mysql.text, QStringLiteral("INSERT INTO `db`.`t` (`na``me`, `note`, `n`) VALUES (?, ?, ?)"));
    // NULL takes a placeholder and a parameter like other values, so the two lists stay the same
    // length.
    EXPECT_EQ(mysql.params, (std::vector<DbValue>{DbValue(QStringLiteral("O'Brien")), DbValue(), DbValue(QStringLiteral("3"))}));
    const DbStatement pg = insertSql(DbDialect::postgres, QStringLiteral("db"), QStringLiteral("t"), values);
    // PostgreSQL numbers its placeholders from $1. The backtick in the column name is not special
    // there and stays single.
    EXPECT_EQ(pg.text, QStringLiteral("INSERT INTO \"t\" (\"na`me\", \"note\", \"n\") VALUES ($1, $2, $3)"));

    // A row without values needs its own form in each dialect: PostgreSQL has DEFAULT VALUES,
    // MySQL takes two empty lists.
    EXPECT_EQ(insertSql(DbDialect::postgres, {}, QStringLiteral("t"), {}).text, QStringLiteral("INSERT INTO \"t\" DEFAULT VALUES"));
    EXPECT_EQ(insertSql(DbDialect::mysql, QStringLiteral("d"), QStringLiteral("t"), {}).text,
              QStringLiteral("INSERT INTO `d`.`t` () VALUES ()"));

    const DbRowKey key = {{QStringLiteral("a"), DbValue(qlonglong(7))}, {QStringLiteral("b"), DbValue(QStringLiteral("x"))}};
    // The new value comes first in the text and so is $1; the key columns follow in key order as
    // $2 and $3. The parameters must be listed the same way.
    const DbStatement update = updateSql(DbDialect::postgres, {}, QStringLiteral("t"), QStringLiteral("c"), {}, key, DbValue(QStringLiteral("v")));
    EXPECT_EQ(update.text, QStringLiteral("UPDATE \"t\" SET \"c\" = $1 WHERE \"a\" = $2 AND \"b\" = $3"));
    // PostgreSQL types the key's parameters by their columns itself: they go as they were read.
    EXPECT_EQ(update.params, (std::vector<DbValue>{DbValue(QStringLiteral("v")), DbValue(qlonglong(7)), DbValue(QStringLiteral("x"))}));
    // MySQL/MariaDB compare a parameter as what it is bound as: each goes as its column's type.
    std::vector<DbColumnInfo> columns(2);
    columns[0].name = QStringLiteral("b");
    columns[0].type = QStringLiteral("double");
    columns[1].name = QStringLiteral("a");
    columns[1].type = QStringLiteral("varchar(4)");
    const DbStatement remove = deleteSql(DbDialect::mysql, QStringLiteral("d"), QStringLiteral("t"), columns,
                                         {{QStringLiteral("a"), DbValue(qlonglong(7))}, {QStringLiteral("b"), dbNumber(QStringLiteral("1e-300"))}});
    EXPECT_EQ(remove.text, QStringLiteral("DELETE FROM `d`.`t` WHERE `a` = ? AND `b` = ?"));
    // The integer 7 goes as the text "7" because column a is a varchar, and the number text 1e-300
    // goes as a double because column b is one. Their order is still that of the key.
    EXPECT_EQ(remove.params, (std::vector<DbValue>{DbValue(QStringLiteral("7")), DbValue(1e-300)}));
}

TEST(DbSql, AnEditWithoutAKeyOrWithAKeyThatCannotBeMatchedExactlyIsRefused)
{
    try {
        deleteSql(DbDialect::mysql, QStringLiteral("d"), QStringLiteral("t"), {}, {});
        // FAIL records the failure and returns instead of throwing, so the catch below cannot hide
        // it.
        FAIL() << "a delete without a key would reach every row";
    } catch (const DbException& error) {
        EXPECT_EQ(error.code(), QStringLiteral("client"));
    }
    // The empty key is refused for updates too, and on PostgreSQL as well as on MySQL.
    EXPECT_THROW(updateSql(DbDialect::postgres, {}, QStringLiteral("t"), QStringLiteral("c"), {}, {}, DbValue()), DbException);

    DbColumnInfo real;
    real.name = QStringLiteral("k");
    real.type = QStringLiteral("float");
    // A FLOAT column stores 1.1 as the nearest single-precision value, about 1.10000002, which is
    // not equal to the double 1.1. A comparison by this key could miss its row.
    const DbRowKey key = {{QStringLiteral("k"), dbNumber(QStringLiteral("1.1"))}};
    // A FLOAT, and a column the table does not have (its type unknown), on MySQL/MariaDB.
    for (const std::vector<DbColumnInfo>& columns : {std::vector<DbColumnInfo>{real}, std::vector<DbColumnInfo>{}}) {
        try {
            updateSql(DbDialect::mysql, QStringLiteral("d"), QStringLiteral("t"), QStringLiteral("note"), columns, key, DbValue());
            FAIL() << "a key the server converts may name another row";
        } catch (const DbException& error) {
            EXPECT_EQ(error.code(), QStringLiteral("client"));
            // The message names the key column k, not the column being changed. Both column lists
            // must lead to the same text.
            EXPECT_EQ(error.detail(), QStringLiteral("the key column k cannot pick out its row exactly"));
        }
    }
}

TEST(DbSql, GrantPatternsEscapeWildcards)
{
    // In a GRANT the database name is a pattern where _ stands for one character and % for any run
    // of them. Unescaped, my_db would also cover a database called myXdb. The doubled backslashes
    // are C++ escapes: the result is my\_db\%.
    EXPECT_EQ(grantDatabasePattern(QStringLiteral("my_db%")), QStringLiteral("my\\_db\\%"));
    EXPECT_EQ(grantDatabasePattern(QStringLiteral("plain")), QStringLiteral("plain"));
}

TEST(DbValues, TextFormsOfDecodedValues)
{
    // NULL has no text at all, which must stay distinct from the empty text checked further down.
    EXPECT_EQ(dbValueText(DbValue()), std::nullopt);
    EXPECT_EQ(dbValueText(DbValue(true)), QStringLiteral("true"));
    EXPECT_EQ(dbValueText(DbValue(0.1)), QStringLiteral("0.1"));
    // This is 2^53 + 1, the first whole number a double cannot hold: a detour through double would
    // show ...992.
    EXPECT_EQ(dbValueText(DbValue(qlonglong(9007199254740993LL))), QStringLiteral("9007199254740993"));
    EXPECT_EQ(dbValueText(DbValue(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6), Qt::UTC))),
              QStringLiteral("2024-01-02T03:04:05.006Z"));
    // A default-made QString is null in Qt's sense, yet as a database value it is empty text.
    EXPECT_EQ(dbValueText(DbValue(QString())), QString());
    EXPECT_FALSE(DbValue(QString()).isNull()) << "empty text is not NULL";
    // A number made by dbNumber keeps its digits as given; these thirty would not survive a
    // double.
    EXPECT_EQ(dbValueText(dbNumber(QStringLiteral("12345678901234567890.0123456789"))),
              QStringLiteral("12345678901234567890.0123456789"));
    EXPECT_EQ(dbNumber(QStringLiteral("1.5")).toString(), QStringLiteral("1.5"));
    // The length is passed because the first byte is zero, which would end a C string at once.
    EXPECT_EQ(dbValueText(DbValue(QByteArray("\x00\xff\x0a", 3))), QStringLiteral("0x00FF0A"));
    EXPECT_EQ(dbValueText(DbValue(QByteArray())), QStringLiteral("0x"));
    // The largest unsigned 64-bit value: read as a signed number it would show as -1.
    EXPECT_EQ(dbValueText(DbValue(qulonglong(18446744073709551615ULL))), QStringLiteral("18446744073709551615"));
}

TEST(DbValues, HexAndBitsAsTyped)
{
    struct HexCase {
        const char* typed;
        std::optional<QByteArray> bytes;
    };
    // Spaces around the value are dropped, the prefix may be 0x, 0X or \x, and digits may be of
    // either case. A bare 0x means zero bytes, which is a value and not a refusal. An odd number
    // of digits, a digit that is not hex, or a missing prefix gives nullopt.
    for (const HexCase& c : std::vector<HexCase>{{"0x00ff", QByteArray("\x00\xff", 2)},
                                                 {" 0XAbCd ", QByteArray("\xab\xcd", 2)},
                                                 {"\\x0a", QByteArray("\n")},
                                                 {"0x", QByteArray()},
                                                 {"0x0", std::nullopt},
                                                 {"0xzz", std::nullopt},
                                                 {"abcd", std::nullopt},
                                                 {"", std::nullopt}}) {
        EXPECT_EQ(dbParseHex(QString::fromUtf8(c.typed)), c.bytes) << c.typed;
    }
    struct BitCase {
        const char* typed;
        std::optional<quint64> bits;
    };
    // Bits are typed as a decimal number or as b'...': b'101' is 4 + 0 + 1 = 5. The limit is 64
    // bits, so 2^64 - 1 is taken and 2^64 is refused instead of wrapping to 0. Unlike a bare 0x
    // above, an empty b'' is refused, and so is the hex form.
    for (const BitCase& c : std::vector<BitCase>{{"5", 5},
                                                 {" b'101' ", 5},
                                                 {"B'0'", 0},
                                                 {"18446744073709551615", 18446744073709551615ULL},
                                                 {"18446744073709551616", std::nullopt},
                                                 {"b'102'", std::nullopt},
                                                 {"b''", std::nullopt},
                                                 {"-1", std::nullopt},
                                                 {"0x5", std::nullopt},
                                                 {"", std::nullopt}}) {
        EXPECT_EQ(dbParseBits(QString::fromUtf8(c.typed)), c.bits) << c.typed;
    }
}

} // namespace
} // namespace qm
