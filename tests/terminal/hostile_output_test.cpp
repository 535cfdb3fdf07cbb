// Host output written to break or stall the terminal, against the real model over libvterm.
#include "terminal/output_batcher.h"
#include "terminal/vterm_glyphs.h"
#include "terminal/vterm_terminal_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <ctime>

#include <algorithm>
#include <chrono>

namespace qm {
namespace {

QByteArray utf8(char32_t cp, int times = 1)
{
    return QString::fromUcs4(&cp, 1).toUtf8().repeated(times);
}

// The screen as libvterm keeps it: the cursor on it and no glyph wider than two columns.
void expectSound(const VtermTerminalModel& terminal, const std::string& what)
{
    EXPECT_GE(terminal.cursorRow(), 0) << what;
    EXPECT_LT(terminal.cursorRow(), terminal.rows()) << what;
    EXPECT_GE(terminal.cursorColumn(), 0) << what;
    EXPECT_LT(terminal.cursorColumn(), terminal.columns()) << what;
    for (int i = 0; i < terminal.lineCount(); ++i) {
        for (const TerminalCell& cell : terminal.line(i).cells) {
            ASSERT_LE(cell.width, 2) << what << ", line " << i;
        }
    }
}

struct Size {
    int columns;
    int rows;
};
constexpr Size kSizes[] = {{2, 1}, {3, 2}, {80, 24}, {500, 300}};

TEST(HostileOutput, MarksThatTheEmulatorCountsAsWideNeverMakeAGlyphWiderThanTwoColumns)
{
    const struct {
        const char* what;
        QByteArray output;
    } cases[] = {
        {"a and 40 wide marks", "a" + utf8(0x302e, 40)},
        {"a decomposed ga", QByteArray::fromHex("e3818be38299")},
        {"a wide character and every wide mark", utf8(0x304b) + utf8(0x302a) + utf8(0x302f) + utf8(0x3099) + utf8(0x309a)},
        {"marks alone", utf8(0x302e, 8)},
        {"marks after a cursor move", "ab\x1b[H" + utf8(0x302e, 8)},
        {"marks split across writes", "a\x1b[m" + utf8(0x3099, 3)},
    };
    for (const Size size : kSizes) {
        for (const auto& c : cases) {
            const std::string what = std::string(c.what) + " on " + std::to_string(size.columns) + "x"
                + std::to_string(size.rows);
            VtermTerminalModel terminal(QString(), size.columns, size.rows);
            terminal.write(c.output);
            terminal.write(c.output + "\r\n" + c.output);
            expectSound(terminal, what);
        }
    }

    // What combines stays on its character while the glyph fits.
    VtermTerminalModel terminal(QString(), 10, 2);
    terminal.write("e" + utf8(0x301) + "x");
    EXPECT_EQ(terminal.line(0).cells[0].width, 1);
    EXPECT_EQ(terminal.line(0).cells[1].codePoint, U'x') << "the accent joined the e";
}

TEST(HostileOutput, GlyphWidthsAreLibvtermsOwn)
{
    const struct {
        char32_t cp;
        bool combining;
        int width;
    } cases[] = {
        {U'\u00e9', false, 1}, {U'\u0301', true, 0}, {U'\u302e', true, 2}, {U'\u3099', true, 2},
        {U'\u1734', true, 0},  {U'\u304b', false, 2}, {U'\u4e2d', false, 2}, {U'\U0001F600', false, 2},
    };
    for (const auto& c : cases) {
        const VtermGlyph glyph = vtermGlyph(c.cp);
        EXPECT_EQ(glyph.combining, c.combining) << std::hex << unsigned(c.cp);
        EXPECT_EQ(glyph.width, c.width) << std::hex << unsigned(c.cp);
    }
}

TEST(HostileOutput, AWriteOfMegabytesIsFedInSlices)
{
    // A restored pane capture of 2.1 MB without a line break comes as one write.
    const QByteArray capture = QByteArray("x\xc3\xa9\xe4\xb8\xad").repeated(350000);
    for (const Size size : {Size{80, 24}, Size{500, 300}}) {
        VtermTerminalModel terminal(QString(), size.columns, size.rows, 100);
        terminal.write(capture);
        expectSound(terminal, "a 2.1 MB write");
        EXPECT_EQ(terminal.scrollbackCount(), 100);
    }
}

TEST(HostileOutput, ARepeatOfAMarkStaysCheap)
{
    VtermTerminalModel terminal(QString(), 80, 24);
    QElapsedTimer clock;
    clock.start();
    terminal.write("a" + utf8(0x1734) + QByteArray("\x1b[99b").repeated(13106));
    EXPECT_LT(clock.elapsed(), 1000);
    expectSound(terminal, "REP after a mark");
    EXPECT_EQ(terminal.lineText(0), QString(80, QLatin1Char('a'))) << "the repeated character is the one before the mark";
}

TEST(HostileOutput, AStatusRequestForAnUnknownSettingGetsTheInvalidAnswer)
{
    VtermTerminalModel terminal;
    QByteArray answered;
    terminal.onOutput = [&](QByteArrayView bytes) { answered += bytes.toByteArray(); };
    const struct {
        QByteArray request;
        QByteArray answer;
    } cases[] = {
        {QByteArray::fromHex("1b502471781b5c"), "\x1bP0$r\x1b\\"},
        {"\x1bP$q\x1b\\", "\x1bP0$r\x1b\\"},
        {"\x1bP$qm" + QByteArray(100, 'm') + "\x1b\\", "\x1bP0$r\x1b\\"},
        {"\x1bP$qm\x07", "\x1bP1$rm\x1b\\"},
        {"\x1b[2;5r\x1bP$qr\x1b\\", "\x1bP1$r2;5r\x1b\\"},
    };
    for (const auto& c : cases) {
        answered.clear();
        terminal.write(c.request);
        EXPECT_EQ(answered, c.answer) << c.request.toHex().constData();
    }
    // Cut anywhere, the answer is the same.
    const QByteArray request = QByteArray::fromHex("1b502471781b5c");
    for (int cut = 1; cut < request.size(); ++cut) {
        answered.clear();
        terminal.write(request.first(cut));
        terminal.write(request.sliced(cut));
        EXPECT_EQ(answered, "\x1bP0$r\x1b\\") << "cut at " << cut;
    }
}

// A device control string that is not a status request is passed on whole, so the emulator
// never sees its tail as a request of its own, wherever the writes (or the model's slices) cut it.
TEST(HostileOutput, AStringSplitAcrossWritesNeverBecomesAStatusRequest)
{
    const QByteArray dcs = "\x1bPx$qq\x1b\\";
    for (qsizetype cut = 1; cut < dcs.size(); ++cut) {
        VtermTerminalModel terminal(QString(), 20, 4);
        QByteArray answered;
        terminal.onOutput = [&](QByteArrayView bytes) { answered += bytes.toByteArray(); };
        terminal.write(dcs.first(cut));
        terminal.write(dcs.sliced(cut));
        EXPECT_TRUE(answered.isEmpty()) << "cut at " << cut << ": " << answered.toHex().constData();
        expectSound(terminal, "split string");
    }
    // The model feeds the emulator in slices of 16 KiB: a string across that boundary.
    for (const qsizetype before : {16381, 16383, 16384, 16385}) {
        VtermTerminalModel terminal(QString(), 80, 24);
        QByteArray answered;
        terminal.onOutput = [&](QByteArrayView bytes) { answered += bytes.toByteArray(); };
        terminal.write(QByteArray(before, 'a') + dcs + "\x1bP$qz\x1b\\");
        EXPECT_EQ(answered, "\x1bP0$r\x1b\\") << before << " bytes before";
    }
}

// Every input that has broken the emulator, at the narrowest widths, whole and cut in two.
TEST(HostileOutput, KnownBadOutputsAreSoundOnTheNarrowestScreens)
{
    const struct {
        const char* what;
        QByteArray output;
    } cases[] = {
        {"single shift before a UTF-8 character and a wide mark", "\x1b*0\x1bN" + utf8(0x200b) + utf8(0x302e)},
        {"single shift three", "\x1b*0\x1b+0\x1bO" + utf8(0x4e2d) + utf8(0x302e, 3)},
        {"a and wide marks", "a" + utf8(0x302e, 40)},
        {"a decomposed ga", QByteArray::fromHex("e3818be38299")},
        {"a wide character and every wide mark", utf8(0x304b) + utf8(0x302a) + utf8(0x302f) + utf8(0x3099) + utf8(0x309a)},
        {"marks after a cursor move", "ab\x1b[H" + utf8(0x302e, 8)},
        {"REP after a mark", "a" + utf8(0x1734) + "\x1b[99b"},
        {"a split device control string", "\x1bPx$qq\x1b\\" "b"},
        {"a region and a cursor past it", "\x1b[2;8r\x1b[9;30H\x1b" "7\x1b[?1049h\x1b" "8x"},
    };
    for (int columns = 1; columns <= 4; ++columns) {
        for (int rows = 1; rows <= 2; ++rows) {
            for (const auto& c : cases) {
                const std::string what = std::string(c.what) + " on " + std::to_string(columns) + "x" + std::to_string(rows);
                for (qsizetype cut = 0; cut < c.output.size(); ++cut) {
                    VtermTerminalModel terminal(QString(), columns, rows);
                    terminal.write(c.output.first(cut));
                    terminal.write(c.output.sliced(cut));
                    terminal.write(c.output);
                    expectSound(terminal, what + ", cut at " + std::to_string(cut));
                }
            }
        }
    }
}

TEST(HostileOutput, AResizeInsideAStringLeavesTheStringWhole)
{
    const struct {
        QByteArray start;
        QByteArray end;
        QString title;
    } cases[] = {
        {"\x1b]2;abc", "def\x07", QStringLiteral("abcdef")},
        {"\x1b]2;abc\x1b", "\\", QStringLiteral("abc")},
        {"\x1bPq#0;2;0;0;0", "#0!20~\x1b\\", QString()},
    };
    for (const auto& c : cases) {
        VtermTerminalModel terminal(QString(), 40, 10);
        terminal.write("\x1b[2;8r\x1b[9;30H");
        terminal.write(c.start);
        terminal.resize(20, 5);
        terminal.write(c.end);
        terminal.write("x");
        EXPECT_EQ(terminal.title(), c.title) << c.start.constData();
        EXPECT_EQ(terminal.allText().trimmed(), QStringLiteral("x")) << "nothing of the string on the screen";
        expectSound(terminal, "resize in a string");
        // The region set for the old size was reset once the string ended.
        terminal.write("\x1b[H\n\n\n\n\n\n\n");
        expectSound(terminal, "line feeds after");
    }
}

// Shrinking the screen pushes the lines down to the last written one into the scrollback and moves
// the cursor up with them: above the top when it stood higher. Inside a string it cannot be put
// back yet, but the cursor the model shows is on the screen all the same.
TEST(HostileOutput, TheCursorIsOnTheScreenWhileAResizeInsideAStringWaitsForItsEnd)
{
    for (const QByteArray& start : {QByteArray("\x1b]2;abc"), QByteArray("\x1bPq#0")}) {
        VtermTerminalModel terminal(QString(), 40, 24);
        terminal.write("\x1b[20;35Hlow\x1b[1;1H");
        terminal.write(start);
        terminal.resize(20, 5);
        expectSound(terminal, "shrunk in a string");
        terminal.resize(30, 3);
        expectSound(terminal, "shrunk again in the string");
        terminal.write("\x1b\\x");
        expectSound(terminal, "after the string");
        EXPECT_EQ(terminal.lineText(terminal.scrollbackCount() + terminal.cursorRow()).trimmed(), QStringLiteral("x"));
    }
}

// This thread's processor time in milliseconds. Time spent waiting for a processor on a busy
// machine is not the loop's own doing, so the stall is measured in what the thread ran.
qint64 threadMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Runs the event loop until the batcher has written everything; returns the longest time the
// loop ran without getting back to a timer meant to fire every 5 ms.
qint64 longestStall(TerminalOutputBatcher& batcher, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = threadMs();
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = threadMs();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start();
    while (batcher.hasBacklog() && clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longest = std::max(longest, threadMs() - last);
    }
    return longest;
}

TEST(HostileOutput, NoOutputKeepsTheEventLoopBusyForMoreThanATenthOfASecond)
{
    // Each is cheap to send and, written in one go, keeps a 500x300 screen busy for well over a
    // second (a sanitizer build, several times slower, needs less for that).
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kShare = 4;
#else
    constexpr int kShare = 1;
#endif
    const struct {
        const char* what;
        QByteArray output;
    } cases[] = {
        {"screen alignment tests", QByteArray("\x1b#8").repeated(1200 / kShare)},
        {"full resets", QByteArray("\x1b" "c").repeated(2500 / kShare)},
        {"line feeds", QByteArray("\n").repeated(16000 / kShare)},
        {"line feeds inside a title", "\x1b]2;" + QByteArray("\n").repeated(4000 / kShare) + "\x07"},
        {"line feeds inside a sequence", "\x1b[" + QByteArray("\n").repeated(16000 / kShare) + "m"},
    };
    for (const auto& c : cases) {
        VtermTerminalModel terminal(QString(), 500, 300, 1000);
        TerminalOutputBatcher batcher(terminal);
        batcher.add(c.output);
        const qint64 stall = longestStall(batcher, 120000);
        EXPECT_FALSE(batcher.hasBacklog()) << c.what;
        EXPECT_LT(stall, 100) << c.what;
        expectSound(terminal, c.what);
    }
}

TEST(HostileOutput, WritingInBudgetedPiecesDrawsWhatOneWriteDraws)
{
    const QByteArray output = QByteArray("ab\xe4\xb8\xad\x1b[31mc\x1b]2;t\nt\x07\n\x1b#8\x1b[5;5H") + utf8(0x302e, 3)
        + "\x1bP$qx\x1b\\tail";
    const QByteArray many = output.repeated(2000);
    VtermTerminalModel whole(QString(), 30, 8);
    QByteArray wholeAnswers;
    whole.onOutput = [&](QByteArrayView bytes) { wholeAnswers += bytes.toByteArray(); };
    whole.write(many);

    VtermTerminalModel pieces(QString(), 30, 8);
    QByteArray pieceAnswers;
    pieces.onOutput = [&](QByteArrayView bytes) { pieceAnswers += bytes.toByteArray(); };
    QByteArrayView rest(many);
    int writes = 0;
    while (!rest.isEmpty()) {
        // A deadline already passed: each write takes what it does before it first looks.
        const qsizetype taken = pieces.writeUntil(rest, std::chrono::steady_clock::now());
        ASSERT_GT(taken, 0);
        rest = rest.sliced(taken);
        ++writes;
    }
    EXPECT_GT(writes, 1);
    EXPECT_EQ(pieces.allText(), whole.allText());
    EXPECT_EQ(pieces.title(), whole.title());
    EXPECT_EQ(pieceAnswers, wholeAnswers);
    EXPECT_EQ(pieces.cursorRow(), whole.cursorRow());
    EXPECT_EQ(pieces.cursorColumn(), whole.cursorColumn());
}

} // namespace
} // namespace qm
