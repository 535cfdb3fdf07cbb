/*
 * Checks the appearance settings from both ends: the functions that choose theme cards and grid
 * columns are called directly, while the screen is driven through its named controls. An action on
 * a control is followed through to the stored setting, then to the specimen and preview that draw
 * with it. Settings change asynchronously, so tests wait for the new value before they look at
 * widgets. Accessibility roles and the differences between desktop and touch density are covered
 * too.
 */
#include "settings_fixture.h"

#include "support/english.h"

#include "ui/kit/app_themes.h"
#include "ui/kit/fonts.h"
#include "ui/kit/qm_tabs.h"
#include "ui/kit/terminal_palettes.h"
#include "ui/screens/settings/appearance_section.h"

#include <QAccessible>

namespace qm {
namespace {

using test::en;
using test::waitForTask;
using test::waitUntil;

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class AppearanceTest : public test::SettingsTest {};

TEST_F(AppearanceTest, TheFilterPicksTheCardsAndTheSystemCardOnlyUnderAll)
{
    const AppLocalizations& l10n = kitL10n(window.get());
    // Counted from the theme list itself, so the expected numbers follow when a theme is added.
    // The unfiltered count is one higher for the system card.
    int dark = 0;
    for (const QmColors& c : appThemes()) {
        dark += c.isDark() ? 1 : 0;
    }
    const int light = int(appThemes().size()) - dark;
    const struct {
        ThemeFilter filter;
        int count;
        bool system;
    } cases[] = {{ThemeFilter::all, int(appThemes().size()) + 1, true},
                 {ThemeFilter::light, light, false},
                 {ThemeFilter::dark, dark, false}};
    for (const auto& c : cases) {
        const auto cards = themeCardsFor(l10n, c.filter, QStringLiteral("graphite"));
        EXPECT_EQ(cards.size(), c.count) << int(c.filter);
        // The emptiness check comes first because first() must not be called on an empty list.
        EXPECT_EQ(!cards.isEmpty() && cards.first().system, c.system) << int(c.filter);
        for (const auto& card : cards) {
            if (card.system) {
                continue;
            }
            // Light themes must come out light here although dark is passed, so for a named theme
            // the id decides and not the requested brightness.
            const bool isDark = colorsForThemeId(card.id, Brightness::dark).isDark();
            EXPECT_TRUE(c.filter == ThemeFilter::all || isDark == (c.filter == ThemeFilter::dark)) << card.id.toStdString();
            // The id "minuit" is tested before the brightness, as its subtitle replaces the plain
            // "dark".
            const QString expected = card.id == "minuit" ? "OLED" : isDark ? "dark" : "light";
            EXPECT_EQ(card.subtitle, expected) << card.id.toStdString();
            EXPECT_EQ(card.selected, card.id == "graphite");
        }
    }
    // Only the exact id "system" selects the system card.
    EXPECT_TRUE(themeCardsFor(l10n, ThemeFilter::all, QStringLiteral("system")).first().selected);
    EXPECT_FALSE(themeCardsFor(l10n, ThemeFilter::all, QStringLiteral("System")).first().selected);

    // Each limit is tried on both sides: 419 gives one column and 420 two, 639 still two and 640
    // three. At 1000 the count stays at three.
    const struct {
        int width;
        int columns;
    } widths[] = {{639, 2}, {640, 3}, {419, 1}, {420, 2}, {1000, 3}};
    for (const auto& w : widths) {
        EXPECT_EQ(themeGridColumns(w.width), w.columns) << w.width;
    }
}

TEST_F(AppearanceTest, TheFilterControlAndTheCardsDriveTheTheme)
{
    show();
    auto* filter = find<QmSegmentedBase>("settings-theme-filter");
    // Segment 2 is the dark filter and segment 0 shows all themes.
    filter->segment(2)->activate();
    ASSERT_TRUE(waitUntil([&] { return container->read(themeFilterProvider) == ThemeFilter::dark; }));
    EXPECT_EQ(find("theme-card-system"), nullptr);
    EXPECT_EQ(find("theme-card-papier"), nullptr);
    ASSERT_NE(find("theme-card-minuit"), nullptr);

    find<ThemeCard>("theme-card-minuit")->activate();
    ASSERT_TRUE(waitUntil([&] { return settings().appThemeId == QStringLiteral("minuit"); }));
    // The card is looked up again by name, so the check doesn't rest on a pointer from before the
    // theme changed.
    EXPECT_TRUE(find<ThemeCard>("theme-card-minuit")->spec().selected);

    // The system card exists only under the full list, so the filter has to go back before that
    // card can be pressed.
    find<QmSegmentedBase>("settings-theme-filter")->segment(0)->activate();
    find<ThemeCard>("theme-card-system")->activate();
    ASSERT_TRUE(waitUntil([&] { return settings().appThemeId == QStringLiteral("system"); }));

    // The filter is a view state: a new container starts at "all".
    start();
    EXPECT_EQ(container->read(themeFilterProvider), ThemeFilter::all);
}

// A reader hears what each control is: the dropdowns by their row's label with their value, the
// theme cards as a choice of one with the chosen one checked, and the switches on or off.
TEST_F(AppearanceTest, ControlsAreReadByTheirRowAndTheirState)
{
    show();
    const auto of = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w); };
    struct Case {
        const char* name;
        QString label;
        QString value;
    };
    // The values are those shown before any setting is touched. An empty value means that only the
    // role and the label are checked.
    for (const Case& k : {Case{"settings-terminal-font-size", en().settingsTerminalFontSize(), QStringLiteral("13 px")},
                          Case{"settings-terminal-font", en().settingsTerminalFont(), QStringLiteral("JetBrains Mono")},
                          Case{"settings-ui-font", en().settingsUiFont(), QString()}}) {
        QAccessibleInterface* iface = of(find(k.name));
        ASSERT_NE(iface, nullptr) << k.name;
        EXPECT_EQ(iface->role(), QAccessible::ComboBox) << k.name;
        EXPECT_EQ(iface->text(QAccessible::Name), k.label) << k.name;
        if (!k.value.isEmpty()) {
            EXPECT_EQ(iface->text(QAccessible::Value), k.value) << k.name;
        }
    }
    for (ThemeCard* card : window->findChildren<ThemeCard*>()) {
        QAccessibleInterface* iface = of(card);
        EXPECT_EQ(iface->role(), QAccessible::RadioButton) << card->objectName().toStdString();
        EXPECT_TRUE(iface->state().checkable);
        EXPECT_EQ(iface->state().checked, card->spec().selected) << card->objectName().toStdString();
    }
    auto* ligatures = find<QmSwitch>("settings-ligatures");
    ASSERT_NE(ligatures, nullptr);
    // The switch exposes its state through its track, so the track is queried and not the whole
    // control.
    QAccessibleInterface* track = of(ligatures->track());
    EXPECT_EQ(track->role(), QAccessible::CheckBox);
    EXPECT_EQ(track->state().checked, settings().monoLigatures);
}

