/*
 * Paints a rounded badge holding the font size as localised text and keeps its accessible name in
 * step. A new size asks for a layout pass as well as a repaint, because the size hint is measured
 * from the text itself. While the badge is hidden the accessible name is left alone, and showing
 * it sets the name afresh.
 */
#include "ui/screens/session/terminal_font_size_indicator.h"

#include "l10n/app_locales.h"
#include "ui/state/device_settings.h"
#include "ui/kit/qm.h"
#include "ui/kit/format.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace qm {

namespace {
constexpr int padX = 12;
constexpr int padY = 4;
constexpr double cornerRadius = 6;
} // namespace

TerminalFontSizeIndicator::TerminalFontSizeIndicator(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("font-size-indicator"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void TerminalFontSizeIndicator::showEvent(QShowEvent* event)
{
    // The catalogue is known only once the badge sits in a view tree.
    setAccessibleName(text());
    QWidget::showEvent(event);
}

void TerminalFontSizeIndicator::setFontSize(double size)
{
    // Only an exact repeat of the stored value is skipped, which spares a layout pass and a
    // repaint.
    if (size == size_) {
        return;
    }
    size_ = size;
    if (isVisible()) {
        setAccessibleName(text());
    }
    updateGeometry();
    update();
}

QString TerminalFontSizeIndicator::text() const
{
    QString locale = defaultFormattingLocale();
    if (locale.isEmpty()) {
        locale = QStringLiteral("en");
    }
    return AppLocalizations::of(this).textSizeIndicator(fontSizeNumber(decimalSeparatorFor(locale), size_));
}

QFont TerminalFontSizeIndicator::textFont() const
{
    const Qm t = qm(this);
    // Both sizeHint and paintEvent take this font, so the measured and the drawn text agree.
    return fontWithFeatures(t.type.monoStyle(t.touch() ? 13 : 12, t.colors.ink));
}

QSize TerminalFontSizeIndicator::sizeHint() const
{
    const QFontMetrics metrics(textFont());
    // Text 40 wide and 16 high gives 64 by 24, as the padding counts on both sides.
    return {metrics.horizontalAdvance(text()) + 2 * padX, metrics.height() + 2 * padY};
}

void TerminalFontSizeIndicator::paintEvent(QPaintEvent*)
{
    const Qm t = qm(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(t.colors.line, 1));
    p.setBrush(t.colors.raised);
    // The half pixel inset puts the 1 wide border on pixel centres and keeps it inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    p.setFont(textFont());
    p.setPen(t.colors.ink);
    p.drawText(rect().adjusted(padX, padY, -padX, -padY), Qt::AlignCenter, text());
}

void TerminalFontSizeIndicator::changeEvent(QEvent* event)
{
    // A new theme or language changes the text and its size.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::LanguageChange
        || event->type() == QEvent::FontChange) {
        if (isVisible()) {
            setAccessibleName(text());
        }
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

} // namespace qm
