#pragma once

#include "platform/platform_services.h"
#include "ui/app/boot.h"

namespace qm {

// Hands the main window's desktop facilities (window manager, tray), with the notification
// facility, to start-up, which gives them to every provider container. From then on
// only the quit gate ends the program: closing the last window no longer does.
void installDesktopIntegration(const PlatformServices& services, StartupHooks& hooks);

} // namespace qm
