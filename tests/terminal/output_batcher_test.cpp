#include "terminal/output_batcher.h"
#include "terminal/terminal_model.h"
#include "support/wait.h"

#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace qm {
namespace {

struct Recorder {
    QStringList writes;
    TerminalOutputBatcher batcher{[this](const QString& text) { writes.append(text); }};
};

TEST(TerminalOutputBatcher, BurstOfSmallReadsIsOneWriteAfterTheDelay)
{
    Recorder r;
    for (int i = 0; i < 50; ++i) {
        r.batcher.add("ab");
    }
    r.batcher.addText(QStringLiteral("!"));
    EXPECT_TRUE(r.writes.isEmpty()) << "nothing is written before the timer fires";
    ASSERT_TRUE(test::waitUntil([&] { return !r.writes.isEmpty(); }, 1000));
    test::waitUntil([] { return false; }, 30);
    ASSERT_EQ(r.writes.size(), 1);
    EXPECT_EQ(r.writes[0], QString(QStringLiteral("ab")).repeated(50) + QLatin1Char('!'));
}

TEST(TerminalOutputBatcher, SplitCharacterIsWrittenOnceWholeAndInvalidBytesBecomeReplacement)
{
    struct Case {
        const char* name;
        std::vector<QByteArray> chunks;
        QString expected;
    };
    const std::vector<Case> cases{
        {"three-byte character over two reads", {"x\xe2\x82", "\xacy"}, QStringLiteral("x\u20acy")},
        {"four-byte character byte by byte", {"\xf0", "\x9f", "\x98", "\x80"}, QString::fromUtf8("\xf0\x9f\x98\x80")},
        {"invalid byte", {"a\xffz"}, QStringLiteral("a\ufffdz")},
        {"truncated sequence before ASCII", {"\xe2\x82", "q"}, QStringLiteral("\ufffdq")},
        {"lead byte alone before ASCII", {"\xe2", "qq"}, QStringLiteral("\ufffdqq")},
        {"stray continuation bytes", {"a\x82", "\x82" "b"}, QStringLiteral("a\ufffdb")},
    };
    for (const Case& c : cases) {
        Recorder r;
        for (const QByteArray& chunk : c.chunks) {
            r.batcher.add(chunk);
            r.batcher.flush(); // even a forced flush never writes half a character
        }
        // How many U+FFFD one broken sequence gives is the decoder's choice; no other byte may be lost.
        QString written = r.writes.join(QString());
        written.replace(QRegularExpression(QStringLiteral("\uFFFD+")), QStringLiteral("\uFFFD"));
        EXPECT_EQ(written, c.expected) << c.name;
        for (const QString& w : r.writes) {
            EXPECT_FALSE(w.isEmpty()) << c.name;
            EXPECT_FALSE(w.back().isHighSurrogate()) << c.name;
        }
    }
}

TEST(TerminalOutputBatcher, LargeBurstIsWrittenAtOnceWithoutWaiting)
{
    Recorder r;
    r.batcher.add(QByteArray(300000, 'a'));
    ASSERT_EQ(r.writes.size(), 1) << "written in the add call itself";
    EXPECT_EQ(r.writes[0].size(), 300000);

    // Exactly at the limit (262143 units) waits for the timer; one more unit flushes at once.
    Recorder edge;
    edge.batcher.add(QByteArray(TerminalOutputBatcher::kSizeLimit - 1, 'b'));
    EXPECT_TRUE(edge.writes.isEmpty());
    edge.batcher.add("c");
    EXPECT_EQ(edge.writes.size(), 1);

    // System text has no size check.
    Recorder text;
    text.batcher.addText(QString(300000, QLatin1Char('d')));
    EXPECT_TRUE(text.writes.isEmpty());
}

TEST(TerminalOutputBatcher, NothingReachesTheTerminalAfterDispose)
{
    Recorder r;
    r.batcher.add("kept");
    r.batcher.add("\xe2\x82"); // unfinished character: dropped on dispose
    r.batcher.dispose();
    EXPECT_EQ(r.writes, QStringList{QStringLiteral("kept")});
    r.batcher.add("late");
    r.batcher.addText(QStringLiteral("late"));
    r.batcher.flush();
    test::waitUntil([] { return false; }, 30);
    EXPECT_EQ(r.writes, QStringList{QStringLiteral("kept")});
}

TEST(TerminalOutputBatcher, FeedsTheTerminalModel)
{
    TerminalModel terminal;
    TerminalOutputBatcher batcher(terminal);
    batcher.add("hello \x1b[31mred\x1b[0m\r\nsecond");
    ASSERT_TRUE(test::waitUntil([&] { return terminal.lineText(1) == QStringLiteral("second"); }, 1000));
    EXPECT_EQ(terminal.lineText(0), QStringLiteral("hello red"));
}

} // namespace
} // namespace qm
