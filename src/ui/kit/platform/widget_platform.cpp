/*
 * Fills the slots of a PlatformServices object in two steps, replacing what each slot held: the
 * first needs no window, the second hands the main window to the window, file-drop and dialog
 * services.
 */
#include "ui/kit/platform/widget_platform.h"

#include "ui/kit/platform/desktop_url_opener.h"
#include "ui/kit/platform/dialog_file_pickers.h"
#include "ui/kit/platform/qt_system_tray.h"
#include "ui/kit/platform/system_clipboard.h"
#include "ui/kit/platform/widget_file_drop.h"
#include "ui/kit/platform/widget_window_manager.h"

namespace qm {

void installGuiPlatform(PlatformServices& services)
{
    services.clipboard = std::make_shared<SystemClipboard>();
    services.urlOpener = std::make_shared<DesktopUrlOpener>();
}

void installWidgetPlatform(PlatformServices& services, QWidget* mainWindow)
{
    services.window = std::make_shared<WidgetWindowManager>(mainWindow);
    services.fileDrop = std::make_shared<WidgetFileDropSource>(mainWindow);
    services.filePickers = std::make_shared<DialogFilePickers>(mainWindow);
    // The one service of this step that is built without the window.
    services.tray = std::make_shared<QtSystemTray>();
}

} // namespace qm
