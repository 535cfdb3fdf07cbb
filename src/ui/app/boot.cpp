#include "ui/app/boot.h"

#include "ui/app/demo_mode_placeholder.h"
#include "ui/app/local_prefs.h"
#include "ui/app/providers.h"
#include "ui/app/root_placeholder.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

namespace qm {

AppStartup::AppStartup(StartupHooks hooks) : hooks_(std::move(hooks))
{
    if (!hooks_.nextFrame) {
        hooks_.nextFrame = [] { return nextTurn(); };
    }
}

AppStartup::~AppStartup()
{
    *alive_ = false;
    demoSignOut_.cancel();
    if (current_) {
        current_->dispose();
    }
}

std::vector<state::Override> AppStartup::overridesFor(const EngineServices& services, bool demo)
{
    if (!systemNotifier_) {
        systemNotifier_ = std::make_shared<LocalNotificationsNotifier>();
    }
    std::vector<state::Override> overrides;
    overrides.push_back(engineProvider.overrideWithValue(services));
    overrides.push_back(appRestartProvider.overrideWithValue([this, alive = alive_]() -> QCoro::Task<> {
        if (*alive) {
            co_await boot();
        }
    }));
    if (!demo) {
        overrides.push_back(releaseFetcherProvider.overrideWithValue(std::make_shared<HttpReleaseFetcher>(
            Engine::apiBase(Engine::defaultApiBaseUrl()), std::chrono::seconds(15))));
    }
    overrides.push_back(systemNotifierProvider.overrideWithValue(systemNotifier_));
    return overrides;
}

QCoro::Task<> AppStartup::boot()
{
    auto alive = alive_;
    const bool demo = co_await DemoMode::isOn();
    if (!*alive) {
        co_return;
    }

    EngineServices services;
    demoSignOut_.cancel();
    if (demo) {
        demoEngine_ = DemoMode::engine();
        services = demoEngine_->services();
        // Signing out of the demo account leaves demo mode.
        demoSignOut_ = demoEngine_->account().status().subscribe([this, alive](const AccountStatus& status) {
            if (status != AccountStatus::signedOut) {
                return;
            }
            // Removing itself inside the notification is safe: listeners are called from a copy.
            demoSignOut_.cancel();
            [](AppStartup* self, std::shared_ptr<bool> alive) -> QCoro::Task<> {
                co_await DemoMode::setOn(false);
                if (*alive) {
                    co_await self->boot();
                }
            }(this, alive);
        });
    } else {
        demoEngine_.reset();
        if (!realServices_) {
            auto built = co_await hooks_.realServices();
            if (!*alive) {
                co_return;
            }
            realServices_ = std::move(built);
        }
        services = *realServices_;
    }

    auto previous = std::move(current_);
    current_ = std::make_unique<state::ProviderContainer>(overridesFor(services, demo));

    if (previous) {
        auto lifecycle = previous->read(desktopLifecycleProvider);
        co_await lifecycle->dispose();
        if (!*alive) {
            co_return;
        }
    }
    co_await installDesktopLifecycle(*current_);
    if (!*alive) {
        co_return;
    }
    if (hooks_.startView) {
        hooks_.startView(*current_);
    }
    if (previous) {
        co_await hooks_.nextFrame();
        previous->dispose();
    }
}

QCoro::Task<EngineServices> realServices(EnginePlatform platform)
{
    // The stored language picks the start-up language; until the catalogues arrive the engine
    // gets its texts in English.
    SharedPrefsLocalPrefs prefs(appPreferences());
    const auto stored = co_await prefs.read();
    Q_UNUSED(stored.value(QStringLiteral("localeCode")));

    auto engine = co_await Engine::bootstrap(QStringLiteral("My devices"), QStringLiteral("This device"),
                                             QStringLiteral("en"),
                                             QStringLiteral("[Quillmere] Reconnected in a new shell. Install tmux on "
                                                            "this host to keep your session alive across reconnections."),
                                             QStringLiteral("Unlock your Quillmere vault"), std::move(platform));

    EngineServices services;
    services.vault = engine->vault;
    services.account = engine->account;
    services.sessions = engine->sessions;
    services.connectionLog = engine->connectionLog;
    services.onAppPaused = [engine] { engine->onAppPaused(); };
    services.onAppResumed = [engine] { engine->onAppResumed(); };
    services.sftpFor = [](const std::shared_ptr<TerminalSession>&) -> std::shared_ptr<SftpBrowser> {
        throw std::invalid_argument("SFTP needs an engine session");
    };
    co_return services;
}

namespace {

QCoro::Task<> firstStart(AppStartup& startup)
{
    try {
        co_await startup.boot();
    } catch (const std::exception& e) {
        // Nothing can run without the engine: say why and stop.
        std::fprintf(stderr, "Quillmere: start-up failed: %s\n", e.what());
        QMessageBox::critical(nullptr, QStringLiteral("Quillmere"), QString::fromLocal8Bit(e.what()));
        QCoreApplication::exit(1);
    }
}

} // namespace

int appMain(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmere"));
    QApplication::setApplicationVersion(QStringLiteral(QM_VERSION));

    MainWindow window;
    window.show();

    StartupHooks hooks;
    hooks.realServices = [] { return realServices(EnginePlatform{}); };
    hooks.startView = [&window](state::ProviderContainer& container) { window.showRoot(container); };
    AppStartup startup(std::move(hooks));
    QTimer::singleShot(0, &app, [&startup] { firstStart(startup); });
    return QApplication::exec();
}

} // namespace qm
