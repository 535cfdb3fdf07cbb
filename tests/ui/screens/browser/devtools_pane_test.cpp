// The developer tools pane: the tool it opens on and when a parent's ask switches it, the header's
// scheme, dock and close controls with their menus, the tool bar of the tool views, and copying.

#include "devtools_fixture.h"

#include "ui/kit/qm_button.h"
#include "ui/kit/qm_tabs.h"
#include "ui/kit/qm_text_field.h"

#include <QLineEdit>

namespace qm {
namespace {

using test::shownToast;
using test::waitForTask;
using test::waitUntil;

// Puts BrowserDevTools panes straight into the fixture's window, on a page object that has loaded
// no document, and checks them through their public state. SetUp starts the container and creates
// the page; make() builds a pane from both, and the tests then press controls or change the page
// and read the pane, the page, the preferences or the clipboard. Panes made in one test share the
// same page, so a change to it can be seen in two of them at once. TearDown takes the panes away
// before it disposes the page they were given.
class DevToolsPaneTest : public test::BrowserTest {
protected:
    void SetUp() override
    {
        test::BrowserTest::SetUp();
        startContainer();
        page = std::make_shared<WebPage>(QStringLiteral("web-9"), QString());
    }
    void TearDown() override
    {
        // findChildren() returns a list of its own, so deleting a pane inside the loop does not
        // disturb the walk. A plain delete is used because deleteLater() would leave the panes
        // alive while the page is disposed below.
        for (BrowserDevTools* pane : window->findChildren<BrowserDevTools*>()) {
            delete pane;
        }
        page->dispose();
        test::BrowserTest::TearDown();
    }
    // The window is the parent and so owns the pane; callers keep a plain pointer. No layout
    // places the pane, hence the fixed geometry, and settle() runs before it is returned so that
    // callers read a pane already laid out.
    BrowserDevTools* make(std::optional<DevTool> tool, bool inSheet, std::function<void()> onClose = {})
    {
        auto* pane = new BrowserDevTools(*container, page, tool, inSheet, window.get());
        // An empty std::function throws when called, so it is not connected at all. The pane as
        // context object ends the connection together with the pane.
        if (onClose) {
            QObject::connect(pane, &BrowserDevTools::closePressed, pane, std::move(onClose));
        }
        pane->setGeometry(0, 0, 800, 500);
        pane->show();
        settle();
        return pane;
    }
    WebPagePtr page;
};

TEST_F(DevToolsPaneTest, OpensOnTheAskedToolAndSwitchesOnlyWhenTheAskChanges)
{
    // With no asked tool the pane falls back to the inspector, the first of the six tabs.
    BrowserDevTools* plain = make(std::nullopt, false);
    EXPECT_EQ(plain->tool(), DevTool::inspector);
    EXPECT_NE(qobject_cast<InspectorPanel*>(plain->toolView()), nullptr);
    EXPECT_EQ(plain->tabs()->index(), 0);
    EXPECT_EQ(plain->tabs()->count(), 6);

    BrowserDevTools* pane = make(DevTool::console, false);
    EXPECT_EQ(pane->tool(), DevTool::console);
    EXPECT_EQ(pane->tabs()->index(), 1);
    // The QPointer turns null when the view is destroyed, which a raw pointer could not show.
    QPointer<QWidget> consoleView = pane->toolView();
    pane->tabs()->tab(3)->activate(); // the user goes to storage
    EXPECT_EQ(pane->tool(), DevTool::storage);
    // Views dropped with deleteLater() live on until their deferred delete event is handled, so it
    // is sent here by hand before the pointer is read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(consoleView.isNull()) << "a tool's view goes when another tab is chosen";

    pane->setInitialTool(DevTool::network);
    EXPECT_EQ(pane->tool(), DevTool::network);
    EXPECT_EQ(pane->tabs()->index(), 2);
    // The last ask was network and the user moves on to storage (tab 3). Asking for network again
    // is no change, and asking for nothing leaves the choice alone, so storage stays through both
    // calls.
    pane->tabs()->tab(3)->activate();
    pane->setInitialTool(DevTool::network); // the same ask again keeps the user's choice
    EXPECT_EQ(pane->tool(), DevTool::storage);
    pane->setInitialTool(std::nullopt);
    EXPECT_EQ(pane->tool(), DevTool::storage);

    pane->tabs()->tab(1)->activate();
    EXPECT_NE(pane->toolView(), consoleView.data()) << "coming back makes the view anew";
}

TEST_F(DevToolsPaneTest, SheetHasNoDockNorCloseAndTheSchemeButtonFollowsThePage)
{
    BrowserDevTools* sheet = make(DevTool::inspector, true);
    EXPECT_EQ(sheet->dockButton(), nullptr);
    EXPECT_EQ(sheet->closeButton(), nullptr);
    EXPECT_TRUE(qobject_cast<InspectorPanel*>(sheet->toolView())->inSheet());

    int closed = 0;
    // The pane just reports the press through closePressed and does not remove itself, so it can
    // still be used after the count has gone up.
    BrowserDevTools* docked = make(DevTool::inspector, false, [&] { ++closed; });
    ASSERT_NE(docked->dockButton(), nullptr);
    ASSERT_NE(docked->closeButton(), nullptr);
    EXPECT_EQ(docked->closeButton()->objectName(), QStringLiteral("devtools-close"));
    docked->closeButton()->activate();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(qobject_cast<InspectorPanel*>(docked->toolView())->inSheet());

    QmIconButton* scheme = docked->schemeButton();
    EXPECT_EQ(scheme->toolTip(), QStringLiteral("Page appearance : Automatic (app theme)"));
    // Selected means that the page departs from the automatic scheme: false at the start, true for
    // light and for dark.
    EXPECT_FALSE(scheme->isSelected());
    // The scheme is set on the page and not through the button, which shows that the button
    // listens to the page.
    page->setColorScheme(WebColorScheme::light);
    EXPECT_EQ(scheme->toolTip(), QStringLiteral("Page appearance : Light"));
    EXPECT_TRUE(scheme->isSelected());
    page->setColorScheme(WebColorScheme::dark);
    EXPECT_EQ(scheme->toolTip(), QStringLiteral("Page appearance : Dark"));
    EXPECT_TRUE(scheme->isSelected());
    EXPECT_TRUE(sheet->schemeButton()->isSelected()) << "every pane of the page follows it";
}

TEST_F(DevToolsPaneTest, SchemeAndDockMenusApplyAPickAndNothingWhenDismissed)
{
    BrowserDevTools* pane = make(std::nullopt, false);
    // The task stays unfinished while the menu is open. It is therefore kept, the menu is
    // answered, and then the task is awaited; waiting first would leave nobody to press an item.
    auto picked = pane->openSchemeMenu();
    QmMenuList* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->accessibleItemCount(), 3);
    menu->pressAccessibleItem(2);
    waitForTask(std::move(picked));
    EXPECT_EQ(page->colorScheme.value(), WebColorScheme::dark);

