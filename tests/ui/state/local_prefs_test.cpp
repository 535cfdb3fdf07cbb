/*
 * Checks how local preferences travel from a key-value store into a map of texts, and from there
 * into the desktop settings. The preferences object gets an opener, a callable that hands out the
 * store or throws. A test therefore keeps its own pointer to the same store and can prepare or
 * inspect values under their "qm." names. Reads and writes are coroutines, and waitFor runs each
 * to its end before the next check. The last test goes through a provider container instead, where
 * the stored values arrive some time after the first read.
 */
#include "ui/state/desktop_settings.h"
#include "ui/state/local_prefs.h"

#include "support/wait.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

namespace qm {
namespace {

// A store whose writes fail from the given key on.
class FailingPreferences : public MemoryPreferences {
public:
    explicit FailingPreferences(QString failOn) : failOn_(std::move(failOn)) {}
    void setValue(const QString& key, const PrefValue& value) override
    {
        // The comparison uses the key as the store receives it, so failOn has to carry the prefix,
        // as in "qm.uiFontFamily". Throwing before the base call means the failing key leaves
        // nothing behind.
        if (key == failOn_) {
            throw std::runtime_error("disk full");
        }
        MemoryPreferences::setValue(key, value);
    }

private:
    QString failOn_;
};

PreferencesOpener openerOf(std::shared_ptr<KeyValuePreferences> store)
{
    // The pointer is captured by value, so the opener shares ownership and every call returns the
    // same store the test is looking at.
    return [store] { return store; };
}

TEST(LocalPrefs, WritesPrefixedTextsAndTheEmptyTextRemoves)
{
    auto store = std::make_shared<MemoryPreferences>();
    SharedPrefsLocalPrefs prefs(openerOf(store));
    QCoro::waitFor(prefs.write({{QStringLiteral("appThemeId"), QStringLiteral("dusk")},
                                {QStringLiteral("localeCode"), QStringLiteral("de")},
                                {QStringLiteral("notAKey"), QStringLiteral("kept")}}));
    EXPECT_EQ(store->string(QStringLiteral("qm.appThemeId")), QStringLiteral("dusk"));
    EXPECT_EQ(store->string(QStringLiteral("qm.notAKey")), QStringLiteral("kept"));

    auto read = QCoro::waitFor(prefs.read());
    EXPECT_EQ(read.value(QStringLiteral("localeCode")), QStringLiteral("de"));
    EXPECT_FALSE(read.contains(QStringLiteral("notAKey"))); // stored, but not one of the keys

    // QString() counts as the empty text, so this entry removes the key instead of storing "".
    QCoro::waitFor(prefs.write({{QStringLiteral("localeCode"), QString()}}));
    read = QCoro::waitFor(prefs.read());
    EXPECT_FALSE(read.contains(QStringLiteral("localeCode")));
    EXPECT_FALSE(store->value(QStringLiteral("qm.localeCode")).has_value());
    EXPECT_EQ(read.keys(), QStringList{QStringLiteral("appThemeId")});
}

TEST(LocalPrefs, AValueOfTheWrongTypeIsSkippedForItsKeyOnly)
{
    auto store = std::make_shared<MemoryPreferences>();
    // A number under a key that is read as text: read() drops this entry and still goes on to
    // remoteAccess.
    store->setValue(QStringLiteral("qm.appThemeId"), PrefValue(qint64(7)));
    store->setValue(QStringLiteral("qm.remoteAccess"), PrefValue(QStringLiteral("off")));
    SharedPrefsLocalPrefs prefs(openerOf(store));
    const auto read = QCoro::waitFor(prefs.read());
    EXPECT_FALSE(read.contains(QStringLiteral("appThemeId")));
    EXPECT_EQ(read.value(QStringLiteral("remoteAccess")), QStringLiteral("off"));
}

TEST(LocalPrefs, NeverFailsTowardsTheCaller)
{
    // The return type is spelled out because a body that only throws would otherwise deduce void.
    SharedPrefsLocalPrefs unopenable([]() -> std::shared_ptr<KeyValuePreferences> { throw std::runtime_error("no store"); });
    EXPECT_TRUE(QCoro::waitFor(unopenable.read()).isEmpty());
    EXPECT_NO_THROW(QCoro::waitFor(unopenable.write({{QStringLiteral("appThemeId"), QStringLiteral("x")}})));

    // A failing write ends the walk: earlier entries stay, later ones are not written.
    auto store = std::make_shared<FailingPreferences>(QStringLiteral("qm.uiFontFamily"));
    SharedPrefsLocalPrefs prefs(openerOf(store));
    // Entries are written in the order given, not sorted: in sorted order localeCode would come
    // before uiFontFamily and be stored as well.
    QCoro::waitFor(prefs.write({{QStringLiteral("appThemeId"), QStringLiteral("dusk")},
                                {QStringLiteral("uiFontFamily"), QStringLiteral("Geist")},
                                {QStringLiteral("localeCode"), QStringLiteral("fr")}}));
    EXPECT_EQ(store->keys(), QStringList{QStringLiteral("qm.appThemeId")});
}

TEST(LocalPrefs, KeySetIsTheFixedListOf29)
{
    const auto& keys = SharedPrefsLocalPrefs::keys();
    EXPECT_EQ(keys.size(), 29);
    EXPECT_EQ(keys.first(), QStringLiteral("appThemeId"));
    EXPECT_EQ(keys.last(), QStringLiteral("lockedSettingsChanges"));
    QStringList copy = keys;
    // removeDuplicates returns how many entries it removed, so 0 proves that the keys are
    // distinct. It changes the list, hence the copy.
    EXPECT_EQ(copy.removeDuplicates(), 0);
}

TEST(DesktopSettings, ZeroMeansOffAndAnythingElseOn)
{
    struct Case {
        QMap<QString, QString> prefs;
        bool closeHidesWindow, showTrayIcon;
    };
    // Only the text "0" switches a setting off. A missing key keeps the default, and "false" still
    // counts as on.
    const Case cases[] = {
        {{}, true, true},
        {{{QStringLiteral("closeHidesWindow"), QStringLiteral("0")}}, false, true},
        {{{QStringLiteral("closeHidesWindow"), QStringLiteral("false")}, {QStringLiteral("showTrayIcon"), QStringLiteral("0")}},
         true,
         false},
    };
    for (const auto& c : cases) {
        const auto s = DesktopSettings::fromPrefs(c.prefs);
        EXPECT_EQ(s.closeHidesWindow, c.closeHidesWindow);
        EXPECT_EQ(s.showTrayIcon, c.showTrayIcon);
    }
}

TEST(DesktopSettings, ControllerStartsWithDefaultsThenLoadsTheStore)
{
    auto store = std::make_shared<MemoryPreferences>();
    store->setValue(QStringLiteral("qm.desktop.showTrayIcon"), PrefValue(QStringLiteral("0")));
    providers::ProviderContainer container({desktopPrefsProvider.overrideWithValue(
        std::make_shared<SharedPrefsDesktopPrefs>(openerOf(store)))});
    // This read comes before the load has taken effect, so it still gives the defaults although
    // the store already says "0".
    EXPECT_EQ(container.read(desktopSettingsProvider), DesktopSettings{});
    ASSERT_TRUE(test::waitUntil([&] { return !container.read(desktopSettingsProvider).showTrayIcon; }));
    EXPECT_TRUE(container.read(desktopSettingsProvider).closeHidesWindow);
}

} // namespace
} // namespace qm
