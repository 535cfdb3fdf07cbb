#pragma once

// For benches that measure the program in processes of its own against a bare window of the
// bench's own binary: the two take turns, the order swapped every round; the medians, their
// spread and the ratio of the medians are printed on one line.

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include <signal.h>
#include <sys/prctl.h>

namespace qm::bench {

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : (n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

// The load averages over 1, 5 and 15 minutes.
inline QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2)
                                          : QStringLiteral("?");
}

// The environment of a measured start: a fresh home (data, configuration, cache and runtime
// folders in it), no session bus, on `display` under X, or offscreen without one.
inline QProcessEnvironment freshEnvironment(const QTemporaryDir& home, const QString& display = {})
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

// A measured process ends with the bench, even one that crashed.
inline void endsWithBench(QProcess& process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// Stops a measured process: asked first, then killed.
inline void stopProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning) {
        return;
    }
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
}

// Starts `arguments` of this binary in a fresh home, waits for its output to hold `ready`, leaves
// it alone for `settleSeconds` and measures it by its process id; none when it did not get there
// or ended meanwhile.
template <typename Sample>
std::optional<Sample> measureAfterReady(const QStringList& arguments, const QByteArray& ready, int settleSeconds,
                                        int readyTimeoutMs, const std::function<Sample(qint64)>& measure)
{
    QTemporaryDir home;
    QProcess process;
    process.setProcessEnvironment(freshEnvironment(home));
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    endsWithBench(process);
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
            sample = measure(process.processId());
        }
    } else {
        std::fprintf(stderr, "%s: no \"%s\"; it printed: %s\n", qPrintable(arguments.value(0)), ready.constData(),
                     out.constData());
    }
    stopProcess(process);
    return sample;
}

// Reads "--rounds N" and "--settle SECONDS" into the two; prints "usage: <bench> …" and answers
// false on anything else.
inline bool readRoundsAndSettle(int argc, char** argv, const char* bench, int& rounds, int& settle)
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, atoi(argv[++i]));
        } else if (qstrcmp(argv[i], "--settle") == 0 && i + 1 < argc) {
            settle = std::max(0, atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--settle SECONDS]\n", bench);
            return false;
        }
    }
    return true;
}

using Measure = std::function<std::optional<double>()>;

// Runs both measures `rounds` times, the order swapped every round, and prints
// "<name> program <median> <unit> (<min>-<max>)   <floorName> … ratio …"; 1 when a run failed.
inline int compareInTurns(const char* name, const char* unit, int rounds, const Measure& program, const Measure& bare,
                          const char* floorName = "bare window")
{
    std::vector<double> ours;
    std::vector<double> floor;
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        std::optional<double> a;
        std::optional<double> b;
        if (round % 2 == 0) {
            a = program();
            b = bare();
        } else {
            b = bare();
            a = program();
        }
        if (!a || !b) {
            std::fprintf(stderr, "%s: round %d gave no result (program %s, %s %s)\n", name, round + 1,
                         a ? "ok" : "failed", floorName, b ? "ok" : "failed");
            return 1;
        }
        ours.push_back(*a);
        floor.push_back(*b);
        ratios.push_back(*a / *b);
    }
    const auto [oursMin, oursMax] = std::minmax_element(ours.begin(), ours.end());
    const auto [floorMin, floorMax] = std::minmax_element(floor.begin(), floor.end());
    const auto [ratioMin, ratioMax] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("%-12s program %8.1f %s (%.1f-%.1f)   %s %8.1f %s (%.1f-%.1f)   ratio %.2f (rounds %.2f-%.2f)\n",
                name, median(ours), unit, *oursMin, *oursMax, floorName, median(floor), unit, *floorMin, *floorMax,
                median(ours) / median(floor), *ratioMin, *ratioMax);
    std::fflush(stdout);
    return 0;
}

} // namespace qm::bench
