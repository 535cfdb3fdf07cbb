#include "ui/screens/browser/web_host.h"

#include "ui/kit/qm.h"
#include "web/engine_page.h"

#include <QVBoxLayout>
#include <QWebEngineView>

namespace qm {

QWidget* InAppWebHost::buildView(const WebPagePtr& page, QWidget* parent) const
{
    return new InAppPageView(page, parent);
}

const state::Provider<std::shared_ptr<const WebHost>> webHostProvider{
    "webHost", [](state::Ref&) -> std::shared_ptr<const WebHost> {
        static const auto host = std::make_shared<const InAppWebHost>();
        return host;
    }};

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
