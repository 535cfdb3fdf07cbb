#include "terminal/terminal_input_guard.h"

#include "terminal/vterm_glyphs.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <tuple>
#include <utility>
#include <string_view>

namespace qm {

namespace {

constexpr unsigned char kEsc = 0x1b;
constexpr unsigned char kBel = 0x07;
constexpr unsigned char kCan = 0x18;
constexpr unsigned char kSub = 0x1a;
constexpr unsigned char kDel = 0x7f;

// Work of a C0 control: a line feed, vertical tab or form feed may scroll the whole screen.
bool scrolls(unsigned char c)
{
    return c >= 0x0a && c <= 0x0c;
}

constexpr char kSt[] = {'\x1b', '\\'};

// The length of the UTF-8 sequence a lead byte starts, 0 for a byte that starts none.
int sequenceLength(unsigned char lead)
{
    if (lead >= 0xc2 && lead <= 0xdf) {
        return 2;
    }
    if (lead >= 0xe0 && lead <= 0xef) {
        return 3;
    }
    if (lead >= 0xf0 && lead <= 0xf4) {
        return 4;
    }
    return 0;
}

// Decodes one complete sequence of `length` bytes; -1 when it is malformed (a bad continuation
// byte, an overlong form, a surrogate or a value above U+10FFFF).
std::int32_t decode(const unsigned char* s, int length)
{
    std::int32_t cp = s[0] & (0x7f >> length);
    for (int i = 1; i < length; ++i) {
        if ((s[i] & 0xc0) != 0x80) {
            return -1;
        }
        cp = (cp << 6) | (s[i] & 0x3f);
    }
    static constexpr std::int32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[length] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
        return -1;
    }
    return cp;
}

// The end of the run of printable ASCII (0x20 to 0x7e) that starts at `at`, at most `limit`. Eight
// bytes at a time where the first byte outside the range can be told from the word: each byte's
// top bit is set when it is below 0x20 or above 0x7e (a borrow or carry only reaches the bytes
// after one so marked).
std::size_t printableEnd(const unsigned char* s, std::size_t at, std::size_t limit)
{
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
        constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
        while (at + 8 <= limit) {
            std::uint64_t word;
            std::memcpy(&word, s + at, sizeof word);
            const std::uint64_t outside = (((word - 0x20 * kOnes) & ~word) | (word + kOnes) | word) & kHigh;
            if (outside != 0) {
                return at + static_cast<std::size_t>(std::countr_zero(outside) / 8);
            }
            at += 8;
        }
    }
    while (at < limit && s[at] >= 0x20 && s[at] < kDel) {
        ++at;
    }
    return at;
}

void appendNumber(char*& out, std::int32_t value)
{
    char digits[8];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n > 0) {
        *out++ = digits[--n];
    }
}

} // namespace

std::size_t TerminalInputGuard::write(const char* bytes, std::size_t length, Clock::time_point deadline)
{
    deadline_ = deadline;
    work_ = 0;
    lineCost_ = std::max(1, target_.screenRows());
    screenCost_ = std::max<std::int64_t>(1, std::int64_t(target_.screenColumns()) * lineCost_);
    std::size_t at = 0;
    if (pendingLength_ > 0) {
        // Finish the character split across writes, or drop it when its next byte does not fit.
        const int need = sequenceLength(static_cast<unsigned char>(pendingUtf8_[0]));
        while (pendingLength_ < need && at < length && (static_cast<unsigned char>(bytes[at]) & 0xc0) == 0x80) {
            pendingUtf8_[static_cast<std::size_t>(pendingLength_++)] = bytes[at++];
        }
        if (pendingLength_ < need && at == length) {
            return length;
        }
        const int complete = pendingLength_;
        pendingLength_ = 0;
        if (complete == need) {
            const std::array<char, 4> unit = pendingUtf8_;
            run(unit.data(), static_cast<std::size_t>(complete));
        }
    }
    at += run(bytes + at, length - at);
    flushOut();
    return at;
}

void TerminalInputGuard::emit(const char* bytes, std::size_t length)
{
    out_.append(bytes, length);
}

