// Shell output on its way to the screen: the batcher decodes and batches it, the terminal model
// parses it and keeps scrollback. libvterm fed the same bytes directly is the limit we measure
// against.
#include "ssh/output_batcher.h"
#include "ssh/terminal_model.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <vterm.h>

#include <chrono>
#include <ctime>
#include <random>

namespace {

constexpr qsizetype kTotalBytes = 100 * 1024 * 1024;
constexpr qsizetype kReadSize = 4096; // what one SSH channel read typically brings

// About 1 MiB of what a busy shell prints: plain and accented text, 256-colour and RGB SGR runs,
// cursor movement and line erasing (as progress bars and prompts use), wide characters.
QByteArray mixedOutput()
{
    std::mt19937 random(7);
    QByteArray out;
    out.reserve(1 << 20);
    const QByteArray words[] = {"build", "src/ssh/output_batcher.cpp", "warning:", "Übergröße", "ok", "done",
                                "\xe4\xb8\xad\xe6\x96\x87", "-rw-r--r--", "1.2M", "[100%]"};
    while (out.size() < (1 << 20)) {
        switch (random() % 6) {
        case 0:
            out += "\x1b[38;5;" + QByteArray::number(static_cast<int>(random() % 256)) + "m";
            break;
        case 1:
            out += "\x1b[1;38;2;" + QByteArray::number(static_cast<int>(random() % 256)) + ";10;200m";
            break;
        case 2:
            out += "\x1b[0m";
            break;
        case 3:
            out += "\r\x1b[K\x1b[" + QByteArray::number(static_cast<int>(random() % 20 + 1)) + "C";
            break;
        case 4:
            out += "\r\n";
            break;
        default:
            break;
        }
        for (int i = 0; i < 6; ++i) {
            out += words[random() % std::size(words)];
            out += ' ';
        }
    }
    return out;
}

const QByteArray& sample()
{
    static const QByteArray bytes = mixedOutput();
    return bytes;
}

template <typename Feed>
void feedAll(const Feed& feed, qsizetype total = kTotalBytes)
{
    const QByteArray& bytes = sample();
    qsizetype sent = 0;
    while (sent < total) {
        for (qsizetype at = 0; at < bytes.size() && sent < total; at += kReadSize) {
            const qsizetype n = std::min(kReadSize, bytes.size() - at);
            feed(QByteArrayView(bytes.constData() + at, n));
            sent += n;
        }
    }
}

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
    vterm_screen_set_damage_merge(screen, VTERM_DAMAGE_SCROLL);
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
    qm::TerminalModel terminal;
    qm::TerminalOutputBatcher batcher(terminal);
    feedAll([&](QByteArrayView chunk) { batcher.add(chunk); }, total);
    batcher.flush();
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
