#include "runner/runner.h"

#include "runner/entry_arguments.h"
#include "runner/platform_plugins.h"

#include "engine/engine.h"
#include "l10n/app_locales.h"
#include "l10n/generated/app_localizations.h"
#include "platform/folder_lock.h"
#include "ui/app/app.h"
#include "ui/app/boot.h"
#include "ui/app/main_window.h"
#include "ui/app/single_instance_start.h"
#include "ui/kit/platform/qt_system_tray.h"
#include "ui/kit/qm.h"
#include "ui/kit/tokens.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

#include <fontconfig/fontconfig.h>
#include <malloc.h>

namespace qm::runner {
namespace {

QtMessageHandler previousHandler = nullptr;

// The toolkit ends the process with an abort when it finds no display: while it starts, a fatal
// message ends the program with 1 instead, after the message itself is written.
void exitOnFatal(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (previousHandler != nullptr) {
        previousHandler(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    }
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "Quillmere: no window can be opened\n");
        std::fflush(stderr);
        std::_Exit(1);
    }
}

bool probing()
{
    return qEnvironmentVariableIsSet("QM_RUNNER_PROBE");
}

void probeLine(const QString& line)
{
    if (probing()) {
        std::printf("runner %s\n", qPrintable(line));
        std::fflush(stdout);
    }
}

void probeWindow(MainWindow& window)
{
    const QRect logical = window.geometry();
    const qreal scale = window.windowHandle() ? window.windowHandle()->devicePixelRatio() : 1.0;
    probeLine(QStringLiteral("window x=%1 y=%2 width=%3 height=%4 physical-x=%5 physical-y=%6 physical-width=%7 "
                             "physical-height=%8")
                  .arg(logical.x())
                  .arg(logical.y())
                  .arg(logical.width())
                  .arg(logical.height())
                  .arg(qRound(logical.x() * scale))
                  .arg(qRound(logical.y() * scale))
                  .arg(qRound(logical.width() * scale))
                  .arg(qRound(logical.height() * scale)));
}

// Reports the first time the window shows, and whether the application's view was in it then.
class ShowProbe : public QObject {
public:
    explicit ShowProbe(MainWindow& window) : QObject(&window), window_(window) { window.installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            probeLine(QStringLiteral("shown root=%1").arg(window_.root() != nullptr ? 1 : 0));
            window_.removeEventFilter(this);
        }
        return false;
    }

private:
    MainWindow& window_;
};

bool monoFamilyRegistered()
{
    return QFontDatabase::families().contains(QmType::monoFamily());
}

// Notes whether the theme's monospaced family was registered when the first frame was painted.
class FontsAtFirstPaint : public QObject {
public:
    FontsAtFirstPaint(QObject* parent, std::shared_ptr<bool> monoRegistered)
        : QObject(parent), monoRegistered_(std::move(monoRegistered))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            qApp->removeEventFilter(this);
            *monoRegistered_ = monoFamilyRegistered();
        }
        return false;
    }

private:
    std::shared_ptr<bool> monoRegistered_;
};

// Takes the data folder for this process, before anything of it is read or written: a copy of the
// program that the single-instance hand-off did not reach (another desktop session's runtime
// folder, another container on the same home) would otherwise run a second engine on the same
// files. False when another running copy holds it; the reason is then written.
bool takeDataFolder(std::optional<FolderLock>& lock, const QString& dataFolder)
{
    lock.emplace(dataFolder, QStringLiteral("instance.lock"));
    switch (lock->state()) {
    case FolderLock::State::held:
        return true;
    case FolderLock::State::inUse: {
        // The stored language is in that folder's preferences, which this copy leaves alone.
        const auto l10n = lookupAppLocalizations(resolveAppLocale(std::nullopt, systemAppLocales()));
        std::fprintf(stderr, "Quillmere: %s\n", qPrintable(l10n->startDataFolderInUse(QDir::toNativeSeparators(dataFolder))));
        return false;
    }
    case FolderLock::State::unsupported:
    case FolderLock::State::failed:
        // As without a runtime folder: the program runs, unguarded.
        std::fprintf(stderr, "Quillmere: cannot lock the data folder %s (%s); not guarded against a second copy\n",
                     qPrintable(dataFolder), qPrintable(lock->error()));
        return true;
    }
    return true;
}

} // namespace

void keepLargeBlocksMapped()
{
    // Any value given turns the threshold's growth off.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    // That also stops the trimming threshold at 128 KiB: a freed page of query results (a
    // megabyte or so) would go back to the system each time and be faulted back in for the next.
    // Twice the mapping threshold, as glibc pairs them itself.
    mallopt(M_TRIM_THRESHOLD, 2 * 1024 * 1024);
}

