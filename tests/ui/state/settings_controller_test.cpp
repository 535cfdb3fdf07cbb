/*
 * Follows the settings between the device's preferences, the controller and the vault's settings
 * item. Most tests share a fixture with an ItemVault and in-memory preferences: they change the
 * vault's status or let an item arrive, call a setter, and compare the shown settings, the stored
 * item and the preference keys. SettingsInForce uses a LocalVault on a temporary folder instead,
 * to see the values where the link hosts and the session source read them. The controller finishes
 * part of its work in later event loop turns, so tests read settingsProvider first and settle or
 * wait before checking such results.
 */
#include "ui/app/test_engine.h"

#include "support/wait.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"

#include "core/crypto/bytes.h"
#include "core/crypto/sealed_blob.h"
#include "platform/fake_secure_storage.h"
#include "platform/local_authentication.h"
#include "ssh/session_spec_vault.h"
#include "support/wait_task.h"
#include "vault/file_vault_store.h"
#include "vault/local_vault.h"
#include "vault/quick_unlock_store.h"
#include "vault/vault_ids.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qm {
namespace {

using test::ItemVault;

// Written out rather than asked of the controller, so a change in how the id is made fails the
// tests that compare the two.
const QString kFixedId = QStringLiteral("378935a9-ff3f-3433-cf5a-7a045bb70323");

class SettingsControllerTest : public ::testing::Test {
protected:
    // Builds only the container; the vault and the preferences are members that stay as they are.
    // A test can therefore call this again to act out a restart over the same stored data.
    void SetUp() override
    {
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(test::bundleWith(vault)),
            localPrefsProvider.overrideWithValue(std::make_shared<SharedPrefsLocalPrefs>([store = prefs] {
                // The lambda holds its own shared pointer, taken when the container is built, so
                // replacing the prefs member later does not reach a container that already exists.
                return std::static_pointer_cast<KeyValuePreferences>(store);
            }))});
    }

    AppSettings settings() { return container->read(settingsProvider); }
    SettingsController& controller() { return container->notifier(settingsProvider); }
    // Looks under the fixed id only, so an item that arrived under another id does not count as
    // stored.
    std::shared_ptr<const SettingsItem> stored() { return vault->byId<SettingsItem>(kFixedId); }
    // Two turns rather than one, so that work queued during the first turn gets to run as well.
    void settle() { QCoro::waitFor(nextTurn()); QCoro::waitFor(nextTurn()); }

    std::shared_ptr<ItemVault> vault = std::make_shared<ItemVault>();
    std::shared_ptr<MemoryPreferences> prefs = std::make_shared<MemoryPreferences>();
    // Declared last and so destroyed first, while the vault and preferences it was built over are
    // still held by the fixture.
    std::unique_ptr<providers::ProviderContainer> container;
};

TEST_F(SettingsControllerTest, FirstUnlockWritesTheSettingsUnderTheFixedId)
{
    prefs->setValue(QStringLiteral("qm.appThemeId"), PrefValue(QStringLiteral("dusk")));
    vault->setStatus(VaultStatus::locked);
    // The first read answers at once with the defaults; the preferences are loaded afterwards,
    // which is why the theme has to be waited for.
    EXPECT_EQ(settings(), AppSettings{});
    ASSERT_TRUE(test::waitUntil([&] { return settings().appThemeId == QStringLiteral("dusk"); }));

    // The vault holds no settings item yet, so the unlock stores what the device shows, here the
    // theme that came from the preferences.
    vault->setStatus(VaultStatus::unlocked);
    ASSERT_TRUE(test::waitUntil([&] { return stored() != nullptr; }));
    EXPECT_EQ(stored()->appThemeId, QStringLiteral("dusk"));
    EXPECT_EQ(controller().settingsId(), kFixedId);
    EXPECT_TRUE(controller().vaultLoaded());
    vault->setStatus(VaultStatus::locked);
    // The flag speaks of the present unlock, not of an earlier one, so locking takes it back.
    EXPECT_FALSE(controller().vaultLoaded());
}

