/*
 * Sorts widths into three classes; each threshold belongs to the wider class, so 1024 is wide,
 * 1023.5 medium, 600 medium and 599 narrow.
 */
#include "ui/kit/width_class.h"

#include <QWidget>

namespace qm {

WidthClass widthClassFor(double logicalWidth)
{
    if (logicalWidth >= 1024) {
        return WidthClass::wide;
    }
    return logicalWidth >= 600 ? WidthClass::medium : WidthClass::narrow;
}

WidthClass widthClassOf(const QWidget* view)
{
    const QWidget* window = view->window();
    return widthClassFor(window != nullptr ? window->width() : view->width());
}

} // namespace qm
