/*
 * Gives browser tests a local HTTP server with canned pages, a provider container over in-memory
 * preferences, and a browser screen built on that container. SetUp puts the fake clipboard and the
 * server in place, and openScreen creates the container on first need and then the screen. Tests
 * drive the page model through load and waitLoaded, which poll because pages load asynchronously.
 * The preference store belongs to the fixture rather than the container, so startContainer can
 * drop the container and find the saved values again. The screen holds on to the container, so it
 * is deleted first.
 */
#pragma once

// The browser screen in a shown window against small fixture pages served on 127.0.0.1, with
// the device's preferences in memory (kept across a "restart" of the container).

#include "../../kit/kit_fixture.h"
#include "empty_cookie_jar.h"

#include "platform/clipboard.h"
#include "platform/memory_preferences.h"
#include "support/browser_bundle.h"
#include "support/recording_http_server.h"
#include "support/wait.h"
#include "ui/kit/qm_clipboard.h"
#include "ui/kit/qm_menu.h"
#include "ui/screens/browser/browser_screen.h"
#include "ui/screens/browser/web_host.h"
#include "ui/screens/browser/in_app_page_view.h"
#include "ui/state/browser_state.h"
#include "ui/state/local_prefs.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"
#include "web/engine_page.h"

#include <QDir>
#include <QPainter>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace qm::test {

// Title and body go in unescaped, so callers may pass markup and character references. The
// two-argument arg() fills both places in one pass, so a "%1" inside the title is not replaced
// again.
inline QByteArray fixturePage(const QString& title, const QString& body)
{
    return QStringLiteral("<!doctype html><html><head><meta charset=utf-8><title>%1</title></head>"
                          "<body style='font:16px sans-serif'>%2</body></html>")
        .arg(title, body)
        .toUtf8();
}

class BrowserTest : public KitTest {
protected:
    void SetUp() override
    {
        useOffTheRecordBrowserProfile();
        clipboard = std::make_shared<FakeClipboard>();
        previousClipboard = kitClipboard();
        setKitClipboard(clipboard);
        // Paths are matched exactly and each one gets a response, with 404 for unknown ones, so a
        // stray request such as a page icon does not leave the engine waiting.
        server = std::make_unique<RecordingHttpServer>([](const RecordedRequest& r) -> std::optional<FakeResponse> {
            FakeResponse out;
            out.contentType = "text/html; charset=utf-8";
            if (r.path == QLatin1String("/cookie")) {
                // Path=/ makes the engine send the cookie back for the other fixture pages too,
                // such as /a.
                out.headers.append(qMakePair(QByteArrayLiteral("Set-Cookie"), QByteArrayLiteral("visit=1; Path=/")));
                out.body = fixturePage(QStringLiteral("Cookie"), QStringLiteral("<p>set</p>"));
            } else if (r.path == QLatin1String("/a")) {
                // The word alpha stands once in the heading and twice in the paragraph, and the
                // script logs one line; the find and console tests count on both.
                out.body = fixturePage(QStringLiteral("Page A"),
                                       QStringLiteral("<h1>Alpha</h1><p>alpha beta alpha</p><a id=next href='/b'>next</a>"
                                                      "<script>console.log('hello from a')</script>"));
            } else if (r.path == QLatin1String("/b")) {
                out.body = fixturePage(QStringLiteral("Page B"), QStringLiteral("<h1>Beta</h1><p>beta</p>"));
            } else if (r.path == QLatin1String("/turned")) {
                // The references decode to a right-to-left override and its closing mark, so the
                // parsed title carries real direction characters.
                out.body = fixturePage(QStringLiteral("&#x202E;gpj.exe&#x202C; report"), QStringLiteral("<p>x</p>"));
            } else if (r.path == QLatin1String("/plain")) {
                // Sets no colour of its own: a white sheet with black text, however the program looks.
                out.body = QByteArrayLiteral("<!doctype html><title>Plain</title><p id=t>plain</p>");
            } else if (r.path == QLatin1String("/darkable")) {
                // Offers a dark scheme of its own.
                out.body = QByteArrayLiteral("<!doctype html><meta name=color-scheme content='light dark'>"
                                             "<title>Darkable</title><p id=t>either</p>");
            } else if (r.path == QLatin1String("/narrow")) {
                // Green on a wide viewport, red on a phone's.
                out.body = QByteArrayLiteral("<!doctype html><title>Narrow</title><style>html,body{margin:0;height:100%;"
                                             "background:rgb(0,160,0)}@media (max-width:500px){html,body{"
                                             "background:rgb(200,0,0)}}</style><p>width</p>");
            } else if (r.path == QLatin1String("/untitled")) {
                out.body = QByteArrayLiteral("<!doctype html><p>no title here</p>");
            } else {
                out.status = 404;
                out.body = fixturePage(QStringLiteral("Not found"), QStringLiteral("<p>nothing</p>"));
            }
            return out;
        });
        KitTest::SetUp();
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(emptyCookieJar());
    }
    void TearDown() override
    {
        // The screen goes before the container it was built on, and the deferred deletes are
        // flushed before the base class tears down.
        delete screen;
        container.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        KitTest::TearDown();
        setKitClipboard(previousClipboard);
    }

