/*
 * Checks the editor's small stored state: recent folders, the sidebar's width and the pinned
 * folders. The preferences live in memory and outlast the provider container, so a test writes raw
 * stored text, calls start() and sees what a fresh run of the program would load. Each accessor
 * waits for its notifier to finish loading before handing it out, and changes are awaited before
 * the stored text is compared. Pins of hosts are kept in the settings and pins of this computer in
 * the preferences, and the favourites provider joins both into one ordered list.
 */
#include "ui/app/test_engine.h"

#include "support/wait_task.h"
#include "ui/screens/editor/editor_local_state.h"
#include "ui/state/local_prefs.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

class EditorLocalStateTest : public ::testing::Test {
protected:
    // May be called again in one test: the container is replaced while memory and vault stay,
    // which acts like a restart over the same stored values. It must run before an accessor is
    // used, as container is null until then.
    void start()
    {
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(test::bundleWith(vault)),
            localPrefsProvider.overrideWithValue(
                std::shared_ptr<LocalPrefs>(std::make_shared<SharedPrefsLocalPrefs>(
                    [store = memory] { return std::static_pointer_cast<KeyValuePreferences>(store); })))});
    }
    // Writes behind the notifiers' backs, under the "qm." prefix, so a value counts from the next
    // start() on.
    void store(const char* key, const QString& text) { memory->setValue(QStringLiteral("qm.") + QLatin1String(key), PrefValue(text)); }
    std::optional<QString> stored(const char* key) { return memory->string(QStringLiteral("qm.") + QLatin1String(key)); }

    // Loading is a task of its own; without the wait a test could read the state from before the
    // stored text was taken in.
    EditorLocalRecents& recents()
    {
        auto& n = container->notifier(editorLocalRecentsProvider);
        test::waitForTask(n.whenLoaded());
        return n;
    }
    EditorSidebarWidth& width()
    {
        auto& n = container->notifier(editorSidebarWidthProvider);
        test::waitForTask(n.whenLoaded());
        return n;
    }
    EditorFavorites& favorites()
    {
        auto& n = container->notifier(editorFavoritesProvider);
        test::waitForTask(n.whenLoaded());
        return n;
    }
    // Reads the joined list through the provider and not the notifier, so it shows the order a
    // listening view gets.
    QStringList keys()
    {
        QStringList out;
        for (const EditorPin& pin : container->read(editorFavoritesProvider)) {
            out << pin.key();
        }
        return out;
    }

    std::shared_ptr<test::ItemVault> vault = std::make_shared<test::ItemVault>();
    std::shared_ptr<MemoryPreferences> memory = std::make_shared<MemoryPreferences>();
    std::unique_ptr<providers::ProviderContainer> container;
};

TEST(EditorLocalNames, MachineNameDropsTheLocalSuffix)
{
    EXPECT_EQ(localMachineNameOf(QStringLiteral("devbox.local")), QStringLiteral("devbox"));
    EXPECT_EQ(localMachineNameOf(QStringLiteral("devbox.lan")), QStringLiteral("devbox.lan"));
    EXPECT_EQ(localMachineNameOf(QString()), QStringLiteral("Local"));
    EXPECT_EQ(localMachineNameOf(QStringLiteral(".local")), QStringLiteral("Local"));
}

TEST(EditorLocalNames, WindowsRevealTakesOneArgumentWithBackslashes)
{
    EXPECT_EQ(windowsRevealArgument(QStringLiteral("C:/work/a.txt")), QStringLiteral("/select,C:\\work\\a.txt"));
}

