#pragma once

// The web engine behind one browser tab: a page of the browser's profile whose console, load state
// and history keep a `WebPage` current, and the page controller over it.

// moc reads <concepts> badly when it comes before Qt's own headers.
#include <QObject>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInfo>

#include "web/web_page.h"

#include <memory>
#include <optional>

class QWebEngineProfile;

namespace qm {

// Call before the first page is made: the engine's sandbox cannot start as root, so a process
// run as root (CI) starts it without.
void prepareWebEngine();

// The profile the browser's tabs share (cookies, cache, storage): kept under the application's
// data folder, or, for pages that are off the record, one in memory only. Every page is off the
// record once asked before the first page is made (tests).
QWebEngineProfile* browserProfile(bool offTheRecord);
void useOffTheRecordBrowserProfile();

// Whether a document opened from a file may load `target`: only the stylesheets, scripts, images,
// fonts, media and frames of its own folder, each by its kind of file. Its scripts read no file
// (fetch and XHR are refused even there) and reach no network. Documents from anywhere else are
// not limited here.
bool localDocumentMayLoad(const QUrl& document, const QUrl& target, QWebEngineUrlRequestInfo::ResourceType type);

class EnginePage : public QWebEnginePage {
    Q_OBJECT
public:
    // The page binds itself to `page` and attaches its controller; it detaches when it goes.
    EnginePage(WebPagePtr page, QObject* parent = nullptr);
    ~EnginePage() override;

    const WebPagePtr& webPage() const { return page_; }
    std::optional<QString> userAgentOverride() const { return userAgent_; }
    void setUserAgentOverride(std::optional<QString> userAgent);
    void setDarkRendering(bool dark);
    bool darkRendering() const { return dark_; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;

private:
    // Cleared as the page goes: the web engine answers pending scripts from its own destructor,
    // after this page's part is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    void syncHistory();
    // One entry as a script told it; with `kinds`, only of those kinds.
    void addResource(const QString& json, const QStringList& kinds = {});
    void applyDarkScript();
    // "off", "force" (asked for dark) or "page" (dark only where the page offers it).
    QString darkMode() const;

    WebPagePtr page_;
    std::shared_ptr<PageController> controller_;
    std::optional<QString> userAgent_;
    bool dark_ = false;
    QString appliedDarkMode_;
    class Interceptor;
    Interceptor* interceptor_ = nullptr;
    Subscription schemeWatch_;
    Subscription autoDarkWatch_;
    Subscription pickWatch_;
    // Tell the program's own scripts from the page's: a console line with one of these is theirs.
    const QString bridgeMarker_;
    const QString courierMarker_;
};

} // namespace qm
