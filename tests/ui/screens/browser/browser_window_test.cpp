// The browser through the real window: the rail opens it, tabs come back after a restart.

#include "browser_fixture.h"

#include "../../app/test_engine.h"
#include "support/screen_checks.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_interactive.h"
#include "ui/kit/qm_text_field.h"
#include "ui/screens/browser/browser_bars.h"
#include "ui/screens/browser/browser_toolbar.h"
#include "ui/shell/adaptive_shell.h"
#include "ui/state/providers.h"

#include <QLineEdit>
#include <QPainter>

namespace qm {
namespace {

using test::waitForTask;
using test::waitUntil;

// Runs the browser inside the shell instead of on its own. The preferences and the vault belong to
// the fixture and outlive the shell and the container, which is what lets a second startWindow act
// as a restart.
class BrowserWindowTest : public test::BrowserTest {
protected:
    void TearDown() override
    {
        // The shell holds a reference to the container, so it has to go before the base fixture
        // takes its own parts down.
        delete shell;
        shell = nullptr;
        test::BrowserTest::TearDown();
    }
    // The window as the program starts it, over the same device preferences each time.
    void startWindow()
    {
        // Takes down the previous start in order of dependence: the shell first, then the
        // container it refers to. On the first call the pointer is null and the delete does
        // nothing.
        delete shell;
        shell = nullptr;
        container.reset();
        // Objects handed to deleteLater normally wait for the event loop. They are removed here,
        // so nothing of the old start lives on beside the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        vault->setStatus(VaultStatus::unlocked);
        // The capture copies the shared pointer, so the opener keeps the preferences alive and
        // hands out the same object on every start. The browser engine below gets the same store.
        auto opener = [store = store] { return std::static_pointer_cast<KeyValuePreferences>(store); };
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(test::withBrowser(test::bundleWith(vault), store)),
            localPrefsProvider.overrideWithValue(std::make_shared<SharedPrefsLocalPrefs>(opener))});
        window->resize(1280, 800);
        shell = new AdaptiveShell(*container, window.get());
        shell->setGeometry(window->rect());
        shell->show();
        QApplication::setActiveWindow(window.get());
        settle();
    }
    // Gives null while another view is in front, so a caller has to wait for the browser before
    // using the result.
    BrowserScreen* browser() { return qobject_cast<BrowserScreen*>(shell->frontView()); }
    // A failed ASSERT leaves only this helper and the calling test runs on, which is why the
    // callers check the tabs again themselves.
    void openFromRail()
    {
        QmInteractive* entry = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            entry = shell->findChild<QmInteractive*>(QStringLiteral("rail-browser"));
            return entry != nullptr && entry->isVisible();
        }));
        clickOn(entry, {10, 10});
        // The screen can be in front before its tabs are there, so both are awaited; active()
        // would otherwise have no page to give.
        ASSERT_TRUE(waitUntil([&] { return browser() != nullptr && !tabs().state().pages.empty(); }));
        settle();
    }
    void typeAddress(const QString& text)
    {
        BrowserToolbar* bar = browser()->toolbar();
        bar->focusAddress();
        settle();
        auto* edit = qobject_cast<QLineEdit*>(bar->addressField()->editor());
        // The field may already hold the current address. Selecting it all makes the typed text
        // replace it instead of being inserted into it.
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    void shot(const QString& name)
    {
        QDir out(QDir::current().filePath(QStringLiteral("browser_screenshots")));
        ASSERT_TRUE(QDir().mkpath(out.path()));
        settle();
        // Gives the web engine, which draws in its own process, time to deliver its picture before
        // the grab.
        QTest::qWait(300);
        QImage image = window->grab().toImage();
        QPainter painter(&image);
        // The engine's picture may be absent from the window's own grab, so each view is grabbed
        // by itself and painted at its place. Hidden views are left out, or background tabs would
        // cover the active one.
        for (auto* view : window->findChildren<QWebEngineView*>()) {
            if (view->isVisible()) {
                painter.drawPixmap(view->mapTo(window.get(), QPoint(0, 0)), view->grab());
            }
        }
        // The painter must let go of the image before the image is saved.
        painter.end();
        ASSERT_TRUE(image.save(out.filePath(name + QStringLiteral(".png"))));
    }

    std::shared_ptr<test::ItemVault> vault = std::make_shared<test::ItemVault>();
    AdaptiveShell* shell = nullptr;
};

