/*
 * Checks how a theme reaches the widgets. QmThemeHost::apply passes it to the application's
 * palette, font, style and style sheet, qm() returns the theme in force, and setScopedTheme lays
 * another one over part of a widget tree. The host is a single shared instance, so a theme
 * outlives the test that applied it, and each test first applies its own.
 */
#include "ui/theme/qm.h"

#include "support/wait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QStyle>
#include <QWidget>

namespace qm {
namespace {

// Tests that check colours right after apply pass true for reducedMotion; with false the old
// colours would still be there.
AppTheme themeFor(const char* id, bool reducedMotion, QmDensity density = QmDensity::desktop)
{
    return buildAppTheme(colorsForThemeId(QString::fromLatin1(id), Brightness::dark), density,
                         true, reducedMotion, QStringLiteral("Geist"));
}

TEST(ThemeHostTest, HandsTheThemeToPlainQtWidgets)
{
    QmThemeHost& host = QmThemeHost::instance();
    host.apply(themeFor("papier", true));
    EXPECT_EQ(qm().colors.id, QStringLiteral("papier"));
    const QPalette palette = QApplication::palette();
    EXPECT_EQ(palette.color(QPalette::Window), QColor(0xF6, 0xF7, 0xF7));
    EXPECT_EQ(palette.color(QPalette::WindowText), QColor(0x12, 0x14, 0x13));
    EXPECT_EQ(palette.color(QPalette::Base), QColor(0xFF, 0xFF, 0xFF));
    EXPECT_NEAR(palette.color(QPalette::Highlight).alphaF(), 0.25, 0.01);
    // rgb() leaves alpha out, so the highlight equals the text colour here although it is only a
    // quarter opaque.
    EXPECT_EQ(palette.color(QPalette::Highlight).rgb(), QColor(0x12, 0x14, 0x13).rgb());
    EXPECT_EQ(QApplication::font().families().first(), QStringLiteral("Geist"));
    EXPECT_EQ(QApplication::font().pixelSize(), 13);
    EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral("QToolTip")));
    EXPECT_EQ(QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize), 18);
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 500);

    // Same colours, other density: the small icon size goes from 18 to 20.
    host.apply(themeFor("papier", true, QmDensity::touch));
    EXPECT_EQ(QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize), 20);
    EXPECT_TRUE(qm().touch());
}

TEST(ThemeHostTest, ReducedMotionSwitchesAtOnceOtherwiseItBlends)
{
    QmThemeHost& host = QmThemeHost::instance();
    // Sets a known start before the spy exists, so this change is not counted.
    host.apply(themeFor("graphite", true));
    QSignalSpy spy(&host, &QmThemeHost::themeChanged);
    host.apply(themeFor("polaire", true));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(qm().colors.id, QStringLiteral("polaire"));

    spy.clear();
    host.apply(themeFor("graphite", false));
    // Still the old colours right after the call: the change animates.
    EXPECT_EQ(qm().colors.background, QColor(0xFF, 0xFF, 0xFF));
    ASSERT_TRUE(test::waitUntil([] { return qm().colors.background == QColor(0x13, 0x14, 0x13); },
                                2000));
    // More than one signal means that steps between the two themes were announced, not just the
    // end.
    EXPECT_GT(spy.count(), 1);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0x13, 0x14, 0x13));
}

TEST(ThemeHostTest, ScopedThemeWinsForItsSubtree)
{
    QmThemeHost::instance().apply(themeFor("graphite", true));
    QWidget outer;
    QWidget inner(&outer);
    QWidget leaf(&inner);
    QmThemeHost::setScopedTheme(&inner, std::make_shared<AppTheme>(themeFor("sepia", true)));
    EXPECT_EQ(qm(&outer).colors.id, QStringLiteral("graphite"));
    // The leaf has no theme of its own and takes the one set on its parent, while the outer widget
    // above keeps the host's.
    EXPECT_EQ(qm(&leaf).colors.id, QStringLiteral("sepia"));
    // Null removes the scoped theme, and the subtree falls back to the host's.
    QmThemeHost::setScopedTheme(&inner, nullptr);
    EXPECT_EQ(qm(&leaf).colors.id, QStringLiteral("graphite"));
}

} // namespace
} // namespace qm
