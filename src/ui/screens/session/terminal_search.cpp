#include "ui/screens/session/terminal_search.h"

#include "ssh/terminal_model.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace qm {

namespace {

constexpr int kMaxHits = 3;
constexpr int kMaxLines = 2000;

// Case folding of one code point; ASCII, by far the most common, without a table lookup.
inline char32_t fold(char32_t cp)
{
    if (cp < 128) {
        return (cp >= U'A' && cp <= U'Z') ? cp + 32 : cp;
    }
    return QChar::toLower(cp);
}

// Never-written cells, and a wide character cut off at the line's end, hold no text.
inline bool holdsText(const std::vector<TerminalCell>& cells, size_t c)
{
    const TerminalCell& cell = cells[c];
    return cell.codePoint != 0 && !(cell.width >= 2 && c + 1 >= cells.size());
}

struct Hit {
    int start = 0;
    int end = 0;
};

// The first occurrence of `needle` (folded code points) in the line's cells, read in place;
// never-written cells leave no gap.
std::optional<Hit> findInLine(const TerminalLine& line, const std::u32string& needle)
{
    const std::vector<TerminalCell>& cells = line.cells;
    const size_t n = cells.size();
    const char32_t first = needle.front();
    for (size_t c = 0; c < n; ++c) {
        if (fold(cells[c].codePoint) != first || !holdsText(cells, c)) {
            continue;
        }
        size_t k = 1;
        size_t at = c;
        size_t last = c;
        while (k < needle.size()) {
            ++at;
            while (at < n && !holdsText(cells, at)) {
                ++at;
            }
            if (at >= n || fold(cells[at].codePoint) != needle[k]) {
                break;
            }
            last = at;
            ++k;
        }
        if (k == needle.size()) {
            const int width = cells[last].width < 2 ? 1 : 2;
            return Hit{static_cast<int>(c), static_cast<int>(last) + width};
        }
    }
    return std::nullopt;
}

} // namespace

QList<TerminalMatch> searchTerminalText(const TerminalModel& model, const QString& query)
{
    QList<TerminalMatch> hits;
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) {
        return hits;
    }
    std::u32string needle;
    for (const char32_t cp : trimmed.toUcs4()) {
        needle.push_back(fold(cp));
    }
    const int count = model.lineCount();
    const int lowest = std::max(0, count - kMaxLines);
    const int scrollback = model.scrollbackCount();
    TerminalLine screenRow;
    for (int l = count - 1; l >= lowest && hits.size() < kMaxHits; --l) {
        // Scrollback lines are read where they lie; only the screen's rows are built.
        const TerminalLine* line = nullptr;
        if (l < scrollback) {
            line = &model.scrollbackLine(l);
        } else {
            screenRow = model.line(l);
            line = &screenRow;
        }
        if (const auto hit = findInLine(*line, needle)) {
            hits.append(TerminalMatch{l, hit->start, hit->end, line->text().trimmed(), static_cast<int>(hits.size())});
        }
    }
    return hits;
}

const state::NotifierProvider<TerminalJumpNotifier> terminalJumpProvider{
    "terminalJump", [] { return std::make_shared<TerminalJumpNotifier>(); }};

} // namespace qm
