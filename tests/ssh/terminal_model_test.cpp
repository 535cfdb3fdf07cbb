/*
 * Feeds text and escape sequences into a TerminalModel and checks the screen, the scrollback and
 * the callbacks, without a session or an event loop. Line indices run through the scrollback first
 * and then the screen, so index 0 is the oldest line still kept, or the top row when the
 * scrollback is empty.
 */
#include "ssh/terminal_model.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(TerminalModel, LinesScrolledOffTheTopGoToTheBoundedScrollback)
{
    TerminalModel terminal(QString(), 20, 3, 5);
    for (int i = 1; i <= 10; ++i) {
        terminal.write(QStringLiteral("line %1\r\n").arg(i));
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
    TerminalModel terminal(QString(), 10, 2);
    // On two rows the break after x already pushes the styled line off the top, so it is index 0;
    // the break after y pushes x behind it.
    terminal.write(QStringLiteral("\x1b[1;38;5;200mA\x1b[0m\u4e2dB\r\nx\r\ny\r\n"));
    ASSERT_GE(terminal.scrollbackCount(), 1);
    const TerminalLine line = terminal.line(0);
    ASSERT_GE(line.cells.size(), 4u);
    EXPECT_EQ(line.cells[0].codePoint, U'A');
    EXPECT_TRUE(line.cells[0].flags & TerminalCell::bold);
    EXPECT_EQ(line.cells[0].foreground, (TerminalColor{TerminalColor::Kind::indexed, 200, 0, 0}));
    EXPECT_EQ(line.cells[1].codePoint, U'\u4e2d');
    EXPECT_EQ(line.cells[1].width, 2);
    // The second column of a wide character is a cell of its own with width 0, which text() leaves
    // out: four cells, three characters.
    EXPECT_EQ(line.cells[2].width, 0);
    EXPECT_EQ(line.text(), QStringLiteral("A\u4e2dB"));
}

TEST(TerminalModel, GrowingTheScreenPullsLinesBackFromScrollback)
{
    TerminalModel terminal(QString(), 20, 2);
    terminal.write(QStringLiteral("\x1b[32mone\x1b[0m\r\ntwo\r\nthree"));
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
    // Had the zero width been taken, the next call would be a change too and the count would reach
    // 3.
    terminal.resize(0, 4);
    terminal.resize(20, 4);
    EXPECT_EQ(resized, 1) << "invalid and unchanged sizes are ignored";
}

TEST(TerminalModel, AnswersAndInputGoToTheOutputCallback)
{
    TerminalModel terminal;
    QStringList sent;
    terminal.onOutput = [&](const QString& text) { sent.append(text); };
    // After "ab" the cursor is in row 1, column 3, counted from 1, hence the answer 1;3.
    terminal.write(QStringLiteral("ab\x1b[6n")); // cursor position report
    terminal.input(QStringLiteral("ls\r"));
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0], QStringLiteral("\x1b[1;3R"));
    EXPECT_EQ(sent[1], QStringLiteral("ls\r"));

    sent.clear();
    terminal.paste(QStringLiteral("p"));
    EXPECT_EQ(sent.join(QString()), QStringLiteral("p"));
    sent.clear();
    // Turns on bracketed paste: from here a paste is wrapped in markers, while the same paste
    // above went out bare.
    terminal.write(QStringLiteral("\x1b[?2004h"));
    terminal.paste(QStringLiteral("p"));
    EXPECT_EQ(sent.join(QString()), QStringLiteral("\x1b[200~p\x1b[201~"));
}

TEST(TerminalModel, AlternateScreenLeavesScrollbackAlone)
{
    TerminalModel terminal(QString(), 20, 2);
    terminal.write(QStringLiteral("kept\r\n"));
    terminal.write(QStringLiteral("\x1b[?1049h"));
    for (int i = 0; i < 10; ++i) {
        terminal.write(QStringLiteral("full screen %1\r\n").arg(i));
    }
    // Ten lines ran over two rows, yet none was kept, because the alternate screen was showing.
    EXPECT_EQ(terminal.scrollbackCount(), 0);
    terminal.write(QStringLiteral("\x1b[?1049l"));
    EXPECT_EQ(terminal.lineText(0), QStringLiteral("kept"));
}

TEST(TerminalModel, TitleFromTheHost)
{
    TerminalModel terminal;
    int changes = 0;
    terminal.onChanged = [&] { ++changes; };
    // The BEL ends the title, so x is ordinary text; title and text arrive in one write and give
    // one onChanged.
    terminal.write(QStringLiteral("\x1b]0;build@host\x07x"));
    EXPECT_EQ(terminal.title(), QStringLiteral("build@host"));
    EXPECT_EQ(changes, 1);
}

} // namespace
} // namespace qm
