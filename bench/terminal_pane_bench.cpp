// The terminal view under load, offscreen: shell output through the batcher and the model onto
// the drawn screen at 60 frames per second against libvterm fed the same bytes alone; a full
// repaint of a large colour grid; and the time from a key press to its echoed glyph on screen
// through a local shell in a pseudo-terminal opened here.
#include "terminal/output_batcher.h"
#include "terminal/terminal_links.h"
#include "terminal/vterm_terminal_model.h"
#include "support/terminal_output_sample.h"
#include "ui/screens/session/terminal_view.h"
#include "ui/kit/app_themes.h"
#include "ui/kit/terminal_palettes.h"
#include "support/run_benchmarks.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QSocketNotifier>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace qm::bench;

// The event loop runs after this much output, as it does between socket reads.
constexpr qsizetype kBurst = 64 * 1024;
// Both sides run at the size of a typical pane.
constexpr int kColumns = 120;
constexpr int kRows = 40;

using Clock = std::chrono::steady_clock;
double libvtermAloneRate = 0;

double megabytesPerSecond(Clock::time_point started, qsizetype bytes)
{
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    return seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0;
}

int noCell(VTermRect, void*) { return 1; }
int pushLine(int, const VTermScreenCell*, void*) { return 1; }

qm::TerminalViewConfig config()
{
    qm::TerminalViewConfig c;
    c.theme = qm::resolveTerminalPalette(std::nullopt, qm::colorsForThemeId(QStringLiteral("graphite"), qm::Brightness::dark)).theme;
    c.fontFamily = QStringLiteral("DejaVu Sans Mono");
    c.fontSize = 13;
    return c;
}

