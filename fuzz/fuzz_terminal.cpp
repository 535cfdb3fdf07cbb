// The terminal: host output in pieces, resizes, pastes, keys and mouse input, in any order, on
// screens from 1x1 to 500x300. After each step the cursor must be on the screen, the scrollback
// within its bound and, on a narrow screen, no glyph wider than two columns (on any screen at the
// end); no step may hold the event loop without a bound.
#include "fuzz_support.h"
#include "terminal/output_batcher.h"
#include "terminal/vterm_terminal_model.h"

#include <QCoreApplication>

#include <fuzzer/FuzzedDataProvider.h>

#include <ctime>

namespace {

// This thread's processor time in seconds: a loaded machine does not make a step look long.
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A write is budgeted at a few milliseconds and a sanitizer build is many times slower; the limit
// is far above both, and above what a loaded machine adds to a thread's own time (page faults
// under memory pressure count as its time too), so only work without a bound trips it.
constexpr double kStepLimit = 5.0;
// What one input may cost in all. A large screen is slow by nature (each line feed moves all
// of it): the rest of a longer input is left out, rather than reported as a time-out or left to
// slow the fuzzer down.
constexpr double kInputLimit = 1.0;

void checkStep(double started, const char* what)
{
    if (cpuSeconds() - started > kStepLimit) {
        qm::fuzz::broken(what);
    }
}

void checkScreen(const qm::VtermTerminalModel& terminal, int scrollback, bool cells)
{
    if (terminal.cursorRow() < 0 || terminal.cursorRow() >= terminal.rows() || terminal.cursorColumn() < 0
        || terminal.cursorColumn() >= terminal.columns()) {
        qm::fuzz::broken("cursor off the screen");
    }
    if (terminal.scrollbackCount() > scrollback) {
        qm::fuzz::broken("scrollback beyond its bound");
    }
    if (cells) {
        for (int i = 0; i < terminal.lineCount(); ++i) {
            for (const qm::TerminalCell& cell : terminal.line(i).cells) {
                if (cell.width > 2) {
                    qm::fuzz::broken("a glyph wider than two columns");
                }
            }
        }
    }
}

} // namespace

// The batcher's flush timer wants an application object.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    constexpr int kScrollback = 50;
    const double began = cpuSeconds();
    qm::VtermTerminalModel terminal(QString(), input.ConsumeIntegralInRange(1, 500), input.ConsumeIntegralInRange(1, 300),
                                    kScrollback);
    qm::TerminalOutputBatcher batcher(terminal);
    std::size_t answered = 0;
    terminal.onOutput = [&](QByteArrayView bytes) { answered += static_cast<std::size_t>(bytes.size()); };
    while (input.remaining_bytes() > 0 && cpuSeconds() - began < kInputLimit) {
        const double started = cpuSeconds();
        switch (input.ConsumeIntegralInRange(0, 11)) {
        case 0:
            terminal.resize(input.ConsumeIntegralInRange(-1, 500), input.ConsumeIntegralInRange(-1, 300));
            break;
        case 1:
            terminal.paste(QString::fromStdString(input.ConsumeRandomLengthString(64)));
            break;
        case 2:
            batcher.flush();
            for (int i = 0; i < terminal.lineCount(); ++i) {
                (void)terminal.lineText(i);
            }
            break;
        case 3:
            terminal.key(static_cast<qm::TerminalKey>(input.ConsumeIntegralInRange(0, static_cast<int>(qm::TerminalKey::f12))),
                         input.ConsumeIntegralInRange(0, 7));
            break;
        case 4:
            terminal.typeCharacter(input.ConsumeIntegralInRange<char32_t>(0, 0x10ffff), input.ConsumeIntegralInRange(0, 7));
            break;
        case 5:
            terminal.mouse(input.ConsumeIntegralInRange(-2, 310), input.ConsumeIntegralInRange(-2, 510),
                           input.ConsumeIntegralInRange(0, 5), input.ConsumeBool(), input.ConsumeIntegralInRange(0, 7));
            break;
        case 6: {
            // One piece of output in two writes to the model: a sequence or a string cut
            // anywhere, as reads from the host cut it. Through the batcher, which gives each
            // write its budget.
            const std::string bytes = input.ConsumeRandomLengthString(65536);
            const std::size_t cut = input.ConsumeIntegralInRange<std::size_t>(0, bytes.size());
            batcher.add(QByteArrayView(bytes.data(), static_cast<qsizetype>(cut)));
            batcher.flush();
            batcher.add(QByteArrayView(bytes.data() + cut, static_cast<qsizetype>(bytes.size() - cut)));
            batcher.flush();
            break;
        }
        default: {
            const std::string bytes = input.ConsumeRandomLengthString(65536);
            batcher.add(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
            if (input.ConsumeBool()) {
                batcher.flush();
            }
            break;
        }
        }
        checkStep(started, "a step held the event loop");
        // Narrow screens are where a glyph too wide for the line breaks the emulator: cheap to
        // look at after every step.
        checkScreen(terminal, kScrollback, terminal.columns() <= 8);
        // What the model did not take in its budget comes on later turns, each one short too.
        while (batcher.hasBacklog() && cpuSeconds() - began < kInputLimit) {
            const double flushed = cpuSeconds();
            batcher.flush();
            checkStep(flushed, "a flush held the event loop");
            checkScreen(terminal, kScrollback, false);
        }
    }
    checkScreen(terminal, kScrollback, true);
    if (!batcher.hasBacklog()) {
        batcher.dispose();
    }
    (void)terminal.allText();
    (void)answered;
    return 0;
}