int runQuillmere(int argc, char** argv)
{
    keepLargeBlocksMapped();
    // Held until the very end, after the application and everything it wrote are gone.
    std::optional<FolderLock> dataFolderLock;
    // The font configuration is read on a thread of its own while the toolkit connects to the
    // display and loads its plug-ins: the first text measured needs it, and parsing it is most of
    // what the first frame's text costs. The library publishes one configuration atomically, so a
    // second reader would only repeat the work; the toolkit reads none before the join below (an
    // early return joins it too).
    std::jthread fontConfiguration([] { FcInit(); });
    // No shared graphics context here: the browser makes it as it loads the web engine, so that
    // a start that never opens it maps no OpenGL renderer.
    std::optional<QApplication> app;
    previousHandler = qInstallMessageHandler(exitOnFatal);
    app.emplace(argc, argv);
    qInstallMessageHandler(previousHandler);
    QApplication::setApplicationName(QStringLiteral("Quillmere"));
    QApplication::setApplicationVersion(QStringLiteral(QM_VERSION));
    // The desktop's colour scheme decides the first frame's theme: asked for now, taken there.
    const PlatformAppearance::ReadAhead desktopAppearance;

    // The toolkit has taken its own options out of argv.
    const QStringList arguments = entryArguments(argc, argv);

    // A later start hands its link to the running instance and ends, before touching the data
    // folder that the instance owns.
    const SingleInstanceStart instance = startSingleInstance(arguments);
    if (instance.exitCode) {
        return *instance.exitCode;
    }
    if (probing()) {
        // (As the first listener the probe also hears links held back for the engine.)
        QObject::connect(instance.appLinks.get(), &AppLinks::linkReceived, qApp,
                         [](const QUrl& link) { probeLine(QStringLiteral("link %1").arg(link.toString())); });
    }

    EnginePlatform platform;
    try {
        platform.appSupportFolder = Engine::defaultAppSupportFolder();
        const QString dataFolder = Engine::ensureDataFolder(platform.appSupportFolder);
        if (!takeDataFolder(dataFolderLock, dataFolder)) {
            return 1;
        }
        addEarlyFacilities(platform.services, dataFolder);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Quillmere: cannot prepare the data folder: %s\n", e.what());
        return 1;
    }
    fontConfiguration.join();
    prepareFirstFrame(platform.services);
    // The toolkit's list of the system's fonts, and the fallbacks of the theme's interface
    // family, are built by the first text measured; built here on a thread of their own, they
    // overlap the engine's start. (The database guards itself; each thread keeps its own font
    // engines, so only the shared part is built ahead.)
    const auto theme = QmThemeHost::instance().current();
    const QStringList families = theme && theme->type ? theme->type->ui(14).font.families() : QStringList();
    std::jthread fontDatabase([families] {
        QFont font;
        font.setFamilies(families);
        font.setPixelSize(14);
        QFontMetricsF(font).horizontalAdvance(QStringLiteral("Quillmere"));
    });

    // Made hidden; the native window exists from here so that the plug-ins see its screen.
    MainWindow window;
    window.winId();
    // (Set once the plug-ins are registered; the probe below runs long after.)
    std::weak_ptr<QtSystemTray> probedTray;
    if (probing()) {
        probeWindow(window);
        new ShowProbe(window);
        // The fonts are read at the paint itself: the shipped ones are registered right after it.
        const auto monoAtFirstPaint = std::make_shared<bool>(false);
        new FontsAtFirstPaint(&window, monoAtFirstPaint);
        // What waits for the first frame: ahead of that work, whether any of it ran before, and
        // after it, whether it all ran.
        const auto probeStarted = [&window, &probedTray](const char* when, bool monoFont) {
            QFile maps(QStringLiteral("/proc/self/maps"));
            const bool mapped = maps.open(QIODevice::ReadOnly) && maps.readAll().contains("plugins/networkinformation");
            const auto tray = probedTray.lock();
            probeLine(QStringLiteral("%1 network-backend=%2 tray-icon=%3 screen-lock=%4 mono-font=%5")
                          .arg(QLatin1String(when))
                          .arg(mapped ? 1 : 0)
                          .arg(tray && tray->iconShown() ? 1 : 0)
                          .arg(window.watchesScreenLock() ? 1 : 0)
                          .arg(monoFont ? 1 : 0));
        };
        runAfterFirstPaint([probeStarted, monoAtFirstPaint] {
            probeStarted("first-paint", *monoAtFirstPaint);
            QTimer::singleShot(0, qApp, [probeStarted] { probeStarted("after-first-paint", monoFamilyRegistered()); });
        });
    }
    try {
        ServicesRegistrar registrar(platform.services);
        registerPlatformPlugins(registrar, PluginHost{&window, instance.appLinks});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Quillmere: %s\n", e.what());
        return 1;
    }
    probedTray = std::dynamic_pointer_cast<QtSystemTray>(platform.services.tray);
    addWindowFacilities(platform.services, &window);

    // Shown once the application's first view has been laid out and can paint: never an empty
    // window first.
    bool shown = false;
    const auto showOnFirstFrame = [&window, &shown] {
        if (shown) {
            return;
        }
        shown = true;
        QTimer::singleShot(0, &window, [&window] { window.show(); });
    };
    return runApplication(window, std::move(platform), instance.appLinks, showOnFirstFrame);
}

} // namespace qm::runner
