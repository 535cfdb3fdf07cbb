#include "ui/screens/session/terminal_search.h"

#include "core/contracts/terminal_model.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

namespace {

constexpr int kMaxHits = 3;
constexpr int kMaxLines = 2000;

inline char32_t fold(char32_t cp)
{
    return TerminalModel::foldForSearch(cp);
}

inline bool holdsText(const std::vector<TerminalCell>& cells, size_t c)
{
    return TerminalModel::holdsText(cells, c);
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
    // Lines are first looked for in the folded text the model keeps with them (a byte search over
    // contiguous text); only a line that holds the needle has its cells read, for the hit's columns.
    const QByteArray foldedNeedle = QString::fromUcs4(needle.data(), static_cast<qsizetype>(needle.size())).toUtf8();
    const std::string_view foldedView(foldedNeedle.constData(), static_cast<size_t>(foldedNeedle.size()));
    const int count = model.lineCount();
    const int lowest = std::max(0, count - kMaxLines);
    const int scrollback = model.scrollbackCount();
    TerminalLine screenRow;
    for (int l = count - 1; l >= lowest && hits.size() < kMaxHits; --l) {
        const QByteArray& text = model.searchText(l);
        if (std::string_view(text.constData(), static_cast<size_t>(text.size())).find(foldedView)
            == std::string_view::npos) {
            continue;
        }
        // Scrollback lines are read where they lie; only a screen row is built.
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

const providers::NotifierProvider<TerminalJumpNotifier> terminalJumpProvider{
    "terminalJump", [] { return std::make_shared<TerminalJumpNotifier>(); }};

} // namespace qm
