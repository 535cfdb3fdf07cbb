#include "ui/app/test_engine.h"

#include "support/wait.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

namespace qm {
namespace {

using test::ItemVault;

const QString kFixedId = QStringLiteral("378935a9-ff3f-3433-cf5a-7a045bb70323");

class SettingsControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            engineProvider.overrideWithValue(test::bundleWith(vault)),
            localPrefsProvider.overrideWithValue(std::make_shared<SharedPrefsLocalPrefs>([store = prefs] {
                return std::static_pointer_cast<KeyValuePreferences>(store);
            }))});
    }

    AppSettings settings() { return container->read(settingsProvider); }
    SettingsController& controller() { return container->notifier(settingsProvider); }
    std::shared_ptr<const SettingsItem> stored() { return vault->byId<SettingsItem>(kFixedId); }
    void settle() { QCoro::waitFor(nextTurn()); QCoro::waitFor(nextTurn()); }

    std::shared_ptr<ItemVault> vault = std::make_shared<ItemVault>();
    std::shared_ptr<MemoryPreferences> prefs = std::make_shared<MemoryPreferences>();
    std::unique_ptr<state::ProviderContainer> container;
};

TEST_F(SettingsControllerTest, FirstUnlockWritesTheSettingsUnderTheFixedId)
{
    prefs->setValue(QStringLiteral("qm.appThemeId"), PrefValue(QStringLiteral("dusk")));
    vault->setStatus(VaultStatus::locked);
    EXPECT_EQ(settings(), AppSettings{});
    ASSERT_TRUE(test::waitUntil([&] { return settings().appThemeId == QStringLiteral("dusk"); }));

    vault->setStatus(VaultStatus::unlocked);
    ASSERT_TRUE(test::waitUntil([&] { return stored() != nullptr; }));
    EXPECT_EQ(stored()->appThemeId, QStringLiteral("dusk"));
    EXPECT_EQ(controller().settingsId(), kFixedId);
    EXPECT_TRUE(controller().vaultLoaded());
    vault->setStatus(VaultStatus::locked);
    EXPECT_FALSE(controller().vaultLoaded());
}

TEST_F(SettingsControllerTest, UpdateMirrorsThreeKeysAndWritesTheVault)
{
    vault->setStatus(VaultStatus::unlocked);
    settings();
    settle();
    QCoro::waitFor(controller().setTheme(QStringLiteral("ember")));
    QCoro::waitFor(controller().setLocale(QStringLiteral("de")));
    QCoro::waitFor(controller().setPalette(QStringLiteral("solar")));
    EXPECT_EQ(prefs->string(QStringLiteral("qm.appThemeId")), QStringLiteral("ember"));
    EXPECT_EQ(prefs->string(QStringLiteral("qm.uiFontFamily")), QStringLiteral("Geist"));
    EXPECT_EQ(prefs->string(QStringLiteral("qm.localeCode")), QStringLiteral("de"));
    EXPECT_FALSE(prefs->value(QStringLiteral("qm.terminalPaletteId")).has_value()); // not mirrored
    ASSERT_NE(stored(), nullptr);
    EXPECT_EQ(stored()->terminalPaletteId, QStringLiteral("solar"));
    EXPECT_EQ(stored()->localeCode, QStringLiteral("de"));

    // No language: follow the system, and the mirrored key goes.
    QCoro::waitFor(controller().setLocale(std::nullopt));
    EXPECT_FALSE(settings().localeCode.has_value());
    EXPECT_FALSE(prefs->value(QStringLiteral("qm.localeCode")).has_value());
    EXPECT_FALSE(stored()->localeCode.has_value());
}

TEST_F(SettingsControllerTest, AnItemWithALegacyIdIsReadAndLaterWritesGoToTheFixedId)
{
    SettingsItem legacy;
    legacy.id = QStringLiteral("settings");
    legacy.appThemeId = QStringLiteral("moss");
    vault->setStatus(VaultStatus::unlocked);
    vault->arrive(legacy);
    settings();
    ASSERT_TRUE(test::waitUntil([&] { return settings().appThemeId == QStringLiteral("moss"); }));
    EXPECT_EQ(controller().settingsId(), kFixedId);
    QCoro::waitFor(controller().setAutoLock(5));
    ASSERT_NE(stored(), nullptr);
    EXPECT_EQ(stored()->autoLockMinutes, 5);
    EXPECT_EQ(stored()->appThemeId, QStringLiteral("moss"));
}

TEST_F(SettingsControllerTest, ASyncedEqualItemDoesNotNotifyAndAChangedOneDoes)
{
    vault->setStatus(VaultStatus::unlocked);
    settings();
    settle();
    ASSERT_NE(stored(), nullptr);
    int notified = 0;
    auto sub = container->listen(settingsProvider, [&notified](const auto&, const auto&) { ++notified; });
    vault->arrive(*stored());
    EXPECT_EQ(notified, 0);
    auto changed = *stored();
    changed.terminalFontSize = 15.5;
    vault->arrive(changed);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(settings().terminalFontSize, 15.5);
}

TEST_F(SettingsControllerTest, ThemeChangedWhileLockedIsKeptLocallyUntilTheVaultWins)
{
    SettingsItem synced;
    synced.id = kFixedId;
    synced.appThemeId = QStringLiteral("harbor");
    vault->setStatus(VaultStatus::unlocked);
    vault->arrive(synced);
    vault->setStatus(VaultStatus::locked);
    settings();
    settle();

    QCoro::waitFor(controller().setTheme(QStringLiteral("ember")));
    EXPECT_EQ(settings().appThemeId, QStringLiteral("ember"));
    EXPECT_EQ(prefs->string(QStringLiteral("qm.appThemeId")), QStringLiteral("ember"));
    EXPECT_EQ(vault->upserts, 0);

    vault->setStatus(VaultStatus::unlocked);
    EXPECT_EQ(settings().appThemeId, QStringLiteral("harbor"));
}

TEST_F(SettingsControllerTest, QuickUnlockModeNeedsAnUnlockedVault)
{
    vault->setStatus(VaultStatus::locked);
    settings();
    EXPECT_FALSE(QCoro::waitFor(controller().setQuickUnlockMode(QuickUnlockMode::automatic)));
    EXPECT_EQ(vault->quickUnlockCalls, 0);

    vault->setStatus(VaultStatus::unlocked);
    settle();
    EXPECT_TRUE(QCoro::waitFor(controller().setQuickUnlockMode(QuickUnlockMode::automatic)));
    EXPECT_EQ(vault->quickUnlockCalls, 1);
    EXPECT_EQ(settings().quickUnlockMode, QuickUnlockMode::automatic);
}

TEST(AppSettings, CopyWithKeepsQuickUnlockAndClearLocaleWins)
{
    AppSettings s;
    s.quickUnlockMode = QuickUnlockMode::authenticator;
    s.localeCode = QStringLiteral("fr");
    const auto next = s.copyWith({.monoLigatures = false, .localeCode = QStringLiteral("it"), .clearLocale = true});
    EXPECT_FALSE(next.localeCode.has_value());
    EXPECT_FALSE(next.monoLigatures);
    EXPECT_EQ(next.quickUnlockMode, QuickUnlockMode::authenticator);
    const auto item = next.toItem(QStringLiteral("x"));
    EXPECT_EQ(AppSettings::fromItem(item), next);
}

} // namespace
} // namespace qm
