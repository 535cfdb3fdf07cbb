// Resident memory of the program with one SSH terminal session open, side by side with the floor
// any program of this toolkit pays: this bench's own binary showing one empty window.
//
// The program side starts as the runner starts the program (the allocator's setting, the
// single-instance start, the data folder, the platform plug-ins over the hidden main window,
// AppStartup over the real engine with the program's provider overrides), in a process of its own
// (this binary started again with "--session"), in a fresh home without a session bus (so no
// keyring), on the offscreen platform, and without the release check (it would leave the
// machine). It makes a local vault holding a key, the pinned host key and a host on a real sshd on
// loopback (the tests' fixture, as a throw-away account), opens that host and shows its terminal.
// Once the shell's prompt is on the terminal page, each program is left alone for a few seconds
// and its resident memory read from /proc; the anonymous and file-backed parts and the threads of
// the last round are printed below.
//
// The two programs take turns, the order swapped every round; the medians, their spread and the
// ratio of the medians are printed, with the machine's load. The sshd and every measured process
// die with the bench, even a crashed one; each round's kept tmux session is ended after it.
//
//   session_rss_bench [--rounds N] [--settle SECONDS]
#include "support/plain_window.h"
#include "support/process_turns.h"
#include "support/real_engine.h"
#include "support/sshd_server.cpp"
#include "support/echo_server.cpp"
#include "support/wait.h"

#include "core/contracts/session_manager.h"
#include "core/contracts/vault_items.h"
#include "runner/platform_plugins.h"
#include "runner/runner.h"
#include "ui/app/app.h"
#include "ui/app/boot.h"
#include "ui/app/install_desktop.h"
#include "ui/app/main_window.h"
#include "ui/app/single_instance_start.h"
#include "ui/kit/open_url.h"
#include "ui/screens/session/terminal_view.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <optional>

namespace {

using namespace qm;

// What the session process needs of the sshd, handed over in its arguments.
struct Endpoint {
    quint16 port = 0;
    QString user;
    QString privateKey;
    QString publicKey;
    QString hostKeyFingerprint;
};

int fail(const char* what)
{
    std::fprintf(stderr, "session: %s\n", what);
    return 1;
}

// The shell waits for input at the cursor: "$ " or "# " just before it.
bool promptShown(const TerminalModel& terminal)
{
    const QString before = terminal.lineText(terminal.cursorRow()).left(terminal.cursorColumn()).trimmed();
    return before.endsWith(QLatin1Char('$')) || before.endsWith(QLatin1Char('#'));
}

// A terminal view on screen, the session connected and the prompt on it.
bool sessionShown(const MainWindow& window, TerminalSession& session)
{
    if (session.link().value().state != LinkState::connected || !promptShown(session.terminal())) {
        return false;
    }
    const auto views = window.findChildren<TerminalView*>();
    return std::any_of(views.begin(), views.end(), [](const TerminalView* view) { return view->isVisible(); });
}

// The vault a user made on this computer, with the key, the host key the user trusted at first
// contact and the host; its id.
QString storeHost(VaultRepository& vault, const Endpoint& endpoint)
{
    test::waitForTask(vault.create(QStringLiteral("correct horse battery staple")));
    SshKeyItem key;
    key.id = vault.newId();
    key.label = QStringLiteral("bench");
    key.privateKey = endpoint.privateKey;
    key.publicKey = endpoint.publicKey;
    test::waitForTask(vault.upsert(VaultItem(key)));
    KnownHostItem pin;
    pin.id = vault.newId();
    pin.address = QStringLiteral("127.0.0.1");
    pin.port = endpoint.port;
    pin.keyType = QStringLiteral("ssh-ed25519");
    pin.fingerprintSha256 = endpoint.hostKeyFingerprint;
    test::waitForTask(vault.upsert(VaultItem(pin)));
    HostItem host;
    host.id = vault.newId();
    host.label = QStringLiteral("bench-host");
    host.address = QStringLiteral("127.0.0.1");
    host.port = endpoint.port;
    host.username = endpoint.user;
    host.sshKeyId = key.id;
    test::waitForTask(vault.upsert(VaultItem(host)));
    return host.id;
}

// The "--session" process: the program with one session, started as the runner starts it (the
// single-instance start, the data folder, the platform plug-ins over the hidden main window, the
// program's start-up); prints "session-ready" once the prompt shows and runs until it is ended.
int runSession(int argc, char** argv, const Endpoint& endpoint)
{
    runner::keepLargeBlocksMapped();
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmere"));
    QApplication::setApplicationVersion(QStringLiteral(QM_VERSION));
    const SingleInstanceStart instance = startSingleInstance({});
    if (instance.exitCode) {
        return fail("another instance runs");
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
        // No release check: it would ask the account server on the network.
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
        providers::ProviderContainer& container = *startup.container();
        const QString hostId = storeHost(*container.read(engineProvider).vault, endpoint);
        if (!test::waitUntil(
                [&] {
                    const AppRoot* root = window.findChild<AppRoot*>();
                    return root != nullptr && root->page().kind == RootPage::Kind::shell;
                },
                30000)) {
            return fail("the shell did not come");
        }
        const TerminalSessionPtr session =
            test::waitForTask(container.read(sessionManagerProvider)->openHost(hostId, std::nullopt));
        if (!session) {
            return fail("the host did not open");
        }
        container.notifier(navProvider).openSession(session->id());
        if (!test::waitUntil([&] { return sessionShown(window, *session); }, 60000)) {
            std::fprintf(stderr, "session: no prompt; the terminal shows:\n%s\n", qPrintable(session->terminal().allText()));
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "session: %s\n", e.what());
        return 1;
    }
    std::printf("session-ready rss-kb=%ld\n", residentKb());
    std::fflush(stdout);
    return QApplication::exec();
}

struct Sample {
    double kb = 0;
    QString detail; // the parts of the memory and the threads
};

// From /proc/PID/status: the resident memory by kind and the thread count.
QString residentParts(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return {};
    }
    QStringList parts;
    for (const QByteArray& line : status.readAll().split('\n')) {
        for (const char* key : {"RssAnon:", "RssFile:", "RssShmem:", "Threads:"}) {
            if (line.startsWith(key)) {
                parts.append(QString::fromLatin1(line.simplified()));
            }
        }
    }
    return parts.join(QStringLiteral("  "));
}

