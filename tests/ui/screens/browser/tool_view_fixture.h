/*
 * Builds a scene for a test in a set order: serve() or load() fills a table of replies and opens
 * the page, select() publishes an element's details, and show() puts the view under test in the
 * kit's window. After that find(), typeInto() and the dialog helpers drive that view and the open
 * routes. The server's handler reads the table on each request, so a test can add or replace a
 * reply while it runs. Teardown goes from the outside in: view, routes, engine view, page, and at
 * the end the clipboard.
 */
#pragma once

// One developer-tools view in a shown window, over a real engine page (in a view of its own)
// that loads small fixture pages served on 127.0.0.1.

#include "../../kit/kit_fixture.h"
#include "empty_cookie_jar.h"

#include "platform/clipboard.h"
#include "support/recording_http_server.h"
#include "support/wait.h"
#include "support/wait_task.h"
#include "ui/kit/qm_clipboard.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_text_field.h"
#include "web/engine_page.h"
#include "web/web_page.h"

#include <QLineEdit>
#include <QWebEngineView>

#include <map>
#include <memory>

namespace qm::test {

// The page pointers stay null until load() runs and `view` until show() does, so js(), idOf() and
// select() need load() first.
class ToolViewTest : public KitTest {
protected:
    void SetUp() override
    {
        useOffTheRecordBrowserProfile();
        clipboard = std::make_shared<FakeClipboard>();
        previousClipboard = kitClipboard();
        setKitClipboard(clipboard);
        // An unknown path gets a plain 404, so a page that asks for something the test did not
        // serve still gets an answer.
        server = std::make_unique<RecordingHttpServer>([this](const RecordedRequest& r) -> std::optional<FakeResponse> {
            const auto it = pages.find(r.path);
            if (it == pages.end()) {
                FakeResponse missing;
                missing.status = 404;
                missing.contentType = "text/plain";
                missing.body = "missing";
                return missing;
            }
            return it->second;
        });
        KitTest::SetUp();
        ASSERT_TRUE(emptyCookieJar());
        window->resize(900, 600);
    }
    void TearDown() override
    {
        // The view goes while the page and window still exist, and the null that follows makes
        // find() return null from then on.
        delete view;
        view = nullptr;
        closeRoutes();
        // No event loop runs here to carry out deleteLater(), so deferred deletions are sent by
        // hand, once after the routes close and once after the page is disposed of.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        web.reset();
        // A test that never called load() has no page to dispose of.
        if (page) {
            page->dispose();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        KitTest::TearDown();
        // The fake stays in place until the kit is torn down, so a late copy cannot land in the
        // previous clipboard.
        setKitClipboard(previousClipboard);
    }

    void serve(const QString& path, const QByteArray& body, const QByteArray& type = "text/html; charset=utf-8",
               QList<QPair<QByteArray, QByteArray>> headers = {})
    {
        FakeResponse r;
        r.body = body;
        r.contentType = type;
        r.headers = std::move(headers);
        // Serving a path again replaces its earlier reply.
        pages[path] = r;
    }
    QString url(const QString& path) const { return server->baseUrl().toString() + path; }

    // Serves `body` inside a bare document at `path` and loads it into a new page.
    void load(const QString& body, const QString& head = {}, const QString& path = QStringLiteral("/page"),
              QList<QPair<QByteArray, QByteArray>> headers = {})
    {
        // The two-argument arg() fills both places in one pass, so a "%1" or "%2" within the
        // test's own markup is left alone.
        serve(path,
              QStringLiteral("<!doctype html><html><head><meta charset=utf-8>%1</head><body style='margin:0'>%2</body></html>")
                  .arg(head, body)
                  .toUtf8(),
              "text/html; charset=utf-8", std::move(headers));
        page = std::make_shared<WebPage>(QStringLiteral("web-1"), QString());
        web = std::make_unique<QWebEngineView>();
        web->resize(800, 600);
        engine = new EnginePage(page, web.get());
        web->setPage(engine);
        web->show();
        // Later loads (a refused navigation) finish too, after this frame is gone.
        auto done = std::make_shared<bool>(false);
        QObject::connect(engine, &QWebEnginePage::loadFinished, web.get(), [done](bool) { *done = true; });
        engine->load(QUrl(url(path)));
        ASSERT_TRUE(waitUntil([&] { return *done; }, 20000)) << "the fixture page did not load";
        // loadFinished ends the first wait whether or not the load succeeded; this one also needs
        // the page model to hold the served address.
        ASSERT_TRUE(waitUntil([&] { return page->url.value() == url(path); }, 10000));
        // The engine view is a top-level window of its own, so the kit's window is made active
        // again for keyboard input.
        QApplication::setActiveWindow(window.get());
    }

    // The script's value as text ("" for undefined and null).
    QString js(const QString& script) { return waitForTask(page->controller()->evaluate(script)).value_or(QString()); }
    QString computedOf(const QString& selector, const QString& property)
    {
        // Both arguments land inside single-quoted script strings, so a selector needs double
        // quotes for its attribute values, as in a[rel="x"].
        return js(QStringLiteral("getComputedStyle(document.querySelector('%1')).getPropertyValue('%2')").arg(selector, property));
    }
    QString idOf(const QString& selector)
    {
        const auto hits = waitForTask(page->inspector().search(selector));
        return hits.empty() ? QString() : hits.front().id;
    }
    // Selects the element and waits until the inspector published its details.
    void select(const QString& selector)
    {
        const QString id = idOf(selector);
        ASSERT_FALSE(id.isEmpty()) << selector.toStdString();
        waitForTask(page->inspector().select(id));
        ASSERT_TRUE(page->inspector().details.value().has_value());
    }

    // Puts `w` over the whole window and lays it out.
    template <typename T>
    T* show(T* w)
    {
        view = w;
        w->setParent(window.get());
        w->setGeometry(window->rect());
        w->show();
        settle();
        return w;
    }
    void settle()
    {
        // One round can post new events or deletions, so a few rounds let the layout come to rest.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        return view == nullptr ? nullptr : view->findChild<T*>(name);
    }
    // The open dialog's field `name` (by its key), none when no dialog holds one.
    QmTextField* dialogField(const QString& name)
    {
        QmTextField* found = nullptr;
        // Polls because a dialog may open a little after the action that asks for it.
        waitUntil([&] {
            for (QmRoute* route : routes()) {
                if (auto* f = route->findChild<QmTextField*>(name)) {
                    found = f;
                    return true;
                }
            }
            return false;
        }, 5000);
        return found;
    }
    // Looks once without waiting, so the dialog must be open already, for example after
    // dialogField() found its field.
    QmInteractive* dialogButton(const QString& name)
    {
        for (QmRoute* route : routes()) {
            if (auto* b = route->findChild<QmInteractive*>(name)) {
                return b;
            }
        }
        return nullptr;
    }
    void typeInto(QmTextField* field, const QString& text)
    {
        ASSERT_NE(field, nullptr);
        // Cleared first, because key clicks add to the text that is there.
        field->controller()->setText(QString());
        // Typed, so that the field's own change handling runs.
        QTest::keyClicks(field->editor(), text);
        QCoreApplication::processEvents();
    }
    bool clipboardHolds(const QString& text)
    {
        // Polls, so a copy that ends later than the click is still seen.
        return waitUntil([&] { return clipboard->text == text; }, 5000);
    }

    std::map<QString, FakeResponse> pages;
    std::unique_ptr<RecordingHttpServer> server;
    std::shared_ptr<FakeClipboard> clipboard;
    std::shared_ptr<Clipboard> previousClipboard;
    WebPagePtr page;
    std::unique_ptr<QWebEngineView> web;
    EnginePage* engine = nullptr;
    QWidget* view = nullptr;
    QStringList opened;
};

} // namespace qm::test
