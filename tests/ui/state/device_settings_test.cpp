/*
 * Runs the device settings controller against preferences held in memory and checks both sides of
 * each change: the settings that providers expose and the text stored under the "qm." keys. The
 * fixture builds a provider container whose engine, preferences and haptic tap are replaced by
 * test objects. A test fills the store first, then starts the container and waits for the
 * asynchronous load, since the controller reads stored values while loading. A recurring rule is
 * that a default is represented by a missing key, and that a change to one setting leaves the
 * stored text of the others alone.
 */
#include "ui/app/test_engine.h"

#include "support/wait.h"
#include "support/wait_task.h"
#include "ui/state/device_settings.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// The real preferences over a store in memory, recording every write call.
class RecordingPrefs final : public LocalPrefs {
public:
    // The inner preferences get a supplier that returns the same shared store each time, so what a
    // test puts into that store directly is what the controller reads.
    explicit RecordingPrefs(std::shared_ptr<MemoryPreferences> store)
        : inner_([store] { return std::static_pointer_cast<KeyValuePreferences>(store); })
    {
    }
    QCoro::Task<QMap<QString, QString>> read() override
    {
        auto result = co_await inner_.read();
        co_return result;
    }
    QCoro::Task<> write(PrefEntries entries) override
    {
        // The copy has to be taken before the entries are moved into the inner write. Recording
        // ahead of the await also counts a write that has not finished yet.
        writes.push_back(entries);
        co_await inner_.write(std::move(entries));
    }
    std::vector<PrefEntries> writes;

private:
    SharedPrefsLocalPrefs inner_;
};

// Members are initialised in declaration order, so memory has to come before prefs, which is built
// on it. The container stays null until start() runs, and settings() and controller() dereference
// it.
class DeviceSettingsTest : public ::testing::Test {
protected:
    void start()
    {
        // Creating the container here and not in the constructor lets a test call store() first.
        // The tap override captures this, so the fixture has to outlive the container.
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(test::bundleWith(vault)),
            localPrefsProvider.overrideWithValue(prefs),
            hapticTapProvider.overrideWithValue(std::function<void()>([this] { ++taps; }))});
    }
    void startLoaded()
    {
        start();
        test::waitForTask(controller().whenLoaded());
    }
    // Goes straight to the memory store and bypasses RecordingPrefs, so preparing values does not
    // show up in prefs->writes.
    void store(const char* key, const QString& text) { memory->setValue(QStringLiteral("qm.") + QLatin1String(key), PrefValue(text)); }
    std::optional<QString> stored(const char* key) { return memory->string(QStringLiteral("qm.") + QLatin1String(key)); }

    DeviceSettings settings() { return container->read(deviceSettingsProvider); }
    DeviceSettingsController& controller() { return container->notifier(deviceSettingsProvider); }

    std::shared_ptr<test::ItemVault> vault = std::make_shared<test::ItemVault>();
    std::shared_ptr<MemoryPreferences> memory = std::make_shared<MemoryPreferences>();
    std::shared_ptr<RecordingPrefs> prefs = std::make_shared<RecordingPrefs>(memory);
    std::unique_ptr<providers::ProviderContainer> container;
    int taps = 0;
};

TEST(DeviceSettingsFontSize, SnapsToHalvesWithinEightToTwentyEight)
{
    // Sizes round to the nearest half with ties going up, then stay within 8 to 28. For example,
    // 13.25 lies midway between 13 and 13.5 and becomes 13.5, while 13.2 is nearer to 13.0.
    const std::pair<double, double> cases[] = {{7, 8}, {13.3, 13.5}, {13.25, 13.5}, {13.2, 13.0}, {13.75, 14.0},
                                               {30, 28}, {28.2, 28}, {8, 8}, {-3, 8}};
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(snapTerminalFontSize(in), out) << in;
    }
    // The first argument is the decimal separator. Whole sizes show no fraction, and the number is
    // snapped before it is shown, so 13.3 reads as 13.5.
    EXPECT_EQ(fontSizeNumber(QStringLiteral(","), 13.5), QStringLiteral("13,5"));
    EXPECT_EQ(fontSizeNumber(QStringLiteral(","), 14), QStringLiteral("14"));
    EXPECT_EQ(fontSizeNumber(QStringLiteral("."), 13.3), QStringLiteral("13.5"));
}

