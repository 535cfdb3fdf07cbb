/*
 * Copies the platform's desktop facilities into the start-up hooks and changes when Qt quits.
 */
#include "ui/app/install_desktop.h"

#include <QApplication>

namespace qm {

void installDesktopIntegration(const PlatformServices& services, StartupHooks& hooks)
{
    // AppStartup takes its hooks by value, so fill them before constructing it.
    hooks.desktop = RealDesktopIntegration::Parts{services.window, services.tray, services.preferences,
                                                  RealDesktopIntegration::defaultTrayIconPath(), {}};
    hooks.notifications = services.notifications;
    hooks.fileDrop = services.fileDrop;
    QApplication::setQuitOnLastWindowClosed(false);
}

} // namespace qm
