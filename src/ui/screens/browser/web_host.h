#pragma once

// What the browser needs of the platform's web engine: whether one exists, and the view that shows
// a `WebPage`. The in-app host runs the pages in Qt WebEngine.

#include <QWidget>

#include "state/provider.h"
#include "web/web_page.h"

#include <memory>

class QWebEngineView;

namespace qm {

class EnginePage;

class WebHost {
public:
    virtual ~WebHost() = default;
    virtual bool supported() const = 0;
    // The page view of `page`; it attaches the page's controller while it exists.
    virtual QWidget* buildView(const WebPagePtr& page, QWidget* parent) const = 0;
};

class InAppWebHost final : public WebHost {
public:
    bool supported() const override { return true; }
    QWidget* buildView(const WebPagePtr& page, QWidget* parent) const override;
};

extern const state::Provider<std::shared_ptr<const WebHost>> webHostProvider;

// The web view of one page. Its object name is "web-" followed by the page id; the page's
// automatic colour scheme follows the application's theme.
class InAppPageView : public QWidget {
    Q_OBJECT
public:
    InAppPageView(WebPagePtr page, QWidget* parent = nullptr);
    ~InAppPageView() override;

    QWebEngineView* view() const { return view_; }
    EnginePage* enginePage() const { return enginePage_; }
    const WebPagePtr& page() const { return page_; }

private:
    void followTheme();

    WebPagePtr page_;
    QWebEngineView* view_ = nullptr;
    EnginePage* enginePage_ = nullptr;
};

} // namespace qm