void BM_LibvtermAlone(benchmark::State& state)
{
    const auto started = Clock::now();
    for (auto _ : state) {
        VTerm* vt = vterm_new(kRows, kColumns);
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
    libvtermAloneRate = megabytesPerSecond(started, state.iterations() * kTotalBytes);
    state.counters["MB/s"] = libvtermAloneRate;
}
BENCHMARK(BM_LibvtermAlone)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Output as a session delivers it: reads on the event loop, the batcher's 8 ms batches into the
// model, and the view drawing what changed at most every 16 ms. A 4 ms timer stands for typing:
// its largest gap shows how long the interface was held.
void BM_OutputThroughPaneAt60Fps(benchmark::State& state)
{
    qsizetype delivered = 0;
    qsizetype expected = 0;
    double seconds = 0;
    long frames = 0;
    qint64 maxGapMs = 0;
    // What the whole stream decodes to, counted before the clock starts.
    {
        QByteArray stream;
        feedAll([&](QByteArrayView chunk) { stream += chunk; });
        QByteArray valid;
        qm::TerminalOutputBatcher::appendValidUtf8(valid, stream);
        expected = valid.size();
        expected *= state.max_iterations;
    }
    for (auto _ : state) {
        qm::VtermTerminalModel model(qm::terminalWordSeparators(), kColumns, kRows);
        qm::TerminalView view(&model);
        view.setConfig(config());
        qm::TerminalViewConfig c = config();
        c.padding = QMargins(0, 0, 0, 0);
        view.setConfig(c);
        view.resize(static_cast<int>(kColumns * view.cellSize().width()), static_cast<int>(kRows * view.cellSize().height()));
        view.show();
        QCoreApplication::processEvents();
        qm::TerminalOutputBatcher batcher([&](QByteArrayView bytes) {
            delivered += bytes.size();
            model.write(bytes);
        });
        QElapsedTimer tick;
        tick.start();
        QTimer typing;
        typing.setTimerType(Qt::PreciseTimer);
        QObject::connect(&typing, &QTimer::timeout, [&] { maxGapMs = std::max(maxGapMs, tick.restart()); });
        typing.start(4);
        const long framesBefore = view.stats().frames;
        const auto started = Clock::now();
        qsizetype sinceLoop = 0;
        feedAll([&](QByteArrayView chunk) {
            batcher.add(chunk);
            sinceLoop += chunk.size();
            if (sinceLoop >= kBurst) {
                sinceLoop = 0;
                QCoreApplication::processEvents();
            }
        });
        batcher.flush();
        view.flushFrame();
        seconds += std::chrono::duration<double>(Clock::now() - started).count();
        frames += view.stats().frames - framesBefore;
        typing.stop();
    }
    state.SetBytesProcessed(state.iterations() * kTotalBytes);
    const double rate = seconds > 0 ? static_cast<double>(state.iterations() * kTotalBytes) / 1e6 / seconds : 0;
    state.counters["MB/s"] = rate;
    state.counters["fps"] = seconds > 0 ? frames / seconds : 0;
    state.counters["dropped_bytes"] = static_cast<double>(expected - delivered);
    state.counters["max_ui_gap_ms"] = static_cast<double>(maxGapMs);
    if (libvtermAloneRate > 0) {
        state.counters["ratio_to_libvterm"] = rate / libvtermAloneRate;
    }
}
BENCHMARK(BM_OutputThroughPaneAt60Fps)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Every cell its own colours: the worst case for the glyph cache once warm.
void BM_FullRepaint240x70ColourGrid(benchmark::State& state)
{
    qm::VtermTerminalModel model(qm::terminalWordSeparators(), 240, 70);
    qm::TerminalView view(&model);
    qm::TerminalViewConfig c = config();
    c.padding = QMargins(0, 0, 0, 0);
    view.setConfig(c);
    view.resize(static_cast<int>(240 * view.cellSize().width()), static_cast<int>(70 * view.cellSize().height()));
    view.show();
    QCoreApplication::processEvents();
    QString grid;
    for (int row = 0; row < 70; ++row) {
        grid += QStringLiteral("\x1b[%1;1H").arg(row + 1);
        for (int column = 0; column < 240; ++column) {
            const int fg = (row * 7 + column) % 256;
            const int bg = (row + column * 3) % 16;
            grid += QStringLiteral("\x1b[38;5;%1;48;5;%2m%3").arg(fg).arg(bg).arg(QChar(u'!' + (row * 240 + column) % 94));
        }
    }
    model.write(grid.toUtf8());
    view.repaintAll();
    int rows = 0;
    for (auto _ : state) {
        rows = view.repaintAll();
    }
    state.counters["rows"] = rows;
    state.counters["glyphs_rendered"] = static_cast<double>(view.stats().tilesRendered);
}
BENCHMARK(BM_FullRepaint240x70ColourGrid)->Unit(benchmark::kMillisecond)->UseRealTime();

// A shell in a pseudo-terminal opened here (the local terminal session is not part of this
// build): a key press goes through the view's key handling to the shell, its echo comes back
// through the batcher and the model, and the time ends once the view has redrawn the row.
void BM_KeystrokeToGlyphLocalShell(benchmark::State& state)
{
    int master = -1;
    winsize size{24, 80, 0, 0};
    const pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) {
        setenv("TERM", "xterm-256color", 1);
        setenv("PS1", "$ ", 1);
        execl("/bin/bash", "bash", "--norc", "--noprofile", "-i", static_cast<char*>(nullptr));
        execl("/bin/sh", "sh", "-i", static_cast<char*>(nullptr));
        _exit(127);
    }
    if (child < 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    qm::VtermTerminalModel model(qm::terminalWordSeparators(), 80, 24);
    model.onOutput = [master](QByteArrayView bytes) {
        benchmark::DoNotOptimize(::write(master, bytes.data(), static_cast<size_t>(bytes.size())));
    };
    qm::TerminalOutputBatcher batcher(model);
    QSocketNotifier readable(master, QSocketNotifier::Read);
    QObject::connect(&readable, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0) {
            batcher.add(QByteArrayView(buffer, n));
        } else {
            readable.setEnabled(false);
        }
    });
    qm::TerminalView view(&model);
    view.setConfig(config());
    view.resize(view.sizeHint());
    view.show();
    const auto settle = [&](int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    };
    settle(300);
    std::vector<double> samples;
    int typed = 0;
    for (auto _ : state) {
        if (typed++ % 40 == 0) {
            model.typeCharacter(U'u', qm::modControl); // clear the line
            settle(30);
        }
        settle(30); // a quick typist's pause between keys; a burst would wait for the 60 fps frame
        const long before = view.stats().rowsPainted;
        const int column = model.cursorColumn();
        const int row = model.cursorRow();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        const auto started = Clock::now();
        QCoreApplication::sendEvent(&view, &press);
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            const qm::TerminalLine line = model.line(model.scrollbackCount() + row);
            const bool echoed = column < static_cast<int>(line.cells.size()) && line.cells[static_cast<size_t>(column)].codePoint == U'a';
            if (echoed && view.stats().rowsPainted > before && !view.isHidden()) {
                break;
            }
            if (std::chrono::duration<double>(Clock::now() - started).count() > 2) {
                state.SkipWithError("no echo");
                break;
            }
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        samples.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    if (!samples.empty()) {
        std::sort(samples.begin(), samples.end());
        state.counters["median_ms"] = samples[samples.size() / 2];
        state.counters["p90_ms"] = samples[samples.size() * 9 / 10];
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(master);
}
BENCHMARK(BM_KeystrokeToGlyphLocalShell)->Unit(benchmark::kMillisecond)->Iterations(200)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return qm::bench::runBenchmarks(argc, argv);
}
