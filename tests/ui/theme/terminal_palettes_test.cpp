/*
 * Pins the table of terminal palettes and the rules for choosing from it. The first tests look at
 * the data: one palette colour by colour, then the order, ids and completeness of the whole list.
 * The others follow the choice: an id, which may be an old one, either names a palette or gives
 * way to the one paired with the app theme, and a theme without a pairing is served by its
 * brightness.
 */
#include "ui/theme/terminal_palettes.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// Dark is passed for every id, light themes included. It does not override a known theme: "papier"
// still comes back light, which the fallback test below relies on.
const QmColors& theme(const char* id)
{
    return colorsForThemeId(QString::fromLatin1(id), Brightness::dark);
}

TEST(TerminalPalettesTest, SlotsOfTheQuillmereDarkPalette)
{
    const QmTerminalPalette& p = terminalPalettes().front();
    // An assert, because the colours below mean nothing for any other palette.
    ASSERT_EQ(p.id, QStringLiteral("quillmere_dark"));
    EXPECT_EQ(p.name, QStringLiteral("Quillmere Sombre"));
    EXPECT_TRUE(p.isDark);
    // The slots are a flat list: four basic colours, then the sixteen ANSI colours from index 4,
    // then three for search. ANSI n is at 4 + n, so ANSI 15 is at 19.
    const auto slots = p.theme.slots();
    EXPECT_EQ(slots[0], QColor(0xEC, 0xEE, 0xEC));                 // cursor
    // rgb() fills its top byte with 0xFF whatever the colour's alpha is; the mask leaves the
    // colour digits alone.
    EXPECT_EQ(slots[1].rgb() & 0xFFFFFF, 0x3A3D3Au);               // selection...
    EXPECT_NEAR(slots[1].alphaF(), 0.6, 0.002);                    // ...at alpha 0.6
    EXPECT_EQ(slots[2], QColor(0xEC, 0xEE, 0xEC));                 // foreground
    EXPECT_EQ(slots[3], QColor(0x13, 0x14, 0x13));                 // background
    EXPECT_EQ(slots[4], QColor(0x1A, 0x1B, 0x1A));                 // ANSI 0
    EXPECT_EQ(slots[19], QColor(0xEC, 0xEE, 0xEC));                // ANSI 15
    EXPECT_EQ(slots[20].rgb() & 0xFFFFFF, 0xFFB224u);              // search hit: yellow...
    // 0.5 falls between two eight-bit alpha steps, 127/255 and 128/255, and both lie within 0.002
    // of it.
    EXPECT_NEAR(slots[20].alphaF(), 0.5, 0.002);                   // ...at half alpha
    EXPECT_EQ(slots[21], QColor(0xFF, 0xB2, 0x24));                // current hit: opaque yellow
    EXPECT_EQ(slots[22], slots[3]);                                // hit text: background
}

TEST(TerminalPalettesTest, EveryPaletteIsComplete)
{
    // In the order of the table: the loop compares by position, and the checks after it pick
    // palettes by index.
    const char* ids[] = {"quillmere_dark",  "quillmere_light", "solarized_dark", "solarized_light",
                         "dracula",         "nord",            "gruvbox_dark",   "gruvbox_light",
                         "one_dark",        "tokyo_night",     "monokai",        "catppuccin_mocha",
                         "catppuccin_latte", "rose_pine",      "everforest_dark", "kanagawa_wave"};
    const QList<QmTerminalPalette>& all = terminalPalettes();
    // Must stop the test on a mismatch, since the loop indexes sixteen entries and would run past
    // the end of a shorter list.
    ASSERT_EQ(all.size(), 16);
    for (int i = 0; i < 16; ++i) {
        const QmTerminalPalette& p = all[i];
        EXPECT_EQ(p.id, QString::fromLatin1(ids[i]));
        const auto slots = p.theme.slots();
        for (std::size_t s = 0; s < slots.size(); ++s) {
            // A default-made QColor is invalid, so a colour left out of a palette shows up here
            // with its slot number.
            EXPECT_TRUE(slots[s].isValid()) << ids[i] << " slot " << s;
        }
        // Search hits always ride on ANSI yellow.
        EXPECT_EQ(p.theme.searchHitBackgroundCurrent, p.theme.ansi[3]) << ids[i];
        EXPECT_EQ(p.theme.searchHitForeground, p.theme.background) << ids[i];
    }
    EXPECT_EQ(all[13].name, QStringLiteral("Rosé Pine"));
    EXPECT_FALSE(all[12].isDark);
    EXPECT_EQ(all[8].theme.cursor, QColor(0x52, 0x8B, 0xFF));  // one_dark's own cursor

    // The two Solarized variants share their ANSI colours, nothing else.
    EXPECT_EQ(all[2].theme.ansi, all[3].theme.ansi);
    EXPECT_NE(all[2].theme.background, all[3].theme.background);
    EXPECT_NE(all[2].theme.selection, all[3].theme.selection);
}

