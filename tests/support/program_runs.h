#pragma once

#include "support/wait.h"

#include <QProcess>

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

} // namespace qm::test
