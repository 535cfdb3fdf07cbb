#pragma once

// A real engine page in a shown 800×600 view, loading small fixture pages served on 127.0.0.1,
// with the page's inspector and a way to run a script in the page.

#include "support/recording_http_server.h"
#include "support/wait.h"
#include "support/wait_task.h"
#include "web/engine_page.h"
#include "web/web_page.h"

#include <QJsonDocument>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace qm::test {

class InspectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        useOffTheRecordBrowserProfile();
        server = std::make_unique<RecordingHttpServer>([this](const RecordedRequest& r) -> std::optional<FakeResponse> {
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
    void TearDown() override
    {
        view.reset();
        if (page) {
            page->dispose();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Serves `body` (inside a bare document with `head`) at `path` and loads it.
    void load(const QString& body, const QString& head = {}, const QString& path = QStringLiteral("/page"))
    {
        pages[path] = QStringLiteral("<!doctype html><html><head><meta charset=utf-8>%1</head>"
                                     "<body style='margin:0'>%2</body></html>")
                          .arg(head, body)
                          .toUtf8();
        page = std::make_shared<WebPage>(QStringLiteral("web-1"), QString());
        view = std::make_unique<QWebEngineView>();
        view->resize(800, 600);
        engine = new EnginePage(page, view.get());
        view->setPage(engine);
        view->show();
        // Later loads (a refused navigation) finish too, after this frame is gone.
        auto done = std::make_shared<bool>(false);
        QObject::connect(engine, &QWebEnginePage::loadFinished, view.get(), [done](bool) { *done = true; });
        engine->load(QUrl(server->baseUrl().toString() + path));
        ASSERT_TRUE(waitUntil([&] { return *done; }, 20000)) << "the fixture page did not load";
        ASSERT_TRUE(waitUntil([&] { return js(QStringLiteral("innerWidth")) == QStringLiteral("800"); }, 10000));
    }

    // The script's value as text ("" for undefined and null).
    QString js(const QString& script) { return waitForTask(page->controller()->evaluate(script)).value_or(QString()); }
    // A raw agent command, answered as JSON.
    QJsonValue agent(const QString& command, const QJsonObject& args = {})
    {
        return waitForTask(page->inspector().call(command, args));
    }
    QString idOf(const QString& selector)
    {
        // Ids are given on listing; searching by selector lists the element.
        const auto hits = waitForTask(page->inspector().search(selector));
        return hits.empty() ? QString() : hits.front().id;
    }

    std::map<QString, QByteArray> pages;
    std::unique_ptr<RecordingHttpServer> server;
    WebPagePtr page;
    std::unique_ptr<QWebEngineView> view;
    EnginePage* engine = nullptr;
};

} // namespace qm::test
