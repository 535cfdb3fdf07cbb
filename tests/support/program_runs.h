#pragma once

#include "wait.h"

#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include <utility>

namespace qm::test {

// Whether a started program ends within `timeoutMs`; runs this process's event loop meanwhile, as
// this process may be the instance that the program calls.
inline bool finishes(QProcess& process, int timeoutMs = 20000)
{
    return waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
}

// Asks a started program to end, and ends it when it does not.
inline void stop(QProcess& process)
{
    process.terminate();
    if (!finishes(process, 5000)) {
        process.kill();
        finishes(process, 5000);
    }
}

// The exit code and standard output of a started program once it ends. One that does not end
// within `timeoutMs` (or ends by a signal) fails the test and answers -1, never the 0 that
// QProcess reports for a process it had to kill.
inline std::pair<int, QString> endedRun(QProcess& process, int timeoutMs = 60000)
{
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << "did not end: " << process.program().toStdString() << " "
                      << process.arguments().join(QLatin1Char(' ')).toStdString();
        process.kill();
        process.waitForFinished(5000);
        return {-1, QString()};
    }
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
}

} // namespace qm::test
