// The shared text blocks of a result: every value reads as QString::fromUtf8 would read it, ends
// in a terminator, and stays itself when its neighbours change or the blocks' maker is gone.

#include "db/db_texts.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qm {
namespace {

TEST(DbTexts, ReadsEveryValueAsTheUtf8DecoderDoes)
{
    const std::vector<QByteArray> cases = {
        QByteArrayLiteral("plain"),
        QByteArray(),
        QByteArrayLiteral("emoji \xF0\x9F\x98\x80 and \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"),
        QByteArrayLiteral("\xEF\xBB\xBF" "a byte order mark first"),
        QByteArrayLiteral("bad \xC3\x28 and cut \xE2\x82"),
        QByteArray("nul\0inside", 10),
        QByteArray(5000, 'x'),
    };
    // A block freed with no zero in it: the allocator is likely to hand the same memory to the
    // next block, so a missing terminator shows.
    { const QString junk(DbTexts::kBlockUnits, QChar(0xFFFF)); }
    DbTexts texts;
    std::vector<QString> read;
    for (const QByteArray& bytes : cases) {
        read.push_back(texts.utf8(bytes.constData(), bytes.size()));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const QString expected = QString::fromUtf8(cases[i].constData(), cases[i].size());
        EXPECT_EQ(read[i], expected) << i;
        EXPECT_EQ(read[i].isNull(), expected.isNull()) << i;
        EXPECT_EQ(read[i].utf16()[read[i].size()], 0) << i;
    }
    const QString number = texts.latin1("-12.50", 6);
    EXPECT_EQ(number, QStringLiteral("-12.50"));
    EXPECT_EQ(number.utf16()[number.size()], 0);
}

// Bytes are widened in groups: every length around the group sizes, and a byte above 0x7F at each
// place (first, inside, in the last group that overlaps the one before), reads as the decoders
// read it. Each value sits in a buffer of exactly its size, so a read past its end shows under the
// address sanitizer.
TEST(DbTexts, EveryLengthAndEveryPlaceOfAWideByteReadAsTheDecodersDo)
{
    DbTexts texts;
    for (int length = 1; length <= 40; ++length) {
        for (int wide = -1; wide < length; ++wide) {
            std::vector<char> bytes(static_cast<std::size_t>(length));
            for (int i = 0; i < length; ++i) {
                bytes[std::size_t(i)] = char('0' + (i * 7) % 75);
            }
            if (wide >= 0) {
                bytes[std::size_t(wide)] = char(0xE9);
            }
            const QString utf8 = texts.utf8(bytes.data(), length);
            const QString latin1 = texts.latin1(bytes.data(), length);
            EXPECT_EQ(utf8, QString::fromUtf8(bytes.data(), length)) << length << " " << wide;
            EXPECT_EQ(latin1, QString::fromLatin1(bytes.data(), length)) << length << " " << wide;
            EXPECT_EQ(utf8.utf16()[utf8.size()], 0) << length << " " << wide;
            EXPECT_EQ(latin1.utf16()[latin1.size()], 0) << length << " " << wide;
        }
    }
}

TEST(DbTexts, ValuesOutliveTheirNeighboursChangesAndTheirMaker)
{
    std::vector<QString> read;
    std::vector<QString> expected;
    {
        auto texts = std::make_unique<DbTexts>();
        // Over several blocks, and one value longer than a block.
        for (int i = 0; i < 3 * int(DbTexts::kBlockUnits) / 10; ++i) {
            const QByteArray bytes = QByteArray::number(i) + "-é";
            read.push_back(texts->utf8(bytes.constData(), bytes.size()));
            expected.push_back(QString::fromUtf8(bytes));
        }
        const QByteArray large(int(DbTexts::kBlockUnits) + 7, 'L');
        read.push_back(texts->utf8(large.constData(), large.size()));
        expected.push_back(QString::fromUtf8(large));
        const QByteArray after("after");
        read.push_back(texts->utf8(after.constData(), after.size()));
        expected.push_back(QStringLiteral("after"));
    }
    // Growing or rewriting one value leaves the ones beside it as they were.
    read[10] += QStringLiteral(" and more");
    expected[10] += QStringLiteral(" and more");
    read[11][0] = QLatin1Char('#');
    expected[11][0] = QLatin1Char('#');
    ASSERT_EQ(read.size(), expected.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        ASSERT_EQ(read[i], expected[i]) << i;
    }
    // The last holder of a block may grow its value in place, over what was a neighbour's.
    QString alone = read[20];
    read.clear();
    alone += QStringLiteral("!");
    EXPECT_EQ(alone, expected[20] + QStringLiteral("!"));
}

// A block is counted once for all its strings: when the maker is gone and one string is left over
// a block, that string holds it alone (a count left over would keep the block forever; one too
// few would free it under a live string, which the sanitizer run catches).
TEST(DbTexts, TheLastStringOverABlockHoldsItAlone)
{
    const QByteArray bom("\xEF\xBB\xBF");
    std::vector<QString> read;
    {
        DbTexts texts;
        // Strings of a terminator alone (a byte order mark decodes to nothing), then enough to
        // start a second block.
        for (int i = 0; i < 100; ++i) {
            read.push_back(texts.utf8(bom.constData(), bom.size()));
        }
        for (int i = 0; i < int(DbTexts::kBlockUnits) / 4; ++i) {
            const QByteArray bytes = QByteArray::number(i);
            read.push_back(texts.utf8(bytes.constData(), bytes.size()));
        }
        EXPECT_FALSE(read.front().isDetached());
    }
    QString first = read.front();
    QString last = read.back();
    read.clear();
    EXPECT_TRUE(first.isEmpty());
    EXPECT_TRUE(first.isDetached());
    EXPECT_EQ(last, QString::number(int(DbTexts::kBlockUnits) / 4 - 1));
    EXPECT_TRUE(last.isDetached());
}

} // namespace
} // namespace qm
