#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qm {

// How libvterm itself treats a code point, asked of the library: whether it joins the glyph
// before it, and how many columns it adds to that glyph's width. libvterm adds the width of every
// code point of a glyph, marks included, and writes outside its row when the sum exceeds the
// line: whoever limits glyphs must count as it does. Its tables are not exported, so a private
// one-line screen is asked once per block of 256 code points, on first use, from any thread.
struct VtermGlyph {
    bool combining = false;
    int width = 1; // -1 for C0 and C1 controls
};

namespace glyph_table {
// Per code point of a block: bit 2 combining, bits 0-1 the width plus one.
using Block = std::array<std::uint8_t, 256>;
extern std::array<std::atomic<const Block*>, 0x1100> blocks;
// Asks libvterm for every code point of block `index`; once per block and process.
const Block* fill(std::size_t index);
} // namespace glyph_table

// Inline: the guard asks for every character that is not ASCII.
inline VtermGlyph vtermGlyph(char32_t codePoint)
{
    if (codePoint > 0x10ffff) {
        return VtermGlyph{false, 1};
    }
    const std::size_t index = codePoint >> 8;
    const glyph_table::Block* block = glyph_table::blocks[index].load(std::memory_order_acquire);
    if (block == nullptr) {
        block = glyph_table::fill(index);
    }
    const std::uint8_t bits = (*block)[codePoint & 0xff];
    return VtermGlyph{(bits & 4) != 0, (bits & 3) - 1};
}

} // namespace qm
