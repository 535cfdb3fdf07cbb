// The Data tab's arithmetic over columns and rows: keys, new-row values and copied rows.

#include "ui/screens/data/db_table_rows.h"

#include "db/db_session_impl.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// A session of that engine, never opened: what it makes of column types needs no server.
std::shared_ptr<DbSession> sessionOf(DbEngine engine)
{
    DbConnectionItem item;
    item.engine = engine;
    return std::make_shared<DbSessionImpl>(item, &clientFor, DbTunnelOpener{});
}

// The type is "text" unless a test overwrites it afterwards. A `defaultValue` of nullopt means the
// column has no default, which is not the same as a default that is an empty string.
DbColumnInfo column(const char* name, bool nullable, std::optional<QString> defaultValue = std::nullopt,
                    const char* key = "", const char* extra = "")
{
    return DbColumnInfo{QString::fromLatin1(name), QStringLiteral("text"), nullable, QString::fromLatin1(key),
                        std::move(defaultValue), QString::fromLatin1(extra)};
}

// Six columns, two of them typed into. Nothing typed for `id`, `state` or `serial`, and each is
// filled by the server (auto_increment, or the default 'new'), so they are left out. `note` is
// nullable with nothing to fill it, so it is sent as an explicit NULL.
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
    const std::optional<DbRowValues> values = newRowValues(*sessionOf(DbEngine::postgres), columns,
                                                           {{QStringLiteral("name"), QStringLiteral("  spaced ")},
                                                            {QStringLiteral("typed"), QStringLiteral("x")},
                                                            {QStringLiteral("unknown"), QStringLiteral("ignored")}});
    // The spaces around "spaced" survive, because a typed value is data and is not trimmed. The
    // entry for `unknown` vanishes, since only names found among the columns are taken.
    EXPECT_EQ(values, (DbRowValues{{QStringLiteral("note"), DbValue()},
                                   {QStringLiteral("name"), DbValue(QStringLiteral("  spaced "))},
                                   {QStringLiteral("typed"), DbValue(QStringLiteral("x"))}}));
}

// Each column's typed text as the session's engine reads the column's type.
TEST(DbTableRows, ANewRowsTypedTextsAreTheirColumnsKindOfValue)
{
    const auto session = sessionOf(DbEngine::mariadb);
    DbColumnInfo blob = column("b", true);
    blob.type = QStringLiteral("blob");
    QString bad;
    // "zz" is no hex literal, so the whole row is refused with nullopt and `bad` receives the name
    // of the column at fault.
    EXPECT_EQ(newRowValues(*session, {blob}, {{QStringLiteral("b"), QStringLiteral("zz")}}, &bad), std::nullopt);
    EXPECT_EQ(bad, QStringLiteral("b"));
    // 0x41 is the single byte 65, the letter A. The out-parameter for the bad column may be left
    // off.
    EXPECT_EQ(newRowValues(*session, {blob}, {{QStringLiteral("b"), QStringLiteral("0x41")}}),
              (DbRowValues{{QStringLiteral("b"), DbValue(QByteArray("A"))}}));
    // A blob is text to PostgreSQL, which has bytea instead.
    EXPECT_EQ(newRowValues(*sessionOf(DbEngine::postgres), {blob}, {{QStringLiteral("b"), QStringLiteral("zz")}}),
              (DbRowValues{{QStringLiteral("b"), DbValue(QStringLiteral("zz"))}}));
}

TEST(DbTableRows, RowsAreAddressedByEveryKeyColumn)
{
    // The two key columns have a plain one between them, so the result shows both the filter and
    // the order: `region` before `n`, as the table declares them.
    const std::vector<DbColumnInfo> columns = {column("region", false, std::nullopt, "PRI"), column("v", true),
                                               column("n", false, std::nullopt, "PRI")};
    const QStringList keys = primaryKeyColumns(columns);
    EXPECT_EQ(keys, (QStringList{QStringLiteral("region"), QStringLiteral("n")}));
    EXPECT_TRUE(primaryKeyColumns({column("a", true)}).isEmpty());

    // The page lists its columns in another order than the table, so the key can only come out
    // right if each value is looked up by column name. The key itself follows the order of `keys`.
    DbResult page;
    page.columns = {QStringLiteral("n"), QStringLiteral("v"), QStringLiteral("region")};
    page.rows = {{DbValue(qlonglong(7)), DbValue(), DbValue(QStringLiteral("eu"))}};
    const std::optional<DbRowKey> key = rowKey(page, 0, keys);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(*key, (DbRowKey{{QStringLiteral("region"), DbValue(QStringLiteral("eu"))}, {QStringLiteral("n"), DbValue(qlonglong(7))}}));
    // The page holds one row, so index 1 is past its end and gives no key.
    EXPECT_EQ(rowKey(page, 1, keys), std::nullopt);
    EXPECT_EQ(rowKey(page, 0, {QStringLiteral("missing")}), std::nullopt);
    // An empty key would address no particular row, so it is refused rather than returned as an
    // empty list.
    EXPECT_EQ(rowKey(page, 0, {}), std::nullopt);
}

TEST(DbTableRows, ACopiedRowIsTabSeparatedWithNullsEmpty)
{
    // The NULL leaves an empty field between two tabs, so three values still give three fields and
    // later ones do not shift.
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
    // With 63 characters in 24 places there are 63^24 strings, so two independent random draws
    // practically never match. Equality here would point to a generator that repeats itself.
    EXPECT_NE(generateDbPassword(), first);
}

} // namespace
} // namespace qm
