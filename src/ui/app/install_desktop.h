#pragma once

#include "platform/platform_services.h"
#include "ui/app/boot.h"

class QWidget;

namespace qm {

// Makes the main window's desktop facilities (window manager, tray) and hands them, with the
// notification facility, to start-up, which gives them to every provider container. From then on
// only the quit gate ends the program: closing the last window no longer does.
void installDesktopIntegration(QWidget& mainWindow, PlatformServices& services, StartupHooks& hooks);

} // namespace qm