TEST(TerminalPalettesTest, ResolvesIdsLegacyIdsAndPairing)
{
    struct Case {
        // nullopt stands for no saved id at all, as distinct from an id that names no palette.
        std::optional<const char*> id;
        const char* appTheme;
        const char* expected;
    };
    // An old id that ends in _dark or _light fixes the palette: corvisel_dark gives quillmere_dark
    // even under papier. The bare family name follows the theme instead, so tessivar under sepia
    // gives solarized_light.
    const Case cases[] = {
        {"corvisel_dark", "papier", "quillmere_dark"},
        {"tessivar_light", "graphite", "quillmere_light"},
        {"tessivar", "sepia", "solarized_light"},
        {"corvisel", "fjord", "nord"},
        {"quillmere", "sepia", "solarized_light"},
        {"quillmere", "minuit", "quillmere_dark"},
        {"quillmere", "aurore", "rose_pine"},
        {"no_such_palette", "fjord", "nord"},
        {"no_such_palette", "polaire", "quillmere_light"},
        {std::nullopt, "lagune", "catppuccin_latte"},
        {"", "graphite", "quillmere_dark"},
        {"dracula", "papier", "dracula"},
        {"QUILLMERE", "sable", "gruvbox_light"},  // not an id: falls back to the pairing
    };
    for (const Case& c : cases) {
        const std::optional<QString> id =
            c.id ? std::optional<QString>(QString::fromLatin1(*c.id)) : std::nullopt;
        EXPECT_EQ(resolveTerminalPalette(id, theme(c.appTheme)).id, QString::fromLatin1(c.expected))
            << c.id.value_or("(none)") << " under " << c.appTheme;
    }
}

TEST(TerminalPalettesTest, PairingFallsBackByBrightness)
{
    // A light theme renamed to an id that has no pairing, which leaves brightness as the only
    // thing to choose by.
    QmColors custom = theme("papier");
    custom.id = QStringLiteral("custom");
    EXPECT_EQ(pairedPaletteFor(custom).id, QStringLiteral("quillmere_light"));
    custom.brightness = Brightness::dark;
    EXPECT_EQ(pairedPaletteFor(custom).id, QStringLiteral("quillmere_dark"));
    for (const QmColors& t : appThemes()) {
        EXPECT_FALSE(pairedPaletteFor(t).id.isEmpty()) << t.id.toStdString();
    }
}

TEST(TerminalPalettesTest, NormalizePaletteId)
{
    EXPECT_EQ(normalizePaletteId(QStringLiteral("corvisel_light")), QStringLiteral("quillmere_light"));
    EXPECT_EQ(normalizePaletteId(QStringLiteral("nord")), QStringLiteral("nord"));
    // No id stays no id; the default is not filled in at this step.
    EXPECT_EQ(normalizePaletteId(std::nullopt), std::nullopt);
}

} // namespace
} // namespace qm