// Starts `arguments` of this binary in a fresh home, waits for its line starting with `ready`,
// leaves it alone for `settleSeconds` and reads its resident memory; none when it did not get
// there.
std::optional<Sample> residentAfterReady(const QStringList& arguments, const QByteArray& ready, int settleSeconds,
                                         int readyTimeoutMs)
{
    QTemporaryDir home;
    QProcess process;
    process.setProcessEnvironment(bench::freshEnvironment(home));
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bench::endsWithBench(process);
    process.start(QCoreApplication::applicationFilePath(), arguments);
    QByteArray out;
    QDeadlineTimer deadline(readyTimeoutMs);
    while (!out.contains(ready) && !deadline.hasExpired() && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(200);
        out += process.readAllStandardOutput();
    }
    std::optional<Sample> sample;
    if (out.contains(ready)) {
        QThread::sleep(settleSeconds);
        if (process.state() == QProcess::Running) {
            sample = Sample{double(residentKb(process.processId())), residentParts(process.processId())};
        }
    }
    bench::stopProcess(process);
    if (sample && sample->kb <= 0) {
        sample.reset();
    }
    return sample;
}

Endpoint endpointFrom(char** argv)
{
    Endpoint endpoint;
    endpoint.port = quint16(QByteArray(argv[2]).toUInt());
    endpoint.user = QString::fromLocal8Bit(argv[3]);
    endpoint.hostKeyFingerprint = QString::fromLatin1(argv[4]);
    QFile key(QString::fromLocal8Bit(argv[5]));
    if (key.open(QIODevice::ReadOnly)) {
        endpoint.privateKey = QString::fromUtf8(key.readAll());
    }
    QFile publicKey(QString::fromLocal8Bit(argv[5]) + QStringLiteral(".pub"));
    if (publicKey.open(QIODevice::ReadOnly)) {
        endpoint.publicKey = QString::fromUtf8(publicKey.readAll()).trimmed();
    }
    return endpoint;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--plain-window") == 0) {
        return bench::runPlainWindow(argc, argv);
    }
    if (argc == 6 && qstrcmp(argv[1], "--session") == 0) {
        return runSession(argc, argv, endpointFrom(argv));
    }
    QCoreApplication app(argc, argv);
    int rounds = 6;
    int settle = 3;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, atoi(argv[++i]));
        } else if (qstrcmp(argv[i], "--settle") == 0 && i + 1 < argc) {
            settle = std::max(0, atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: session_rss_bench [--rounds N] [--settle SECONDS]\n");
            return 1;
        }
    }
    test::SshdServer sshd;
    if (!sshd.start()) {
        std::fprintf(stderr, "sshd: %s\n", qPrintable(sshd.errorText()));
        return 1;
    }
    const QStringList session{QStringLiteral("--session"), QString::number(sshd.port()), sshd.user(),
                              sshd.hostKeyFingerprint(), sshd.clientKeyPath()};
    std::printf("one session, %d rounds, offscreen, %d s after the prompt, load %s\n", rounds, settle,
                qPrintable(bench::loadAverage()));
    QString lastParts;
    QString bareParts;
    const int failed = bench::compareInTurns(
        "session-rss", "kB", rounds,
        [&]() -> std::optional<double> {
            const auto sample = residentAfterReady(session, "session-ready", settle, 90000);
            // Each round starts its kept session anew: the one before goes with its tmux server.
            sshd.runAsSessionUser(QStringLiteral("tmux -L quillmere kill-server 2>/dev/null; true"));
            if (!sample) {
                return std::nullopt;
            }
            lastParts = sample->detail;
            return sample->kb;
        },
        [&]() -> std::optional<double> {
            const auto sample = residentAfterReady({QStringLiteral("--plain-window")}, "first-frame", settle, 30000);
            if (!sample) {
                return std::nullopt;
            }
            bareParts = sample->detail;
            return sample->kb;
        });
    std::printf("program     %s\nbare window %s\n", qPrintable(lastParts), qPrintable(bareParts));
    std::printf("load after %s\n", qPrintable(bench::loadAverage()));
    return failed;
}
