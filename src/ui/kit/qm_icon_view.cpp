/*
 * Shows one icon at a fixed size; the setters store a new icon or tint and schedule a repaint,
 * which resolves the colour.
 */
#include "ui/kit/qm_icon_view.h"

#include "ui/kit/qm.h"

#include <QPainter>

namespace qm {

QmTint qmTint(QColor QmColors::*role)
{
    return [role](const QmColors& colors) { return colors.*role; };
}

QmIconView::QmIconView(QmIcon icon, int side, QWidget* parent, QmTint tint)
    : QWidget(parent), icon_(std::move(icon)), tint_(std::move(tint))
{
    setFixedSize(side, side);
}

void QmIconView::setIcon(QmIcon icon)
{
    icon_ = std::move(icon);
    update();
}

void QmIconView::setTint(QmTint tint)
{
    tint_ = std::move(tint);
    update();
}

void QmIconView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Qm tokens = qm(this);
    // An empty tint is tested for first, since calling an empty std::function throws.
    icon_.paint(painter, QRectF(rect()), tint_ ? tint_(tokens.colors) : tokens.colors.ink);
}

} // namespace qm
