/*
 * Checks how a theme and a palette id become the editor's colours. The id "app" draws on the app
 * theme's surface and ink, while a terminal palette's id brings that palette's background,
 * foreground and numbered ANSI colours instead. The last test takes one step further, to the style
 * that adds a font, its measures and the language mode. The tests share nothing: each derives its
 * colours afresh from a theme id.
 */
#include "ui/kit/app_themes.h"
#include "ui/kit/terminal_palettes.h"
#include "ui/screens/editor/editor_colors.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(EditorColors, AppThemeStartsFromOneDarkOnTheSurface)
{
    const QmColors dark = colorsForThemeId(QStringLiteral("graphite"), Brightness::dark);
    ASSERT_TRUE(dark.isDark());
    const EditorColors c = editorColorsFor(dark, QStringLiteral("app"));
    EXPECT_EQ(c.highlight.at(QStringLiteral("keyword")).color, QColor(QStringLiteral("#c678dd")));
    EXPECT_EQ(c.highlight.at(QStringLiteral("root")).background, dark.surface);
    EXPECT_EQ(c.highlight.at(QStringLiteral("root")).color, dark.ink);
    EXPECT_EQ(c.background, dark.surface);
    // rgb() leaves alpha out, so the ink is compared first and the strength of the tint on its
    // own, with a tolerance since alpha is stored rounded.
    EXPECT_EQ(c.selection.rgb(), dark.ink.rgb());
    EXPECT_NEAR(c.selection.alphaF(), 0.08, 0.01);
    EXPECT_NEAR(c.currentLine.alphaF(), 0.05, 0.01);

    const QmColors light = colorsForThemeId(QStringLiteral("papier"), Brightness::light);
    ASSERT_FALSE(light.isDark());
    EXPECT_EQ(editorColorsFor(light, QStringLiteral("app")).highlight.at(QStringLiteral("keyword")).color,
              QColor(QStringLiteral("#a626a4")));
}

TEST(EditorColors, PaletteMapsScopesThroughItsAnsiColours)
{
    const QmColors dark = colorsForThemeId(QStringLiteral("graphite"), Brightness::dark);
    const QmTerminalPalette& palette = terminalPalettes().at(1);
    const EditorColors c = editorColorsFor(dark, palette.id);
    const auto& ansi = palette.theme.ansi;
    // The expected colours are read from the palette itself, so what is pinned is the slot a scope
    // takes (8, 2 or 5) and not a colour value.
    EXPECT_EQ(c.highlight.at(QStringLiteral("comment")).color, ansi[8]);
    EXPECT_TRUE(c.highlight.at(QStringLiteral("comment")).italic);
    EXPECT_EQ(c.highlight.at(QStringLiteral("string")).color, ansi[2]);
    EXPECT_EQ(c.highlight.at(QStringLiteral("keyword")).color, ansi[5]);
    EXPECT_EQ(c.highlight.at(QStringLiteral("section")).weight, 600);
    EXPECT_EQ(c.muted, ansi[8]);
    EXPECT_EQ(c.background, palette.theme.background);
    EXPECT_EQ(c.currentLine.rgb(), palette.theme.foreground.rgb());
}

TEST(EditorColors, UnknownLanguageHighlightsAsPlainText)
{
    const QmColors dark = colorsForThemeId(QStringLiteral("graphite"), Brightness::dark);
    const EditorStyle known = editorStyle(dark, QStringLiteral("python"), 14);
    const EditorStyle unknown = editorStyle(dark, QStringLiteral("no-such-language"), 14);
    EXPECT_EQ(known.languageMode, QStringLiteral("python"));
    EXPECT_EQ(unknown.languageMode, QStringLiteral("plaintext"));
    EXPECT_EQ(unknown.fontFamily, QStringLiteral("JetBrains Mono"));
    EXPECT_DOUBLE_EQ(unknown.lineHeight, 1.45);
    EXPECT_DOUBLE_EQ(unknown.fontSize, 14);
    // Falling back to plain text changes the mode alone; the scope colours stay equal to those of
    // a known language.
    EXPECT_EQ(unknown.highlight, known.highlight);
    EXPECT_EQ(unknown.blockIndicator, dark.inkMuted);
}

} // namespace
} // namespace qm
