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
#include "support/runner_program.h"
#include "support/sshd_server.cpp"
#include "support/echo_server.cpp"

#include "core/contracts/session_manager.h"
#include "core/contracts/vault_items.h"
#include "ui/screens/session/terminal_view.h"
#include "ui/state/nav_state.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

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

// The "--session" process: the program with one session, started as the runner starts it; prints
// "session-ready" once the prompt shows and runs until it is ended.
int runSession(int argc, char** argv, const Endpoint& endpoint)
{
    return bench::runAsRunnerStarts(
        argc, argv, "session", [&](MainWindow& window, providers::ProviderContainer& container) -> std::optional<QString> {
            const QString hostId = storeHost(*container.read(engineProvider).vault, endpoint);
            if (!bench::shellShown(window)) {
                return QStringLiteral("the shell did not come");
            }
            const TerminalSessionPtr session =
                test::waitForTask(container.read(sessionManagerProvider)->openHost(hostId, std::nullopt));
            if (!session) {
                return QStringLiteral("the host did not open");
            }
            container.notifier(navProvider).openSession(session->id());
            if (!test::waitUntil([&] { return sessionShown(window, *session); }, 60000)) {
                return QStringLiteral("no prompt; the terminal shows:\n") + session->terminal().allText();
            }
            std::printf("session-ready rss-kb=%ld\n", residentKb());
            std::fflush(stdout);
            return std::nullopt;
        });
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

// The program's or the bare window's resident memory `settleSeconds` after its line `ready`.
std::optional<Sample> residentAfterReady(const QStringList& arguments, const QByteArray& ready, int settleSeconds,
                                         int readyTimeoutMs)
{
    std::optional<Sample> sample = bench::measureAfterReady<Sample>(
        arguments, ready, settleSeconds, readyTimeoutMs,
        [](qint64 pid) { return Sample{double(residentKb(pid)), residentParts(pid)}; });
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
    if (!bench::readRoundsAndSettle(argc, argv, "session_rss_bench", rounds, settle)) {
        return 1;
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
