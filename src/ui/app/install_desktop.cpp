#include "ui/app/install_desktop.h"

#include "ui/kit/platform/widget_platform.h"

#include <QApplication>

namespace qm {

void installDesktopIntegration(QWidget& mainWindow, PlatformServices& services, StartupHooks& hooks)
{
    installWidgetPlatform(services, &mainWindow);
    hooks.desktop = RealDesktopIntegration::Parts{services.window, services.tray, services.preferences,
                                                  RealDesktopIntegration::defaultTrayIconPath(), {}};
    hooks.notifications = services.notifications;
    QApplication::setQuitOnLastWindowClosed(false);
}

} // namespace qm
