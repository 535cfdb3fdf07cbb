#include "web_fakes.h"

#include "platform/memory_preferences.h"
#include "platform/prefs_write_failures.h"
#include "support/wait_task.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

namespace qm {
namespace {

class BrowserPrefsTest : public ::testing::Test {
protected:
    BrowserPrefsTest()
        : store(std::make_shared<test::MemoryPrefsStore>()), clock(std::make_shared<test::ManualClock>()),
          provider("browserPrefs", [this] {
              return std::make_shared<BrowserPrefs>([this](providers::Ref&) { return store; }, clock);
          })
    {
    }
    BrowserPrefs& prefs()
    {
        if (!container) {
            container = std::make_unique<providers::ProviderContainer>();
            container->notifier(provider);
            test::waitForTask(container->notifier(provider).ready());
        }
        return container->notifier(provider);
    }
    QStringList urls(const std::vector<HistoryEntry>& entries)
    {
        QStringList out;
        for (const auto& e : entries) {
            out << e.url;
        }
        return out;
    }
    QJsonArray stored(const QString& key) { return QJsonDocument::fromJson(store->values.value(key).toUtf8()).array(); }

    std::shared_ptr<test::MemoryPrefsStore> store;
    std::shared_ptr<test::ManualClock> clock;
    providers::NotifierProvider<BrowserPrefs> provider;
    std::unique_ptr<providers::ProviderContainer> container;
};

TEST_F(BrowserPrefsTest, HistoryIsNewestFirstOneEntryPerAddressAndBounded)
{
    for (const char* skipped : {"about:blank", "data:text/plain,x", ""}) {
        test::waitForTask(prefs().recordVisit(QString::fromLatin1(skipped), QStringLiteral("t")));
    }
    EXPECT_TRUE(prefs().state().history.empty());
    EXPECT_FALSE(store->values.contains(BrowserPrefs::historyKey));

    test::waitForTask(prefs().recordVisit(QStringLiteral("https://a/"), QStringLiteral("A")));
    test::waitForTask(prefs().recordVisit(QStringLiteral("https://b/"), QStringLiteral("B")));
    test::waitForTask(prefs().recordVisit(QStringLiteral("https://a/"), QStringLiteral("A again")));
    EXPECT_EQ(urls(prefs().state().history), (QStringList{"https://a/", "https://b/"}));
    EXPECT_EQ(prefs().state().history[0].title, QStringLiteral("A again"));
    EXPECT_EQ(stored(BrowserPrefs::historyKey).size(), 2);

    for (int i = 0; i < 500; ++i) {
        test::waitForTask(prefs().recordVisit(QStringLiteral("https://x/%1").arg(i), {}));
    }
    ASSERT_EQ(prefs().state().history.size(), 500u);
    EXPECT_EQ(prefs().state().history.front().url, QStringLiteral("https://x/499"));
    EXPECT_EQ(prefs().state().history.back().url, QStringLiteral("https://x/0")) << "a and b were the oldest";

    test::waitForTask(prefs().clearHistory());
    EXPECT_TRUE(prefs().state().history.empty());
    EXPECT_FALSE(store->values.contains(BrowserPrefs::historyKey));
}

TEST_F(BrowserPrefsTest, RetitleChangesOnlyAKnownAddressWithANewTitle)
{
    test::waitForTask(prefs().recordVisit(QStringLiteral("https://a/"), QStringLiteral("A")));
    const QDateTime at = prefs().state().history[0].at;
    const int writes = static_cast<int>(store->writes.size());
    test::waitForTask(prefs().retitle(QStringLiteral("https://a/"), QString()));
    test::waitForTask(prefs().retitle(QStringLiteral("https://zzz/"), QStringLiteral("Z")));
    test::waitForTask(prefs().retitle(QStringLiteral("https://a/"), QStringLiteral("A")));
    EXPECT_EQ(store->writes.size(), writes);
    test::waitForTask(prefs().retitle(QStringLiteral("https://a/"), QStringLiteral("Better")));
    EXPECT_EQ(prefs().state().history[0].title, QStringLiteral("Better"));
    EXPECT_EQ(prefs().state().history[0].at, at);
}

TEST_F(BrowserPrefsTest, BookmarksToggleAndTakeTheHostWithoutATitle)
{
    test::waitForTask(prefs().toggleBookmark(QString(), QStringLiteral("x")));
    EXPECT_TRUE(prefs().state().bookmarks.empty());
    test::waitForTask(prefs().toggleBookmark(QStringLiteral("https://docs.example.org/a"), QString()));
    ASSERT_EQ(prefs().state().bookmarks.size(), 1u);
    EXPECT_EQ(prefs().state().bookmarks[0].title, QStringLiteral("docs.example.org"));
    EXPECT_TRUE(prefs().state().isBookmarked(QStringLiteral("https://docs.example.org/a")));
    EXPECT_FALSE(prefs().state().isBookmarked(QString()));
    EXPECT_EQ(stored(BrowserPrefs::bookmarksKey).at(0).toObject().value("url").toString(),
              QStringLiteral("https://docs.example.org/a"));
    test::waitForTask(prefs().toggleBookmark(QStringLiteral("https://docs.example.org/a"), QStringLiteral("t")));
    EXPECT_TRUE(prefs().state().bookmarks.empty());
    EXPECT_FALSE(store->values.contains(BrowserPrefs::bookmarksKey));
}

TEST_F(BrowserPrefsTest, LoadReadsWhatItCanAndSkipsTheRest)
{
    store->values = {
        {BrowserPrefs::dockKey, QStringLiteral("top")},
        {BrowserPrefs::bookmarksKey, QStringLiteral(R"([{"url":"https://a/","title":5},{"title":"no url"},7,{"url":"https://b/"}])")},
        {BrowserPrefs::historyKey, QStringLiteral(R"([{"url":"https://h/","title":"H","at":"2026-03-01T10:20:30.123456"},{"url":"https://i/","at":"garbage"}])")},
        {BrowserPrefs::tabsKey, QStringLiteral("{")},
    };
    const auto& s = prefs().state();
    EXPECT_TRUE(s.loaded);
    EXPECT_EQ(s.dock, DevToolsDock::bottom) << "a dock side that names none reads as bottom";
    ASSERT_EQ(s.bookmarks.size(), 2u);
    EXPECT_EQ(s.bookmarks[0], (Bookmark{"https://a/", "5"}));
    EXPECT_EQ(s.bookmarks[1], (Bookmark{"https://b/", ""}));
    ASSERT_EQ(s.history.size(), 2u);
    EXPECT_EQ(s.history[0].at, QDateTime(QDate(2026, 3, 1), QTime(10, 20, 30, 123)));
    EXPECT_TRUE(s.history[1].at.isValid()) << "an unreadable time is the time of reading";
    EXPECT_TRUE(s.tabUrls.isEmpty());
    EXPECT_EQ(s.activeTab, 0);
}

TEST_F(BrowserPrefsTest, DockSideRoundTrips)
{
    for (const DevToolsDock dock : {DevToolsDock::right, DevToolsDock::left, DevToolsDock::bottom}) {
        test::waitForTask(prefs().setDock(dock));
        EXPECT_EQ(store->values.value(BrowserPrefs::dockKey), devToolsDockName(dock));
        container.reset();
        EXPECT_EQ(prefs().state().dock, dock);
    }
}

TEST_F(BrowserPrefsTest, HistoryTimesAreLocalWithoutAZone)
{
    test::waitForTask(prefs().recordVisit(QStringLiteral("https://a/"), QStringLiteral("A")));
    const QString at = stored(BrowserPrefs::historyKey).at(0).toObject().value("at").toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$")).match(at).hasMatch()) << at.toStdString();
}

TEST_F(BrowserPrefsTest, SuggestMatchesAddressOrTitleInAnyCaseNewestFirst)
{
    for (int i = 0; i < 6; ++i) {
        test::waitForTask(prefs().recordVisit(QStringLiteral("https://github.com/p%1").arg(i), {}));
    }
    test::waitForTask(prefs().recordVisit(QStringLiteral("https://x.example/"), QStringLiteral("My Git notes")));
    test::waitForTask(prefs().recordVisit(QStringLiteral("https://other.example/"), QStringLiteral("Other")));
    EXPECT_EQ(urls(prefs().suggest(QStringLiteral("  GIT "), 4)),
              (QStringList{"https://x.example/", "https://github.com/p5", "https://github.com/p4", "https://github.com/p3"}));
    EXPECT_TRUE(prefs().suggest(QStringLiteral("   "), 6).empty());
}

// A change the store cannot keep (a full disk) is taken back: what the browser shows is what a
// restart reads. Each kind of change, with something stored before it.
TEST_F(BrowserPrefsTest, AChangeThatCannotBeStoredIsTakenBack)
{
    struct Case {
        const char* name;
        std::function<QCoro::Task<>(BrowserPrefs&)> change;
    };
    const std::vector<Case> cases{
        {"dock", [](BrowserPrefs& p) { return p.setDock(DevToolsDock::left); }},
        {"bookmark added", [](BrowserPrefs& p) { return p.toggleBookmark(QStringLiteral("https://new/"), QStringLiteral("N")); }},
        {"bookmark removed", [](BrowserPrefs& p) { return p.toggleBookmark(QStringLiteral("https://kept/"), {}); }},
        {"visit", [](BrowserPrefs& p) { return p.recordVisit(QStringLiteral("https://new/"), QStringLiteral("N")); }},
        {"retitle", [](BrowserPrefs& p) { return p.retitle(QStringLiteral("https://seen/"), QStringLiteral("Renamed")); }},
        {"history cleared", [](BrowserPrefs& p) { return p.clearHistory(); }},
    };
    test::waitForTask(prefs().toggleBookmark(QStringLiteral("https://kept/"), QStringLiteral("K")));
    test::waitForTask(prefs().recordVisit(QStringLiteral("https://seen/"), QStringLiteral("S")));
    const BrowserPrefsState before = prefs().state();
    store->failWrites = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype writes = store->writes.size();
        test::waitForTask(c.change(prefs()));
        EXPECT_GT(store->writes.size(), writes) << "the change was tried";
        EXPECT_EQ(prefs().state(), before);
    }
    store->failWrites = false;
    test::waitForTask(prefs().setDock(DevToolsDock::left));
    EXPECT_EQ(prefs().state().dock, DevToolsDock::left);
}

// This device's preferences hold the browser's texts under "qm." and their keys. A value of another
// type reads as missing; a store that cannot be opened or written never fails the caller.
TEST(DevicePrefsBrowserStore, KeepsTheBrowserKeysUnderTheAppPrefixAndNeverFails)
{
    auto memory = std::make_shared<MemoryPreferences>();
    memory->setValue(QStringLiteral("qm.browserDock"), QStringLiteral("left"));
    memory->setValue(QStringLiteral("qm.browserHistory"), true);
    memory->setValue(QStringLiteral("qm.appThemeId"), QStringLiteral("dark"));
    DevicePrefsBrowserStore store([memory] { return std::static_pointer_cast<KeyValuePreferences>(memory); });
    EXPECT_EQ(test::waitForTask(store.read()), (QMap<QString, QString>{{BrowserPrefs::dockKey, QStringLiteral("left")}}));

    test::waitForTask(store.write(BrowserPrefs::bookmarksKey, QStringLiteral("[]")));
    test::waitForTask(store.write(BrowserPrefs::dockKey, QString()));
    EXPECT_EQ(memory->string(QStringLiteral("qm.browserBookmarks")), QStringLiteral("[]"));
    EXPECT_FALSE(memory->value(QStringLiteral("qm.browserDock")));

    // A failed write says so, to the caller and to the listeners of the preferences' failures.
    QStringList heard;
    const Subscription listening = onPrefsWriteFailed([&heard](const QString& error) { heard << error; });
    memory->failWritesWith(QStringLiteral("write_failed"));
    EXPECT_FALSE(test::waitForTask(store.write(BrowserPrefs::bookmarksKey, QStringLiteral("[{}]"))));
    EXPECT_EQ(memory->string(QStringLiteral("qm.browserBookmarks")), QStringLiteral("[]"));
    EXPECT_EQ(heard.size(), 1);

    DevicePrefsBrowserStore unopenable([]() -> std::shared_ptr<KeyValuePreferences> { throw std::runtime_error("no store"); });
    EXPECT_TRUE(test::waitForTask(unopenable.read()).isEmpty());
    EXPECT_FALSE(test::waitForTask(unopenable.write(BrowserPrefs::dockKey, QStringLiteral("left"))));
    EXPECT_EQ(heard, (QStringList{QStringLiteral("preferences refuse writes"), QStringLiteral("no store")}));
}

} // namespace
} // namespace qm
