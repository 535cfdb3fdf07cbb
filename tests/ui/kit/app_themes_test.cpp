#include "ui/kit/app_themes.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

QString hex(const QColor& c)
{
    return QStringLiteral("%1").arg(c.rgb() & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

TEST(AppThemesTest, EveryThemeHasItsExactColours)
{
    // id, dark, background, surface, raised, line, ink, inkMuted, accent, onAccent, success,
    // warning, danger
    const std::vector<std::vector<const char*>> table = {
        {"graphite", "d", "131413", "1A1B1A", "222422", "2C2E2C", "ECEEEC", "9A9E9A", "ECEEEC", "131413", "3DD68C", "FFB224", "FF6369"},
        {"papier", "l", "F6F7F7", "FFFFFF", "FFFFFF", "E1E4E3", "121413", "5C625F", "121413", "FFFFFF", "18794E", "AD5700", "CD2B31"},
        {"minuit", "d", "000000", "0B0B0B", "141414", "1F1F1F", "F2F2F2", "8E8E8E", "F2F2F2", "000000", "3DD68C", "FFB224", "FF6369"},
        {"fjord", "d", "10161C", "161E26", "1D2732", "263341", "E6EDF3", "8FA1B3", "9CC4FF", "0B1118", "3DD68C", "FFB224", "FF6369"},
        {"orchidee", "d", "17131A", "1F1A23", "28212D", "33293A", "F0E9F2", "A596AB", "E879C6", "1A0F17", "3DD68C", "FFB224", "FF6369"},
        {"sable", "l", "F5F0E6", "FBF8F1", "FFFFFF", "E4DCCB", "1E1A14", "5F5747", "1E1A14", "FFFFFF", "1B7A4C", "9E4E00", "C4262E"},
        {"brume", "l", "EEF1F4", "F7F9FB", "FFFFFF", "D9DFE6", "141A20", "56636F", "2E5C8A", "FFFFFF", "187A4E", "A05000", "C42A31"},
        {"sepia", "l", "F1E9DA", "F8F2E6", "FDF9F0", "DCD1BC", "2A2117", "645544", "6B4A2B", "FFFFFF", "1A7448", "964900", "BB2A2E"},
        {"polaire", "l", "FFFFFF", "FFFFFF", "F7F8F9", "D0D4D8", "000000", "4A5056", "000000", "FFFFFF", "117A45", "9A4A00", "C21F27"},
        {"lagune", "l", "EAF3F2", "F4FAF9", "FFFFFF", "D2E2E0", "10201E", "4E6663", "0F6E68", "FFFFFF", "157548", "A04E00", "C22A31"},
        {"ardoise", "d", "171C21", "1D2329", "242B32", "2F3841", "F0F3F6", "A1AEBB", "B8C7D6", "141A20", "3DD68C", "FFB224", "FF6369"},
        {"foret", "d", "121814", "171E19", "1E2620", "28322B", "EBF1EB", "9AAA9E", "B7D1B9", "111713", "4FD98F", "FFB224", "FF6B70"},
        {"basalte", "d", "181513", "1F1B18", "272220", "332C27", "F3EDE7", "ACA196", "D6B58F", "1B1613", "45D690", "FFB224", "FF6C6F"},
        {"encre", "d", "0A0F1E", "10162A", "171E36", "222B48", "EEF1FA", "98A3C2", "8FB4FF", "070B18", "3DD68C", "FFB224", "FF6369"},
        {"aurore", "d", "161421", "1D1A2B", "252137", "31294A", "EEEAF6", "A79FBE", "B9A6FF", "130F1F", "3DD68C", "FFB224", "FF6369"},
    };
    const QList<QmColors>& themes = appThemes();
    ASSERT_EQ(themes.size(), static_cast<qsizetype>(table.size()));
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& row = table[i];
        const QmColors& t = themes[static_cast<qsizetype>(i)];
        SCOPED_TRACE(row[0]);
        EXPECT_EQ(t.id, QString::fromLatin1(row[0]));
        EXPECT_EQ(t.isDark(), row[1][0] == 'd');
        const QColor colors[] = {t.background, t.surface, t.raised, t.line, t.ink, t.inkMuted,
                                 t.accent, t.onAccent, t.success, t.warning, t.danger};
        for (std::size_t c = 0; c < 11; ++c) {
            EXPECT_EQ(hex(colors[c]), QString::fromLatin1(row[c + 2])) << "colour " << c;
            EXPECT_EQ(colors[c].alpha(), 255);
        }
    }
}

TEST(AppThemesTest, ColorsForThemeId)
{
    struct Case {
        const char* id;
        Brightness platform;
        const char* expected;
    };
    const Case cases[] = {
        {"system", Brightness::dark, "graphite"}, {"system", Brightness::light, "papier"},
        {"", Brightness::light, "graphite"},      {"nonsense", Brightness::light, "graphite"},
        {"sable", Brightness::dark, "sable"},     {"aurore", Brightness::light, "aurore"},
        {"Papier", Brightness::light, "graphite"},  // ids are exact
    };
    for (const Case& c : cases) {
        EXPECT_EQ(colorsForThemeId(QString::fromLatin1(c.id), c.platform).id,
                  QString::fromLatin1(c.expected))
            << c.id;
    }
}

TEST(AppThemesTest, DerivedColours)
{
    const QmColors& graphite = colorsForThemeId(QStringLiteral("graphite"), Brightness::dark);
    const QmColors& papier = colorsForThemeId(QStringLiteral("papier"), Brightness::light);

    EXPECT_EQ(graphite.hover().rgb(), graphite.ink.rgb());
    EXPECT_NEAR(graphite.hover().alphaF(), 0.05, 0.002);
    EXPECT_NEAR(graphite.pressed().alphaF(), 0.12, 0.002);
    EXPECT_NEAR(graphite.selection().alphaF(), 0.08, 0.002);
    EXPECT_EQ(graphite.inkDisabled().rgb(), graphite.inkMuted.rgb());
    EXPECT_NEAR(graphite.inkDisabled().alphaF(), 0.55, 0.002);

    // lineStrong: 18 % toward ink on dark themes, 22 % on light ones.
    // graphite: 2C + (EC - 2C) * 0.18 = 44 + 34.56 = 78.56; 2E + (EE - 2E) * 0.18 = 80.56
    const QColor gs = graphite.lineStrong();
    EXPECT_NEAR(gs.redF() * 255, 0x2C + (0xEC - 0x2C) * 0.18, 0.5);
    EXPECT_NEAR(gs.greenF() * 255, 0x2E + (0xEE - 0x2E) * 0.18, 0.5);
    const QColor ps = papier.lineStrong();
    EXPECT_NEAR(ps.redF() * 255, 0xE1 + (0x12 - 0xE1) * 0.22, 0.5);
    EXPECT_NEAR(ps.blueF() * 255, 0xE3 + (0x13 - 0xE3) * 0.22, 0.5);

    // remote: ink at 6 % (dark) or 5 % (light) over surface, opaque.
    const QColor gr = graphite.remote();
    EXPECT_EQ(gr.alpha(), 255);
    EXPECT_NEAR(gr.redF() * 255, 0xEC * 0.06 + 0x1A * 0.94, 0.5);
    const QColor pr = papier.remote();
    EXPECT_NEAR(pr.redF() * 255, 0x12 * 0.05 + 0xFF * 0.95, 0.5);
    // remoteLine: ink at 16 % over line.
    const QColor rl = papier.remoteLine();
    EXPECT_EQ(rl.alpha(), 255);
    EXPECT_NEAR(rl.greenF() * 255, 0x14 * 0.16 + 0xE4 * 0.84, 0.5);
}

TEST(AppThemesTest, LerpSwitchesIdentityAtHalfAndBlendsColours)
{
    const QmColors& a = colorsForThemeId(QStringLiteral("graphite"), Brightness::dark);
    const QmColors& b = colorsForThemeId(QStringLiteral("papier"), Brightness::light);
    EXPECT_EQ(a.lerp(std::nullopt, 0.7), a);
    const QmColors before = a.lerp(b, 0.49);
    EXPECT_EQ(before.id, QStringLiteral("graphite"));
    EXPECT_TRUE(before.isDark());
    const QmColors half = a.lerp(b, 0.5);
    EXPECT_EQ(half.id, QStringLiteral("papier"));
    EXPECT_FALSE(half.isDark());
    EXPECT_NEAR(half.background.redF() * 255, (0x13 + 0xF6) / 2.0, 0.6);
    EXPECT_EQ(a.lerp(b, 1.0).background.rgb(), b.background.rgb());
}

} // namespace
} // namespace qm
