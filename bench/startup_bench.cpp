// Start-up of the program as a user meets it, side by side with the floor any program of this
// toolkit pays: this bench's own binary, which links the same libraries, showing one empty window.
// Each start is in a fresh home with an empty data folder. Four measures:
//   first-frame: from starting the process to the first painted frame of the welcome screen (on
//     a display of its own under Xvfb when it is installed, else offscreen);
//   text-floor: the same, against a second floor: the empty window with one line of text in the
//     theme's interface font, which pays what any text costs (font files, font configuration,
//     shaping);
//   welcome-text: the same, against a third: the empty window painting the welcome screen's own
//     texts in its styles with one painter, which pays what the first screen's text costs;
//   idle-rss: the resident memory 5 s after the start.
// The two programs take turns, the order swapped every round; the medians, their spread and the
// ratio of the medians are printed, with the machine's load.
//
//   startup_bench [--rounds N] [--offscreen] [--program PATH]
#include "support/plain_window.h"
#include "support/process_turns.h"
#include "ui/app/boot.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

QString& programPath()
{
    // The bench lives in build/bench; the program in build/src, unless another build is named.
    static QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../src/quillmere"));
    return path;
}

// A virtual display for the whole run, on a display number the server picks itself.
class VirtualDisplay {
public:
    bool start()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
            return false;
        }
        int fds[2];
        if (pipe(fds) != 0) {
            return false;
        }
        server_.setProgram(QStringLiteral("Xvfb"));
        server_.setArguments({QStringLiteral("-displayfd"), QString::number(fds[1]), QStringLiteral("-screen"),
                              QStringLiteral("0"), QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp")});
        server_.setStandardOutputFile(QProcess::nullDevice());
        server_.setStandardErrorFile(QProcess::nullDevice());
        server_.setChildProcessModifier([fd = fds[1]] { fcntl(fd, F_SETFD, 0); });
        server_.start();
        ::close(fds[1]);
        QByteArray number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        ::close(fds[0]);
        if (number.isEmpty()) {
            return false;
        }
        display_ = QStringLiteral(":") + QString::fromLatin1(number);
        return true;
    }
    ~VirtualDisplay()
    {
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            server_.waitForFinished(3000);
        }
    }
    const QString& display() const { return display_; }

private:
    QProcess server_;
    QString display_;
};

// Milliseconds until the marker line arrives; none when it does not.
std::optional<double> firstFrameMs(const QString& program, const QStringList& arguments, const QString& display)
{
    QTemporaryDir home;
    QProcessEnvironment env = qm::bench::freshEnvironment(home, display);
    env.insert(QStringLiteral("QM_STARTUP_PROBE"), QStringLiteral("1"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setStandardErrorFile(QProcess::nullDevice());
    const auto start = std::chrono::steady_clock::now();
    process.start(program, arguments);
    QByteArray out;
    while (!out.contains('\n') && process.waitForReadyRead(20000)) {
        out += process.readAllStandardOutput();
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!process.waitForFinished(10000)) {
        qm::bench::stopProcess(process);
    }
    if (!out.startsWith("first-frame rss-kb=")) {
        return std::nullopt;
    }
    return ms;
}

// The resident memory in kB 5 s after the start; none when the program did not last that long.
std::optional<double> idleRssKb(const QString& program, const QStringList& arguments, const QString& display)
{
    QTemporaryDir home;
    QProcess process;
    process.setProcessEnvironment(qm::bench::freshEnvironment(home, display));
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        return std::nullopt;
    }
    QThread::sleep(5);
    const long kb = process.state() == QProcess::Running ? qm::residentKb(process.processId()) : 0;
    qm::bench::stopProcess(process);
    return kb > 0 ? std::optional<double>(double(kb)) : std::nullopt;
}

using Measure = std::optional<double> (*)(const QString&, const QStringList&, const QString&);

// Runs the program and a floor (this binary in `floorMode`) `rounds` times, the order swapped
// every round; 1 when a run failed.
int compare(const char* name, const char* unit, Measure measure, int rounds, const QString& display,
            const char* floorMode = "--plain-window", const char* floorName = "bare window")
{
    const QStringList floor{QString::fromLatin1(floorMode)};
    return qm::bench::compareInTurns(
        name, unit, rounds, [&] { return measure(programPath(), {}, display); },
        [&] { return measure(QCoreApplication::applicationFilePath(), floor, display); }, floorName);
}

} // namespace

int main(int argc, char** argv)
{
    using qm::bench::PlainContent;
    for (const auto& [mode, content] : {std::pair{"--plain-window", PlainContent::none},
                                        std::pair{"--text-window", PlainContent::oneLine},
                                        std::pair{"--welcome-text-window", PlainContent::welcomeTexts}}) {
        if (argc > 1 && qstrcmp(argv[1], mode) == 0) {
            return qm::bench::runPlainWindow(argc, argv, content);
        }
    }
    QCoreApplication app(argc, argv);
    int rounds = 10;
    bool offscreen = false;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, atoi(argv[++i]));
        } else if (qstrcmp(argv[i], "--program") == 0 && i + 1 < argc) {
            programPath() = QString::fromLocal8Bit(argv[++i]);
        } else if (qstrcmp(argv[i], "--offscreen") == 0) {
            offscreen = true;
        } else {
            std::fprintf(stderr, "usage: startup_bench [--rounds N] [--offscreen] [--program PATH]\n");
            return 1;
        }
    }
    VirtualDisplay display;
    const bool onDisplay = !offscreen && display.start();
    const QString shown = onDisplay ? display.display() : QString();
    std::printf("start-up, %d rounds, %s, load %s\n", rounds,
                onDisplay ? qPrintable(QStringLiteral("Xvfb ") + display.display()) : "offscreen",
                qPrintable(qm::bench::loadAverage()));
    int failed = compare("first-frame", "ms", &firstFrameMs, rounds, shown);
    failed |= compare("text-floor", "ms", &firstFrameMs, rounds, shown, "--text-window", "text window");
    failed |= compare("welcome-text", "ms", &firstFrameMs, rounds, shown, "--welcome-text-window", "welcome texts");
    failed |= compare("idle-rss", "kB", &idleRssKb, std::max(1, rounds / 2), shown);
    std::printf("load after %s\n", qPrintable(qm::bench::loadAverage()));
    return failed;
}
