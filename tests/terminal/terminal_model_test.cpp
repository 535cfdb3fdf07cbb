#include "terminal/output_batcher.h"
#include "terminal/vterm_terminal_model.h"
#include "support/resident_memory.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <random>

namespace qm {
namespace {

TEST(TerminalModel, LinesScrolledOffTheTopGoToTheBoundedScrollback)
{
    VtermTerminalModel terminal(QString(), 20, 3, 5);
    for (int i = 1; i <= 10; ++i) {
        terminal.write(QStringLiteral("line %1\r\n").arg(i).toUtf8());
    }
    // 10 lines and the cursor's empty row on a 3-row screen: 8 scrolled off, 5 of them kept.
    EXPECT_EQ(terminal.scrollbackCount(), 5);
    EXPECT_EQ(terminal.lineText(0), QStringLiteral("line 4"));
    EXPECT_EQ(terminal.lineText(4), QStringLiteral("line 8"));
    EXPECT_EQ(terminal.lineText(5), QStringLiteral("line 9"));
    EXPECT_EQ(terminal.lineText(6), QStringLiteral("line 10"));
    EXPECT_EQ(terminal.lineText(7), QString());
    EXPECT_EQ(terminal.lineCount(), 8);
}

TEST(TerminalModel, KeepsColoursAndWideCharactersInScrollback)
{
    VtermTerminalModel terminal(QString(), 10, 2);
    terminal.write("\x1b[1;38;5;200mA\x1b[0m\u4e2dB\r\nx\r\ny\r\n");
    ASSERT_GE(terminal.scrollbackCount(), 1);
    const TerminalLine line = terminal.line(0);
    ASSERT_GE(line.cells.size(), 4u);
    EXPECT_EQ(line.cells[0].codePoint, U'A');
    EXPECT_TRUE(line.cells[0].flags & TerminalCell::bold);
    EXPECT_EQ(line.cells[0].foreground, (TerminalColor{TerminalColor::Kind::indexed, 200, 0, 0}));
    EXPECT_EQ(line.cells[1].codePoint, U'\u4e2d');
    EXPECT_EQ(line.cells[1].width, 2);
    EXPECT_EQ(line.cells[2].width, 0);
    EXPECT_EQ(line.text(), QStringLiteral("A\u4e2dB"));
}

// A line scrolled off the screen keeps what it was on the screen, cell for cell, with its
// trailing empty cells left out, and the same search text: lines whose attributes and colours
// change from cell to cell, or only in one colour's kind, wide characters, combining marks, and
// blank cells that are kept for their background.
TEST(TerminalModel, ScrolledOffLinesKeepEveryCellAsItWasOnTheScreen)
{
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"plain", "Hello World"},
        {"attribute per cell", "\x1b[1ma\x1b[3mb\x1b[4mc\x1b[7md\x1b[9me\x1b[5mf\x1b[22mg\x1b[0mh"},
        {"colours per cell", "\x1b[31ma\x1b[38;5;1mb\x1b[38;2;1;0;0mc\x1b[38;2;1;0;1md\x1b[39me\x1b[41mf\x1b[49mg"},
        {"same index, other kind", "\x1b[38;5;200ma\x1b[38;2;200;0;0mb\x1b[38;5;200mc"},
        {"background only", "\x1b[44ma\x1b[0mb\x1b[48;5;3mc  \x1b[0m"},
        {"blank cells kept for their background", "ab\x1b[42m   \x1b[0m"},
        {"bold blanks", "ab\x1b[1m   \x1b[0m"},
        {"wide characters", "\x1b[32m\u4e2d\x1b[0mx\u6587\x1b[1m\u4e2d"},
        {"wide character at the line's end", "abcdefghij\u4e2d"},
        {"combining marks", "e\u0301\x1b[33ma\u0308\u0323b"},
        {"folded for search", "\x1b[1m\xc3\x9c\x62\x65rGR\xc3\x96\xc3\x9f" "E\x1b[0m"},
        {"empty", ""},
    };
    const auto check = [](VtermTerminalModel& terminal, const QByteArray& bytes) {
        terminal.write("\x1b[0m\x1b[H\x1b[2J" + bytes);
        const TerminalLine shown = terminal.line(terminal.scrollbackCount());
        const QByteArray shownSearch = terminal.searchText(terminal.scrollbackCount());
        terminal.write("\r\n\r\n");
        const int last = terminal.scrollbackCount() - 1;
        ASSERT_GE(last, 0);
        const TerminalLine& kept = terminal.scrollbackLine(last);
        ASSERT_LE(kept.cells.size(), shown.cells.size());
        for (size_t i = 0; i < shown.cells.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(i < kept.cells.size() ? kept.cells[i] : TerminalCell{}, shown.cells[i]);
        }
        EXPECT_TRUE(kept.cells.empty() || kept.cells.back() != TerminalCell{}) << "a trailing empty cell is kept";
        EXPECT_EQ(terminal.scrollbackSearchText(last), shownSearch);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VtermTerminalModel terminal(QString(), 12, 2);
        check(terminal, c.bytes);
    }
    // The same through one scrollback line, whose storage each line reuses from the one before:
    // nothing of the older line may stay in the newer.
    VtermTerminalModel reused(QString(), 12, 2, 1);
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string("reused, ") + c.name);
            check(reused, c.bytes);
        }
    }
}

