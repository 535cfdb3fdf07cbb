/*
 * Maps a chosen tab to a newly built view widget, with one switch for the tools and one for the
 * element details. A tab that has no view here gets a bare QWidget, so the callers receive a
 * widget for every tab value. The parent passed in owns the result.
 */
#include "ui/screens/browser/browser_devtools_views.h"

#include "ui/screens/browser/browser_devtools_tools.h"
#include "ui/screens/browser/browser_inspector_tabs.h"

namespace qm {

QWidget* makeToolView(DevTool tool, const WebPagePtr& page, QWidget* parent)
{
    switch (tool) {
    case DevTool::console: return new ConsoleView(page, parent);
    case DevTool::network: {
        auto* view = new NetworkView(page, parent);
        // The view holds its page: the connection that ends with the view never outlives it.
        QObject::connect(view, &NetworkView::openTabPicked, view, [page = page.get()](const QString& address) {
            // Looked up at the moment of the click, so a handler put on the page after this view
            // was built still works, and an unset one is skipped.
            if (page->onOpenTab) {
                page->onOpenTab(address);
            }
        });
        return view;
    }
    case DevTool::storage: return new StorageView(page, parent);
    case DevTool::performance: return new PerformanceView(page, parent);
    case DevTool::source: return new SourceView(page, parent);
    case DevTool::inspector: break;
    }
    return new QWidget(parent);
}

QWidget* makeDetailView(DetailTab tab, const std::optional<ElementDetails>& details, const WebPagePtr& page,
                        QWidget* parent)
{
    switch (tab) {
    case DetailTab::computed: return new ComputedView(details, page, parent);
    case DetailTab::variables: return new VariablesView(details, page, parent);
    case DetailTab::box: return new BoxView(details, page, parent);
    case DetailTab::layout: return new LayoutView(details, page, parent);
    case DetailTab::fonts: return new FontsView(details, page, parent);
    case DetailTab::animations: return new AnimationsView(details, page, parent);
    case DetailTab::a11y: return new A11yView(details, page, parent);
    case DetailTab::listeners: return new ListenersView(details, page, parent);
    // The switch has no default label, so a compiler that checks enum switches can point out a tab
    // added later.
    case DetailTab::rules: break;
    }
    return new QWidget(parent);
}

} // namespace qm
