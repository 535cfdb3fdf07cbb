// The browser screen against real pages in a real web view, served on 127.0.0.1.

#include "browser_fixture.h"

#include "ui/kit/qm_button.h"
#include "ui/kit/qm_tabs.h"
#include "ui/kit/qm_text_field.h"
#include "ui/screens/browser/browser_actions.h"
#include "ui/screens/browser/browser_bars.h"
#include "ui/screens/browser/browser_toolbar.h"
#include "platform/url_opener.h"
#include "ui/kit/open_url.h"
#include "ui/state/nav_state.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QScrollArea>
#include <QWebEngineFindTextResult>

namespace qm {
namespace {

using test::waitForTask;
using test::waitUntil;

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class BrowserScreenTest : public test::BrowserTest {};

// Follows one tab through loading, back and forward, and checks that the page model, the tab
// strip, the toolbar and the history agree.
TEST_F(BrowserScreenTest, APageLoadsGoesBackAndForwardAndIsRemembered)
{
    openScreen();
    waitForTask(openBrowserPage(*container, url("/a")));
    EXPECT_TRUE(std::holds_alternative<BrowserTarget>(container->read(navProvider).target));
    const WebPagePtr page = active();
    ASSERT_TRUE(page);
    waitLoaded(page, QStringLiteral("Page A"));
    EXPECT_EQ(page->url.value(), url("/a"));
    EXPECT_EQ(page->progress.value(), 100);
    EXPECT_FALSE(page->canGoBack.value());
    // Console lines travel from the page's process separately from the end of loading, so they are
    // polled for; the resource list below is polled likewise.
    ASSERT_TRUE(waitUntil([&] {
        const auto& lines = page->console.value();
        return std::any_of(lines.begin(), lines.end(), [](const ConsoleEntry& e) { return e.text == QLatin1String("hello from a"); });
    })) << "the page's console reaches the page model";
    ASSERT_TRUE(waitUntil([&] { return !page->resources.value().empty(); }));
    // The document itself is the first resource, ahead of anything it pulls in.
    EXPECT_EQ(page->resources.value().front().url, url("/a"));

    // The tab and the address bar show the page.
    ASSERT_EQ(screen->tabStrip()->chips().size(), 1);
    EXPECT_EQ(screen->tabStrip()->chips()[0]->titleText(), QStringLiteral("Page A"));
    EXPECT_EQ(screen->toolbar()->addressField()->text(), url("/a"));

    load(url("/b"), QStringLiteral("Page B"));
    // The back and forward flags may change after the title does, so they get a wait of their own
    // before the button is used.
    ASSERT_TRUE(waitUntil([&] { return page->canGoBack.value(); }));
    EXPECT_FALSE(page->canGoForward.value());
    EXPECT_TRUE(screen->toolbar()->button(QStringLiteral("browser-back"))->isSurfaceEnabled());
    clickOn(screen->toolbar()->button(QStringLiteral("browser-back")), {8, 8});
    waitLoaded(page, QStringLiteral("Page A"));
    ASSERT_TRUE(waitUntil([&] { return page->canGoForward.value(); }));
    // Back went through the toolbar button; forward goes through the action, so both ways into the
    // screen are covered.
    screen->run(AppAction::browserForward);
    waitLoaded(page, QStringLiteral("Page B"));

    // A title that would turn the text around it is shown without its direction marks.
    load(url("/turned"), QStringLiteral("gpj.exe report"));
    load(url("/b"), QStringLiteral("Page B"));

    // Each visit went into the history, newest first, with its title.
    const auto& history = prefs().state().history;
    // The walk was /a, /b, back to /a, forward to /b, /turned, /b. Only the two newest entries are
    // checked, so the test does not depend on how repeated addresses are merged.
    ASSERT_GE(history.size(), 2u);
    EXPECT_EQ(history[0].url, url("/b"));
    EXPECT_EQ(history[0].title, QStringLiteral("Page B"));
    EXPECT_EQ(history[1].url, url("/turned"));
}

// Builds the tabs /a, /b and /untitled, selects the middle one, and expects a new container over
// the same store to bring back addresses, order and selection.
TEST_F(BrowserScreenTest, ThreeTabsComeBackAfterARestart)
{
    openScreen();
    waitForTask(openBrowserPage(*container));
    ASSERT_EQ(tabs().state().pages.size(), 1u) << "no address and nothing remembered: one blank tab";
    // This fills the blank tab, which becomes web-1; the two calls with an address below each add
    // a tab, web-2 and web-3.
    load(url("/a"), QStringLiteral("Page A"));
    waitForTask(openBrowserPage(*container, url("/b")));
    waitLoaded(active(), QStringLiteral("Page B"));
    waitForTask(openBrowserPage(*container, url("/untitled")));
    // waitLoaded needs a known title, which this page lacks, so the address marks the arrival
    // instead.
    ASSERT_TRUE(waitUntil([&] { return !active()->loading.value() && active()->url.value() == url("/untitled"); }, 20000));
    QTest::qWait(200); // the engine names an untitled document after its address a moment later
    EXPECT_EQ(screen->tabStrip()->chips()[2]->titleText(), QStringLiteral("127.0.0.1")) << "a page without a title shows its host";
    tabs().select(QStringLiteral("web-2"));
    // Saving happens some time after the change. Waiting for the key first also lets the next wait
    // read the optional's value.
    ASSERT_TRUE(waitUntil([&] { return store->string(QStringLiteral("qm.browserTabs")).has_value(); }, 3000));
    ASSERT_TRUE(waitUntil([&] {
        const QJsonObject doc = QJsonDocument::fromJson(store->string(QStringLiteral("qm.browserTabs"))->toUtf8()).object();
        // The stored selection counts from zero, so web-2 is 1. An absent key would read as 0 and
        // an earlier save may hold another index, so the wait ends only on the final state.
        return doc.value(QStringLiteral("active")).toInt() == 1;
    }, 3000));

    startContainer();
    openScreen();
    // Building the container and screen restores nothing by itself; the tabs return when the
    // browser is opened without an address.
    EXPECT_TRUE(tabs().state().pages.empty());
    waitForTask(openBrowserPage(*container));
    ASSERT_EQ(tabs().state().pages.size(), 3u);
    EXPECT_EQ(tabs().state().pages[0]->url.value(), url("/a"));
    EXPECT_EQ(tabs().state().pages[2]->url.value(), url("/untitled"));
    EXPECT_EQ(active()->url.value(), url("/b"));
    // Only the selected tab is waited for; the others are checked by their remembered address
    // alone.
    waitLoaded(active(), QStringLiteral("Page B"));
    // Opening again with tabs present only shows them.
    waitForTask(openBrowserPage(*container));
    EXPECT_EQ(tabs().state().pages.size(), 3u);
}

// Sends real key events in one long sequence, where each step relies on the tabs and focus left by
// the one before.
TEST_F(BrowserScreenTest, ShortcutsRunTheBrowserActions)
{
    openScreen();
    waitForTask(openBrowserPage(*container, url("/a")));
    waitLoaded(active(), QStringLiteral("Page A"));
    screen->setFocus();
    settle();
    // The key goes to whichever widget has focus, as a real key press would.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::ControlModifier);
    settle();
    ASSERT_EQ(tabs().state().pages.size(), 2u);
    ASSERT_TRUE(waitUntil([&] { return screen->toolbar()->addressField()->isFieldFocused(); })) << "a new tab focuses its address";
    // With two tabs and the second one active, the next tab is the first again.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    settle();
    EXPECT_EQ(active()->id(), QStringLiteral("web-1")) << "Ctrl+Tab wraps to the first tab";
    // Qt reports Shift+Tab as Key_Backtab, so the backward shortcut has to be sent that way; from
    // web-1 it wraps round to web-2.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    settle();
    EXPECT_EQ(active()->id(), QStringLiteral("web-2"));
    // The steps below reload, search and bookmark, and need the tab that shows /a rather than the
    // blank one.
    tabs().select(QStringLiteral("web-1"));
    settle();
    screen->setFocus();
    // With the list emptied, a request seen afterwards comes from the reload and not from the
    // first load.
    server->clearRequests();
    QTest::keyClick(screen, Qt::Key_F5);
    // The page's own process answers late on a loaded machine.
    ASSERT_TRUE(waitUntil([&] { return !server->requests().isEmpty(); }, 30000)) << "F5 reloads";
    QTest::keyClick(screen, Qt::Key_F, Qt::ControlModifier);
    settle();
    ASSERT_NE(screen->findBar(), nullptr);
    // Sent to the bar's own editor, since the text field has the keyboard and could otherwise
    // swallow the shortcut.
    QTest::keyClick(screen->findBar()->field()->editor(), Qt::Key_F, Qt::ControlModifier);
    settle();
    EXPECT_EQ(screen->findBar(), nullptr) << "the same shortcut closes it from inside the bar";
    QTest::keyClick(screen, Qt::Key_F12);
    settle();
    EXPECT_TRUE(screen->devtoolsOpen());
    QTest::keyClick(screen, Qt::Key_D, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(prefs().state().isBookmarked(url("/a")));
    QTest::keyClick(screen, Qt::Key_W, Qt::ControlModifier);
    settle();
    // Two tabs were open, and Ctrl+W closed the active one.
    EXPECT_EQ(tabs().state().pages.size(), 1u);
}

// By keys alone: Tab reaches the tabs, the address field and the developer tools' tabs; Enter
// chooses a tab, the arrows a tool; closing a tab with Ctrl+W leaves the keyboard in the browser.
TEST_F(BrowserScreenTest, TabsTheAddressAndTheToolsAreReachedAndUsedByKeys)
{
    openScreen();
    waitForTask(openBrowserPage(*container, url("/a")));
    waitLoaded(active(), QStringLiteral("Page A"));
    waitForTask(openBrowserPage(*container, url("/b")));
    waitLoaded(active(), QStringLiteral("Page B"));
    // F12 is sent to the screen itself, so the keyboard must not be inside the page at this point.
    screen->setFocus();
    QTest::keyClick(screen, Qt::Key_F12);
    settle();
    ASSERT_TRUE(screen->devtoolsOpen());
    auto* devtools = screen->findChild<QmTabs*>(QStringLiteral("devtools-tabs"));
    ASSERT_TRUE(waitUntil([&] { return devtools != nullptr && devtools->isVisible(); }));
    // Gives a focus stop a readable name. The widgets inside the tools' tab row share one name, so
    // the walk can ask for the row as a whole; a widget without an object name goes by its class.
    // The row is looked up on each call in case the pane was rebuilt.
    const auto nameOf = [&](QWidget* w) -> QString {
        if (w == nullptr) {
            return QStringLiteral("nowhere");
        }
        auto* tools = screen->findChild<QmTabs*>(QStringLiteral("devtools-tabs"));
        if (tools != nullptr && tools->isAncestorOf(w)) {
            return QStringLiteral("devtools-tab");
        }
        return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    };
    // A tab's surface is named after its page id, so "web-1" gives "tab-surface-web-1".
    auto* first = screen->findChild<QWidget*>(QStringLiteral("tab-surface-web-1"));
    ASSERT_NE(first, nullptr);
    first->setFocus(Qt::TabFocusReason);
    QStringList stops;
    // The limit of 80 ends the walk even if Tab never comes back to the first tab; the check after
    // the loop then fails and prints the path.
    for (int i = 0; i < 80; ++i) {
        // The page answers from its own process: the keyboard leaves it a moment later.
        QWidget* before = QApplication::focusWidget();
        // Without a focused widget there is nothing to send the key to, so the walk records that
        // and stops.
        if (before == nullptr) {
            stops.append(QStringLiteral("nowhere"));
            break;
        }
        QTest::keyClick(before, Qt::Key_Tab);
        // The result is ignored on purpose of the walk: if focus stays put for 3 seconds, the same
        // stop is recorded again and the next Tab is tried.
        waitUntil([&] { return QApplication::focusWidget() != before; }, 3000);
        stops.append(nameOf(QApplication::focusWidget()));
        if (QApplication::focusWidget() == first) {
            break;
        }
    }
    const std::string walked = stops.join(u'|').toStdString();
    EXPECT_TRUE(stops.contains(QStringLiteral("tab-surface-web-2"))) << walked;
    EXPECT_TRUE(stops.contains(QStringLiteral("devtools-tab"))) << walked;
    // The stop may be the editor inside the address field or the field itself, so both count.
    // Names that were only class names usually match no child and are passed over.
    EXPECT_TRUE(std::any_of(stops.begin(), stops.end(), [&](const QString& s) {
        QWidget* w = screen->findChild<QWidget*>(s);
        return w != nullptr && screen->toolbar()->addressField()->isAncestorOf(w);
    }) || stops.contains(screen->toolbar()->addressField()->objectName())) << walked;
    EXPECT_EQ(QApplication::focusWidget(), first) << "Tab comes round again: " << walked;

    // Enter on a tab chooses it.
    first = screen->findChild<QWidget*>(QStringLiteral("tab-surface-web-1"));
    ASSERT_NE(first, nullptr);
    // The second tab is the active one here, so Enter on the first has a visible effect.
    first->setFocus(Qt::TabFocusReason);
    QTest::keyClick(first, Qt::Key_Return);
    settle();
    EXPECT_EQ(active()->id(), QStringLiteral("web-1"));
    // The arrows move between the tools.
    devtools = screen->findChild<QmTabs*>(QStringLiteral("devtools-tabs"));
    ASSERT_NE(devtools, nullptr);
    const int tool = devtools->index();
    // Focus is put on the tab of the tool now shown, so Right has to land on index + 1.
    devtools->tab(tool)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    settle();
    auto* shownTools = screen->findChild<QmTabs*>(QStringLiteral("devtools-tabs"));
    // The row is fetched again, as choosing a tool may have rebuilt it.
    ASSERT_NE(shownTools, nullptr);
    EXPECT_EQ(shownTools->index(), tool + 1);
    EXPECT_TRUE(shownTools->isAncestorOf(QApplication::focusWidget())) << nameOf(QApplication::focusWidget()).toStdString();

    // Ctrl+W closes the tab; the keyboard stays in the browser, on the tab now in front.
    screen->toolbar()->addressField()->focusEditor();
    // Sent from within the address editor, so the shortcut must work while a text field has the
    // keyboard. It closes web-1 and leaves web-2.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
    settle();
    ASSERT_EQ(tabs().state().pages.size(), 1u);
    // Focus must not stay on nothing, on a hidden widget, or outside the screen; it may settle
    // late, so it is polled.
    ASSERT_TRUE(waitUntil([&] {
        QWidget* focus = QApplication::focusWidget();
        return focus != nullptr && focus->isVisible() && screen->isAncestorOf(focus);
    })) << nameOf(QApplication::focusWidget()).toStdString();
}

// Listens to the engine's own find result, so the count comes from the page and not from the bar's
// label.
TEST_F(BrowserScreenTest, FindHighlightsEveryMatchInThePage)
{
    openScreen();
    waitForTask(openBrowserPage(*container, url("/a")));
    const WebPagePtr page = active();
    waitLoaded(page, QStringLiteral("Page A"));
    screen->run(AppAction::browserFind);
    settle();
    ASSERT_NE(screen->findBar(), nullptr);
    EXPECT_TRUE(screen->findBar()->field()->isFieldFocused());
    // No real count is negative, so -1 means that no result has arrived yet.
    int matches = -1;
    QObject::connect(viewOf(page)->enginePage(), &QWebEnginePage::findTextFinished, screen,
                     [&](const QWebEngineFindTextResult& r) { matches = r.numberOfMatches(); });
    // The text arrives letter by letter and may start several searches, so the wait below is for
    // the final count. "Alpha" in the heading matches too, as case is ignored: 1 + 2 = 3.
    QTest::keyClicks(screen->findBar()->field()->editor(), QStringLiteral("alpha"));
    ASSERT_TRUE(waitUntil([&] { return matches == 3; }, 10000)) << matches << " (title, heading and text hold it)";
    clickOn(screen->findBar()->closeButton(), {8, 8});
    settle();
    EXPECT_EQ(screen->findBar(), nullptr);
}

// Goes through phone, mobile agent, rotation, custom size and tablet in one sequence; the rotation
// carries over from step to step until it is toggled back.
TEST_F(BrowserScreenTest, ResponsiveModeFramesThePageAndSendsTheMobileAgent)
{
    // The height leaves room for the 844 high phone frame, which is centred only if it fits.
    openScreen({1400, 1100});
    waitForTask(openBrowserPage(*container, url("/a")));
    const WebPagePtr page = active();
    waitLoaded(page, QStringLiteral("Page A"));
    screen->run(AppAction::browserResponsive);
    settle();
    ASSERT_NE(screen->responsiveBar(), nullptr);
    ASSERT_TRUE(screen->deviceFrame()->isVisible());
    EXPECT_EQ(screen->deviceFrame()->deviceSize(), QSizeF(390, 844));
    EXPECT_TRUE(screen->deviceFrame()->centred());
    EXPECT_EQ(screen->responsiveBar()->sizeLabel()->text(), QStringLiteral("390 \u00D7 844"));
    // The page's existing view is moved into the frame, so the page stays alive while the mode
    // changes.
    EXPECT_TRUE(screen->deviceFrame()->box()->isAncestorOf(viewOf(page)));

    server->clearRequests();
    clickOn(screen->responsiveBar()->mobileUaButton(), {8, 8});
    // The reload asks with the phone's agent (the page's other requests may come before it, and a
    // late one of the shown page, such as its icon, may already carry the new agent).
    EXPECT_TRUE(waitUntil([&] {
        const auto requests = server->requests();
        return std::any_of(requests.begin(), requests.end(), [&](const auto& r) {
            return r.path == QLatin1String("/a") && r.header("User-Agent") == mobileUserAgent.toUtf8();
        });
    }, 10000));
    waitLoaded(page, QStringLiteral("Page A"));
    // The request header and the value scripts see are checked separately, as a page may rely on
    // either one.
    const auto agent = waitForTask(page->controller()->evaluate(QStringLiteral("navigator.userAgent")));
    EXPECT_EQ(agent, mobileUserAgent);

    clickOn(screen->responsiveBar()->rotateButton(), {8, 8});
    settle();
    // Rotating swaps the sides: 390 by 844 becomes 844 by 390.
    EXPECT_EQ(screen->deviceFrame()->deviceSize(), QSizeF(844, 390));
    EXPECT_EQ(screen->responsiveBar()->sizeLabel()->text(), QStringLiteral("844 \u00D7 390"));

    screen->setPreset(DevicePreset::custom);
    settle();
    ASSERT_NE(screen->responsiveBar()->widthField(), nullptr);
    screen->customWidth()->setText(QStringLiteral("abc"));
    screen->customHeight()->setText(QStringLiteral("600"));
    settle();
    // The width text "abc" is no number and falls back to 1024, while the height is 600. The
    // rotation is still on, so 1024 by 600 becomes 600 by 1024.
    EXPECT_EQ(screen->deviceFrame()->deviceSize(), QSizeF(600, 1024)) << "rotated custom of a text that is no number";
    // Turns the rotation off, so the tablet stands upright at 820 by 1180.
    screen->toggleRotated();
    screen->setPreset(DevicePreset::tablet);
    settle();
    // The window is only 1100 high, so the frame scrolls instead of being centred.
    EXPECT_FALSE(screen->deviceFrame()->centred()) << "1180 high does not fit the page area";
    EXPECT_TRUE(screen->deviceFrame()->scrollArea()->isVisible());

    // Leaving responsive mode with the mobile agent on puts the engine's own back and reloads.
    server->clearRequests();
    clickOn(screen->responsiveBar()->closeButton(), {8, 8});
    settle();
    EXPECT_FALSE(screen->responsive());
    EXPECT_FALSE(screen->mobileUa());
    EXPECT_FALSE(screen->deviceFrame()->isVisible());
    // The view has to leave the box, or it would be hidden along with the frame.
    EXPECT_FALSE(screen->deviceFrame()->box()->isAncestorOf(viewOf(page)));
    ASSERT_TRUE(waitUntil([&] { return !server->requests().isEmpty(); }, 10000));
    EXPECT_NE(server->requests().last().header("User-Agent"), mobileUserAgent.toUtf8());

    // Leaving it otherwise reloads nothing.
    waitLoaded(page, QStringLiteral("Page A"));
    // This time the mobile agent was not switched on, so there is nothing to put back.
    screen->setResponsive(true);
    settle();
    server->clearRequests();
    screen->setResponsive(false);
    // That no request comes can't be waited for as a condition, so the test gives a reload 300 ms
    // to show up.
    QTest::qWait(300);
    EXPECT_TRUE(server->requests().isEmpty());
}

// Under a dark theme of the program a page keeps its own colours unless it offers a dark scheme;
// asked for dark from the menu, every page is drawn dark.
TEST_F(BrowserScreenTest, ADarkThemeDarkensOnlyThePagesThatOfferIt)
{
    // Set on the window before the screen is built, so the pages start out under the dark theme.
    QmThemeHost::setScopedTheme(window.get(), test::kitTheme("graphite"));
    openScreen({1200, 800});
    // Asks the page for the colour actually computed for the element "t", which /plain and
    // /darkable both contain; no answer reads as an empty text.
    const auto textColour = [&](const WebPagePtr& page) {
        return waitForTask(page->controller()->evaluate(QStringLiteral("getComputedStyle(document.getElementById('t')).color")))
            .value_or(QString());
    };
    const QString black = QStringLiteral("rgb(0, 0, 0)");
    const QString white = QStringLiteral("rgb(255, 255, 255)");
    struct Case {
        const char* path;
        const char* title;
        WebColorScheme scheme;
        QString text;
    };
    // Automatic leaves /plain black, but turns /darkable white through the page's own dark scheme.
    // An explicit dark turns even /plain white, and an explicit light holds /darkable at black.
    // The last case repeats the first, to show that the forced schemes did not stick to later
    // tabs.
    for (const Case& c : {Case{"/plain", "Plain", WebColorScheme::automatic, black},
                          Case{"/darkable", "Darkable", WebColorScheme::automatic, white},
                          Case{"/plain", "Plain", WebColorScheme::dark, white},
                          Case{"/darkable", "Darkable", WebColorScheme::light, black},
                          Case{"/plain", "Plain", WebColorScheme::automatic, black}}) {
        // Names the path and scheme in each failure message, since all the cases share the same
        // lines.
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(int(c.scheme)));
        waitForTask(openBrowserPage(*container, url(c.path)));
        const WebPagePtr page = active();
        waitLoaded(page, QString::fromLatin1(c.title));
        ASSERT_TRUE(page->autoDark.value()) << "the page follows the program's dark theme";
        page->setColorScheme(c.scheme);
        // The scheme reaches the page asynchronously, so the colour is polled instead of read
        // once.
        EXPECT_TRUE(waitUntil([&] { return textColour(page) == c.text; }, 10000)) << textColour(page).toStdString();
        // A reload keeps it so.
        page->reload();
        waitLoaded(page, QString::fromLatin1(c.title));
        EXPECT_TRUE(waitUntil([&] { return textColour(page) == c.text; }, 10000)) << "after a reload: " << textColour(page).toStdString();
    }
}

// The page lays itself out at the frame's width as soon as a frame is chosen, without a reload.
TEST_F(BrowserScreenTest, DeviceFramesGiveThePageTheirViewportAtOnce)
{
    openScreen({1400, 1300});
    waitForTask(openBrowserPage(*container, url("/a")));
    const WebPagePtr page = active();
    waitLoaded(page, QStringLiteral("Page A"));
    // Measures the layout width from inside the page, which is what its media queries react to.
    const auto innerWidth = [&] { return waitForTask(page->controller()->evaluate(QStringLiteral("innerWidth"))).value_or(QString()); };
    screen->toggleDevTools(DevTool::console);
    settle();
    // Taken with the console already open, so the last step, which leaves responsive mode, is
    // compared under the same conditions.
    const QString desktop = innerWidth();
    server->clearRequests();
    // Each step builds on the one before. The phone is 390 wide and the tablet 820; rotating the
    // tablet gives 1180, and going back to the phone with the rotation still on gives 844. Leaving
    // the mode restores the measured desktop width.
    const struct {
        std::function<void()> step;
        QString width;
    } steps[] = {
        {[&] { clickOn(screen->toolbar()->button(QStringLiteral("browser-responsive")), {8, 8}); }, QStringLiteral("390")},
        {[&] { screen->setPreset(DevicePreset::tablet); }, QStringLiteral("820")},
        {[&] { screen->toggleRotated(); }, QStringLiteral("1180")},
        {[&] { screen->setPreset(DevicePreset::phone); }, QStringLiteral("844")},
        {[&] { screen->setResponsive(false); }, desktop},
    };
    for (const auto& s : steps) {
        s.step();
        settle();
        EXPECT_TRUE(waitUntil([&] { return innerWidth() == s.width; }, 10000)) << "wanted " << s.width.toStdString() << ", the page has " << innerWidth().toStdString();
    }
    // Only a request for /a would mean a reload; others, such as one for the page's icon, are
    // allowed.
    for (const auto& r : server->requests()) {
        EXPECT_NE(r.path, QStringLiteral("/a")) << "no reload";
    }
}

// Checks the pane's size docked at the bottom and at the left, the limits of dragging, and the
// switch to a sheet in a narrow window.
TEST_F(BrowserScreenTest, DevToolsDockAndDragWithinTheirBoundsAndTakeASheetWhenNarrow)
{
    openScreen({1200, 900});
    waitForTask(openBrowserPage(*container, url("/a")));
    screen->run(AppAction::browserDevTools);
    settle();
    ASSERT_NE(screen->dockedPane(), nullptr);
    const int H = screen->pageArea()->height();
    // The expected height comes from the same function the layout uses, with the initial split of
    // 0.6, so the check holds for whatever height the page area has.
    EXPECT_EQ(screen->dockedPane()->height(), bottomPaneHeight(H, 0.6));
    // Far more than the window is high, so the split runs into its upper limit; the opposite drag
    // below finds the lower one.
    screen->dragHandle(5000);
    EXPECT_DOUBLE_EQ(screen->bottomSplit(), 0.85);
    screen->dragHandle(-5000);
    EXPECT_DOUBLE_EQ(screen->bottomSplit(), 0.15);

    // The dock side is a stored preference, and the screen follows a change to it without being
    // reopened.
    waitForTask(prefs().setDock(DevToolsDock::left));
    settle();
    ASSERT_NE(screen->paneHandle(), nullptr);
    EXPECT_TRUE(screen->paneHandle()->horizontal());
    const int W = screen->pageArea()->width();
    EXPECT_EQ(screen->dockedPane()->width(), sidePaneWidth(W, 0.55));
    EXPECT_EQ(screen->dockedPane()->x(), 0);
    screen->dragHandle(5000);
    // The split shrinks as the pane grows, so a long drag to the right ends at the lower limit of
    // 0.2.
    EXPECT_DOUBLE_EQ(screen->sideSplit(), 0.2) << "dragging the left handle right widens the pane";

    // Narrow: no docking, the pane opens as a sheet 75 % of the window tall.
    window->resize(719, 900);
    // The fixture places the screen by hand, so resizing the window alone would not make it
    // narrow.
    screen->resize(719, 900);
    settle();
    EXPECT_TRUE(screen->narrow());
    EXPECT_EQ(screen->dockedPane(), nullptr);
    // The narrow toolbar has no history button, and the lookup returns null for it.
    EXPECT_EQ(screen->toolbar()->button(QStringLiteral("browser-history")), nullptr);
    screen->run(AppAction::browserPick);
    QmRoute* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        const auto open = routes();
        // The newest route is the last in the list; the pane may be built a little after the route
        // opens, so both are awaited.
        sheet = open.isEmpty() ? nullptr : open.last();
        return sheet != nullptr && sheet->findChild<DevToolsPane*>() != nullptr;
    }));
    auto* pane = sheet->findChild<DevToolsPane*>();
    EXPECT_TRUE(pane->inSheet());
    // 900 * 0.75 = 675. The height is polled because the sheet may need time to reach it.
    ASSERT_TRUE(waitUntil([&] { return pane->height() == static_cast<int>(900 * 0.75); })) << pane->height();
    EXPECT_EQ(pane->firstTool(), DevTool::inspector);
    // The pick action does two things: it opens the tools at the inspector and starts picking in
    // the page.
    EXPECT_TRUE(active()->picking.value());
    closeRoutes();
}

