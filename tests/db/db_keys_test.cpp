// Rows keyed by values at the edges of their types, on real servers: every edit and every delete
// through a row's own key (as a page read it) reaches that row and no other, as the server's own
// client (mariadb, psql) sees the table before and after.

#include "support/db_servers.h"

namespace qm::test {
namespace {

// Creates one table per key type on each engine, reads its rows through the client under test,
// then changes and deletes them one at a time using keys built from that page. The fixture's
// admin() sets up the tables and rowsOf() prints them through a separate route, so the client's
// work is not judged by its own reading. The case lists supply SQL literals at the limits of each
// type, many of them close neighbours. The id column only numbers the rows from 1 and fixes their
// order; the primary key is made of the columns under test.
struct KeyColumn {
    QString name;
    QString type;
};

struct KeyCase {
    // Used only in failure messages, to tell which case broke.
    const char* name;
    std::vector<KeyColumn> key;
    // One literal per key column, a row each.
    std::vector<QStringList> rows;
};

// The type goes into CREATE TABLE as written, so it may carry more than a type, such as NOT NULL
// and a default.
KeyColumn key(const char* name, const char* type)
{
    return KeyColumn{QString::fromLatin1(name), QString::fromLatin1(type)};
}

// Makes one row of a key with several columns, one text per column.
QStringList literals(std::initializer_list<const char*> texts)
{
    QStringList out;
    for (const char* text : texts) {
        out << QString::fromUtf8(text);
    }
    return out;
}

// A row of one literal per key.
std::vector<QStringList> single(std::initializer_list<const char*> texts)
{
    std::vector<QStringList> rows;
    for (const char* text : texts) {
        // Here a text is a whole row: two texts give two rows of one column, where literals()
        // would give one row of two columns.
        rows.push_back({QString::fromUtf8(text)});
    }
    return rows;
}

// Used for both engines. Next to 0 stand 1e-300, -1e-300, the smallest normal double and the
// smallest subnormal one; a key written with a fixed number of decimals would turn them all into
// zero.
const char* kDoubles[] = {"0", "1e-300", "-1e-300", "1e308", "-1e308", "2.2250738585072014e-308", "4.9406564584124654e-324", "0.1"};
// The first two fill all 65 digits and differ by one in the last. A double keeps about 17 digits,
// so a key that passed through one would confuse these rows.
const char* kDecimals[] = {"99999999999999999999999999999999999.999999999999999999999999999999",
                           "99999999999999999999999999999999999.999999999999999999999999999998",
                           "-99999999999999999999999999999999999.999999999999999999999999999999",
                           "0.000000000000000000000000000001", "0"};

// The count is passed along because an array handed over as a pointer no longer knows its size.
std::vector<QStringList> fromArray(const char* const* texts, std::size_t count)
{
    std::vector<QStringList> rows;
    for (std::size_t i = 0; i < count; ++i) {
        rows.push_back({QString::fromLatin1(texts[i])});
    }
    return rows;
}

std::vector<KeyCase> mariadbCases()
{
    // Neighbours are chosen to collide if a key loses anything. As doubles, 18446744073709551615
    // and 18446744073709551614 are the same number; X'', X'00' and X'0000' differ only in length.
    // Negative zero is written -0e0 because a plain -0 is an integer, which has no negative zero.
    // In the two-column case neither column is enough alone: 1e-300 occurs with X'00' and with
    // X'0000', and X'00' occurs with three different doubles.
    return {
        {"double", {key("k", "DOUBLE")}, fromArray(kDoubles, std::size(kDoubles))},
        {"real, negative zero", {key("k", "REAL")}, single({"-0e0", "1e-300", "-4.9406564584124654e-324", "-1e308"})},
        {"bigint", {key("k", "BIGINT")}, single({"-9223372036854775808", "9223372036854775807", "9223372036854775806", "0", "-1"})},
        {"bigint unsigned", {key("k", "BIGINT UNSIGNED")},
         single({"0", "18446744073709551615", "18446744073709551614", "9223372036854775808"})},
        {"decimal(65,30)", {key("k", "DECIMAL(65,30)")}, fromArray(kDecimals, std::size(kDecimals))},
        {"datetime(6)", {key("k", "DATETIME(6)")},
         single({"'1000-01-01 00:00:00.000000'", "'9999-12-31 23:59:59.999999'", "'2000-01-01 00:00:00.000001'", "'2000-01-01 00:00:00'"})},
        // A default of its own: the table's first TIMESTAMP may otherwise take the time of each update.
        {"timestamp(6)", {key("k", "TIMESTAMP(6) NOT NULL DEFAULT '2001-01-01 00:00:00'")},
         single({"'1970-01-02 00:00:00.000001'", "'2038-01-18 03:14:07.999999'", "'2000-01-01 00:00:00.000001'", "'2000-01-01 00:00:00'"})},
        {"binary(4)", {key("k", "BINARY(4)")}, single({"X'00000000'", "X'000000FF'", "X'FF000000'", "X'00FF0000'"})},
        {"varbinary(8)", {key("k", "VARBINARY(8)")}, single({"X''", "X'00'", "X'0000'", "X'FF'", "X'20'"})},
        {"bit(64)", {key("k", "BIT(64)")}, single({"b'0'", "b'1'", "0xFFFFFFFFFFFFFFFF", "0x8000000000000000"})},
        {"double and varbinary", {key("k", "DOUBLE"), key("b", "VARBINARY(4)")},
         {literals({"0", "X'00'"}), literals({"1e-300", "X'00'"}), literals({"-1e-300", "X'00'"}), literals({"1e-300", "X'0000'"}),
          literals({"1e308", "X''"})}},
    };
}

std::vector<KeyCase> postgresCases()
{
    // The real values are quoted so that the type's own parser reads them; an unquoted -0 would be
    // an integer and lose its sign. They include the smallest subnormal, the smallest normal and
    // the largest float. The timestamptz rows share a clock time but are different instants: with
    // +14 it is 10:00 UTC on the day before, with -12 it is 12:00 UTC the same day.
    return {
        {"double precision", {key("k", "double precision")}, fromArray(kDoubles, std::size(kDoubles))},
        {"real, negative zero", {key("k", "real")},
         single({"'-0'", "'1.4e-45'", "'1.1754944e-38'", "'3.4028235e38'", "'-3.4028235e38'", "'1e-30'"})},
        {"bigint", {key("k", "bigint")}, single({"-9223372036854775808", "9223372036854775807", "9223372036854775806", "0", "-1"})},
        // No unsigned integers here: a numeric at the unsigned limits stands in.
        {"numeric(20,0)", {key("k", "numeric(20,0)")}, single({"0", "18446744073709551615", "18446744073709551614", "9223372036854775808"})},
        {"numeric(65,30)", {key("k", "numeric(65,30)")}, fromArray(kDecimals, std::size(kDecimals))},
        {"timestamp(6)", {key("k", "timestamp(6)")},
         single({"'4713-01-01 00:00:00 BC'", "'294276-12-31 23:59:59.999999'", "'2000-01-01 00:00:00.000001'", "'2000-01-01 00:00:00'"})},
        {"timestamptz(6)", {key("k", "timestamptz(6)")},
         single({"'2000-01-01 00:00:00.000001+00'", "'2000-01-01 00:00:00.000001+14'", "'2000-01-01 00:00:00.000001-12'"})},
        {"bytea", {key("k", "bytea")}, single({"'\\x'", "'\\x00'", "'\\x0000'", "'\\xff'", "'\\x20'"})},
        {"bit varying", {key("k", "bit varying")}, single({"B''", "B'0'", "B'00'", "B'1'"})},
        {"double precision and bytea", {key("k", "double precision"), key("b", "bytea")},
         {literals({"0", "'\\x00'"}), literals({"1e-300", "'\\x00'"}), literals({"-1e-300", "'\\x00'"}), literals({"1e-300", "'\\x0000'"}),
          literals({"1e308", "'\\x'"})}},
    };
}

class DbKeys : public DbServerTest {
protected:
    // On MariaDB this must name the same database as the USE statement in admin(), or the client
    // and the checks would look at different tables.
    QString database() const { return isPostgres() ? QStringLiteral("postgres") : QStringLiteral("qm_data"); }

