/*
 * Pins the numbers and rules behind the kit's design tokens: text styles, sizes, interpolation,
 * motion and the bundle that qm() builds from an AppTheme. Types are built through typeFor(), so
 * the tests share one palette and differ only in density and ligatures. The expected values are
 * written out as literals, so a deliberate change to a token has to be made here as well.
 */
#include "ui/kit/qm.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// Takes both inks from the dark graphite palette, so a style's colour can be compared with
// type.ink or type.inkMuted without naming a colour.
QmType typeFor(QmDensity density, bool ligatures = true)
{
    const QmColors& c = colorsForThemeId(QStringLiteral("graphite"), Brightness::dark);
    return QmType{density, c.ink, c.inkMuted, QStringLiteral("Inter"), ligatures};
}

TEST(TokensTest, TypeScaleInBothDensities)
{
    struct Row {
        const char* name;
        // A pointer to the getter lets one loop call each style on whichever QmType is under test.
        QmTextStyle (QmType::*getter)() const;
        int desktop;
        int touch;
        int weight;
        bool muted;
        double height;
        // Absolute spacing, not a ratio: heading's -0.44 is -0.02 times its size of 22, and
        // display's -0.56 is -0.02 times 28.
        double spacing;
    };
    const Row rows[] = {
        {"body", &QmType::body, 13, 15, 400, false, 1.35, 0},
        {"bodyStrong", &QmType::bodyStrong, 13, 15, 500, false, 1.35, 0},
        {"bodyMuted", &QmType::bodyMuted, 13, 15, 400, true, 1.35, 0},
        {"small", &QmType::small, 12, 13, 400, false, 1.35, 0},
        {"smallStrong", &QmType::smallStrong, 12, 13, 500, false, 1.35, 0},
        {"smallMuted", &QmType::smallMuted, 12, 13, 400, true, 1.35, 0},
        {"label", &QmType::label, 12, 13, 500, true, 1.35, 0},
        {"caption", &QmType::caption, 11, 11, 400, true, 1.35, 0},
        {"title", &QmType::title, 17, 17, 600, false, 1.25, 0},
        {"heading", &QmType::heading, 22, 22, 600, false, 1.2, -0.44},
        {"display", &QmType::display, 28, 28, 600, false, 1.15, -0.56},
        {"mono", &QmType::mono, 13, 15, 400, false, 1.35, 0},
        {"monoSmall", &QmType::monoSmall, 12, 13, 400, false, 1.35, 0},
        {"monoStrong", &QmType::monoStrong, 13, 15, 500, false, 1.35, 0},
    };
    for (const QmDensity density : {QmDensity::desktop, QmDensity::touch}) {
        const QmType type = typeFor(density);
        for (const Row& row : rows) {
            // Names the row in a failure message, since the expectations below share the same
            // lines for all rows.
            SCOPED_TRACE(row.name);
            const QmTextStyle style = (type.*row.getter)();
            // Only the size depends on density: body is 13 on desktop and 15 on touch, while
            // weight, colour and height come from the same column for both.
            EXPECT_EQ(style.size(), density == QmDensity::desktop ? row.desktop : row.touch);
            EXPECT_EQ(style.weight(), row.weight);
            EXPECT_EQ(style.color, row.muted ? type.inkMuted : type.ink);
            EXPECT_DOUBLE_EQ(style.height, row.height);
            // The tolerance lets a slightly rounded spacing pass: heading may be anything from
            // -0.46 to -0.42, but a spacing of 0 still fails.
            EXPECT_NEAR(style.letterSpacing(), row.spacing, 0.02);
        }
    }
}

TEST(TokensTest, FamiliesAndFeatures)
{
    const QmType type = typeFor(QmDensity::desktop, true);
    const QStringList uiFamilies = type.body().font.families();
    // Stops the test here when the list is empty, because first() needs at least one element.
    ASSERT_FALSE(uiFamilies.isEmpty());
    EXPECT_EQ(uiFamilies.first(), QStringLiteral("Inter"));
    EXPECT_TRUE(uiFamilies.contains(QStringLiteral("Noto Sans CJK SC")));
    EXPECT_EQ(type.mono().font.families().first(), QStringLiteral("JetBrains Mono"));

    using Features = QList<QPair<QByteArray, int>>;
    // The whole list is compared, so an extra feature or another order fails too.
    EXPECT_EQ(type.mono().features, (Features{{"tnum", 1}}));
    const QmType noLigatures = typeFor(QmDensity::desktop, false);
    // Tabular figures stay on when ligatures go off; the two ligature features are added after
    // them with value 0.
    EXPECT_EQ(noLigatures.mono().features, (Features{{"tnum", 1}, {"liga", 0}, {"calt", 0}}));
    EXPECT_TRUE(type.body().features.isEmpty());
#if QT_VERSION < QT_VERSION_CHECK(6, 7, 0)
    // Without per-font features, ligatures go off by turning shaping off.
    EXPECT_TRUE(noLigatures.mono().font.styleStrategy() & QFont::PreferNoShaping);
    EXPECT_FALSE(type.mono().font.styleStrategy() & QFont::PreferNoShaping);
#endif
}

