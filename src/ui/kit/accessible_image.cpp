/*
 * Gives marked widgets an accessibility interface with the graphic role, through a factory that
 * recognises them by a dynamic property.
 */
#include "ui/kit/accessible_image.h"

#include "ui/kit/widget_of.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace qm {
namespace {

constexpr const char* imageProperty = "qmAccessibleImage";

class ImageAccessible : public QAccessibleWidget {
public:
    explicit ImageAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Graphic) {}

    // The name is read at each query, so a widget named after it was marked stops being hidden.
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Unnamed marks are decoration.
        if (widget()->accessibleName().isEmpty()) {
            s.invisible = true;
        }
        return s;
    }
};

QAccessibleInterface* imageFactory(const QString&, QObject* object)
{
    QWidget* w = widgetOf(object);
    if (w != nullptr && w->property(imageProperty).toBool()) {
        return new ImageAccessible(w);
    }
    // Null leaves the object to the other factories, so unmarked widgets keep their usual
    // interface.
    return nullptr;
}

} // namespace

void markAsAccessibleImage(QWidget* widget)
{
    // The static initializer runs once, so many marked widgets share one installed factory.
    static const bool installed = [] {
        QAccessible::installFactory(imageFactory);
        return true;
    }();
    Q_UNUSED(installed);
    widget->setProperty(imageProperty, true);
}

} // namespace qm
