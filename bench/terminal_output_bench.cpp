// Shell output on its way to the screen: the batcher decodes and batches it, the terminal model
// parses it and keeps scrollback. libvterm fed the same bytes directly is the limit we measure
// against.
#include "ssh/output_batcher.h"
#include "ssh/terminal_model.h"
#include "support/terminal_output_sample.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <vterm.h>

#include <chrono>

namespace {

using namespace qm::bench;

using Clock = std::chrono::steady_clock;
double libvtermAloneRate = 0;

double megabytesPerSecond(const benchmark::State& state, Clock::time_point started)
{
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    return seconds > 0 ? static_cast<double>(state.iterations() * kTotalBytes) / 1e6 / seconds : 0;
}

int noCell(VTermRect, void*) { return 1; }
int pushLine(int, const VTermScreenCell*, void*) { return 1; }

void BM_LibvtermAlone(benchmark::State& state)
{
    const auto started = Clock::now();
    for (auto _ : state) {
        VTerm* vt = vterm_new(24, 80);
        vterm_set_utf8(vt, 1);
        VTermScreen* screen = vterm_obtain_screen(vt);
        VTermScreenCallbacks callbacks{};
        callbacks.damage = noCell;
        callbacks.sb_pushline = pushLine;
        vterm_screen_set_callbacks(screen, &callbacks, nullptr);
        vterm_screen_set_damage_merge(screen, VTERM_DAMAGE_SCROLL);
        vterm_screen_reset(screen, 1);
        feedAll([&](QByteArrayView chunk) {
            vterm_input_write(vt, chunk.data(), static_cast<size_t>(chunk.size()));
            vterm_screen_flush_damage(screen);
        });
        vterm_free(vt);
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
        qm::TerminalModel terminal;
        qm::TerminalOutputBatcher batcher(terminal);
        feedAll([&](QByteArrayView chunk) { batcher.add(chunk); });
        batcher.flush();
        benchmark::DoNotOptimize(terminal.scrollbackCount());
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

} // namespace
