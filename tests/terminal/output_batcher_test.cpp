/*
 * Checks when TerminalOutputBatcher lets bytes out, how it groups them and how it repairs broken
 * UTF-8. Most tests give it a callback that stores each write separately, so they can compare the
 * number of writes as well as the bytes; the last one connects it to a real terminal model. Output
 * leaves by three routes: a short timer, a size limit checked inside add, and an explicit flush or
 * dispose. The timer route needs waitUntil, while the other two are checked straight after the
 * call.
 */
#include "terminal/output_batcher.h"
#include "terminal/vterm_terminal_model.h"
#include "support/wait.h"

#include <QByteArrayList>

#include <gtest/gtest.h>

namespace qm {
namespace {

// The callback captures this, so a Recorder must stay where it was built. The list is declared
// before the batcher and so outlives it, which keeps a write made during the batcher's destruction
// valid.
struct Recorder {
    QByteArrayList writes;
    TerminalOutputBatcher batcher{[this](QByteArrayView bytes) { writes.append(bytes.toByteArray()); }};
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
    // The predicate is never true, so this waits out the full 30 ms and gives a second, unwanted
    // write time to show up.
    test::waitUntil([] { return false; }, 30);
    ASSERT_EQ(r.writes.size(), 1);
    EXPECT_EQ(r.writes[0], QByteArray("ab").repeated(50) + '!');
}

TEST(TerminalOutputBatcher, SplitCharacterIsWrittenOnceWholeAndInvalidBytesBecomeReplacement)
{
    struct Case {
        const char* name;
        std::vector<QByteArray> chunks;
        QByteArray expected; // U+FFFD written as "~"
    };
    // A truncated but well-begun sequence gives one mark (E2 82 before "q"), while bytes that
    // cannot belong together give one each: ED cannot be followed by A0, so ED A0 80 gives three.
    // Literals such as "\x82" "b" are split because the b would otherwise be read as a hex digit
    // of the escape.
    const std::vector<Case> cases{
        {"three-byte character over two reads", {"x\xe2\x82", "\xacy"}, "x\xe2\x82\xacy"},
        {"four-byte character byte by byte", {"\xf0", "\x9f", "\x98", "\x80"}, "\xf0\x9f\x98\x80"},
        {"four-byte character over reads of two and one", {"\xf0\x9f", "\x98", "\x80z"}, "\xf0\x9f\x98\x80z"},
        {"invalid byte", {"a\xffz"}, "a~z"},
        {"invalid byte after a long ASCII run", {"0123456789abcdef\xff" "ghijklmnopq"}, "0123456789abcdef~ghijklmnopq"},
        {"truncated sequence before ASCII", {"\xe2\x82", "q"}, "~q"},
        {"lead byte alone before ASCII", {"\xe2", "qq"}, "~qq"},
        {"held lead byte, then text and another split character", {"\xe2", "A\xe2\x82", "\xac"}, "~A\xe2\x82\xac"},
        {"stray continuation bytes, one mark each", {"a\x82", "\x82" "b"}, "a~~b"},
        {"overlong form", {"\xc0\xaf!"}, "~~!"},
        {"surrogate", {"\xed\xa0\x80!"}, "~~~!"},
        {"above U+10FFFF", {"\xf4\x90\x80\x80!"}, "~~~~!"},
        {"lead byte that starts nothing", {"\xf8\x88\x80\x80\x80"}, "~~~~~"},
    };
    for (const Case& c : cases) {
        Recorder r;
        for (const QByteArray& chunk : c.chunks) {
            r.batcher.add(chunk);
            r.batcher.flush(); // even a forced flush never writes half a character
        }
        for (const QByteArray& w : r.writes) {
            EXPECT_FALSE(w.isEmpty()) << c.name;
            // fromUtf8 turns invalid bytes into U+FFFD, so the round trip changes any write that
            // holds half a character.
            EXPECT_EQ(QString::fromUtf8(w).toUtf8(), w) << c.name << ": every write is whole, valid UTF-8";
        }
        QByteArray written = r.writes.join();
        // No input contains a tilde, so each one in the result stands for a replacement.
        written.replace("\xef\xbf\xbd", "~");
        EXPECT_EQ(written, c.expected) << c.name;
    }
}

TEST(TerminalOutputBatcher, LargeBurstIsWrittenAtOnceWithoutWaiting)
{
    Recorder r;
    r.batcher.add(QByteArray(300000, 'a'));
    ASSERT_EQ(r.writes.size(), 1) << "written in the add call itself";
    EXPECT_EQ(r.writes[0].size(), 300000);

    // Exactly at the limit (262143 bytes) waits for the timer; one more byte flushes at once.
    Recorder edge;
    edge.batcher.add(QByteArray(TerminalOutputBatcher::kSizeLimit - 1, 'b'));
    EXPECT_TRUE(edge.writes.isEmpty());
    // The limit applies to the total held, not to the size of one add: a single byte is enough
    // here.
    edge.batcher.add("c");
    EXPECT_EQ(edge.writes.size(), 1);

    // System text has no size check.
    Recorder text;
    text.batcher.addText(QString(300000, QLatin1Char('d')));
    EXPECT_TRUE(text.writes.isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return !text.writes.isEmpty(); }, 1000));
    EXPECT_EQ(text.writes, QByteArrayList{QByteArray(300000, 'd')});
    text.writes.clear();
    text.batcher.addText(QStringLiteral("caf\u00e9 \u4e2d"));
    text.batcher.flush();
    EXPECT_EQ(text.writes, QByteArrayList{"caf\xc3\xa9 \xe4\xb8\xad"});
}

TEST(TerminalOutputBatcher, NothingReachesTheTerminalAfterDispose)
{
    Recorder r;
    r.batcher.add("kept");
    r.batcher.add("\xe2\x82"); // unfinished character: dropped on dispose
    // What was complete is still written by dispose, and the two held bytes do not even become a
    // replacement mark.
    r.batcher.dispose();
    EXPECT_EQ(r.writes, QByteArrayList{"kept"});
    r.batcher.add("late");
    r.batcher.addText(QStringLiteral("late"));
    r.batcher.flush();
    test::waitUntil([] { return false; }, 30);
    EXPECT_EQ(r.writes, QByteArrayList{"kept"});
}

TEST(TerminalOutputBatcher, FeedsTheTerminalModel)
{
    VtermTerminalModel terminal;
    TerminalOutputBatcher batcher(terminal);
    batcher.add("hello \x1b[31mred\x1b[0m\r\nsecond");
    ASSERT_TRUE(test::waitUntil([&] { return terminal.lineText(1) == QStringLiteral("second"); }, 1000));
    EXPECT_EQ(terminal.lineText(0), QStringLiteral("hello red"));
}

} // namespace
} // namespace qm
