// Every common type through the engine clients, on real servers: each value as the client reads
// it against what the server's own client (psql, mariadb) prints, each edit read back by that
// client, and rows keyed by values that only their exact text addresses.

#include "support/db_servers.h"

namespace qm::test {
namespace {

// 0x00 to 0xFF and the same bytes backwards.
QByteArray everyByte(bool backwards = false)
{
    // The full range takes in NUL, quotes, backslash, line breaks and sequences that are not valid
    // UTF-8, so a value cut short, escaped wrongly or passed through a text codec no longer
    // matches.
    QByteArray bytes;
    for (int i = 0; i < 256; ++i) {
        bytes.append(char(backwards ? 255 - i : i));
    }
    return bytes;
}

QString hexOf(const QByteArray& bytes)
{
    // Upper case, to match what upper(encode(...)) and HEX() print on the servers.
    return QString::fromLatin1(bytes.toHex().toUpper());
}

// One column of the table: its type, the literal stored in row 1, what the server's client is
// asked to print (`%1` stands for the column), a value an edit writes, and the text the edit is
// read back as.
struct TypeCase {
    const char* column;
    const char* type;
    // Spliced into the INSERT as it stands, so it carries its own SQL quotes.
    QString literal;
    const char* printed;
    DbValue edit;
    // Differs from `edit` where the server normalises: the timestamptz edit 2024-03-01
    // 00:00:00.5-01 is read back in UTC as 2024-03-01 01:00:00.5+00.
    QString editRead;
};

// Two independent views of the same rows: printed() asks the server's own client, shown() asks the
// engine client under test. Both order by id and write NULL as the word, so their lists can be
// compared directly.
class DbValues : public DbServerTest {
protected:
    // What the server's own client prints for `expression` over the rows of `table`, by id; NULL
    // as "NULL".
    QStringList printed(const QString& table, const QString& expression)
    {
        QString out;
        QString sql;
        if (isPostgres()) {
            // Same session zone as the program's client.
            // psql's own text of each value (a cast to text would differ, as for inet), after
            // whether it is NULL, which psql prints as nothing.
            sql = QStringLiteral("SET TimeZone = 'UTC'; SELECT (%1) IS NULL, %1 FROM %2 ORDER BY id").arg(expression, table);
        } else {
            sql = QStringLiteral("SET NAMES utf8mb4; SELECT IFNULL(%1, 'NULL') FROM qm_data.%2 ORDER BY id").arg(expression, table);
        }
        EXPECT_TRUE(server->adminSql(sql, &out)) << sql.toStdString() << ": " << out.toStdString();
        // Just one line break is removed, so a last row that prints as nothing still counts as a
        // line.
        if (out.endsWith(QLatin1Char('\n'))) {
            out.chop(1);
        }
        // One line is one row, so the expression must not print a value that contains a line
        // break.
        QStringList lines = out.split(QLatin1Char('\n'));
        if (isPostgres()) {
            for (QString& line : lines) {
                // Each line starts with the t or f of the IS NULL test and one separator
                // character: "f|1.1" becomes "1.1", and a line starting with t becomes "NULL". An
                // empty string thus stays distinct from NULL.
                line = line.startsWith(QLatin1Char('t')) ? QStringLiteral("NULL") : line.mid(2);
            }
        }
        return lines;
    }

    QStringList shown(DbEngineClient& client, const QString& table, const QString& column)
    {
        // Sorted by id, in the order printed() uses; the limit of 100 is far above the row counts
        // of these tests.
        const DbResult page = waitForTask(client.page(database(), table, true, 100, 0, QStringLiteral("id"), std::nullopt));
        const qsizetype at = page.columns.indexOf(column);
        EXPECT_GE(at, 0) << column.toStdString();
        QStringList out;
        for (const auto& row : page.rows) {
            out << dbValueText(row.at(std::size_t(at))).value_or(QStringLiteral("NULL"));
        }
        return out;
    }

    // PostgreSQL's admin client reaches only its "postgres" database; the program's client works there too.
    QString database() const { return isPostgres() ? QStringLiteral("postgres") : QStringLiteral("qm_data"); }
    std::unique_ptr<DbEngineClient> connect() { return server->connect(server->params(database())); }

