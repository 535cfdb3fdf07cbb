/*
 * Turns text into forms that can be shown without markup, reordering or hidden characters. The
 * line form works per UTF-16 unit and drops or blanks what it rejects; the block form works per
 * code point and puts a visible mark in its place. The cut, marked and one-line variants are built
 * on the block form, and the tooltips on the line form. No state is kept between calls.
 */
#include "ui/kit/outside_text.h"

#include <QTextDocument>

namespace qm {

namespace {

bool bidiControl(char16_t u)
{
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E || u == 0x200F || u == 0x061C;
}

// Calls `each` with every code point of `text` (a lone surrogate as itself) and where it sits.
template <typename Each>
void forEachCodePoint(const QString& text, Each each)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A valid pair is reported once with length 2, and the extra increment skips its low half:
        // D83D DE00 arrives as U+1F600. An unpaired half falls to the other branch.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            each(QChar::surrogateToUcs4(c, text.at(i + 1)), i, 2);
            ++i;
        } else {
            each(char32_t(c.unicode()), i, 1);
        }
    }
}

// Characters that show nothing of themselves, or change how the text around them shows.
bool hiddenCharacter(char32_t u)
{
    const QChar::Category category = QChar::category(u);
    return category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Other_Surrogate
           || category == QChar::Separator_Line || category == QChar::Separator_Paragraph;
}

const QChar kBreakMark(0x21B5);

// The first `limit` characters of `shown`, with "…" when more was cut, never inside a pair.
QString cutWithMark(const QString& shown, int limit)
{
    // A limit of zero or less means no cut at all.
    if (limit <= 0 || shown.size() <= limit) {
        return shown;
    }
    // With limit 5 and a high surrogate at index 4, the cut moves to 4 so the pair is dropped
    // whole. The ellipsis comes on top of the limit.
    const int cut = shown.at(limit - 1).isHighSurrogate() ? limit - 1 : limit;
    return shown.left(cut) + QChar(0x2026);
}

} // namespace

QString outsideLine(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // These have the category Other_Format, which the test for blanks below doesn't cover, so
        // they are dropped first. Halves of a surrogate pair match neither test and are copied in
        // turn, which keeps the pair intact.
        if (bidiControl(u)) {
            continue;
        }
        const QChar::Category category = c.category();
        const bool blank = category == QChar::Other_Control || category == QChar::Separator_Line
                           || category == QChar::Separator_Paragraph;
        out += blank ? QChar(u' ') : c;
    }
    return out;
}

QString outsideBlock(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // By code point: format characters beyond the first plane (tags) hide text as well.
    forEachCodePoint(text, [&](char32_t u, qsizetype at, int units) {
        // Line feed and tab are control characters themselves, so they must be let through before
        // the category test. A carriage return is not: "a\r\nb" shows U+FFFD before its break.
        if (u == U'\n' || u == U'\t' || !hiddenCharacter(u)) {
            out += QStringView(text).mid(at, units);
        } else {
            out += QChar(0xFFFD);
        }
    });
    return out;
}

QString outsideBlockBreaksMarked(const QString& text)
{
    QString out = outsideBlock(text);
    out.replace(QLatin1Char('\n'), QString(kBreakMark) + QLatin1Char('\n'));
    return out;
}

int outsideLineCount(const QString& text)
{
    return static_cast<int>(text.count(QLatin1Char('\n'))) + 1;
}

bool outsideShownWhole(const QString& text, int limit)
{
    if (text.size() > limit) {
        return false;
    }
    bool whole = true;
    forEachCodePoint(text, [&](char32_t u, qsizetype, int) { whole = whole && !hiddenCharacter(u); });
    return whole;
}

QString outsideBlockOnOneLine(const QString& text, int limit)
{
    QString shown = outsideBlock(text);
    // One character replaces one, so the limit counts the same positions: "ab\ncd" with limit 3
    // gives "ab↵…".
    shown.replace(QLatin1Char('\n'), kBreakMark);
    return cutWithMark(shown, limit);
}

QString outsideTip(const QString& text)
{
    return outsideTipLines({text});
}

QString outsideTipLines(const QStringList& lines)
{
    QStringList shown;
    shown.reserve(lines.size());
    for (const QString& line : lines) {
        shown.append(outsideLine(line));
    }
    const QString plain = shown.join(QLatin1Char('\n'));
    // The test runs on the joined text because that is what the tooltip receives. Escaping happens
    // only when it matches, since plain text would otherwise show entities such as "&lt;"
    // literally.
    if (!Qt::mightBeRichText(plain)) {
        return plain;
    }
    for (QString& line : shown) {
        line = line.toHtmlEscaped();
    }
    return QStringLiteral("<p style='white-space:pre'>") + shown.join(QStringLiteral("<br>")) + QStringLiteral("</p>");
}

QString outsideBlockCut(const QString& text, int limit)
{
    return cutWithMark(outsideBlock(text), limit);
}

} // namespace qm
