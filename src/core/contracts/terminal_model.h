#pragma once

// What a terminal session hands out of its terminal: the screen, the scrollback and the input
// side of an emulator, whatever implements it.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

// A colour as the host set it: the terminal's default, one of the 256 palette entries, or RGB.
struct TerminalColor {
    enum class Kind : std::uint8_t { defaultColor, indexed, rgb };
    Kind kind = Kind::defaultColor;
    std::uint8_t red = 0;   // the palette index for indexed colours
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    bool operator==(const TerminalColor&) const = default;
};

// One character cell. A wide character fills its first cell (width 2) and leaves the next one
// with code point 0 and width 0; an empty cell has code point 0 and width 1.
struct TerminalCell {
    enum Flag : std::uint8_t { bold = 1, italic = 2, underline = 4, reverse = 8, strike = 16, blink = 32 };

    char32_t codePoint = 0;
    std::uint8_t width = 1;
    std::uint8_t flags = 0;
    TerminalColor foreground;
    TerminalColor background;

    bool operator==(const TerminalCell&) const = default;
};

// One line of the scrollback or the screen. Trailing empty cells of scrollback lines are not kept.
struct TerminalLine {
    std::vector<TerminalCell> cells;

    // The characters of the line, empty cells as spaces, without trailing spaces.
    QString text() const;
};

// Keys without a character of their own; the terminal encodes them for its current modes
// (application cursor keys and the like).
enum class TerminalKey { enter, tab, backspace, escape, up, down, left, right, insert, del, home, end,
                         pageUp, pageDown, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12 };
enum TerminalModifier : int { modShift = 1, modAlt = 2, modControl = 4 };

// The terminal model behind a terminal pane: an xterm-compatible screen with 256 colours, and the
// lines scrolled off its top kept in a bounded scrollback.
class TerminalModel {
public:
    static constexpr int kDefaultScrollback = 10000;
    // Narrower screens are made this wide: a wide character must fit on a line.
    static constexpr int kMinColumns = 2;

    TerminalModel() = default;
    virtual ~TerminalModel() = default;
    TerminalModel(const TerminalModel&) = delete;
    TerminalModel& operator=(const TerminalModel&) = delete;

    // Output from the host (or notices of our own), in UTF-8: interpreted and drawn, never sent
    // anywhere.
    virtual void write(QByteArrayView bytes) = 0;
    // As write, but stops soon after `deadline` passes, having taken at least some bytes; returns
    // how many it took. The rest is to be written again, later: cheap bytes can cost a large
    // screen much time, and the interface must stay responsive meanwhile.
    virtual qsizetype writeUntil(QByteArrayView bytes, std::chrono::steady_clock::time_point /*deadline*/)
    {
        write(bytes);
        return bytes.size();
    }
    // Typed text for the host: goes to the output callback.
    virtual void input(const QString& text) = 0;
    // Pasted text for the host, wrapped in the bracketed-paste markers when the host asked for them;
    // inside the markers without control characters.
    virtual void paste(const QString& text) = 0;
    // The text without the controls a bracketed paste leaves out: C0 but tab, line feed and
    // carriage return, DEL and C1.
    static QString withoutPasteControls(const QString& text);
    // A typed key or character with modifiers (Control+C, Alt+x), for the host.
    virtual void key(TerminalKey key, int modifiers = 0) = 0;
    virtual void typeCharacter(char32_t character, int modifiers = 0) = 0;
    // Mouse input at a screen cell (0-based); button 0 is a move, 1..3 the buttons, 4 and 5 the
    // wheel. True when the host asked for mouse reports and one was sent.
    virtual bool mouse(int row, int column, int button, bool pressed, int modifiers = 0) = 0;
    // Changes the size (both above 0, at least kMinColumns wide) and tells the resize callback.
    virtual void resize(int columns, int rows) = 0;

    virtual int columns() const = 0;
    virtual int rows() const = 0;
    virtual const QString& wordSeparators() const = 0;
    virtual const QString& title() const = 0;
    virtual int cursorRow() const = 0;
    virtual int cursorColumn() const = 0;

    // The scrollback lines (oldest first) followed by the screen rows.
    virtual int lineCount() const = 0;
    virtual int scrollbackCount() const = 0;
    virtual TerminalLine line(int index) const = 0;
    // A scrollback line in place, without copying it (0 <= index < scrollbackCount()); valid
    // until the next write.
    virtual const TerminalLine& scrollbackLine(int index) const = 0;
    QString lineText(int index) const { return line(index).text(); }
    // What a search reads of a scrollback line instead of its cells: the code points of the cells
    // that hold text, each folded by foldForSearch, in UTF-8 (a byte search finds the same hits as
    // one over code points, and ASCII text takes one byte a cell). Kept from the line's arrival.
    virtual const QByteArray& scrollbackSearchText(int index) const = 0;
    // The same folded text of any line (0 <= index < lineCount()).
    virtual const QByteArray& searchText(int index) const = 0;
    // Case folding of one code point for searching; ASCII, by far the most common, without a table.
    static char32_t foldForSearch(char32_t cp)
    {
        if (cp < 128) {
            return (cp >= U'A' && cp <= U'Z') ? cp + 32 : cp;
        }
        return QChar::toLower(cp);
    }
    // Whether cell `c` of a line holds text: never-written cells, and a wide character cut off at
    // the line's end, do not.
    static bool holdsText(const std::vector<TerminalCell>& cells, size_t c)
    {
        const TerminalCell& cell = cells[c];
        return cell.codePoint != 0 && !(cell.width >= 2 && c + 1 >= cells.size());
    }
    // Every line's text joined by "\n", trailing empty lines left out.
    virtual QString allText() const = 0;

    // Bytes the terminal sends to the host: typed and pasted text, keys, and the terminal's answers
    // to the host's queries. Runs synchronously inside write(), input(), paste() and key().
    std::function<void(QByteArrayView bytes)> onOutput;
    // The size changed through resize().
    std::function<void(int columns, int rows)> onResize;
    // Called after each write() that changed what is shown.
    std::function<void()> onChanged;

    // Expires when the model is destroyed: a view that may outlive it checks before touching it.
    std::weak_ptr<const bool> lifetime() const { return alive_; }

private:
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

} // namespace qm