    void admin(const QString& sql)
    {
        QString out;
        // utf8mb4 lets the four-byte emoji in the literals through, and USE selects the database
        // so that the tests can write the same unqualified table names for both engines.
        ASSERT_TRUE(server->adminSql(isPostgres() ? sql : QStringLiteral("SET NAMES utf8mb4; USE qm_data; ") + sql, &out)) << out.toStdString();
    }
};

INSTANTIATE_TEST_SUITE_P(Engines, DbValues, ::testing::Values(DbEngine::postgres, DbEngine::mariadb), engineName);

// The values sit where a detour through another type would show. The numeric has 30 digits, more
// than a double holds; 3.4028235e38 is the largest real; 0.30000000000000004 needs all 17 digits
// to differ from 0.3. The json edit comes back with its spacing, while jsonb is stored parsed:
// {"z":1,  "a":2} is read back as {"a": 2, "z": 1}.
std::vector<TypeCase> postgresTypes()
{
    // Gives '\x000102...FF', the hex input form of bytea.
    const QString bytes = QStringLiteral("'\\x") + hexOf(everyByte()) + QStringLiteral("'");
    // Most columns are printed as they are. The bytea is turned into 0x and hex digits, and the
    // boolean is spelled out because psql prints t and f. Both expressions yield NULL for NULL:
    // joining to NULL gives NULL, and the CASE has no ELSE.
    return {
        {"n", "numeric(30,10)", QStringLiteral("12345678901234567890.0123456789"), "%1", DbValue(QStringLiteral("-0.0000000001")),
         QStringLiteral("-0.0000000001")},
        {"r", "real", QStringLiteral("3.4028235e38"), "%1", DbValue(QStringLiteral("1.1")), QStringLiteral("1.1")},
        {"d", "double precision", QStringLiteral("0.30000000000000004"), "%1", DbValue(QStringLiteral("1e-300")), QStringLiteral("1e-300")},
        {"ts", "timestamp(6)", QStringLiteral("'1999-12-31 23:59:59.999999'"), "%1", DbValue(QStringLiteral("2000-01-01 00:00:00.000001")),
         QStringLiteral("2000-01-01 00:00:00.000001")},
        {"tz", "timestamptz", QStringLiteral("'2024-02-29 12:34:56.123456+05:30'"), "%1",
         DbValue(QStringLiteral("2024-03-01 00:00:00.5-01")), QStringLiteral("2024-03-01 01:00:00.5+00")},
        {"bc", "date", QStringLiteral("'0044-03-15 BC'"), "%1", DbValue(QStringLiteral("0001-01-01 BC")), QStringLiteral("0001-01-01 BC")},
        {"iv", "interval", QStringLiteral("'1 year 2 mons 3 days 04:05:06.789'"), "%1", DbValue(QStringLiteral("-00:00:00.000001")),
         QStringLiteral("-00:00:00.000001")},
        {"u", "uuid", QStringLiteral("'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'"), "%1", DbValue(QStringLiteral("00000000-0000-0000-0000-000000000000")),
         QStringLiteral("00000000-0000-0000-0000-000000000000")},
        {"j", "json", QStringLiteral("'{\"a\": [1, 2.50]}'"), "%1", DbValue(QStringLiteral("[ \"kept as typed\" ]")),
         QStringLiteral("[ \"kept as typed\" ]")},
        {"jb", "jsonb", QStringLiteral("'{\"b\": {\"c\": null}}'"), "%1", DbValue(QStringLiteral("{\"z\":1,  \"a\":2}")),
         QStringLiteral("{\"a\": 2, \"z\": 1}")},
        {"arr", "int[]", QStringLiteral("'{1,2,NULL}'"), "%1", DbValue(QStringLiteral("{}")), QStringLiteral("{}")},
        {"words", "text[]", QStringLiteral("ARRAY['with space', 'q\"uote']"), "%1", DbValue(QStringLiteral("{a,\"b c\"}")),
         QStringLiteral("{a,\"b c\"}")},
        {"ip", "inet", QStringLiteral("'192.168.0.1/24'"), "%1", DbValue(QStringLiteral("::1")), QStringLiteral("::1")},
        {"m", "mood", QStringLiteral("'calm'"), "%1", DbValue(QStringLiteral("sad")), QStringLiteral("sad")},
        {"b", "bytea", bytes, "'0x' || upper(encode(%1, 'hex'))", DbValue(everyByte(true)), QStringLiteral("0x") + hexOf(everyByte(true))},
        {"bits", "bit(8)", QStringLiteral("B'10100101'"), "%1", DbValue(QStringLiteral("00000001")), QStringLiteral("00000001")},
        {"t", "text", QStringLiteral("'مرحبا بالعالم 👋🏽 emoji'"), "%1", DbValue(QStringLiteral("שלום 🇧🇪")), QStringLiteral("שלום 🇧🇪")},
        {"flag", "boolean", QStringLiteral("true"), "CASE WHEN %1 THEN 'true' WHEN NOT %1 THEN 'false' END", DbValue(QStringLiteral("false")),
         QStringLiteral("false")},
    };
}

// Several values are the ends of their type's range: TIME reaches down to -838:59:59, YEAR runs
// from 1901 to 2155, and DATE is edited to 9999-12-31. A FLOAT is printed with about six
// significant digits, hence 3.40282e38, and the edit 1.5 is exact in binary.
std::vector<TypeCase> mariadbTypes()
{
    const QString bytes = QStringLiteral("X'") + hexOf(everyByte()) + QStringLiteral("'");
    // BIT would print as a raw byte, so `+ 0` turns it into a number: b'10100101' prints as 165.
    // The BINARY edit passes its length, 4, because it contains a zero byte that would otherwise
    // end it early. The empty VARBINARY edit has to read back as 0x and not as NULL; CONCAT of
    // NULL is NULL, so the two stay apart.
    return {
        {"n", "DECIMAL(30,10)", QStringLiteral("12345678901234567890.0123456789"), "%1", DbValue(QStringLiteral("-0.0000000001")),
         QStringLiteral("-0.0000000001")},
        {"r", "FLOAT", QStringLiteral("3.40282e38"), "%1", DbValue(QStringLiteral("1.5")), QStringLiteral("1.5")},
        {"d", "DOUBLE", QStringLiteral("0.30000000000000004"), "%1", DbValue(QStringLiteral("1e-300")), QStringLiteral("1e-300")},
        {"ts", "DATETIME(6)", QStringLiteral("'1999-12-31 23:59:59.999999'"), "%1", DbValue(QStringLiteral("2000-01-01 00:00:00.000001")),
         QStringLiteral("2000-01-01 00:00:00.000001")},
        {"tm", "TIME(6)", QStringLiteral("'-838:59:59.000000'"), "%1", DbValue(QStringLiteral("00:00:00.000001")),
         QStringLiteral("00:00:00.000001")},
        {"dt", "DATE", QStringLiteral("'0001-01-01'"), "%1", DbValue(QStringLiteral("9999-12-31")), QStringLiteral("9999-12-31")},
        {"u", "UUID", QStringLiteral("'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'"), "%1", DbValue(QStringLiteral("00000000-0000-0000-0000-000000000001")),
         QStringLiteral("00000000-0000-0000-0000-000000000001")},
        {"j", "JSON", QStringLiteral("'{\"a\": [1, 2.50]}'"), "%1", DbValue(QStringLiteral("[\"kept as typed\"]")),
         QStringLiteral("[\"kept as typed\"]")},
        {"e", "ENUM('calm', 'sad')", QStringLiteral("'calm'"), "%1", DbValue(QStringLiteral("sad")), QStringLiteral("sad")},
        {"ip", "INET6", QStringLiteral("'::ffff:192.168.0.1'"), "%1", DbValue(QStringLiteral("::1")), QStringLiteral("::1")},
        {"b", "BLOB", bytes, "CONCAT('0x', HEX(%1))", DbValue(everyByte(true)), QStringLiteral("0x") + hexOf(everyByte(true))},
        {"bin", "BINARY(4)", QStringLiteral("X'00FF0A5C'"), "CONCAT('0x', HEX(%1))", DbValue(QByteArray("\x27\x00\x5c\xff", 4)),
         QStringLiteral("0x27005CFF")},
        {"vb", "VARBINARY(300)", bytes, "CONCAT('0x', HEX(%1))", DbValue(QByteArray()), QStringLiteral("0x")},
        {"bits", "BIT(8)", QStringLiteral("b'10100101'"), "%1 + 0", DbValue(qulonglong(5)), QStringLiteral("5")},
        {"t", "TEXT", QStringLiteral("'مرحبا بالعالم 👋🏽 emoji'"), "%1", DbValue(QStringLiteral("שלום 🇧🇪")), QStringLiteral("שלום 🇧🇪")},
        {"y", "YEAR", QStringLiteral("2155"), "%1", DbValue(QStringLiteral("1901")), QStringLiteral("1901")},
    };
}

TEST_P(DbValues, EveryCommonTypeReadsAsTheServersClientPrintsItAndEditsLandExactly)
{
    const std::vector<TypeCase> types = isPostgres() ? postgresTypes() : mariadbTypes();
    // The three lists grow in step, one entry per column: row 1 gets the literals and row 2 gets
    // NULL throughout. The case "r" adds "r real NULL" to the columns, 3.4028235e38 to row 1 and
    // NULL to row 2.
    QStringList columns{QStringLiteral("id INT PRIMARY KEY")};
    QStringList literals{QStringLiteral("1")};
    QStringList nulls{QStringLiteral("2")};
    for (const TypeCase& c : types) {
        columns << QStringLiteral("%1 %2 NULL").arg(QString::fromLatin1(c.column), QString::fromLatin1(c.type));
        literals << c.literal;
        nulls << QStringLiteral("NULL");
    }
    // The table has a column of this type, so the type has to exist first.
    if (isPostgres()) {
        admin(QStringLiteral("CREATE TYPE mood AS ENUM ('calm', 'sad')"));
    }
    // One arg() call with three strings replaces all the markers in a single pass, so text inside
    // a literal is never taken for a marker.
    admin(QStringLiteral("CREATE TABLE typed_values (%1); INSERT INTO typed_values VALUES (%2), (%3)")
              .arg(columns.join(QStringLiteral(", ")), literals.join(QStringLiteral(", ")), nulls.join(QStringLiteral(", "))));

    auto client = connect();
    // Addresses row 1 only. Row 2 has to stay NULL through every edit, which the lists below check
    // each time.
    const DbRowKey first = {{QStringLiteral("id"), DbValue(qlonglong(1))}};
    for (const TypeCase& c : types) {
        const QString column = QString::fromLatin1(c.column);
        // For the column b, `'0x' || upper(encode(%1, 'hex'))` becomes `'0x' || upper(encode(b,
        // 'hex'))`; arg() replaces every occurrence, as the boolean's CASE needs.
        const QString expression = QString::fromLatin1(c.printed).arg(column);
        // Checked before this column's own edit, so row 1 still holds the literal from the INSERT.
        EXPECT_EQ(shown(*client, QStringLiteral("typed_values"), column), printed(QStringLiteral("typed_values"), expression)) << c.type;

        EXPECT_EQ(waitForTask(client->updateCell(database(), QStringLiteral("typed_values"), column, first, c.edit)), 1) << c.type;
        // Read back both ways: a client that wrote and read a value with the same mistake would
        // agree with itself, but not with the server's client.
        EXPECT_EQ(printed(QStringLiteral("typed_values"), expression), (QStringList{c.editRead, QStringLiteral("NULL")})) << c.type;
        EXPECT_EQ(shown(*client, QStringLiteral("typed_values"), column), (QStringList{c.editRead, QStringLiteral("NULL")})) << c.type;
    }
}

// Rows whose keys differ only where a rounded or re-encoded value would lose it: an edit through
// each row's own key changes that row and no other.
TEST_P(DbValues, RowsKeyedByExactValuesAreEditedOneByOne)
{
    // The keys are SQL literals for the primary key column, one per row; `type` is that column's
    // type.
    struct KeyCase {
        const char* type;
        QStringList keys;
    };
    const QString bytesKey = isPostgres() ? QStringLiteral("bytea") : QStringLiteral("VARBINARY(8)");
    // Neighbouring keys collapse if they lose anything. The decimals differ in their last decimal
    // place and are equal as doubles, 0.3 and 0.30000000000000004 become one at 15 digits, the
    // timestamps are a microsecond apart, and the byte keys include a zero byte and bytes that are
    // not valid UTF-8.
    std::vector<KeyCase> cases = {
        {isPostgres() ? "timestamp(6)" : "DATETIME(6)",
         {QStringLiteral("'1999-12-31 23:59:59.999999'"), QStringLiteral("'2000-01-01 00:00:00'"), QStringLiteral("'2000-01-01 00:00:00.000001'")}},
        {"DECIMAL(30,10)",
         {QStringLiteral("12345678901234567890.0000000001"), QStringLiteral("12345678901234567890.0000000002"),
          QStringLiteral("12345678901234567890.0000000003")}},
        {isPostgres() ? "bytea" : "VARBINARY(8)",
         isPostgres() ? QStringList{QStringLiteral("'\\x00'"), QStringLiteral("'\\x00ff'"), QStringLiteral("'\\xff'")}
                      : QStringList{QStringLiteral("X'00'"), QStringLiteral("X'00FF'"), QStringLiteral("X'FF'")}},
        {"DOUBLE PRECISION", {QStringLiteral("0.1"), QStringLiteral("0.30000000000000004"), QStringLiteral("0.3")}},
    };
    if (isPostgres()) {
        cases.push_back({"timestamptz", {QStringLiteral("'2000-01-01 00:00:00.000001+00'"), QStringLiteral("'2000-01-01 00:00:00.000002+00'"),
                                         QStringLiteral("'2000-01-01 00:00:00.000003+00'")}});
        // The first two dates differ only in their era, so dropping the BC would make them the
        // same key.
        cases.push_back({"date", {QStringLiteral("'0044-03-15 BC'"), QStringLiteral("'0044-03-15'"), QStringLiteral("'0044-03-16 BC'")}});
        // 1.1 and 1.1000001 are neighbouring real values. 16777217 is 2^24 + 1, which a real
        // cannot hold: it is stored as 16777216, so the key read from the page is not the literal
        // that was inserted.
        cases.push_back({"real", {QStringLiteral("1.1"), QStringLiteral("1.1000001"), QStringLiteral("16777217")}});
    } else {
        cases.push_back({"BIT(8)", {QStringLiteral("b'0'"), QStringLiteral("b'1'"), QStringLiteral("b'11111111'")}});
        // The top three values of 64 bits: too large for a signed integer, and all equal once
        // turned into a double.
        cases.push_back({"BIGINT UNSIGNED", {QStringLiteral("18446744073709551613"), QStringLiteral("18446744073709551614"),
                                             QStringLiteral("18446744073709551615")}});
    }
    auto client = connect();
    int n = 0;
    for (const KeyCase& c : cases) {
        // Every case gets a table of its own: keyed1, keyed2 and so on.
        const QString table = QStringLiteral("keyed%1").arg(++n);
        QStringList rows;
        for (int i = 0; i < c.keys.size(); ++i) {
            // The ids count from 1 in the order of the keys, so row r of the page, sorted by id,
            // belongs to entry r of `expected`.
            rows << QStringLiteral("(%1, %2, 'before')").arg(c.keys[i]).arg(i + 1);
        }
        const QString type = QString::fromLatin1(c.type) == QStringLiteral("DOUBLE PRECISION") && !isPostgres() ? QStringLiteral("DOUBLE")
                                                                                                                : QString::fromLatin1(c.type);
        // The key is the first column, which is why at(0) of a row below is its key value.
        admin(QStringLiteral("CREATE TABLE %1 (k %2 PRIMARY KEY, id INT, note VARCHAR(20)); INSERT INTO %1 VALUES %3")
                  .arg(table, type, rows.join(QStringLiteral(", "))));
        const DbResult page = waitForTask(client->page(database(), table, true, 10, 0, QStringLiteral("id"), std::nullopt));
        // An ASSERT, because the steps below take the last row and index `expected` by row.
        ASSERT_EQ(page.rows.size(), std::size_t(c.keys.size())) << c.type;
        QStringList expected(c.keys.size(), QStringLiteral("before"));
        for (std::size_t r = 0; r < page.rows.size(); ++r) {
            // The key is the value just as the client read it, not the literal, so reading and
            // addressing are tested together.
            const DbRowKey key = {{QStringLiteral("k"), page.rows[r].at(0)}};
            const QString note = QStringLiteral("edited %1").arg(r + 1);
            EXPECT_EQ(waitForTask(client->updateCell(database(), table, QStringLiteral("note"), key, DbValue(note))), 1)
                << c.type << " row " << r;
            expected[qsizetype(r)] = note;
            // A count of 1 does not tell which row changed, so all notes are compared. After the
            // first edit they have to be "edited 1", "before", "before".
            EXPECT_EQ(printed(table, QStringLiteral("note")), expected) << c.type << " row " << r;
        }
        // A row gone meanwhile: nothing matches, nothing changes, and the count says so.
        const DbRowKey last = {{QStringLiteral("k"), page.rows.back().at(0)}};
        // Ids run from 1 to the number of keys, so this deletes the last row, whose key `last`
        // still holds.
        admin(QStringLiteral("DELETE FROM %1 WHERE id = %2").arg(table).arg(c.keys.size()));
        EXPECT_EQ(waitForTask(client->updateCell(database(), table, QStringLiteral("note"), last, DbValue(QStringLiteral("late")))), 0)
            << c.type;
        expected.removeLast();
        EXPECT_EQ(printed(table, QStringLiteral("note")), expected) << c.type;
    }
}

// Needs MariaDB alone, so it starts its own server instead of using the fixture that runs once per
// engine.
TEST(DbValuesMariaDb, AFloatKeyIsRefusedWhichIsWhyTheGridKeepsSuchTablesReadOnly)
{
    DbServer server(DbEngine::mariadb);
    QString error;
    ASSERT_TRUE(server.start(error)) << error.toStdString();
    // 1.1 has no exact binary form: the FLOAT holds about 1.10000002, while 1.1 taken as a double
    // is a different number, so comparing the two finds no match.
    ASSERT_TRUE(server.adminSql(QStringLiteral("CREATE TABLE qm_data.f (k FLOAT PRIMARY KEY, note TEXT); INSERT INTO qm_data.f VALUES (1.1, 'a')")));
    auto client = server.connect(server.params());
    const DbResult page = waitForTask(client->page(QStringLiteral("qm_data"), QStringLiteral("f"), true, 10, 0, std::nullopt, std::nullopt));
    ASSERT_EQ(page.rows.size(), 1u);
    // The value is still read and shown as the server prints it; only its use as a key is refused.
    EXPECT_EQ(dbValueText(page.rows[0].at(0)), QStringLiteral("1.1"));
    // Compared as a double, what the server printed of the FLOAT names no row (or another one).
    const auto [code, detail] = dbFailureOf(client->updateCell(QStringLiteral("qm_data"), QStringLiteral("f"), QStringLiteral("note"),
                                                               {{QStringLiteral("k"), page.rows[0].at(0)}}, DbValue(QStringLiteral("b"))));
    EXPECT_EQ(code, QStringLiteral("client"));
    EXPECT_EQ(detail, QStringLiteral("the key column k cannot pick out its row exactly"));
    // Read through the server's own client, to show that the refused edit left the row unchanged.
    QString note;
    ASSERT_TRUE(server.adminSql(QStringLiteral("SELECT note FROM qm_data.f"), &note));
    EXPECT_EQ(note.trimmed(), QStringLiteral("a"));
}

} // namespace
} // namespace qm::test
