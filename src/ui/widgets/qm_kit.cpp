/*
 * Implements the shared measuring and drawing of single-line text, the labels built on it, the
 * catalogue lookup and the window-covering layer. The elided label measures and paints with the
 * same style font, so its size hint fits what it draws. The layer follows its window through an
 * event filter, and its own resize then triggers the layout hook of derived classes.
 */
#include "ui/widgets/qm_kit.h"

#include "l10n/app_locales.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>
#include <stdexcept>

namespace qm {

const AppLocalizations& kitL10n(const QObject* context)
{
    try {
        return AppLocalizations::of(context);
    } catch (const std::logic_error&) {
        // Every ambient catalogue handed out stays alive: a caller may still hold its reference
        // after the language changed. Only a language change adds one.
        static std::vector<std::shared_ptr<const AppLocalizations>> seen;
        // The returned reference must outlive this local pointer, so the list shares ownership;
        // the search keeps repeated lookups from growing it.
        auto ambient = ambientL10n();
        if (std::find(seen.begin(), seen.end(), ambient) == seen.end()) {
            seen.push_back(ambient);
        }
        return *ambient;
    }
}

int textWidth(const QmTextStyle& style, const QString& text)
{
    // Rounding down would leave the box narrower than the text and elide it: an advance of 41.2
    // gives 42.
    return static_cast<int>(std::ceil(QFontMetricsF(style.font).horizontalAdvance(text)));
}

void paintElidedText(QPainter& painter, const QRectF& rect, const QmTextStyle& style,
                     const QColor& color, const QString& text, Qt::Alignment alignment)
{
    const QFontMetricsF metrics(style.font);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, rect.width());
    painter.save();
    painter.setFont(style.font);
    painter.setPen(color);
    painter.drawText(rect, static_cast<int>(alignment | Qt::TextSingleLine), shown);
    painter.restore();
}

QmElidedLabel::QmElidedLabel(const QString& text, const QmTextStyle& style, QWidget* parent)
    : QWidget(parent), text_(text), style_(style)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void QmElidedLabel::setText(const QString& text)
{
    text_ = text;
    // The new text changes the width hint, so the layout is told as well as the painter.
    updateGeometry();
    update();
}

void QmElidedLabel::setTextStyle(const QmTextStyle& style)
{
    style_ = style;
    updateGeometry();
    update();
}

QSize QmElidedLabel::sizeHint() const
{
    return {textWidth(style_, text_), static_cast<int>(std::ceil(style_.lineHeightPx()))};
}

QSize QmElidedLabel::minimumSizeHint() const
{
    // Zero width lets a layout squeeze the label below its text, which is when the ellipsis
    // appears; the height stays fixed.
    return {0, sizeHint().height()};
}

void QmElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintElidedText(p, QRectF(rect()), style_, style_.color, text_, Qt::AlignLeft | Qt::AlignVCenter);
}

QLabel* makeWrappedLabel(const QString& text, const QmTextStyle& style, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text keeps markup in the string from being interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(style.font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, style.color);
    label->setPalette(palette);
    return label;
}

QmOverlayLayer::QmOverlayLayer(QWidget* window) : QWidget(window)
{
    setGeometry(window->rect());
    window->installEventFilter(this);
    raise();
}

bool QmOverlayLayer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    // The event is only observed; the window still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void QmOverlayLayer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutLayer();
}

} // namespace qm
