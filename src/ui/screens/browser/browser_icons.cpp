/*
 * Supplies the browser's icons, each built from path data in a 24-unit box on first use and
 * returned as a copy of a function-local static. Plain outlines go through QmIcon::stroked, mostly
 * by way of one macro, while filled shapes use a painter of their own and radioOn layers two
 * icons.
 */
#include "ui/screens/browser/browser_icons.h"

#include "ui/kit/svg_path_data.h"

#include <QPainter>

namespace qm::BrowserIcons {

namespace {

const QString starPath = QStringLiteral("M12 3l2.8 5.7 6.2.9-4.5 4.4 1.1 6.2L12 17.3l-5.6 2.9 1.1-6.2L3 9.6l6.2-.9z");

QmIcon filled(const QString& data)
{
    // Parsed once here and captured by value, so painting only maps the finished path.
    const QPainterPath path = SvgPathData::parse(data);
    return QmIcon([path](QPainter& p, const QRectF& rect, const QColor& color) {
        const QTransform t = viewBox24Transform(rect);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        // The path is mapped while the painter keeps its own scale, so the pen is scaled by hand:
        // at m11 0.5 it is 2.0 * 0.5 = 1 pixel wide. The same pen outlines the fill and rounds its
        // corners.
        p.setPen(QPen(color, 2.0 * t.m11(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(color);
        p.drawPath(t.map(path));
        p.restore();
    });
}

} // namespace

#define QM_BROWSER_ICON(name, data)                                                                                    \
    QmIcon name()                                                                                                      \
    {                                                                                                                  \
        static const QmIcon icon = QmIcon::stroked(QStringLiteral(data));                                             \
        return icon;                                                                                                   \
    }

QM_BROWSER_ICON(back, "M19 12H5M11 6l-6 6 6 6")
QM_BROWSER_ICON(forward, "M5 12h14M13 6l6 6-6 6")
QM_BROWSER_ICON(reload, "M20 12a8 8 0 1 1-2.34-5.66M20 4v5h-5")
QM_BROWSER_ICON(clock, "M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18zM12 7v5l3 2")
QM_BROWSER_ICON(devices, "M3 6h12v10H3zM1 19h16M18 9h4v11h-4z")
QM_BROWSER_ICON(search, "M10.5 4a6.5 6.5 0 1 0 0 13 6.5 6.5 0 0 0 0-13zM15.5 15.5L20 20")
QM_BROWSER_ICON(code, "M8 7l-5 5 5 5M16 7l5 5-5 5")
QM_BROWSER_ICON(plus, "M12 5v14M5 12h14")
QM_BROWSER_ICON(globe,
                "M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18zM3 12h18M12 3c2.5 2.5 3.8 5.5 3.8 9s-1.3 6.5-3.8 9c-2.5-2.5-3.8-5.5-3.8-9S9.5 5.5 12 3z")
QM_BROWSER_ICON(rotate, "M4 12a8 8 0 0 1 13.66-5.66M20 4v5h-5M20 12a8 8 0 0 1-13.66 5.66M4 20v-5h5")
QM_BROWSER_ICON(phone, "M8 2h8a2 2 0 0 1 2 2v16a2 2 0 0 1-2 2H8a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2zM11 18h2")
QM_BROWSER_ICON(radioOff, "M12 5a7 7 0 1 0 0 14 7 7 0 0 0 0-14z")
QM_BROWSER_ICON(checkOff, "M5 5h14v14H5z")
QM_BROWSER_ICON(checkOn, "M5 5h14v14H5zM8.5 12l2.5 2.5 4.5-5")

#undef QM_BROWSER_ICON

QmIcon star()
{
    static const QmIcon icon = QmIcon::stroked(starPath);
    return icon;
}

QmIcon starFilled()
{
    static const QmIcon icon = filled(starPath);
    return icon;
}

QmIcon more()
{
    // Three 2-unit squares; the 2-unit round pen adds 1 unit on each side, so they show as rounded
    // dots 4 units wide.
    static const QmIcon icon = filled(QStringLiteral("M5 11h2v2H5zM11 11h2v2h-2zM17 11h2v2h-2z"));
    return icon;
}

QmIcon radioOn()
{
    // Statics rather than locals: the painter below uses both without capturing them, after this
    // call has returned.
    static const QmIcon ring = radioOff();
    static const QmIcon dot = filled(QStringLiteral("M12 10a2 2 0 1 0 0 4 2 2 0 0 0 0-4z"));
    static const QmIcon icon([](QPainter& p, const QRectF& rect, const QColor& color) {
        ring.paint(p, rect, color);
        dot.paint(p, rect, color);
    });
    return icon;
}

} // namespace qm::BrowserIcons
