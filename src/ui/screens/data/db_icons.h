#pragma once

// The database client's own glyphs.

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