TEST(TokensTest, SpaceAndSizes)
{
    const QmSpace desktop{QmDensity::desktop};
    const QmSpace touch{QmDensity::touch};
    EXPECT_EQ(desktop.control(), 30);
    EXPECT_EQ(touch.control(), 44);
    EXPECT_EQ(desktop.controlSmall(), 24);
    EXPECT_EQ(touch.controlSmall(), 36);
    EXPECT_EQ(desktop.topBar(), 44);
    EXPECT_EQ(touch.topBar(), 52);
    EXPECT_EQ(desktop.sessionHeader(), 36);
    EXPECT_EQ(touch.sessionHeader(), 48);
    // The rail does not depend on density, so the two are compared with each other and its width
    // can change without touching this test.
    EXPECT_EQ(desktop.railWidth(), touch.railWidth());
    EXPECT_EQ(desktop.railCollapsed(), touch.railCollapsed());
    EXPECT_EQ(typeFor(QmDensity::touch).sizeMd(), 17);
    EXPECT_EQ(typeFor(QmDensity::desktop).sizeMd(), 15);
}

// Values that cannot be blended, such as density, family and flags, jump to the other side at t =
// 0.5, while colours mix gradually.
TEST(TokensTest, LerpTakesTheOthersSwitchesAtHalf)
{
    const QmType a = typeFor(QmDensity::desktop, true);
    QmType b = typeFor(QmDensity::touch, false);
    b.uiFamily = QStringLiteral("Geist");
    b.ink = Qt::white;
    // With nothing to blend towards, the result equals the start even at t = 0.9.
    EXPECT_EQ(a.lerp(std::nullopt, 0.9), a);
    const QmType early = a.lerp(b, 0.25);
    EXPECT_EQ(early.density, QmDensity::desktop);
    EXPECT_EQ(early.uiFamily, QStringLiteral("Inter"));
    const QmType half = a.lerp(b, 0.5);
    EXPECT_EQ(half.density, QmDensity::touch);
    EXPECT_EQ(half.uiFamily, QStringLiteral("Geist"));
    EXPECT_FALSE(half.monoLigatures);
    // b's ink is white, whose red is 1.0, so halfway is the mean of a's red and 1.0.
    EXPECT_NEAR(half.ink.redF(), (a.ink.redF() + 1.0) / 2, 0.01);

    const QmSpace s{QmDensity::desktop};
    // 0.49 and 0.5 sit on either side of the switch, which shows that 0.5 itself already belongs
    // to the other side.
    EXPECT_EQ(s.lerp(QmSpace{QmDensity::touch}, 0.49).density, QmDensity::desktop);
    EXPECT_EQ(s.lerp(QmSpace{QmDensity::touch}, 0.5).density, QmDensity::touch);
    EXPECT_EQ(s.lerp(std::nullopt, 0.9).density, QmDensity::desktop);
    EXPECT_TRUE(QmMotion{false}.lerp(QmMotion{true}, 0.5).reduced);
}

TEST(TokensTest, ReducedMotionZeroesDurations)
{
    EXPECT_EQ(QmMotion{true}.duration(200), 0);
    EXPECT_EQ(QmMotion{false}.duration(200), 200);
}

TEST(TokensTest, QmFailsOnThemeMissingATokenSet)
{
    const AppTheme full =
        buildAppTheme(colorsForThemeId(QStringLiteral("fjord"), Brightness::dark),
                      QmDensity::touch, true, false, QStringLiteral("Geist"));
    const Qm bundle = qm(full);
    EXPECT_EQ(bundle.colors.id, QStringLiteral("fjord"));
    EXPECT_TRUE(bundle.touch());
    EXPECT_EQ(full.iconSize, 20);

    // Returns a copy of the full theme with one token set emptied, so each check below has exactly
    // one set missing and full stays intact.
    const auto without = [&](auto member) {
        AppTheme t = full;
        (t.*member).reset();
        return t;
    };
    EXPECT_THROW(qm(without(&AppTheme::colors)), std::logic_error);
    EXPECT_THROW(qm(without(&AppTheme::type)), std::logic_error);
    EXPECT_THROW(qm(without(&AppTheme::space)), std::logic_error);
    EXPECT_THROW(qm(without(&AppTheme::radius)), std::logic_error);
    EXPECT_THROW(qm(without(&AppTheme::motion)), std::logic_error);
}

} // namespace
} // namespace qm
