/*
 * Hands the fakes over as their interfaces, in member order; the bundle shares them, so a test
 * changes what the program sees.
 */
#include "platform/platform_services.h"


namespace qm {

PlatformServices FakePlatform::services(QString dataFolder) const
{
    return PlatformServices{std::move(dataFolder), appLinks,    connectivity, secureStorage, localAuthentication,
                            passkeys,              preferences, clipboard,    urlOpener,     notifications,
                            fileDrop,              tray,        window,       filePickers};
}

} // namespace qm
