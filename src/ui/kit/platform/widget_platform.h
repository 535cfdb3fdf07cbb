#pragma once

#include "platform/platform_services.h"

class QWidget;

namespace qm {

// Fills the widget-backed facilities of `services` for the main window: its window manager, file
// drop and dialogs, and the tray.
void installWidgetPlatform(PlatformServices& services, QWidget* mainWindow);

} // namespace qm
