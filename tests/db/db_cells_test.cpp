// A result's cells kept as the server's bytes: every value reads as the plain decoders read those
// bytes, in each form the clients keep, and stays itself when its neighbours are written over,
// when the rows are copied or when the rows are gone.

#include "db/db_cell_decode.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace qm {
namespace {

// Gives each byte array a row of its own, so cell i is read back as value(i, 0). The length is
// passed along because a cell may hold zero bytes.
DbRows oneColumn(const std::vector<QByteArray>& cells, DbCellForm form)
{
    DbRows rows;
    for (const QByteArray& bytes : cells) {
        rows.appendCell(form, bytes.constData(), std::size_t(bytes.size()));
        rows.endRow();
    }
    return rows;
}

TEST(DbCells, TextReadsAsTheUtf8DecoderDoes)
{
    // The byte order mark is a literal of its own because the "a" after it would otherwise be read
    // as another hex digit of \xBF. The array with a zero inside needs its length of 10, or it
    // would end at "nul".
    const std::vector<QByteArray> cases = {
        QByteArrayLiteral("plain"),
        QByteArray(),
        QByteArrayLiteral("emoji \xF0\x9F\x98\x80 and \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"),
        QByteArrayLiteral("\xEF\xBB\xBF" "a byte order mark first"),
        QByteArrayLiteral("bad \xC3\x28 and cut \xE2\x82"),
        QByteArray("nul\0inside", 10),
        QByteArray(50000, 'x'),
    };
    const DbRows rows = oneColumn(cases, DbCellForm::text);
    ASSERT_EQ(rows.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const DbValue value = rows.value(i, 0);
        ASSERT_EQ(value.typeId(), QMetaType::QString) << i;
        const QString read = value.toString();
        // Decoded from pointer and length, not from the array: fromUtf8 turns a null QByteArray
        // into a null string, while constData() of one still points at a terminator. So the empty
        // case expects text that is empty but not null.
        const QString expected = QString::fromUtf8(cases[i].constData(), cases[i].size());
        EXPECT_EQ(read, expected) << i;
        EXPECT_EQ(read.isNull(), expected.isNull()) << i;
        // A terminator has to follow the last character, for callers that take the raw pointer and
        // read up to the zero.
        EXPECT_EQ(read.utf16()[read.size()], 0) << i;
    }
    // The rows are a temporary that is gone at the end of this statement, so the string must stand
    // without them.
    const QString first = oneColumn({QByteArray()}, DbCellForm::text).value(0, 0).toString();
    EXPECT_TRUE(first.isEmpty());
    EXPECT_FALSE(first.isNull()) << "empty text, not no text";
    const DbValue number = oneColumn({QByteArrayLiteral("-12.50")}, DbCellForm::number).value(0, 0);
    EXPECT_TRUE(isDbNumber(number));
    EXPECT_EQ(dbValueText(number), QStringLiteral("-12.50"));
}

// A byte above 0x7F at each place of values of every length around the decoders' group sizes, in
// rows side by side, so a cell read with a neighbour's bytes or a byte short shows.
TEST(DbCells, EveryLengthAndEveryPlaceOfAWideByteReadAsTheDecodersDo)
{
    std::vector<QByteArray> cases;
    for (int length = 1; length <= 40; ++length) {
        // A place of -1 means no wide byte. A length of n thus gives n + 1 values, 860 in all for
        // lengths 1 to 40.
        for (int wide = -1; wide < length; ++wide) {
            QByteArray bytes(length, Qt::Uninitialized);
            for (int i = 0; i < length; ++i) {
                // Stays between '0' and 'z', so it is ASCII throughout. As 7 and 75 share no
                // factor, no byte comes back within 40 places, and a cell shifted by one byte
                // can't look right by chance.
                bytes[i] = char('0' + (i * 7) % 75);
            }
            if (wide >= 0) {
                // The two forms must treat this byte differently. In UTF-8 0xE9 opens a three-byte
                // sequence that the ASCII after it breaks, whereas in Latin-1 it is a character by
                // itself.
                bytes[wide] = char(0xE9);
            }
            cases.push_back(bytes);
        }
    }
    const DbRows text = oneColumn(cases, DbCellForm::text);
    const DbRows numbers = oneColumn(cases, DbCellForm::number);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Text is held against the UTF-8 decoder and numbers against the Latin-1 one, cell by cell
        // over the same bytes.
        EXPECT_EQ(text.value(i, 0).toString(), QString::fromUtf8(cases[i])) << i;
        EXPECT_EQ(dbValueText(numbers.value(i, 0)), QString::fromLatin1(cases[i])) << i;
    }
}

