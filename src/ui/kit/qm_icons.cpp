/*
 * Turns path data, a dot or a QIcon into a drawing function that receives its colour at paint
 * time, and supplies a set of ready glyphs. Each factory captures its source in a closure, which
 * paint() calls with the painter, target rectangle and colour. Copies of an icon share one
 * immutable closure, so passing them by value is cheap. The ready glyphs parse their path on first
 * use and keep the result in a function-local static.
 */
#include "ui/kit/qm_icons.h"

#include "ui/kit/svg_path_data.h"

#include <QPainter>
#include <QPainterPath>

namespace qm {

// isNull() tests the shared pointer and not the function inside it, so the painter passed in must
// be callable.
QmIcon::QmIcon(Painter painter) : painter_(std::make_shared<const Painter>(std::move(painter))) {}

QmIcon QmIcon::stroked(const QString& pathData)
{
    // Parsed once and kept in grid units; the closure maps it to the target at each paint, so one
    // icon serves any size.
    const QPainterPath path = SvgPathData::parse(pathData);
    return QmIcon([path](QPainter& p, const QRectF& rect, const QColor& color) {
        const QTransform t = viewBox24Transform(rect);
        // The path is mapped, not the painter, so the pen has to be scaled by hand: at a
        // horizontal scale of 1.5 the line is 3 wide.
        QPen pen(color, 2.0 * t.m11(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(t.map(path));
        p.restore();
    });
}

QmIcon QmIcon::dot()
{
    return QmIcon([](QPainter& p, const QRectF& rect, const QColor& color) {
        // The shorter side sets the diameter: a 20 x 10 rectangle gets a centred circle 10 wide.
        const qreal side = std::min(rect.width(), rect.height());
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side));
        p.restore();
    });
}

QmIcon QmIcon::fromQIcon(const QIcon& icon)
{
    if (icon.isNull()) {
        // Keeps isNull() true for a null source instead of wrapping it in a closure.
        return {};
    }
    return QmIcon([icon](QPainter& p, const QRectF& rect, const QColor& color) {
        // Asking for the pixmap at the device's pixel ratio keeps it sharp on high-density
        // screens.
        const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        const QSize size = rect.size().toSize();
        QPixmap mask = icon.pixmap(size, dpr);
        QPainter tint(&mask);
        // SourceIn keeps the pixmap's alpha and replaces its colour: opaque pixels take the tint,
        // transparent ones stay clear and soft edges stay soft.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(mask.rect(), color);
        tint.end();
        // The source rectangle is in the pixmap's own pixels, so at ratio 2 a 32 x 32 mask fills a
        // 16 x 16 target.
        p.drawPixmap(rect, mask, mask.rect());
    });
}

void QmIcon::paint(QPainter& painter, const QRectF& rect, const QColor& color) const
{
    if (painter_) {
        (*painter_)(painter, rect, color);
    }
}

namespace QmIcons {

namespace {
// The second subpath is a circle of radius 3 around (12, 12), drawn as two half arcs because an
// SVG arc that ends where it starts draws nothing.
constexpr auto eyePath = "M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12Z"
                         "M12 9a3 3 0 1 0 0 6a3 3 0 1 0 0-6Z";
} // namespace

QmIcon eye()
{
    static const QmIcon icon = QmIcon::stroked(QString::fromLatin1(eyePath));
    return icon;
}

QmIcon eyeOff()
{
    // Adds a slash from (3, 3) to (21, 21) to the shared outline.
    static const QmIcon icon = QmIcon::stroked(QString::fromLatin1(eyePath) + QStringLiteral("M3 3l18 18"));
    return icon;
}

QmIcon copy()
{
    // The back sheet is left as an open path, so its outline breaks off where the front sheet
    // overlaps it.
    static const QmIcon icon =
        QmIcon::stroked(QStringLiteral("M10 9h9a1 1 0 0 1 1 1v9a1 1 0 0 1-1 1h-9a1 1 0 0 1-1-1v-9a1 1 0 0 1 1-1Z"
                                       "M5 15h-1a1 1 0 0 1-1-1V5a1 1 0 0 1 1-1h9a1 1 0 0 1 1 1v1"));
    return icon;
}

QmIcon paste()
{
    static const QmIcon icon =
        QmIcon::stroked(QStringLiteral("M9 3h6v4H9Z"
                                       "M9 5H6a1 1 0 0 0-1 1v14a1 1 0 0 0 1 1h12a1 1 0 0 0 1-1V6a1 1 0 0 0-1-1h-3"));
    return icon;
}

QmIcon close()
{
    static const QmIcon icon = QmIcon::stroked(QStringLiteral("M6 6l12 12M18 6L6 18"));
    return icon;
}

QmIcon chevronUpDown()
{
    static const QmIcon icon = QmIcon::stroked(QStringLiteral("M8 9l4-4 4 4M8 15l4 4 4-4"));
    return icon;
}

QmIcon chevronRight()
{
    static const QmIcon icon = QmIcon::stroked(QStringLiteral("M9 6l6 6-6 6"));
    return icon;
}

QmIcon chevronDown()
{
    static const QmIcon icon = QmIcon::stroked(QStringLiteral("M6 9l6 6 6-6"));
    return icon;
}

QmIcon arrowUp()
{
    static const QmIcon icon = QmIcon::stroked(QStringLiteral("M12 19V5M6 11l6-6 6 6"));
    return icon;
}

QmIcon arrowDown()
{
    static const QmIcon icon = QmIcon::stroked(QStringLiteral("M12 5v14M6 13l6 6 6-6"));
    return icon;
}

QmIcon check()
{
    static const QmIcon icon = QmIcon::stroked(QStringLiteral("M5 12.5l4.5 4.5L19 7.5"));
    return icon;
}

QmIcon alert()
{
    // The last stroke is only 0.01 long; its round caps turn it into a dot as wide as the pen.
    static const QmIcon icon =
        QmIcon::stroked(QStringLiteral("M12 3.5L2.5 20h19Z" "M12 10v4.5M12 17.5v.01"));
    return icon;
}

QmIcon info()
{
    static const QmIcon icon =
        QmIcon::stroked(QStringLiteral("M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18Z" "M12 11v6M12 7.5v.01"));
    return icon;
}

QmIcon bolt()
{
    static const QmIcon icon = QmIcon::stroked(QStringLiteral("M13 2L4 14h7l-1 8 9-12h-7l1-8Z"));
    return icon;
}

QmIcon route()
{
    static const QmIcon icon = QmIcon::stroked(QStringLiteral("M6 3v6a4 4 0 0 0 4 4h4a4 4 0 0 1 4 4v4M6 21v-8M3 6l3-3 3 3"));
    return icon;
}

QmIcon plusBox()
{
    static const QmIcon icon = QmIcon::stroked(QStringLiteral("M5 3h14a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2ZM12 8v8M8 12h8"));
    return icon;
}

QmIcon linkPlus()
{
    static const QmIcon icon = QmIcon::stroked(QStringLiteral("M10 14a4 4 0 0 0 5.66 0l3-3a4 4 0 0 0-5.66-5.66l-1 1M14 10a4 4 0 0 0-5.66 0l-3 3a4 4 0 0 0 5.66 5.66l1-1M19 16v6M16 19h6"));
    return icon;
}

QmIcon pencil()
{
    static const QmIcon icon = QmIcon::stroked(QStringLiteral("M16 3l5 5L8 21H3v-5L16 3Z"));
    return icon;
}

QmIcon sheets()
{
    // The back sheet runs from (5, 15) round the top left to (15, 5), leaving out the corner under
    // the front one.
    static const QmIcon icon = QmIcon::stroked(QStringLiteral("M9 9h11v11H9ZM5 15H4V4h11v1"));
    return icon;
}

QmIcon folderArrow()
{
    static const QmIcon icon = QmIcon::stroked(QStringLiteral("M3 6a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2ZM9 13h6M13 10l3 3-3 3"));
    return icon;
}

QmIcon prompt()
{
    static const QmIcon icon = QmIcon::stroked(QStringLiteral("M4 17l6-6-6-6M12 19h8"));
    return icon;
}

QmIcon bin()
{
    static const QmIcon icon = QmIcon::stroked(QStringLiteral("M3 6h18M8 6V4h8v2M6 6l1 15h10l1-15"));
    return icon;
}

QmIcon plus()
{
    static const QmIcon icon = QmIcon::stroked(QStringLiteral("M12 5v14M5 12h14"));
    return icon;
}

} // namespace QmIcons
} // namespace qm
