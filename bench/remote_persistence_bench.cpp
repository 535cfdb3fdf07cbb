// Parsing the tmux and screen listings that session discovery reads every few seconds.
#include "ssh/remote_persistence.h"

#include <benchmark/benchmark.h>

namespace {

// Times the two listing parsers on text built once per benchmark, before the timed loop, so making
// ids and formatting stay out of the result. The size argument counts sessions with the qm-
// prefix, not lines: each adds three lines to the tmux listing, one of them an other- session
// without that prefix, but a single line to the screen listing.
QString tmuxListing(int sessions)
{
    QString out;
    for (int i = 0; i < sessions; ++i) {
        const QString id = qm::RemotePersistence::newSessionId();
        out += QStringLiteral("qm-%1\t%2\t%3\n").arg(id).arg(1700000000 + i).arg(i % 3);
        out += QStringLiteral("w\tqm-%1\tvim src/main_%2.cpp\n").arg(id).arg(i);
        out += QStringLiteral("other-%1\t1700000000\t0\n").arg(i);
    }
    return out;
}

QString screenListing(int sessions)
{
    QString out = QStringLiteral("There are screens on:\r\n");
    for (int i = 0; i < sessions; ++i) {
        // For i = 1 this gives process number 1001 and Attached; even values of i give Detached,
        // so both states occur.
        out += QStringLiteral("\t%1.qm-%2\t(12/17/26 19:04:41)\t(%3)\n")
                   .arg(1000 + i)
                   .arg(qm::RemotePersistence::newSessionId())
                   .arg(i % 2 ? QStringLiteral("Attached") : QStringLiteral("Detached"));
    }
    return out + QStringLiteral("%1 Sockets in /run/screen/S-root.\r\n").arg(sessions);
}

void BM_ParseTmuxList(benchmark::State& state)
{
    const QString listing = tmuxListing(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(qm::RemotePersistence::parseTmuxList(listing));
    }
    // Counts qm- sessions: an argument of 10 means 30 lines but 10 items per parse.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseTmuxList)->Arg(10)->Arg(1000);

void BM_ParseScreenList(benchmark::State& state)
{
    const QString listing = screenListing(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(qm::RemotePersistence::parseScreenList(listing));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseScreenList)->Arg(10)->Arg(1000);

} // namespace


