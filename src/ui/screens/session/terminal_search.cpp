#include "ui/screens/session/terminal_search.h"

#include "ssh/terminal_model.h"

#include <algorithm>
#include <vector>

namespace qm {

namespace {

constexpr int kMaxHits = 3;
constexpr int kMaxLines = 2000;

struct Folded {
    QString text;
    std::vector<std::pair<int, int>> cells; // column and width per UTF-16 unit
};

// Lower-cased text of a line with the cell of every unit; never-written cells leave no gap.
Folded fold(const TerminalLine& line)
{
    Folded out;
    const int length = static_cast<int>(line.cells.size());
    for (int c = 0; c < length; ++c) {
        const TerminalCell& cell = line.cells[static_cast<size_t>(c)];
        if (cell.codePoint == 0 || (cell.width >= 2 && c + 1 >= length)) {
            continue;
        }
        const char32_t cp = cell.codePoint;
        const QString lower = QString::fromUcs4(&cp, 1).toLower();
        const int width = cell.width < 2 ? 1 : 2;
        for (qsizetype i = 0; i < lower.size(); ++i) {
            out.cells.emplace_back(c, width);
        }
        out.text += lower;
    }
    return out;
}

} // namespace

QList<TerminalMatch> searchTerminalText(const TerminalModel& model, const QString& query)
{
    QList<TerminalMatch> hits;
    const QString needle = query.trimmed().toLower();
    if (needle.isEmpty()) {
        return hits;
    }
    const int count = model.lineCount();
    const int lowest = std::max(0, count - kMaxLines);
    for (int l = count - 1; l >= lowest && hits.size() < kMaxHits; --l) {
        const TerminalLine line = model.line(l);
        const Folded folded = fold(line);
        const qsizetype at = folded.text.indexOf(needle);
        if (at < 0) {
            continue;
        }
        const auto& first = folded.cells[static_cast<size_t>(at)];
        const auto& last = folded.cells[static_cast<size_t>(at + needle.size() - 1)];
        hits.append(TerminalMatch{l, first.first, last.first + last.second, line.text().trimmed(),
                                  static_cast<int>(hits.size())});
    }
    return hits;
}

const state::NotifierProvider<TerminalJumpNotifier> terminalJumpProvider{
    "terminalJump", [] { return std::make_shared<TerminalJumpNotifier>(); }};

} // namespace qm
