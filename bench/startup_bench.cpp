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
//   idle-rss: the resident memory 5 s after the start (--idle-seconds: another time; the release
//     check runs about 5 s after the start, and the TLS it loads is then counted).
// The two programs take turns, the order swapped every round; the medians, their spread and the
// ratio of the medians are printed, with the machine's load.
//
// With --cold every start begins with the start-up files out of the page cache: the files either
// program mapped in a first run of each (libraries, plug-ins, fonts, caches) and the font
// configuration are dropped before each start. The floor then runs from a copy of this binary,
// which this process does not map; what this process maps itself (the toolkit's libraries) stays
// cached for both alike.
//
//   startup_bench [--rounds N] [--offscreen] [--cold] [--idle-seconds S] [--program PATH]
#include "support/plain_window.h"
#include "support/process_turns.h"
#include "ui/app/boot.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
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

// The binary the floors run from: this one, or with --cold a copy that this process does not map.
QString& floorPath()
{
    static QString path = QCoreApplication::applicationFilePath();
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

// Starts the program in a fresh home, leaves it alone for `seconds` and reads it by its process id;
// none when it did not start or did not last that long.
template <typename Sample>
std::optional<Sample> whileRunning(const QString& program, const QStringList& arguments, const QString& display,
                                   int seconds, const std::function<Sample(qint64)>& read)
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
    QThread::sleep(seconds);
    std::optional<Sample> sample;
    if (process.state() == QProcess::Running) {
        sample = read(process.processId());
    }
    qm::bench::stopProcess(process);
    return sample;
}

int& idleSeconds()
{
    static int seconds = 5;
    return seconds;
}

// The resident memory in kB `idleSeconds` after the start; none when the program did not last that
// long.
std::optional<double> idleRssKb(const QString& program, const QStringList& arguments, const QString& display)
{
    const std::optional<long> kb = whileRunning<long>(program, arguments, display, idleSeconds(),
                                                      [](qint64 pid) { return qm::residentKb(pid); });
    return kb && *kb > 0 ? std::optional<double>(double(*kb)) : std::nullopt;
}

// The files a process maps, from /proc.
std::set<QString> mappedFiles(qint64 pid)
{
    std::set<QString> files;
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly)) {
        return files;
    }
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf(" /");
        if (slash < 0 || line.endsWith("(deleted)")) {
            continue;
        }
        const QString path = QString::fromLocal8Bit(line.mid(slash + 1).trimmed());
        if (!path.startsWith(QLatin1String("/dev/")) && !path.startsWith(QLatin1String("/memfd:"))) {
            files.insert(path);
        }
    }
    return files;
}

// What a start reads from disk: the files the program and the floor map once they are up, and the
// font configuration (read, not mapped).
std::set<QString> startupFiles(const QString& display)
{
    std::set<QString> files;
    for (const auto& [program, arguments] : {std::pair{programPath(), QStringList()},
                                             std::pair{floorPath(), QStringList{QStringLiteral("--plain-window")}}}) {
        if (auto mapped = whileRunning<std::set<QString>>(program, arguments, display, 3, &mappedFiles)) {
            files.merge(*mapped);
        }
    }
    for (QDirIterator it(QStringLiteral("/etc/fonts"), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        files.insert(it.next());
    }
    return files;
}

// Drops the files' pages from the page cache, but for pages some process maps.
void dropFromPageCache(const std::set<QString>& files)
{
    for (const QString& file : files) {
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    }
}

// With --cold, the copy of this binary the floors run from; false when it cannot be made.
bool copyFloor(const QTemporaryDir& folder)
{
    const QString copy = folder.filePath(QStringLiteral("startup_bench_floor"));
    if (!QFile::copy(QCoreApplication::applicationFilePath(), copy)) {
        return false;
    }
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Written back first: dirty pages would stay in the cache.
    const int fd = ::open(QFile::encodeName(copy).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    ::fsync(fd);
    ::close(fd);
    floorPath() = copy;
    return true;
}

using Measure = std::optional<double> (*)(const QString&, const QStringList&, const QString&);

// Set with --cold: dropped from the page cache before every start.
std::set<QString>& coldFiles()
{
    static std::set<QString> files;
    return files;
}

// Runs the program and a floor (this binary in `floorMode`) `rounds` times, the order swapped
// every round; 1 when a run failed.
int compare(const char* name, const char* unit, Measure measure, int rounds, const QString& display,
            const char* floorMode = "--plain-window", const char* floorName = "bare window")
{
    const QStringList floor{QString::fromLatin1(floorMode)};
    return qm::bench::compareInTurns(
        name, unit, rounds,
        [&] {
            dropFromPageCache(coldFiles());
            return measure(programPath(), {}, display);
        },
        [&] {
            dropFromPageCache(coldFiles());
            return measure(floorPath(), floor, display);
        },
        floorName);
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
    bool cold = false;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, atoi(argv[++i]));
        } else if (qstrcmp(argv[i], "--program") == 0 && i + 1 < argc) {
            programPath() = QString::fromLocal8Bit(argv[++i]);
        } else if (qstrcmp(argv[i], "--offscreen") == 0) {
            offscreen = true;
        } else if (qstrcmp(argv[i], "--cold") == 0) {
            cold = true;
        } else if (qstrcmp(argv[i], "--idle-seconds") == 0 && i + 1 < argc) {
            idleSeconds() = std::max(1, atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: startup_bench [--rounds N] [--offscreen] [--cold] [--idle-seconds S] [--program PATH]\n");
            return 1;
        }
    }
    VirtualDisplay display;
    const bool onDisplay = !offscreen && display.start();
    const QString shown = onDisplay ? display.display() : QString();
    QTemporaryDir floorCopy;
    if (cold) {
        if (!copyFloor(floorCopy)) {
            std::fprintf(stderr, "startup_bench: cannot copy the floor's binary to %s\n", qPrintable(floorCopy.path()));
            return 1;
        }
        coldFiles() = startupFiles(shown);
    }
    std::printf("start-up, %d rounds, %s, %s, idle read %d s after the start, load %s\n", rounds,
                onDisplay ? qPrintable(QStringLiteral("Xvfb ") + display.display()) : "offscreen",
                cold ? qPrintable(QStringLiteral("cold (%1 start-up files dropped from the page cache before each start)")
                                      .arg(coldFiles().size()))
                     : "warm",
                idleSeconds(), qPrintable(qm::bench::loadAverage()));
    int failed = compare("first-frame", "ms", &firstFrameMs, rounds, shown);
    failed |= compare("text-floor", "ms", &firstFrameMs, rounds, shown, "--text-window", "text window");
    failed |= compare("welcome-text", "ms", &firstFrameMs, rounds, shown, "--welcome-text-window", "welcome texts");
    failed |= compare("idle-rss", "kB", &idleRssKb, std::max(1, rounds / 2), shown);
    std::printf("load after %s\n", qPrintable(qm::bench::loadAverage()));
    return failed;
}
