#include "ui/app/boot.h"

#include "core/coded_exception.h"
#include "core/error_codes.h"
#include "core/legal.h"
#include "l10n/app_locales.h"

#include "demo/fake_account.h"
#include "demo/fake_engine.h"
#include "providers/container_handle.h"
#include "ui/screens/cli/cli_confirmations_host.h"
#include "ui/state/account_events.h"
#include "ui/state/demo_mode.h"
#include "ui/state/local_prefs.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"
#include "ui/app/app_theme_apply.h"
#include "ui/app/app.h"
#include "ui/app/main_window.h"
#include "ui/app/install_desktop.h"
#include "ui/screens/welcome/welcome_screen.h"
#include "ui/screens/ai/ai_chat_pane.h"
#include "ui/screens/files/files_pane.h"
#include "ui/screens/browser/browser_actions.h"
#include "ui/screens/account/second_factor.h"
#include "ui/screens/common/second_factor_note.h"
#include "ui/screens/editor/editor_entry_points.h"
#include "ui/screens/editor/editor_providers.h"
#include "ui/screens/editor/editor_code_field.h"
#include "ui/screens/data/db_sql_console.h"
#include "ui/state/file_picking.h"
#include "core/file_kinds.h"
#include "editor/files_contract.h"
#include "ui/screens/update/update_prompt.h"
#include "ui/desktop/desktop_lifecycle.h"
#include "ui/kit/qm_route.h"
#include "ui/screens/session/session_workspace.h"
#include "ui/screens/session/file_drop_upload.h"
#include "ui/screens/session/session_link_sheet.h"
#include "ui/screens/parc/hosts_section.h"
#include "ui/state/nav_state.h"
#include "ui/kit/fonts.h"
#include "ui/kit/format.h"
#include "ui/kit/open_url.h"
#include "vault/file_vault_store.h"
#include "engine/engine.h"
#include "engine/engine_capabilities.h"
#include "web/browser_tabs.h"


#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <utility>
#include <vector>

