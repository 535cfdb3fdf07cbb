/*
 * Shows an inspector view in one of three ways by width class: inline through a callback when
 * wide, in a sheet when medium, otherwise as a full page over the window. show() takes over the
 * view and, for the two routes, finishes only when the route's awaiter does. close() undoes
 * whichever form was used.
 */
#include "ui/screens/parc/inspector_host.h"

#include "ui/kit/qm.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_route.h"

#include <QPainter>
#include <QVBoxLayout>

namespace qm {

namespace {

// A full page over the window: the page covers everything, so no barrier shows around it.
class ParcPageRoute : public QmRoute {
public:
    ParcPageRoute(QWidget* window, QWidget* view)
        : QmRoute(window, true, qm(window).colors.background, qm(window).motion.duration(180))
    {
        open(new QmRouteSurface(new ParcFullPage(view), 0, Qt::Edges(), false, this));
    }

protected:
    // Slides the page up as it opens: it sits 24 pixels low at t = 0, 12 at t = 0.5 and in place
    // at t = 1.
    QRect surfaceGeometry(double t) const override { return rect().translated(0, static_cast<int>((1.0 - t) * 24)); }
};

} // namespace

InspectorHost::InspectorHost(WidthClass widthClass, ShowCallback show)
    : widthClass_(widthClass), show_(std::move(show))
{
}

// Passing null clears the inline place. With no callback there is nobody to take the view, so it
// is deleted here.
void InspectorHost::showInline(QWidget* view) const
{
    if (show_) {
        show_(view);
    } else if (view != nullptr) {
        view->deleteLater();
    }
}

QCoro::Task<> InspectorHost::show(QWidget* context, QWidget* view)
{
    // Inline views have no route to wait for, so the task ends at once, while the view is still
    // showing.
    if (widthClass_ == WidthClass::wide) {
        showInline(view);
        co_return;
    }
    if (context == nullptr || context->window() == nullptr) {
        delete view;
        co_return;
    }
    QmRoute* route = nullptr;
    if (widthClass_ == WidthClass::medium) {
        QmSheetOptions options;
        options.width = sheetWidth;
        // Guards against the view being destroyed before the sheet asks for its content; the
        // builder then returns null.
        QPointer<QWidget> content(view);
        route = openQmSheet(context, [content](QmRoute&) -> QWidget* { return content.data(); }, options);
    } else {
        route = new ParcPageRoute(context->window(), view);
    }
    // No route took the view, so it must be deleted here.
    if (route == nullptr) {
        delete view;
        co_return;
    }
    route_ = route;
    // The awaiter outlives the route; the host may not, so nothing of it is touched after the wait.
    QmRouteAwaiter awaiter = route->awaiter();
    co_await awaiter;
}

QmRoute* InspectorHost::openRoute() const
{
    return route_.data();
}

void InspectorHost::close(QWidget* context)
{
    if (widthClass_ == WidthClass::wide) {
        showInline(nullptr);
        return;
    }
    // The route that holds the context comes first, so a view closes its own route even if another
    // was opened later. The last opened one is the fallback.
    QmRoute* route = context != nullptr ? QmRoute::of(context) : nullptr;
    if (route == nullptr) {
        route = route_.data();
    }
    if (route != nullptr) {
        route->pop();
    }
}

ParcFullPage::ParcFullPage(QWidget* view, QWidget* parent) : QWidget(parent), view_(view)
{
    auto* layout = new QVBoxLayout(this);
    // The safe area: nothing on the desktop besides the page's own edge.
    layout->setContentsMargins(0, 0, 0, 0);
    if (view != nullptr) {
        layout->addWidget(view);
    }
}

void ParcFullPage::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), qm(this).colors.background);
}

} // namespace qm
