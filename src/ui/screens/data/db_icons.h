/*
 * Returns the database screens' line glyphs as QmIcon values, each built from an SVG-style path
 * string by QmIcon::stroked. The functions hold no state and fix neither colour nor size: the
 * schema tree paints its glyphs into a rectangle with a colour of its own, while dbGlyph wraps one
 * in a widget with a set size and tint.
 */
#pragma once

// The database client's own glyphs.

#include "ui/kit/qm.h"
#include "ui/kit/qm_icon_view.h"
#include "ui/kit/qm_icons.h"

namespace qm {

// A grid: one table.
inline QmIcon dbTableIcon()
{
    return QmIcon::stroked(QStringLiteral("M3 5h18v14H3z M3 10h18 M3 14.5h18 M9 10v9"));
}

// A stack of disks: one database.
inline QmIcon dbStorageIcon()
{
    return QmIcon::stroked(QStringLiteral(
        "M4 6c0-1.7 3.6-3 8-3s8 1.3 8 3-3.6 3-8 3-8-1.3-8-3z M4 6v12c0 1.7 3.6 3 8 3s8-1.3 8-3V6 M4 12c0 1.7 3.6 3 8 3s8-1.3 8-3"));
}

} // namespace qm

namespace qm {

inline QmIcon dbFilterIcon()
{
    return QmIcon::stroked(QStringLiteral("M3 5h18l-7 8v6l-4 2v-8z"));
}

// A radius 8 arc about (12,12) runs clockwise from (20,12) to (17.7,6.3), leaving a gap at the
// upper right for the arrow corner.
inline QmIcon dbRefreshIcon()
{
    return QmIcon::stroked(QStringLiteral("M20 12a8 8 0 1 1-2.3-5.7 M20 4v5h-5"));
}

inline QmIcon dbChevronLeftIcon()
{
    return QmIcon::stroked(QStringLiteral("M15 6l-6 6 6 6"));
}

inline QmIcon dbChevronRightIcon()
{
    return QmIcon::stroked(QStringLiteral("M9 6l6 6-6 6"));
}

// The shackle's legs end at y 11, the top edge of the body, so the two outlines meet.
inline QmIcon dbLockIcon()
{
    return QmIcon::stroked(QStringLiteral("M6 11h12v9H6z M8 11V8a4 4 0 0 1 8 0v3"));
}

} // namespace qm

namespace qm {

// A glyph in the muted ink, 16 px square, before a name or inside a field.
inline QmIconView* dbGlyph(QmIcon icon, QWidget* parent)
{
    return new QmIconView(std::move(icon), 16, parent, qmTint(&QmColors::inkMuted));
}

} // namespace qm

namespace qm {

// A clock with a turning arrow: earlier statements.
inline QmIcon dbHistoryIcon()
{
    return QmIcon::stroked(QStringLiteral("M4 12a8 8 0 1 0 2.3-5.7 M4 4v4h4 M12 8v4l3 2"));
}

inline QmIcon dbPlayIcon()
{
    return QmIcon::stroked(QStringLiteral("M7 5l12 7l-12 7z"));
}

// Two heads: the accounts of a server.
inline QmIcon dbPeopleIcon()
{
    return QmIcon::stroked(QStringLiteral(
        "M9 11a3.5 3.5 0 1 0 0-7 3.5 3.5 0 0 0 0 7z M2.5 20c0-3.6 2.9-6 6.5-6s6.5 2.4 6.5 6 M16 4.3a3.5 3.5 0 0 1 0 6.4 M18 14.4c2 .8 3.5 2.8 3.5 5.6"));
}

inline QmIcon dbPersonIcon()
{
    return QmIcon::stroked(QStringLiteral("M12 11a4 4 0 1 0 0-8 4 4 0 0 0 0 8z M4 21c0-4.2 3.6-7 8-7s8 2.8 8 7"));
}

// The head is centred on x 10, not 12 as in dbPersonIcon, and the shoulder stops at x 14.2, which
// leaves room for the plus that starts at x 16.
inline QmIcon dbPersonAddIcon()
{
    return QmIcon::stroked(QStringLiteral("M10 11a4 4 0 1 0 0-8 4 4 0 0 0 0 8z M2 21c0-4.2 3.6-7 8-7 1.6 0 3 .4 4.2 1 M19 14v6 M16 17h6"));
}

inline QmIcon dbShieldIcon()
{
    return QmIcon::stroked(QStringLiteral("M12 3l8 3v6c0 4.5-3.4 8.3-8 9-4.6-.7-8-4.5-8-9V6z"));
}

// Each of the five pips is a stroke .01 long, since a bare move would draw nothing.
inline QmIcon dbDiceIcon()
{
    return QmIcon::stroked(QStringLiteral(
        "M4 4h16v16H4z M8.5 8.5h.01 M15.5 8.5h.01 M12 12h.01 M8.5 15.5h.01 M15.5 15.5h.01"));
}

inline QmIcon dbColumnsIcon()
{
    return QmIcon::stroked(QStringLiteral("M3 4h18v16H3z M9 4v16 M15 4v16"));
}

inline QmIcon dbUnlinkIcon()
{
    return QmIcon::stroked(QStringLiteral(
        "M9 15l-1.5 1.5a3.5 3.5 0 0 1-5-5L4 10 M15 9l1.5-1.5a3.5 3.5 0 0 1 5 5L20 14 M8 3v3 M3 8h3 M16 21v-3 M21 16h-3"));
}

inline QmIcon dbMoreIcon()
{
    return QmIcon::stroked(QStringLiteral("M5 12h.01 M12 12h.01 M19 12h.01"));
}

inline QmIcon dbArrowLeftIcon()
{
    return QmIcon::stroked(QStringLiteral("M19 12H5 M11 6l-6 6 6 6"));
}

} // namespace qm
