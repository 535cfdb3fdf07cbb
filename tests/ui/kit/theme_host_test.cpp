/*
 * Tests how the shared theme host installs a theme and how widgets read it. apply() changes
 * process-wide state: the application's palette, font and style, and the style sheets of certain
 * widgets. qm() then gives the theme in force, either the global one or one scoped to a widget's
 * subtree. Tests that expect the new values straight after apply() pass a theme with reduced
 * motion, as the change would otherwise blend over time. The rest covers stored theme ids and the
 * conversion of desktop portal values.
 */
#include "ui/kit/qm.h"

#include "support/wait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QToolTip>
#include <QDBusVariant>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QWidget>

namespace qm {
namespace {

// reducedMotion also steers the host: with true, apply() switches at once; with false it starts a
// blend, and colours read right after still belong to the old theme.
AppTheme themeFor(const char* id, bool reducedMotion, QmDensity density = QmDensity::desktop)
{
    return buildAppTheme(colorsForThemeId(QString::fromLatin1(id), Brightness::dark), density,
                         true, reducedMotion, QStringLiteral("Geist"));
}

// The theme host is the program's one: each test leaves it with the theme it found, so a later
// test in this process does not inherit reduced motion from here.
class ThemeHostTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (before_) {
            QmThemeHost::instance().apply(*before_, false);
        }
    }

private:
    // Initialised when the fixture is built, so it is taken before the test body runs. The shared
    // pointer keeps that theme alive after the host has moved on to another, and is null if none
    // was installed.
    std::shared_ptr<const AppTheme> before_ = QmThemeHost::instance().current();
};

TEST_F(ThemeHostTest, WidgetsDrawWithTheDefaultBeforeAnyThemeIsInstalled)
{
    // The default shows only while no theme has been applied in this process; the skip returns
    // from the test before the checks.
    if (QmThemeHost::instance().hasTheme()) {
        GTEST_SKIP() << "an earlier test in this process installed a theme";
    }
    QWidget widget;
    EXPECT_EQ(qm(&widget).colors.id, QStringLiteral("graphite"));
    EXPECT_EQ(qm().type.uiFamily, QStringLiteral("Geist"));
}

TEST_F(ThemeHostTest, HandsTheThemeToPlainQtWidgets)
{
    QmThemeHost& host = QmThemeHost::instance();
    host.apply(themeFor("papier", true));
    EXPECT_EQ(qm().colors.id, QStringLiteral("papier"));
    const QPalette palette = QApplication::palette();
    EXPECT_EQ(palette.color(QPalette::Window), QColor(0xF6, 0xF7, 0xF7));
    EXPECT_EQ(palette.color(QPalette::WindowText), QColor(0x12, 0x14, 0x13));
    EXPECT_EQ(palette.color(QPalette::Base), QColor(0xFF, 0xFF, 0xFF));
    EXPECT_NEAR(palette.color(QPalette::Highlight).alphaF(), 0.25, 0.01);
    // The highlight is the text colour at a quarter alpha; rgb() drops the alpha, so that part is
    // checked apart.
    EXPECT_EQ(palette.color(QPalette::Highlight).rgb(), QColor(0x12, 0x14, 0x13).rgb());
    EXPECT_EQ(QApplication::font().families().first(), QStringLiteral("Geist"));
    EXPECT_EQ(QApplication::font().pixelSize(), 13);
    EXPECT_EQ(QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize), 18);
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 500);

    host.apply(themeFor("papier", true, QmDensity::touch));
    EXPECT_EQ(QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize), 20);
    EXPECT_TRUE(qm().touch());
}