// Each form as the clients store a cell of a column's type, read back as the value that type reads as.
TEST(DbCells, EachColumnTypeReadsAsItsValue)
{
    // The type numbers of the two engines overlap: 16 is kBool for PostgreSQL and kMyBit for
    // MySQL. That is why a case says which engine it belongs to.
    constexpr unsigned int kBool = 16, kBytea = 17, kInt8 = 20, kInt4 = 23, kNumeric = 1700, kVarchar = 1043;
    constexpr int kMyBit = 16, kMyLong = 3, kMyNewDecimal = 246, kMyBlob = 252;
    constexpr unsigned int kBinary = 63, kUtf8mb4 = 45;
    struct Case {
        const char* name;
        bool mysql;
        int type;
        // Used for the MySQL cases only, where it decides what a kMyBlob cell is: bytes with
        // kBinary, text with kUtf8mb4.
        unsigned int charset;
        QByteArray bytes;
        DbValue expected;
    };
    // Bits are read with the highest byte first, so 01 02 is 1 * 256 + 2 = 258. An integer that
    // doesn't fit 64 bits falls back to its text instead of being cut, and the MySQL "007" keeps
    // its zeros because it is held as number text.
    const std::vector<Case> cases = {
        {"pg true", false, kBool, 0, "t", DbValue(true)},
        {"pg false", false, kBool, 0, "f", DbValue(false)},
        {"pg integer", false, kInt4, 0, "-42", DbValue(qlonglong(-42))},
        {"pg least bigint", false, kInt8, 0, "-9223372036854775808", DbValue(qlonglong(std::numeric_limits<qint64>::min()))},
        {"pg integer past 64 bits stays text", false, kInt8, 0, "9223372036854775808", DbValue(QStringLiteral("9223372036854775808"))},
        {"pg numeric", false, kNumeric, 0, "12345678901234567890.0123456789",
         dbNumber(QStringLiteral("12345678901234567890.0123456789"))},
        {"pg bytea", false, kBytea, 0, "\\x00ff10", DbValue(QByteArray("\x00\xff\x10", 3))},
        {"pg empty bytea", false, kBytea, 0, "\\x", DbValue(QByteArray(""))},
        {"pg empty text is not null", false, kVarchar, 0, "", DbValue(QString(""))},
        {"pg text", false, kVarchar, 0, "caf\xC3\xA9", DbValue(QStringLiteral("café"))},
        {"mysql bits", true, kMyBit, kBinary, QByteArray("\x01\x02", 2), DbValue(qulonglong(258))},
        {"mysql 64 bits", true, kMyBit, kBinary, QByteArray(8, char(0xFF)), DbValue(qulonglong(std::numeric_limits<quint64>::max()))},
        {"mysql integer keeps its text", true, kMyLong, kBinary, "007", dbNumber(QStringLiteral("007"))},
        {"mysql decimal", true, kMyNewDecimal, kBinary, "-0.50", dbNumber(QStringLiteral("-0.50"))},
        {"mysql blob with a zero", true, kMyBlob, kBinary, QByteArray("a\0b", 3), DbValue(QByteArray("a\0b", 3))},
        {"mysql text", true, kMyBlob, kUtf8mb4, "\xF0\x9F\x98\x80", DbValue(QStringLiteral("\U0001F600"))},
    };
    DbRows rows;
    for (const Case& c : cases) {
        // Each between two nulls: a cell must read its own bytes only.
        if (c.mysql) {
            // As a page's rows come from the library: the row whole.
            const std::vector<DbCellForm> forms{DbCellForm::text, mysqlCellForm(c.type, c.charset), DbCellForm::text};
            // A null pointer marks a null column. The lengths go beside the values because a blob
            // such as "a\0b" doesn't end at its first zero.
            const char* const values[] = {nullptr, c.bytes.constData(), nullptr};
            const unsigned long lengths[] = {0, (unsigned long)c.bytes.size(), 0};
            appendMysqlRow(rows, forms, values, lengths);
            continue;
        }
        rows.appendNull();
        appendPostgresCell(rows, postgresCellForm(unsigned(c.type)), c.bytes.constData(), int(c.bytes.size()));
        rows.appendNull();
        rows.endRow();
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const DbValue read = rows.value(i, 1);
        // The type is checked by itself, so a value that merely compares equal to the expected one
        // isn't enough.
        EXPECT_EQ(read.typeId(), cases[i].expected.typeId()) << cases[i].name;
        EXPECT_EQ(dbValueText(read), dbValueText(cases[i].expected)) << cases[i].name;
        EXPECT_EQ(read, cases[i].expected) << cases[i].name;
        EXPECT_FALSE(rows.value(i, 0).isValid()) << cases[i].name;
        EXPECT_FALSE(rows.value(i, 2).isValid()) << cases[i].name;
    }
}

