/*
 * Turns window events and the screen lock's signal into one lifecycle state. Both sources end in
 * update(), which works the state out afresh through stateOf() and passes it to set(), so repeated
 * events emit nothing.
 */
#include "ui/shell/app_lifecycle.h"

#include "platform/screen_lock.h"

#include <QEvent>
#include <QWidget>

namespace qm {

void AppLifecycle::set(AppLifecycleState state)
{
    if (state != state_) {
        // Stored before the signal, so a slot that calls state() already reads the new value.
        state_ = state;
        Q_EMIT changed(state);
    }
}

AppLifecycleState AppLifecycle::stateOf(const QWidget* window, bool screenLocked)
{
    // The lock is tested first: a locked screen gives paused even with a null or minimised window.
    if (screenLocked) {
        return AppLifecycleState::paused;
    }
    if (window == nullptr) {
        return AppLifecycleState::detached;
    }
    // Qt still reports a minimised window as visible, hence the second test.
    if (!window->isVisible() || window->isMinimized()) {
        return AppLifecycleState::hidden;
    }
    return window->isActiveWindow() ? AppLifecycleState::resumed : AppLifecycleState::inactive;
}

void AppLifecycle::follow(QWidget* window, std::shared_ptr<ScreenLockMonitor> screenLock)
{
    if (window_) {
        window_->removeEventFilter(this);
    }
    if (screenLock_) {
        disconnect(screenLock_.get(), nullptr, this, nullptr);
    }
    window_ = window;
    screenLock_ = std::move(screenLock);
    if (window_) {
        window_->installEventFilter(this);
    }
    if (screenLock_) {
        connect(screenLock_.get(), &ScreenLockMonitor::lockedChanged, this, [this] { update(); });
    }
    // Takes in the present state at once instead of waiting for the next event.
    update();
}

bool AppLifecycle::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
        update();
        break;
    default:
        break;
    }
    // The base returns false, so the window still receives the event.
    return QObject::eventFilter(watched, event);
}

void AppLifecycle::update()
{
    set(stateOf(window_, screenLock_ && screenLock_->locked()));
}

const providers::Provider<std::shared_ptr<AppLifecycle>> appLifecycleProvider{
    "appLifecycle", [](providers::Ref&) { return std::make_shared<AppLifecycle>(); }};

const providers::Provider<LifecycleClock> lifecycleClockProvider{
    "lifecycleClock", [](providers::Ref&) -> LifecycleClock { return [] { return std::chrono::steady_clock::now(); }; }};

} // namespace qm
