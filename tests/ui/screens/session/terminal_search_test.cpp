/*
 * Runs searchTerminalText over a real VtermTerminalModel: each test writes raw terminal bytes into
 * a small screen, searches, and compares the hits' lines and column spans. The first two pin the
 * order, the limit of three hits, the trimming and the reach of a search. The last changes one
 * model step by step and checks each state against a plain scan of lineText.
 */
#include "ui/screens/session/terminal_search.h"

#include "terminal/terminal_links.h"
#include "terminal/vterm_terminal_model.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(TerminalSearch, NewestThreeLinesFirstCaseInsensitiveOneHitPerLine)
{
    VtermTerminalModel model(terminalWordSeparators(), 40, 10);
    model.write("error one\r\nok\r\nError two error\r\nERROR three\r\n  an error four  \r\n");
    EXPECT_TRUE(searchTerminalText(model, QStringLiteral("  \t ")).isEmpty());
    const QList<TerminalMatch> hits = searchTerminalText(model, QStringLiteral(" ERROR "));
    ASSERT_EQ(hits.size(), 3);
    // Columns count in the untrimmed line while the text is trimmed: two blanks, "an" and a blank
    // put "error" at 5 to 9, and the end is exclusive.
    EXPECT_EQ(hits[0], (TerminalMatch{4, 5, 10, QStringLiteral("an error four"), 0}));
    EXPECT_EQ(hits[1], (TerminalMatch{3, 0, 5, QStringLiteral("ERROR three"), 1}));
    EXPECT_EQ(hits[2], (TerminalMatch{2, 0, 5, QStringLiteral("Error two error"), 2}));
}

TEST(TerminalSearch, WideCharactersAndOnlyTheNewest2000Lines)
{
    // With room for 5000 scrollback lines the first line is still kept, so only the search's own
    // reach can hide it.
    VtermTerminalModel model(terminalWordSeparators(), 40, 5, 5000);
    model.write("needle-old\r\n");
    for (int i = 0; i < 2100; ++i) {
        model.write(QStringLiteral("filler %1\r\n").arg(i).toUtf8());
    }
    model.write("ab日本x\r\n");
    EXPECT_TRUE(searchTerminalText(model, QStringLiteral("needle-old")).isEmpty());
    const QList<TerminalMatch> hits = searchTerminalText(model, QStringLiteral("日本"));
    ASSERT_EQ(hits.size(), 1);
    // Columns are cells, not characters: "ab" fills 0 and 1, each wide character takes two more,
    // so the span is 2 to 6.
    EXPECT_EQ(hits[0].startColumn, 2);
    EXPECT_EQ(hits[0].endColumn, 6);
}

// Searches read the text the model keeps per line: after each change (a row rewritten in place,
// lines scrolled off and dropped at the bound, a resize that moves lines between screen and
// scrollback) a search finds what the terminal shows now, as a scan of each line's text would,
// folded beyond ASCII and beyond the 16-bit range.
TEST(TerminalSearch, FindsWhatTheTerminalShowsAfterEachChange)
{
    VtermTerminalModel model(terminalWordSeparators(), 30, 4, 3);
    const auto lines = [&](const QString& query) {
        QList<int> out;
        for (const TerminalMatch& hit : searchTerminalText(model, query)) {
            out.append(hit.line);
        }
        return out;
    };
    // The reference result: newest line first, stopping at three, as the search does.
    const auto scanned = [&](const QString& query) {
        QList<int> out;
        for (int l = model.lineCount() - 1; l >= 0 && out.size() < 3; --l) {
            if (model.lineText(l).contains(query, Qt::CaseInsensitive)) {
                out.append(l);
            }
        }
        return out;
    };
    const QStringList queries{QStringLiteral("ärger"), QStringLiteral("BÜRO"), QStringLiteral("fixed"),
                              QStringLiteral("\U0001F600 SM"), QStringLiteral("one"), QStringLiteral("THREE"),
                              QStringLiteral("gone"), QStringLiteral("plain")};
    const auto agree = [&](const char* step) {
        SCOPED_TRACE(step);
        for (const QString& query : queries) {
            EXPECT_EQ(lines(query), scanned(query)) << query.toStdString();
        }
    };

    model.write("ÄRGER im Büro\r\nplain\r\n");
    EXPECT_EQ(lines(QStringLiteral("ärger")), QList<int>{0});
    agree("written");
    model.write("\x1b[1;1H\x1b[2Kfixed now");
    EXPECT_TRUE(lines(QStringLiteral("ärger")).isEmpty());
    agree("a searched row rewritten in place");
    // From the bottom row, five line feeds scroll five lines off; the three kept are two blank
    // ones and the smile line.
    model.write("\x1b[4;1H\r\n\U0001F600 smile\r\none\r\ntwo\r\nthree\r\n");
    ASSERT_EQ(model.scrollbackCount(), 3);
    EXPECT_TRUE(lines(QStringLiteral("fixed")).isEmpty()) << "dropped at the bound";
    agree("scrolled off and dropped");
    const QList<TerminalMatch> smile = searchTerminalText(model, QStringLiteral("\U0001F600 SM"));
    ASSERT_EQ(smile.size(), 1);
    EXPECT_EQ(smile[0].startColumn, 0);
    EXPECT_EQ(smile[0].endColumn, 5);
    model.resize(30, 6);
    agree("taller");
    model.resize(12, 2);
    agree("narrower and shorter");
    model.write("\x1b[2J\x1b[Hgone");
    agree("cleared");
}

} // namespace
} // namespace qm
