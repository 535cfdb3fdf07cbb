/*
 * Assembles the Linux PlatformServices in three steps, first from a data folder, then with GUI
 * services, then with those that need a window, and checks what each stage leaves in the struct. A
 * few services are then called for real, so a facility that is present but unable to act is told
 * apart from a missing one.
 */
#include "ui/kit/platform/widget_platform.h"

#include "support/wait_task.h"
#include "platform/single_instance_app_links.h"

#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(LinuxPlatform, EveryFacilityIsPresentOnceTheWindowExists)
{
    QTemporaryDir dir;
    auto links = std::make_shared<SingleInstanceAppLinks>(dir.path());
    PlatformServices services = linuxPlatformServices(dir.path(), links);
    // Until the later steps run these slots are null, so code holding the struct early must not
    // use them.
    EXPECT_EQ(services.window, nullptr);
    EXPECT_EQ(services.clipboard, nullptr);

    installGuiPlatform(services);

    QWidget window;
    installWidgetPlatform(services, &window);
    // The later steps add to the struct: the folder and the very same links object survive them.
    EXPECT_EQ(services.dataFolder, dir.path());
    EXPECT_EQ(services.appLinks, links);
    for (bool present : {services.connectivity != nullptr, services.secureStorage != nullptr,
                         services.localAuthentication != nullptr, services.passkeys != nullptr,
                         services.preferences != nullptr, services.clipboard != nullptr,
                         services.urlOpener != nullptr, services.notifications != nullptr,
                         services.fileDrop != nullptr, services.tray != nullptr, services.window != nullptr,
                         services.filePickers != nullptr}) {
        EXPECT_TRUE(present);
    }

    // What this desktop cannot do is reported as missing, never as passed.
    EXPECT_FALSE(test::waitForTask(services.localAuthentication->isDeviceSupported()));
    EXPECT_FALSE(test::waitForTask(services.localAuthentication->authenticate(QStringLiteral("Unlock Quillmere"))));
    EXPECT_FALSE(services.passkeys->isSupported());
    // Connectivity never reports an empty list.
    EXPECT_FALSE(test::waitForTask(services.connectivity->checkConnectivity()).isEmpty());
    // Preferences persist in the data folder.
    services.preferences->setValue(QStringLiteral("quillmere.window.sized"), true);
    // Checked with no event loop in between, so the file must exist by the time setValue returns.
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("preferences.json"))));
}

} // namespace
} // namespace qm
