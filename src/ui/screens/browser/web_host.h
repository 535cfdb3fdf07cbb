#pragma once

// What the browser needs of the platform's web engine: whether one exists, and the view that shows
// a `WebPage`. The in-app host runs the pages in Qt WebEngine.

#include <QWidget>

#include "providers/provider.h"
#include "web/web_page.h"

#include <memory>

namespace qm {

class WebHost {
public:
    virtual ~WebHost() = default;
    virtual bool supported() const = 0;
    // The page view of `page`; it attaches the page's controller while it exists.
    virtual QWidget* buildView(const WebPagePtr& page, QWidget* parent) const = 0;
};

// Over Qt WebEngine, which the program loads (with its graphics context) only when the browser's
// first page opens: idle, the program holds neither. Unsupported when the web engine cannot load.
class InAppWebHost final : public WebHost {
public:
    bool supported() const override;
    QWidget* buildView(const WebPagePtr& page, QWidget* parent) const override;
};

// Builds the web view of a page. The code linked with the web engine installs it as it loads: at
// start where it is linked in (the tests), from the module "quillmere_web" beside the program
// otherwise.
using WebViewBuilder = QWidget* (*)(const WebPagePtr& page, QWidget* parent);
void installWebViewBuilder(WebViewBuilder builder);

extern const providers::Provider<std::shared_ptr<const WebHost>> webHostProvider;

} // namespace qm