void TerminalInputGuard::flushOut()
{
    if (!out_.empty()) {
        target_.feed(out_.data(), out_.size());
        out_.clear();
    }
}

void TerminalInputGuard::checkCursor()
{
    flushOut();
    target_.sequenceDone();
}

std::size_t TerminalInputGuard::run(const char* bytes, std::size_t length)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    std::size_t at = 0;
    std::size_t span = 0; // start of the bytes passed on unchanged
    const auto flush = [&](std::size_t to) {
        if (to > span) {
            emit(bytes + span, to - span);
        }
    };
    // Text is passed on in runs of at most this many bytes, so that the clock is read in between.
    constexpr std::size_t kTextRun = 4096;
    while (at < length) {
        if (work_ >= kWorkPerCheck && deadline_ != Clock::time_point::max()) {
            flush(at);
            span = at;
            flushOut();
            work_ = 0;
            if (Clock::now() >= deadline_) {
                return at;
            }
        }
        const unsigned char c = s[at];
        if (state_ == State::ground) {
            if (c >= 0x20 && c < kDel) {
                // Plain text: the common case, passed on as it is. A character costs a line at
                // most: a line of them may scroll the screen.
                const std::size_t end = printableEnd(s, at + 1, std::min(length, at + kTextRun));
                lastGlyph_[0] = static_cast<char>(s[end - 1]);
                lastGlyphLength_ = 1;
                combining_ = 0;
                glyphWidth_ = 1;
                work_ += static_cast<std::int64_t>(end - at) * lineCost_;
                at = end;
                continue;
            }
            if (c < 0x20 && c != kEsc) {
                ++at; // a control, done by the emulator
                work_ += scrolls(c) ? screenCost_ : 1;
                continue;
            }
            if (c == kEsc) {
                // Most control sequences would be written out as they came: those stay in the
                // bytes passed on unchanged.
                const std::size_t plain = plainCsiLength(s + at, length - at);
                if (plain > 0) {
                    at += plain;
                    work_ += screenCost_; // a finished sequence may touch every cell of the screen
                    continue;
                }
            }
        } else if (state_ == State::string) {
            // The emulator ends an OSC and a DCS at a BEL.
            if (c == kBel && stringKind_ != StringKind::dropped) {
                if (holding_) {
                    flush(at);
                    span = ++at;
                    endString(true);
                    continue;
                }
                ++at;
                flush(at);
                span = at;
                state_ = State::ground;
                stringDone();
                continue;
            }
            if (c == kCan || c == kSub) {
                flush(at);
                span = ++at;
                endString();
                continue;
            }
            if (c < 0x80 && c != kEsc && c != kDel) {
                if (stringKind_ == StringKind::dropped) {
                    flush(at);
                    span = ++at;
                    continue;
                }
                // The emulator does the C0 controls inside a string as it reads them.
                if (c < 0x20 && scrolls(c)) {
                    work_ += screenCost_;
                }
                if (holding_) {
                    flush(at);
                    if (c < 0x20) {
                        // Done now, as the emulator does it inside a string; not part of it.
                        emit(reinterpret_cast<const char*>(&c), 1);
                        span = ++at;
                        continue;
                    }
                    hold(reinterpret_cast<const char*>(&c), 1);
                    span = ++at;
                    continue;
                }
                if (stringBytes_ < kMaxStringBytes) {
                    ++stringBytes_;
                    ++at;
                } else {
                    flush(at);
                    span = ++at;
                }
                continue;
            }
        }

        if (state_ == State::ground || state_ == State::string) {
            if (c == kEsc) {
                flush(at);
                span = ++at;
                state_ = state_ == State::string ? State::stringEscape : State::escape;
                resetSequence();
                continue;
            }
            if (c == kDel) {
                flush(at);
                span = ++at;
                continue;
            }
            // UTF-8.
            const int need = sequenceLength(c);
            if (need == 0) {
                flush(at);
                span = ++at;
                continue;
            }
            if (at + static_cast<std::size_t>(need) > length) {
                flush(at);
                pendingLength_ = static_cast<int>(length - at);
                std::copy(bytes + at, bytes + length, pendingUtf8_.begin());
                at = span = length;
                break;
            }
            const std::int32_t cp = decode(s + at, need);
            bool keep = cp >= 0xa0; // C1 controls the emulator would print with a width of -1
            if (keep && state_ == State::ground) {
                // The emulator makes one glyph of a character and the marks after it and adds
                // up their widths: a glyph wider than the line is written past its end.
                const VtermGlyph glyph = vtermGlyph(static_cast<char32_t>(cp));
                if (glyph.combining) {
                    keep = combining_ < kMaxCombining && glyphWidth_ + glyph.width <= kMaxGlyphWidth;
                    if (keep) {
                        ++combining_;
                        glyphWidth_ += glyph.width;
                    }
                } else {
                    for (int k = 0; k < need; ++k) {
                        lastGlyph_[static_cast<std::size_t>(k)] = bytes[at + static_cast<std::size_t>(k)];
                    }
                    lastGlyphLength_ = need;
                    combining_ = 0;
                    glyphWidth_ = glyph.width;
                }
                work_ += lineCost_;
            } else if (keep && state_ == State::string) {
                if (stringKind_ == StringKind::dropped) {
                    keep = false;
                } else if (holding_) {
                    hold(bytes + at, static_cast<std::size_t>(need));
                    keep = false;
                } else {
                    keep = stringBytes_ + need <= kMaxStringBytes;
                    if (keep) {
                        stringBytes_ += need;
                    }
                }
            }
            if (!keep) {
                flush(at);
                span = at + static_cast<std::size_t>(need);
            }
            at += static_cast<std::size_t>(need);
            continue;
        }

        // Inside an escape or control sequence: nothing is passed on unchanged.
        flush(at);
        bool consumed = true;
        const State before = state_;
        switch (state_) {
        case State::escape:
            consumed = escapeByte(c);
            break;
        case State::csi:
            consumed = csiByte(c);
            break;
        case State::stringEscape:
            if (c == '\\') {
                endString();
            } else {
                // Another escape sequence ends the string.
                endString();
                state_ = State::escape;
                resetSequence();
                consumed = escapeByte(c);
            }
            break;
        default:
            break;
        }
        if (consumed) {
            ++at;
        }
        span = at;
        // A finished sequence may touch every cell of the screen.
        if (state_ != before && (state_ == State::ground || state_ == State::string)) {
            work_ += screenCost_;
        }
    }
    flush(at);
    return at;
}

