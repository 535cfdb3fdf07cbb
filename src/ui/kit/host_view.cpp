/*
 * Wraps one child widget in a layout without margins so that it fills the view; a null child
 * leaves the view empty.
 */
#include "ui/kit/host_view.h"

#include <QVBoxLayout>

namespace qm {

HostView::HostView(const QString& name, QWidget* child, QWidget* parent) : QWidget(parent), child_(child)
{
    setObjectName(name);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child != nullptr) {
        layout->addWidget(child);
    }
}

} // namespace qm
