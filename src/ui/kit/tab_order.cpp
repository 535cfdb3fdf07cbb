/*
 * Moves late-built controls to their place in the focus chain by collecting the Tab stops among
 * them, finding the stop before the anchor and linking them on from there.
 */
#include "ui/kit/tab_order.h"

#include <QWidget>

namespace qm {

namespace {

bool takesTab(const QWidget* widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) != 0;
}

} // namespace

void placeInTabOrder(QWidget* anchor, const QList<QWidget*>& controls)
{
    if (anchor == nullptr) {
        return;
    }
    QList<QWidget*> order;
    for (QWidget* control : controls) {
        if (control == nullptr) {
            continue;
        }
        if (takesTab(control)) {
            order.append(control);
        }
        // Insides follow their parent in the chain, so the walk ends at the first widget outside
        // `control`.
        for (QWidget* w = control->nextInFocusChain(); w != control && control->isAncestorOf(w);
             w = w->nextInFocusChain()) {
            if (takesTab(w)) {
                order.append(w);
            }
        }
    }
    QWidget* const window = anchor->window();
    QWidget* previous = anchor->previousInFocusChain();
    // The moved widgets themselves are skipped, as linking them after one of their own would be
    // circular. Reaching the window or the anchor means no stop comes before, and the order stays
    // as it was.
    while (previous != anchor && previous != window &&
           (!takesTab(previous) || anchor->isAncestorOf(previous) || order.contains(previous))) {
        previous = previous->previousInFocusChain();
    }
    if (previous == anchor || previous == window) {
        return;
    }
    for (QWidget* w : order) {
        QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

} // namespace qm
