/*
 * Pins down the terminal palettes and the rules that choose one. The first test holds its own copy
 * of the colours, expands each row to the 23 slots of a theme and compares them with
 * terminalPalettes(). The others feed palette ids and app themes to the lookup functions: an id
 * that names one palette wins, and otherwise the palette paired with the app theme is taken, with
 * brightness deciding for a theme that has no pairing.
 */
#include "ui/kit/terminal_palettes.h"

#include <gtest/gtest.h>

#include <array>
#include <iterator>

namespace qm {
namespace {

// The brightness argument does not decide for a theme that has its own: papier comes back light
// although dark is passed, and the pairing test relies on that. The result is a reference, so copy
// it before changing it.
const QmColors& theme(const char* id)
{
    return colorsForThemeId(QString::fromLatin1(id), Brightness::dark);
}

// Every colour of every palette: the 16 palettes by 23 slots, as the product ships them.
TEST(TerminalPalettesTest, EverySlotOfEveryPalette)
{
    // One row of the table. Colours are 0xRRGGBB without alpha, and the ANSI array follows the
    // usual order: 0 to 7 normal, 8 to 15 bright, with yellow at 3.
    struct Expected {
        const char* id;
        const char* name;
        bool isDark;
        quint32 background;
        quint32 foreground;
        quint32 cursor;
        quint32 selection;
        std::array<quint32, 16> ansi;
    };
    // Row order is part of the test, since row i is compared with entry i of terminalPalettes(). A
    // new palette needs its row at the same place, and if it lands before the Solarized pair, the
    // fixed indexes 2 and 3 at the end of the test have to move too.
    const Expected table[] = {
        {"quillmere_dark", "Quillmere Sombre", true, 0x131413, 0xECEEEC, 0xECEEEC, 0x3A3D3A,
         {0x1A1B1A, 0xFF6369, 0x3DD68C, 0xFFB224, 0x9CC4FF, 0xE879C6, 0x6CD5D0, 0xC9CCC9, 0x6E726E, 0xFF8A8E, 0x6FE3AA, 0xFFC85C, 0xBCD8FF, 0xF19DDA, 0x9BE5E1, 0xECEEEC}},
        {"quillmere_light", "Quillmere Clair", false, 0xF6F7F7, 0x121413, 0x121413, 0xD3D7D6,
         {0x121413, 0xCD2B31, 0x18794E, 0xAD5700, 0x1C5FB0, 0xA21C8F, 0x0F7A7A, 0xB8BCBB, 0x5C625F, 0xE5484D, 0x2B9A66, 0xD46A00, 0x3B82D6, 0xC340A8, 0x1B9C9C, 0x121413}},
        {"solarized_dark", "Solarized Dark", true, 0x002B36, 0x839496, 0x839496, 0x073642,
         {0x073642, 0xDC322F, 0x859900, 0xB58900, 0x268BD2, 0xD33682, 0x2AA198, 0xEEE8D5, 0x002B36, 0xCB4B16, 0x586E75, 0x657B83, 0x839496, 0x6C71C4, 0x93A1A1, 0xFDF6E3}},
        {"solarized_light", "Solarized Light", false, 0xFDF6E3, 0x657B83, 0x657B83, 0xEEE8D5,
         {0x073642, 0xDC322F, 0x859900, 0xB58900, 0x268BD2, 0xD33682, 0x2AA198, 0xEEE8D5, 0x002B36, 0xCB4B16, 0x586E75, 0x657B83, 0x839496, 0x6C71C4, 0x93A1A1, 0xFDF6E3}},
        {"dracula", "Dracula", true, 0x282A36, 0xF8F8F2, 0xF8F8F2, 0x44475A,
         {0x21222C, 0xFF5555, 0x50FA7B, 0xF1FA8C, 0xBD93F9, 0xFF79C6, 0x8BE9FD, 0xF8F8F2, 0x6272A4, 0xFF6E6E, 0x69FF94, 0xFFFFA5, 0xD6ACFF, 0xFF92DF, 0xA4FFFF, 0xFFFFFF}},
        {"nord", "Nord", true, 0x2E3440, 0xD8DEE9, 0xD8DEE9, 0x434C5E,
         {0x3B4252, 0xBF616A, 0xA3BE8C, 0xEBCB8B, 0x81A1C1, 0xB48EAD, 0x88C0D0, 0xE5E9F0, 0x4C566A, 0xBF616A, 0xA3BE8C, 0xEBCB8B, 0x81A1C1, 0xB48EAD, 0x8FBCBB, 0xECEFF4}},
        {"gruvbox_dark", "Gruvbox Dark", true, 0x282828, 0xEBDBB2, 0xEBDBB2, 0x3C3836,
         {0x282828, 0xCC241D, 0x98971A, 0xD79921, 0x458588, 0xB16286, 0x689D6A, 0xA89984, 0x928374, 0xFB4934, 0xB8BB26, 0xFABD2F, 0x83A598, 0xD3869B, 0x8EC07C, 0xEBDBB2}},
        {"gruvbox_light", "Gruvbox Light", false, 0xFBF1C7, 0x3C3836, 0x3C3836, 0xD5C4A1,
         {0xFBF1C7, 0xCC241D, 0x98971A, 0xD79921, 0x458588, 0xB16286, 0x689D6A, 0x7C6F64, 0x928374, 0x9D0006, 0x79740E, 0xB57614, 0x076678, 0x8F3F71, 0x427B58, 0x3C3836}},
        {"one_dark", "One Dark", true, 0x282C34, 0xABB2BF, 0x528BFF, 0x3E4451,
         {0x282C34, 0xE06C75, 0x98C379, 0xE5C07B, 0x61AFEF, 0xC678DD, 0x56B6C2, 0xABB2BF, 0x5C6370, 0xE06C75, 0x98C379, 0xD19A66, 0x61AFEF, 0xC678DD, 0x56B6C2, 0xFFFFFF}},
        {"tokyo_night", "Tokyo Night", true, 0x1A1B26, 0xC0CAF5, 0xC0CAF5, 0x33467C,
         {0x15161E, 0xF7768E, 0x9ECE6A, 0xE0AF68, 0x7AA2F7, 0xBB9AF7, 0x7DCFFF, 0xA9B1D6, 0x414868, 0xF7768E, 0x9ECE6A, 0xE0AF68, 0x7AA2F7, 0xBB9AF7, 0x7DCFFF, 0xC0CAF5}},
        {"monokai", "Monokai", true, 0x272822, 0xF8F8F2, 0xF8F8F0, 0x49483E,
         {0x272822, 0xF92672, 0xA6E22E, 0xF4BF75, 0x66D9EF, 0xAE81FF, 0xA1EFE4, 0xF8F8F2, 0x75715E, 0xF92672, 0xA6E22E, 0xF4BF75, 0x66D9EF, 0xAE81FF, 0xA1EFE4, 0xF9F8F5}},
        {"catppuccin_mocha", "Catppuccin Mocha", true, 0x1E1E2E, 0xCDD6F4, 0xF5E0DC, 0x585B70,
         {0x45475A, 0xF38BA8, 0xA6E3A1, 0xF9E2AF, 0x89B4FA, 0xF5C2E7, 0x94E2D5, 0xBAC2DE, 0x585B70, 0xF38BA8, 0xA6E3A1, 0xF9E2AF, 0x89B4FA, 0xF5C2E7, 0x94E2D5, 0xA6ADC8}},
        {"catppuccin_latte", "Catppuccin Latte", false, 0xEFF1F5, 0x4C4F69, 0xDC8A78, 0xACB0BE,
         {0x5C5F77, 0xD20F39, 0x40A02B, 0xDF8E1D, 0x1E66F5, 0xEA76CB, 0x179299, 0xACB0BE, 0x6C6F85, 0xD20F39, 0x40A02B, 0xDF8E1D, 0x1E66F5, 0xEA76CB, 0x179299, 0xBCC0CC}},
        {"rose_pine", "Rosé Pine", true, 0x191724, 0xE0DEF4, 0x524F67, 0x403D52,
         {0x26233A, 0xEB6F92, 0x31748F, 0xF6C177, 0x9CCFD8, 0xC4A7E7, 0xEBBCBA, 0xE0DEF4, 0x6E6A86, 0xEB6F92, 0x31748F, 0xF6C177, 0x9CCFD8, 0xC4A7E7, 0xEBBCBA, 0xE0DEF4}},
        {"everforest_dark", "Everforest Dark", true, 0x2D353B, 0xD3C6AA, 0xD3C6AA, 0x475258,
         {0x475258, 0xE67E80, 0xA7C080, 0xDBBC7F, 0x7FBBB3, 0xD699B6, 0x83C092, 0xD3C6AA, 0x475258, 0xE67E80, 0xA7C080, 0xDBBC7F, 0x7FBBB3, 0xD699B6, 0x83C092, 0xD3C6AA}},
        {"kanagawa_wave", "Kanagawa Wave", true, 0x1F1F28, 0xDCD7BA, 0xC8C093, 0x2D4F67,
         {0x090618, 0xC34043, 0x76946A, 0xC0A36E, 0x7E9CD8, 0x957FB8, 0x6A9589, 0xC8C093, 0x727169, 0xE82424, 0x98BB6C, 0xE6C384, 0x7FB4CA, 0x938AA9, 0x7AA89F, 0xDCD7BA}},
    };
    const QList<QmTerminalPalette>& all = terminalPalettes();
    ASSERT_EQ(all.size(), static_cast<qsizetype>(std::size(table)));
    const auto opaque = [](quint32 rgb) { return QColor::fromRgb(rgb | 0xFF000000u); };
    const auto translucent = [](quint32 rgb, double alpha) {
        QColor c = QColor::fromRgb(rgb | 0xFF000000u);
        c.setAlphaF(static_cast<float>(alpha));
        return c;
    };
    for (std::size_t i = 0; i < std::size(table); ++i) {
        const Expected& e = table[i];
        const QmTerminalPalette& p = all[static_cast<qsizetype>(i)];
        EXPECT_EQ(p.id, QString::fromUtf8(e.id));
        // Read as UTF-8 and not Latin-1, because one name has an accented letter that takes two
        // bytes.
        EXPECT_EQ(p.name, QString::fromUtf8(e.name)) << e.id;
        EXPECT_EQ(p.isDark, e.isDark) << e.id;
        // Built in the slot order of the theme: cursor, selection, foreground and background at 0
        // to 3, then the ANSI colours at 4 to 19.
        std::array<QColor, 23> want;
        want[0] = opaque(e.cursor);
        want[1] = translucent(e.selection, 0.6);
        want[2] = opaque(e.foreground);
        want[3] = opaque(e.background);
        for (std::size_t k = 0; k < 16; ++k) {
            want[4 + k] = opaque(e.ansi[k]);
        }
        // The last three slots have no column of their own in the table: ANSI 3 at half alpha,
        // ANSI 3 opaque, and the background again.
        want[20] = translucent(e.ansi[3], 0.5);
        want[21] = opaque(e.ansi[3]);
        want[22] = opaque(e.background);
        const auto slots = p.theme.slots();
        // want has 23 entries and is indexed by the size of slots, so both have to grow together
        // if a slot is added.
        for (std::size_t s = 0; s < slots.size(); ++s) {
            EXPECT_EQ(slots[s].rgb(), want[s].rgb()) << e.id << " slot " << s;
            // rgb() leaves alpha out, hence the separate check. The tolerance allows for rounding
            // to 8 bits: 0.5 becomes 128 / 255 = 0.50196, off by 0.00196, while a whole step of 1
            // / 255 = 0.0039 would fail.
            EXPECT_NEAR(slots[s].alphaF(), want[s].alphaF(), 0.002) << e.id << " slot " << s;
        }
    }
    // The two Solarized variants share their ANSI colours, nothing else.
    EXPECT_EQ(all[2].theme.ansi, all[3].theme.ansi);
    EXPECT_NE(all[2].theme.background, all[3].theme.background);
}

TEST(TerminalPalettesTest, ResolvesIdsLegacyIdsAndPairing)
{
    struct Case {
        std::optional<const char*> id;
        const char* appTheme;
        const char* expected;
    };
    // A legacy id with a suffix maps straight to its palette, so corvisel_dark stays dark under
    // the light papier. The bare names carry no such choice and follow the app theme: tessivar
    // under sepia gives solarized_light, corvisel under fjord gives nord. Unknown, absent and
    // empty ids end at the pairing as well, and upper and lower case differ.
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
    // A copy, given an id that has no pairing, so that brightness alone decides. Flipping just the
    // brightness then moves the result from the light default to the dark one.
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
    // An absent id stays absent; it is not turned into a default here.
    EXPECT_EQ(normalizePaletteId(std::nullopt), std::nullopt);
}

} // namespace
} // namespace qm
