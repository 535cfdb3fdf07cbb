// Another device writes a synced settings row this device cannot read (not at all, or with a value
// of the wrong type). The settings page keeps the values in force, takes those that read, says
// that the synced settings could not be read, and a change made now is in force here without
// being written over the row.

#include "../../../api/bad_settings_rows.h"
#include "../../app/synced_program_fixture.h"

#include "support/english.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_status.h"
#include "ui/screens/settings/settings_screen.h"
#include "ui/state/settings_controller.h"

#include <QVBoxLayout>

namespace qm::test {
namespace {

class SettingsUnreadTest : public SyncedProgramTest, public ::testing::WithParamInterface<BadSettingsCase> {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        startHere();
        compose();
        ASSERT_TRUE(waitUntil([&] { return container->notifier(settingsProvider).vaultLoaded(); }));
        waitForTask(container->notifier(settingsProvider).setAutoLock(15));
        waitForTask(container->notifier(settingsProvider).setLinksAgentConfirm(true));
        syncIdle(*here);
        syncIdle(other);
        auto* layout = new QVBoxLayout(window.get());
        layout->addWidget(new SettingsScreen(*container, SettingsScreenParts{}, window.get()));
        QCoreApplication::processEvents();
    }

    QmBanner* banner() const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window->findChild<QmBanner*>(QStringLiteral("settings-synced-unreadable-banner"));
    }
};

TEST_P(SettingsUnreadTest, ThePageKeepsTheSettingsInForceAndSaysTheSyncedOnesCouldNotBeRead)
{
    const BadSettingsCase& param = GetParam();
    EXPECT_EQ(banner(), nullptr);
    const QString bad = badSettingsBlob(*other.vault, *other.vault->settings(), param.row);
    server.putRow(kEmail, settingsItemId(), bad);
    syncIdle(*here);

    ASSERT_TRUE(waitUntil([&] { return banner() != nullptr; }, 5000));
    EXPECT_EQ(banner()->messageView()->text(), en().settingsSyncedUnreadable());
    const AppSettings shown = container->read(settingsProvider);
    EXPECT_EQ(shown.autoLockMinutes, 15);
    EXPECT_TRUE(shown.linksAgentConfirm);
    EXPECT_EQ(shown.appThemeId, param.restReads ? QStringLiteral("light") : QStringLiteral("system"));
    EXPECT_EQ(here->vault->autoLockMinutes(), 15);

    // A change made now is in force here and kept, not written over the row.
    waitForTask(container->notifier(settingsProvider).setAutoLock(5));
    EXPECT_EQ(container->read(settingsProvider).autoLockMinutes, 5);
    EXPECT_EQ(here->vault->autoLockMinutes(), 5);
    syncIdle(*here);
    EXPECT_EQ(server.account(kEmail)->rows[settingsItemId()].blob, std::optional<QString>(bad));
}

INSTANTIATE_TEST_SUITE_P(Rows, SettingsUnreadTest, badSettingsCases(), badSettingsCaseName);

} // namespace
} // namespace qm::test