// The theme's sheet sits on the kinds of widget it styles, each with its own rules, and never on
// the application: an application-wide sheet sends every widget through the style-sheet style.
TEST_F(ThemeHostTest, TheStyleSheetGoesOnlyOnTheWidgetsItStyles)
{
    QmThemeHost& host = QmThemeHost::instance();
    host.apply(themeFor("graphite", true));
    EXPECT_TRUE(qApp->styleSheet().isEmpty());

    QWidget window;
    window.resize(300, 200);
    auto* list = new QPlainTextEdit(&window);
    list->setPlainText(QString(QStringLiteral("line\n")).repeated(200));
    auto* label = new QLabel(QStringLiteral("plain"), &window);
    auto* divider = new QFrame(&window);
    divider->setFrameShape(QFrame::HLine);
    QMenu menu;
    menu.addAction(QStringLiteral("item"));
    window.show();
    // The menu is never shown, so it has to be polished by hand to receive its sheet.
    menu.ensurePolished();

    struct Case {
        const char* name;
        QWidget* widget;
        const char* rules; // nullptr: no sheet at all
    };
    // The label and the text view are QFrames too, but not dividers; that they stay without a
    // sheet shows the frame rule is given by shape and not by class.
    for (const Case& c : {Case{"scroll bar", list->verticalScrollBar(), "QScrollBar"}, Case{"menu", &menu, "QMenu"},
                          Case{"divider", divider, "QFrame[frameShape"}, Case{"label", label, nullptr},
                          Case{"text view", list, nullptr}, Case{"window", &window, nullptr}}) {
        SCOPED_TRACE(c.name);
        const QString sheet = c.widget->styleSheet();
        if (c.rules == nullptr) {
            EXPECT_TRUE(sheet.isEmpty()) << sheet.toStdString();
            continue;
        }
        EXPECT_TRUE(sheet.startsWith(QLatin1String(c.rules))) << sheet.toStdString();
        EXPECT_FALSE(sheet.contains(QLatin1String("QToolTip"))) << sheet.toStdString();
    }

    // A tooltip's label keeps the theme's rules although Qt hands it a placeholder sheet.
    QToolTip::showText(label->mapToGlobal(QPoint(4, 4)), QStringLiteral("tip"), label);
    QWidget* tip = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        // QTipLabel is private to Qt, so the tooltip is found by class name among the top-level
        // widgets.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->inherits("QTipLabel") && top->isVisible()) {
                tip = top;
            }
        }
        return tip != nullptr;
    }));
    EXPECT_TRUE(tip->styleSheet().startsWith(QLatin1String("QToolTip"))) << tip->styleSheet().toStdString();
    QToolTip::hideText();

    // A new theme reaches the widgets that carry the sheet.
    const QString before = menu.styleSheet();
    host.apply(themeFor("papier", true));
    EXPECT_NE(menu.styleSheet(), before);
    EXPECT_TRUE(menu.styleSheet().startsWith(QLatin1String("QMenu")));
    EXPECT_TRUE(label->styleSheet().isEmpty());
}

TEST_F(ThemeHostTest, ReducedMotionSwitchesAtOnceOtherwiseItBlends)
{
    QmThemeHost& host = QmThemeHost::instance();
    host.apply(themeFor("graphite", true));
    // Created after the first apply(), so that the count starts with the change to polaire.
    QSignalSpy spy(&host, &QmThemeHost::themeChanged);
    host.apply(themeFor("polaire", true));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(qm().colors.id, QStringLiteral("polaire"));

    spy.clear();
    // The theme in force still has reduced motion set, yet this change blends: the flag of the
    // incoming theme decides.
    host.apply(themeFor("graphite", false));
    // Still the old colours right after the call: the change animates.
    EXPECT_EQ(qm().colors.background, QColor(0xFF, 0xFF, 0xFF));
    ASSERT_TRUE(test::waitUntil([] { return qm().colors.background == QColor(0x13, 0x14, 0x13); },
                                2000));
    EXPECT_GT(spy.count(), 1);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0x13, 0x14, 0x13));
}

