// Shell output on its way to the screen: the batcher decodes and batches it, the terminal model
// parses it and keeps scrollback. libvterm fed the same bytes directly is the limit we measure
// against.
#include "terminal/output_batcher.h"
#include "terminal/vterm_terminal_model.h"
#include "support/terminal_output_sample.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <vterm.h>

#include <chrono>
#include <ctime>

namespace {

using namespace qm::bench;

// The rates are taken from this thread's CPU time: on a loaded machine wall time mostly
// measures the other processes, and both sides run on this one thread.
struct Clock {
    using time_point = double;
    static double now()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    }
};
double libvtermAloneRate = 0;

double megabytesPerSecond(const benchmark::State& state, Clock::time_point started)
{
    const double seconds = Clock::now() - started;
    return seconds > 0 ? static_cast<double>(state.iterations() * kTotalBytes) / 1e6 / seconds : 0;
}

int noCell(VTermRect, void*) { return 1; }
int pushLine(int, const VTermScreenCell*, void*) { return 1; }

void runLibvtermAlone(qsizetype total)
{
    VTerm* vt = vterm_new(24, 80);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    VTermScreenCallbacks callbacks{};
    callbacks.damage = noCell;
    callbacks.sb_pushline = pushLine;
    vterm_screen_set_callbacks(screen, &callbacks, nullptr);
    // The screen set up as the model sets up its own: damage merged per scroll, the alternate
    // screen on.
    vterm_screen_set_damage_merge(screen, VTERM_DAMAGE_SCROLL);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    feedAll(
        [&](QByteArrayView chunk) {
            vterm_input_write(vt, chunk.data(), static_cast<size_t>(chunk.size()));
            vterm_screen_flush_damage(screen);
        },
        total);
    vterm_free(vt);
}

void runBatcherAndTerminalModel(qsizetype total)
{
    qm::VtermTerminalModel terminal;
    qm::TerminalOutputBatcher batcher(terminal);
    feedAll([&](QByteArrayView chunk) { batcher.add(chunk); }, total);
    // A flush takes what the model does within its time budget.
    while (batcher.hasBacklog()) {
        batcher.flush();
    }
    benchmark::DoNotOptimize(terminal.scrollbackCount());
}

void BM_LibvtermAlone(benchmark::State& state)
{
    const auto started = Clock::now();
    for (auto _ : state) {
        runLibvtermAlone(kTotalBytes);
    }
    state.SetBytesProcessed(state.iterations() * kTotalBytes);
    libvtermAloneRate = megabytesPerSecond(state, started);
    state.counters["MB/s"] = libvtermAloneRate;
}
BENCHMARK(BM_LibvtermAlone)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_BatcherAndTerminalModel(benchmark::State& state)
{
    const auto started = Clock::now();
    for (auto _ : state) {
        runBatcherAndTerminalModel(kTotalBytes);
    }
    state.SetBytesProcessed(state.iterations() * kTotalBytes);
    const double rate = megabytesPerSecond(state, started);
    state.counters["MB/s"] = rate;
    if (libvtermAloneRate > 0) {
        // Share of libvterm's own speed that the whole path keeps (1.0 = no cost of ours).
        state.counters["ratio_to_libvterm"] = rate / libvtermAloneRate;
    }
}
BENCHMARK(BM_BatcherAndTerminalModel)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The two side by side in alternation, the best of several rounds each: the ratio that a busy
// machine disturbs least (1.0 = no cost of ours).
void BM_RatioToLibvterm(benchmark::State& state)
{
    constexpr qsizetype kRoundBytes = 16 * 1024 * 1024;
    double bestLibvterm = 1e9;
    double bestModel = 1e9;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            double started = Clock::now();
            runLibvtermAlone(kRoundBytes);
            bestLibvterm = std::min(bestLibvterm, Clock::now() - started);
            started = Clock::now();
            runBatcherAndTerminalModel(kRoundBytes);
            bestModel = std::min(bestModel, Clock::now() - started);
        }
    }
    state.counters["libvterm_MB/s"] = static_cast<double>(kRoundBytes) / 1e6 / bestLibvterm;
    state.counters["model_MB/s"] = static_cast<double>(kRoundBytes) / 1e6 / bestModel;
    state.counters["ratio_to_libvterm"] = bestLibvterm / bestModel;
}
BENCHMARK(BM_RatioToLibvterm)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