TEST_F(AppearanceTest, InterfaceFontShowsGeistForAnUnknownFamily)
{
    // Stored before the screen is shown, so the dropdown has to cope with the unknown name when it
    // is first built.
    waitForTask(container->notifier(settingsProvider).setUiFont(QStringLiteral("Comic Serif")));
    show();
    EXPECT_EQ(find<QmSelectBase>("settings-ui-font")->shownText(), QStringLiteral("Geist"));
    pick("settings-ui-font", 1);
    ASSERT_TRUE(waitUntil([&] { return settings().uiFontFamily == QStringLiteral("Inter"); }));
    // startsWith on a string list compares the whole first entry, so the chosen family must lead
    // while fallbacks may follow.
    EXPECT_TRUE(find<FontSpecimen>("font-specimen-ui")->textStyle().font.families().startsWith("Inter"));
}

TEST_F(AppearanceTest, TerminalFontsPaletteLigaturesAndSize)
{
    show();
    // Desktop density offers the system families after the bundled ones.
    const QStringList families = menuLabels("settings-terminal-font");
    // Only the first five entries have a fixed order; the system families are merely looked for
    // anywhere in the list.
    EXPECT_EQ(families.mid(0, 5), (QStringList{"JetBrains Mono", "Fira Code", "Source Code Pro", "IBM Plex Mono", "Hack"}));
    EXPECT_TRUE(families.contains("Consolas"));
    EXPECT_TRUE(families.contains("DejaVu Sans Mono"));

    const QStringList palettes = menuLabels("settings-palette");
    ASSERT_EQ(palettes.size(), 17);
    EXPECT_TRUE(palettes.first().startsWith("Matched to the theme ("));

    // Ligatures off turns off both features in the specimen; a family without ligatures hides the
    // switch and keeps the stored choice.
    find<QmSwitch>("settings-ligatures")->activate();
    ASSERT_TRUE(waitUntil([&] { return !settings().monoLigatures; }));
    const auto features = find<FontSpecimen>("font-specimen-mono")->textStyle().features;
    // Both OpenType features are set to 0 because fonts may build their ligatures with either one.
    EXPECT_EQ(features, (QList<QPair<QByteArray, int>>{{"liga", 0}, {"calt", 0}}));
    // Index 4 is "Hack", the last of the bundled families listed above.
    pick("settings-terminal-font", 4);
    ASSERT_TRUE(waitUntil([&] { return settings().terminalFontFamily == QStringLiteral("Hack"); }));
    EXPECT_FALSE(monoFontHasLigatures(QStringLiteral("Hack")));
    EXPECT_EQ(find("settings-ligatures"), nullptr);
    // Hiding the switch must not reset the choice made before the family changed.
    EXPECT_FALSE(settings().monoLigatures);

    EXPECT_EQ(menuLabels("settings-terminal-font-size"),
              (QStringList{"11 px", "12 px", "13 px", "14 px", "15 px", "16 px", "18 px", "20 px"}));
    // Index 7 is the last of the eight sizes, "20 px", stored as the number 20.
    pick("settings-terminal-font-size", 7);
    ASSERT_TRUE(waitUntil([&] { return settings().terminalFontSize == 20.0; }));
    auto* preview = find<TerminalPreview>("settings-terminal-preview");
    EXPECT_EQ(preview->textStyle().size(), 20);
    EXPECT_TRUE(preview->textStyle().font.families().startsWith("Hack"));
    EXPECT_EQ(find("settings-keybar"), nullptr);

    // A family from elsewhere matches no entry but still drives the specimen and the preview.
    waitForTask(container->notifier(settingsProvider).setFont(QStringLiteral("Iosevka Term")));
    // The stored value is already set when the task ends; this lets the widgets catch up before
    // they are read.
    settle();
    // No entry is selected, unlike the interface font, which falls back to showing "Geist".
    EXPECT_EQ(find<QmSelectBase>("settings-terminal-font")->currentIndex(), -1);
    EXPECT_TRUE(find<TerminalPreview>("settings-terminal-preview")->textStyle().font.families().startsWith("Iosevka Term"));
    EXPECT_TRUE(find<FontSpecimen>("font-specimen-mono")->textStyle().font.families().startsWith("Iosevka Term"));

    // "Matched to the theme" names the palette paired with the chosen theme.
    waitForTask(container->notifier(settingsProvider).setTheme(QStringLiteral("papier")));
    settle();
    // The expected name comes from the pairing function, so the test doesn't fix which palette
    // belongs to the theme.
    const QString paired = pairedPaletteFor(colorsForThemeId(QStringLiteral("papier"), Brightness::light)).name;
    EXPECT_EQ(menuLabels("settings-palette").first(), QStringLiteral("Matched to the theme (") + paired + QStringLiteral(")"));
}

TEST_F(AppearanceTest, TouchDensityDropsTheSystemFamiliesAndShowsTheKeyBarRow)
{
    // Density is part of the theme, so the window is made anew with the touch theme before the
    // screen is shown.
    makeWindow(test::kitTheme("graphite", true, QmDensity::touch));
    int opened = 0;
    SettingsScreenParts parts;
    parts.customizeKeyBar = [&opened](QWidget*) { ++opened; };
    show(parts);
    const QStringList families = menuLabels("settings-terminal-font");
    // The whole list is compared, so a single system family after the bundled five would fail.
    EXPECT_EQ(families, (QStringList{"JetBrains Mono", "Fira Code", "Source Code Pro", "IBM Plex Mono", "Hack"}));
    click("settings-keybar");
    // One click must call the supplied callback exactly once.
    EXPECT_EQ(opened, 1);
}

} // namespace
} // namespace qm
