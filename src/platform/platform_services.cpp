#include "platform/platform_services.h"

#include "platform/file_preferences.h"
#include "platform/freedesktop_notifications.h"
#include "platform/keychain_secure_storage.h"
#include "platform/network_connectivity.h"

namespace qm {

PlatformServices linuxPlatformServices(QString dataFolder, std::shared_ptr<AppLinks> appLinks)
{
    PlatformServices services;
    services.appLinks = std::move(appLinks);
    services.connectivity = std::make_shared<NetworkConnectivity>();
    services.secureStorage = std::make_shared<KeychainSecureStorage>();
    services.localAuthentication = std::make_shared<UnavailableLocalAuthentication>();
    services.passkeys = std::make_shared<UnsupportedPasskeyAuthenticator>();
    services.preferences = std::make_shared<FilePreferences>(FilePreferences::defaultPath(dataFolder));
    services.notifications = std::make_shared<FreedesktopNotifications>();
    services.dataFolder = std::move(dataFolder);
    return services;
}

PlatformServices FakePlatform::services(QString dataFolder) const
{
    return PlatformServices{std::move(dataFolder), appLinks,    connectivity, secureStorage, localAuthentication,
                            passkeys,              preferences, clipboard,    urlOpener,     notifications,
                            fileDrop,              tray,        window,       filePickers};
}

} // namespace qm
