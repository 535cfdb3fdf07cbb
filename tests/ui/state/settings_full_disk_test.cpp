// The synced settings on a disk that fills up, as the program composes them: a change the vault
// cannot keep is taken back (what the screens show is what the vault holds), the shell says why in
// the error table's words, and once there is room the same change is kept.

#include "../app/full_disk_fixture.h"

#include "support/english.h"
#include "support/wait.h"
#include "ui/state/notice_text.h"
#include "ui/state/settings_controller.h"

#include <QDir>

namespace qm::test {
namespace {

class SettingsFullDiskTest : public FullDiskTest {
protected:
    void startOnDisk() override
    {
        vault = createVaultInFolder();
        compose({engineProvider.overrideWithValue(programBundleWith(vault))});
        auto& settings = container->notifier(settingsProvider);
        ASSERT_TRUE(waitUntil([&] { return settings.settled(); }, 5000));
    }

    std::optional<QmNotice> settingsNotice() const { return noticeOf(QLatin1String("settings_failed")); }

    std::optional<int> storedAutoLock() const
    {
        for (const auto& item : vault->allOf<SettingsItem>()) {
            return item->autoLockMinutes;
        }
        return std::nullopt;
    }

    std::shared_ptr<LocalVault> vault;
};

TEST_F(SettingsFullDiskTest, AChangeTheVaultCannotKeepIsTakenBackAndSaidInTheTablesWords)
{
    auto& settings = container->notifier(settingsProvider);
    const int before = container->read(settingsProvider).autoLockMinutes;
    const int wanted = before == 15 ? 30 : 15;
    ASSERT_TRUE(disk.fillLeaving(0));

    EXPECT_ANY_THROW(waitForTask(settings.setAutoLock(wanted)));
    EXPECT_EQ(container->read(settingsProvider).autoLockMinutes, before);
    EXPECT_NE(storedAutoLock(), std::optional<int>(wanted));
    ASSERT_TRUE(waitUntil([&] { return settingsNotice().has_value(); }, 5000));
    EXPECT_EQ(noticeTitle(en(), *settingsNotice()), en().noticeSettingsFailedTitle());
    EXPECT_EQ(noticeBody(en(), *settingsNotice()),
              en().noticeSettingsFailedBody(en().vaultDiskFull(QDir::toNativeSeparators(folder))));

    ASSERT_TRUE(disk.freeSpace());
    waitForTask(settings.setAutoLock(wanted));
    EXPECT_EQ(container->read(settingsProvider).autoLockMinutes, wanted);
    EXPECT_EQ(storedAutoLock(), std::optional<int>(wanted));
}

} // namespace
} // namespace qm::test
