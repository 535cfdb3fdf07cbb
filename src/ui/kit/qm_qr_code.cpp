/*
 * Encodes a text into a matrix of QR modules and paints that matrix as a fixed square widget.
 * Encoding happens once, in the constructor; each repaint only scales the stored matrix to the
 * widget and takes its colours afresh from the theme.
 */
#include "ui/kit/qm_qr_code.h"

#include "ui/kit/accessible_image.h"
#include "ui/kit/qm.h"

#include <QPainter>

#include <qrencode.h>

namespace qm {

QrMatrix encodeQr(const QString& data)
{
    QrMatrix out;
    const QByteArray utf8 = data.toUtf8();
    // Version 0: the smallest that fits; the encoder picks numeric, alphanumeric or byte segments.
    QRcode* code = QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (code == nullptr) {
        return out;
    }
    out.count = code->width;
    out.dark.resize(static_cast<std::size_t>(code->width) * static_cast<std::size_t>(code->width));
    for (std::size_t i = 0; i < out.dark.size(); ++i) {
        // The encoder returns one byte per module, row by row; the lowest bit is the colour and
        // the higher bits describe the module's role, so they are masked off.
        out.dark[i] = (code->data[i] & 1) != 0;
    }
    QRcode_free(code);
    return out;
}

QmQrCode::QmQrCode(const QString& data, const QString& semanticLabel, int size, QWidget* parent)
    : QWidget(parent), matrix_(encodeQr(data)), size_(size)
{
    setFixedSize(size_, size_);
    markAsAccessibleImage(this);
    setAccessibleName(semanticLabel);
}

QColor QmQrCode::background() const
{
    const QmColors c = qm(this).colors;
    return c.isDark() ? c.ink : c.surface;
}

QColor QmQrCode::foreground() const
{
    const QmColors c = qm(this).colors;
    return c.isDark() ? c.background : c.ink;
}

void QmQrCode::paintEvent(QPaintEvent*)
{
    if (matrix_.count == 0) {
        return;
    }
    QPainter p(this);
    p.fillRect(rect(), background());
    // The eight extra modules are the quiet zone, four on each side: a 21-module code in 168
    // pixels gives 168 / 29, about 5.8 pixels a module, with the first one about 23 pixels in.
    const qreal m = width() / static_cast<qreal>(matrix_.count + 8);
    const QColor fg = foreground();
    for (int i = 0; i < matrix_.count; ++i) {
        for (int j = 0; j < matrix_.count; ++j) {
            if (matrix_.isDark(i, j)) {
                // The extra 0.2 overlaps neighbours so no hairline gaps show between modules.
                p.fillRect(QRectF((j + 4) * m, (i + 4) * m, m + 0.2, m + 0.2), fg);
            }
        }
    }
}

} // namespace qm
