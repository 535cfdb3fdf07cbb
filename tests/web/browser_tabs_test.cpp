#include "web_fakes.h"

#include "support/wait.h"
#include "support/wait_task.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::chrono_literals;

class BrowserTabsTest : public ::testing::Test {
protected:
    BrowserTabsTest()
        : store(std::make_shared<test::MemoryPrefsStore>()), clock(std::make_shared<test::ManualClock>()),
          prefsProvider("browserPrefs",
                        [this] {
                            return std::make_shared<BrowserPrefs>([this](providers::Ref&) { return store; }, clock);
                        }),
          tabsProvider("browserTabs", [this] {
              return std::make_shared<BrowserTabs>(
                  [this](providers::Ref& ref) -> BrowserPrefs& { return ref.container().notifier(prefsProvider); }, clock);
          })
    {
    }
    void TearDown() override { container.reset(); }

    void start()
    {
        container = std::make_unique<providers::ProviderContainer>();
        prefs();
        test::waitForTask(prefs().ready());
    }
    BrowserPrefs& prefs() { return container->notifier(prefsProvider); }
    BrowserTabs& tabs() { return container->notifier(tabsProvider); }
    const BrowserTabsState& tabState() { return tabs().state(); }
    QStringList ids()
    {
        QStringList out;
        for (const auto& p : tabState().pages) {
            out << p->id();
        }
        return out;
    }
    QString activeId() { return tabState().activeId.value_or(QStringLiteral("-")); }
    QStringList tabWrites()
    {
        QStringList out;
        for (const auto& w : store->writes) {
            if (w.startsWith(BrowserPrefs::tabsKey + QLatin1Char('='))) {
                out << w.mid(BrowserPrefs::tabsKey.size() + 1);
            }
        }
        return out;
    }

    std::shared_ptr<test::MemoryPrefsStore> store;
    std::shared_ptr<test::ManualClock> clock;
    providers::NotifierProvider<BrowserPrefs> prefsProvider;
    providers::NotifierProvider<BrowserTabs> tabsProvider;
    std::unique_ptr<providers::ProviderContainer> container;
};

TEST_F(BrowserTabsTest, IdsAreNeverReusedAndNewTabNormalizesItsAddress)
{
    start();
    tabs().newTab();
    tabs().newTab(QStringLiteral("localhost:3000"));
    tabs().newTab();
    tabs().close(QStringLiteral("web-2"));
    const WebPagePtr fourth = tabs().newTab(QStringLiteral("example.org"), false);
    EXPECT_EQ(ids(), (QStringList{"web-1", "web-3", "web-4"}));
    EXPECT_EQ(fourth->url.value(), QStringLiteral("https://example.org"));
    EXPECT_EQ(activeId(), QStringLiteral("web-3")) << "a tab made without select keeps the active one";
    EXPECT_EQ(tabs().newTab(QStringLiteral("localhost:3000"))->initialUrl(), QStringLiteral("http://localhost:3000"));
}

TEST_F(BrowserTabsTest, ClosingPicksTheTabAtThePositionElseTheLast)
{
    const struct {
        const char* close;
        const char* activeBefore;
        const char* activeAfter;
    } cases[] = {
        {"web-2", "web-2", "web-3"}, // the middle one: the tab moved into its place
        {"web-3", "web-3", "web-2"}, // the last one: the new last
        {"web-1", "web-3", "web-3"}, // not the active one: unchanged
        {"web-9", "web-2", "web-2"}, // unknown: nothing happens
    };
    for (const auto& c : cases) {
        start();
        for (int i = 0; i < 3; ++i) {
            tabs().newTab();
        }
        tabs().select(QString::fromLatin1(c.activeBefore));
        tabs().close(QString::fromLatin1(c.close));
        EXPECT_EQ(activeId(), QString::fromLatin1(c.activeAfter)) << c.close;
    }
    start();
    tabs().newTab();
    tabs().close(QStringLiteral("web-1"));
    EXPECT_TRUE(tabState().pages.empty());
    EXPECT_FALSE(tabState().activeId);
}

TEST_F(BrowserTabsTest, SelectNextWrapsAndNeedsTwoTabs)
{
    start();
    tabs().newTab();
    tabs().selectNext(1);
    EXPECT_EQ(activeId(), QStringLiteral("web-1"));
    tabs().newTab();
    tabs().newTab();
    tabs().selectNext(1);
    EXPECT_EQ(activeId(), QStringLiteral("web-1"));
    tabs().selectNext(-1);
    EXPECT_EQ(activeId(), QStringLiteral("web-3"));
    tabs().selectNext(-1);
    EXPECT_EQ(activeId(), QStringLiteral("web-2"));
}

TEST_F(BrowserTabsTest, AClosedPageIsDisposedHalfASecondLater)
{
    start();
    const WebPagePtr page = tabs().newTab(QStringLiteral("example.org"));
    auto controller = std::make_shared<test::RecordingPageController>();
    page->attach(controller);
    tabs().close(page->id());
    clock->advanceBy(499ms);
    EXPECT_FALSE(page->disposed());
    clock->advanceBy(1ms);
    EXPECT_TRUE(page->disposed());
    page->reload();
    EXPECT_TRUE(controller->calls.isEmpty()) << "a disposed page reaches no engine";
}

