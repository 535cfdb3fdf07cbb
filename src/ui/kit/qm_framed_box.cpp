/*
 * Paints a themed rounded panel; the half-pixel inset keeps the one-pixel border sharp and inside
 * the widget.
 */
#include "ui/kit/qm_framed_box.h"

#include "ui/kit/qm.h"

#include <QPainter>

namespace qm {

void QmFramedBox::paintEvent(QPaintEvent*)
{
    const Qm t = qm(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(t.colors.line, 1));
    p.setBrush(t.colors.surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

} // namespace qm