// One row of PostgreSQL cells as the library lays out a whole result: a column per cell, of its type.
struct PgCell {
    unsigned int type;
    // No array stands for null, and an empty array for an empty value. The two must stay apart
    // down to the cell that is read.
    std::optional<QByteArray> bytes;
};

// Builds a real libpq result with one row. The columns have to be described before any value is
// set, since PQsetvalue refuses a column it doesn't know.
DbRows postgresRow(const std::vector<PgCell>& cells)
{
    PGresult* result = PQmakeEmptyPGresult(nullptr, PGRES_TUPLES_OK);
    std::vector<QByteArray> names;
    std::vector<PGresAttDesc> attributes;
    std::vector<DbCellForm> forms;
    // All names are made before a pointer to any of them is taken, so the vector no longer grows
    // while the attributes point into it.
    for (std::size_t c = 0; c < cells.size(); ++c) {
        names.push_back("c" + QByteArray::number(qulonglong(c)));
    }
    for (std::size_t c = 0; c < cells.size(); ++c) {
        attributes.push_back(PGresAttDesc{names[c].data(), 0, 0, 0, cells[c].type, -1, -1});
        forms.push_back(postgresCellForm(cells[c].type));
    }
    EXPECT_NE(PQsetResultAttrs(result, int(cells.size()), attributes.data()), 0);
    for (std::size_t c = 0; c < cells.size(); ++c) {
        QByteArray bytes = cells[c].bytes.value_or(QByteArray());
        // Row 0 doesn't exist yet at the first call; PQsetvalue adds a row when the number given
        // equals the row count. It copies the bytes, so the local array may go at the end of each
        // turn. A length of -1 makes the cell null.
        EXPECT_NE(PQsetvalue(result, 0, int(c), cells[c].bytes ? bytes.data() : nullptr, cells[c].bytes ? int(bytes.size()) : -1), 0);
    }
    return DbRows(postgresCells(result, forms));
}

TEST(DbCells, AWholePostgresResultReadInPlaceReadsAsItsCopyAndAnEditTouchesOnlyItsCell)
{
    constexpr unsigned int kBool = 16, kBytea = 17, kInt8 = 20, kFloat8 = 701, kText = 25;
    const std::vector<PgCell> cells = {
        {kInt8, "-9223372036854775808"}, {kBool, "t"},     {kBool, "f"},     {kText, std::nullopt},
        {kText, ""},                     {kBytea, "\\x41ff"}, {kFloat8, "1e-300"}, {kText, "caf\xC3\xA9"},
    };
    // In step with the cells above, place by place. For example "\\x41ff" is the bytes 41 and FF,
    // so "A" followed by \xFF.
    const std::vector<DbValue> expected = {
        DbValue(qlonglong(std::numeric_limits<qint64>::min())), DbValue(true), DbValue(false), DbValue(),
        DbValue(QString("")), DbValue(QByteArray("A\xff")), dbNumber(QStringLiteral("1e-300")), DbValue(QStringLiteral("café")),
    };
    DbRows rows = postgresRow(cells);
    // Taken before the edit below, to show that writing to one set of rows leaves its copy alone.
    const DbRows before = rows;
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), cells.size());
    // The same cells copied into rows of their own read alike.
    DbRows copied;
    for (const PgCell& cell : cells) {
        if (cell.bytes) {
            appendPostgresCell(copied, postgresCellForm(cell.type), cell.bytes->constData(), int(cell.bytes->size()));
        } else {
            copied.appendNull();
        }
    }
    copied.endRow();
    for (std::size_t c = 0; c < cells.size(); ++c) {
        EXPECT_EQ(rows.value(0, c).typeId(), expected[c].typeId()) << c;
        EXPECT_EQ(rows.value(0, c), expected[c]) << c;
        EXPECT_EQ(copied.value(0, c), expected[c]) << c;
    }
    // Cell 4 is the empty text between a null and a bytea, so a write that spilled over would show
    // in a neighbour.
    rows.set(0, 4, DbValue(QStringLiteral("written")));
    for (std::size_t c = 0; c < cells.size(); ++c) {
        EXPECT_EQ(rows.value(0, c), c == 4 ? DbValue(QStringLiteral("written")) : expected[c]) << c;
        EXPECT_EQ(before.value(0, c), expected[c]) << c;
    }
}

