/*
 * Feeds byte strings to TerminalInputGuard and compares exactly what it hands to its target, what
 * it answers by itself and what state it keeps. A recording target takes the emulator's place: it
 * reports a screen size and a cursor column and collects the output, but its cursor does not move
 * as text arrives. Single-write cases go through guarded, which builds a new guard each time. The
 * tests for deadlines, split input and the scrolling region call write repeatedly on one guard,
 * because there the state carried from one write to the next is what matters.
 */
#include "terminal/terminal_input_guard.h"

#include <gtest/gtest.h>

#include <string>

namespace qm {
namespace {

// Records what the guard passes on; the cursor is at `column` of a `width`-column line.
struct Recorder final : TerminalInputGuard::Target {
    std::string fed;
    int width = 80;
    int column = 0;
    int sequences = 0;

    // Kept apart from fed, so a test can tell an answer given by the guard from a request passed
    // on to the emulator.
    std::string replied;
    int rows = 24;

    void feed(const char* bytes, std::size_t length) override { fed.append(bytes, length); }
    // Stays the same throughout a write, since feed does not advance column: at column 75 of 80 it
    // is 5 before and after any text.
    int columnsLeft() override { return width - column; }
    void sequenceDone() override { ++sequences; }
    int screenColumns() override { return width; }
    int screenRows() override { return rows; }
    void reply(const char* bytes, std::size_t length) override { replied.append(bytes, length); }
};

std::string guarded(const std::string& input, int column = 0)
{
    Recorder recorder;
    recorder.column = column;
    TerminalInputGuard guard(recorder);
    guard.write(input.data(), input.size());
    return recorder.fed;
}

// Builds a parameter list, for example "1;2;3" for 1 to 3.
std::string params(int from, int to)
{
    std::string out;
    for (int i = from; i <= to; ++i) {
        out += (i > from ? ";" : "") + std::to_string(i);
    }
    return out;
}

// Strings are held back until they end, so a control inside one comes out first: OSC "0;a\nb"
// gives the line feed and then "0;ab" in one piece. A DCS comes out closed by ST even if a BEL
// ended it, whereas an OSC keeps its BEL.
TEST(TerminalInputGuard, PassesOnlyBoundedWellFormedSequences)
{
    // The colour row shows how an SGR is split at 16 parameters: 13 plain ones and 38;5;200 make
    // exactly 16, so 48;2;1;2;3 moves as a unit into a second sequence. Sequences other than SGR
    // are not split but lose what follows the sixteenth parameter.
    const struct {
        const char* what;
        // Dropping an introducer can leave its parameters behind as text: after the C1 control C2
        // 9B is removed, "1;2m" is printed. A malformed sequence begun with an escape and a
        // bracket is swallowed up to its final byte instead, so "1?h" leaves nothing.
        std::string input;
        std::string expected;
    } cases[] = {
        {"plain text and controls", "ab\r\n\tc", "ab\r\n\tc"},
        {"an ordinary sequence", "\x1b[1;31mx\x1b[0m", "\x1b[1;31mx\x1b[0m"},
        {"private marker and intermediates", "\x1b[?1049h\x1b[2 q", "\x1b[?1049h\x1b[2 q"},
        {"a long SGR is split between whole attributes",
         "\x1b[" + params(1, 18) + "m", "\x1b[" + params(1, 16) + "m\x1b[17;18m"},
        {"colours are never cut",
         "\x1b[" + params(1, 13) + ";38;5;200;48;2;1;2;3m", "\x1b[" + params(1, 13) + ";38;5;200m\x1b[48;2;1;2;3m"},
        {"other sequences keep their first 16 parameters", "\x1b[" + params(1, 40) + "H", "\x1b[" + params(1, 16) + "H"},
        {"numbers are capped", "\x1b[99999999999999999999A", "\x1b[65535A"},
        {"empty parameters stay empty", "\x1b[;5H\x1b[38:2::1:2:3m", "\x1b[;5H\x1b[38:2::1:2:3m"},
        {"a private marker after a number is malformed", "\x1b[1?hx", "x"},
        {"too many intermediates", "\x1b[1 !\"qx", "x"},
        {"an escape with intermediates ending in a sequence introducer", "\x1b&[" + std::string(40, ';') + "2\nx\x1b(]y",
         std::string(40, ';') + "2\nxy"},
        {"a control inside a sequence is done at once", "\x1b[1\r2Ax", "\r\x1b[12Ax"},
        {"cancelled sequences", "\x1b[12\x18x\x1b(\x1ay", "xy"},
        {"an escape restarts the sequence", "\x1b[12\x1b[3Bx", "\x1b[3Bx"},
        {"text breaks a sequence", "\x1b[1\xc3\xa9", "\xc3\xa9"},
        {"REP before any character does nothing", "\x1b[5b", ""},
        {"REP repeats the last character", "a\x1b[3b", "aaaa"},
        {"a REP with a leader or an intermediate is dropped", "a\x1b[?3b\x1b[3 b", "a"},
        {"REP repeats whole UTF-8 characters", "\xc3\xa9\x1b[b", "\xc3\xa9\xc3\xa9"},
        {"REP after a lone combining mark repeats nothing", "\xcc\x81\x1b[b", "\xcc\x81"},
        {"C1 controls and DEL are dropped", "a\xc2\x9b" "1;2m\x7f" "b\xc2\x85", "a1;2mb"},
        {"invalid UTF-8 is dropped", "a\xc0\x80\xed\xa0\x80\xff" "b", "ab"},
        {"a BEL ends an OSC", "\x1b]0;title\x07x", "\x1b]0;title\x07x"},
        {"ST ends a DCS", "\x1bPq#0\x1b\\x", "\x1bPq#0\x1b\\x"},
        {"an OSC is passed on whole once it ends, its controls at once", "\x1b]0;a\nb\x07", "\n\x1b]0;ab\x07"},
        {"a BEL ends a DCS, as the emulator ends it there", "\x1bPq#0\x07x\xcc\x81", "\x1bPq#0\x1b\\x\xcc\x81"},
        {"a DCS is passed on whole, its controls at once", "\x1bPq\r#0\x1b\\", "\r\x1bPq#0\x1b\\"},
        {"a DCS past the bound is dropped whole", "a\x1bPq" + std::string(TerminalInputGuard::kMaxStringBytes, '#') + "\x1b\\b", "ab"},
        {"single shifts are dropped", "\x1b*0\x1bNa\x1bOb", "\x1b*0ab"},
        {"SOS, PM and APC strings are dropped whole", "a\x1bXs\x1b\\b\x1b^p\xe4\xb8\xad\x1b\\c\x1b_a\x07z\x1b\\d",
         "abcd"},
        {"a status request for a setting the emulator knows passes", "\x1bP$q\"q\x1b\\\x1bP$qm\x07",
         "\x1bP$q\"q\x1b\\\x1bP$qm\x1b\\"},
        {"a status request for another setting does not", "\x1bP$qx\x1b\\y\x1bP$q\x18z", "yz"},
        {"leading zeros are left out", "\x1b[01;007;0m", "\x1b[1;7;0m"},
        {"a number at the cap passes as it is", "\x1b[65535A\x1b[65536A", "\x1b[65535A\x1b[65535A"},
        {"sixteen parameters pass, seventeen do not", "\x1b[" + params(1, 16) + "H\x1b[" + params(1, 17) + "H",
         "\x1b[" + params(1, 16) + "H\x1b[" + params(1, 16) + "H"},
        {"two leaders pass, three do not", "\x1b[>?cx\x1b[<=>cy", "\x1b[>?cxy"},
        {"two intermediates pass, three do not", "\x1b[1 !qx\x1b[ !\"qy", "\x1b[1 !qxy"},
        {"digits after an intermediate are malformed", "\x1b[ 1qx", "x"},
        {"an escape inside a string ends it", "\x1b]0;t\x1b[" + params(1, 20) + "Hx",
         "\x1b]0;t\x1b\\\x1b[" + params(1, 16) + "Hx"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(guarded(c.input), c.expected) << c.what;
    }
}

TEST(TerminalInputGuard, BoundsRepeatsStringsAndCombiningMarks)
{
    // Five columns are left at column 75, so the x is followed by five copies, not 65535.
    EXPECT_EQ(guarded("x\x1b[65535b", 75), "xxxxxx") << "REP stops at the end of the line";

    const std::string title(100000, 't');
    const std::string out = guarded("\x1b]2;" + title + "\x07");
    // The bound counts the "2;" as well, hence the 2 taken off. An OSC that is too long is cut and
    // still delivered, unlike a DCS, which is dropped whole.
    EXPECT_EQ(out, "\x1b]2;" + std::string(TerminalInputGuard::kMaxStringBytes - 2, 't') + "\x07");

    std::string marks = "e";
    for (int i = 0; i < 1000; ++i) {
        marks += "\xcc\x81"; // U+0301
    }
    std::string kept = "e";
    for (int i = 0; i < TerminalInputGuard::kMaxCombining; ++i) {
        kept += "\xcc\x81";
    }
    // The f starts a new count, so its mark passes although the e has used up its allowance.
    EXPECT_EQ(guarded(marks + "f\xcc\x81"), kept + "f\xcc\x81");
}

TEST(TerminalInputGuard, AnswersStatusRequestsTheEmulatorWouldMishandle)
{
    Recorder recorder;
    TerminalInputGuard guard(recorder);
    const std::string input = "\x1bP$qx\x1b\\\x1bP$q" + std::string(200, 'm') + "\x1b\\\x1bP$qm\x1b\\";
    guard.write(input.data(), input.size());
    // Two answers for three requests: an unknown setting and a run of 200 letters are refused here
    // and never fed, while the plain "m" request is passed on for the emulator to answer.
    EXPECT_EQ(recorder.replied, "\x1bP0$r\x1b\\\x1bP0$r\x1b\\");
    EXPECT_EQ(recorder.fed, "\x1bP$qm\x1b\\");
}

TEST(TerminalInputGuard, MarksAreCountedAsTheEmulatorCountsThem)
{
    const std::string wide = "\xe3\x80\xae"; // U+302E: combining, and two columns wide
    const std::string pamudpod = "\xe1\x9c\xb4"; // U+1734: combining
    // The a takes one column and the mark two, which makes three, so both marks go.
    EXPECT_EQ(guarded("a" + wide + wide), "a") << "a glyph of three columns";
    // With no character before it, the first mark stands as a glyph of two columns; another would
    // make it four.
    EXPECT_EQ(guarded(wide + wide + wide), wide) << "marks on nothing";
    EXPECT_EQ(guarded("\xe3\x81\x8b\xe3\x82\x99"), "\xe3\x81\x8b") << "a dakuten on a wide kana";
    // This mark adds no width, so it stays on the a.
    EXPECT_EQ(guarded("a" + pamudpod + "\x1b[3b"), "a" + pamudpod + "aaa") << "REP repeats the character, not its mark";
}

TEST(TerminalInputGuard, StopsSoonAfterItsDeadlineAndGoesOnWhereItStopped)
{
    // Screen alignment tests cost the whole screen each.
    std::string input;
    for (int i = 0; i < 2000; ++i) {
        input += "\x1b#8x";
    }
    Recorder recorder;
    // One alignment test touches all 500 x 300 = 150000 cells, so a few of these four-byte units
    // already use up the work allowed between two looks at the clock.
    recorder.width = 500;
    recorder.rows = 300;
    TerminalInputGuard guard(recorder);
    // With the deadline passed, each write takes about one look's worth of work.
    const std::size_t mostTaken = 4 * static_cast<std::size_t>(TerminalInputGuard::kWorkPerCheck / (500 * 300) + 2);
    std::size_t at = 0;
    while (at < input.size()) {
        // The deadline has passed by the time the guard looks at it, yet each call must still take
        // something, or this loop would never end.
        const std::size_t taken = guard.write(input.data() + at, input.size() - at, TerminalInputGuard::Clock::now());
        ASSERT_GT(taken, 0u);
        ASSERT_LE(taken, mostTaken);
        at += taken;
    }
    // Nothing is lost or repeated where one write stopped and the next began.
    EXPECT_EQ(recorder.fed, input);
    // Without a deadline it takes everything at once.
    Recorder once;
    TerminalInputGuard whole(once);
    EXPECT_EQ(whole.write(input.data(), input.size()), input.size());
}

// Whole, a sequence is read at once and mostly passed on as it came; cut, it is read byte by byte
// and written again. Both must pass on the same bytes and do the same.
TEST(TerminalInputGuard, SequencesAndCharactersSplitAcrossWrites)
{
    const struct {
        const char* what;
        std::string input;
    } cases[] = {
        {"mixed", "a\x1b[38;5;200m\xe4\xb8\xad\x1b]0;t\x1b\\\x1b[" + params(1, 18) + "m\xf0\x9f\x98\x80"
                      + "\x1bPx$qq\x1b\\\x1bP$qz\x1b\\"},
        {"numbers", "\x1b[01;7m\x1b[65535;65536;0;01;7;;m\x1b[;5H\x1b[38:2::1:2:3m\x1b[1;m"},
        {"parameter counts", "\x1b[" + params(1, 16) + "H\x1b[" + params(1, 17) + "H\x1b[" + params(1, 17) + "m"},
        {"leaders and intermediates", "\x1b[>?c\x1b[<=>c\x1b[1 q\x1b[ !\"q\x1b[ 1q\x1b[1?h\x1b[2!p"},
        {"sequences the guard acts on", "x\x1b[?3b\x1b[3b\x1b[2;5r\x1b[?1049h\x1b[?1049l\x1b[!p\x1b[r\x1b[?25l"},
        {"controls and text breaking sequences", "\x1b[1\r2A\x1b[12\x18x\x1b[1\xc3\xa9\x1b[5\x1b[6m\x1b[1\x7f;2m"},
        {"text around what it cannot hold", "abcdefg\x7fhijklmnop\x1b[Kqrstuvwx\xc2\x85yz\xff" "ABCDEFGH\x1f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string& input = c.input;
        // The uncut run is the reference, so this test shows only that both ways agree; whether
        // the bytes themselves are right is left to the tables with expected output.
        Recorder once;
        TerminalInputGuard whole(once);
        whole.write(input.data(), input.size());
        // Both parts are non-empty at each cut, and a new guard per cut keeps one split from
        // affecting the next. Cuts also fall inside multi-byte characters, between an escape and
        // its bracket, and within numbers.
        for (std::size_t cut = 1; cut < input.size(); ++cut) {
            Recorder recorder;
            TerminalInputGuard guard(recorder);
            guard.write(input.data(), cut);
            guard.write(input.data() + cut, input.size() - cut);
            EXPECT_EQ(recorder.fed, once.fed) << "cut at " << cut;
            // Equal bytes are not enough: the target must also be told of the same number of
            // finished sequences.
            EXPECT_EQ(recorder.sequences, once.sequences) << "cut at " << cut;
            EXPECT_EQ(guard.regionSet(), whole.regionSet()) << "cut at " << cut;
        }
    }
}

// Printable text is passed on in runs, read several bytes at a time: what ends a run is found
// wherever it lies.
TEST(TerminalInputGuard, TextRunsEndAtWhatTheGuardMustSee)
{
    const struct {
        const char* what;
        std::string stopper;
        std::string passed; // after the text run, whose last character is 'z'
    } stoppers[] = {
        {"DEL", "\x7f", ""},
        {"a C1 control", "\xc2\x85", ""},
        {"an invalid byte", "\xff", ""},
        {"a repeat", "\x1b[2b", "zz"},
        {"a single shift", "\x1bN", ""},
        {"a control", "\x1f", "\x1f"},
        {"a tilde", "~", "~"},
    };
    for (const auto& stopper : stoppers) {
        // Lengths 1 to 18 put the stopper at every offset within a group of up to sixteen bytes,
        // and just past such a group.
        for (std::size_t run = 1; run <= 18; ++run) {
            // The last character differs from the rest, so the repeat row shows that the guard
            // remembers the end of the run: two more z, not two more a.
            const std::string text = std::string(run - 1, 'a') + 'z';
            // The closing b proves that text flows again after the stopper, and for the single
            // shift that the b is not swallowed with it.
            EXPECT_EQ(guarded(text + stopper.stopper + "b"), text + stopper.passed + "b") << stopper.what << " after " << run;
        }
    }
}

TEST(TerminalInputGuard, TracksTheScrollingRegion)
{
    Recorder recorder;
    TerminalInputGuard guard(recorder);
    // All writes go to the same guard, so each expectation depends on the sequences before it.
    const auto write = [&](const std::string& s) { guard.write(s.data(), s.size()); };
    write("\x1b[2;10r");
    EXPECT_TRUE(guard.regionSet());
    write("\x1b[r");
    EXPECT_FALSE(guard.regionSet());
    // A top margin alone counts as a region, whereas the form without parameters above clears it.
    write("\x1b[5r");
    EXPECT_TRUE(guard.regionSet());
    // A full reset clears the region too. The literal is in two parts because c is a hex digit and
    // would otherwise join the escape.
    write("\x1b" "c");
    EXPECT_FALSE(guard.regionSet());
}

} // namespace
} // namespace qm
