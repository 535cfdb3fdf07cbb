#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qm {

// Stands between a host's output and the terminal emulator library, which trusts its input too
// much: it overruns its argument array on long parameter lists, overflows on long numbers, loops
// for ever on a repeat with nothing to repeat and lets a stray C1 code point or an endless run of
// combining marks move the cursor backwards or grow a buffer without end. The guard reads the
// stream as a VT parser does and passes on only well-formed, bounded sequences:
// - control sequences are re-written with at most kMaxParams parameters (long SGR lists are split
//   into several sequences, each colour kept whole), every number capped at kMaxNumber, at most
//   two private-marker and two intermediate bytes; malformed ones are dropped;
// - a repeat (REP) is done here, by sending the last printed character again, at most up to the
//   end of the line;
// - OSC and DCS strings end where the emulator ends them (BEL included) and are passed on whole
//   once they have ended, in a write of their own, as the emulator loses a string split across
//   writes; an OSC is cut after kMaxStringBytes, a longer DCS dropped; SOS, PM and APC strings,
//   which the emulator does not know, are dropped;
// - C1 code points, DEL, invalid UTF-8 and the single shifts (SS2, SS3) are dropped; at most kMaxCombining combining marks
//   follow one character, and none that would make its glyph wider than two columns, counted
//   with the emulator's own idea of what combines and how wide it is;
// - a status-string request (DECRQSS) for a setting the emulator does not know is answered here
//   with the "invalid request" reply, as the emulator's own answer to it is broken.
// After each sequence that may restore a cursor saved on another screen size (DECRC, the
// alternate screen, a soft reset) the target is asked to keep the cursor on the screen.
//
// Cheap bytes can be expensive screens (a screen alignment test, a reset or a line feed costs the
// whole screen): the guard counts the work it hands over and, given a deadline, stops soon after
// it passes, between two pieces of input.
class TerminalInputGuard {
public:
    static constexpr int kMaxParams = 16;
    static constexpr int kMaxNumber = 65535;
    static constexpr int kMaxStringBytes = 4096;
    static constexpr int kMaxCombining = 4;
    // The widest glyph passed on, in columns.
    static constexpr int kMaxGlyphWidth = 2;
    // The most of a status-string request the emulator keeps, and so what it is judged by.
    static constexpr int kMaxRequestBytes = 64;
    // Cells of work (a cell written, moved or cleared) between two looks at the clock.
    static constexpr std::int64_t kWorkPerCheck = std::int64_t(1) << 19;

    using Clock = std::chrono::steady_clock;

    class Target {
    public:
        virtual ~Target() = default;
        // Bytes for the emulator.
        virtual void feed(const char* bytes, std::size_t length) = 0;
        // Cells from the cursor to the end of its line.
        virtual int columnsLeft() = 0;
        // A cursor may have been restored: put it back on the screen if it is off it.
        virtual void sequenceDone() = 0;
        // The screen's size, for the cost of what is passed on.
        virtual int screenColumns() = 0;
        virtual int screenRows() = 0;
        // An answer for the host, as the emulator would send it.
        virtual void reply(const char* bytes, std::size_t length) = 0;
        // A string (OSC, DCS, …) the emulator was reading has ended.
        virtual void stringEnded() {}
    };

    explicit TerminalInputGuard(Target& target) : target_(target) {}

    // Passes on what it takes of `bytes`: all of them, or, once `deadline` has passed, what it
    // took until it looked. Always takes some. Returns how many it took; the rest is to be
    // written again.
    std::size_t write(const char* bytes, std::size_t length, Clock::time_point deadline = Clock::time_point::max());

    // Whether the emulator is inside a string: bytes of the model's own would land in it.
    bool inString() const
    {
        return (state_ == State::string || state_ == State::stringEscape) && !holding_
            && stringKind_ != StringKind::dropped;
    }

    // Whether the host set a scrolling region since it was last reset: it must be reset before
    // the screen changes size.
    bool regionSet() const { return regionSet_; }
    void regionReset() { regionSet_ = false; }

    // The width counted for the glyph last printed, its marks included.
    int glyphWidth() const { return glyphWidth_; }

private:
    enum class State : std::uint8_t { ground, escape, csi, string, stringEscape };

    struct Param {
        std::int32_t value; // -1: missing
        bool colonAfter;    // the next parameter is a sub-parameter of this one
    };

    // Returns how many bytes it took: fewer than `length` when the deadline passed.
    std::size_t run(const char* bytes, std::size_t length);
    // Both return false when the byte ended a broken sequence and must be read again as text.
    bool escapeByte(unsigned char c);
    // The length of the control sequence at `s` (an ESC) when it is whole there and would be
    // passed on exactly as it came, with no effect on the guard; 0 otherwise.
    static std::size_t plainCsiLength(const unsigned char* s, std::size_t length);
    bool csiByte(unsigned char c);
    void dispatchCsi(unsigned char final);
    void emitCsi(const Param* params, int count, unsigned char final);
    void repeat();
    void resetSequence();
    // Ends the string with ST, or BEL when that ended it (what was held back is passed on whole,
    // a request answered or passed on).
    void endString(bool bel = false);
    // Adds to the string held back, within its bound.
    void hold(const char* bytes, std::size_t length);
    void stringDone();
    void resolveHeld();
    // What is passed on is gathered and handed over in one piece (per write, or before the
    // emulator's cursor is looked at): the emulator's cost per call is not small.
    void emit(const char* bytes, std::size_t length);
    void flushOut();
    void checkCursor();

    Target& target_;
    State state_ = State::ground;
    std::string out_;

    // The escape or control sequence being read.
    std::array<unsigned char, 2> leader_{};
    std::array<unsigned char, 2> intermediates_{};
    int leaderCount_ = 0;
    int intermediateCount_ = 0;
    static constexpr int kStoredParams = 64;
    std::array<Param, kStoredParams> params_{};
    int paramCount_ = 0;
    std::int32_t current_ = -1;
    bool anyParamByte_ = false;
    bool bad_ = false;

    // The string being read: an OSC or a DCS is passed on; SOS, PM and APC strings, which the
    // emulator would print as text, are dropped whole.
    enum class StringKind : std::uint8_t { osc, dcs, dropped };
    StringKind stringKind_ = StringKind::osc;
    int stringBytes_ = 0;
    // An OSC or a DCS, held back whole until it ends, without its introducer. An OSC past the
    // bound is cut; a DCS past it is dropped whole (heldOver_).
    bool holding_ = false;
    bool heldOver_ = false;
    std::string held_;

    // A UTF-8 character split across writes.
    std::array<char, 4> pendingUtf8_{};
    int pendingLength_ = 0;

    // The last printed character, for REP, the combining marks after it and the columns they
    // make together as the emulator counts them.
    std::array<char, 4> lastGlyph_{};
    int lastGlyphLength_ = 0;
    int combining_ = 0;
    int glyphWidth_ = 0;

    // Work handed over since the clock was last read, and what one cell or line costs.
    Clock::time_point deadline_ = Clock::time_point::max();
    std::int64_t work_ = 0;
    std::int64_t screenCost_ = 1;
    std::int64_t lineCost_ = 1;

    bool regionSet_ = false;
};

} // namespace qm