TEST_F(DeviceSettingsTest, NothingStoredLoadsEveryDefaultAndWritesNothing)
{
    start();
    EXPECT_FALSE(settings().loaded);
    test::waitForTask(controller().whenLoaded());
    const auto s = settings();
    EXPECT_TRUE(s.loaded);
    EXPECT_TRUE(s.showEditorShortcut && s.answerClaude && s.mirrorRemote);
    EXPECT_FALSE(s.remoteAccess); // reachable from other devices only once asked
    // These settings are optional: unset means that no choice was made on this device. The
    // providers read below then supply the fallback, 13 keys and the synced font size.
    EXPECT_FALSE(s.terminalFontSize || s.inputMode || s.keyBarKeyIds || s.appLockMinutes || s.systemNotifications);
    EXPECT_TRUE(prefs->writes.empty());
    EXPECT_TRUE(memory->keys().isEmpty());
    EXPECT_EQ(container->read(keyBarKeysProvider).size(), 13u);
    EXPECT_EQ(container->read(terminalFontSizeProvider), 13.0); // the synced default
}

TEST_F(DeviceSettingsTest, StoredTextsLoad)
{
    store("terminalFontSizeLocal", QStringLiteral("30"));
    store("terminalInputMode", QStringLiteral("direct"));
    // These are the 13 default keys in default order, so the list loads as if nothing had been
    // stored.
    store("keyBarKeys", QStringLiteral("esc,tab,enter,ctrl,alt,left,up,down,right,pipe,slash,tilde,minus"));
    store("remoteAccess", QStringLiteral("ON")); // only exactly "on" is on
    store("mirrorRemote", QStringLiteral("OFF")); // only exactly "off" is off
    store("appLockMinutes", QStringLiteral("5"));
    // The empty part between the two commas is dropped, leaving two grants.
    store("mcpAutoRunGrants", QStringLiteral("g1,,g2"));
    // "palette= " is trimmed to an empty combination, which is kept because it switches the
    // shortcut off. "=x" has no action id and "junk" has no equals sign, so both are dropped.
    store("shortcuts", QStringLiteral("palette= ;open_parc=primary+k;=x;junk"));
    store("systemNotifications", QStringLiteral("maybe"));
    startLoaded();
    const auto s = settings();
    EXPECT_EQ(s.terminalFontSize, 28.0);
    EXPECT_EQ(s.inputMode, TerminalInputMode::direct);
    EXPECT_FALSE(s.keyBarKeyIds.has_value()); // the default bar stays unset
    EXPECT_FALSE(s.remoteAccess);
    EXPECT_TRUE(s.mirrorRemote);
    EXPECT_EQ(s.appLockMinutes, 5);
    EXPECT_EQ(s.autoRunGrantIds, (QSet<QString>{QStringLiteral("g1"), QStringLiteral("g2")}));
    const ShortcutOverrides expected{{QStringLiteral("palette"), QString()},
                                     {QStringLiteral("open_parc"), QStringLiteral("primary+k")}};
    EXPECT_EQ(s.shortcutOverrides, expected);
    EXPECT_FALSE(s.systemNotifications.has_value());
    EXPECT_EQ(container->read(terminalFontSizeProvider), 28.0);
    // Loading corrects values in the settings alone: 30 became 28 above, yet nothing is written
    // back.
    EXPECT_TRUE(prefs->writes.empty());
}

TEST_F(DeviceSettingsTest, FontSizeIsStoredSnappedWithAFractionPart)
{
    startLoaded();
    // The result tells whether the request was outside the range. 7 is raised to 8 and gives true;
    // 13.3 is merely rounded to 13.5 and gives false.
    EXPECT_TRUE(test::waitForTask(controller().setFontSize(7)));
    EXPECT_EQ(settings().terminalFontSize, 8.0);
    EXPECT_EQ(stored("terminalFontSizeLocal"), QStringLiteral("8.0"));
    EXPECT_FALSE(test::waitForTask(controller().setFontSize(13.3)));
    EXPECT_EQ(stored("terminalFontSizeLocal"), QStringLiteral("13.5"));
    EXPECT_FALSE(test::waitForTask(controller().setFontSize(14)));
    EXPECT_EQ(stored("terminalFontSizeLocal"), QStringLiteral("14.0"));
    EXPECT_EQ(container->read(terminalFontSizeProvider), 14.0);

    // Resetting removes the key instead of storing 13, so the size follows the synced setting
    // again.
    test::waitForTask(controller().resetFontSize());
    EXPECT_FALSE(stored("terminalFontSizeLocal").has_value());
    EXPECT_EQ(container->read(terminalFontSizeProvider), 13.0);
}

