// This device's preferences on a disk that fills up: a change that cannot be written is taken
// back (what the screens show is what the file holds), the shell says once that the preferences
// could not be saved and why, and once there is room the same change is kept. The browser's own
// preferences live in the same file and fail the same way.

#include "../app/full_disk_fixture.h"

#include "platform/file_preferences.h"
#include "support/english.h"
#include "support/wait.h"
#include "ui/screens/editor/editor_local_state.h"
#include "ui/state/browser_state.h"
#include "ui/state/device_settings.h"
#include "ui/state/local_prefs.h"
#include "ui/state/notice_text.h"
#include "ui/state/settings_controller.h"

#include <cerrno>
#include <cstring>

namespace qm::test {
namespace {

// Composes the app around one preferences file in the test's folder. The device settings and the
// interface parts receive the same opener, so a full disk reaches both through the same store.
class PrefsFullDiskTest : public FullDiskTest {
protected:
    void startOnDisk() override
    {
        path = FilePreferences::defaultPath(folder);
        store = std::make_shared<FilePreferences>(path);
        auto vault = std::make_shared<ItemVault>();
        vault->setStatus(VaultStatus::unlocked);
        // The init capture copies the member pointer, so the opener keeps the store alive by
        // itself and does not depend on the fixture object.
        const PreferencesOpener opener = [store = store] { return std::static_pointer_cast<KeyValuePreferences>(store); };
        auto prefs = std::make_shared<SharedPrefsLocalPrefs>(opener);
        EngineServices services = bundleWith(vault);
        installInterfaceParts(services, opener);
        compose({engineProvider.overrideWithValue(services),
                 localPrefsProvider.overrideWithValue(std::static_pointer_cast<LocalPrefs>(prefs))});
        // The tests read and change these settings right away, so the first load has to be over
        // before they start.
        waitForTask(container->notifier(deviceSettingsProvider).whenLoaded());
    }

    // Stays empty until the notice has been raised, which lets the tests poll it.
    std::optional<QmNotice> prefsNotice() const { return noticeOf(QLatin1String("prefs_failed")); }

    QString path;
    std::shared_ptr<FilePreferences> store;
};

TEST_F(PrefsFullDiskTest, AChangeThatCannotBeWrittenIsTakenBackAndSaid)
{
    auto& settings = container->notifier(deviceSettingsProvider);
    ASSERT_EQ(container->read(deviceSettingsProvider).inputMode, std::nullopt);
    // Asserted, because with room left on the disk the write would succeed and the checks below
    // would mean nothing.
    ASSERT_TRUE(disk.fillLeaving(0));

    waitForTask(settings.setInputMode(TerminalInputMode::direct));
    // The value is back at the nullopt noted above, although direct had been asked for.
    EXPECT_EQ(container->read(deviceSettingsProvider).inputMode, std::nullopt);
    // The notice may arrive after the task has ended, so it is waited for, and asserted because
    // the next lines dereference it.
    ASSERT_TRUE(waitUntil([&] { return prefsNotice().has_value(); }, 5000));
    const QString body = noticeBody(en(), *prefsNotice());
    // The reason is the system's own wording for ENOSPC, which varies by platform, so it is
    // fetched the same way here instead of being written out.
    EXPECT_TRUE(body.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << body.toStdString();
    EXPECT_EQ(noticeTitle(en(), *prefsNotice()), en().noticePrefsFailedTitle());

    ASSERT_TRUE(disk.freeSpace());
    waitForTask(settings.setInputMode(TerminalInputMode::direct));
    EXPECT_EQ(container->read(deviceSettingsProvider).inputMode, std::optional(TerminalInputMode::direct));
    // A second FilePreferences on the same path reads what is really in the file, not what the
    // store in use holds in memory.
    EXPECT_EQ(FilePreferences(path).string(QStringLiteral("qm.terminalInputMode")), std::optional<QString>(QStringLiteral("direct")));
}

TEST_F(PrefsFullDiskTest, ABrowserChangeThatCannotBeWrittenIsTakenBackAndSaid)
{
    auto& browser = container->notifier(browserPrefsProvider);
    // The bookmarks must be loaded first, since a toggle depends on what is already there.
    waitForTask(browser.ready());
    const QString address = QStringLiteral("https://example.org/");
    ASSERT_TRUE(disk.fillLeaving(0));

    waitForTask(browser.toggleBookmark(address, QStringLiteral("Example")));
    EXPECT_FALSE(container->read(browserPrefsProvider).isBookmarked(address));
    ASSERT_TRUE(waitUntil([&] { return prefsNotice().has_value(); }, 5000));
    const QString body = noticeBody(en(), *prefsNotice());
    EXPECT_TRUE(body.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << body.toStdString();

    ASSERT_TRUE(disk.freeSpace());
    // The same call adds the bookmark only because the first attempt was taken back. Had it stayed
    // in the state, this toggle would remove it.
    waitForTask(browser.toggleBookmark(address, QStringLiteral("Example")));
    EXPECT_TRUE(container->read(browserPrefsProvider).isBookmarked(address));
    // The bookmarks are stored as one text, so the check looks for the address inside it. A
    // missing key becomes an empty text and fails the check.
    EXPECT_TRUE(FilePreferences(path).string(QStringLiteral("qm.browserBookmarks")).value_or(QString()).contains(address));
}

TEST_F(PrefsFullDiskTest, AnEditorFolderThatCannotBeRememberedIsTakenBackAndSaid)
{
    auto& recents = container->notifier(editorLocalRecentsProvider);
    // The remembered folders are loaded by a notifier of their own, which the fixture has not
    // waited for.
    waitForTask(recents.whenLoaded());
    const QString folder = QStringLiteral("/srv/projects/site");
    ASSERT_TRUE(disk.fillLeaving(0));

    waitForTask(recents.add(folder));
    // The folder must not stay in the list on screen when the file could not take it.
    EXPECT_FALSE(container->read(editorLocalRecentsProvider).paths.contains(folder));
    ASSERT_TRUE(waitUntil([&] { return prefsNotice().has_value(); }, 5000));

    ASSERT_TRUE(disk.freeSpace());
    waitForTask(recents.add(folder));
    EXPECT_TRUE(container->read(editorLocalRecentsProvider).paths.contains(folder));
    // Adding the folder again once there is room reaches the file too, not just the list in
    // memory.
    EXPECT_TRUE(FilePreferences(path).string(QStringLiteral("qm.editorLocalRecents")).value_or(QString()).contains(folder));
}

} // namespace
} // namespace qm::test