TEST_F(BrowserScreenTest, AddressFieldKeepsWhatIsTypedAndSuggestsFromTheHistory)
{
    openScreen();
    // Eight matching visits are more than either toolbar offers, so the limits of six and four
    // show.
    for (int i = 0; i < 8; ++i) {
        waitForTask(prefs().recordVisit(QStringLiteral("https://git%1.example/").arg(i), QStringLiteral("Repo %1").arg(i)));
    }
    waitForTask(openBrowserPage(*container, url("/a")));
    const WebPagePtr page = active();
    waitLoaded(page, QStringLiteral("Page A"));
    BrowserToolbar* bar = screen->toolbar();
    auto* edit = qobject_cast<QLineEdit*>(bar->addressField()->editor());
    ASSERT_NE(edit, nullptr);
    bar->focusAddress();
    // The selection may come after the focus. It matters because the keys typed next must replace
    // the address, not add to it.
    ASSERT_TRUE(waitUntil([&] { return edit->selectedText() == url("/a"); })) << "focus selects the whole address";
    QTest::keyClicks(edit, QStringLiteral("GIT"));
    settle();
    // "GIT" matches git0 to git7 whatever the case; six of the eight are shown.
    EXPECT_EQ(bar->suggestions().size(), 6u);
    EXPECT_TRUE(bar->suggestionPanel()->isVisible());
    // A navigation while typing leaves the typed text alone.
    page->url.set(url("/elsewhere"));
    // The address was changed on the page model alone, with no request behind it, so only the
    // field's reaction is tested.
    EXPECT_EQ(edit->text(), QStringLiteral("GIT"));
    // Picking a suggestion opens it, empties the list and leaves the field.
    ASSERT_FALSE(bar->suggestionRows().isEmpty());
    // Copied before the click, since choosing a suggestion empties the list.
    const QString target = bar->suggestions()[0].url;
    clickOn(bar->suggestionRows()[0], {20, 10});
    settle();
    EXPECT_EQ(page->url.value(), target);
    EXPECT_TRUE(bar->suggestions().empty());
    EXPECT_FALSE(bar->suggestionPanel()->isVisible());
    EXPECT_FALSE(bar->addressField()->isFieldFocused());
    // Once the field is left, it follows the page's address again instead of the typed text.
    EXPECT_EQ(edit->text(), target);

    // Typed text becomes an address over Enter.
    bar->focusAddress();
    settle();
    QTest::keyClicks(edit, server->baseUrl().authority() + QStringLiteral("/b"));
    QTest::keyClick(edit, Qt::Key_Return);
    waitLoaded(page, QStringLiteral("Page B"));
    EXPECT_EQ(page->url.value(), url("/b"));
    EXPECT_EQ(edit->text(), url("/b"));

    // Compact toolbars suggest four.
    window->resize(600, 800);
    screen->resize(600, 800);
    settle();
    // Fetched again, because the change to the compact layout may have replaced the toolbar and
    // its editor.
    bar = screen->toolbar();
    edit = qobject_cast<QLineEdit*>(bar->addressField()->editor());
    bar->focusAddress();
    settle();
    // "repo" occurs only in the titles, not in the addresses, so this also shows that titles are
    // searched. Four of the eight matches remain.
    QTest::keyClicks(edit, QStringLiteral("repo"));
    settle();
    EXPECT_EQ(bar->suggestions().size(), 4u);
}

