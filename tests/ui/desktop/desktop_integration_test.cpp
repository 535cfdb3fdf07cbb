/*
 * Drives the desktop integration directly over a fake window, tray and preference store, without a
 * provider container. Each fixture test builds it from parts() and installs the probe as its
 * receiver. Events then go in from the fakes or through the channel and are read back, in order,
 * from the probe's list, while calls towards the desktop, such as setting the tray or quitting,
 * are checked on the state of the fakes. Two integrations over the same fakes play two starts on
 * one device.
 */
#include "ui/desktop/desktop_integration.h"

#include "platform/memory_preferences.h"
#include "platform/platform_errors.h"

#include <QImage>

#include <gtest/gtest.h>

namespace qm {
namespace {

// Records what the desktop asks.
struct IntegrationProbe : DesktopReceiver {
    void onCloseRequested() override { calls << QStringLiteral("close"); }
    // The prefix keeps a menu key apart from a window event of the same name in the one list.
    void onMenuKey(const QString& key) override { calls << QStringLiteral("key:") + key; }
    void onReopen() override { calls << QStringLiteral("reopen"); }
    void onQuitRequested() override { calls << QStringLiteral("quitRequested"); }
    QStringList calls;
};

// A store that fails every write and reads nothing.
class BrokenIntegrationPrefs : public MemoryPreferences {
public:
    // Reads still go to the base class, which finds nothing because no write ever gets there.
    void setValue(const QString&, const PrefValue&) override
    {
        throw PreferencesException(QStringLiteral("io"), QStringLiteral("disk full"));
    }
};

class DesktopIntegrationTest : public ::testing::Test {
protected:
    // Copies the fixture's pointers as they are at the call, so a test that swaps a fake must do
    // so first.
    RealDesktopIntegration::Parts parts()
    {
        return {window, tray, prefs, QStringLiteral("/opt/quillmere/assets/tray/quillmere-tray.ico"),
                [this](int code) { exits.push_back(code); }};
    }
    // The tests rely on these positions: 1 is the separator, 2 the disabled header, 3 the host and
    // 4 the quit entry.
    std::vector<DesktopMenuEntry> entries()
    {
        return {{DesktopMenuKind::show, {}, QStringLiteral("Show Quillmere"), {}, true},
                DesktopMenuEntry::separatorEntry(),
                {DesktopMenuKind::header, {}, QStringLiteral("No open session"), {}, false},
                {DesktopMenuKind::recentHost, QStringLiteral("h1"), QStringLiteral("db"), QStringLiteral("ada@10.0.0.2"), true},
                {DesktopMenuKind::quit, {}, QStringLiteral("Quit Quillmere"), {}, true}};
    }

