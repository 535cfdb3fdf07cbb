/*
 * Drives the settings page through its visible controls and checks what it shows, what it stores
 * and what it sends to the account. The tests that change a setting operate a control and then
 * wait until settings() or device() gives the new value, because a change need not be stored when
 * the click returns. Account status is an observable and may change while the page is up. Services
 * and provider overrides are fixed when the container is built, so tests that change them call
 * start() and then show() again.
 */
#include "settings_fixture.h"

#include "core/legal.h"

#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_tabs.h"
#include "ui/screens/settings/appearance_section.h"
#include "ui/screens/settings/settings_kit.h"

namespace qm {
namespace {

using test::waitForTask;
using test::waitUntil;

class SettingsPageTest : public test::SettingsTest {};

TEST_F(SettingsPageTest, SectionsComeInOrderInAColumnAtMost720Wide)
{
    window->resize(1200, 800);
    show();
    QStringList titles;
    std::vector<int> tops;
    // Titles are gathered in the order of the widget tree and their tops in content coordinates,
    // which do not depend on scrolling. The sorted check below then proves that the order on
    // screen matches the order of the titles.
    for (auto* title : screen->content()->findChildren<QmSectionTitle*>()) {
        if (title->isVisibleTo(window.get())) {
            const auto labels = title->findChildren<QmElidedLabel*>();
            ASSERT_FALSE(labels.isEmpty());
            titles << labels.first()->text();
            tops.push_back(title->mapTo(screen->content(), QPoint()).y());
        }
    }
    EXPECT_TRUE(std::is_sorted(tops.begin(), tops.end()));
    // Notifications only show where the system has them; the fake facility does.
    EXPECT_EQ(titles, (QStringList{"Theme", "Terminal", "Security", "Notifications", "Sessions", "Library", "Session links",
                                   "Language", "Shortcuts", "Integrations", "About"}));
    // The window is 1200 wide, so the column is held by its maximum and not by the space it has.
    EXPECT_EQ(screen->content()->width(), SettingsScreen::maxContentWidth);
    EXPECT_EQ(find("settings-cli-machines"), nullptr);
}

TEST_F(SettingsPageTest, BelowSixHundredPixelsTheContentStartsUnderTheTopInset)
{
    // Overrides are read only in start(), so the container SetUp made has to be rebuilt before the
    // page is shown.
    extraOverrides.push_back(systemTopInsetProvider.overrideWithValue(24));
    start();
    show();
    const struct {
        int width;
        int inset;
    } cases[] = {{599, 24}, {600, 0}, {420, 24}, {1000, 0}};
    // One screen is resized through all the cases. Going from 599 to 600, back to 420 and up to
    // 1000 crosses the limit in both directions, so the inset must come back as well as go away.
    for (const auto& c : cases) {
        window->resize(c.width, 700);
        settle();
        EXPECT_EQ(screen->topInset(), c.inset) << c.width;
    }
}

TEST_F(SettingsPageTest, ARowStacksBelow420PixelsAndElseGivesTheControl240)
{
    auto* row = new SettingsRow(QStringLiteral("Label"), new QWidget, window.get());
    row->show();
    const struct {
        int width;
        bool stacked;
    } cases[] = {{419, true}, {420, false}, {300, true}, {700, false}};
    // The cases go back and forth over the limit on one row, so it must also return from the
    // stacked form. QRect::right() is x + width - 1: in a row 420 wide the control's right edge is
    // at 419, hence the comparison with width - 1.
    for (const auto& c : cases) {
        row->resize(c.width, row->heightForWidth(c.width));
        settle();
        EXPECT_EQ(row->isStacked(), c.stacked) << c.width;
        if (c.stacked) {
            EXPECT_EQ(row->control()->width(), c.width);
            EXPECT_GT(row->control()->y(), row->label()->geometry().bottom());
        } else {
            EXPECT_EQ(row->control()->width(), SettingsRow::controlWidth);
            EXPECT_EQ(row->control()->geometry().right(), c.width - 1);
        }
    }
}

TEST_F(SettingsPageTest, LanguageSelectStoresTheChoiceAndTellsTheServerOnlyWhenSignedIn)
{
    // The stored code as the select shows it.
    const struct {
        std::optional<QString> stored;
        QString shown;
    } values[] = {{std::nullopt, "system"}, {QString(), "system"}, {QStringLiteral("xx"), "system"},
                  {QStringLiteral("de"), "de"}, {QStringLiteral("pt_BR"), "pt"}};
    // A code with no entry in the list, such as xx, falls back to the system entry, and pt_BR is
    // shown by the plain pt entry.
    for (const auto& v : values) {
        EXPECT_EQ(languageSelectValue(v.stored), v.shown) << v.stored.value_or("none").toStdString();
    }
    show();
    EXPECT_EQ(menuLabels("settings-language"),
              (QStringList{"System language", "Français", "Nederlands", "English", "Deutsch", "Español", "Italiano",
                           "Português", "Türkçe", "Română", "简体中文", "Norsk bokmål"}));

    // Signed out: stored, nothing sent.
    pick("settings-language", 4);
    // Entry 4, counted from 0 with "System language" as entry 0, is Deutsch. The wait comes before
    // the check that nothing was sent, so that check is made once the choice is stored.
    ASSERT_TRUE(waitUntil([&] { return settings().localeCode == QStringLiteral("de"); }));
    EXPECT_TRUE(account->sentLocales.isEmpty());
    EXPECT_EQ(find<QmSelectBase>("settings-language")->shownText(), QStringLiteral("Deutsch"));

    // Signed in: sent, and a failure there changes nothing here.
    signIn(true);
    account->failLocale = true;
    pick("settings-language", 1);
    ASSERT_TRUE(waitUntil([&] { return settings().localeCode == QStringLiteral("fr"); }));
    // The fake notes the code before it throws, so "fr" appears here although the call failed. The
    // setting keeps "fr" all the same.
    ASSERT_TRUE(waitUntil([&] { return account->sentLocales == QStringList{"fr"}; }));

    // "System language" stores none and sends nothing.
    pick("settings-language", 0);
    ASSERT_TRUE(waitUntil([&] { return !settings().localeCode.has_value(); }));
    // The one entry is left from the step before; choosing the system language added nothing.
    EXPECT_EQ(account->sentLocales, QStringList{"fr"});
    EXPECT_EQ(find<QmSelectBase>("settings-language")->shownText(), QStringLiteral("System language"));
}

TEST_F(SettingsPageTest, SecurityOffersTheAutoLockDelaysAndTheActivityRowOnlyWhileSignedIn)
{
    int opened = 0;
    SettingsScreenParts parts;
    parts.openSecurityActivity = [&opened](QWidget*) { ++opened; };
    show(parts);
    EXPECT_EQ(menuLabels("settings-auto-lock"),
              (QStringList{"After 1 min in background", "After 2 min in background", "After 5 min in background",
                           "After 15 min in background", "After 30 min in background", "After 60 min in background",
                           "Never"}));
    // Entry 3 is the 15 minute delay. The last entry, "Never", is stored as 0, so 0 means no
    // auto-lock and not an immediate one.
    pick("settings-auto-lock", 3);
    ASSERT_TRUE(waitUntil([&] { return settings().autoLockMinutes == 15; }));
    pick("settings-auto-lock", 6);
    ASSERT_TRUE(waitUntil([&] { return settings().autoLockMinutes == 0; }));
    EXPECT_EQ(find<QmSelectBase>("settings-auto-lock")->shownText(), QStringLiteral("Never"));

    EXPECT_EQ(find("settings-security-activity"), nullptr);
    // The row comes and goes with the account status on the page already shown, with no new show()
    // in between.
    signIn(true);
    click("settings-security-activity");
    EXPECT_EQ(opened, 1);
    signIn(false);
    EXPECT_EQ(find("settings-security-activity"), nullptr);
}

TEST_F(SettingsPageTest, AboutOffersAccountDeletionOnlyWhileSignedIn)
{
    show({});
    // This link is there while signed out, which shows that the section itself is built and that
    // only the deletion link depends on the account.
    EXPECT_NE(find("store-link-privacy"), nullptr);
    EXPECT_EQ(find("store-link-delete-account"), nullptr);
    signIn(true);
    EXPECT_NE(find("store-link-delete-account"), nullptr);
    signIn(false);
    EXPECT_EQ(find("store-link-delete-account"), nullptr);
}

TEST_F(SettingsPageTest, SessionLibraryAndLinkControlsWriteTheirStores)
{
    int groupsOpened = 0;
    SettingsScreenParts parts;
    parts.manageGroups = [&groupsOpened](QWidget*) { ++groupsOpened; };
    show(parts);
    click("settings-groups");
    EXPECT_EQ(groupsOpened, 1);

    auto* behaviour = find<QmSegmentedBase>("settings-close-behavior");
    ASSERT_NE(behaviour, nullptr);
    EXPECT_EQ(behaviour->selectedIndex(), 0);
    // Segment 0 keeps the session on close and segment 1 ends that, so choosing segment 1 turns
    // closeKeepsSession to false.
    behaviour->segment(1)->activate();
    ASSERT_TRUE(waitUntil([&] { return !settings().closeKeepsSession; }));
    // Looked up anew, so the check holds even if the page rebuilt the control after the change.
    EXPECT_EQ(find<QmSegmentedBase>("settings-close-behavior")->selectedIndex(), 1);

    // Each value is a function so that it can be read again after the switch is used. The first
    // lives in the device settings, the other two in the app settings.
    const struct {
        const char* name;
        std::function<bool()> value;
    } switches[] = {
        {"settings-editor-shortcut", [&] { return device().showEditorShortcut; }},
        {"settings-links-ephemeral", [&] { return settings().linksEphemeralKeyAllowed; }},
        {"settings-links-agent-confirm", [&] { return settings().linksAgentConfirm; }},
    };
    for (const auto& s : switches) {
        // Compared with the value found at the start, so the test does not depend on what the
        // default is.
        const bool before = s.value();
        auto* control = find<QmSwitch>(QLatin1String(s.name));
        ASSERT_NE(control, nullptr) << s.name;
        EXPECT_EQ(control->value(), before) << s.name;
        control->activate();
        ASSERT_TRUE(waitUntil([&] { return s.value() != before; })) << s.name;
        EXPECT_EQ(find<QmSwitch>(QLatin1String(s.name))->value(), !before) << s.name;
    }
}

TEST_F(SettingsPageTest, TheLicencesPageNamesTheProgramAndWhatItBundles)
{
    // Added before the page opens, so that there is an entry with known text to look for.
    LicenseRegistry::add({{QStringLiteral("Sample component")}, QStringLiteral("Sample licence text")});
    show();
    click("settings-licenses");
    ASSERT_TRUE(waitUntil([&] { return find("settings-licenses-page") != nullptr && routes().size() == 1; }));
    QStringList texts;
    for (auto* label : find("settings-licenses-page")->findChildren<QLabel*>()) {
        texts << label->text();
    }
    // The version comes from the function itself, so a new version number does not break this
    // check.
    EXPECT_TRUE(texts.contains(QStringLiteral("Quillmere ") + settingsAppVersion()));
    EXPECT_TRUE(texts.contains(QStringLiteral("Sample component")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Sample licence text")));
    click("settings-licenses-close");
    ASSERT_TRUE(waitUntil([&] { return routes().isEmpty(); }));
}

TEST_F(SettingsPageTest, CliMachinesShowOnlyWithTheRelayMachineActions)
{
    SettingsScreenParts parts;
    // The block's builder is given in both rounds. The first round shows that the builder alone
    // does not bring up the section; the service must be in the bundle too.
    parts.relayMachines = [](QWidget* parent) {
        auto* block = new QLabel(QStringLiteral("machines"), parent);
        block->setObjectName(QStringLiteral("machines"));
        return block;
    };
    show(parts);
    EXPECT_EQ(find("settings-cli-machines"), nullptr);
    EXPECT_EQ(find("machines"), nullptr);

    relayMachines = test::opaqueHandle<RelayMachineActions>();
    start();
    show(parts);
    EXPECT_NE(find("settings-cli-machines"), nullptr);
    EXPECT_NE(find("machines"), nullptr);
}

TEST_F(SettingsPageTest, ChoicesSurviveARestart)
{
    show();
    pick("settings-language", 3);
    pick("settings-auto-lock", 2);
    pick("settings-terminal-font-size", 5);
    find<ThemeCard>("theme-card-papier")->activate();
    // pick() returns once the menu has closed, so the values are awaited here together. The picked
    // entries stand for "en" (entry 3), 5 minutes (entry 2) and size 16 (entry 5).
    ASSERT_TRUE(waitUntil([&] {
        return settings().appThemeId == "papier" && settings().terminalFontSize == 16 && settings().autoLockMinutes == 5
            && settings().localeCode == QStringLiteral("en");
    }));
    waitForTask(container->notifier(deviceSettingsProvider).setShortcut(QStringLiteral("palette"), QStringLiteral("control+shift+k")));

    // Each save writes the whole file and completes after it is in place: one awaited change
    // after the others means they are all on disk.
    waitForTask(container->notifier(settingsProvider).setLinksAgentConfirm(true));
    // The screen goes first, then the container it was built on, and only then is the vault
    // replaced. settle() carries out the posted deletion.
    screen->hide();
    screen->deleteLater();
    screen = nullptr;
    settle();
    container.reset();
    // A new vault object over the same folder, unlocked and not created, so the values below can
    // only come from what was saved. The preferences object stays the same one, and a fresh
    // container reads it again.
    vault = test::makeLocalVault(dir.path());
    waitForTask(vault->unlock(test::kMasterPassword));
    start();
    EXPECT_EQ(settings().appThemeId, QStringLiteral("papier"));
    EXPECT_EQ(settings().terminalFontSize, 16.0);
    EXPECT_EQ(settings().autoLockMinutes, 5);
    EXPECT_EQ(settings().localeCode, QStringLiteral("en"));
    EXPECT_TRUE(settings().linksAgentConfirm);
    EXPECT_EQ(shortcutOverrideOf(device().shortcutOverrides, QStringLiteral("palette")), QStringLiteral("control+shift+k"));
}

TEST_F(SettingsPageTest, EveryControlIsReachedWithTabAndNamed)
{
    window->resize(900, 700);
    // Signed in, so that remote access can be switched.
    signIn(true);
    show();
    auto* first = find("settings-theme-filter")->findChild<QmInteractive*>();
    ASSERT_NE(first, nullptr);
    first->setFocus();
    // Guarded pointers, since a widget may be destroyed while the focus moves on; such an entry
    // turns null and is skipped below.
    QList<QPointer<QWidget>> reached;
    QWidget* focused = first;
    // Tab is pressed until the focus is back at the first control. Step 0 is let through because
    // the focus starts there, and the limit of 400 ends the walk if it never comes round.
    for (int steps = 0; steps < 400 && (steps == 0 || focused != first); ++steps) {
        ASSERT_NE(focused, nullptr);
        EXPECT_FALSE(focused->accessibleName().isEmpty())
            << focused->metaObject()->className() << " " << focused->objectName().toStdString();
        reached.append(focused);
        press(Qt::Key_Tab);
        focused = QApplication::focusWidget();
    }
    for (const char* name : {"theme-card-system", "theme-card-minuit", "settings-ui-font", "settings-palette",
                             "settings-terminal-font", "settings-ligatures", "settings-terminal-font-size",
                             "settings-auto-lock", "settings-system-notifications", "settings-close-behavior",
                             "remote-access-switch", "settings-editor-shortcut", "settings-links-ephemeral",
                             "settings-links-agent-confirm", "settings-language", "shortcut-palette",
                             "shortcut-browser_responsive", "settings-licenses"}) {
        QWidget* control = find(QLatin1String(name));
        ASSERT_NE(control, nullptr) << name;
        // A control counts as reached when it or a widget inside it had the focus, because a
        // composite control may pass the focus to a child.
        const bool got = std::any_of(reached.begin(), reached.end(), [control](const QPointer<QWidget>& w) {
            return w && (w == control || control->isAncestorOf(w));
        });
        EXPECT_TRUE(got) << name;
    }
}

} // namespace
} // namespace qm
