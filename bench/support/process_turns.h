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

#include <algorithm>
#include <cstdio>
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