namespace qm {

namespace {

PreferencesOpener demoPreferences(const FakeEngine& engine)
{
    return [prefs = engine.preferences()] { return std::static_pointer_cast<KeyValuePreferences>(prefs); };
}

} // namespace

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

std::vector<providers::Override> AppStartup::overridesFor(const EngineServices& services)
{
    if (!systemNotifier_) {
        // One per process: its taps and its initialisation survive a restart of the interface.
        systemNotifier_ = hooks_.notifications
            ? std::static_pointer_cast<SystemNotifier>(std::make_shared<LocalNotificationsNotifier>(hooks_.notifications))
            : std::static_pointer_cast<SystemNotifier>(std::make_shared<NoopSystemNotifier>());
    }
    std::vector<providers::Override> overrides;
    overrides.push_back(engineProvider.overrideWithValue(services));
    overrides.push_back(appRestartProvider.overrideWithValue([this, alive = alive_]() -> QCoro::Task<> {
        if (*alive) {
            co_await boot();
        }
    }));
    overrides.push_back(systemNotifierProvider.overrideWithValue(systemNotifier_));
    if (hooks_.desktop) {
        overrides.push_back(desktopPlatformProvider.overrideWithValue(*hooks_.desktop));
    }
    if (hooks_.fileDrop) {
        // One source for the window: the files pane and a local terminal each take the drops that
        // land on them.
        overrides.push_back(filesFileDropProvider.overrideWithValue(hooks_.fileDrop));
        overrides.push_back(terminalFileDropProvider.overrideWithValue(hooks_.fileDrop));
    }
    return overrides;
}

providers::Override cliConfirmationsPollOverride()
{
    return cliConfirmationsPollProvider.overrideWith([](providers::Ref& ref) -> std::function<void()> {
        // Called after the events poll's waits: the container may have gone since.
        const providers::ContainerHandle held(ref.container());
        return [held] {
            providers::ProviderContainer* container = held.get();
            if (!container) {
                return;
            }
            if (const auto controller = container->read(cliConfirmationsProvider)) {
                // Not awaited; the controller ends its own failures.
                controller->pollNow();
            }
        };
    });
}

EngineServices demoServices(const FakeEngine& engine)
{
    EngineServices services = engine.services();
    // The editor, the relay's controllers, the databases and the browser are the program's own,
    // over the demo's fakes. What the demo's browser remembers stays in the demo's preferences,
    // and its pages keep their cookies and storage in memory: the user's own never show there.
    installInterfaceParts(services, demoPreferences(engine));
    services.browserTabs = &BrowserTabs::makeOffTheRecord;
    return services;
}

std::vector<providers::Override> programOverrides()
{
    // The bundle keeps every demo service alive; the engine object itself holds nothing more.
    setUnoverriddenEngine([] { return demoServices(*FakeEngine::forDemoMode(DemoMode::accountEmail())); });
    // File icons everywhere (the files pane, its dialogs, the editor's tree and tabs) sort
    // source files by the editor's own language detection, so that both agree on a file.
    FileKinds::setLanguageDetector([](const QString& name) { return editorLanguageOf(name, QString()); });
    std::vector<providers::Override> overrides;
    // A finished update quits through the desktop's lifecycle, which asks about unsaved work.
    overrides.push_back(appQuitProvider.overrideWith([](providers::Ref& ref) -> AppQuitFunction {
        providers::ProviderContainer* container = &ref.container();
        return [container]() -> QCoro::Task<> {
            if (const auto lifecycle = container->read(desktopLifecycleProvider)) {
                co_await lifecycle->requestQuit(false);
            } else {
                QApplication::closeAllWindows();
            }
        };
    }));
    // The account events' requests for a CLI confirmations poll reach that controller.
    overrides.push_back(cliConfirmationsPollOverride());
    // The panes that other screen families show inside the session workspace.
    overrides.push_back(assistantPaneFactoryProvider.overrideWith([](providers::Ref& ref) -> AssistantPaneFactory {
        providers::ProviderContainer* container = &ref.container();
        return [container](AssistantPlace place, std::function<void()> onClose) -> QWidget* {
            return new AiChatPane(*container, place.folder, place.session, std::move(onClose));
        };
    }));
    overrides.push_back(filesPaneFactoryProvider.overrideWith([](providers::Ref& ref) -> FilesPaneFactory {
        providers::ProviderContainer* container = &ref.container();
        return [container](TerminalSessionPtr session, std::function<void()> onClose) -> QWidget* {
            return makeFilesPane(*container, std::move(session), std::move(onClose));
        };
    }));
    // The code editor: files opened from the files pane, browsers over this computer's files, and
    // pages opened in the in-app browser.
    overrides.push_back(openInEditorProvider.overrideWith([](providers::Ref& ref) -> OpenInEditor {
        providers::ProviderContainer* container = &ref.container();
        return [container](TerminalSessionPtr session, QString path, bool fileOnly) {
            OpenInEditorOptions options;
            options.path = path;
            options.fileOnly = fileOnly;
            openInEditor(QApplication::activeWindow(), *container, std::move(session), options);
        };
    }));
    overrides.push_back(secondFactorNoteProvider.overrideWithValue(
        SecondFactorNoteFactory([](providers::ProviderContainer& container, const QString& reason, QWidget* parent) -> QWidget* {
            return new SecondFactorRequiredNote(container, reason, parent);
        })));
    overrides.push_back(openFolderInEditorProvider.overrideWith([](providers::Ref& ref) -> OpenFolderInEditor {
        providers::ProviderContainer* container = &ref.container();
        return [container](QString path, TerminalSessionPtr session) {
            openFolderInEditor(QApplication::activeWindow(), *container, std::move(path), std::move(session));
        };
    }));
    overrides.push_back(localEditorBrowserProvider.overrideWith([](providers::Ref& ref) -> LocalEditorBrowserFactory {
        auto localFiles = ref.read(engineProvider).localFiles;
        if (!localFiles) {
            return {};
        }
        const std::shared_ptr<FilePickers> pickers = ref.read(filePickersProvider);
        return [localFiles = std::move(localFiles), pickers]() { return localFiles(pickers); };
    }));
    overrides.push_back(editorBrowserOpenerProvider.overrideWith([](providers::Ref& ref) -> EditorBrowserOpener {
        providers::ProviderContainer* container = &ref.container();
        return [container](QString url) -> QCoro::Task<> {
            auto open = openBrowserPage(*container, url);
            co_await open;
        };
    }));
    // The Query tab writes in the code editor's view.
    overrides.push_back(sqlCodeFieldProvider.overrideWith([](providers::Ref& ref) -> CodeFieldFactory {
        providers::ProviderContainer* container = &ref.container();
        return [container](const CodeFieldOptions& options, QWidget* parent) -> CodeField* {
            return makeEditorCodeField(*container, options, parent);
        };
    }));
    // The host menu's "Link to the current session", carried out by the session screens.
    overrides.push_back(currentSessionLinkingProvider.overrideWith([](providers::Ref& ref) -> CurrentSessionLinking {
        providers::ProviderContainer* container = &ref.container();
        CurrentSessionLinking linking;
        linking.available = [container] {
            const std::optional<QString> current = container->read(navProvider).activeSessionId();
            return currentLinkableSession(*container, current, std::nullopt) != nullptr;
        };
        linking.link = [container](QWidget* context, const HostItem& host) {
            const std::optional<QString> current = container->read(navProvider).activeSessionId();
            linkHostToCurrentSession(context, *container, host, current, std::nullopt);
        };
        return linking;
    }));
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
        // A new demo engine on every demo start: nothing of an earlier demo survives.
        demoEngine_ = FakeEngine::forDemoMode(DemoMode::accountEmail());
        services = demoServices(*demoEngine_);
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
    std::vector<providers::Override> overrides = overridesFor(services);
    for (providers::Override& added : programOverrides()) {
        overrides.push_back(std::move(added));
    }
    if (demo) {
        // The preferences the interface keeps on this device are the demo's. (The desktop's two
        // switches, which nothing writes, are still read from this device's own.)
        overrides.push_back(localPrefsProvider.overrideWithValue(std::static_pointer_cast<LocalPrefs>(
            std::make_shared<SharedPrefsLocalPrefs>(demoPreferences(*demoEngine_)))));
    }
    current_ = std::make_unique<providers::ProviderContainer>(std::move(overrides));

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
    // 1-2. The stored language, else the system's, is the start-up language of the engine's texts.
    SharedPrefsLocalPrefs prefs(appPreferences());
    const auto stored = co_await prefs.read();
    std::optional<QString> storedCode;
    if (stored.contains(QStringLiteral("localeCode"))) {
        storedCode = stored.value(QStringLiteral("localeCode"));
    }
    const AppLocale locale = resolveAppLocale(storedCode, systemAppLocales());
    setAmbientLocale(locale);
    const auto l10n = lookupAppLocalizations(locale);

    // 4. The engine, with its texts in that language.
    auto engine = co_await Engine::bootstrap(l10n->groupMyDevices(), l10n->deviceThisDevice(), intlLocaleName(locale),
                                             l10n->i18nPersistenceHint(), l10n->i18nQuickUnlockReason(),
                                             std::move(platform));

    co_return engine->services();
}

void applyStartupTheme(const PreferencesOpener& prefs)
{
    const auto stored = readPrefixedTexts(prefs, QString::fromLatin1(SharedPrefsLocalPrefs::prefix),
                                          {QStringLiteral("appThemeId"), QStringLiteral("uiFontFamily")});
    const AppSettings defaults;
    applyAppTheme(stored.value(QStringLiteral("appThemeId"), defaults.appThemeId), defaults.monoLigatures,
                  stored.value(QStringLiteral("uiFontFamily"), defaults.uiFontFamily));
}

long residentKb(qint64 pid)
{
    QFile status(pid == 0 ? QStringLiteral("/proc/self/status") : QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return 0;
}

namespace {

// For the start-up measurement (QM_STARTUP_PROBE set): once the welcome screen has painted,
// report the resident memory on standard output and leave.
class StartupProbe : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!done_ && event->type() == QEvent::Paint && onWelcome(watched)) {
            done_ = true;
            QTimer::singleShot(0, qApp, [] {
                std::printf("first-frame rss-kb=%ld\n", residentKb());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    static bool onWelcome(QObject* object)
    {
        for (; object != nullptr; object = object->parent()) {
            if (qobject_cast<WelcomeScreen*>(object) != nullptr) {
                return true;
            }
        }
        return false;
    }

    bool done_ = false;
};

struct FirstPaintWork {
    bool painted = false;
    std::vector<std::function<void()>> pending;
};

FirstPaintWork& firstPaintWork()
{
    static FirstPaintWork work;
    return work;
}

// Hands what was given to runAfterFirstPaint to the event loop once the first frame is painted.
class AfterFirstPaint : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            qApp->removeEventFilter(this);
            FirstPaintWork& work = firstPaintWork();
            work.painted = true;
            for (std::function<void()>& next : std::exchange(work.pending, {})) {
                QTimer::singleShot(0, qApp, std::move(next));
            }
            deleteLater();
        }
        return false;
    }
};

QCoro::Task<> firstStart(AppStartup& startup)
{
    try {
        co_await startup.boot();
    } catch (const std::exception& e) {
        // Nothing can run without the engine: say why and stop.
        std::fprintf(stderr, "Quillmere: start-up failed: %s\n", e.what());
        const QString text = typedCodeOf<VaultError>(e) == VaultError::vaultFileTooLarge
                                 ? ambientL10n()->vaultFileTooLarge(humanSize(FileVaultStore::maxFileBytes))
                                 : QString::fromLocal8Bit(e.what());
        QMessageBox::critical(nullptr, QStringLiteral("Quillmere"), text);
        QCoreApplication::exit(1);
    }
}

} // namespace