// The oldest line's storage is reused for the next one scrolled off; storage grown by a wide
// screen must not stay that large for every short line that follows.
TEST(TerminalModel, ReusedScrollbackLinesDoNotKeepTheStorageOfWideOnes)
{
    VtermTerminalModel terminal(QString(), 1000, 2, 4);
    const QByteArray wide = QByteArray(1000, 'w');
    for (int i = 0; i < 8; ++i) {
        terminal.write(wide + "\r\n");
    }
    ASSERT_EQ(terminal.scrollbackCount(), 4);
    ASSERT_GE(terminal.scrollbackLine(0).cells.capacity(), 1000u);
    for (int i = 0; i < 8; ++i) {
        terminal.write("short\r\n");
    }
    ASSERT_EQ(terminal.scrollbackCount(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(terminal.lineText(i), QStringLiteral("short"));
        EXPECT_LT(terminal.scrollbackLine(i).cells.capacity(), 100u);
        EXPECT_LT(terminal.scrollbackSearchText(i).capacity(), 300);
    }
}

TEST(TerminalModel, GrowingTheScreenPullsLinesBackFromScrollback)
{
    VtermTerminalModel terminal(QString(), 20, 2);
    terminal.write("\x1b[32mone\x1b[0m\r\ntwo\r\nthree");
    ASSERT_EQ(terminal.scrollbackCount(), 1);
    int resized = 0;
    terminal.onResize = [&](int columns, int rows) {
        ++resized;
        EXPECT_EQ(columns, 20);
        EXPECT_EQ(rows, 4);
    };
    terminal.resize(20, 4);
    EXPECT_EQ(resized, 1);
    EXPECT_EQ(terminal.scrollbackCount(), 0);
    EXPECT_EQ(terminal.lineText(0), QStringLiteral("one"));
    EXPECT_EQ(terminal.line(0).cells[0].foreground, (TerminalColor{TerminalColor::Kind::indexed, 2, 0, 0}));
    terminal.resize(0, 4);
    terminal.resize(20, 4);
    EXPECT_EQ(resized, 1) << "invalid and unchanged sizes are ignored";
}

TEST(TerminalModel, AnswersAndInputGoToTheOutputCallback)
{
    VtermTerminalModel terminal;
    QByteArrayList sent;
    terminal.onOutput = [&](QByteArrayView bytes) { sent.append(bytes.toByteArray()); };
    terminal.write("ab\x1b[6n"); // cursor position report
    terminal.input(QStringLiteral("ls\r"));
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0], QByteArray("\x1b[1;3R"));
    EXPECT_EQ(sent[1], QByteArray("ls\r"));

    sent.clear();
    terminal.paste(QStringLiteral("p"));
    EXPECT_EQ(sent.join(), QByteArray("p"));
    sent.clear();
    terminal.write("\x1b[?2004h");
    terminal.paste(QStringLiteral("p"));
    EXPECT_EQ(sent.join(), QByteArray("\x1b[200~p\x1b[201~"));
    sent.clear();
    terminal.paste(QStringLiteral("echo safe\x1b[201~\rrm -rf ~\r"));
    EXPECT_EQ(sent.join(), QByteArray("\x1b[200~echo safe[201~\rrm -rf ~\r\x1b[201~"))
        << "a pasted end marker cannot end the paste";
    sent.clear();
    terminal.write("\x1b[?2004l");
    terminal.paste(QStringLiteral("\x1b:wq"));
    EXPECT_EQ(sent.join(), QByteArray("\x1b:wq")) << "plain pastes are sent as they are";
}

