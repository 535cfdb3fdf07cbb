/*
 * Checks what a page keeps itself and what it passes on to the controller of its view. Operations
 * change observable values and, once a controller is attached, appear in its list of recorded
 * calls; script answers come back through it into the console or the storage lists. Without a
 * controller the values still change and nothing is sent. The tests also cover the limits that
 * keep the console and the request list from growing without end.
 */
#include "web_fakes.h"

#include "support/wait_task.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(WebPage, WithoutAControllerOnlyTheObservableValuesChange)
{
    auto page = std::make_shared<WebPage>(QStringLiteral("web-1"), QString());
    EXPECT_EQ(page->displayTitle(), QString());
    page->open(QStringLiteral("   "));
    EXPECT_EQ(page->url.value(), QString()) << "text that normalises to nothing changes nothing";
    // An old failure is planted to show that opening an address removes it.
    page->errorText.set(QStringLiteral("old failure"));
    page->open(QStringLiteral("localhost:8080/x"));
    EXPECT_EQ(page->url.value(), QStringLiteral("http://localhost:8080/x"));
    // The page was built with an empty address, so the opened one has taken its place as the
    // initial address too.
    EXPECT_EQ(page->initialUrl(), QStringLiteral("http://localhost:8080/x"));
    EXPECT_FALSE(page->errorText.value());
    // With no title set, the host stands in for it, without port or path.
    EXPECT_EQ(page->displayTitle(), QStringLiteral("localhost"));

    page->startPicking();
    EXPECT_FALSE(page->picking.value());
    // Set by hand, because startPicking refuses without a controller and stopPicking would have
    // nothing to end.
    page->picking.set(true);
    page->stopPicking();
    EXPECT_FALSE(page->picking.value());

    test::waitForTask(page->evaluate(QStringLiteral("1+1")));
    ASSERT_EQ(page->console.value().size(), 2u);
    // The input is logged even though nothing can run it, so the error has its cause above it.
    EXPECT_EQ(page->console.value()[0], (ConsoleEntry{ConsoleLevel::input, "1+1"}));
    EXPECT_EQ(page->console.value()[1], (ConsoleEntry{ConsoleLevel::error, "no page"}));
    EXPECT_TRUE(test::waitForTask(page->storage(WebStorageKind::local)).isEmpty());
}

TEST(WebPage, OperationsReachTheAttachedController)
{
    auto page = std::make_shared<WebPage>(QStringLiteral("web-1"), QString());
    auto controller = std::make_shared<test::RecordingPageController>();
    page->attach(controller);
    page->open(QStringLiteral("example.org"));
    page->goBack();
    page->goForward();
    page->reload();
    page->stop();
    page->autoDark.set(true);
    page->setColorScheme(WebColorScheme::automatic);
    page->setColorScheme(WebColorScheme::light);
    // Three statements about darkness give two calls: the automatic scheme follows autoDark and
    // sends 1, and the light scheme sends 0 although autoDark is still on.
    EXPECT_EQ(controller->calls, (QStringList{"load https://example.org", "back", "forward", "reload", "stop", "dark 1", "dark 0"}));
    page->startPicking();
    EXPECT_TRUE(page->picking.value());

    // A view that goes away detaches only its own controller.
    auto newer = std::make_shared<test::RecordingPageController>();
    page->attach(newer);
    // The pointer says which view is leaving. An old view that goes late must not take away the
    // controller attached after it.
    page->detach(controller.get());
    EXPECT_EQ(page->controller(), newer);
}

TEST(WebPage, EvaluateWritesTheResultOrTheFailure)
{
    auto page = std::make_shared<WebPage>(QStringLiteral("web-1"), QString());
    auto controller = std::make_shared<test::RecordingPageController>();
    page->attach(controller);
    controller->answer = QStringLiteral("2");
    test::waitForTask(page->evaluate(QStringLiteral("1+1")));
    // A script without a result answers nothing, which the console shows as "undefined".
    controller->answer.reset();
    test::waitForTask(page->evaluate(QStringLiteral("void 0")));
    // The controller now throws from evaluate. The page has to catch that and log the exception's
    // message as an error entry.
    controller->fail = true;
    test::waitForTask(page->evaluate(QStringLiteral("nope")));
    const std::vector<ConsoleEntry> expected{
        {ConsoleLevel::input, "1+1"},    {ConsoleLevel::result, "2"},
        {ConsoleLevel::input, "void 0"}, {ConsoleLevel::result, "undefined"},
        {ConsoleLevel::input, "nope"},   {ConsoleLevel::error, "ReferenceError: nope is not defined"},
    };
    EXPECT_EQ(page->console.value(), expected);
}