std::size_t TerminalInputGuard::plainCsiLength(const unsigned char* s, std::size_t length)
{
    // ESC [, at most two leader bytes, numbers and separators, at most two intermediates, the
    // final byte: what csiByte reads, in the form emitCsi would write it again.
    if (length < 3 || s[1] != '[') {
        return 0;
    }
    std::size_t i = 2;
    int leaders = 0;
    while (i < length && s[i] >= 0x3c && s[i] <= 0x3f) {
        if (++leaders > static_cast<int>(std::tuple_size_v<decltype(leader_)>)) {
            return 0;
        }
        ++i;
    }
    int params = 0;
    std::int32_t value = -1; // the number being read, -1 before its first digit
    while (i < length) {
        const unsigned char c = s[i];
        if (c >= '0' && c <= '9') {
            if (value == 0) {
                return 0; // a leading zero, which is written out without it
            }
            value = value < 0 ? c - '0' : value * 10 + (c - '0');
            if (value > kMaxNumber) {
                return 0;
            }
            params = std::max(params, 1);
        } else if (c == ';' || c == ':') {
            params = std::max(params, 1) + 1;
            value = -1;
        } else {
            break;
        }
        ++i;
    }
    if (params > kMaxParams) {
        return 0;
    }
    int intermediates = 0;
    while (i < length && s[i] >= 0x20 && s[i] <= 0x2f) {
        if (++intermediates > static_cast<int>(std::tuple_size_v<decltype(intermediates_)>)) {
            return 0;
        }
        ++i;
    }
    if (i >= length || s[i] < 0x40 || s[i] > 0x7e) {
        return 0; // split across writes, or malformed
    }
    // Those that the guard acts on itself, as dispatchCsi does.
    const unsigned char final = s[i];
    const bool plain = leaders == 0 && intermediates == 0;
    if (final == 'b' || (plain && final == 'r')) {
        return 0;
    }
    if (leaders == 1 && s[2] == '?' && intermediates == 0 && (final == 'h' || final == 'l')) {
        return 0;
    }
    if (!plain && final == 'p') {
        return 0;
    }
    return i + 1;
}

