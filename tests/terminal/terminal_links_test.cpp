#include "terminal/terminal_links.h"
#include "terminal/vterm_terminal_model.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

std::optional<TerminalLink> linkIn(const QString& text, int column, int width = 80)
{
    VtermTerminalModel model(terminalWordSeparators(), width, 5);
    model.write(text.toUtf8());
    return terminalLinkAt(model, {column, 0});
}

TEST(TerminalLinks, UrlsAreTrimmedOfTrailingPunctuationAndUnbalancedBrackets)
{
    struct Case {
        const char* line;
        int column;
        const char* link; // nullptr: no link
        bool canOpen;
    };
    const Case cases[] = {
        {"see https://example.com/a. next", 6, "https://example.com/a", true},
        {"at https://example.com/b, or", 6, "https://example.com/b", true},
        {"ask https://example.com/c?", 6, "https://example.com/c", true},
        {"wiki https://en.example.org/Foo_(bar) x", 8, "https://en.example.org/Foo_(bar)", true},
        {"(see https://example.com/d) x", 8, "https://example.com/d", true},
        {"[https://example.com/e] x", 4, "https://example.com/e", true},
        {"HTTPS://EXAMPLE.COM/UP", 3, "HTTPS://EXAMPLE.COM/UP", true},
        {"mail mailto:me@example.com;", 8, "mailto:me@example.com", true},
        {"bare mailto: x", 8, nullptr, false},
        {"just https://   ", 7, nullptr, false},
        {"ftp://example.com/f", 3, nullptr, false},
        {"text https://example.com/g", 1, nullptr, false},
    };
    for (const Case& c : cases) {
        const auto link = linkIn(QString::fromUtf8(c.line), c.column);
        if (c.link == nullptr) {
            EXPECT_FALSE(link && link->canOpen()) << c.line;
            continue;
        }
        ASSERT_TRUE(link) << c.line;
        EXPECT_EQ(link->text, QString::fromUtf8(c.link)) << c.line;
        EXPECT_EQ(link->canOpen(), c.canOpen) << c.line;
        EXPECT_FALSE(link->hyperlink);
    }
    const TerminalLink bare{QStringLiteral("mailto:"), {}, false};
    EXPECT_FALSE(bare.canOpen());
}

TEST(TerminalLinks, HardWrappedUrlIsOneLinkAndCopiesAsOneLine)
{
    // An application broke the URL at the right edge itself (no soft wrap).
    VtermTerminalModel model(terminalWordSeparators(), 20, 6);
    model.write("go https://example.c\r\nom/path/x done\r\n");
    const QString url = QStringLiteral("https://example.com/path/x");
    for (const TerminalCellPos cell : {TerminalCellPos{5, 0}, TerminalCellPos{4, 1}}) {
        const auto link = terminalLinkAt(model, cell);
        ASSERT_TRUE(link);
        EXPECT_EQ(link->text, url);
        EXPECT_EQ(link->range, (TerminalCellRange{{3, 0}, {9, 1}}));
    }
    EXPECT_TRUE(gluedToPrevious(model, 1));
    EXPECT_EQ(terminalSelectionText(model, {{3, 0}, {9, 1}}), url);

    // Two lines that merely end and begin with letters stay apart.
    VtermTerminalModel plain(terminalWordSeparators(), 10, 4);
    plain.write("abcdefghij\r\nklmnop\r\n");
    EXPECT_FALSE(gluedToPrevious(plain, 1));
    EXPECT_EQ(terminalSelectionText(plain, {{0, 0}, {6, 1}}), QStringLiteral("abcdefghij\nklmnop"));
}

TEST(TerminalLinks, WideCharactersAndBlockSelections)
{
    VtermTerminalModel model(terminalWordSeparators(), 40, 5);
    model.write("日 https://example.org/x\r\nabc def\r\nghi jkl");
    const auto link = terminalLinkAt(model, {3, 0});
    ASSERT_TRUE(link);
    EXPECT_EQ(link->range.start, (TerminalCellPos{3, 0}));
    // The second half of a wide character belongs to it.
    EXPECT_FALSE(terminalLinkAt(model, {1, 0}));
    EXPECT_EQ(terminalSelectionText(model, {{0, 0}, {2, 0}}), QStringLiteral("日"));
    EXPECT_EQ(terminalSelectionText(model, {{0, 0}, {1, 0}}), QString()); // half a wide character
    EXPECT_EQ(terminalSelectionText(model, {{1, 1}, {3, 2}, true}), QStringLiteral("bc\nhi"));
}

TEST(TerminalModelInput, KeysAndMouseFollowTheHostsModes)
{
    VtermTerminalModel model(terminalWordSeparators(), 80, 24);
    QByteArray sent;
    model.onOutput = [&](QByteArrayView bytes) { sent += bytes; };
    model.key(TerminalKey::up);
    model.write("\x1b[?1h");
    model.key(TerminalKey::up);
    model.typeCharacter(U'c', modControl);
    EXPECT_EQ(sent, QByteArray("\x1b[A\x1bOA\x03"));
    sent.clear();
    EXPECT_FALSE(model.mouse(2, 3, 1, true));
    EXPECT_TRUE(sent.isEmpty());
    model.write("\x1b[?1000h\x1b[?1006h");
    EXPECT_TRUE(model.mouse(2, 3, 1, true));
    EXPECT_EQ(sent, QByteArray("\x1b[<0;4;3M"));
}

} // namespace
} // namespace qm
