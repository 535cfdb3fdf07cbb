/*
 * Sets up the widget platform for the main window first, then passes the resulting window, tray,
 * preference and notification services to the start-up hooks.
 */
#include "ui/desktop/install_desktop.h"

#include "ui/integration/platform/widget_platform.h"

#include <QApplication>

namespace qm {

void installDesktopIntegration(QWidget& mainWindow, PlatformServices& services, StartupHooks& hooks)
{
    installWidgetPlatform(services, &mainWindow);
    hooks.desktop = RealDesktopIntegration::Parts{services.window, services.tray, services.preferences,
                                                  RealDesktopIntegration::defaultTrayIconPath(), {}};
    hooks.notifications = services.notifications;
    // Qt would otherwise end the program when its last window closes.
    QApplication::setQuitOnLastWindowClosed(false);
}

} // namespace qm
