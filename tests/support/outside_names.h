#pragma once

// Names as another device, a synced vault, a host, a page, an agent or a CLI machine may send them:
// markup that draws if read as rich text and direction controls that turn the text around them.
// The checks read back what Qt draws of a tooltip, a label or a notification body.

#include <QLabel>
#include <QString>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace qm::test {

// The markup part, as it must show: written out, not drawn (no slash: it is a file name too).
inline const QString kPlantedMarkup = QStringLiteral("<b>x<img src=x>");

// `base` with the markup inside and direction controls around it (an override that is never
// closed, an isolate, a mark).
inline QString plantedName(const QString& base)
{
    return base + QStringLiteral("\u202E") + kPlantedMarkup + QStringLiteral("\u2066\u200F");
}

// What Qt draws of `text` in a place that reads `format` (tooltips read AutoText).
inline QString drawnText(const QString& text, Qt::TextFormat format = Qt::AutoText)
{
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich) {
        return text;
    }
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

inline QString drawnText(const QLabel* label)
{
    return drawnText(label->text(), label->textFormat());
}

// What a notification service that reads markup in bodies shows of `body`.
inline QString drawnNotificationBody(const QString& body)
{
    return drawnText(body, Qt::RichText);
}

inline bool bidiControl(char16_t u)
{
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E || u == 0x200F || u == 0x061C;
}

// `drawn` shows the planted markup as written and holds no direction control.
inline ::testing::AssertionResult showsPlain(const QString& drawn)
{
    if (!drawn.contains(kPlantedMarkup)) {
        return ::testing::AssertionFailure() << "the markup is not shown as written: \"" << drawn.toStdString() << "\"";
    }
    for (const QChar c : drawn) {
        if (bidiControl(c.unicode())) {
            return ::testing::AssertionFailure() << "a direction control U+" << QString::number(c.unicode(), 16).toStdString()
                                                 << " is left in \"" << drawn.toStdString() << "\"";
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace qm::test
