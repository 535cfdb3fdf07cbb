/*
 * Drives one top-level widget through a guarded pointer and turns its close events into
 * closeRequested. The pointer clears itself when Qt deletes the widget, so the methods that reach
 * the widget test it first and otherwise do nothing or return an empty value. The constructor is
 * the exception: it needs a live window.
 */
#include "ui/kit/platform/widget_window_manager.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

namespace qm {

WidgetWindowManager::WidgetWindowManager(QWidget* window, QObject* parent) : WindowManager(parent), window_(window)
{
    window_->installEventFilter(this);
}

void WidgetWindowManager::setMinimumSize(QSize size)
{
    if (window_) {
        window_->setMinimumSize(size);
    }
}

QSize WidgetWindowManager::size() const
{
    return window_ ? window_->size() : QSize();
}

void WidgetWindowManager::setSize(QSize size)
{
    if (window_) {
        window_->resize(size);
    }
}

void WidgetWindowManager::center()
{
    if (!window_) {
        return;
    }
    QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    QRect frame = window_->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window_->move(frame.topLeft());
}

void WidgetWindowManager::show()
{
    if (!window_) {
        return;
    }
    if (window_->isMinimized()) {
        window_->showNormal();
    } else {
        window_->show();
    }
}

void WidgetWindowManager::hide()
{
    if (window_) {
        window_->hide();
    }
}

void WidgetWindowManager::focus()
{
    if (window_) {
        window_->raise();
        window_->activateWindow();
    }
}

bool WidgetWindowManager::isVisible() const
{
    return window_ && window_->isVisible();
}

void WidgetWindowManager::destroy()
{
    if (!window_) {
        return;
    }
    // Set before close(), which delivers the Close event at once: eventFilter then lets it through
    // even with prevent-close on and emits no closeRequested.
    destroying_ = true;
    window_->close();
}

bool WidgetWindowManager::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && event->type() == QEvent::Close && !destroying_) {
        // Copied before the signal, since a slot may call setPreventClose; the returned answer
        // still matches the ignore() already done.
        const bool keep = preventClose_;
        if (keep) {
            event->ignore();
        }
        Q_EMIT closeRequested();
        return keep;
    }
    return WindowManager::eventFilter(watched, event);
}

} // namespace qm