void TerminalInputGuard::resetSequence()
{
    leaderCount_ = 0;
    intermediateCount_ = 0;
    paramCount_ = 0;
    current_ = -1;
    anyParamByte_ = false;
    bad_ = false;
}

void TerminalInputGuard::endString(bool bel)
{
    if (holding_) {
        // A held string goes out in a write of its own, which the emulator never splits.
        flushOut();
    }
    if (holding_ && stringKind_ == StringKind::osc) {
        holding_ = false;
        emit("\x1b]", 2);
        emit(held_.data(), held_.size());
        if (bel) {
            emit("\x07", 1);
        } else {
            emit(kSt, 2);
        }
    } else if (holding_) {
        resolveHeld();
    } else if (stringKind_ != StringKind::dropped) {
        emit(kSt, 2);
    }
    state_ = State::ground;
    stringDone();
}

void TerminalInputGuard::hold(const char* bytes, std::size_t length)
{
    if (heldOver_) {
        return;
    }
    if (held_.size() + length > static_cast<std::size_t>(kMaxStringBytes)) {
        if (stringKind_ == StringKind::osc) {
            return; // an OSC is cut: its beginning names what it is
        }
        // A device control string is passed on whole or not at all: its tail, passed on alone,
        // would be read as a string of its own.
        heldOver_ = true;
        held_.clear();
        return;
    }
    held_.append(bytes, length);
}

void TerminalInputGuard::stringDone()
{
    flushOut();
    target_.stringEnded();
}

void TerminalInputGuard::resolveHeld()
{
    holding_ = false;
    if (std::exchange(heldOver_, false)) {
        return;
    }
    const std::string_view held(held_);
    if (held.size() >= 2 && held.substr(0, 2) == "$q") {
        // The settings the emulator answers itself; it mishandles every other one. It keeps only
        // the first bytes of a request, and judges it by them.
        static constexpr std::string_view kKnown[] = {"m", "r", "s", " q", "\"q"};
        const std::string_view setting = held.substr(2, kMaxRequestBytes - 2);
        if (std::find(std::begin(kKnown), std::end(kKnown), setting) == std::end(kKnown)) {
            flushOut(); // after the answers to what came before
            static constexpr char kInvalid[] = "\x1bP0$r\x1b\\";
            target_.reply(kInvalid, sizeof kInvalid - 1);
            return;
        }
    }
    emit("\x1bP", 2);
    emit(held_.data(), held_.size());
    emit(kSt, 2);
}

