#include "terminal/vterm_glyphs.h"

#include <vterm.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace qm {
namespace {

constexpr int kBlockBits = 8;
constexpr char32_t kBlockSize = 1u << kBlockBits;
using glyph_table::Block;

std::uint8_t packed(VtermGlyph glyph)
{
    return static_cast<std::uint8_t>((glyph.combining ? 4 : 0) | (glyph.width + 1));
}

// A screen one row high, wide enough for any glyph of two code points.
class Probe {
public:
    Probe()
    {
        vt_ = vterm_new(1, 8);
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_reset(screen_, 1);
        state_ = vterm_obtain_state(vt_);
    }
    ~Probe() { vterm_free(vt_); }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    // "a" and the code point in one write, at the start of a cleared line: a combining one joins
    // the "a" cell; either way the cursor ends one column plus the code point's width on.
    VtermGlyph ask(char32_t cp)
    {
        char bytes[16] = {'\x1b', '[', 'H', '\x1b', '[', '2', 'K', 'a'};
        char* end = bytes + 8;
        if (cp < 0x800) {
            *end++ = static_cast<char>(0xc0 | (cp >> 6));
            *end++ = static_cast<char>(0x80 | (cp & 0x3f));
        } else if (cp < 0x10000) {
            *end++ = static_cast<char>(0xe0 | (cp >> 12));
            *end++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            *end++ = static_cast<char>(0x80 | (cp & 0x3f));
        } else {
            *end++ = static_cast<char>(0xf0 | (cp >> 18));
            *end++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
            *end++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            *end++ = static_cast<char>(0x80 | (cp & 0x3f));
        }
        vterm_input_write(vt_, bytes, static_cast<std::size_t>(end - bytes));
        VTermPos pos;
        vterm_state_get_cursorpos(state_, &pos);
        VTermScreenCell cell;
        vterm_screen_get_cell(screen_, VTermPos{0, 0}, &cell);
        return VtermGlyph{cell.chars[0] == 'a' && cell.chars[1] == cp, pos.col - 1};
    }

private:
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    VTermState* state_ = nullptr;
};

std::mutex filling;

} // namespace

namespace glyph_table {

std::array<std::atomic<const Block*>, 0x1100> blocks{};

const Block* fill(std::size_t index)
{
    const std::lock_guard lock(filling);
    if (const Block* done = blocks[index].load(std::memory_order_acquire)) {
        return done;
    }
    static Probe probe;
    auto block = std::make_unique<Block>();
    for (char32_t i = 0; i < kBlockSize; ++i) {
        const char32_t cp = (static_cast<char32_t>(index) << kBlockBits) | i;
        VtermGlyph glyph;
        if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0)) {
            glyph.width = -1;
        } else if (cp < 0x80 || (cp >= 0xd800 && cp <= 0xdfff)) {
            glyph.width = 1; // ASCII, and surrogates, which never arrive decoded
        } else {
            glyph = probe.ask(cp);
        }
        (*block)[i] = packed(glyph);
    }
    const Block* made = block.release(); // kept for the life of the process
    blocks[index].store(made, std::memory_order_release);
    return made;
}

} // namespace glyph_table
} // namespace qm
