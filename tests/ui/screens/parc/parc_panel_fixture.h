#pragma once

// The library's side panel as the wide layout gives it, for tests that mount sections themselves.

#include "ui/screens/parc/parc_panel.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace qm::test {

// Shows each view in a column at the right of the window `window` holds when it shows, replacing the
// one in `shown`.
inline ParcPanel columnPanel(const std::unique_ptr<QWidget>& window, QPointer<QWidget>& shown)
{
    ParcPanel panel;
    panel.widthClass = WidthClass::wide;
    panel.show = [&window, &shown](QWidget* view) {
        delete shown.data();
        shown = view;
        if (view) {
            view->setParent(window.get());
            view->setGeometry(window->width() - 360, 0, 360, window->height());
            view->show();
        }
    };
    panel.close = [&shown] { delete shown.data(); };
    return panel;
}

} // namespace qm::test
