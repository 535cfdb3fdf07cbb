#pragma once

// The program in a bench's own process, started as the runner starts it: the allocator's setting,
// the single-instance start, the data folder, the platform plug-ins over the hidden main window,
// AppStartup over the real engine with the program's provider overrides, without the release
// check (it would leave the machine). Once the engine is up and the window shows, `ready` does the
// bench's part; a failure it names (`who`: the name the bench's messages start with) ends the
// process with 1, else the event loop runs until the process is ended.
#include "support/real_engine.h"
#include "support/wait.h"

#include "runner/platform_plugins.h"
#include "runner/runner.h"
#include "ui/app/app.h"
#include "ui/app/boot.h"
#include "ui/app/install_desktop.h"
#include "ui/app/main_window.h"
#include "ui/app/single_instance_start.h"
#include "ui/kit/open_url.h"
#include "ui/state/providers.h"

#include <QApplication>

#include <csignal>
#include <cstdio>
#include <functional>

namespace qm::bench {

// What `ready` answers: nothing when the bench's part is done, else what failed.
using ProgramReady = std::function<std::optional<QString>(MainWindow&, providers::ProviderContainer&)>;

inline int runAsRunnerStarts(int argc, char** argv, const char* who, const ProgramReady& ready)
{
    runner::keepLargeBlocksMapped();
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmere"));
    QApplication::setApplicationVersion(QStringLiteral(QM_VERSION));
    const SingleInstanceStart instance = startSingleInstance({});
    if (instance.exitCode) {
        std::fprintf(stderr, "%s: another instance runs\n", who);
        return 1;
    }
    EnginePlatform platform;
    platform.appSupportFolder = Engine::defaultAppSupportFolder();
    runner::addEarlyFacilities(platform.services, Engine::ensureDataFolder(platform.appSupportFolder));
    prepareFirstFrame(platform.services);
    MainWindow window;
    window.winId();
    runner::ServicesRegistrar registrar(platform.services);
    runner::registerPlatformPlugins(registrar, runner::PluginHost{&window, instance.appLinks});
    runner::addWindowFacilities(platform.services, &window);
    setExternalUrlOpener(platform.services.urlOpener);

    StartupHooks hooks;
    hooks.realServices = [platform]() -> QCoro::Task<EngineServices> {
        EngineServices services = co_await realServices(platform);
        services.updates = nullptr;
        services.updateInstaller = nullptr;
        co_return services;
    };
    hooks.startView = [&window](providers::ProviderContainer& container) {
        window.showRoot(container);
        window.show();
    };
    installDesktopIntegration(platform.services, hooks);
    AppStartup startup(std::move(hooks));
    try {
        test::waitForTask(startup.boot());
        if (const std::optional<QString> failed = ready(window, *startup.container())) {
            std::fprintf(stderr, "%s: %s\n", who, qPrintable(*failed));
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", who, e.what());
        return 1;
    }
    return QApplication::exec();
}

// Waits until the vault's first screen has given way to the shell.
inline bool shellShown(const MainWindow& window)
{
    return test::waitUntil(
        [&] {
            const AppRoot* root = window.findChild<AppRoot*>();
            return root != nullptr && root->page().kind == RootPage::Kind::shell;
        },
        30000);
}

} // namespace qm::bench