TEST_F(BrowserScreenTest, MenusActOnThePage)
{
    openScreen();
    waitForTask(openBrowserPage(*container, url("/a")));
    const WebPagePtr page = active();
    waitLoaded(page, QStringLiteral("Page A"));

    // Main menu: dark page appearance, then copy the address.
    auto pick = [&](std::function<QCoro::Task<>()> open, const QString& label) {
        // The task stays suspended while the menu is open, so it is kept here and finished only
        // after an entry has been pressed.
        auto task = open();
        QmMenuList* list = openMenu();
        ASSERT_NE(list, nullptr);
        int index = -1;
        // Entries are found by their visible label, so the test does not depend on their position
        // in the menu.
        for (int i = 0; i < list->accessibleItemCount(); ++i) {
            if (list->accessibleItem(i).name == label) {
                index = i;
            }
        }
        ASSERT_GE(index, 0) << label.toStdString();
        list->pressAccessibleItem(index);
        // Waiting for the task ensures that the entry's effect has run before the caller checks
        // it.
        waitForTask(std::move(task));
    };
    const AppLocalizations& l10n = kitL10n(screen);
    pick([&] { return screen->openMainMenu({10, 10}); }, l10n.devSchemeDark());
    EXPECT_EQ(page->colorScheme.value(), WebColorScheme::dark);
    // The forced dark look is recognised by an element with this id in the page. The double
    // negation turns the lookup into a plain true or false.
    ASSERT_TRUE(waitUntil([&] {
        return waitForTask(page->controller()->evaluate(QStringLiteral("!!document.getElementById('quillmere-dark')"))) ==
               QStringLiteral("true");
    }));
    pick([&] { return screen->openMainMenu({10, 10}); }, l10n.browserCopyUrl());
    EXPECT_EQ(clipboard->text, url("/a"));
    ASSERT_NE(QmToasts::current(), nullptr);

    // Zoom steps and back.
    QWebEngineView* view = viewOf(page)->view();
    pick([&] { return screen->openMainMenu({10, 10}); }, l10n.shortcutTextLarger());
    // One step up from 1.0 is 1.1; a small tolerance allows for rounding in the floating-point
    // steps.
    EXPECT_NEAR(view->zoomFactor(), 1.1, 1e-9);
    pick([&] { return screen->openMainMenu({10, 10}); }, l10n.shortcutTextSmaller());
    EXPECT_NEAR(view->zoomFactor(), 1.0, 1e-9);
    pick([&] { return screen->openMainMenu({10, 10}); }, l10n.shortcutTextLarger());
    // Starts from 1.1 again, so that resetting has something to undo.
    pick([&] { return screen->openMainMenu({10, 10}); }, l10n.actionTextDefault());
    EXPECT_DOUBLE_EQ(view->zoomFactor(), 1.0);

    // History menu: at most 25 entries, then the clear entry.
    for (int i = 0; i < 30; ++i) {
        // Thirty visits are more than the menu lists, and the empty titles make it fall back to
        // the host.
        waitForTask(prefs().recordVisit(QStringLiteral("https://h%1.example/").arg(i), QString()));
    }
    auto task = screen->openHistoryMenu({10, 10});
    QmMenuList* list = openMenu();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->accessibleItemCount(), 27) << "25 entries, a separator and the clear entry";
    EXPECT_EQ(list->accessibleItem(0).name, QStringLiteral("h29.example")) << "an untitled entry shows its host";
    // Index 26 is the last of the 27 items: 0 to 24 are visits, 25 is the separator and 26 the
    // clear entry.
    list->pressAccessibleItem(26);
    waitForTask(std::move(task));
    EXPECT_TRUE(prefs().state().history.empty());
    // Clearing removes the stored key altogether, so a restart finds no history either.
    EXPECT_FALSE(store->string(QStringLiteral("qm.browserHistory")).has_value());
    // With nothing to list, the task ends without a menu, so it can be awaited directly; with a
    // menu open this wait would have no one to answer it.
    waitForTask(screen->openHistoryMenu({10, 10}));
    EXPECT_TRUE(routes().isEmpty()) << "an empty history shows a toast instead";

    // Bookmarks menu opens a bookmark in the active page.
    waitForTask(prefs().toggleBookmark(url("/b"), QString()));
    // The bookmark was saved without a title, so its label is the host.
    pick([&] { return screen->openBookmarksMenu({10, 10}); }, QStringLiteral("127.0.0.1"));
    waitLoaded(page, QStringLiteral("Page B"));
}

