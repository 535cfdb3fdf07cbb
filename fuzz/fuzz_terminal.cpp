// The terminal: host output cut into writes where the input says, resizes, pastes, keys and mouse
// input in between, on screens of the sizes a window gives (narrow ones most often). After each
// step the cursor must be on the screen, the scrollback within its bound and no glyph wider than
// two columns (on small screens after every step, on any screen at the end); no step may hold the
// event loop without a bound.
//
// An input is three bytes that pick the screen's columns and rows and the size of the host's
// reads (each read a write to the model: a sequence or a string is cut where a read ends; or
// none, the output written as a whole where a command ends it), then host output. 0xff, which
// UTF-8 never holds (the batcher would make it U+FFFD like any other bad byte), starts a command
// instead; the byte after it says which:
//   0 (and any unknown one)  the output so far is written to the model
//   1                         the output so far waits in the batcher (a read without a write)
//   2 c r                     the window is resized to the sizes c and r pick (0xff: none)
//   3 k m                     a key, with modifiers
//   4 a b c m                 a typed character (a b c: its code point), with modifiers
//   5 r c b p m               a mouse event: row, column, button, pressed, modifiers
//   6 n …                     a paste of the n bytes that follow
//   7                         the output so far is written, and every line and all text read
// Every command but 1 first writes the output before it. terminal.dict names the sequences.
#include "fuzz_support.h"
#include "terminal/output_batcher.h"
#include "terminal/vterm_terminal_model.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string_view>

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
// What one input may cost in all, a guard behind the bound on work below (which should end an
// input first): the rest of the input is left out rather than left to slow the fuzzer down.
constexpr double kInputLimit = 0.25;
// What one input may ask of the screen, in cells: a byte of output may touch every cell (a line
// feed at the bottom moves them all, an alignment test fills them) and a resize does. A large
// screen gets fewer bytes, a narrow one more; 80x24 takes some 4 KiB, a read's worth.
constexpr std::int64_t kWorkBound = std::int64_t(1) << 23;
constexpr int kScrollback = 50;

// Sizes as windows give them, within the model's own limits (two columns at least). Narrow
// screens come first and most often: a glyph too wide for the line breaks the emulator there.
constexpr int kColumns[] = {2, 2, 2, 2, 2, 2, 3, 3, 4, 5, 6, 8, 20, 40, 80, 132};
constexpr int kRows[] = {1, 1, 2, 2, 3, 4, 5, 6, 8, 10, 12, 24, 25, 40, 50, 100};
// Reads of a few bytes cut most sequences somewhere; 0 is output written whole.
constexpr std::size_t kReadSizes[] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 16, 64, 1024};

int columnsFor(std::uint8_t pick)
{
    return kColumns[pick % std::size(kColumns)];
}

int rowsFor(std::uint8_t pick)
{
    return kRows[pick % std::size(kRows)];
}

void checkStep(double started, const char* what)
{
    if (cpuSeconds() - started > kStepLimit) {
        qm::fuzz::broken(what);
    }
}

