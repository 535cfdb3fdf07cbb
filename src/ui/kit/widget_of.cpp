/*
 * Checks the widget flag that QObject itself keeps, so the static cast needs no run-time type
 * information.
 */
#include "ui/kit/widget_of.h"

#include <QWidget>

namespace qm {

__attribute__((no_sanitize("vptr"))) QWidget* widgetOf(QObject* object)
{
    return object != nullptr && object->isWidgetType() ? static_cast<QWidget*>(object) : nullptr;
}

} // namespace qm