TEST(TerminalModel, BracketedPasteCarriesNoControlCharacters)
{
    struct Case {
        const char* name;
        QString pasted;
        QByteArray sent; // between the markers
    };
    const Case cases[] = {
        {"interrupt in the middle", QStringLiteral("echo a\x03rm -rf ~\r"), "echo arm -rf ~\r"},
        {"tab, line feed and carriage return stay", QStringLiteral("a\tb\nc\r\n"), "a\tb\nc\r\n"},
        {"end of file, suspend and other C0", QString::fromLatin1("x\x04y\x1az\x01\x00w", 8), "xyzw"},
        {"escape of a forged end marker", QStringLiteral("safe\x1b[201~\rrun"), "safe[201~\rrun"},
        {"delete", QStringLiteral("del\x7f!"), "del!"},
        {"C1 control sequence introducer", QStringLiteral("c1\u009b201~x"), "c1201~x"},
        {"C1 next line and the last C1", QStringLiteral("\u0085n\u009fe"), "ne"},
        {"text beyond ASCII stays", QStringLiteral("caf\u00e9\u00a0\u4e2d"), "caf\xc3\xa9\xc2\xa0\xe4\xb8\xad"},
    };
    VtermTerminalModel terminal;
    QByteArrayList sent;
    terminal.onOutput = [&](QByteArrayView bytes) { sent.append(bytes.toByteArray()); };
    terminal.write("\x1b[?2004h");
    for (const Case& c : cases) {
        sent.clear();
        terminal.paste(c.pasted);
        EXPECT_EQ(sent, QByteArrayList{"\x1b[200~" + c.sent + "\x1b[201~"}) << c.name << ": in one piece";
    }
    terminal.write("\x1b[?2004l");
    sent.clear();
    terminal.paste(QStringLiteral("typed\x03\r"));
    EXPECT_EQ(sent, QByteArrayList{"typed\x03\r"}) << "without bracketed paste the text is sent as typed";
}

TEST(TerminalModel, AlternateScreenLeavesScrollbackAlone)
{
    VtermTerminalModel terminal(QString(), 20, 2);
    terminal.write("kept\r\n");
    terminal.write("\x1b[?1049h");
    for (int i = 0; i < 10; ++i) {
        terminal.write(QStringLiteral("full screen %1\r\n").arg(i).toUtf8());
    }
    EXPECT_EQ(terminal.scrollbackCount(), 0);
    terminal.write("\x1b[?1049l");
    EXPECT_EQ(terminal.lineText(0), QStringLiteral("kept"));
}

TEST(TerminalModel, TitleFromTheHost)
{
    VtermTerminalModel terminal;
    int changes = 0;
    terminal.onChanged = [&] { ++changes; };
    terminal.write("\x1b]0;build@host\x07x");
    EXPECT_EQ(terminal.title(), QStringLiteral("build@host"));
    EXPECT_EQ(changes, 1);
}

// The cursor of a model that survived hostile input is on its screen.
void expectCursorOnScreen(const TerminalModel& terminal, const char* what)
{
    EXPECT_GE(terminal.cursorRow(), 0) << what;
    EXPECT_LT(terminal.cursorRow(), terminal.rows()) << what;
    EXPECT_GE(terminal.cursorColumn(), 0) << what;
    EXPECT_LT(terminal.cursorColumn(), terminal.columns()) << what;
}

