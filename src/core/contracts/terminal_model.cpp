/*
 * Turns terminal cells into plain text and filters control characters out of pasted text.
 */
#include "core/contracts/terminal_model.h"

namespace qm {

QString TerminalLine::text() const
{
    QString out;
    out.reserve(static_cast<qsizetype>(cells.size()));
    for (const TerminalCell& cell : cells) {
        if (cell.width == 0) {
            continue; // the right half of a wide character
        }
        if (cell.codePoint == 0) {
            out += QLatin1Char(' ');
        } else {
            // Code points above U+FFFF need two UTF-16 units, so a single QChar would not do.
            const char32_t cp = cell.codePoint;
            out += QString::fromUcs4(&cp, 1);
        }
    }
    while (out.endsWith(QLatin1Char(' '))) {
        out.chop(1);
    }
    return out;
}

QString TerminalModel::withoutPasteControls(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        // Surrogates lie above these ranges, so checking unit by unit never splits a pair.
        const bool control = (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || (c >= 0x7f && c <= 0x9f);
        if (!control) {
            out.append(ch);
        }
    }
    return out;
}

} // namespace qm
