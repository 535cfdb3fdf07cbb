/*
 * Finds the web or mail link under a terminal cell and turns a cell range into text, reading lines
 * from a TerminalModel by index. Both jobs must know whether one row carries on the row above,
 * which is worked out from URL characters meeting at the right edge. A link lookup joins such rows
 * into one string, matches the URL pattern there and maps the hit back to cells. Copying uses the
 * same gluing rule to leave out the newline inside a broken URL. Each lookup builds its own line
 * cache, so nothing read from the model outlives the call.
 */
#include "terminal/terminal_links.h"

#include "core/contracts/terminal_model.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace qm {

namespace {

// Lines looked at on each side of the pointed cell, so one lookup reads at most 129 lines however
// long the scrollback is.
constexpr int kScanLines = 64;

// The character class must stay the same set as isUrlChar: gluing and the first test of the
// pointed cell use that function, the match uses this pattern.
const QRegularExpression& urlPattern()
{
    static const QRegularExpression re(QStringLiteral(R"((?:https?://|mailto:)[A-Za-z0-9\-._~:/?#\[\]@!$&()*+,;=%]+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Searched anywhere in a run by glues, but anchored at the start of a match by trimmedLength.
const QRegularExpression& schemeInside()
{
    static const QRegularExpression re(QStringLiteral("(?:https?://|mailto:)"), QRegularExpression::CaseInsensitiveOption);
    return re;
}

// The emulator (libvterm 0.1.4) keeps no soft-wrap flag per line: wrapped lines are recognised
// by the URL gluing alone.
bool softWrapped(const TerminalLine&)
{
    return false;
}

// A column outside the stored cells reads as 0, which isUrlChar rejects, so a line with fewer
// cells than the screen is wide never glues to the next one.
char32_t codeAt(const TerminalLine& line, int column)
{
    if (column < 0 || column >= static_cast<int>(line.cells.size())) {
        return 0;
    }
    return line.cells[static_cast<size_t>(column)].codePoint;
}

// Lines fetched once per scan: the screen rows are read cell by cell from the emulator.
class LineCache {
public:
    explicit LineCache(const TerminalModel& model) : model_(model), count_(model.lineCount()) {}
    int count() const { return count_; }
    // The index must already be within 0 and count(), as it goes to the model unchecked.
    const TerminalLine& at(int index)
    {
        auto it = std::find_if(lines_.begin(), lines_.end(), [index](const auto& entry) { return entry.first == index; });
        if (it != lines_.end()) {
            return it->second;
        }
        lines_.emplace_back(index, model_.line(index));
        return lines_.back().second;
    }

private:
    const TerminalModel& model_;
    int count_;
    // A deque, because emplace_back leaves references to its elements valid: glues still holds the
    // lower line while it fetches the upper one, and a vector could move it.
    std::deque<std::pair<int, TerminalLine>> lines_;
};

// A line glued to the one above: soft-wrapped, or a URL run that the application broke at the
// right edge (the run holds a scheme, or fills the line above that is itself continued).
bool glues(LineCache& lines, int width, int above, int line, bool aboveContinued)
{
    const TerminalLine& lower = lines.at(line);
    if (softWrapped(lower)) {
        return true;
    }
    if (width <= 0) {
        return false;
    }
    const TerminalLine& upper = lines.at(above);
    if (!isUrlChar(codeAt(upper, width - 1)) || !isUrlChar(codeAt(lower, 0))) {
        return false;
    }
    int start = width - 1;
    while (start > 0 && isUrlChar(codeAt(upper, start - 1))) {
        --start;
    }
    QString run;
    for (int c = start; c < width; ++c) {
        const char32_t cp = codeAt(upper, c);
        run += cp > 0xFFFF ? QChar(0xFFFD) : QChar(static_cast<char16_t>(cp));
    }
    if (run.contains(schemeInside())) {
        return true;
    }
    return start == 0 && aboveContinued;
}

// A looser test than glues, without the scheme: wherever this is false glues is false too, so a
// walk upwards may stop there without missing a join.
bool mayContinue(LineCache& lines, int width, int upper, int lower)
{
    if (width <= 0) {
        return false;
    }
    if (softWrapped(lines.at(lower))) {
        return true;
    }
    return isUrlChar(codeAt(lines.at(upper), width - 1)) && isUrlChar(codeAt(lines.at(lower), 0));
}

// Cuts sentence punctuation and unmatched closing brackets off the end of a match. For "x_(y))."
// the dot goes, then one bracket, as 1 opening is fewer than 2 closing; at 1 against 1 the loop
// stops and leaves "x_(y)".
int trimmedLength(const QString& text, int start, int length)
{
    int n = length;
    while (n > 0) {
        const QChar last = text[start + n - 1];
        if (QStringLiteral(".,;:!?").contains(last)) {
            --n;
            continue;
        }
        if (last == QLatin1Char(')') || last == QLatin1Char(']')) {
            const QChar open = last == QLatin1Char(')') ? QLatin1Char('(') : QLatin1Char('[');
            const QStringView head = QStringView(text).mid(start, n);
            if (head.count(open) < head.count(last)) {
                --n;
                continue;
            }
        }
        break;
    }
    // A link needs something after its scheme. "mailto:," shrinks to "mailto", which no longer
    // matches, and gives 0.
    const auto scheme = schemeInside().match(text.mid(start, n), 0, QRegularExpression::NormalMatch,
                                             QRegularExpression::AnchorAtOffsetMatchOption);
    if (!scheme.hasMatch() || scheme.capturedEnd() >= n) {
        return 0;
    }
    return n;
}

// The cell that one character of the joined text came from; entry i belongs to text[i].
struct Recorded {
    int column;
    int line;
    int width;
};

std::optional<TerminalLink> textLinkAt(LineCache& lines, int width, TerminalCellPos cell)
{
    const TerminalLine& pointed = lines.at(cell.line);
    if (!isUrlChar(codeAt(pointed, cell.column))) {
        return std::nullopt;
    }
    const int first = std::max(0, cell.line - kScanLines);
    const int last = std::min(lines.count() - 1, cell.line + kScanLines);
    // Entry i tells whether line first + i glues to the line above it. Entry 0 stays false, so a
    // URL that began above the window is not followed into it.
    std::vector<bool> glued(static_cast<size_t>(last - first + 1), false);
    // Runs downwards because each answer depends on the one for the line above.
    for (int l = first + 1; l <= last; ++l) {
        const bool aboveContinued = glued[static_cast<size_t>(l - 1 - first)] || softWrapped(lines.at(l - 1));
        glued[static_cast<size_t>(l - first)] = glues(lines, width, l - 1, l, aboveContinued);
    }
    int top = cell.line;
    while (top > first && glued[static_cast<size_t>(top - first)]) {
        --top;
    }
    int bottom = cell.line;
    while (bottom < last && glued[static_cast<size_t>(bottom + 1 - first)]) {
        ++bottom;
    }

    QString text;
    std::vector<Recorded> recorded;
    for (int l = top; l <= bottom; ++l) {
        const TerminalLine& line = lines.at(l);
        int end = std::min(width, static_cast<int>(line.cells.size()));
        if (l < bottom) {
            while (end > 0 && line.cells[static_cast<size_t>(end - 1)].codePoint == 0) {
                --end;
            }
        }
        for (int c = 0; c < end; ++c) {
            const TerminalCell& tc = line.cells[static_cast<size_t>(c)];
            const char32_t cp = tc.codePoint;
            // Exactly one QChar per recorded cell: a code point above 0xFFFF would take two and
            // shift every later index, so U+FFFD stands in for it.
            text += cp == 0 ? QChar(u' ') : cp > 0xFFFF ? QChar(0xFFFD) : QChar(static_cast<char16_t>(cp));
            const int w = tc.width == 0 ? 1 : tc.width;
            recorded.push_back({c, l, w});
            // A wide character covers the next column too; its recorded width of 2 lets either
            // column find it.
            if (tc.width == 2) {
                ++c;
            }
        }
    }
    if (text.size() != static_cast<qsizetype>(recorded.size())) {
        return std::nullopt;
    }
    int at = -1;
    for (size_t i = 0; i < recorded.size(); ++i) {
        const Recorded& r = recorded[i];
        if (r.line == cell.line && cell.column >= r.column && cell.column <= r.column + r.width - 1) {
            at = static_cast<int>(i);
            break;
        }
    }
    if (at < 0) {
        return std::nullopt;
    }
    auto matches = urlPattern().globalMatch(text);
    while (matches.hasNext()) {
        const auto match = matches.next();
        const int start = static_cast<int>(match.capturedStart());
        // Matches come from left to right, so once one starts past the pointed character none can
        // cover it.
        if (start > at) {
            return std::nullopt;
        }
        const int length = trimmedLength(text, start, static_cast<int>(match.capturedLength()));
        // Pointing at trimmed punctuation fails this test, and so does a length of 0, which keeps
        // the index start + length - 1 from falling before the match.
        if (at < start + length) {
            const Recorded& a = recorded[static_cast<size_t>(start)];
            // The range ends one column past the last character, as contains() expects.
            const Recorded& b = recorded[static_cast<size_t>(start + length - 1)];
            return TerminalLink{text.mid(start, length), {{a.column, a.line}, {b.column + b.width, b.line}}, false};
        }
    }
    return std::nullopt;
}

} // namespace

TerminalCellRange TerminalCellRange::normalized() const
{
    if (block) {
        // Columns and lines are ordered separately, since a block may be dragged towards any
        // corner: (8, 2)-(3, 5) becomes (3, 2)-(8, 5).
        return {{std::min(start.column, end.column), std::min(start.line, end.line)},
                {std::max(start.column, end.column), std::max(start.line, end.line)}, true};
    }
    return end < start ? TerminalCellRange{end, start, false} : *this;
}

// The end is exclusive, so a range whose start equals its end contains nothing. In a block only
// the column is exclusive; the last line belongs to it.
bool TerminalCellRange::contains(TerminalCellPos pos) const
{
    const TerminalCellRange n = normalized();
    if (block) {
        return pos.line >= n.start.line && pos.line <= n.end.line && pos.column >= n.start.column && pos.column < n.end.column;
    }
    return !(pos < n.start) && pos < n.end;
}

QString TerminalCellRange::toString() const
{
    return QStringLiteral("(%1, %2)-(%3, %4)").arg(start.column).arg(start.line).arg(end.column).arg(end.line);
}

std::optional<QUrl> TerminalLink::uri() const
{
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    return url;
}

// Only http and https with a host, or mailto with a path, may be opened. A "mailto:?subject=x" has
// a query but no path and is refused.
bool TerminalLink::canOpen() const
{
    const auto url = uri();
    if (!url) {
        return false;
    }
    const QString scheme = url->scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        return !url->host().isEmpty();
    }
    if (scheme == QLatin1String("mailto")) {
        return !url->path().isEmpty();
    }
    return false;
}

QString TerminalLink::toString() const
{
    return QStringLiteral("TerminalLink(") + text + QStringLiteral(", ") + range.toString() + QLatin1Char(')');
}

const QString& terminalWordSeparators()
{
    // The NUL is appended separately because fromUtf16 without a length stops at the first one. It
    // makes an empty cell, whose code point is 0, a separator.
    static const QString separators = QString::fromUtf16(u" \t\"'`()[]{}<>,;|&=") + QChar(u'\0');
    return separators;
}

bool isUrlChar(char32_t cp)
{
    if ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9')) {
        return true;
    }
    static constexpr char16_t extra[] = u"-._~:/?#[]@!$&()*+,;=%";
    // The 22 leaves out the literal's terminator, so code point 0 is not taken for a URL
    // character. The test against 128 comes first so that the cast cannot fold a higher code point
    // onto one of these.
    return cp < 128 && std::char_traits<char16_t>::find(extra, 22, static_cast<char16_t>(cp)) != nullptr;
}

std::optional<TerminalLink> terminalLinkAt(const TerminalModel& model, TerminalCellPos cell)
{
    LineCache lines(model);
    // Must come before the first at(), which does not check its index.
    if (cell.line < 0 || cell.line >= lines.count()) {
        return std::nullopt;
    }
    const int width = model.columns();
    const int length = static_cast<int>(lines.at(cell.line).cells.size());
    if (cell.column < 0 || cell.column >= std::min(width, length)) {
        return std::nullopt;
    }
    // The emulator keeps no OSC 8 hyperlink table: every link comes from the text.
    return textLinkAt(lines, width, cell);
}

bool gluedToPrevious(const TerminalModel& model, int n)
{
    LineCache lines(model);
    if (n < 1 || n >= lines.count()) {
        return false;
    }
    const int width = model.columns();
    int top = n - 1;
    // Climbs to line n - 64 at the highest, the same reach as kScanLines gives a link lookup.
    while (top > 0 && top > n - 1 - 63 && mayContinue(lines, width, top - 1, top)) {
        --top;
    }
    bool flag = false;
    // Replays the decisions from the top down, since whether a full row continues a URL depends on
    // the row above it. The last value is the answer for n.
    for (int l = top + 1; l <= n; ++l) {
        const bool aboveContinued = (l == top + 1 ? false : flag) || softWrapped(lines.at(l - 1));
        flag = glues(lines, width, l - 1, l, aboveContinued);
    }
    return flag;
}

QString terminalSelectionText(const TerminalModel& model, const TerminalCellRange& range)
{
    const TerminalCellRange r = range.normalized();
    const int count = model.lineCount();
    QString out;
    auto segmentText = [](const TerminalLine& line, int from, int to) {
        QString text;
        for (int c = std::max(0, from); c < to && c < static_cast<int>(line.cells.size()); ++c) {
            const TerminalCell& cell = line.cells[static_cast<size_t>(c)];
            // A wide character is copied only when both its columns fit: with to = 10, one at
            // column 9 would end at 11 and is left out.
            if (cell.codePoint == 0 || c + std::max<int>(cell.width, 1) > to) {
                continue;
            }
            const char32_t cp = cell.codePoint;
            text += QString::fromUcs4(&cp, 1);
        }
        return text;
    };
    if (r.block) {
        // Rows of the rectangle, trailing blanks dropped, one per line.
        QStringList rows;
        for (int l = std::max(0, r.start.line); l <= r.end.line && l < count; ++l) {
            const TerminalLine line = model.line(l);
            QString text;
            for (int c = r.start.column; c < r.end.column && c < static_cast<int>(line.cells.size()); ++c) {
                const TerminalCell& cell = line.cells[static_cast<size_t>(c)];
                if (cell.width == 0) {
                    continue;
                }
                // Empty cells become spaces so that later characters keep their place in the row.
                const char32_t cp = cell.codePoint == 0 ? U' ' : cell.codePoint;
                text += QString::fromUcs4(&cp, 1);
            }
            while (text.endsWith(QLatin1Char(' '))) {
                text.chop(1);
            }
            rows.append(text);
        }
        return rows.join(QLatin1Char('\n'));
    }
    const int width = model.columns();
    for (int l = r.start.line; l <= r.end.line; ++l) {
        if (l < 0 || l >= count) {
            continue;
        }
        const TerminalLine line = model.line(l);
        if (l != r.start.line && l != 0 && !softWrapped(line) && !gluedToPrevious(model, l)) {
            out += QLatin1Char('\n');
        }
        const int from = l == r.start.line ? r.start.column : 0;
        const int to = l == r.end.line ? r.end.column : width;
        out += segmentText(line, from, to);
    }
    return out;
}

} // namespace qm