void prepareFirstFrame(const PlatformServices& services)
{
    registerBrandMarkLicenses();
    setAppPreferences([prefs = services.preferences] { return prefs; });

    // The first frame already shows the chosen theme in the product's fonts: the theme's fonts
    // are registered and the theme from this device's mirror of the appearance settings is
    // installed before the window exists. The root view takes over once the settings are read.
    registerThemeResources();
    applyStartupTheme(appPreferences());
    qApp->installEventFilter(new AfterFirstPaint(qApp));
    // The shipped fonts the theme does not use: reading them costs more than drawing the first
    // screen.
    runAfterFirstPaint([] { registerShippedFonts(); });

    if (qEnvironmentVariableIsSet("QM_STARTUP_PROBE")) {
        qApp->installEventFilter(new StartupProbe(qApp));
    }
}

void runAfterFirstPaint(std::function<void()> work)
{
    FirstPaintWork& state = firstPaintWork();
    if (state.painted) {
        QTimer::singleShot(0, qApp, std::move(work));
    } else {
        state.pending.push_back(std::move(work));
    }
}

int runApplication(MainWindow& window, EnginePlatform platform, const std::shared_ptr<SingleInstanceAppLinks>& appLinks,
                   std::function<void()> rootShown)
{
    setExternalUrlOpener(platform.services.urlOpener);
    QObject::connect(appLinks.get(), &SingleInstanceAppLinks::activationRequested, &window, [&window] {
        window.show();
        window.raise();
        window.activateWindow();
    });

    StartupHooks hooks;
    hooks.realServices = [platform] { return realServices(platform); };
    hooks.startView = [&window, rootShown = std::move(rootShown)](providers::ProviderContainer& container) {
        window.showRoot(container);
        if (rootShown) {
            rootShown();
        }
    };
    installDesktopIntegration(platform.services, hooks);
    AppStartup startup(std::move(hooks));
    QTimer::singleShot(0, qApp, [&startup] { firstStart(startup); });
    return QApplication::exec();
}

} // namespace qm
