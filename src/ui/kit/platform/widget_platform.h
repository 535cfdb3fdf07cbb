#pragma once

#include "platform/platform_services.h"

class QWidget;

namespace qm {

// Fills the facilities of `services` that need the GUI application: the clipboard and the URL opener.
void installGuiPlatform(PlatformServices& services);

// Fills the widget-backed facilities of `services` for the main window: its window manager, file
// drop and dialogs, and the tray.
void installWidgetPlatform(PlatformServices& services, QWidget* mainWindow);

} // namespace qm
