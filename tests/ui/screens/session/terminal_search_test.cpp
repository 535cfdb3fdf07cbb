#include "ui/screens/session/terminal_search.h"

#include "ssh/terminal_links.h"
#include "ssh/terminal_model.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(TerminalSearch, NewestThreeLinesFirstCaseInsensitiveOneHitPerLine)
{
    TerminalModel model(terminalWordSeparators(), 40, 10);
    model.write(QStringLiteral("error one\r\nok\r\nError two error\r\nERROR three\r\n  an error four  \r\n"));
    EXPECT_TRUE(searchTerminalText(model, QStringLiteral("  \t ")).isEmpty());
    const QList<TerminalMatch> hits = searchTerminalText(model, QStringLiteral(" ERROR "));
    ASSERT_EQ(hits.size(), 3);
    EXPECT_EQ(hits[0], (TerminalMatch{4, 5, 10, QStringLiteral("an error four"), 0}));
    EXPECT_EQ(hits[1], (TerminalMatch{3, 0, 5, QStringLiteral("ERROR three"), 1}));
    EXPECT_EQ(hits[2], (TerminalMatch{2, 0, 5, QStringLiteral("Error two error"), 2}));
}

TEST(TerminalSearch, WideCharactersAndOnlyTheNewest2000Lines)
{
    TerminalModel model(terminalWordSeparators(), 40, 5, 5000);
    model.write(QStringLiteral("needle-old\r\n"));
    for (int i = 0; i < 2100; ++i) {
        model.write(QStringLiteral("filler %1\r\n").arg(i));
    }
    model.write(QStringLiteral("ab日本x\r\n"));
    EXPECT_TRUE(searchTerminalText(model, QStringLiteral("needle-old")).isEmpty());
    const QList<TerminalMatch> hits = searchTerminalText(model, QStringLiteral("日本"));
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits[0].startColumn, 2);
    EXPECT_EQ(hits[0].endColumn, 6);
}

} // namespace
} // namespace qm
