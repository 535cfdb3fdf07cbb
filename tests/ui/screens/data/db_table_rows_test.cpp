// The Data tab's arithmetic over columns and rows: keys, new-row values and copied rows.

#include "ui/screens/data/db_table_rows.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

DbColumnInfo column(const char* name, bool nullable, std::optional<QString> defaultValue = std::nullopt,
                    const char* key = "", const char* extra = "")
{
    return DbColumnInfo{QString::fromLatin1(name), QStringLiteral("text"), nullable, QString::fromLatin1(key),
                        std::move(defaultValue), QString::fromLatin1(extra)};
}

TEST(DbTableRows, AnEmptyFieldIsNullOnlyWhereTheDatabaseWouldNotFillIt)
{
    const std::vector<DbColumnInfo> columns = {
        column("id", false, std::nullopt, "PRI", "auto_increment"),
        column("note", true),
        column("state", true, QStringLiteral("'new'")),
        column("serial", true, std::nullopt, "", "auto_increment"),
        column("name", false),
        column("typed", true),
    };
    const std::optional<DbRowValues> values = newRowValues(DbEngine::postgres, columns,
                                                           {{QStringLiteral("name"), QStringLiteral("  spaced ")},
                                                            {QStringLiteral("typed"), QStringLiteral("x")},
                                                            {QStringLiteral("unknown"), QStringLiteral("ignored")}});
    EXPECT_EQ(values, (DbRowValues{{QStringLiteral("note"), DbValue()},
                                   {QStringLiteral("name"), DbValue(QStringLiteral("  spaced "))},
                                   {QStringLiteral("typed"), DbValue(QStringLiteral("x"))}}));
}

TEST(DbTableRows, TypedTextBecomesTheColumnsKindOfValue)
{
    const auto typed = [](DbEngine engine, const char* type) {
        DbColumnInfo info = column("c", true);
        info.type = QString::fromLatin1(type);
        return cellKind(engine, info);
    };
    struct Case {
        DbEngine engine;
        const char* type;
        DbCellKind kind;
        bool inexactKey;
    };
    for (const Case& c : std::vector<Case>{{DbEngine::postgres, "bytea", DbCellKind::bytes, false},
                                           {DbEngine::postgres, "bit", DbCellKind::text, false},
                                           {DbEngine::postgres, "real", DbCellKind::text, false},
                                           {DbEngine::mariadb, "varbinary(16)", DbCellKind::bytes, false},
                                           {DbEngine::mysql, "binary(4)", DbCellKind::bytes, false},
                                           {DbEngine::mariadb, "longblob", DbCellKind::bytes, false},
                                           {DbEngine::mariadb, "bit(8)", DbCellKind::bits, false},
                                           {DbEngine::mariadb, "float", DbCellKind::text, true},
                                           {DbEngine::mariadb, "float(7,3) unsigned", DbCellKind::text, true},
                                           {DbEngine::mariadb, "double", DbCellKind::text, false},
                                           {DbEngine::mariadb, "varchar(10)", DbCellKind::text, false},
                                           {DbEngine::mariadb, "blobby", DbCellKind::text, false}}) {
        EXPECT_EQ(typed(c.engine, c.type), c.kind) << c.type;
        DbColumnInfo info = column("c", false);
        info.type = QString::fromLatin1(c.type);
        EXPECT_EQ(isInexactKeyColumn(c.engine, info), c.inexactKey) << c.type;
    }
    EXPECT_EQ(typedCellValue(DbCellKind::bytes, QStringLiteral("0x00ff")), DbValue(QByteArray("\x00\xff", 2)));
    EXPECT_EQ(typedCellValue(DbCellKind::bytes, QStringLiteral("hello")), std::nullopt);
    EXPECT_EQ(typedCellValue(DbCellKind::bits, QStringLiteral("5")), DbValue(qulonglong(5)));
    EXPECT_EQ(typedCellValue(DbCellKind::bits, QStringLiteral("five")), std::nullopt);
    EXPECT_EQ(typedCellValue(DbCellKind::text, QStringLiteral("0x00")), DbValue(QStringLiteral("0x00")));
    EXPECT_TRUE(typedCellValue(DbCellKind::bytes, std::nullopt)->isNull());

    DbColumnInfo blob = column("b", true);
    blob.type = QStringLiteral("blob");
    QString bad;
    EXPECT_EQ(newRowValues(DbEngine::mariadb, {blob}, {{QStringLiteral("b"), QStringLiteral("zz")}}, &bad), std::nullopt);
    EXPECT_EQ(bad, QStringLiteral("b"));
    EXPECT_EQ(newRowValues(DbEngine::mariadb, {blob}, {{QStringLiteral("b"), QStringLiteral("0x41")}}),
              (DbRowValues{{QStringLiteral("b"), DbValue(QByteArray("A"))}}));
}

TEST(DbTableRows, RowsAreAddressedByEveryKeyColumn)
{
    const std::vector<DbColumnInfo> columns = {column("region", false, std::nullopt, "PRI"), column("v", true),
                                               column("n", false, std::nullopt, "PRI")};
    const QStringList keys = primaryKeyColumns(columns);
    EXPECT_EQ(keys, (QStringList{QStringLiteral("region"), QStringLiteral("n")}));
    EXPECT_TRUE(primaryKeyColumns({column("a", true)}).isEmpty());

    DbResult page;
    page.columns = {QStringLiteral("n"), QStringLiteral("v"), QStringLiteral("region")};
    page.rows = {{DbValue(qlonglong(7)), DbValue(), DbValue(QStringLiteral("eu"))}};
    const std::optional<DbRowKey> key = rowKey(page, 0, keys);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(*key, (DbRowKey{{QStringLiteral("region"), DbValue(QStringLiteral("eu"))}, {QStringLiteral("n"), DbValue(qlonglong(7))}}));
    EXPECT_EQ(rowKey(page, 1, keys), std::nullopt);
    EXPECT_EQ(rowKey(page, 0, {QStringLiteral("missing")}), std::nullopt);
    EXPECT_EQ(rowKey(page, 0, {}), std::nullopt);
}

TEST(DbTableRows, ACopiedRowIsTabSeparatedWithNullsEmpty)
{
    EXPECT_EQ(rowCopyText({DbValue(qlonglong(1)), DbValue(), DbValue(QStringLiteral("x"))}), QStringLiteral("1\t\tx"));
}

} // namespace
} // namespace qm

#include "ui/screens/data/db_password.h"

namespace qm {
namespace {

TEST(DbPassword, TwentyFourCharactersOfTheAlphabetAndNeverTheSameTwice)
{
    const QString alphabet = QString::fromLatin1(kDbPasswordAlphabet);
    ASSERT_EQ(alphabet.size(), 63);
    for (const QChar missing : {QLatin1Char('I'), QLatin1Char('O'), QLatin1Char('l'), QLatin1Char('0'), QLatin1Char('1')}) {
        EXPECT_FALSE(alphabet.contains(missing));
    }
    const QString first = generateDbPassword();
    EXPECT_EQ(first.size(), 24);
    for (const QChar c : first) {
        EXPECT_TRUE(alphabet.contains(c)) << QString(c).toStdString();
    }
    EXPECT_NE(generateDbPassword(), first);
}

} // namespace
} // namespace qm