TEST_F(EditorLocalStateTest, RecentsKeepFiveNewestFirstWithoutDuplicates)
{
    start();
    auto& r = recents();
    // Six folders go in and five are kept, so "/a", the oldest, drops out.
    for (const char* p : {"/a", "/b", "/c", "/d", "/e", "/f"}) {
        test::waitForTask(r.add(QString::fromLatin1(p)));
    }
    EXPECT_EQ(r.state().paths, (QStringList{"/f", "/e", "/d", "/c", "/b"}));
    // The trailing slash is dropped before the comparison, so "/c/" moves the known "/c" to the
    // front and adds no sixth entry.
    test::waitForTask(r.add(QStringLiteral("/c/")));
    EXPECT_EQ(r.state().paths, (QStringList{"/c", "/f", "/e", "/d", "/b"}));
    EXPECT_EQ(stored("editorLocalRecents"), QStringLiteral(R"(["/c","/f","/e","/d","/b"])"));
    test::waitForTask(r.add(QStringLiteral("C:/work/")));
    EXPECT_EQ(r.state().paths.first(), QStringLiteral("C:/work"));
}

TEST_F(EditorLocalStateTest, RemovingTheLastRecentRemovesTheKey)
{
    store("editorLocalRecents", QStringLiteral(R"(["/only"])"));
    start();
    auto& r = recents();
    ASSERT_EQ(r.state().paths, QStringList{"/only"});
    test::waitForTask(r.remove(QStringLiteral("/only")));
    EXPECT_TRUE(r.state().paths.isEmpty());
    EXPECT_FALSE(stored("editorLocalRecents").has_value());
}

TEST_F(EditorLocalStateTest, StoredRecentsKeepTheirFirstFiveTexts)
{
    struct Case {
        QString stored;
        QStringList expected;
    };
    // An entry that is no text is skipped before the five are counted: the 1 takes no place and
    // "e" still gets in. An object or broken JSON reads as an empty list.
    const std::vector<Case> cases{
        {R"(["a",1,"b","c","d","e","f","g"])", {"a", "b", "c", "d", "e"}},
        {R"({"a":1})", {}},
        {"not json", {}},
    };
    for (const Case& c : cases) {
        store("editorLocalRecents", c.stored);
        start();
        EXPECT_EQ(recents().state().paths, c.expected) << c.stored.toStdString();
    }
}

TEST_F(EditorLocalStateTest, SidebarWidthIsClampedAndStoredWhole)
{
    struct Case {
        QString stored;
        double expected;
    };
    // Stored widths are brought into 220 to 480; text that is no number, the empty one included,
    // gives 264.
    for (const Case& c : std::vector<Case>{{"1000", 480}, {"10", 220}, {"wide", 264}, {"", 264}, {"300", 300}}) {
        store("editorSidebarWidth", c.stored);
        start();
        EXPECT_EQ(width().state(), c.expected) << c.stored.toStdString();
    }
    start();
    auto& w = width();
    // A drag starts from the clamped width: 300 + 400 stops at 480, 480 - 1000 stops at 220, and
    // 220 + 80.6 gives 300.6, which commit() stores as "301".
    EXPECT_EQ(w.dragBy(400), 480);
    EXPECT_EQ(w.dragBy(-1000), 220);
    w.dragBy(80.6);
    test::waitForTask(w.commit());
    EXPECT_EQ(stored("editorSidebarWidth"), QStringLiteral("301"));
}

TEST_F(EditorLocalStateTest, PinsAreNormalisedAndKeyedBySide)
{
    start();
    auto& f = favorites();
    test::waitForTask(f.pin(std::nullopt, QStringLiteral("/srv//app/")));
    test::waitForTask(f.pin(std::nullopt, QStringLiteral("/srv/app")));
    test::waitForTask(f.pin(QStringLiteral("h1"), QStringLiteral("/srv/app")));
    test::waitForTask(f.pin(QStringLiteral("h2"), QStringLiteral("/srv/app")));
    // The first two pins normalise to one path and count once; the same path on two hosts makes
    // two further pins, because the key begins with the side. The newest comes first.
    EXPECT_EQ(keys(), (QStringList{"h2:/srv/app", "h1:/srv/app", "local:/srv/app"}));
    EXPECT_TRUE(f.contains(std::nullopt, QStringLiteral("/srv/app/")));
    EXPECT_FALSE(f.contains(QStringLiteral("h3"), QStringLiteral("/srv/app")));
    EXPECT_EQ(stored("editorLocalFavorites"), QStringLiteral(R"(["/srv/app"])"));
    EXPECT_EQ(container->read(settingsProvider).editorFavorites.size(), 2u);
    EXPECT_EQ(container->read(editorFavoritesProvider).front().name(), QStringLiteral("app"));
}

