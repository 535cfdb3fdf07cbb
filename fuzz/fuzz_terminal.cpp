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
// Built against libvterm's source, the harness shows the fuzzer the state the emulator keeps
// between writes (noteState), and half its mutations put a whole entry of the dictionary where a
// sequence begins.
#include "fuzz_support.h"
#include "terminal/output_batcher.h"
#include "terminal/terminal_input_guard.h"
#include "terminal/vterm_terminal_model.h"

#ifdef QM_FUZZ_VTERM_INTERNALS
#include <vterm.h>
extern "C" {
#include <vterm_internal.h>
}
#endif

#include <QCoreApplication>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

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

#ifdef QM_FUZZ_VTERM_INTERNALS
// What the emulator and the guard hold between writes and no cell shows: the character sets
// designated and shifted in, a pending single shift, a wrap held at the margin, the width of the
// glyph being drawn as each of the two counts it; and, apart, where the emulator's reader stands
// (inside a sequence or a string, and which). The fuzzer sees each state reached as a feature of
// its own, so it keeps the inputs that get one step nearer a fault made of several (a set
// designated, then shifted to, then a character read through it and a mark added; a string
// begun in one write and ended in another), where no step reaches new code.
constexpr std::size_t kReaderStates = 512;
__attribute__((used, section("__libfuzzer_extra_counters"))) std::uint8_t stateSeen[kReaderStates + 32];

void noteState(const qm::VtermTerminalModel& terminal)
{
    const VTermState* state = terminal.emulator()->state;
    if (state == nullptr) {
        return;
    }
    const VTermEncoding* utf8 = state->encoding_utf8.enc;
    unsigned seen = state->gsingle_set != 0 ? 1U : 0U;
    seen |= (state->encoding[2].enc != utf8 ? 1U : 0U) << 1;
    seen |= (state->encoding[3].enc != utf8 ? 1U : 0U) << 2;
    seen |= (state->encoding[state->gl_set].enc != utf8 ? 1U : 0U) << 3;
    seen |= static_cast<unsigned>(std::clamp(state->combine_width, 0, 3)) << 4;
    seen |= static_cast<unsigned>(std::clamp(terminal.inputGuard().glyphWidth(), 0, 3)) << 6;
    seen |= (state->at_phantom != 0 ? 1U : 0U) << 8;
    stateSeen[seen] = 1;

    const auto& reader = terminal.emulator()->parser;
    using Parser = std::remove_cvref_t<decltype(reader)>;
    unsigned where = static_cast<unsigned>(reader.state) & 7U;
    if (reader.state >= Parser::STRING) {
        where |= (reader.stringtype == VTERM_PARSER_DCS ? 1U : 0U) << 3;
        where |= (reader.strbuffer_cur > 0 ? 1U : 0U) << 4;
    }
    stateSeen[kReaderStates + where] = 1;
}
#else
// The system's libvterm keeps its state out of sight.
void noteState(const qm::VtermTerminalModel&) {}
#endif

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
            noteState(terminal_);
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
        noteState(terminal_);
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

#ifdef QM_FUZZ_LIBFUZZER
namespace {

// The entries of the dictionary the fuzzer was given (-dict=), for the mutator below.
std::vector<std::string> tokens;

// Reads a libFuzzer dictionary: name="value" a line, the value with \\, \" and \xNN escapes.
void readDictionary(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
        const std::size_t open = line.find('"');
        const std::size_t close = line.rfind('"');
        if (line.empty() || line[0] == '#' || open == std::string::npos || close <= open) {
            continue;
        }
        std::string token;
        for (std::size_t i = open + 1; i < close; ++i) {
            if (line[i] != '\\' || i + 1 >= close) {
                token += line[i];
            } else if (line[i + 1] == 'x' && i + 3 < close) {
                token += static_cast<char>(std::stoi(line.substr(i + 2, 2), nullptr, 16));
                i += 3;
            } else {
                token += line[++i];
            }
        }
        if (!token.empty()) {
            tokens.push_back(std::move(token));
        }
    }
}

} // namespace

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

// Half the mutations put a whole entry of the dictionary where a sequence of the host output or a
// command begins or where the input ends: a fault made of several sequences in a row is then one
// step from an input that holds all but one of them, where libFuzzer's own insertion lands at any
// byte, in the middle of a sequence as often as not.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned seed)
{
    // libFuzzer lets inputs grow step by step, except with a mutator of the harness's own: an
    // input may at most double here (a short one reach 512 bytes), or the corpus fills with long
    // inputs that are slow to run and say no more.
    maxSize = std::min(maxSize, std::max<std::size_t>(2 * size, 512));
    std::minstd_rand random(seed);
    if (tokens.empty() || size < 3 || random() % 2 == 0) {
        return LLVMFuzzerMutate(data, size, maxSize);
    }
    const std::string& token = tokens[random() % tokens.size()];
    if (size + token.size() > maxSize) {
        return LLVMFuzzerMutate(data, size, maxSize);
    }
    // At the end (one step more after all the input did), at the start (before anything
    // was printed), or where a sequence or a command begins.
    std::size_t at = size;
    const unsigned where = random() % 4;
    if (where == 1) {
        at = 3;
    } else if (where > 1) {
        std::size_t starts = 0;
        for (std::size_t i = 3; i < size; ++i) {
            starts += data[i] == 0x1b || data[i] == 0xff ? 1 : 0;
        }
        for (std::size_t pick = starts > 0 ? random() % starts : 0, i = 3; starts > 0 && i < size; ++i) {
            if ((data[i] == 0x1b || data[i] == 0xff) && pick-- == 0) {
                at = i;
                break;
            }
        }
    }
    std::memmove(data + at + token.size(), data + at, size - at);
    std::memcpy(data + at, token.data(), token.size());
    return size + token.size();
}
#endif

// The batcher's flush timer wants an application object.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
#ifdef QM_FUZZ_LIBFUZZER
    for (int i = 1; i < *argc; ++i) {
        const std::string_view argument((*argv)[i]);
        if (argument.substr(0, 6) == "-dict=") {
            readDictionary((*argv)[i] + 6);
        }
    }
#endif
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