TEST(DbCells, RowsOfDifferentLengthsReadNullPastTheirEnd)
{
    // The middle row has no cells at all, yet it must still count as a row.
    const DbRows rows = {{DbValue(1), DbValue(QStringLiteral("a"))}, {}, {DbValue(3)}};
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].size(), 2u);
    EXPECT_TRUE(rows[1].empty());
    EXPECT_EQ(rows[2].values(), std::vector<DbValue>{DbValue(3)});
    // operator[] reads an invalid value past the row's end where at() throws, so only at() tells a
    // missing cell from a null one.
    EXPECT_FALSE(rows[2][1].isValid());
    EXPECT_THROW(rows[2].at(1), std::out_of_range);
    EXPECT_THROW(rows.at(3), std::out_of_range);
    std::vector<DbValue> seen;
    for (const DbRow row : rows) {
        // Walks the cells a row really has, without padding to the longest row: 2 + 0 + 1 gives
        // three values.
        for (const DbValue& value : row) {
            seen.push_back(value);
        }
    }
    EXPECT_EQ(seen, (std::vector<DbValue>{DbValue(1), DbValue(QStringLiteral("a")), DbValue(3)}));
}

TEST(DbCells, ValuesOutliveTheirNeighboursEditsTheirCopiesAndTheirRows)
{
    std::vector<DbValue> read;
    std::vector<DbValue> expected;
    auto rows = std::make_unique<DbRows>();
    for (int i = 0; i < 3000; ++i) {
        // The é takes two bytes in UTF-8 and one character in the string, so byte and character
        // lengths differ in every row.
        const QByteArray bytes = QByteArray::number(i) + "-é";
        rows->appendCell(DbCellForm::text, bytes.constData(), std::size_t(bytes.size()));
        rows->appendCell(DbCellForm::integer, "7", 1);
        rows->endRow();
        expected.push_back(DbValue(QString::fromUtf8(bytes)));
        expected.push_back(DbValue(qlonglong(7)));
    }
    // A row shorter than the others.
    rows->appendCell(DbCellForm::text, "short", 5);
    rows->endRow();
    expected.push_back(DbValue(QStringLiteral("short")));
    // The short row has no second cell. Its place is still filled here, so that the value of row r
    // and column c stays at r * 2 + c.
    expected.push_back(DbValue());
    const DbRows before = *rows;
    // Written over: longer and shorter than what was there, null, twice in one cell, past a
    // short row's end.
    const std::vector<std::tuple<std::size_t, std::size_t, DbValue>> edits = {
        {10, 0, DbValue(QStringLiteral("a much longer value than before"))},
        {11, 1, DbValue()},
        {12, 0, DbValue(QByteArray("\x01", 1))},
        {12, 0, DbValue(QStringLiteral("again"))},
        {3000, 1, DbValue(qulonglong(5))},
    };
    // Applied in order, so the later of the two edits to row 12 is the one that remains. Row 3000
    // held one cell, and writing its column 1 makes it two long.
    for (const auto& [row, column, value] : edits) {
        rows->set(row, column, value);
        expected[row * 2 + column] = value;
    }
    for (std::size_t r = 0; r < rows->size(); ++r) {
        for (std::size_t c = 0; c < 2; ++c) {
            // Kept beyond the loop, to be compared once more after the rows are destroyed.
            read.push_back(rows->value(r, c));
            ASSERT_EQ(read.back(), expected[r * 2 + c]) << r << " " << c;
        }
    }
    EXPECT_EQ(rows->value(10, 0).toString(), QStringLiteral("a much longer value than before"));
    EXPECT_EQ((*rows)[3000].size(), 2u);
    // The copy made before the edits has none of them.
    EXPECT_EQ(before.value(10, 0).toString(), QStringLiteral("10-é"));
    EXPECT_EQ(before.value(11, 1), DbValue(qlonglong(7)));
    EXPECT_EQ(before[3000].size(), 1u);
    // From here on the values have to stand without the rows they were read from.
    rows.reset();
    for (std::size_t i = 0; i < read.size(); ++i) {
        ASSERT_EQ(read[i], expected[i]) << i;
    }
    // A value read owns its text: changing it changes nothing else.
    QString alone = read[20].toString();
    alone += QStringLiteral("!");
    EXPECT_TRUE(alone.isDetached());
    EXPECT_EQ(read[20], expected[20]);
}

} // namespace
} // namespace qm