    bool admin(const QString& sql, QString* out = nullptr)
    {
        // On MariaDB the character set and database are selected in the same call, ahead of the
        // statement, so callers can use bare table names.
        return server->adminSql(isPostgres() ? sql : QStringLiteral("SET NAMES utf8mb4; USE qm_data; ") + sql, out);
    }

    // How the server's client prints a key column exactly: bytes and bits as digits.
    QString printedKey(const KeyColumn& column) const
    {
        // Lowered first because the MariaDB cases spell their types in capitals and the PostgreSQL
        // ones do not.
        const QString type = column.type.toLower();
        if (isPostgres()) {
            return type == QStringLiteral("bytea") ? QStringLiteral("encode(%1, 'hex')").arg(column.name) : column.name;
        }
        // Matches both BINARY and VARBINARY. Hex digits keep the length visible, so X'00' prints
        // as 00 and X'0000' as 0000.
        if (type.contains(QStringLiteral("binary"))) {
            return QStringLiteral("HEX(%1)").arg(column.name);
        }
        // Adding 0 makes MariaDB print a BIT value as a number instead of raw bytes. BIGINT does
        // not start with bit and is printed as it is.
        return type.startsWith(QStringLiteral("bit")) ? QStringLiteral("%1 + 0").arg(column.name) : column.name;
    }