void checkScreen(const qm::VtermTerminalModel& terminal, bool cells)
{
    if (terminal.cursorRow() < 0 || terminal.cursorRow() >= terminal.rows() || terminal.cursorColumn() < 0
        || terminal.cursorColumn() >= terminal.columns()) {
        qm::fuzz::broken("cursor off the screen");
    }
    if (terminal.scrollbackCount() > kScrollback) {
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

// Reads an input front to back; past its end every byte reads as zero.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool atEnd() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    // The output up to the next command, which is left unread.
    std::string_view output()
    {
        const std::size_t begin = std::min(at_, size_);
        const auto* found = std::find(data_ + begin, data_ + size_, std::uint8_t{0xff});
        at_ = static_cast<std::size_t>(found - data_);
        return {reinterpret_cast<const char*>(data_ + begin), at_ - begin};
    }
    std::string_view bytes(std::size_t count)
    {
        const std::size_t begin = std::min(at_, size_);
        count = std::min(count, size_ - begin);
        at_ = begin + count;
        return {reinterpret_cast<const char*>(data_ + begin), count};
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

class Run {
public:
    Run(int columns, int rows, std::size_t readSize)
        : readSize_(readSize), terminal_(QString(), columns, rows, kScrollback), batcher_(terminal_)
    {
        terminal_.onOutput = [this](QByteArrayView bytes) { answered_ += static_cast<std::size_t>(bytes.size()); };
        work_ = cells();
    }

    bool withinBounds() const { return work_ < kWorkBound && cpuSeconds() - began_ < kInputLimit; }

    // Output the host sent, in reads of the input's size, each one written: what fits in the
    // bound on work. Without a size it is one read, left in the batcher.
    void read(std::string_view bytes)
    {
        const std::int64_t left = std::max<std::int64_t>(0, (kWorkBound - work_) / cells() + 1);
        bytes = bytes.substr(0, static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(bytes.size()))));
        work_ += static_cast<std::int64_t>(bytes.size()) * cells();
        if (readSize_ == 0) {
            batcher_.add(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
            return;
        }
        // Each write has its budget in the batcher: the clock (a system call) is read once for
        // a group of them.
        constexpr int kGroup = 32;
        double started = cpuSeconds();
        int pieces = 0;
        for (std::size_t at = 0; at < bytes.size(); at += readSize_) {
            const std::string_view piece = bytes.substr(at, readSize_);
            batcher_.add(QByteArrayView(piece.data(), static_cast<qsizetype>(piece.size())));
            batcher_.flush();
            if (++pieces % kGroup == 0 || batcher_.hasBacklog()) {
                checkStep(started, "writes held the event loop");
                flush();
                if (!withinBounds()) {
                    break;
                }
                started = cpuSeconds();
            }
        }
        if (!bytes.empty()) {
            check();
        }
    }

    // Writes what the batcher holds, as its timer would: a turn within its budget, then later
    // turns for what the model did not take in it, each one short too.
    void write()
    {
        flush();
        check();
    }

    void resize(std::uint8_t columns, std::uint8_t rows)
    {
        // 0xff stands for a size the model refuses (none, as a hidden view has).
        const int c = columns == 0xff ? 0 : columnsFor(columns);
        const int r = rows == 0xff ? -1 : rowsFor(rows);
        const double started = cpuSeconds();
        terminal_.resize(c, r);
        checkStep(started, "a resize held the event loop");
        work_ += 4 * cells();
        check();
    }

    qm::VtermTerminalModel& terminal() { return terminal_; }

    void finish()
    {
        if (withinBounds()) {
            write();
        }
        checkScreen(terminal_, true);
        if (!batcher_.hasBacklog()) {
            batcher_.dispose();
        }
    }

private:
    void flush()
    {
        const double started = cpuSeconds();
        batcher_.flush();
        checkStep(started, "a write held the event loop");
        while (batcher_.hasBacklog() && withinBounds()) {
            const double flushed = cpuSeconds();
            batcher_.flush();
            checkStep(flushed, "a flush held the event loop");
        }
    }

    std::int64_t cells() const { return std::int64_t(terminal_.columns()) * terminal_.rows(); }

    // Narrow screens are where a glyph too wide for the line breaks the emulator: their cells
    // are cheap to look at after every step.
    void check() { checkScreen(terminal_, terminal_.columns() <= 8); }

    const double began_ = cpuSeconds();
    const std::size_t readSize_;
    qm::VtermTerminalModel terminal_;
    qm::TerminalOutputBatcher batcher_;
    std::int64_t work_ = 0;
    std::size_t answered_ = 0;
};

} // namespace

// The batcher's flush timer wants an application object.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Reader input(data, size);
    const std::uint8_t columns = input.byte();
    const std::uint8_t rows = input.byte();
    const std::uint8_t reads = input.byte();
    Run run(columnsFor(columns), rowsFor(rows), kReadSizes[reads % std::size(kReadSizes)]);
    while (!input.atEnd() && run.withinBounds()) {
        run.read(input.output());
        if (input.atEnd()) {
            break;
        }
        input.byte(); // the command's 0xff
        const std::uint8_t command = input.byte();
        if (command != 1) {
            run.write();
        }
        qm::VtermTerminalModel& terminal = run.terminal();
        switch (command) {
        case 2: {
            const std::uint8_t c = input.byte();
            run.resize(c, input.byte());
            break;
        }
        case 3: {
            const std::uint8_t key = input.byte();
            terminal.key(static_cast<qm::TerminalKey>(key % (static_cast<int>(qm::TerminalKey::f12) + 1)), input.byte() % 8);
            break;
        }
        case 4: {
            char32_t character = 0;
            for (int i = 0; i < 3; ++i) {
                character = (character << 8) | input.byte();
            }
            terminal.typeCharacter(character % 0x110000, input.byte() % 8);
            break;
        }
        case 5: {
            const int row = input.byte() - 2;
            const int column = input.byte() - 2;
            const int button = input.byte() % 6;
            const bool pressed = (input.byte() & 1) != 0;
            terminal.mouse(row, column, button, pressed, input.byte() % 8);
            break;
        }
        case 6: {
            const std::string_view text = input.bytes(input.byte());
            terminal.paste(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
            break;
        }
        case 7:
            for (int i = 0; i < terminal.lineCount(); ++i) {
                (void)terminal.lineText(i);
            }
            (void)terminal.allText();
            break;
        default:
            break;
        }
    }
    run.finish();
    return 0;
}
