// Text from hosts, servers, pages, devices and agents as the program shows it.

#include "ui/kit/outside_text.h"

#include <QTextDocument>

#include <gtest/gtest.h>

namespace qm {
namespace {

// What a tooltip draws of `tip`: rich text when Qt takes it for that, else the text as written.
QString drawnTip(const QString& tip)
{
    // Makes the choice by the same Qt check that tooltips use. Markup that was not escaped would
    // be read as tags and vanish from the plain text, so comparing the result with the original
    // name reveals it.
    if (!Qt::mightBeRichText(tip)) {
        return tip;
    }
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

TEST(OutsideText, OneLineDropsBidiControlsAndBlanksBreaks)
{
    struct Case {
        const char* why;
        QString text;
        QString shown;
    };
    // Direction controls are dropped without a trace, while line breaks and other controls each
    // become one blank. Blanks are not merged: "\r\t" leaves two. Of an escape sequence only the
    // escape character itself is replaced, so "[31m" stays readable.
    const std::vector<Case> cases{
        {"a right-to-left override", QStringLiteral("echo hello \u202E#; touch X"), QStringLiteral("echo hello #; touch X")},
        {"isolates and marks", QStringLiteral("a\u2066b\u2069c\u200Fd\u061C"), QStringLiteral("abcd")},
        {"line breaks and tabs", QStringLiteral("one\ntwo\r\tthree\u2028four"), QStringLiteral("one two  three four")},
        {"other control characters", QStringLiteral("a\x1b[31mb\x7f\u0085"), QStringLiteral("a [31mb  ")},
        {"letters of any script stay", QStringLiteral("\u05E9\u05DC\u05D5\u05DD caf\u00E9 \U0001F600"),
         QStringLiteral("\u05E9\u05DC\u05D5\u05DD caf\u00E9 \U0001F600")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outsideLine(c.text), c.shown) << c.why;
    }
}

TEST(OutsideText, BlocksKeepTheirLinesAndMarkEveryHiddenCharacter)
{
    // U+FFFD stands in for each hidden character, so a reader sees that something was there and
    // how much.
    const QChar mark(0xFFFD);
    EXPECT_EQ(outsideBlock(QStringLiteral("echo hello \u202E#; touch X")),
              QStringLiteral("echo hello ") + mark + QStringLiteral("#; touch X"));
    // Line feed and tab stay because they lay out the block. The carriage return and the control
    // character after it get a mark each.
    EXPECT_EQ(outsideBlock(QStringLiteral("ls\n\tcd /\r\x15rm")), QStringLiteral("ls\n\tcd /") + mark + mark + QStringLiteral("rm"));
    EXPECT_EQ(outsideBlock(QStringLiteral("a\u200Bb")), QStringLiteral("a") + mark + QStringLiteral("b"));
    // Cut to the limit, marked as cut, never inside a surrogate pair.
    EXPECT_EQ(outsideBlockCut(QStringLiteral("abcdef"), 6), QStringLiteral("abcdef"));
    // The ellipsis is added on top of the limit, so a cut text can be one longer than the limit.
    EXPECT_EQ(outsideBlockCut(QStringLiteral("abcdefg"), 6), QStringLiteral("abcdef\u2026"));
    // The limit counts UTF-16 units. The emoji takes the third and fourth, so a limit of 3 would
    // split it, and the cut moves back to 2.
    EXPECT_EQ(outsideBlockCut(QStringLiteral("ab\U0001F600cd"), 3), QStringLiteral("ab\u2026"));
    // A mark takes up one unit of the limit: "a" and the mark fill the 2, and "b" is cut.
    EXPECT_EQ(outsideBlockCut(QStringLiteral("a\u202Eb"), 2), QStringLiteral("a") + mark + QChar(0x2026));
}

TEST(OutsideText, TooltipsShowMarkupAsWritten)
{
    for (const QString& name : {QStringLiteral("<font color=red>root#</font> rm -rf"), QStringLiteral("<b>x</b> & <i>y"),
                                QStringLiteral("<img src=x onerror=1>"), QStringLiteral("plain name.txt"),
                                QStringLiteral("a &amp; b")}) {
        // The last name already holds an entity, which must show as typed and not be decoded to a
        // bare "&".
        EXPECT_EQ(drawnTip(outsideTip(name)), name) << name.toStdString();
    }
    // A plain name stays the same text; a broken line shows on one.
    EXPECT_EQ(outsideTip(QStringLiteral("notes.txt")), QStringLiteral("notes.txt"));
    EXPECT_EQ(drawnTip(outsideTip(QStringLiteral("<b>a</b>\n$ sudo"))), QStringLiteral("<b>a</b> $ sudo"));
}


TEST(OutsideText, FormatCharactersBeyondTheFirstPlaneAreMarkedToo)
{
    // Tag characters hide a second text inside the first; a lone surrogate shows nothing either.
    const QChar mark(0xFFFD);
    // Each tag character is two UTF-16 units but gets a single mark, so two of them give two
    // marks.
    EXPECT_EQ(outsideBlock(QStringLiteral("ls\U000E0072\U000E006Dx")), QStringLiteral("ls") + mark + mark + QStringLiteral("x"));
    // The surrogate is added as a QChar because a string literal cannot hold half a pair.
    EXPECT_EQ(outsideBlock(QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b")), QStringLiteral("a") + mark + QStringLiteral("b"));
    // A complete pair that draws something is left alone: lying beyond the first plane is no
    // reason for a mark.
    EXPECT_EQ(outsideBlock(QStringLiteral("caf\u00E9 \U0001F600")), QStringLiteral("caf\u00E9 \U0001F600"));
}

TEST(OutsideText, OnlyAPlainLineWithinTheLimitCountsAsShownWhole)
{
    // 10 characters, 60 breaks and 12 characters make 82, far below the limit of 240, so only the
    // breaks can make this case fail.
    const QString sixtyBreaks = QStringLiteral("echo hello") + QString(60, QLatin1Char('\n')) + QStringLiteral("touch /tmp/x");
    struct Case {
        const char* why;
        QString text;
        bool whole;
    };
    // This is stricter than outsideBlock(), which keeps tabs and line feeds: here any such
    // character means the text is not shown whole, however short it is.
    const std::vector<Case> cases{
        {"a plain command", QStringLiteral("rm -rf /srv/old"), true},
        {"exactly the limit", QString(240, QLatin1Char('x')), true},
        {"one past the limit", QString(241, QLatin1Char('x')), false},
        {"sixty line breaks, short", sixtyBreaks, false},
        {"a carriage return", QStringLiteral("echo a\rtouch b"), false},
        {"a tab", QStringLiteral("echo\ta"), false},
        {"a right-to-left override", QStringLiteral("echo hello \u202E#; touch X"), false},
        {"an isolate", QStringLiteral("echo \u2067a\u2069"), false},
        {"a mark", QStringLiteral("echo \u200Fa"), false},
        {"an Arabic letter mark", QStringLiteral("echo \u061Ca"), false},
        {"a zero-width space", QStringLiteral("rm\u200B -rf"), false},
        {"a line separator", QStringLiteral("a\u2028b"), false},
        {"a tag character", QStringLiteral("ls\U000E0072"), false},
        {"letters of other scripts", QStringLiteral("echo \u05E9\u05DC\u05D5\u05DD caf\u00E9"), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outsideShownWhole(c.text, 240), c.whole) << c.why;
    }
    // Lines are counted as breaks plus one, so 60 breaks give 61 lines and a text without a break
    // gives 1.
    EXPECT_EQ(outsideLineCount(sixtyBreaks), 61);
    EXPECT_EQ(outsideLineCount(QStringLiteral("ls")), 1);
}

TEST(OutsideText, LineBreaksShowAsMarks)
{
    const QChar mark(0xFFFD);
    // The arrow is placed before the break and the break is kept, so an empty line shows as an
    // arrow alone. Hidden characters still get their own mark.
    EXPECT_EQ(outsideBlockBreaksMarked(QStringLiteral("echo a\n\ntouch\u202E b")),
              QStringLiteral("echo a\u21B5\n\u21B5\ntouch") + mark + QStringLiteral(" b"));
    EXPECT_EQ(outsideBlockBreaksMarked(QStringLiteral("ls")), QStringLiteral("ls"));
    // On one line nothing breaks it; cut, it says so.
    EXPECT_EQ(outsideBlockOnOneLine(QStringLiteral("echo a\n\ntouch b"), 240), QStringLiteral("echo a\u21B5\u21B5touch b"));
    // Here the arrow replaces the break and counts towards the limit: "ab", the arrow and "c" make
    // 4, then "d" gives way to the ellipsis.
    EXPECT_EQ(outsideBlockOnOneLine(QStringLiteral("ab\ncd"), 4), QStringLiteral("ab\u21B5c\u2026"));
}

} // namespace
} // namespace qm