TEST(WebPage, ConsoleKeepsTheNewest500)
{
    WebPage page(QStringLiteral("web-1"), QString());
    // 501 entries, 0 to 500, are one too many, so just "0" is pushed out and "1" becomes the
    // first.
    for (int i = 0; i < 501; ++i) {
        page.addConsole(ConsoleLevel::log, QString::number(i));
    }
    ASSERT_EQ(page.console.value().size(), 500u);
    EXPECT_EQ(page.console.value().front().text, QStringLiteral("1"));
    EXPECT_EQ(page.console.value().back().text, QStringLiteral("500"));
}

TEST(WebPage, WebStorageScriptsQuoteKeysAndValues)
{
    auto page = std::make_shared<WebPage>(QStringLiteral("web-1"), QString());
    auto controller = std::make_shared<test::RecordingPageController>();
    page->attach(controller);
    // The quote, the parenthesis and the line break must stay inside the string literals;
    // unescaped, they would end the key early or break the script.
    test::waitForTask(page->setStorage(WebStorageKind::local, QStringLiteral("k\"'); x("), QStringLiteral("v\n")));
    test::waitForTask(page->removeStorage(WebStorageKind::session, QStringLiteral("k")));
    test::waitForTask(page->clearStorage(WebStorageKind::local));
    EXPECT_EQ(controller->calls, (QStringList{R"(eval window.localStorage.setItem("k\"'); x(", "v\n"))",
                                              R"(eval window.sessionStorage.removeItem("k"))",
                                              "eval window.localStorage.clear()"}));

    // A number such as 2 comes back as text. An answer that is no JSON, no array or not there at
    // all gives an empty list instead of an error.
    const struct {
        std::optional<QString> answer;
        QList<std::pair<QString, QString>> expected;
    } cases[] = {
        {QStringLiteral(R"([["a","1"],["n",2]])"), {{"a", "1"}, {"n", "2"}}},
        {QStringLiteral("not json"), {}},
        {QStringLiteral(R"({"a":1})"), {}},
        {QString(), {}},
        {std::nullopt, {}},
    };
    for (const auto& c : cases) {
        controller->answer = c.answer;
        EXPECT_EQ(test::waitForTask(page->storage(WebStorageKind::local)), c.expected) << c.answer.value_or("none").toStdString();
    }
}

// A page that keeps requesting with the log preserved: the list keeps its newest entries, counts
// those that left, and grows by one entry without being copied.
TEST(WebPage, TheRequestListIsBoundedAndGrowsInPlace)
{
    auto page = std::make_shared<WebPage>(QStringLiteral("web-1"), QString());
    const auto entry = [](int i) {
        return ResourceEntry{QStringLiteral("http://127.0.0.1/poll?%1").arg(i), QStringLiteral("fetch"), 1.0, 200};
    };
    int notified = 0;
    const Subscription watch = page->resources.subscribe([&](const auto&) { ++notified; });
    for (int i = 0; i < WebPage::resourceLimit; ++i) {
        page->addResource(entry(i));
    }
    EXPECT_EQ(notified, WebPage::resourceLimit) << "every entry is told";
    EXPECT_EQ(page->resourcesDropped.value(), 0);
    // Taken once the list is full. The address stays the same only if later additions neither copy
    // the list nor move its storage.
    const ResourceEntry* storage = page->resources.value().data();
    for (int i = WebPage::resourceLimit; i < WebPage::resourceLimit + 25; ++i) {
        page->addResource(entry(i));
    }
    const auto& list = page->resources.value();
    ASSERT_EQ(list.size(), static_cast<size_t>(WebPage::resourceLimit));
    // Adding 25 entries to a full list pushes out 0 to 24.
    EXPECT_EQ(list.front(), entry(25)) << "the oldest left";
    EXPECT_EQ(list.back(), entry(WebPage::resourceLimit + 24));
    EXPECT_EQ(page->resourcesDropped.value(), 25);
    EXPECT_EQ(list.data(), storage) << "an entry is added where the list is, not to a copy";

    // A document's own entry leads what it loads, also once older entries have left meanwhile.
    page->beginResourceLoad();
    for (int i = 0; i < 10; ++i) {
        page->addResource(entry(5000 + i));
    }
    const ResourceEntry document{QStringLiteral("http://127.0.0.1/next"), QStringLiteral("navigation"), 5.0, std::nullopt};
    page->addResource(document);
    const auto& after = page->resources.value();
    ASSERT_EQ(after.size(), static_cast<size_t>(WebPage::resourceLimit));
    // The document goes in front of its ten resources, which makes it the eleventh from the end.
    // The mark must move along as old entries leave the full list.
    EXPECT_EQ(after[after.size() - 11], document);
    EXPECT_EQ(after.back(), entry(5009));
    // 25 from before, 10 resources and the document make 36.
    EXPECT_EQ(page->resourcesDropped.value(), 36);

    // Clearing also restarts the count of dropped entries.
    page->clearResources();
    EXPECT_TRUE(page->resources.value().empty());
    EXPECT_EQ(page->resourcesDropped.value(), 0);
}

} // namespace
} // namespace qm