TEST_F(DeviceSettingsTest, ZoomStepsHalfAPointAndTapsAtTheLimit)
{
    startLoaded();
    test::waitForTask(controller().zoomIn());
    EXPECT_EQ(settings().terminalFontSize, 13.5); // from the synced 13
    EXPECT_EQ(taps, 0);
    test::waitForTask(controller().setFontSize(28));
    // Counted after setFontSize(28) has written, so a further write could come only from the zoom
    // step at the limit.
    const auto writes = prefs->writes.size();
    test::waitForTask(controller().zoomIn());
    EXPECT_EQ(settings().terminalFontSize, 28.0);
    EXPECT_EQ(prefs->writes.size(), writes);
    EXPECT_EQ(taps, 1);
    test::waitForTask(controller().setFontSize(8));
    test::waitForTask(controller().zoomOut());
    EXPECT_EQ(settings().terminalFontSize, 8.0);
    // taps runs on from the first limit, so 2 means one tap per refused step. Setting 28 and 8
    // directly added none.
    EXPECT_EQ(taps, 2);
}

TEST_F(DeviceSettingsTest, KeyBarChoicesResolveAndTheDefaultClearsTheOverride)
{
    startLoaded();
    // Choosing exactly the default list on a fresh store changes nothing, so no write is issued.
    test::waitForTask(controller().setKeyBarKeys(KeyBarKeys::defaultIds()));
    EXPECT_TRUE(prefs->writes.empty());

    // Repeated ids collapse to one and unknown ids are dropped before storing, so three entries
    // become the single "esc".
    test::waitForTask(controller().setKeyBarKeys({QStringLiteral("esc"), QStringLiteral("esc"), QStringLiteral("nope")}));
    EXPECT_EQ(settings().keyBarKeyIds, QStringList{QStringLiteral("esc")});
    EXPECT_EQ(stored("keyBarKeys"), QStringLiteral("esc"));
    ASSERT_EQ(container->read(keyBarKeysProvider).size(), 1u);

    // An empty bar is a real choice and needs a stored mark of its own, "-". Without it the next
    // load could not tell an empty bar from one that was never changed.
    test::waitForTask(controller().setKeyBarKeys({}));
    EXPECT_EQ(stored("keyBarKeys"), QStringLiteral("-"));
    EXPECT_TRUE(container->read(keyBarKeysProvider).empty());

    test::waitForTask(controller().resetKeyBarKeys());
    EXPECT_FALSE(stored("keyBarKeys").has_value());
    EXPECT_EQ(container->read(keyBarKeysProvider).size(), 13u);
}

TEST_F(DeviceSettingsTest, SwitchesAreStoredAsTheirNonDefaultOrNotAtAll)
{
    startLoaded();
    // Remote access is off by default and answerClaude is on, so each of these calls moves away
    // from the default and must leave a key behind.
    test::waitForTask(controller().setRemoteAccess(true));
    test::waitForTask(controller().setAnswerClaude(false));
    test::waitForTask(controller().setSystemNotifications(true));
    test::waitForTask(controller().setInputMode(TerminalInputMode::composition));
    test::waitForTask(controller().setAppLockMinutes(15));
    // Grants are added as b, then a, but stored as "a,b": the text is sorted, so it does not
    // depend on the order of the calls.
    test::waitForTask(controller().setGrantAutoRun(QStringLiteral("b"), true));
    test::waitForTask(controller().setGrantAutoRun(QStringLiteral("a"), true));
    EXPECT_EQ(stored("remoteAccess"), QStringLiteral("on"));
    EXPECT_EQ(stored("answerClaude"), QStringLiteral("off"));
    EXPECT_EQ(stored("systemNotifications"), QStringLiteral("on"));
    EXPECT_EQ(stored("terminalInputMode"), QStringLiteral("composition"));
    EXPECT_EQ(stored("appLockMinutes"), QStringLiteral("15"));
    EXPECT_EQ(stored("mcpAutoRunGrants"), QStringLiteral("a,b"));
    EXPECT_FALSE(stored("showEditorShortcut").has_value());

    const auto writes = prefs->writes.size();
    test::waitForTask(controller().setGrantAutoRun(QStringLiteral("zz"), false)); // no change
    test::waitForTask(controller().setRemoteAccess(true));
    EXPECT_EQ(prefs->writes.size(), writes);

    test::waitForTask(controller().setRemoteAccess(false));
    // This setting has three states. On is stored as text, and nullopt returns to "not chosen" by
    // removing the key.
    test::waitForTask(controller().setSystemNotifications(std::nullopt));
    EXPECT_FALSE(stored("remoteAccess").has_value());
    EXPECT_FALSE(stored("systemNotifications").has_value());
}

