// Another device writes a settings row this device cannot read, wholly or in part. The settings in
// force stay: auto-lock and agent confirmation keep what the user turned on, values that do read
// are taken, the row is never written over (so the next device that can read it gets it as it was
// written), and it stays so across a lock and a restart.

#include "account_test_device.h"

#include "bad_settings_rows.h"

#include <QFile>

#include <sys/stat.h>

namespace qm::test {
namespace {

class SettingsUnreadSyncTest : public ::testing::TestWithParam<BadSettingsCase> {
protected:
    void SetUp() override
    {
        joinOneAccount(a, {&b});
        SettingsItem settings;
        settings.id = settingsItemId();
        settings.appThemeId = QStringLiteral("dark");
        settings.autoLockMinutes = 15;
        settings.linksAgentConfirm = true;
        settings.linksEphemeralKeyAllowed = false;
        waitForTask(a.vault->upsert(std::make_shared<const VaultItem>(settings)));
        syncIdle(a);
        syncIdle(b);
        ASSERT_EQ(b.vault->autoLockMinutes(), 15);
    }

    static void expectInForce(TestDevice& device, const BadSettingsCase& param)
    {
        SCOPED_TRACE(device.name.toStdString());
        const auto settings = device.vault->settings();
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(device.vault->autoLockMinutes(), 15);
        EXPECT_TRUE(settings->linksAgentConfirm);
        EXPECT_FALSE(settings->linksEphemeralKeyAllowed);
        EXPECT_EQ(settings->appThemeId, param.restReads ? QStringLiteral("light") : QStringLiteral("dark"));
        EXPECT_TRUE(device.vault->unreadableItemIds().contains(settingsItemId()));
    }

    QString storedBlob() { return server.account(kEmail)->rows[settingsItemId()].blob.value_or(QString()); }

    FakeAccountServer server;
    TestDevice a{server, QStringLiteral("desk")};
    TestDevice b{server, QStringLiteral("laptop")};
};

TEST_P(SettingsUnreadSyncTest, TheSettingsInForceStayAndTheRowIsNeverWrittenOver)
{
    const BadSettingsCase& param = GetParam();
    const QString bad = badSettingsBlob(*a.vault, *a.vault->settings(), param.row);
    server.putRow(kEmail, settingsItemId(), bad);
    syncIdle(a);
    syncIdle(b);
    expectInForce(a, param);
    expectInForce(b, param);

    // A change of the settings is refused by the vault rather than written over the row.
    SettingsItem change = *b.vault->settings();
    change.appThemeId = QStringLiteral("system");
    EXPECT_THROW(waitForTask(b.vault->upsert(std::make_shared<const VaultItem>(change))), VaultException);
    syncIdle(b);
    syncIdle(a);
    EXPECT_EQ(storedBlob(), bad);

    // A lock does not put the defaults in force at the next unlock.
    waitForTask(b.vault->lock());
    waitForTask(b.vault->unlock(kPassword));
    expectInForce(b, param);
    syncIdle(b);
    EXPECT_EQ(storedBlob(), bad);

    // Nor does a restart: the device kept the values in force beside its vault, sealed and private.
    b.restart(kPassword);
    expectInForce(b, param);
    syncIdle(b);
    expectInForce(b, param);
    EXPECT_EQ(storedBlob(), bad);
    const QString kept = FileVaultStore(b.dir.path()).settingsPath();
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(kept).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("auto_lock_minutes"));
}

INSTANTIATE_TEST_SUITE_P(Rows, SettingsUnreadSyncTest, badSettingsCases(), badSettingsCaseName);

} // namespace
} // namespace qm::test
