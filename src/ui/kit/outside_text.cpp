#include "ui/kit/outside_text.h"

#include <QTextDocument>

namespace qm {

namespace {

bool bidiControl(char16_t u)
{
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E || u == 0x200F || u == 0x061C;
}

} // namespace

QString outsideLine(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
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
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        if (c == QLatin1Char('\n') || c == QLatin1Char('\t')) {
            out += c;
        } else if (category == QChar::Other_Control || category == QChar::Other_Format
                   || category == QChar::Separator_Line || category == QChar::Separator_Paragraph) {
            out += QChar(0xFFFD);
        } else {
            out += c;
        }
    }
    return out;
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
    const QString shown = outsideBlock(text);
    if (limit <= 0 || shown.size() <= limit) {
        return shown;
    }
    const int cut = shown.at(limit - 1).isHighSurrogate() ? limit - 1 : limit;
    return shown.left(cut) + QChar(0x2026);
}

} // namespace qm
