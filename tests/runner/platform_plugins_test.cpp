#include "runner/platform_plugins.h"

#include "support/wait_task.h"

#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::runner {
namespace {

// Keeps the name of every plug-in that asks for its registrar, and hands out one bundle.
class RecordingRegistrar : public PluginRegistrar {
public:
    PlatformServices& registrarFor(std::string_view plugin) override
    {
        log.emplace_back(plugin);
        return services;
    }

    std::vector<std::string> log;
    PlatformServices services;
};

TEST(PlatformPlugins, TheTwelveRegisterInTheirOrderAndFillTheirFacilities)
{
    QTemporaryDir runtime;
    QWidget window;
    auto links = std::make_shared<SingleInstanceAppLinks>(runtime.path());
    RecordingRegistrar registrar;
    registerPlatformPlugins(registrar, PluginHost{&window, links});

    EXPECT_EQ(registrar.log, (std::vector<std::string>{"app_links", "connectivity", "file_drop", "web_view_windows",
                                                       "in_app_web_view", "secure_storage", "local_authentication",
                                                       "passkeys", "displays", "tray", "url_opener",
                                                       "window_manager"}));
    const PlatformServices& s = registrar.services;
    EXPECT_EQ(s.appLinks, links);
    EXPECT_NE(s.connectivity, nullptr);
    EXPECT_NE(s.fileDrop, nullptr);
    EXPECT_NE(s.secureStorage, nullptr);
    EXPECT_NE(s.localAuthentication, nullptr);
    EXPECT_NE(s.passkeys, nullptr);
    EXPECT_NE(s.tray, nullptr);
    EXPECT_NE(s.urlOpener, nullptr);
    ASSERT_NE(s.window, nullptr);
    // The window manager works on the window it was given.
    s.window->setMinimumSize(QSize(300, 200));
    EXPECT_EQ(window.minimumSize(), QSize(300, 200));

    // What this desktop cannot do is reported as missing, never as passed.
    EXPECT_FALSE(test::waitForTask(s.localAuthentication->isDeviceSupported()));
    EXPECT_FALSE(test::waitForTask(s.localAuthentication->authenticate(QStringLiteral("Unlock Quillmere"))));
    EXPECT_FALSE(s.passkeys->isSupported());
    // Connectivity never reports an empty list, not even before it starts listening.
    EXPECT_FALSE(test::waitForTask(s.connectivity->checkConnectivity()).isEmpty());
}

TEST(PlatformPlugins, TheEarlyFacilitiesKeepThePreferencesInTheDataFolder)
{
    QTemporaryDir data;
    PlatformServices services;
    addEarlyFacilities(services, data.path());
    EXPECT_EQ(services.dataFolder, data.path());
    ASSERT_NE(services.preferences, nullptr);
    EXPECT_NE(services.notifications, nullptr);
    EXPECT_NE(services.clipboard, nullptr);
    services.preferences->setValue(QStringLiteral("quillmere.window.sized"), true);
    EXPECT_TRUE(QFile::exists(data.filePath(QStringLiteral("preferences.json"))));
}

} // namespace
} // namespace qm::runner