    QString url(const char* path) const { return server->baseUrl().toString() + QLatin1String(path); }

    // A new provider container over the same device preferences: what a restart of the program sees.
    void startContainer()
    {
        delete screen;
        screen = nullptr;
        container.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The capture copies the shared pointer, so the opener does not depend on the fixture's
        // this pointer.
        auto opener = [store = store] { return std::static_pointer_cast<KeyValuePreferences>(store); };
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(withBrowser({}, store)),
            localPrefsProvider.overrideWithValue(std::make_shared<SharedPrefsLocalPrefs>(opener))});
        // Stored history and bookmarks are read asynchronously; a test that looked earlier could
        // see the state before loading.
        waitForTask(prefs().ready());
    }
    void openScreen(QSize size = {1200, 800})
    {
        // A container that already exists is kept, so a test can install one with its own
        // overrides before opening the screen.
        if (!container) {
            startContainer();
        }
        window->resize(size);
        screen = new BrowserScreen(*container, window.get());
        screen->setGeometry(window->rect());
        screen->show();
        settle();
    }
    void settle()
    {
        // One round may post further events or deletions, hence three. Deferred deletes are sent
        // explicitly because processEvents() leaves them pending.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    BrowserTabs& tabs() { return container->notifier(browserTabsProvider); }
    BrowserPrefs& prefs() { return container->notifier(browserPrefsProvider); }
    // Null while no tab is open.
    WebPagePtr active() { return tabs().state().active(); }

    // Opens `address` in the active tab and waits until the page has loaded it.
    void load(const QString& address, const QString& title)
    {
        const WebPagePtr page = active();
        ASSERT_TRUE(page);
        page->open(address);
        waitLoaded(page, title);
    }
    void waitLoaded(const WebPagePtr& page, const QString& title)
    {
        // Loading alone could still be false for the page before, as navigation starts late; the
        // title tells the new page from the old one. A failed assertion leaves only this helper,
        // not the calling test.
        ASSERT_TRUE(waitUntil([&] { return !page->loading.value() && page->title.value() == title; }, 20000))
            << "title " << page->title.value().toStdString() << " url " << page->url.value().toStdString();
    }
    InAppPageView* viewOf(const WebPagePtr& page)
    {
        QWidget* place = screen->pageView(page->id());
        // The view's object name adds "web-" to the page id, so the page "web-1" has the view
        // "web-web-1".
        return place == nullptr ? nullptr : place->findChild<InAppPageView*>(QStringLiteral("web-") + page->id());
    }

    // Writes the window as `<name>.png` into `folder`, with the pictures of the shown web views
    // (which draw through their own surfaces) over it while no route is open.
    void shootWindow(const QDir& folder, const QString& name)
    {
        settle();
        QTest::qWait(400); // the page paints its first frame
        settle();
        QImage image = window->grab().toImage();
        QPainter painter(&image);
        for (auto* view : window->findChildren<QWebEngineView*>()) {
            // With a menu or sheet open, the web view's picture would be painted over it, so it is
            // left out then.
            if (view->isVisible() && routes().isEmpty()) {
                painter.drawPixmap(view->mapTo(window.get(), QPoint(0, 0)), view->grab());
            }
        }
        painter.end();
        const QString file = folder.filePath(name + QStringLiteral(".png"));
        ASSERT_TRUE(image.save(file)) << file.toStdString();
    }


    // Shared by successive containers of one test, and new for each test because the fixture
    // object is.
    std::shared_ptr<MemoryPreferences> store = std::make_shared<MemoryPreferences>();
    std::shared_ptr<FakeClipboard> clipboard;
    std::shared_ptr<Clipboard> previousClipboard;
    std::unique_ptr<RecordingHttpServer> server;
    std::unique_ptr<providers::ProviderContainer> container;
    // The window is its parent, but startContainer and TearDown delete it by hand to keep it from
    // outliving the container.
    BrowserScreen* screen = nullptr;
};

} // namespace qm::test