TEST_F(SettingsControllerTest, UpdateMirrorsThreeKeysAndWritesTheVault)
{
    vault->setStatus(VaultStatus::unlocked);
    // Called to start the controller; settling then lets its first load finish before the setters
    // run.
    settings();
    settle();
    QCoro::waitFor(controller().setTheme(QStringLiteral("ember")));
    QCoro::waitFor(controller().setLocale(QStringLiteral("de")));
    QCoro::waitFor(controller().setPalette(QStringLiteral("solar")));
    EXPECT_EQ(prefs->string(QStringLiteral("qm.appThemeId")), QStringLiteral("ember"));
    // The test sets no font: this is the default, mirrored along with the theme and the locale.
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
    // The item is in place before the first read, so the controller meets it while loading, not as
    // a later sync.
    vault->arrive(legacy);
    settings();
    ASSERT_TRUE(test::waitUntil([&] { return settings().appThemeId == QStringLiteral("moss"); }));
    // Reading from the old id does not make it the id to write to.
    EXPECT_EQ(controller().settingsId(), kFixedId);
    QCoro::waitFor(controller().setAutoLock(5));
    ASSERT_NE(stored(), nullptr);
    EXPECT_EQ(stored()->autoLockMinutes, 5);
    // The write carries the whole settings, not just the changed field, so the theme read from the
    // old item moves to the fixed id together with the 5.
    EXPECT_EQ(stored()->appThemeId, QStringLiteral("moss"));
}

TEST_F(SettingsControllerTest, ASyncedEqualItemDoesNotNotifyAndAChangedOneDoes)
{
    vault->setStatus(VaultStatus::unlocked);
    settings();
    settle();
    // The unlock has already stored an item, which gives the test something equal to send back.
    ASSERT_NE(stored(), nullptr);
    int notified = 0;
    auto sub = container->listen(settingsProvider, [&notified](const auto&, const auto&) { ++notified; });
    vault->arrive(*stored());
    EXPECT_EQ(notified, 0);
    auto changed = *stored();
    // 15.5 has an exact binary form, so the plain equality check below is sound.
    changed.terminalFontSize = 15.5;
    vault->arrive(changed);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(settings().terminalFontSize, 15.5);
}

