#pragma once

#include <array>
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
// - OSC, DCS, SOS, PM and APC strings are cut after kMaxStringBytes;
// - C1 code points, DEL and invalid UTF-8 are dropped, and at most kMaxCombining combining marks
//   follow one character.
// After each sequence that may restore a cursor saved on another screen size (DECRC, the
// alternate screen, a soft reset) the target is asked to keep the cursor on the screen.
class TerminalInputGuard {
public:
    static constexpr int kMaxParams = 16;
    static constexpr int kMaxNumber = 65535;
    static constexpr int kMaxStringBytes = 4096;
    static constexpr int kMaxCombining = 4;

    class Target {
    public:
        virtual ~Target() = default;
        // Bytes for the emulator.
        virtual void feed(const char* bytes, std::size_t length) = 0;
        // Cells from the cursor to the end of its line.
        virtual int columnsLeft() = 0;
        // A cursor may have been restored: put it back on the screen if it is off it.
        virtual void sequenceDone() = 0;
    };

    explicit TerminalInputGuard(Target& target) : target_(target) {}

    void write(const char* bytes, std::size_t length);

    // Whether the host set a scrolling region since it was last reset: it must be reset before
    // the screen changes size.
    bool regionSet() const { return regionSet_; }
    void regionReset() { regionSet_ = false; }

private:
    enum class State : std::uint8_t { ground, escape, csi, string, stringEscape };

    struct Param {
        std::int32_t value; // -1: missing
        bool colonAfter;    // the next parameter is a sub-parameter of this one
    };

    void run(const char* bytes, std::size_t length);
    // Both return false when the byte ended a broken sequence and must be read again as text.
    bool escapeByte(unsigned char c);
    bool csiByte(unsigned char c);
    void dispatchCsi(unsigned char final);
    void emitCsi(const Param* params, int count, unsigned char final);
    void repeat();
    void resetSequence();
    void endString();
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

    // The string being passed on.
    bool stringIsOsc_ = false;
    int stringBytes_ = 0;

    // A UTF-8 character split across writes.
    std::array<char, 4> pendingUtf8_{};
    int pendingLength_ = 0;

    // The last printed character, for REP, and the combining marks after it.
    std::array<char, 4> lastGlyph_{};
    int lastGlyphLength_ = 0;
    int combining_ = 0;

    bool regionSet_ = false;
};

} // namespace qm