TEST_F(BrowserWindowTest, OpenBrowseRestartAndGetTheTabsBack)
{
    startWindow();
    openFromRail();
    ASSERT_EQ(tabs().state().pages.size(), 1u) << "nothing remembered: one blank tab";
    // Kept so that the steps below can still wait on this page and compare with it after other
    // tabs have become active.
    const WebPagePtr first = active();
    ASSERT_TRUE(waitUntil([&] {
        // Under Xvfb without a window manager the window may lose activation; its focus stays.
        if (QApplication::activeWindow() == nullptr) {
            QApplication::setActiveWindow(window.get());
        }
        return browser()->toolbar()->addressField()->isFieldFocused();
    }))
        << "a blank tab takes the keyboard in its address; focus: "
        << test::describe(QApplication::focusWidget()).toStdString() << " active: "
        << test::describe(QApplication::activeWindow()).toStdString();
    // Typed without a scheme, as a user would; the toolbar has to complete it. The next address is
    // typed in full.
    typeAddress(server->baseUrl().authority() + QStringLiteral("/a"));
    waitLoaded(first, QStringLiteral("Page A"));
    typeAddress(url("/b"));
    waitLoaded(first, QStringLiteral("Page B"));
    clickOn(browser()->toolbar()->button(QStringLiteral("browser-back")), {8, 8});
    waitLoaded(first, QStringLiteral("Page A"));
    // The page reports its history separately from its title, so the forward button is used only
    // once it has something to go to.
    ASSERT_TRUE(waitUntil([&] { return first->canGoForward.value(); }));
    clickOn(browser()->toolbar()->button(QStringLiteral("browser-forward")), {8, 8});
    waitLoaded(first, QStringLiteral("Page B"));

    // Two more tabs from the strip's new-tab button.
    for (const char* path : {"/a", "/untitled"}) {
        clickOn(browser()->tabStrip()->newTabButton(), {8, 8});
        settle();
        typeAddress(url(path));
        // Waits for address and loading state instead of a title, so the same check serves both
        // paths.
        ASSERT_TRUE(waitUntil([&] { return active()->url.value() == url(path) && !active()->loading.value(); }, 20000));
    }
    ASSERT_EQ(tabs().state().pages.size(), 3u);
    // The find bar and the phone frame on the first tab.
    clickOn(browser()->tabStrip()->chips()[0]->surface(), {40, 10});
    settle();
    EXPECT_EQ(active(), first);
    clickOn(browser()->toolbar()->button(QStringLiteral("browser-find")), {8, 8});
    settle();
    QTest::keyClicks(browser()->findBar()->field()->editor(), QStringLiteral("beta"));
    clickOn(browser()->toolbar()->button(QStringLiteral("browser-responsive")), {8, 8});
    settle();
    ASSERT_TRUE(browser()->deviceFrame()->isVisible());
    // The frame starts with the phone preset, upright.
    EXPECT_EQ(browser()->deviceFrame()->deviceSize(), QSizeF(390, 844));
    shot(QStringLiteral("window_browser"));
    // Tab writes are held back a moment, and an earlier one may already stand: wait for the last.
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<QString> saved = store->string(QStringLiteral("qm.browserTabs"));
        return saved.has_value() && saved->contains(url("/untitled"));
    }, 5000));

    startWindow();
    // A new start does not load the tabs by itself; they return only when the browser is opened
    // from the rail.
    EXPECT_TRUE(tabs().state().pages.empty());
    openFromRail();
    ASSERT_EQ(tabs().state().pages.size(), 3u);
    // The first tab returns with the address it showed last, /b, and not with the /a it had opened
    // first.
    EXPECT_EQ(tabs().state().pages[0]->url.value(), url("/b"));
    EXPECT_EQ(tabs().state().pages[1]->url.value(), url("/a"));
    EXPECT_EQ(tabs().state().pages[2]->url.value(), url("/untitled"));
    // The active tab is remembered too: the first tab was clicked before the restart, and it is in
    // front again although two were opened after it.
    EXPECT_EQ(active()->id(), QStringLiteral("web-1"));
    waitLoaded(active(), QStringLiteral("Page B"));
    EXPECT_FALSE(browser()->responsive()) << "the screen's own switches start over";
    EXPECT_EQ(browser()->findBar(), nullptr);
    shot(QStringLiteral("window_browser_restarted"));
}

} // namespace
} // namespace qm