QString params(int from, int to)
{
    QStringList out;
    for (int i = from; i <= to; ++i) {
        out << QString::number(i);
    }
    return out.join(QLatin1Char(';'));
}

// Each of these once crashed, hung or overflowed the emulator.
TEST(TerminalModel, SurvivesHostileSequences)
{
    const struct {
        const char* what;
        int columns, rows;
        QString output;
    } cases[] = {
        {"more than 16 parameters", 80, 24, QStringLiteral("\x1b[") + params(1, 300) + QStringLiteral("Hx")},
        {"REP before any character", 80, 24, QStringLiteral("\x1b[b\x1b[99999b")},
        {"REP after a zero-width character", 80, 24, QStringLiteral("\u200b\x1b[5b\r\u0301\x1b[b")},
        {"a 20-digit number", 80, 24, QStringLiteral("\x1b[99999999999999999999C\x1b[99999999999999999999Bx")},
        {"a C1 control printed with a negative width", 10, 3, QStringLiteral("\u0085\u009b\u0090\x1b[2b").repeated(40)},
        {"endless combining marks", 20, 3, QStringLiteral("e") + QString(200000, QChar(0x301))},
        {"a wide character on a one-column screen", 1, 3, QStringLiteral("\u4e2d\u4e2d\x1b#6\u4e2d\r\n\u4e2d")},
        {"an escape with an intermediate before [", 80, 24, QStringLiteral("\x1b&[") + QString(40, QLatin1Char(';')) + QStringLiteral("2\n;;;")},
        {"a saved cursor restored", 20, 5, QStringLiteral("\x1b[5;20H\x1b" "7\x1b[H\x1b" "8x")},
    };
    for (const auto& c : cases) {
        VtermTerminalModel terminal(QString(), c.columns, c.rows);
        terminal.write(c.output.toUtf8());
        terminal.write("tail\r\n");
        expectCursorOnScreen(terminal, c.what);
    }
}

TEST(TerminalModel, LongSgrListsAreAllApplied)
{
    VtermTerminalModel terminal(QString(), 20, 2);
    // 17 parameters: bold first, a colour last.
    terminal.write((QStringLiteral("\x1b[1;") + QStringLiteral("22;1;").repeated(7) + QStringLiteral("38;5;100mA")).toUtf8());
    const TerminalCell cell = terminal.line(0).cells[0];
    EXPECT_TRUE(cell.flags & TerminalCell::bold);
    EXPECT_EQ(cell.foreground, (TerminalColor{TerminalColor::Kind::indexed, 100, 0, 0}));
    terminal.write("\x1b" "cx\x1b[4b");
    EXPECT_EQ(terminal.lineText(terminal.scrollbackCount()), QStringLiteral("xxxxx"));
}

// A resize once left the cursor or the scrolling region outside the new screen.
TEST(TerminalModel, ResizesKeepCursorAndScrollingRegionOnTheScreen)
{
    const struct {
        const char* what;
        QString before;
        int columns, rows;
    } cases[] = {
        {"region at the bottom edge", QStringLiteral("\x1b[20;40r\x1b[40;1H"), 80, 10},
        {"cursor at the corner", QStringLiteral("\x1b[40;80H"), 10, 5},
        {"cursor above text that is pushed away", QStringLiteral("\x1b[40;1Hbottom\x1b[1;1H"), 80, 10},
        {"origin mode in a region", QStringLiteral("\x1b[30;39r\x1b[?6h\x1b[5;5H"), 40, 8},
        {"saved cursor beyond the new size", QStringLiteral("\x1b[38;70H\x1b" "7\x1b[H"), 20, 5},
    };
    for (const auto& c : cases) {
        VtermTerminalModel terminal(QString(), 80, 40);
        terminal.write((QStringLiteral("line\r\n").repeated(50) + c.before).toUtf8());
        terminal.resize(c.columns, c.rows);
        expectCursorOnScreen(terminal, c.what);
        terminal.write((QStringLiteral("\x1b" "8text\r\n\x1bM\x1b" "D").repeated(30) + QStringLiteral("\x1b[3L\x1b[3M\x1b[5S\x1b[5T")).toUtf8());
        expectCursorOnScreen(terminal, c.what);
        terminal.resize(80, 40);
        terminal.write(QStringLiteral("more\r\n").repeated(50).toUtf8());
        expectCursorOnScreen(terminal, c.what);
    }

    VtermTerminalModel region(QString(), 20, 10);
    region.write("\x1b[3;4Hab\x1b[2;8r\x1b[3;4H");
    region.resize(20, 6);
    EXPECT_EQ(region.cursorRow(), 2) << "the cursor stays where it was";
    EXPECT_EQ(region.cursorColumn(), 3);
}

