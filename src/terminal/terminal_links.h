#pragma once

// Links and selection text read from a terminal model's cells. Pure functions of the model's
// current buffer: hover and clicks call them often, so every scan is bounded.

#include <QString>
#include <QUrl>

#include <optional>

namespace qm {

class TerminalModel;

// A cell: column and line index (0 is the oldest scrollback line).
struct TerminalCellPos {
    int column = 0;
    int line = 0;

    bool operator==(const TerminalCellPos&) const = default;
    auto operator<=>(const TerminalCellPos& other) const
    {
        if (auto c = line <=> other.line; c != 0) {
            return c;
        }
        return column <=> other.column;
    }
};

// Start inclusive, end exclusive, in reading order; may span lines.
struct TerminalCellRange {
    TerminalCellPos start;
    TerminalCellPos end;
    // A rectangular (block) selection instead of a run of text.
    bool block = false;

    bool operator==(const TerminalCellRange&) const = default;
    TerminalCellRange normalized() const;
    bool contains(TerminalCellPos pos) const;
    QString toString() const;
};

struct TerminalLink {
    // The URL as shown, or an OSC 8 hyperlink's target.
    QString text;
    TerminalCellRange range;
    bool hyperlink = false;

    bool operator==(const TerminalLink&) const = default;

    // None when the text does not parse as a URI.
    std::optional<QUrl> uri() const;
    // http/https with a host, or mailto with an address.
    bool canOpen() const;
    QString toString() const;
};

// Space, tab, quotes, backtick, brackets, braces, angle brackets, , ; | & = and code point 0.
const QString& terminalWordSeparators();

bool isUrlChar(char32_t codePoint);

std::optional<TerminalLink> terminalLinkAt(const TerminalModel& model, TerminalCellPos cell);

// True when line `line` continues the previous one as one logical line: soft-wrapped, or a URL an
// application broke at the right edge.
bool gluedToPrevious(const TerminalModel& model, int line);

// The text of a selection; a URL printed across several lines copies as one line.
QString terminalSelectionText(const TerminalModel& model, const TerminalCellRange& range);

} // namespace qm
