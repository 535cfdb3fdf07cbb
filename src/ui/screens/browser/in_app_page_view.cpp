// The part of the browser that links the web engine: built into the module the program loads
// with the browser's first page, and linked directly into the tests.
#include "ui/screens/browser/in_app_page_view.h"

#include "ui/kit/qm.h"
#include "web/engine_page.h"

#include <QVBoxLayout>
#include <QWebEngineView>

namespace qm {
namespace {

QWidget* buildInAppPageView(const WebPagePtr& page, QWidget* parent)
{
    return new InAppPageView(page, parent);
}

// Loading this code makes the view available.
[[maybe_unused]] const bool builderInstalled = (installWebViewBuilder(&buildInAppPageView), true);

} // namespace

InAppPageView::InAppPageView(WebPagePtr page, QWidget* parent) : QWidget(parent), page_(std::move(page))
{
    setObjectName(QStringLiteral("web-") + page_->id());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new QWebEngineView(this);
    enginePage_ = new EnginePage(page_, view_);
    view_->setPage(enginePage_);
    view_->setAccessibleName(page_->displayTitle());
    layout->addWidget(view_);
    connect(&QmThemeHost::instance(), &QmThemeHost::themeChanged, this, &InAppPageView::followTheme);
    followTheme();
}

InAppPageView::~InAppPageView()
{
    // The page goes before the view that shows it.
    view_->setPage(nullptr);
    delete enginePage_;
}

void InAppPageView::followTheme()
{
    page_->autoDark.set(qm(this).colors.isDark());
}

} // namespace qm
