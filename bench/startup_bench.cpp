// Start-up of the program as a user meets it, side by side with the floor any program of this
// toolkit pays: this bench's own binary, which links the same libraries, showing one empty window.
// Each start is in a fresh home with an empty data folder. Two measures:
//   first-frame: from starting the process to the first painted frame of the welcome screen (on
//     a display of its own under Xvfb when it is installed, else offscreen);
//   idle-rss: the resident memory 5 s after the start.
// The two programs take turns, the order swapped every round; the medians, their spread and the
// ratio of the medians are printed, with the machine's load.
//
//   startup_bench [--rounds N] [--offscreen] [--program PATH]
#include "ui/app/boot.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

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

QProcessEnvironment freshEnvironment(const QTemporaryDir& home, const QString& display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    // No keyring of the user's session: both programs meet the same absent one.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    if (display.isEmpty()) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display);
    }
    return env;
}

// Milliseconds until the marker line arrives; none when it does not.
std::optional<double> firstFrameMs(const QString& program, const QStringList& arguments, const QString& display)
{
    QTemporaryDir home;
    QProcessEnvironment env = freshEnvironment(home, display);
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
        process.kill();
        process.waitForFinished();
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
    process.setProcessEnvironment(freshEnvironment(home, display));
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        return std::nullopt;
    }
    QThread::sleep(5);
    const long kb = process.state() == QProcess::Running ? qm::residentKb(process.processId()) : 0;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
    return kb > 0 ? std::optional<double>(double(kb)) : std::nullopt;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : (n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2)
                                          : QStringLiteral("?");
}

using Measure = std::optional<double> (*)(const QString&, const QStringList&, const QString&);

// Runs both programs `rounds` times, the order swapped every round; 1 when a run failed.
int compare(const char* name, const char* unit, Measure measure, int rounds, const QString& display)
{
    std::vector<double> ours;
    std::vector<double> bare;
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        std::optional<double> a;
        std::optional<double> b;
        const QStringList plain{QStringLiteral("--plain-window")};
        if (round % 2 == 0) {
            a = measure(programPath(), {}, display);
            b = measure(QCoreApplication::applicationFilePath(), plain, display);
        } else {
            b = measure(QCoreApplication::applicationFilePath(), plain, display);
            a = measure(programPath(), {}, display);
        }
        if (!a || !b) {
            std::fprintf(stderr, "%s: round %d gave no result (program %s, bare window %s)\n", name, round + 1,
                         a ? "ok" : "failed", b ? "ok" : "failed");
            return 1;
        }
        ours.push_back(*a);
        bare.push_back(*b);
        ratios.push_back(*a / *b);
    }
    const auto [oursMin, oursMax] = std::minmax_element(ours.begin(), ours.end());
    const auto [bareMin, bareMax] = std::minmax_element(bare.begin(), bare.end());
    const auto [ratioMin, ratioMax] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("%-12s program %8.1f %s (%.1f-%.1f)   bare window %8.1f %s (%.1f-%.1f)   ratio %.2f (rounds %.2f-%.2f)\n",
                name, median(ours), unit, *oursMin, *oursMax, median(bare), unit, *bareMin, *bareMax,
                median(ours) / median(bare), *ratioMin, *ratioMax);
    std::fflush(stdout);
    return 0;
}

// Paints once and reports like the program does.
class PlainWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), Qt::white);
        if (!reported_ && qEnvironmentVariableIsSet("QM_STARTUP_PROBE")) {
            reported_ = true;
            QTimer::singleShot(0, qApp, [] {
                std::printf("first-frame rss-kb=%ld\n", qm::residentKb());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
    }

private:
    bool reported_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--plain-window") == 0) {
        QApplication app(argc, argv);
        PlainWindow window;
        window.setGeometry(10, 10, 1280, 720);
        window.show();
        return QApplication::exec();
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
                qPrintable(loadAverage()));
    int failed = compare("first-frame", "ms", &firstFrameMs, rounds, shown);
    failed |= compare("idle-rss", "kB", &idleRssKb, std::max(1, rounds / 2), shown);
    std::printf("load after %s\n", qPrintable(loadAverage()));
    return failed;
}
