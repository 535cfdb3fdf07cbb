#pragma once

// A page controller that records what it was asked, and a preferences store in memory.

#include "web/browser_prefs.h"
#include "web/browser_tabs.h"
#include "web/web_page.h"

#include "support/manual_clock.h"

#include <QElapsedTimer>
#include <QStringList>

#include <stdexcept>

namespace qm::test {

class RecordingPageController final : public PageController {
public:
    QStringList calls;
    std::optional<QString> answer;
    bool fail = false;
    // When set, answers each script in place of `answer` (and may throw); `times` has when each came.
    std::function<std::optional<QString>(const QString&)> respond;
    QList<qint64> times;
    QElapsedTimer clock;

    RecordingPageController() { clock.start(); }

    void loadUrl(const QString& address) override { calls << QStringLiteral("load ") + address; }
    void goBack() override { calls << QStringLiteral("back"); }
    void goForward() override { calls << QStringLiteral("forward"); }
    void reload() override { calls << QStringLiteral("reload"); }
    void stopLoading() override { calls << QStringLiteral("stop"); }
    QCoro::Task<std::optional<QString>> evaluate(QString script) override
    {
        calls << QStringLiteral("eval ") + script;
        times << clock.elapsed();
        if (fail) {
            throw std::runtime_error("ReferenceError: nope is not defined");
        }
        if (respond) {
            std::optional<QString> out = respond(script);
            co_return out;
        }
        co_return answer;
    }
    void setDark(bool dark) override { calls << QStringLiteral("dark %1").arg(dark); }
    void setUserAgent(std::optional<QString> ua) override { calls << QStringLiteral("ua ") + ua.value_or(QStringLiteral("-")); }
    void zoomBy(double factor) override { calls << QStringLiteral("zoom %1").arg(factor); }
    void clearCookies(QString address) override { calls << QStringLiteral("cookies ") + address; }
    void clearCache() override { calls << QStringLiteral("cache"); }
    QCoro::Task<std::optional<QString>> getHtml() override { co_return std::nullopt; }
    void find(QString text) override { calls << QStringLiteral("find ") + text; }
    void clearMatches() override { calls << QStringLiteral("clear"); }
};

class MemoryPrefsStore final : public BrowserPrefsStore {
public:
    QMap<QString, QString> values;
    QStringList writes; // "key=text", in order

    // A copy: GCC 12 moves a member named in `co_return`, which emptied the store at its first read.
    QCoro::Task<QMap<QString, QString>> read() override { co_return QMap<QString, QString>(values); }
    bool failWrites = false; // a full disk: nothing is stored

    QCoro::Task<bool> write(QString key, QString text) override
    {
        writes << key + QLatin1Char('=') + text;
        if (failWrites) {
            co_return false;
        }
        if (text.isEmpty()) {
            values.remove(key);
        } else {
            values.insert(key, text);
        }
        co_return true;
    }
};

} // namespace qm::test