TEST_F(EditorLocalStateTest, PinLimitsCountLocalAndHostPinsApart)
{
    start();
    auto& f = favorites();
    // The loop runs one past the limit, so the first local pin falls out. The host pins are spread
    // over three hosts, which shows that their limit holds for the hosts together; it works while
    // kHostLimit is not above kLocalLimit.
    for (int i = 0; i <= EditorFavorites::kLocalLimit; ++i) {
        test::waitForTask(f.pin(std::nullopt, QStringLiteral("/l%1").arg(i)));
        test::waitForTask(f.pin(QStringLiteral("h%1").arg(i % 3), QStringLiteral("/r%1").arg(i)));
    }
    EXPECT_FALSE(f.contains(std::nullopt, QStringLiteral("/l0")));
    EXPECT_TRUE(f.contains(std::nullopt, QStringLiteral("/l1")));
    EXPECT_EQ(decodeTextList(*stored("editorLocalFavorites")).size(), EditorFavorites::kLocalLimit);
    EXPECT_EQ(static_cast<int>(container->read(settingsProvider).editorFavorites.size()), EditorFavorites::kHostLimit);
    EXPECT_FALSE(f.contains(QStringLiteral("h0"), QStringLiteral("/r0")));
}

TEST_F(EditorLocalStateTest, UnorderedPinsComeFirstAndReorderGivesEveryPinAPlace)
{
    store("editorLocalFavorites", QStringLiteral(R"(["/a","/b"])"));
    store("editorFavoritesOrder", QStringLiteral(R"(["local:/b","local:/a","gone"])"));
    start();
    auto& f = favorites();
    // This pin has no place in the stored order, so it leads the list, while "gone" names no pin
    // and is passed over.
    test::waitForTask(container->notifier(settingsProvider).setEditorFavorites({{"h1", "/synced"}}));
    EXPECT_EQ(keys(), (QStringList{"h1:/synced", "local:/b", "local:/a"}));

    // The target index counts after the pin has been taken out: moving 0 to 2 puts it last of
    // three, and moving 0 to 1 swaps the first two.
    test::waitForTask(f.reorder(0, 2));
    EXPECT_EQ(keys(), (QStringList{"local:/b", "local:/a", "h1:/synced"}));
    EXPECT_EQ(stored("editorFavoritesOrder"), QStringLiteral(R"(["local:/b","local:/a","h1:/synced"])"));
    test::waitForTask(f.reorder(0, 1));
    EXPECT_EQ(keys(), (QStringList{"local:/a", "local:/b", "h1:/synced"}));
    // There is no pin at index 7, so the call leaves the order alone.
    test::waitForTask(f.reorder(7, 0));
    EXPECT_EQ(keys(), (QStringList{"local:/a", "local:/b", "h1:/synced"}));
}

TEST_F(EditorLocalStateTest, UnpinningEverythingRemovesBothKeys)
{
    store("editorLocalFavorites", QStringLiteral(R"(["/a"])"));
    store("editorFavoritesOrder", QStringLiteral(R"(["local:/a"])"));
    start();
    auto& f = favorites();
    test::waitForTask(f.pin(QStringLiteral("h1"), QStringLiteral("/x")));
    test::waitForTask(f.unpin({QStringLiteral("/a"), std::nullopt}));
    test::waitForTask(f.unpin({QStringLiteral("/x"), QStringLiteral("h1")}));
    EXPECT_TRUE(container->read(editorFavoritesProvider).empty());
    // An empty list removes its key rather than storing "[]".
    EXPECT_FALSE(stored("editorLocalFavorites").has_value());
    EXPECT_FALSE(stored("editorFavoritesOrder").has_value());
    EXPECT_TRUE(container->read(settingsProvider).editorFavorites.empty());
}

} // namespace
} // namespace qm
