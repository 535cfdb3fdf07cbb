#pragma once

#include "core/contracts/engine_services.h"
#include "engine/engine.h"
#include "providers/provider.h"
#include "ui/state/local_prefs.h"
#include "ui/state/startup_providers.h"
#include "ui/desktop/desktop_lifecycle.h"
#include "ui/desktop/system_notifier.h"
#include "platform/file_drop.h"
#include "platform/single_instance_app_links.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

class FakeEngine;
class MainWindow;

// What start-up takes from outside. Tests give their own.
struct StartupHooks {
    // Builds the real service bundle; by default `realServices` over the platform's facilities.
    std::function<QCoro::Task<EngineServices>()> realServices;
    // Starts the view tree over a new container; the tree is keyed by the container.
    std::function<void(providers::ProviderContainer&)> startView;
    // Completes after the end of the next frame.
    std::function<QCoro::Task<>()> nextFrame;
    // The operating system's notifications; without them system notifications are off.
    std::shared_ptr<LocalNotifications> notifications;
    // The main window's desktop facilities; without them the desktop integration has no window.
    std::optional<RealDesktopIntegration::Parts> desktop;
    // Files dragged from the desktop onto the main window; without it neither the files pane nor a
    // local terminal takes drops.
    std::shared_ptr<FileDropSource> fileDrop;
};

// Start-up and restart. One per process; `boot` is also the restart function that the interface
// gets, run whenever the program enters or leaves demo mode.
class AppStartup {
public:
    explicit AppStartup(StartupHooks hooks);
    ~AppStartup();
    AppStartup(const AppStartup&) = delete;
    AppStartup& operator=(const AppStartup&) = delete;

    // Chooses the real or the demo engine, builds a new provider container with the start-up
    // overrides, swaps the desktop lifecycle and starts the view tree. The real engine is built at
    // most once per process.
    QCoro::Task<> boot();

    providers::ProviderContainer* container() const { return current_.get(); }
    // The real bundle, once built.
    const std::optional<EngineServices>& cachedRealServices() const { return realServices_; }
    const std::shared_ptr<SystemNotifier>& systemNotifier() const { return systemNotifier_; }

    // The overrides of a new container, in order: the bundle, the restart function, the system
    // notifier, and the desktop facilities when given.
    std::vector<providers::Override> overridesFor(const EngineServices& services);

private:
    StartupHooks hooks_;
    std::optional<EngineServices> realServices_;
    std::unique_ptr<providers::ProviderContainer> current_;
    std::shared_ptr<SystemNotifier> systemNotifier_;
    std::shared_ptr<FakeEngine> demoEngine_;
    Subscription demoSignOut_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The interface's own wiring of a container, beside the start-up overrides (the engine's parts
// come in the bundle): the account events' polls of the CLI confirmations, the panes and editor
// entry points that one screen family lends another, and quitting through the desktop lifecycle.
// A container made without an engine's bundle gets a new demo engine's from then on.
std::vector<providers::Override> programOverrides();
// The bundle demo mode runs on: that demo engine's fakes with the program's own editor, relay
// controllers, database managers and browser (its pages keep nothing on disk), its preferences
// the demo's.
EngineServices demoServices(const FakeEngine& engine);
// The account events' request for a CLI confirmations poll, sent to that controller.
providers::Override cliConfirmationsPollOverride();

// Builds the real engine in the stored language (else the system's) and hands out its bundle.
QCoro::Task<EngineServices> realServices(EnginePlatform platform);

// Installs the theme that this device's mirror of the appearance settings names, before the first
// frame.
void applyStartupTheme(const PreferencesOpener& prefs);

// The resident memory in kB of the process `pid` (0: this one), from /proc; 0 where unreadable.
long residentKb(qint64 pid = 0);

// Before the main window exists: the licence entries of the brand marks, the preferences the
// interface reads, and the fonts and theme of the first frame. With QM_STARTUP_PROBE set the
// program prints "first-frame rss-kb=<n>" once the welcome screen has painted, and leaves: what
// the start-up measurement reads.
void prepareFirstFrame(const PlatformServices& services);

// Runs `work` on the event loop once the first frame has been painted (queued at once when it has
// been), in the order given: for what the first screen does not need.
void runAfterFirstPaint(std::function<void()> work);

// Over the main window and the platform facilities the runner registered: hands the desktop
// facilities to start-up, boots the interface and runs the event loop; returns the exit code.
// `rootShown` runs each time a new view tree has joined the window.
int runApplication(MainWindow& window, EnginePlatform platform, const std::shared_ptr<SingleInstanceAppLinks>& appLinks,
                   std::function<void()> rootShown);

} // namespace qm
