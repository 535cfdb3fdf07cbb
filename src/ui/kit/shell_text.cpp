/*
 * Wraps text to a limited number of lines and paints it in a widget whose height follows its
 * width. clampLines does the wrapping for both measuring and painting; the widget caches no lines,
 * so a change of text or style needs only a new geometry request and a repaint. Both callers pass
 * the same font, width rule and line limit, which keeps the reserved height in step with what is
 * drawn.
 */
#include "ui/kit/shell_text.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

namespace qm {

QStringList clampLines(const QString& text, const QFont& font, int width, int maxLines)
{
    QStringList lines;
    if (text.isEmpty() || width <= 0) {
        return lines;
    }
    QTextLayout layout(text, font);
    QTextOption option;
    // A word wider than the line is broken inside instead of running past the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        // The width has to be set before textLength() is read, because that is what decides how
        // much text the line takes.
        line.setLineWidth(width);
        // The last allowed line takes all the remaining text, not just its own share, so that
        // eliding sees the overflow. With maxLines 3 this happens when two lines are stored; a
        // rest that fits comes back without an ellipsis.
        if (lines.size() == maxLines - 1) {
            const QString rest = text.mid(line.textStart()).simplified();
            lines.append(QFontMetrics(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

ClampedText::ClampedText(const QString& text, const QmTextStyle& style, int maxLines, QWidget* parent)
    : QWidget(parent), text_(text), style_(style), maxLines_(maxLines)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(text);
}

void ClampedText::setText(const QString& text)
{
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ClampedText::setTextStyle(const QmTextStyle& style)
{
    style_ = style;
    updateGeometry();
    update();
}

int ClampedText::heightForWidth(int width) const
{
    const auto lines = clampLines(text_, fontWithFeatures(style_), width, maxLines_);
    // Empty text still takes the height of one line.
    return static_cast<int>(std::ceil(style_.lineHeightPx() * std::max<qsizetype>(1, lines.size())));
}

QSize ClampedText::sizeHint() const
{
    // The preferred width is the text's own width held between 40 and 480; longer text wraps and
    // grows in height instead.
    const int width = std::max(40, std::min(textWidth(style_, text_), 480));
    return QSize(width, heightForWidth(width));
}

QSize ClampedText::minimumSizeHint() const
{
    return QSize(40, static_cast<int>(std::ceil(style_.lineHeightPx())));
}

void ClampedText::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    double y = 0;
    for (const QString& line : clampLines(text_, fontWithFeatures(style_), width(), maxLines_)) {
        paintElidedText(p, QRectF(0, y, width(), style_.lineHeightPx()), style_, style_.color, line, Qt::AlignLeft | Qt::AlignVCenter);
        y += style_.lineHeightPx();
    }
}

} // namespace qm