TEST_F(BrowserScreenTest, ClearingSiteCookiesForgetsThemAndReloads)
{
    openScreen();
    waitForTask(openBrowserPage(*container, url("/cookie")));
    const WebPagePtr page = active();
    waitLoaded(page, QStringLiteral("Cookie"));
    // The second request shows that the engine kept the cookie, which /cookie set for the whole
    // host.
    load(url("/a"), QStringLiteral("Page A"));
    EXPECT_EQ(server->requests().last().header("Cookie"), QByteArrayLiteral("visit=1"));
    page->controller()->clearCookies(page->url.value());
    // Deleting cookies takes effect later, so the page is asked until it sees none; reloading
    // sooner could still send the old one.
    ASSERT_TRUE(waitUntil([&] {
        return waitForTask(page->controller()->evaluate(QStringLiteral("document.cookie"))) == QString();
    }, 5000));
    server->clearRequests();
    page->reload();
    ASSERT_TRUE(waitUntil([&] { return !server->requests().isEmpty(); }, 10000));
    // A header that was not sent reads as an empty value.
    EXPECT_EQ(server->requests().last().header("Cookie"), QByteArray());
}

TEST_F(BrowserScreenTest, WithoutAnInAppEngineAddressesGoToTheSystemBrowserOnly)
{
    // Stands in for a platform that can't show pages: it reports no support and builds no view.
    class NoEngine final : public WebHost {
    public:
        bool supported() const override { return false; }
        QWidget* buildView(const WebPagePtr&, QWidget*) const override { return nullptr; }
    };
    auto opener = std::make_shared<FakeUrlOpener>();
    // The opener is global to the program, so the old one is kept and put back at the end for the
    // tests that follow.
    const auto previousOpener = externalUrlOpener();
    setExternalUrlOpener(opener);
    auto opened = [&] {
        QStringList out;
        for (const QUrl& u : opener->opened) {
            out << u.toString();
        }
        return out;
    };
    // Set up before openScreen, which then uses this container instead of building the usual one
    // with a working web host.
    container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
        engineProvider.overrideWithValue(test::withBrowser({}, store)),
        webHostProvider.overrideWithValue(std::make_shared<const NoEngine>())});
    // The https and mailto addresses are passed on. The file and javascript schemes are refused,
    // and so is the last one, whose host contains a space.
    for (const char* address : {"https://example.org/x", "mailto:a@example.org", "file:///etc/passwd", "javascript:alert(1)",
                                "http://exa mple.org"}) {
        waitForTask(openBrowserPage(*container, QString::fromLatin1(address)));
    }
    EXPECT_EQ(opened(), (QStringList{"https://example.org/x", "mailto:a@example.org"}));
    EXPECT_TRUE(tabs().state().pages.empty());
    // Handing an address to the system leaves the program where it was, without a tab and without
    // switching to the browser.
    EXPECT_FALSE(std::holds_alternative<BrowserTarget>(container->read(navProvider).target));

    // Without an address the browser still opens, and its page area says why pages do not show.
    openScreen();
    waitForTask(openBrowserPage(*container));
    EXPECT_TRUE(std::holds_alternative<BrowserTarget>(container->read(navProvider).target));
    ASSERT_EQ(tabs().state().pages.size(), 1u);
    auto* unsupported = screen->findChild<UnsupportedView*>();
    ASSERT_NE(unsupported, nullptr);
    EXPECT_TRUE(unsupported->isVisible());
    EXPECT_EQ(screen->responsiveBar(), nullptr);
    // Even when responsive mode is asked for directly, the bar must not appear, as there is no
    // view to put in a frame.
    screen->setResponsive(true);
    settle();
    EXPECT_EQ(screen->responsiveBar(), nullptr) << "no device frame without an engine";
    setExternalUrlOpener(previousOpener);
}

// No page is opened first, so the screen starts without tabs and the parts that describe a page do
// not exist at all.
TEST_F(BrowserScreenTest, WithNoTabTheEmptyStateOffersANewTab)
{
    openScreen();
    EXPECT_EQ(screen->toolbar(), nullptr);
    EXPECT_EQ(screen->progressLine(), nullptr);
    ASSERT_NE(screen->emptyState(), nullptr);
    EXPECT_TRUE(screen->emptyState()->isVisible());
    // Both actions act on the active page, which is null here, so they must return without opening
    // the tools.
    screen->run(AppAction::browserPick);
    screen->run(AppAction::browserDevTools);
    EXPECT_FALSE(screen->devtoolsOpen()) << "actions that need a page do nothing without one";
    auto* button = screen->emptyState()->findChild<QmButton*>();
    ASSERT_NE(button, nullptr);
    clickOn(button, {8, 8});
    settle();
    EXPECT_EQ(tabs().state().pages.size(), 1u);
    EXPECT_NE(screen->toolbar(), nullptr);
    // The new tab is blank, so the keyboard goes to the address field, ready for typing.
    ASSERT_TRUE(waitUntil([&] { return screen->toolbar()->addressField()->isFieldFocused(); }));
}

} // namespace
} // namespace qm
