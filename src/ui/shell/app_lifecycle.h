#pragma once

// The application's lifecycle as the app lock and the auto-lock observer see it. On this desktop
// the program is away while its window is hidden or minimised (hidden) or while the screen is
// locked (paused); shown but not the active window it is inactive, else resumed.

#include <QObject>
#include <QPointer>

#include "providers/provider.h"

#include <chrono>
#include <functional>
#include <memory>

class QWidget;

namespace qm {

class ScreenLockMonitor;

enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

class AppLifecycle : public QObject {
    Q_OBJECT
public:
    AppLifecycleState state() const { return state_; }
    // Emits `changed` when the state differs.
    void set(AppLifecycleState state);

    // Follows `window` and the screen lock from now on; a later call replaces both.
    void follow(QWidget* window, std::shared_ptr<ScreenLockMonitor> screenLock);
    // The state `window` and the screen lock give.
    static AppLifecycleState stateOf(const QWidget* window, bool screenLocked);

Q_SIGNALS:
    void changed(AppLifecycleState state);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();

    AppLifecycleState state_ = AppLifecycleState::resumed;
    QPointer<QWidget> window_;
    std::shared_ptr<ScreenLockMonitor> screenLock_;
};

// One per provider container; the main window makes it follow itself.
extern const providers::Provider<std::shared_ptr<AppLifecycle>> appLifecycleProvider;

// The monotonic clock absences are measured with; tests give a fake one.
using LifecycleClock = std::function<std::chrono::steady_clock::time_point()>;
extern const providers::Provider<LifecycleClock> lifecycleClockProvider;

} // namespace qm