// Each field changed while locked is kept with its time and put over the vault's row at the next
// unlock when it is newer than the row; the row then keeps its other values and is saved.
TEST_F(SettingsControllerTest, ChangesMadeWhileLockedGoOverAnOlderRowFieldByField)
{
    struct Case {
        const char* name;
        const char* rowTime;
        bool changesWin;
    };
    // Changes are stamped with the time they are made, so the two row times lie far to either side
    // of it: a 2020 row loses to them and a 2100 row beats them.
    const Case cases[] = {
        {"row older than the changes", "2020-01-01T00:00:00Z", true},
        {"row changed after them (on another device)", "2100-01-01T00:00:00Z", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In the first round this replaces the container that the framework's own SetUp made; in
        // the second it builds one over the new vault and preferences from the end of the loop.
        SetUp();
        SettingsItem synced;
        synced.id = kFixedId;
        synced.updatedAt = *parseIsoTime(QString::fromLatin1(c.rowTime));
        synced.appThemeId = QStringLiteral("harbor");
        synced.terminalPaletteId = QStringLiteral("nord");
        synced.autoLockMinutes = 15;
        // The row arrives and the vault is locked again before the settings are first read, so the
        // controller makes its changes without having seen the row.
        vault->setStatus(VaultStatus::unlocked);
        vault->arrive(synced);
        vault->setStatus(VaultStatus::locked);
        settings();
        settle();

        QCoro::waitFor(controller().setTheme(QStringLiteral("ember")));
        QCoro::waitFor(controller().setAutoLock(0));
        QCoro::waitFor(controller().setLinksAgentConfirm(true));
        QCoro::waitFor(controller().setLinksEphemeralKeyAllowed(false));
        // Nothing is sent to a locked vault; the four changes wait together under one preference
        // key.
        EXPECT_EQ(vault->upserts, 0);
        EXPECT_TRUE(prefs->string(QStringLiteral("qm.lockedSettingsChanges")).has_value());

        // A restart in between: the changes live in this device's preferences.
        container.reset();
        SetUp();
        // Starts the new controller while the vault is still locked, so the kept changes can be
        // loaded before the unlock brings the row.
        settings();
        settle();
        vault->setStatus(VaultStatus::unlocked);
        settle();
        const AppSettings now = settings();
        EXPECT_EQ(now.terminalPaletteId, QStringLiteral("nord")); // not changed here: the row's
        if (c.changesWin) {
            EXPECT_EQ(now.appThemeId, QStringLiteral("ember"));
            EXPECT_EQ(now.autoLockMinutes, 0);
            EXPECT_TRUE(now.linksAgentConfirm);
            EXPECT_FALSE(now.linksEphemeralKeyAllowed);
            // Four changed fields lead to one write of the merged row, not one write each.
            ASSERT_TRUE(test::waitUntil([&] { return vault->upserts == 1; }));
            EXPECT_EQ(AppSettings::fromItem(*stored()), now);
        } else {
            // A newer row wins as it stands and needs no saving. The two link values were never
            // set in it, so they show their defaults.
            EXPECT_EQ(now.appThemeId, QStringLiteral("harbor"));
            EXPECT_EQ(now.autoLockMinutes, 15);
            EXPECT_FALSE(now.linksAgentConfirm);
            EXPECT_TRUE(now.linksEphemeralKeyAllowed);
            EXPECT_EQ(vault->upserts, 0);
        }
        // Applied or outdated, they are kept no longer.
        ASSERT_TRUE(test::waitUntil([&] { return !prefs->value(QStringLiteral("qm.lockedSettingsChanges")); }));
        // The container goes first, so its controller has let go of both stores before they are
        // replaced. The next case then starts with an empty vault and empty preferences.
        container.reset();
        vault = std::make_shared<ItemVault>();
        prefs = std::make_shared<MemoryPreferences>();
    }
}

// A settings row this device cannot read is never replaced by what the device shows; changes wait
// until a sync brings a row it can read.
TEST_F(SettingsControllerTest, AnUnreadableSettingsRowIsNeverWrittenOver)
{
    // The vault offers no readable settings item, much as on a first unlock, where the controller
    // would write one. The id in this list is what must hold it back.
    vault->unreadable = QStringList{kFixedId};
    vault->setStatus(VaultStatus::unlocked);
    settings();
    settle();
    EXPECT_EQ(vault->upserts, 0);

    QCoro::waitFor(controller().setAutoLock(5));
    // The change applies on this device at once, even though it cannot be stored in the vault yet.
    EXPECT_EQ(settings().autoLockMinutes, 5);
    EXPECT_EQ(vault->upserts, 0);

    SettingsItem readable;
    readable.id = kFixedId;
    // Older than the change made above, so the merge keeps the device's 5 and takes the palette
    // from the row.
    readable.updatedAt = *parseIsoTime(u"2020-01-01T00:00:00Z");
    readable.terminalPaletteId = QStringLiteral("nord");
    // Cleared before the row arrives, so that the controller finds it readable when it reacts to
    // the arrival.
    vault->unreadable.clear();
    vault->arrive(readable);
    ASSERT_TRUE(test::waitUntil([&] { return vault->upserts == 1; }));
    EXPECT_EQ(stored()->autoLockMinutes, 5);
    EXPECT_EQ(stored()->terminalPaletteId, QStringLiteral("nord"));
}

// The engine reads the synced settings from the vault (link-agent confirmation, ephemeral link
// keys, keeping sessions on close, the auto-lock timer); while the row is unreadable, what the user
// set on this device rules there too, at once and again after a restart.
TEST(SettingsInForce, WhatTheUserSetsWhileTheRowIsUnreadableRulesTheEngineAtOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<std::function<void()>> timers; // auto-lock timers started, fired by hand
    VaultClock clock;
    // Collects timers in a list instead of running them. The returned Subscription sets a flag
    // shared with the entry, so firing a cancelled timer by hand does nothing.
    clock.startTimer = [&timers](std::chrono::milliseconds delay, std::function<void()> fire) {
        // The one auto-lock time set in this test is one minute, so any other delay is an error.
        EXPECT_EQ(delay, std::chrono::minutes(1));
        auto cancelled = std::make_shared<bool>(false);
        timers.push_back([cancelled, fire] {
            if (!*cancelled) {
                fire();
            }
        });
        return Subscription([cancelled] { *cancelled = true; });
    };
    auto quickUnlock = std::make_shared<SecureQuickUnlockStore>(std::make_shared<FakeSecureStorage>(),
                                                                std::make_shared<FakeLocalAuthentication>());
    auto vault = std::make_shared<LocalVault>(QStringLiteral("test-box"), quickUnlock, QStringLiteral("Unlock"),
                                              std::make_shared<FileVaultStore>(dir.path()), clock);
    test::waitForTask(vault->init());
    const QString password = QStringLiteral("correct horse battery staple");
    test::waitForTask(vault->create(password));
    // The settings row as a device with other key material wrote it.
    const QString id = VaultIds::settingsId();
    // Sealed with a random key, so the vault can find the row but not open it. Its content says
    // true for link-agent confirmation, which lets the test notice if that value ever got through.
    const QString blob = SealedBlob::sealJson(
        randomBytes(32), Json{{"type", "settings"}, {"data", {{"links_agent_confirm", true}}}}, SealAad::item(id));
    // Goes straight into the document, since the row must keep a seal that the vault's own key did
    // not make.
    vault->document()->items.insert(id, StoredItem{id, 3, 3, false, false, blob});
    // After saving, the lock and unlock make the vault go through its items afresh and list this
    // one as unreadable.
    test::waitForTask(vault->saveDocument());
    test::waitForTask(vault->lock());
    test::waitForTask(vault->unlock(password));
    ASSERT_EQ(vault->unreadableItemIds(), QStringList{id});

    // These two take the settings by way of the vault, not the container, so they show whether a
    // change has reached the engine's side.
    VaultSessionSource source(*vault, {}, {});
    VaultLinkHosts hosts(source);
    auto prefs = std::make_shared<MemoryPreferences>();
    // Each call gives a new container over the same vault and preferences, which stands for a
    // restart of the program.
    const auto containerOver = [&] {
        return std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(test::bundleWith(vault)),
            localPrefsProvider.overrideWithValue(std::make_shared<SharedPrefsLocalPrefs>(
                [prefs] { return std::static_pointer_cast<KeyValuePreferences>(prefs); }))});
    };
    auto container = containerOver();
    const auto settle = [] {
        QCoro::waitFor(nextTurn());
        QCoro::waitFor(nextTurn());
    };
    container->read(settingsProvider);
    settle();
    // False although the sealed row says true: a row that cannot be read adds nothing, and the
    // defaults hold.
    EXPECT_FALSE(hosts.agentConfirm());
    EXPECT_TRUE(hosts.ephemeralKeyAllowed());
    EXPECT_TRUE(source.closeKeepsSession());

    auto& controller = container->notifier(settingsProvider);
    // The returned tasks are not waited for: the expectations that follow must hold before the
    // event loop turns again.
    controller.setLinksAgentConfirm(true);
    controller.setLinksEphemeralKeyAllowed(false);
    controller.setCloseKeepsSession(false);
    controller.setAutoLock(1);
    EXPECT_TRUE(hosts.agentConfirm());
    EXPECT_FALSE(hosts.ephemeralKeyAllowed());
    EXPECT_FALSE(source.closeKeepsSession());
    EXPECT_EQ(vault->autoLockMinutes(), 1);
    // Gives the changes time to reach the preferences; the restart below has nowhere else to get
    // them from.
    settle();
    // Pausing starts the auto-lock timer, and firing it by hand locks the vault without a minute's
    // wait.
    vault->onAppPaused();
    ASSERT_EQ(timers.size(), 1u);
    timers.back()();
    EXPECT_EQ(vault->status().value(), VaultStatus::locked);
    EXPECT_FALSE(hosts.agentConfirm()); // locked

    // A restart: the kept changes rule again as soon as the vault is unlocked.
    container.reset();
    test::waitForTask(vault->unlock(password));
    EXPECT_TRUE(hosts.agentConfirm()); // what was in force before the lock stands in for the row
    container = containerOver();
    container->read(settingsProvider);
    // The new controller loads the kept changes some turns after the first read, so its own view
    // has to be waited for.
    ASSERT_TRUE(test::waitUntil([&] { return container->read(settingsProvider).linksAgentConfirm; }));
    EXPECT_TRUE(hosts.agentConfirm());
    EXPECT_FALSE(hosts.ephemeralKeyAllowed());
    EXPECT_EQ(vault->autoLockMinutes(), 1);
    EXPECT_EQ(container->read(settingsProvider).autoLockMinutes, 1);
    // The row itself is never written over.
    EXPECT_EQ(vault->document()->items.find(id)->blob, blob);
}

TEST_F(SettingsControllerTest, QuickUnlockModeNeedsAnUnlockedVault)
{
    vault->setStatus(VaultStatus::locked);
    settings();
    // Unlike the other setters, this one does not keep the change for later: while locked it
    // returns false and never calls the vault.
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
    // Both a new locale and clearLocale are given. Clearing wins, so the result has neither the
    // new "it" nor the old "fr".
    const auto next = s.copyWith({.monoLigatures = false, .localeCode = QStringLiteral("it"), .clearLocale = true});
    EXPECT_FALSE(next.localeCode.has_value());
    EXPECT_FALSE(next.monoLigatures);
    // The mode is not among the values passed in, so it must come over unchanged.
    EXPECT_EQ(next.quickUnlockMode, QuickUnlockMode::authenticator);
    const auto item = next.toItem(QStringLiteral("x"));
    EXPECT_EQ(AppSettings::fromItem(item), next);
}

} // namespace
} // namespace qm
