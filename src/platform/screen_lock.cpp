/*
 * Joins two independent lock reports from D-Bus into one state. Each slot notes the last word of
 * its own source, then `update` combines both and `setLocked` signals only a real change.
 */
#include "platform/screen_lock.h"

namespace qm {

void ScreenLockMonitor::setLocked(bool locked)
{
    if (locked != locked_) {
        // Stored before the signal, so a receiver that asks `locked()` gets the new value.
        locked_ = locked;
        Q_EMIT lockedChanged(locked);
    }
}

DbusScreenLockMonitor::DbusScreenLockMonitor(QDBusConnection sessionBus, QDBusConnection systemBus, QObject* parent)
    : ScreenLockMonitor(parent)
{
    if (sessionBus.isConnected()) {
        // Desktops publish the interface under either path.
        for (const QString& path : {QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("/ScreenSaver")}) {
            // The slot is named by text: a changed name or parameter breaks the link at run time,
            // not when compiling.
            sessionBus.connect(QStringLiteral("org.freedesktop.ScreenSaver"), path, QStringLiteral("org.freedesktop.ScreenSaver"),
                               QStringLiteral("ActiveChanged"), this, SLOT(screenSaverActive(bool)));
        }
    }
    if (systemBus.isConnected()) {
        const QString service = QStringLiteral("org.freedesktop.login1");
        const QString path = QStringLiteral("/org/freedesktop/login1/session/auto");
        const QString interface = QStringLiteral("org.freedesktop.login1.Session");
        systemBus.connect(service, path, interface, QStringLiteral("Lock"), this, SLOT(sessionLocked()));
        systemBus.connect(service, path, interface, QStringLiteral("Unlock"), this, SLOT(sessionUnlocked()));
    }
}

void DbusScreenLockMonitor::screenSaverActive(bool active)
{
    saverActive_ = active;
    update();
}

void DbusScreenLockMonitor::sessionLocked()
{
    sessionLocked_ = true;
    update();
}

void DbusScreenLockMonitor::sessionUnlocked()
{
    sessionLocked_ = false;
    update();
}

void DbusScreenLockMonitor::update()
{
    // When the saver ends while the session is still locked, false or true stays true and nothing
    // is emitted.
    setLocked(saverActive_ || sessionLocked_);
}

} // namespace qm