    // Every row as the server's client prints it, by id: the id, the note and each key column.
    QStringList rowsOf(const QString& table, const KeyCase& c)
    {
        // The test relies on this order: it replaces the second field as the note and recognises a
        // row by the id at the start of its line.
        QStringList exprs{QStringLiteral("id"), QStringLiteral("note")};
        for (const KeyColumn& column : c.key) {
            exprs << printedKey(column);
        }
        QString out;
        EXPECT_TRUE(admin(QStringLiteral("SELECT %1 FROM %2 ORDER BY id").arg(exprs.join(QStringLiteral(", ")), table), &out)) << out.toStdString();
        // Skipping empty parts drops the piece after the last newline and makes an emptied table
        // an empty list. No row is lost by it, since its line holds at least the id.
        QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return lines;
    }

    // The same, one line a row, as a failure shows it.
    std::string printedRows(const QString& table, const KeyCase& c) { return rowsOf(table, c).join(QLatin1Char('\n')).toStdString(); }

    static QChar separator(bool postgres) { return postgres ? QLatin1Char('|') : QLatin1Char('\t'); }
};

INSTANTIATE_TEST_SUITE_P(Engines, DbKeys, ::testing::Values(DbEngine::postgres, DbEngine::mariadb), engineName);

TEST_P(DbKeys, EveryEditAndDeleteReachesExactlyItsRow)
{
    // The connection under test; setup and checks go through admin() instead.
    auto client = server->connect(server->params(database()));
    const std::vector<KeyCase> cases = isPostgres() ? postgresCases() : mariadbCases();
    int n = 0;
    for (const KeyCase& c : cases) {
        // A new table per case, keys1, keys2 and so on, so no case sees the rows of another.
        const QString table = QStringLiteral("keys%1").arg(++n);
        QStringList columns;
        QStringList names;
        for (const KeyColumn& column : c.key) {
            columns << column.name + QLatin1Char(' ') + column.type;
            names << column.name;
        }
        QStringList rows;
        for (std::size_t r = 0; r < c.rows.size(); ++r) {
            // The first arg() fills in the key literals, the second puts the row number in both
            // places marked %2. The second row of the double case becomes (1e-300, 2, 'row 2').
            rows << QStringLiteral("(%1, %2, 'row %2')").arg(c.rows[r].join(QStringLiteral(", "))).arg(r + 1);
        }
        // The INSERT names no columns, so its values must follow the table's order: key columns,
        // id, note. The four texts are filled in by one arg() call, which does not look for
        // markers inside text already inserted.
        ASSERT_TRUE(admin(QStringLiteral("CREATE TABLE %1 (%2, id INT NOT NULL, note VARCHAR(40), PRIMARY KEY (%3)); INSERT INTO %1 VALUES %4")
                              .arg(table, columns.join(QStringLiteral(", ")), names.join(QStringLiteral(", ")), rows.join(QStringLiteral(", ")))))
            << c.name;
        // Read once, before any change, and used for all the edits and deletes; the keys stay
        // valid because the edits touch only the note. The checks rely on id order: page.rows[r]
        // must be the row whose id is r + 1.
        const DbResult page = waitForTask(client->page(database(), table, true, 100, 0, QStringLiteral("id"), std::nullopt));
        ASSERT_EQ(page.rows.size(), c.rows.size()) << c.name;
        const auto keyOf = [&](std::size_t r) {
            DbRowKey rowKey;
            for (const KeyColumn& column : c.key) {
                // The column is looked up by name, so the key does not depend on the order of the
                // page's columns.
                rowKey.emplace_back(column.name, page.rows[r].at(std::size_t(page.columns.indexOf(column.name))));
            }
            return rowKey;
        };
        const QChar sep = separator(isPostgres());

        for (std::size_t r = 0; r < page.rows.size(); ++r) {
            // Taken afresh before each edit, so it already holds the notes changed by earlier
            // rounds.
            QStringList expected = rowsOf(table, c);
            ASSERT_EQ(expected.size(), qsizetype(c.rows.size())) << c.name;
            const QString note = QStringLiteral("edited %1").arg(r + 1);
            // The count of 1 does not say which row was changed; the comparison of the whole table
            // below does.
            EXPECT_EQ(waitForTask(client->updateCell(database(), table, QStringLiteral("note"), keyOf(r), DbValue(note))), 1)
                << c.name << ": row " << r + 1;
            // Only the note is replaced in the expected line: 2, row 2, 1e-300 becomes 2, edited
            // 2, 1e-300. Any other difference, in this row or another, fails.
            QStringList fields = expected[qsizetype(r)].split(sep);
            fields[1] = note;
            expected[qsizetype(r)] = fields.join(sep);
            EXPECT_EQ(printedRows(table, c), expected.join(QLatin1Char('\n')).toStdString()) << c.name << ": edit of row " << r + 1;
        }
        // Deletes start once all edits are done, since an edit needs its row to be there, and go
        // in id order.
        for (std::size_t r = 0; r < page.rows.size(); ++r) {
            QStringList expected = rowsOf(table, c);
            EXPECT_EQ(waitForTask(client->deleteRow(database(), table, keyOf(r))), 1) << c.name << ": row " << r + 1;
            // Earlier rows are gone already: this one is the first left.
            ASSERT_FALSE(expected.isEmpty()) << c.name;
            // The separator is part of the match so that id 1 is not taken for 10.
            EXPECT_TRUE(expected.front().startsWith(QString::number(r + 1) + sep)) << expected.front().toStdString();
            expected.removeFirst();
            // After the last delete both sides are empty text, which shows that the table has been
            // emptied.
            EXPECT_EQ(printedRows(table, c), expected.join(QLatin1Char('\n')).toStdString()) << c.name << ": delete of row " << r + 1;
        }
    }
}

} // namespace
} // namespace qm::test