bool TerminalInputGuard::escapeByte(unsigned char c)
{
    if (c == kEsc) {
        resetSequence();
        return true;
    }
    if (c == kCan || c == kSub) {
        state_ = State::ground;
        return true;
    }
    if (c < 0x20) {
        emit(reinterpret_cast<const char*>(&c), 1); // done in the middle of the sequence
        work_ += scrolls(c) ? screenCost_ : 1;
        return true;
    }
    if (c == kDel) {
        return true;
    }
    if (c >= 0x80) {
        state_ = State::ground; // a broken sequence: the byte is text again
        return false;
    }
    if (c < 0x30) {
        if (intermediateCount_ < static_cast<int>(intermediates_.size())) {
            intermediates_[static_cast<std::size_t>(intermediateCount_++)] = c;
        } else {
            bad_ = true;
        }
        return true;
    }
    if (intermediateCount_ == 0) {
        switch (c) {
        case '[':
            state_ = State::csi;
            resetSequence();
            return true;
        case ']':
            // Held whole until it ends: the emulator loses a string split across two writes.
            state_ = State::string;
            stringKind_ = StringKind::osc;
            stringBytes_ = 0;
            holding_ = true;
            heldOver_ = false;
            held_.clear();
            return true;
        case 'P':
            // Held whole until it ends, for the same reason, and to tell a status-string
            // request whatever the writes it came in.
            state_ = State::string;
            stringKind_ = StringKind::dcs;
            stringBytes_ = 0;
            holding_ = true;
            heldOver_ = false;
            held_.clear();
            return true;
        case 'X':
        case '^':
        case '_':
            state_ = State::string;
            stringKind_ = StringKind::dropped;
            return true;
        default:
            break;
        }
    }
    state_ = State::ground;
    // The emulator starts a control sequence or a string at these finals even after
    // intermediates, where the guard would not see it coming.
    static constexpr std::string_view kIntroducers = "[]PX^_";
    if (bad_ || kIntroducers.find(static_cast<char>(c)) != std::string_view::npos) {
        return true;
    }
    if (intermediateCount_ == 0 && (c == 'N' || c == 'O')) {
        // A single shift makes the emulator read the first byte of the next UTF-8 character as
        // a character of its own, so it would draw another glyph than the one counted here.
        // Hosts that speak UTF-8 have no use for it.
        return true;
    }
    char out[4];
    char* end = out;
    *end++ = '\x1b';
    for (int i = 0; i < intermediateCount_; ++i) {
        *end++ = static_cast<char>(intermediates_[static_cast<std::size_t>(i)]);
    }
    *end++ = static_cast<char>(c);
    emit(out, static_cast<std::size_t>(end - out));
    if (intermediateCount_ == 0 && c == 'c') {
        // A full reset clears the scrolling region and the character REP would repeat.
        regionSet_ = false;
        lastGlyphLength_ = 0;
    }
    if (intermediateCount_ == 0 && c == '8') {
        checkCursor(); // DECRC: a position saved on a larger screen
    }
    return true;
}

bool TerminalInputGuard::csiByte(unsigned char c)
{
    if (c >= '0' && c <= '9') {
        bad_ = bad_ || intermediateCount_ > 0;
        anyParamByte_ = true;
        current_ = current_ < 0 ? c - '0' : std::min<std::int32_t>(current_ * 10 + (c - '0'), kMaxNumber);
        return true;
    }
    if (c == ';' || c == ':') {
        bad_ = bad_ || intermediateCount_ > 0;
        anyParamByte_ = true;
        if (paramCount_ < kStoredParams) {
            params_[static_cast<std::size_t>(paramCount_++)] = Param{current_, c == ':'};
        }
        current_ = -1;
        return true;
    }
    if (c >= 0x3c && c <= 0x3f) {
        if (anyParamByte_ || intermediateCount_ > 0 || leaderCount_ >= static_cast<int>(leader_.size())) {
            bad_ = true;
        } else {
            leader_[static_cast<std::size_t>(leaderCount_++)] = c;
        }
        return true;
    }
    if (c >= 0x20 && c <= 0x2f) {
        if (intermediateCount_ < static_cast<int>(intermediates_.size())) {
            intermediates_[static_cast<std::size_t>(intermediateCount_++)] = c;
        } else {
            bad_ = true;
        }
        return true;
    }
    if (c >= 0x40 && c <= 0x7e) {
        state_ = State::ground;
        if (!bad_) {
            if (anyParamByte_ && paramCount_ < kStoredParams) {
                params_[static_cast<std::size_t>(paramCount_++)] = Param{current_, false};
            }
            dispatchCsi(c);
        }
        return true;
    }
    if (c == kEsc) {
        state_ = State::escape;
        resetSequence();
        return true;
    }
    if (c == kCan || c == kSub) {
        state_ = State::ground;
        return true;
    }
    if (c < 0x20) {
        emit(reinterpret_cast<const char*>(&c), 1);
        work_ += scrolls(c) ? screenCost_ : 1;
        return true;
    }
    if (c == kDel) {
        return true;
    }
    state_ = State::ground;
    return false;
}

