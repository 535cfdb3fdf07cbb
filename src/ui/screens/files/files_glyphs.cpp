/*
 * Builds the icons of the files pane, each from an SVG path given to `QmIcon::stroked`, and paints
 * the rule under a bar. Capital letters in a path are absolute positions and small ones are
 * relative to the last point, so moving a start point shifts the relative steps after it.
 */
#include "ui/screens/files/files_glyphs.h"

#include "ui/kit/qm.h"

#include <QPainter>

#include <stdexcept>

namespace qm::FilesGlyphs {

QmIcon upload() { return QmIcon::stroked(QStringLiteral("M12 16V4M7 9l5-5 5 5M4 20h16")); }
QmIcon download() { return QmIcon::stroked(QStringLiteral("M12 4v12M7 11l5 5 5-5M4 20h16")); }
// The outline of `folder` with a plus inside; `move` draws the same outline, so a change of shape
// belongs in all three.
QmIcon newFolder()
{
    return QmIcon::stroked(QStringLiteral("M3 6h6l2 2h10v11H3zM12 11v6M9 14h6"));
}
QmIcon newFile() { return QmIcon::stroked(QStringLiteral("M6 3h8l4 4v14H6zM14 3v4h4M12 11v6M9 14h6")); }
QmIcon refresh() { return QmIcon::stroked(QStringLiteral("M20 12a8 8 0 1 1-2.3-5.7M20 4v5h-5")); }
QmIcon enterFullscreen()
{
    return QmIcon::stroked(QStringLiteral("M4 9V4h5M15 4h5v5M20 15v5h-5M9 20H4v-5"));
}
// The corners of `enterFullscreen` turned inward: the top left one bends at 9,9 instead of 4,4.
QmIcon exitFullscreen()
{
    return QmIcon::stroked(QStringLiteral("M9 4v5H4M20 9h-5V4M15 20v-5h5M4 15h5v5"));
}
QmIcon back() { return QmIcon::stroked(QStringLiteral("M20 12H4M10 6l-6 6 6 6")); }
QmIcon restore() { return QmIcon::stroked(QStringLiteral("M4 12a8 8 0 1 0 2.3-5.7M4 4v5h5M12 8v4l3 2")); }
QmIcon deleteForever()
{
    return QmIcon::stroked(QStringLiteral("M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13M10 11l4 5M14 11l-4 5"));
}
QmIcon filter() { return QmIcon::stroked(QStringLiteral("M4 5h16l-6 8v6l-4-2v-4z")); }
QmIcon folder() { return QmIcon::stroked(QStringLiteral("M3 6h6l2 2h10v11H3z")); }
QmIcon file() { return QmIcon::stroked(QStringLiteral("M6 3h8l4 4v14H6zM14 3v4h4")); }
// The second half is the first turned by 180 degrees around 12,12.
QmIcon link() { return QmIcon::stroked(QStringLiteral("M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1")); }

QmIcon openFolder() { return QmIcon::stroked(QStringLiteral("M3 19V6h6l2 2h8v3M3 19l3-8h16l-3 8z")); }
QmIcon code() { return QmIcon::stroked(QStringLiteral("M8 7l-5 5 5 5M16 7l5 5-5 5M14 4l-4 16")); }
QmIcon editNote() { return QmIcon::stroked(QStringLiteral("M6 3h8l4 4v5M6 3v18h5M14 3v4h4M13 21l1-3 5-5 2 2-5 5z")); }
QmIcon tree() { return QmIcon::stroked(QStringLiteral("M4 4h5v4H4zM4 8v10h6M4 13h6M10 11h10v4H10zM10 16h10v4H10z")); }
QmIcon move() { return QmIcon::stroked(QStringLiteral("M3 6h6l2 2h10v11H3zM9 14h7M13 11l3 3-3 3")); }
QmIcon rename() { return QmIcon::stroked(QStringLiteral("M4 8h10M4 16h7M17 4v16M15 4h4M15 20h4")); }
// The shackle stops at 15.5,5, above the body, so the lock is drawn open.
QmIcon lock() { return QmIcon::stroked(QStringLiteral("M5 11h14v10H5zM8 11V7a4 4 0 0 1 7.5-2")); }
QmIcon person() { return QmIcon::stroked(QStringLiteral("M12 12a4 4 0 1 0 0-8 4 4 0 0 0 0 8zM4 21a8 8 0 0 1 16 0")); }

} // namespace qm::FilesGlyphs

namespace qm {

void FilesRuledBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The last pixel row: a bar 40 high gets its line at y 39. The colour is read at each paint.
    p.fillRect(QRect(0, height() - 1, width(), 1), qm(this).colors.line);
}

} // namespace qm