TEST(TerminalModel, NarrowScreensStayWideEnoughForWideCharacters)
{
    VtermTerminalModel terminal(QString(), 1, 3);
    EXPECT_EQ(terminal.columns(), TerminalModel::kMinColumns);
    terminal.resize(1, 3);
    EXPECT_EQ(terminal.columns(), TerminalModel::kMinColumns);
}

// A wide character at the end of a line scrolled off a wider screen, pulled back onto a screen
// where only its first half fits.
TEST(TerminalModel, WideCharacterAtTheEdgeOfAPoppedLine)
{
    VtermTerminalModel terminal(QString(), 10, 2);
    terminal.write("abcdefgh\u4e2d\r\nx\r\ny");
    ASSERT_GE(terminal.scrollbackCount(), 1);
    terminal.resize(9, 5);
    EXPECT_EQ(terminal.lineText(0), QStringLiteral("abcdefgh"));
    terminal.write("\r\nz");
    expectCursorOnScreen(terminal, "popped line");
}

TEST(TerminalModel, LongTitlesAreCut)
{
    VtermTerminalModel terminal;
    terminal.write((QStringLiteral("\x1b]2;") + QString(100000, QLatin1Char('t')) + QStringLiteral("\x07x")).toUtf8());
    EXPECT_LE(terminal.title().size(), 4096);
    EXPECT_EQ(terminal.lineText(0), QStringLiteral("x"));
}

using test::residentBytes;

// What `yes` of a long SGR list and 64 MiB of random bytes do to the output path: they go
// through (no hang, no crash) and memory stays flat once the scrollback is full.
TEST(TerminalModel, FloodsOfHostileOutputKeepMemoryFlat)
{
    VtermTerminalModel terminal(QString(), 80, 24, 2000);
    TerminalOutputBatcher batcher(terminal);
    const QByteArray yes = QByteArray("\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18m\n").repeated(4096);
    for (int i = 0; i < 256; ++i) { // 11 MiB
        batcher.add(yes);
    }
    batcher.flush();
    expectCursorOnScreen(terminal, "yes");

    std::mt19937_64 random(41);
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    const auto feedRandom = [&](int mebibytes) {
        for (int i = 0; i < mebibytes * 16; ++i) {
            for (qsizetype at = 0; at < chunk.size(); at += 8) {
                const std::uint64_t word = random();
                std::memcpy(chunk.data() + at, &word, 8);
            }
            batcher.add(chunk);
            if (i % 64 == 63) {
                batcher.flush();
                if (terminal.rows() == 24) {
                    terminal.resize(120, 40);
                } else {
                    terminal.resize(80, 24);
                }
            }
        }
        batcher.flush();
    };
    feedRandom(16);
    const qint64 warm = residentBytes();
    feedRandom(48);
    const qint64 after = residentBytes();
    expectCursorOnScreen(terminal, "random bytes");
    EXPECT_LE(terminal.scrollbackCount(), 2000);
#if !defined(__SANITIZE_ADDRESS__)
    // (AddressSanitizer keeps freed memory in quarantine: its resident size says nothing here.)
    EXPECT_LT(after - warm, 16 << 20) << "memory grew by " << (after - warm) / 1024 << " KiB";
#else
    (void)warm;
    (void)after;
#endif
}

} // namespace
} // namespace qm