TEST_F(DeviceSettingsTest, ShortcutOverridesKeepTheirOrder)
{
    startLoaded();
    test::waitForTask(controller().setShortcut(QStringLiteral("settings"), QStringLiteral("control+k2b")));
    test::waitForTask(controller().setShortcut(QStringLiteral("palette"), QString()));
    EXPECT_EQ(stored("shortcuts"), QStringLiteral("settings=control+k2b;palette="));
    // Changing an existing override keeps its place in the text. An empty combination keeps the
    // entry with nothing after the equals sign, while nullopt below removes the entry altogether.
    test::waitForTask(controller().setShortcut(QStringLiteral("settings"), QStringLiteral("primary+j")));
    EXPECT_EQ(stored("shortcuts"), QStringLiteral("settings=primary+j;palette="));
    test::waitForTask(controller().setShortcut(QStringLiteral("settings"), std::nullopt));
    EXPECT_EQ(stored("shortcuts"), QStringLiteral("palette="));
    test::waitForTask(controller().resetShortcuts());
    EXPECT_FALSE(stored("shortcuts").has_value());
}

TEST_F(DeviceSettingsTest, SettersIssuedBeforeLoadingActOnTheStoredValues)
{
    store("remoteAccess", QStringLiteral("off"));
    store("appLockMinutes", QStringLiteral("5"));
    start();
    EXPECT_FALSE(settings().loaded);
    // The setter has to wait for the load before it changes anything. Applied to the initial
    // defaults, it could lose the lock time or overwrite it.
    auto pending = controller().setMirrorRemote(false); // before the load finished
    test::waitForTask(std::move(pending));
    const auto s = settings();
    EXPECT_TRUE(s.loaded);
    EXPECT_FALSE(s.mirrorRemote);
    EXPECT_FALSE(s.remoteAccess);
    // Turning remote access off through its setter removes the key, so finding the explicit "off"
    // here shows that the entry was not rewritten.
    EXPECT_EQ(stored("remoteAccess"), QStringLiteral("off"));
    EXPECT_EQ(stored("appLockMinutes"), QStringLiteral("5"));
}

TEST_F(DeviceSettingsTest, AnUnreadableValueIsNotOverwrittenWhenAnotherSettingChanges)
{
    // Three values that cannot be read, each in its own way: text that is no number, a shortcut
    // list without a usable entry, and an integer where text is expected.
    store("terminalFontSizeLocal", QStringLiteral("large"));
    store("shortcuts", QStringLiteral("junk"));
    memory->setValue(QStringLiteral("qm.appLockMinutes"), PrefValue(qint64{5})); // not a text
    store("remoteAccess", QStringLiteral("off"));
    startLoaded();
    EXPECT_FALSE(settings().terminalFontSize.has_value());
    EXPECT_FALSE(settings().remoteAccess); // the other values still load
    test::waitForTask(controller().setMirrorRemote(false));
    EXPECT_EQ(stored("mirrorRemote"), QStringLiteral("off"));
    EXPECT_EQ(stored("terminalFontSizeLocal"), QStringLiteral("large"));
    EXPECT_EQ(stored("shortcuts"), QStringLiteral("junk"));
    // Read through value() and not stored(), because this entry is an integer and the check is
    // that its type survives too.
    EXPECT_EQ(memory->value(QStringLiteral("qm.appLockMinutes")), PrefValue(qint64{5}));
    EXPECT_EQ(stored("remoteAccess"), QStringLiteral("off"));
}

TEST_F(DeviceSettingsTest, AStoreThatCannotBeReadIsNotErasedByTheNextChange)
{
    store("remoteAccess", QStringLiteral("on"));
    store("keyBarKeys", QStringLiteral("esc"));
    bool failing = true;
    // The supplier throws for as long as failing is true. It captures the flag by reference, so
    // clearing the flag later makes the same preferences object usable again.
    auto flaky = std::make_shared<SharedPrefsLocalPrefs>([&]() -> std::shared_ptr<KeyValuePreferences> {
        if (failing) {
            throw std::runtime_error("store unavailable");
        }
        return memory;
    });
    // Built by hand because start() would install the recording preferences, whose supplier does
    // not fail.
    container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
        engineProvider.overrideWithValue(test::bundleWith(vault)), localPrefsProvider.overrideWithValue(flaky)});
    test::waitForTask(controller().whenLoaded());
    EXPECT_FALSE(settings().remoteAccess); // read as defaults
    failing = false;
    // The controller still holds defaults from the failed load. Writing its whole state now would
    // remove both stored keys, so the change must touch just its own key.
    test::waitForTask(controller().setShowEditorShortcut(false));
    EXPECT_EQ(stored("showEditorShortcut"), QStringLiteral("off"));
    EXPECT_EQ(stored("remoteAccess"), QStringLiteral("on"));
    EXPECT_EQ(stored("keyBarKeys"), QStringLiteral("esc"));
}

} // namespace
} // namespace qm