    std::shared_ptr<FakeWindowManager> window = std::make_shared<FakeWindowManager>();
    std::shared_ptr<FakeSystemTray> tray = std::make_shared<FakeSystemTray>();
    std::shared_ptr<MemoryPreferences> prefs = std::make_shared<MemoryPreferences>();
    std::vector<int> exits;
    IntegrationProbe probe;
};

TEST_F(DesktopIntegrationTest, TheFirstWindowIsSizedAndCentredOncePerDevice)
{
    {
        RealDesktopIntegration first(parts());
        first.install(&probe);
        EXPECT_EQ(window->minimumSize, QSize(1024, 680));
        EXPECT_EQ(window->currentSize, QSize(1440, 900));
        EXPECT_EQ(window->centred, 1);
        // This stored mark is what tells the next start that the device has had its first window.
        EXPECT_EQ(prefs->boolean(QStringLiteral("quillmere.window.sized")), true);
        // A second install of the same integration changes nothing.
        window->currentSize = QSize(1100, 700);
        first.install(&probe);
        // Sizing again would have put back 1440 by 900.
        EXPECT_EQ(window->currentSize, QSize(1100, 700));
    }
    RealDesktopIntegration next(parts());
    next.install(&probe);
    // The new integration finds the mark in the shared store, so the user's size stays and the
    // centring count is still 1.
    EXPECT_EQ(window->currentSize, QSize(1100, 700));
    EXPECT_EQ(window->centred, 1);
    // Never smaller than the minimum.
    window->setSize(QSize(300, 200));
    // Each side is raised on its own: 300 becomes 1024 and 200 becomes 680.
    EXPECT_EQ(window->currentSize, QSize(1024, 680));
}

TEST_F(DesktopIntegrationTest, AStoreThatCannotBeWrittenMeansNotTheFirstWindow)
{
    prefs = std::make_shared<BrokenIntegrationPrefs>();
    RealDesktopIntegration integration(parts());
    integration.install(&probe);
    // Neither 1440 by 900 nor centred: with a mark that cannot be kept, every start would look
    // like the first and undo the user's size. The minimum size does not depend on the store and
    // is applied all the same.
    EXPECT_EQ(window->currentSize, QSize(1280, 720));
    EXPECT_EQ(window->centred, 0);
    EXPECT_EQ(window->minimumSize, QSize(1024, 680));
}

TEST_F(DesktopIntegrationTest, TrayMenuClicksComeBackAsKeys)
{
    RealDesktopIntegration integration(parts());
    integration.install(&probe);
    integration.setTray(entries(), QStringLiteral("Quillmere"), true);
    EXPECT_TRUE(integration.trayShown());
    EXPECT_EQ(tray->iconPath, QStringLiteral("/opt/quillmere/assets/tray/quillmere-tray.ico"));
    EXPECT_EQ(tray->toolTip, QStringLiteral("Quillmere"));
    ASSERT_EQ(tray->menu.size(), 5);
    EXPECT_TRUE(tray->menu[1].separator);
    EXPECT_FALSE(tray->menu[1].enabled);
    // The label and the detail are joined by two spaces.
    EXPECT_EQ(tray->menu[3].label, QStringLiteral("db  ada@10.0.0.2"));
    // The kind gives the prefix and the entry's id the rest; this is the form the lifecycle takes
    // apart when the key comes back.
    EXPECT_EQ(tray->menu[3].key, QStringLiteral("host:h1"));

    // `menuIds` runs parallel to `menu`, so index 3 is the host entry.
    tray->clickItem(tray->menuIds[3]);
    // The disabled header: nothing, even when a stale menu reports the click.
    tray->clickItem(tray->menuIds[2]);
    // Emitting the signal skips the fake's own handling of clicks, so here the integration itself
    // has to refuse the disabled entry.
    Q_EMIT tray->menuItemClicked(tray->menuIds[2], QStringLiteral("header"));
    // The id decides, not the text: 9999 belongs to no entry, so even the valid key "quit" is
    // dropped.
    Q_EMIT tray->menuItemClicked(9999, QStringLiteral("quit"));
    Q_EMIT tray->iconMouseDown();
    Q_EMIT tray->iconRightMouseDown();
    // Of all these events two arrive: the host entry, and the press on the icon, which counts as
    // "show". The right press only pops up the menu.
    EXPECT_EQ(probe.calls, (QStringList{"key:host:h1", "key:show"}));
    EXPECT_EQ(tray->popUps, 1);

    // A new menu replaces the old one: the old ids are gone.
    const int oldQuit = tray->menuIds[4];
    integration.setTray(entries(), QStringLiteral("ignored"), true);
    // The tool tip is sent when the icon goes up, not with each menu, so the new text is not taken
    // while the icon is already there.
    EXPECT_EQ(tray->toolTip, QStringLiteral("Quillmere"));
    Q_EMIT tray->menuItemClicked(oldQuit, QStringLiteral("quit"));
    EXPECT_EQ(probe.calls.size(), 2);
}

TEST_F(DesktopIntegrationTest, TurningTheTrayOffAndOnSetsIconAndToolTipAgain)
{
    RealDesktopIntegration integration(parts());
    integration.install(&probe);
    integration.setTray(entries(), QStringLiteral("Quillmere"), true);
    integration.setTray(entries(), QStringLiteral("Quillmere"), false);
    EXPECT_FALSE(tray->iconShown());
    EXPECT_FALSE(integration.trayShown());
    // Plays a platform that forgets the tool tip along with the icon. The text is the same as
    // before, so skipping it as unchanged would leave the new icon without one.
    tray->toolTip.clear();
    integration.setTray(entries(), QStringLiteral("Quillmere"), true);
    EXPECT_TRUE(tray->iconShown());
    EXPECT_EQ(tray->toolTip, QStringLiteral("Quillmere"));

    // A desktop without a tray host never counts the icon as shown.
    tray->available = false;
    // Asking for the icon is not enough: closing to the tray relies on this answer, and a hidden
    // window would have no way back.
    EXPECT_FALSE(integration.trayShown());
}

TEST_F(DesktopIntegrationTest, TheDesktopChannelAnswersOnlyWellFormedCallsAfterInstall)
{
    RealDesktopIntegration integration(parts());
    // No receiver yet, so this call is dropped and not kept for later.
    integration.handleChannelCall(QStringLiteral("reopen"), {});
    integration.install(&probe);
    integration.handleChannelCall(QStringLiteral("activate"), QVariantMap{{QStringLiteral("key"), QStringLiteral("newConnection")}});
    // An empty key, no map at all and a number in place of text: each is ignored without an error.
    integration.handleChannelCall(QStringLiteral("activate"), QVariantMap{{QStringLiteral("key"), QString()}});
    integration.handleChannelCall(QStringLiteral("activate"), QVariant());
    integration.handleChannelCall(QStringLiteral("activate"), QVariantMap{{QStringLiteral("key"), 7}});
    integration.handleChannelCall(QStringLiteral("quitRequested"), {});
    integration.handleChannelCall(QStringLiteral("reopen"), {});
    integration.handleChannelCall(QStringLiteral("format"), {});
    // Three of the eight calls get through; the early "reopen" and the unknown "format" are not
    // among them.
    EXPECT_EQ(probe.calls, (QStringList{"key:newConnection", "quitRequested", "reopen"}));

    window->pressClose();
    EXPECT_EQ(probe.calls.last(), QStringLiteral("close"));
    integration.dispose();
    window->pressClose();
    integration.handleChannelCall(QStringLiteral("reopen"), {});
    // The three channel calls and one close; after dispose() neither the window nor the channel
    // reaches the probe.
    EXPECT_EQ(probe.calls.size(), 4);
}

TEST_F(DesktopIntegrationTest, QuitRemovesTheTrayReleasesTheWindowAndExitsWithZero)
{
    RealDesktopIntegration integration(parts());
    integration.install(&probe);
    integration.setPreventClose(true);
    integration.setTray(entries(), QStringLiteral("Quillmere"), true);
    integration.quit();
    EXPECT_FALSE(tray->iconShown());
    // The hold was switched on above, so it is quit() that lets go of it.
    EXPECT_FALSE(window->preventClose);
    EXPECT_TRUE(window->destroyed);
    EXPECT_EQ(exits, std::vector<int>{0});
}

TEST(DesktopTrayIconTest, TheShippedIconLoadsFromBesideTheExecutable)
{
    EXPECT_TRUE(RealDesktopIntegration::defaultTrayIconPath().endsWith(QStringLiteral("/assets/tray/quillmere-tray.ico")));
    // Read from the source tree, so the test needs no installed layout; the line before checks
    // only how the installed path ends.
    const QImage icon(QStringLiteral(QM_PROJECT_DIR "/src/ui/desktop/assets/quillmere-tray.ico"));
    ASSERT_FALSE(icon.isNull());
    EXPECT_GE(icon.width(), 32);
}

} // namespace
} // namespace qm
