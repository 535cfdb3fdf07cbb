#include "runner/platform_plugins.h"

#include "platform/file_preferences.h"
#include "platform/freedesktop_notifications.h"
#include "platform/keychain_secure_storage.h"
#include "platform/network_connectivity.h"
#include "ui/app/boot.h"
#include "ui/kit/platform/desktop_url_opener.h"
#include "ui/kit/platform/dialog_file_pickers.h"
#include "ui/kit/platform/qt_system_tray.h"
#include "ui/kit/platform/system_clipboard.h"
#include "ui/kit/platform/widget_file_drop.h"
#include "ui/kit/platform/widget_window_manager.h"

#include <QGuiApplication>

#include <stdexcept>

namespace qm::runner {
namespace {

// Deep links: those of later starts arrive through the single-instance channel.
void registerAppLinks(PlatformServices& services, const PluginHost& host)
{
    services.appLinks = host.appLinks;
}

// Reachability from the network backend; without one the monitor takes the machine as online. The
// backend (a plug-in and the libraries it maps) loads once the first frame is out.
void registerConnectivity(PlatformServices& services, const PluginHost&)
{
    NetworkConnectivityOptions options;
    options.startAtOnce = false;
    auto connectivity = std::make_shared<NetworkConnectivity>(std::move(options));
    runAfterFirstPaint([connectivity] { connectivity->start(); });
    services.connectivity = connectivity;
}

// Files dropped onto the main window.
void registerFileDrop(PlatformServices& services, const PluginHost& host)
{
    services.fileDrop = std::make_shared<WidgetFileDropSource>(host.window);
}

// Web views are made by the in-app browser itself, each in its own top-level window or page; the
// toolkit needs nothing of them beyond the shared graphics contexts set before it started.
void registerWebViewWindows(PlatformServices&, const PluginHost&) {}
void registerInAppWebView(PlatformServices&, const PluginHost&) {}

// The desktop keyring; where none runs, its users fall back as they choose.
void registerSecureStorage(PlatformServices& services, const PluginHost&)
{
    services.secureStorage = std::make_shared<KeychainSecureStorage>();
}

// No local authenticator on this platform: presence checks fall back to the master password.
void registerLocalAuthentication(PlatformServices& services, const PluginHost&)
{
    services.localAuthentication = std::make_shared<UnavailableLocalAuthentication>();
}

// No platform authenticator on this platform: passkey calls fail "unsupported".
void registerPasskeys(PlatformServices& services, const PluginHost&)
{
    services.passkeys = std::make_shared<UnsupportedPasskeyAuthenticator>();
}

// Window placement needs at least one display.
void registerDisplays(PlatformServices&, const PluginHost&)
{
    if (QGuiApplication::primaryScreen() == nullptr) {
        throw std::runtime_error("no display to place the window on");
    }
}

// The icon comes once the first frame is out; the window cannot be closed to it before then.
void registerTray(PlatformServices& services, const PluginHost&)
{
    auto tray = std::make_shared<QtSystemTray>(QtSystemTray::Start::held);
    runAfterFirstPaint([weak = std::weak_ptr<QtSystemTray>(tray)] {
        if (const auto held = weak.lock()) {
            held->release();
        }
    });
    services.tray = tray;
}

void registerUrlOpener(PlatformServices& services, const PluginHost&)
{
    services.urlOpener = std::make_shared<DesktopUrlOpener>();
}

// Size, minimum size, centring, show, hide, focus and the interception of the close button.
void registerWindowManager(PlatformServices& services, const PluginHost& host)
{
    services.window = std::make_shared<WidgetWindowManager>(host.window);
}

} // namespace

const std::array<PlatformPlugin, 12>& platformPlugins()
{
    static const std::array<PlatformPlugin, 12> plugins{{
        {"app_links", registerAppLinks},
        {"connectivity", registerConnectivity},
        {"file_drop", registerFileDrop},
        {"web_view_windows", registerWebViewWindows},
        {"in_app_web_view", registerInAppWebView},
        {"secure_storage", registerSecureStorage},
        {"local_authentication", registerLocalAuthentication},
        {"passkeys", registerPasskeys},
        {"displays", registerDisplays},
        {"tray", registerTray},
        {"url_opener", registerUrlOpener},
        {"window_manager", registerWindowManager},
    }};
    return plugins;
}

void registerPlatformPlugins(PluginRegistrar& registrar, const PluginHost& host)
{
    for (const PlatformPlugin& plugin : platformPlugins()) {
        plugin.registerWith(registrar.registrarFor(plugin.name), host);
    }
}

void addEarlyFacilities(PlatformServices& services, const QString& dataFolder)
{
    services.dataFolder = dataFolder;
    services.preferences = std::make_shared<FilePreferences>(FilePreferences::defaultPath(dataFolder));
    services.notifications = std::make_shared<FreedesktopNotifications>();
    services.clipboard = std::make_shared<SystemClipboard>();
}

void addWindowFacilities(PlatformServices& services, QWidget* window)
{
    services.filePickers = std::make_shared<DialogFilePickers>(window);
}

} // namespace qm::runner
