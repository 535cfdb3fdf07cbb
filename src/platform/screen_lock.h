#pragma once

// Whether the desktop's screen is locked: the session's screen saver or login manager says so.

#include <QDBusConnection>
#include <QObject>

namespace qm {

class ScreenLockMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool locked() const { return locked_; }

Q_SIGNALS:
    void lockedChanged(bool locked);

protected:
    void setLocked(bool locked);

private:
    bool locked_ = false;
};

// Listens to org.freedesktop.ScreenSaver on the session bus and to this login session of logind
// on the system bus, each only when present; with neither the screen never counts as locked.
class DbusScreenLockMonitor final : public ScreenLockMonitor {
    Q_OBJECT
public:
    DbusScreenLockMonitor(QDBusConnection sessionBus, QDBusConnection systemBus, QObject* parent = nullptr);

private Q_SLOTS:
    void screenSaverActive(bool active);
    void sessionLocked();
    void sessionUnlocked();

private:
    void update();

    bool saverActive_ = false;
    bool sessionLocked_ = false;
};

// A screen lock that tests set by hand.
class FakeScreenLockMonitor final : public ScreenLockMonitor {
    Q_OBJECT
public:
    using ScreenLockMonitor::ScreenLockMonitor;
    void set(bool locked) { setLocked(locked); }
};

} // namespace qm
