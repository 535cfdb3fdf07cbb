/*
 * Picks out the key events meant for a visible screen, judging by the receiver and the current
 * focus.
 */
#include "ui/screens/common/screen_keys.h"

#include <QApplication>
#include <QWidget>

namespace qm {

QKeyEvent* screenKeyEvent(QWidget* screen, QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) {
        return nullptr;
    }
    QWidget* focus = QApplication::focusWidget();
    const bool forScreen = watched == screen || (watched == focus && focus != nullptr && screen->isAncestorOf(focus));
    if (!forScreen || !screen->isVisible()) {
        return nullptr;
    }
    // Qt delivers both accepted types as QKeyEvent, so the cast holds.
    return static_cast<QKeyEvent*>(event);
}

} // namespace qm