void TerminalInputGuard::dispatchCsi(unsigned char final)
{
    const bool plain = leaderCount_ == 0 && intermediateCount_ == 0;
    if (final == 'b') {
        if (plain) {
            repeat();
        }
        return;
    }
    const bool anyValue = std::any_of(params_.begin(), params_.begin() + paramCount_,
                                      [](const Param& p) { return p.value >= 0; });
    if (plain && final == 'm' && paramCount_ > kMaxParams) {
        // Split into several SGRs, never cutting a colour (38;5;n, 38;2;r;g;b or a ':' chain).
        std::array<Param, kMaxParams> chunk{};
        int used = 0;
        int i = 0;
        while (i < paramCount_) {
            int length = 1;
            while (i + length < paramCount_ && params_[static_cast<std::size_t>(i + length - 1)].colonAfter) {
                ++length;
            }
            const std::int32_t value = params_[static_cast<std::size_t>(i)].value;
            if (length == 1 && (value == 38 || value == 48 || value == 58) && i + 1 < paramCount_) {
                const std::int32_t kind = params_[static_cast<std::size_t>(i + 1)].value;
                length = kind == 5 ? 3 : kind == 2 ? 5 : 1;
                length = std::min(length, paramCount_ - i);
            }
            if (length > kMaxParams) {
                i += length;
                continue;
            }
            if (used + length > kMaxParams) {
                emitCsi(chunk.data(), used, final);
                used = 0;
            }
            for (int k = 0; k < length; ++k) {
                chunk[static_cast<std::size_t>(used++)] = params_[static_cast<std::size_t>(i + k)];
            }
            chunk[static_cast<std::size_t>(used - 1)].colonAfter = false;
            i += length;
        }
        if (used > 0) {
            emitCsi(chunk.data(), used, final);
        }
        return;
    }
    emitCsi(params_.data(), std::min(paramCount_, kMaxParams), final);
    if (plain && final == 'r') {
        regionSet_ = anyValue;
    } else if (leaderCount_ == 1 && leader_[0] == '?' && intermediateCount_ == 0 && (final == 'h' || final == 'l')) {
        checkCursor(); // the alternate screen restores a cursor saved on another size
    } else if (!plain && final == 'p') {
        checkCursor(); // a soft reset restores the saved cursor
    }
}

void TerminalInputGuard::emitCsi(const Param* params, int count, unsigned char final)
{
    // ESC [, two leader bytes, up to 16 numbers of 5 digits with their separators, two
    // intermediates and the final byte.
    char out[2 + 2 + kMaxParams * 6 + 2 + 1];
    char* end = out;
    *end++ = '\x1b';
    *end++ = '[';
    for (int i = 0; i < leaderCount_; ++i) {
        *end++ = static_cast<char>(leader_[static_cast<std::size_t>(i)]);
    }
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            *end++ = params[i - 1].colonAfter ? ':' : ';';
        }
        if (params[i].value >= 0) {
            appendNumber(end, params[i].value);
        }
    }
    for (int i = 0; i < intermediateCount_; ++i) {
        *end++ = static_cast<char>(intermediates_[static_cast<std::size_t>(i)]);
    }
    *end++ = static_cast<char>(final);
    emit(out, static_cast<std::size_t>(end - out));
}

void TerminalInputGuard::repeat()
{
    if (lastGlyphLength_ == 0) {
        return; // nothing printed yet: nothing to repeat
    }
    const std::int32_t asked = paramCount_ > 0 && params_[0].value > 0 ? params_[0].value : 1;
    flushOut(); // the cursor must be where the emulator has it
    int count = std::min(asked, static_cast<std::int32_t>(target_.columnsLeft()));
    char out[256];
    const int perChunk = static_cast<int>(sizeof out) / lastGlyphLength_;
    while (count > 0) {
        const int n = std::min(count, perChunk);
        char* end = out;
        for (int i = 0; i < n; ++i) {
            end = std::copy(lastGlyph_.begin(), lastGlyph_.begin() + lastGlyphLength_, end);
        }
        emit(out, static_cast<std::size_t>(end - out));
        count -= n;
    }
}

} // namespace qm
