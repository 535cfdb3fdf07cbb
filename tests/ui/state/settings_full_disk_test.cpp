// The synced settings on a disk that fills up, as the program composes them: a change the vault
// cannot keep is taken back (what the screens show is what the vault holds), the shell says why in
// the error table's words, and once there is room the same change is kept.

#include "../app/test_engine.h"

#include "platform/fake_secure_storage.h"
#include "platform/local_authentication.h"
#include "support/english.h"
#include "support/small_disk.h"
#include "support/wait.h"
#include "support/wait_task.h"
#include "ui/app/boot.h"
#include "ui/kit/kit_fixture.h"
#include "ui/shell/notice_sources.h"
#include "ui/state/notice_text.h"
#include "ui/state/notifications.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"
#include "vault/file_vault_store.h"
#include "vault/local_vault.h"

#include <QDir>

namespace qm::test {
namespace {

class SettingsFullDiskTest : public KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        if (!disk.mounted()) {
            GTEST_SKIP() << "cannot mount a small file system here";
        }
        folder = disk.folder(QStringLiteral("quillmere"));
        vault = std::make_shared<LocalVault>(
            QStringLiteral("test-box"),
            std::make_shared<SecureQuickUnlockStore>(std::make_shared<FakeSecureStorage>(),
                                                     std::make_shared<FakeLocalAuthentication>()),
            QStringLiteral("Unlock"), std::make_shared<FileVaultStore>(folder));
        waitForTask(vault->init());
        waitForTask(vault->create(QStringLiteral("correct horse battery staple")));
        std::vector<providers::Override> overrides{engineProvider.overrideWithValue(programBundleWith(vault))};
        for (providers::Override& added : programOverrides()) {
            overrides.push_back(std::move(added));
        }
        container = std::make_unique<providers::ProviderContainer>(std::move(overrides));
        host = new NotificationSourcesHost(*container, nullptr, window.get());
        auto& settings = container->notifier(settingsProvider);
        ASSERT_TRUE(waitUntil([&] { return settings.settled(); }, 5000));
    }

    void TearDown() override
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (container) {
            container->dispose();
            container.reset();
        }
        KitTest::TearDown();
    }

    std::optional<QmNotice> settingsNotice() const
    {
        for (const QmNotice& notice : container->read(notificationsProvider)) {
            if (notice.code == QLatin1String("settings_failed")) {
                return notice;
            }
        }
        return std::nullopt;
    }

    std::optional<int> storedAutoLock() const
    {
        for (const auto& item : vault->allOf<SettingsItem>()) {
            return item->autoLockMinutes;
        }
        return std::nullopt;
    }

    SmallDisk disk{256 * 1024};
    QString folder;
    std::shared_ptr<LocalVault> vault;
    std::unique_ptr<providers::ProviderContainer> container;
    QPointer<NotificationSourcesHost> host;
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