TEST_F(ThemeHostTest, ScopedThemeWinsForItsSubtree)
{
    QmThemeHost::instance().apply(themeFor("graphite", true));
    QWidget outer;
    // Parents are declared before children, so the children are destroyed first and detach
    // themselves; the other way round a parent would delete an object on the stack.
    QWidget inner(&outer);
    QWidget leaf(&inner);
    QmThemeHost::setScopedTheme(&inner, std::make_shared<AppTheme>(themeFor("sepia", true)));
    EXPECT_EQ(qm(&outer).colors.id, QStringLiteral("graphite"));
    EXPECT_EQ(qm(&leaf).colors.id, QStringLiteral("sepia"));
    QmThemeHost::setScopedTheme(&inner, nullptr);
    EXPECT_EQ(qm(&leaf).colors.id, QStringLiteral("graphite"));
}

TEST_F(ThemeHostTest, ActiveThemeOfAStoredId)
{
    struct Case {
        const char* id;
        Brightness platform;
        const char* expected;
    };
    const Case cases[] = {
        {"system", Brightness::dark, "graphite"},
        {"system", Brightness::light, "papier"},
        {"sable", Brightness::dark, "sable"},  // a light theme stays light under a dark platform
        {"fjord", Brightness::light, "fjord"},
        {"", Brightness::light, "graphite"},   // unknown: graphite in both slots, so dark
        {"nope", Brightness::dark, "graphite"},
    };
    for (const Case& c : cases) {
        const AppThemePair pair = buildAppThemes(QString::fromLatin1(c.id), true,
                                                 QStringLiteral("Roboto"), false);
        // A stored id other than system fills both slots, which is why the platform's brightness
        // changes nothing for sable or fjord.
        const Qm active = qm(pair.active(c.platform));
        EXPECT_EQ(active.colors.id, QString::fromLatin1(c.expected)) << c.id;
        EXPECT_EQ(active.type.uiFamily, QStringLiteral("Geist"));
        EXPECT_FALSE(active.touch());
    }
}

TEST_F(ThemeHostTest, TouchDensityPadsTapTargets)
{
    QmThemeHost& host = QmThemeHost::instance();
    QPushButton button(QStringLiteral("OK"));
    host.apply(themeFor("graphite", true, QmDensity::touch));
    // The button exists before either apply(), so this also covers a widget that must pick up a
    // new density later.
    EXPECT_GE(button.sizeHint().height(), minTouchTarget);
    host.apply(themeFor("graphite", true, QmDensity::desktop));
    EXPECT_LT(button.sizeHint().height(), minTouchTarget);
}

TEST(PlatformAppearanceTest, ReadsPortalValues)
{
    // A D-Bus variant puts one more layer around the value; the second case wraps it twice, and
    // both must unwrap to 1, dark. 0 and a missing value count as light, so dark needs an explicit
    // 1.
    const auto wrapped = [](const QVariant& v) { return QVariant::fromValue(QDBusVariant(v)); };
    EXPECT_EQ(PlatformAppearance::brightnessFromColorScheme(wrapped(1u)), Brightness::dark);
    EXPECT_EQ(PlatformAppearance::brightnessFromColorScheme(wrapped(wrapped(1u))), Brightness::dark);
    EXPECT_EQ(PlatformAppearance::brightnessFromColorScheme(wrapped(2u)), Brightness::light);
    EXPECT_EQ(PlatformAppearance::brightnessFromColorScheme(wrapped(0u)), Brightness::light);
    EXPECT_EQ(PlatformAppearance::brightnessFromColorScheme(QVariant()), Brightness::light);
    // The sense is inverted: animations off means reduced motion. A value that is no boolean
    // leaves motion on.
    EXPECT_TRUE(PlatformAppearance::reducedMotionFromEnableAnimations(wrapped(false)));
    EXPECT_FALSE(PlatformAppearance::reducedMotionFromEnableAnimations(wrapped(true)));
    EXPECT_FALSE(PlatformAppearance::reducedMotionFromEnableAnimations(wrapped(QStringLiteral("x"))));
}

} // namespace
} // namespace qm
