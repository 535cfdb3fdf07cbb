// The tool views inside the developer tools of the browser screen.

#include "browser_fixture.h"

#include "ui/kit/qm_tabs.h"
#include "ui/screens/browser/browser_actions.h"
#include "ui/screens/browser/browser_devtools.h"
#include "ui/screens/browser/browser_devtools_parts.h"
#include "ui/screens/browser/browser_devtools_tools.h"

namespace qm {
namespace {

using test::waitForTask;
using test::waitUntil;

// Opens a page in the real browser screen, docks its developer tools and goes through every tool
// tab, checking the class of the view the pane holds. The pane hands out its current view through
// toolView(), so the test asks again after each selectTool() and never uses a pointer from before
// the change. The network view's row menu also reaches out of the pane and adds a second browser
// tab.
class ToolViewsInPaneTest : public test::BrowserTest {};

TEST_F(ToolViewsInPaneTest, ToolTabsShowTheirViewsAndTheNetworkOpensTabs)
{
    openScreen();
    waitForTask(openBrowserPage(*container, url("/a")));
    const WebPagePtr page = active();
    waitLoaded(page, QStringLiteral("Page A"));
    screen->toggleDevTools(DevTool::console);
    settle();
    DevToolsPane* pane = screen->dockedPane();
    ASSERT_NE(pane, nullptr);
    auto* console = qobject_cast<ConsoleView*>(pane->toolView());
    ASSERT_NE(console, nullptr);
    // The page logs its line on its own time, so the list is polled; a single look right after
    // opening the pane could come too early.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& e : console->shown()) {
            if (e.text == QStringLiteral("hello from a")) {
                return true;
            }
        }
        return false;
    })) << "the console lists the page's own lines";

    // A view is made afresh each time its tab is chosen: the history is gone after a round trip.
    console->submit(QStringLiteral("1"));
    pane->selectTool(DevTool::network);
    settle();
    auto* network = qobject_cast<NetworkView*>(pane->toolView());
    ASSERT_NE(network, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !network->shown().empty(); }));
    network->openMenu(network->shown().front(), window->mapToGlobal(QPoint(40, 400)));
    QmMenuList* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    // Entries count from zero, so 3 is the fourth one, which opens the row's address in a tab.
    menu->pressAccessibleItem(3);
    ASSERT_TRUE(waitUntil([&] { return tabs().state().pages.size() == 2; })) << "Open in a tab";
    // The menu was opened on the first shown row, so this holds while the unfiltered list starts
    // with the page's first resource.
    EXPECT_EQ(tabs().state().pages.back()->url.value(), page->resources.value().front().url);

    // Returns to the first page by its id, then fetches the docked pane anew, because the pane
    // pointer was taken before the second tab existed.
    tabs().select(page->id());
    settle();
    pane = screen->dockedPane();
    ASSERT_NE(pane, nullptr);
    pane->selectTool(DevTool::console);
    settle();
    console = qobject_cast<ConsoleView*>(pane->toolView());
    ASSERT_NE(console, nullptr);
    EXPECT_TRUE(console->history().items().isEmpty());
    for (DevTool tool : {DevTool::storage, DevTool::performance, DevTool::source}) {
        pane->selectTool(tool);
        settle();
        ASSERT_NE(pane->toolView(), nullptr);
        EXPECT_TRUE(qobject_cast<StorageView*>(pane->toolView()) || qobject_cast<PerformanceView*>(pane->toolView())
                    || qobject_cast<SourceView*>(pane->toolView()));
    }
}

} // namespace
} // namespace qm