    // Dark is still set from the pick above, so a dismissal that fell back to automatic would show
    // up here.
    auto dismissed = pane->openSchemeMenu();
    ASSERT_NE(openMenu(), nullptr);
    closeRoutes();
    waitForTask(std::move(dismissed));
    EXPECT_EQ(page->colorScheme.value(), WebColorScheme::dark);

    auto docked = pane->openDockMenu();
    menu = openMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->accessibleItem(1).name, QStringLiteral("Right"));
    menu->pressAccessibleItem(1);
    waitForTask(std::move(docked));
    // The dock side lands in the preferences, not in the pane, so that is where the pick is read.
    EXPECT_EQ(prefs().state().dock, DevToolsDock::right);
}

TEST_F(DevToolsPaneTest, ToolBarHoldsLeadingControlsTheFilterAndTrailingControls)
{
    auto* filter = new QmTextController(QString(), window.get());
    QStringList changes;
    DevToolBar::Options options;
    // The field works on the caller's controller itself, so typed text can be read back from it
    // below.
    options.filter = filter;
    options.leading = {new QmButton(QStringLiteral("All"), QmButtonVariant::ghost)};
    options.trailing = {new QmButton(QStringLiteral("Clear"), QmButtonVariant::ghost)};
    options.filterWidth = 160;
    auto* bar = new DevToolBar(options, window.get());
    QObject::connect(bar, &DevToolBar::filterChanged, bar, [&](const QString& text) { changes << text; });
    bar->setGeometry(0, 0, 600, DevToolBar::barHeight);
    bar->show();
    settle();
    EXPECT_EQ(bar->height(), 36);
    ASSERT_NE(bar->filterField(), nullptr);
    EXPECT_EQ(bar->filterField()->width(), 160);
    EXPECT_EQ(bar->filterField()->controller(), filter);
    // The keys arrive one by one and the signal fires after each, giving "a" and then "ab".
    QTest::keyClicks(bar->filterField()->editor(), QStringLiteral("ab"));
    EXPECT_EQ(changes, (QStringList{QStringLiteral("a"), QStringLiteral("ab")}));
    EXPECT_EQ(filter->text(), QStringLiteral("ab"));
    // The options still hold the raw button pointers after the bar is built. mapTo() needs the bar
    // to be an ancestor of the widget, so this also relies on the bar having taken the buttons in.
    const QWidget* leading = options.leading.front();
    const QWidget* trailing = options.trailing.front();
    EXPECT_LT(leading->mapTo(bar, QPoint()).x(), bar->filterField()->mapTo(bar, QPoint()).x());
    // The bar is 600 wide, so an x above 400 lies in its last third.
    EXPECT_GT(trailing->mapTo(bar, QPoint()).x(), 400) << "trailing controls sit at the right end";

    auto* plain = new DevToolBar({}, window.get());
    EXPECT_EQ(plain->filterField(), nullptr);
}

TEST_F(DevToolsPaneTest, CopyConfirmsAndSecretValuesAreClearedLater)
{
    auto* view = new QWidget(window.get());
    view->setGeometry(0, 0, 100, 100);
    view->show();
    waitForTask(devtoolsCopy(view, QStringLiteral("#main > h1")));
    EXPECT_EQ(clipboard->text, QStringLiteral("#main > h1"));
    EXPECT_EQ(shownToast(), QStringLiteral("Copied"));

    // The count is compared with its value before the copy, so clears already pending do not
    // matter.
    const int pending = pendingSecretClipboardClearCount();
    waitForTask(devtoolsCopySecret(view, QStringLiteral("session=abc")));
    EXPECT_EQ(clipboard->text, QStringLiteral("session=abc"));
    EXPECT_EQ(shownToast(), QStringLiteral("Copied, cleared in 30 s"));
    EXPECT_EQ(pendingSecretClipboardClearCount(), pending + 1);
    // Runs the pending clear now and spares the test the 30 seconds.
    runPendingSecretClipboardClear();
    EXPECT_NE(clipboard->text.value_or(QString()), QStringLiteral("session=abc"));

    // The toast of the secret copy has to go first, or shownToast() would still report it. The
    // copy itself must work for a hidden view too.
    QmToasts::dismiss();
    view->hide();
    waitForTask(devtoolsCopy(view, QStringLiteral("x")));
    EXPECT_EQ(clipboard->text, QStringLiteral("x"));
    EXPECT_EQ(shownToast(), QString()) << "no toast for a view no longer shown";
}

} // namespace
} // namespace qm
