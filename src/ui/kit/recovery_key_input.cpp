/*
 * Reduces typed text to recovery-key symbols and regroups it while the user types. The
 * completeness check, the group count, the grouped text and the caret position all go through
 * recoveryKeySymbolsOf, so they agree on which characters count. The field reaches this through
 * the formatter list at the end.
 */
#include "ui/kit/recovery_key_input.h"

#include <algorithm>

namespace qm {

QString recoveryKeySymbolsOf(const QString& input)
{
    // Crockford's base32: the digits, then A to Z without I, L, O and U.
    static const QString alphabet = QStringLiteral("0123456789ABCDEFGHJKMNPQRSTVWXYZ");
    // Qt's upper-casing is locale-independent and maps one character to several where Unicode
    // does ("ß" to "SS").
    const QString upper = input.toUpper();
    QString out;
    for (QChar c : upper) {
        if (out.size() == recoveryKeySymbolCount) {
            break;
        }
        if (c == u'O') {
            c = u'0';
        } else if (c == u'I' || c == u'L') {
            c = u'1';
        }
        if (alphabet.contains(c)) {
            out.append(c);
        }
    }
    return out;
}

bool isCompleteRecoveryKey(const QString& input)
{
    // Length is the only test. Extraction stops at 52 symbols, so longer input counts as complete
    // too.
    return recoveryKeySymbolsOf(input).size() == recoveryKeySymbolCount;
}

int recoveryKeyGroupsEntered(const QString& input)
{
    return static_cast<int>(recoveryKeySymbolsOf(input).size()) / recoveryKeyGroupSize;
}

QString formatRecoveryKeyInput(const QString& input)
{
    const QString symbols = recoveryKeySymbolsOf(input);
    QStringList groups;
    for (qsizetype i = 0; i < symbols.size(); i += recoveryKeyGroupSize) {
        groups.append(symbols.mid(i, recoveryKeyGroupSize));
    }
    return groups.join(u'-');
}

QmTextValue formatRecoveryKeyEdit(const QmTextValue&, const QmTextValue& after)
{
    const QString formatted = formatRecoveryKeyInput(after.text);
    // Text already in shape goes back untouched, which keeps a selected range; the path below
    // collapses it to a caret.
    if (formatted == after.text) {
        return after;
    }
    const int caret = std::clamp(after.selectionExtent, 0, static_cast<int>(after.text.size()));
    const int count = static_cast<int>(recoveryKeySymbolsOf(after.text.left(caret)).size());
    // One place is added for each dash before the last symbol left of the caret: 4 symbols give 4
    // + 3 / 4 = 4, ahead of the dash, and 5 give 5 + 4 / 4 = 6, the end of "ABCD-E".
    const int position = count > 0 ? count + (count - 1) / recoveryKeyGroupSize : 0;
    const int at = std::min(position, static_cast<int>(formatted.size()));
    return {formatted, at, at};
}

const QList<QmInputFormatter>& recoveryKeyInputFormatters()
{
    static const QList<QmInputFormatter> list{formatRecoveryKeyEdit};
    return list;
}

} // namespace qm
