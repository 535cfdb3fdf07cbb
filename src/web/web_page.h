#pragma once

// One browser tab: what the browser views draw (address, title, load state, console, resources,
// picking, colour scheme) and the page controller through which every action reaches the web
// engine. Views work on a `WebPage` only, never on the engine directly.

#include "core/observable.h"
#include "web/web_inspector.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

enum class ConsoleLevel { input, result, log, info, debug, warn, error };

struct ConsoleEntry {
    ConsoleLevel level = ConsoleLevel::log;
    QString text;
    bool operator==(const ConsoleEntry&) const = default;
};

// One resource of the page; `kind` is the initiator or entry type ("document", "script", "img"…).
struct ResourceEntry {
    QString url;
    QString kind;
    std::optional<double> durationMs;
    std::optional<int> status;
    bool operator==(const ResourceEntry&) const = default;
};

// The element the page agent reported through the pick handler.
using InspectedElement = QJsonObject;

// One cookie of the page's site as the storage view lists it.
struct WebCookie {
    QString name;
    QString value;
    std::optional<QString> domain;
    std::optional<QString> path;
    // None: a session cookie.
    std::optional<QDateTime> expires;
    bool secure = false;
    bool httpOnly = false;
    bool operator==(const WebCookie&) const = default;
};

enum class WebColorScheme { automatic, light, dark };
enum class WebStorageKind { local, session };

// What the page view's web engine offers. Every call acts on the one page it was made for.
class PageController {
public:
    virtual ~PageController() = default;

    virtual void loadUrl(const QString& address) = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual void reload() = 0;
    virtual void stopLoading() = 0;
    // The script's value as text; none for undefined and null. Throws with the script's error.
    virtual QCoro::Task<std::optional<QString>> evaluate(QString script) = 0;
    virtual void setDark(bool dark) = 0;
    // None: the engine's own user agent.
    virtual void setUserAgent(std::optional<QString> userAgent) = 0;
    // 1.1 larger, 1/1.1 smaller, 0 back to 100 %.
    virtual void zoomBy(double factor) = 0;
    // Deletes the cookies of the address's site.
    virtual void clearCookies(QString address) = 0;
    virtual void clearCache() = 0;
    // The cookies of the address's site, in the store's order. A controller without a cookie
    // store (a recording one in tests) has none and changes none.
    virtual QCoro::Task<std::vector<WebCookie>> getCookies(QString address)
    {
        Q_UNUSED(address);
        co_return std::vector<WebCookie>{};
    }
    // Sets the cookie `name` of the address's site; completes once the store holds it.
    virtual QCoro::Task<> setCookie(QString address, QString name, QString value)
    {
        Q_UNUSED(address);
        Q_UNUSED(name);
        Q_UNUSED(value);
        co_return;
    }
    // Deletes every cookie `name` of the address's site; completes once the store let them go.
    virtual QCoro::Task<> deleteCookie(QString address, QString name)
    {
        Q_UNUSED(address);
        Q_UNUSED(name);
        co_return;
    }
    virtual QCoro::Task<std::optional<QString>> getHtml() = 0;
    // Finds and highlights every match of `text`.
    virtual void find(QString text) = 0;
    virtual void clearMatches() = 0;
};

class WebPage : public std::enable_shared_from_this<WebPage> {
public:
    static constexpr int consoleLimit = 500;
    static constexpr int resourceLimit = 2000;

    WebPage(QString id, QString initialUrl);
    ~WebPage();
    WebPage(const WebPage&) = delete;
    WebPage& operator=(const WebPage&) = delete;

    const QString& id() const { return id_; }

    Observable<QString> url;
    Observable<QString> title;
    Observable<int> progress{0};
    Observable<bool> loading{false};
    Observable<bool> canGoBack{false};
    Observable<bool> canGoForward{false};
    Observable<std::optional<QString>> errorText;
    Observable<std::vector<ConsoleEntry>> console;
    Observable<std::vector<ResourceEntry>> resources;
    // How many of the oldest entries left `resources` since it was last emptied.
    Observable<int> resourcesDropped{0};
    Observable<std::optional<InspectedElement>> picked;
    Observable<bool> picking{false};
    Observable<bool> preserveLog{true};
    Observable<WebColorScheme> colorScheme{WebColorScheme::automatic};
    // What the automatic scheme resolves to now (the application's theme).
    Observable<bool> autoDark{false};

    // The address the page view loads when it is made.
    const QString& initialUrl() const { return initialUrl_; }
    // Whether the page's engine keeps its cookies, storage and cache in memory only, apart from
    // the profile the browser keeps on disk. Set by the tab list before a view exists.
    bool offTheRecord() const { return offTheRecord_; }
    void setOffTheRecord(bool offTheRecord) { offTheRecord_ = offTheRecord; }
    // Told by the page view after each visit: the address and the title.
    std::function<void(const QString& address, const QString& title)> onVisit;
    // Set by the tab list: opens an address in a new tab (the network view's "open in a tab").
    std::function<void(const QString& address)> onOpenTab;

    // Set by the page view once its engine exists; none before and after.
    const std::shared_ptr<PageController>& controller() const { return controller_; }
    void attach(std::shared_ptr<PageController> controller);
    // Drops `controller` when it is the attached one (a view going away leaves a newer one).
    void detach(const PageController* controller);

    // The title, else the host of the address, else "".
    QString displayTitle() const;
    bool effectiveDark() const;

    void open(const QString& text);
    void goBack();
    void goForward();
    void reload();
    void stop();
    void setColorScheme(WebColorScheme scheme);
    void startPicking();
    void stopPicking();
    // The user clicked the element at `path` (a selector from the root, child by child) while
    // picking, as the program's own script in the page saw it. Taken once per pick, and only while
    // picking: ends picking, then the agent's details of that element become `picked` and the
    // element is selected.
    QCoro::Task<> pickAt(QString path);

    // The page's inspector driver, made on first use.
    WebInspector& inspector();

    // Runs a script from the console: the input line, then its result or its error.
    QCoro::Task<> evaluate(QString source);
    void addConsole(ConsoleLevel level, const QString& text);
    void clearConsole();
    // A new document starts: its own entry will lead what it loads.
    void beginResourceLoad();
    // Appends the entry (a document's own entry goes before what it loaded); past
    // `resourceLimit` the oldest entries leave and `resourcesDropped` counts them.
    void addResource(ResourceEntry entry);
    void clearResources();

    // The page's web storage, in the page's order; empty without a page or an answer.
    QCoro::Task<QList<std::pair<QString, QString>>> storage(WebStorageKind kind);
    QCoro::Task<> setStorage(WebStorageKind kind, QString key, QString value);
    QCoro::Task<> removeStorage(WebStorageKind kind, QString key);
    QCoro::Task<> clearStorage(WebStorageKind kind);

    // The tab is gone: the controller is dropped and nothing may use the page afterwards.
    void dispose();
    bool disposed() const { return disposed_; }

private:
    QString id_;
    QString initialUrl_;
    std::shared_ptr<PageController> controller_;
    std::unique_ptr<WebInspector> inspector_;
    bool disposed_ = false;
    // Where the current document's entries start in `resources`.
    size_t loadStart_ = 0;
    bool offTheRecord_ = false;
};

using WebPagePtr = std::shared_ptr<WebPage>;

} // namespace qm
