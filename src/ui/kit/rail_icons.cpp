/*
 * Builds stroked glyphs from SVG path data on the 24 grid. Each function passes its path to line()
 * and keeps the icon in a function-local static, so it is made on the first call and later calls
 * return a copy of it. The cloud variants share one outline and append their own mark. Colour and
 * target rectangle play no part here; they come in when an icon is painted.
 */
#include "ui/kit/rail_icons.h"

namespace qm::RailIcons {

namespace {

QmIcon line(const QString& data)
{
    return QmIcon::stroked(data);
}

// The last arc ends at 18,18 and the z draws the flat bottom back to 7,18. A mark appended to this
// should start with an absolute M, since a relative move would count from 7,18.
const QString kCloud = QStringLiteral("M7 18a4 4 0 0 1-.6-8A6 6 0 0 1 18 9a4.5 4.5 0 0 1 0 9z");

} // namespace

QmIcon code()
{
    static const QmIcon icon = line(QStringLiteral("M8 7l-5 5 5 5M16 7l5 5-5 5M14 4l-4 16"));
    return icon;
}

QmIcon storage()
{
    static const QmIcon icon =
        line(QStringLiteral("M4 6c0-1.7 3.6-3 8-3s8 1.3 8 3-3.6 3-8 3-8-1.3-8-3zM4 6v12c0 1.7 3.6 3 8 3s8-1.3 8-3V6M4 12c0 1.7 3.6 3 8 3s8-1.3 8-3"));
    return icon;
}

QmIcon globe()
{
    // The circle is two half arcs, because an SVG arc that ends where it starts draws nothing.
    static const QmIcon icon =
        line(QStringLiteral("M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18zM3 12h18M12 3c2.5 2.5 3.8 5.5 3.8 9s-1.3 6.5-3.8 9c-2.5-2.5-3.8-5.5-3.8-9S9.5 5.5 12 3z"));
    return icon;
}

QmIcon lockOpen()
{
    // The shackle's arc stops at 16.6,5, short of the body's top edge at y 11, which leaves the
    // lock open on the right.
    static const QmIcon icon =
        line(QStringLiteral("M5 11h14a2 2 0 0 1 2 2v7a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-7a2 2 0 0 1 2-2M7 11V7a5 5 0 0 1 9.6-2"));
    return icon;
}

QmIcon cloud()
{
    static const QmIcon icon = line(kCloud);
    return icon;
}

QmIcon cloudOff()
{
    static const QmIcon icon = line(kCloud + QStringLiteral("M3 3l18 18"));
    return icon;
}

QmIcon cloudDone()
{
    static const QmIcon icon = line(kCloud + QStringLiteral("M9.5 13.5l2 2 3.5-3.5"));
    return icon;
}

QmIcon cloudSync()
{
    static const QmIcon icon = line(kCloud + QStringLiteral("M9.5 13a2.5 2.5 0 0 1 4.5-1.2M14.5 14a2.5 2.5 0 0 1-4.5 1.2"));
    return icon;
}

QmIcon collapse()
{
    static const QmIcon icon = line(QStringLiteral("M11 17l-5-5 5-5M18 17l-5-5 5-5"));
    return icon;
}

QmIcon expand()
{
    static const QmIcon icon = line(QStringLiteral("M13 17l5-5-5-5M6 17l5-5-5-5"));
    return icon;
}

QmIcon computer()
{
    static const QmIcon icon = line(QStringLiteral("M4 5h16v11H4zM9 20h6M12 16v4"));
    return icon;
}

QmIcon devices()
{
    static const QmIcon icon = line(QStringLiteral("M3 6h13v9H3zM1 18h17M18 9h5v10h-5z"));
    return icon;
}

QmIcon split()
{
    static const QmIcon icon = line(QStringLiteral("M4 4h16v16H4zM12 4v16"));
    return icon;
}

QmIcon add()
{
    static const QmIcon icon = line(QStringLiteral("M12 5v14M5 12h14"));
    return icon;
}

QmIcon folderOpen()
{
    static const QmIcon icon =
        line(QStringLiteral("M3 19V6a1 1 0 0 1 1-1h5l2 2h8a1 1 0 0 1 1 1v3M3 19l3-8h16l-3 8z"));
    return icon;
}

} // namespace qm::RailIcons
