#pragma once

// The developer tools inside the browser screen, on fixture documents served on 127.0.0.1: the
// test gives the body (and head) of the document, the page loads in the screen's active tab and
// the tools open docked (or in a sheet on a narrow window).

#include "browser_fixture.h"

#include "support/wait_task.h"
#include "ui/screens/browser/browser_actions.h"
#include "ui/screens/browser/browser_devtools.h"
#include "ui/screens/browser/browser_inspector.h"

#include <map>

namespace qm::test {

// The message of the toast on screen, "" when none is shown.
inline QString shownToast()
{
    QWidget* toast = QmToasts::current();
    return toast != nullptr && toast->isVisible() ? toast->accessibleName() : QString();
}

class DevToolsTest : public BrowserTest {
protected:
    void SetUp() override
    {
        BrowserTest::SetUp();
        docs = std::make_unique<RecordingHttpServer>([this](const RecordedRequest& r) -> std::optional<FakeResponse> {
            FakeResponse out;
            out.contentType = "text/html; charset=utf-8";
            const auto it = pages.find(r.path);
            if (it == pages.end()) {
                out.status = 404;
                return out;
            }
            out.body = it->second;
            return out;
        });
    }

    // Serves the document and loads it in a browser screen of `size`.
    void openDocument(const QString& body, const QString& head = {}, QSize size = {1400, 1000})
    {
        pages[QStringLiteral("/doc")] = QStringLiteral("<!doctype html><html><head><meta charset=utf-8><title>Doc</title>%1</head>"
                                                       "<body style='margin:8px;font:16px sans-serif'>%2</body></html>")
                                            .arg(head, body)
                                            .toUtf8();
        openScreen(size);
        waitForTask(openBrowserPage(*container, docs->baseUrl().toString() + QStringLiteral("/doc")));
        waitLoaded(active(), QStringLiteral("Doc"));
    }
    // Opens the tools (docked, or the sheet on a narrow window) and waits for the DOM tree.
    BrowserDevTools* openTools()
    {
        screen->run(AppAction::browserDevTools);
        BrowserDevTools* pane = nullptr;
        waitUntil([&] {
            pane = window->findChild<BrowserDevTools*>();
            return pane != nullptr && pane->isVisible();
        });
        if (pane != nullptr) {
            waitUntil([&] { return tree() != nullptr && !tree()->rows().empty(); }, 10000);
        }
        settle();
        return pane;
    }
    BrowserDevTools* pane() const { return window->findChild<BrowserDevTools*>(); }
    InspectorPanel* panel() const { return pane() == nullptr ? nullptr : pane()->findChild<InspectorPanel*>(); }
    DomTreeView* tree() const { return panel() == nullptr ? nullptr : panel()->tree(); }
    WebInspector& inspector() { return active()->inspector(); }

    QString js(const QString& script) { return waitForTask(active()->controller()->evaluate(script)).value_or(QString()); }
    // The agent id of the first element the selector finds.
    QString idOf(const QString& selector)
    {
        const auto hits = waitForTask(inspector().search(selector));
        return hits.empty() ? QString() : hits.front().id;
    }
    std::optional<ElementDetails> select(const QString& selector) { return waitForTask(inspector().select(idOf(selector))); }
    // Counts the agent commands the page receives from now on.
    void countCalls()
    {
        js(QStringLiteral("(function(){var a=window.__qInspector;if(a.__counted)return;var c=a.call;a.__counted=1;"
                          "window.__qCalls=0;a.call=function(){window.__qCalls++;return c.apply(a,arguments);};})()"));
    }
    int calls() { return js(QStringLiteral("String(window.__qCalls)")).toInt(); }

    template <typename W = QWidget>
    W* named(const QString& name) const
    {
        for (W* w : window->findChildren<W*>(name)) {
            QmRoute* route = QmRoute::of(w);
            if (w->isVisible() && (route == nullptr || !route->isClosing())) {
                return w;
            }
        }
        return nullptr;
    }
    template <typename W = QWidget>
    W* waitNamed(const QString& name, int timeoutMs = 5000)
    {
        W* found = nullptr;
        waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            found = named<W>(name);
            return found != nullptr;
        }, timeoutMs);
        return found;
    }

    std::map<QString, QByteArray> pages;
    std::unique_ptr<RecordingHttpServer> docs;
};

} // namespace qm::test