TEST_F(BrowserTabsTest, TabsAreWrittenOnceAfterAPauseAndOnlyOnceRestored)
{
    start();
    tabs().newTab(QStringLiteral("a.example"));
    clock->advanceBy(1s);
    EXPECT_TRUE(tabWrites().isEmpty()) << "tabs made before the restore are never written";

    prefs().markRestored();
    for (int i = 0; i < 5; ++i) {
        tabs().newTab(QStringLiteral("b%1.example").arg(i));
        clock->advanceBy(100ms);
    }
    tabs().select(QStringLiteral("web-3"));
    clock->advanceBy(599ms);
    EXPECT_TRUE(tabWrites().isEmpty());
    clock->advanceBy(1ms);
    ASSERT_EQ(tabWrites().size(), 1);
    const QJsonObject doc = QJsonDocument::fromJson(tabWrites()[0].toUtf8()).object();
    EXPECT_EQ(doc.value("urls").toArray().size(), 6);
    EXPECT_EQ(doc.value("urls").toArray().at(0).toString(), QStringLiteral("https://a.example"));
    EXPECT_EQ(doc.value("active").toInt(), 2);

    // The address the page has when the timer fires is written, and no tab leaves the empty text.
    tabState().pages[0]->url.set(QStringLiteral("https://moved.example/"));
    tabs().select(QStringLiteral("web-1"));
    clock->advanceBy(600ms);
    EXPECT_TRUE(tabWrites().last().contains(QStringLiteral("moved.example")));
    for (const QString& id : ids()) {
        tabs().close(id);
    }
    clock->advanceBy(600ms);
    EXPECT_EQ(tabWrites().last(), QString());
}

TEST_F(BrowserTabsTest, RestoresRememberedTabsOnceWithTheirActiveTab)
{
    const struct {
        const char* stored;
        QStringList urls;
        const char* active;
    } cases[] = {
        {R"({"urls":["","https://a.example/","https://b.example/"],"active":2})",
         {"https://a.example/", "https://b.example/"}, "web-2"},
        {R"({"urls":["https://a.example/",""],"active":1})", {"https://a.example/"}, "web-1"},
        {R"({"urls":["https://a.example/",7,"https://c.example/"],"active":9})",
         {"https://a.example/", "https://c.example/"}, "web-1"},
        {R"({"urls":"nope"})", {}, "-"},
        {R"(["https://a.example/"])", {}, "-"},
        {R"(not json)", {}, "-"},
    };
    for (const auto& c : cases) {
        store->values.insert(BrowserPrefs::tabsKey, QString::fromUtf8(c.stored));
        start();
        const bool restored = test::waitForTask(prefs().restoreTabs(tabs()));
        EXPECT_EQ(restored, !c.urls.isEmpty()) << c.stored;
        QStringList urls;
        for (const auto& p : tabState().pages) {
            urls << p->url.value();
        }
        EXPECT_EQ(urls, c.urls) << c.stored;
        EXPECT_EQ(activeId(), QString::fromLatin1(c.active)) << c.stored;
        EXPECT_FALSE(test::waitForTask(prefs().restoreTabs(tabs()))) << "a second restore makes nothing";
        EXPECT_EQ(static_cast<int>(tabState().pages.size()), static_cast<int>(c.urls.size()));
    }
}

TEST_F(BrowserTabsTest, APageThatOutlivesItsTabListReportsVisitsToNobody)
{
    start();
    const WebPagePtr page = tabs().newTab(QStringLiteral("example.org"));
    container.reset();
    page->onVisit(QStringLiteral("https://example.org/"), QStringLiteral("late"));
    page->title.set(QStringLiteral("late"));
}

TEST_F(BrowserTabsTest, TwoOverlappingRestoresMakeTheTabsOnce)
{
    store->values.insert(BrowserPrefs::tabsKey, QStringLiteral(R"({"urls":["https://a.example/"],"active":0})"));
    container = std::make_unique<providers::ProviderContainer>();
    auto first = prefs().restoreTabs(tabs());
    auto second = prefs().restoreTabs(tabs());
    const bool a = test::waitForTask(std::move(first));
    const bool b = test::waitForTask(std::move(second));
    EXPECT_NE(a, b);
    EXPECT_EQ(tabState().pages.size(), 1u);
}

TEST_F(BrowserTabsTest, VisitsAndTitlesReachTheHistory)
{
    start();
    const WebPagePtr page = tabs().newTab(QStringLiteral("example.org"));
    page->onVisit(QStringLiteral("https://example.org/"), QString());
    page->url.set(QStringLiteral("https://example.org/"));
    page->title.set(QStringLiteral("Example Domain"));
    QCoreApplication::processEvents();
    ASSERT_EQ(prefs().state().history.size(), 1u);
    EXPECT_EQ(prefs().state().history[0].title, QStringLiteral("Example Domain"));
}

TEST_F(BrowserTabsTest, APageOpensAnAddressInANewTabUntilItsTabCloses)
{
    start();
    const WebPagePtr first = tabs().newTab(QStringLiteral("https://example.com"));
    ASSERT_TRUE(first->onOpenTab);
    first->onOpenTab(QStringLiteral("example.org/app.js"));
    EXPECT_EQ(ids(), (QStringList{"web-1", "web-2"}));
    EXPECT_EQ(activeId(), QStringLiteral("web-2"));
    EXPECT_EQ(tabState().pages[1]->url.value(), QStringLiteral("https://example.org/app.js"));
    tabs().close(QStringLiteral("web-1"));
    EXPECT_FALSE(first->onOpenTab) << "a closed tab asks nobody";
}

} // namespace
} // namespace qm
