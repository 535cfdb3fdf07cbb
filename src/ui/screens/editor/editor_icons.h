/*
 * Builds each glyph on demand from an SVG path string, handing it to QmIcon::stroked as an
 * outline. Every path is drawn with coordinates between 3 and 21, so the glyphs match in size when
 * shown side by side; a new one should stay in that range. The functions hold no state and can be
 * called in any order.
 */
#pragma once

// The line glyphs of the editor's screen and dialogs.

#include "ui/kit/qm_icons.h"

#include <QString>

namespace qm::EditorIcons {

inline QmIcon folder() { return QmIcon::stroked(QStringLiteral("M3 6h6l2 2h10v11H3z")); }
inline QmIcon back() { return QmIcon::stroked(QStringLiteral("M19 12H5M11 6l-6 6 6 6")); }
inline QmIcon tree() { return QmIcon::stroked(QStringLiteral("M4 4h6v5H4zM4 9v10h6M4 14h6M14 6h6M14 16h6M10 6.5h4M10 16h4")); }
inline QmIcon play() { return QmIcon::stroked(QStringLiteral("M7 5v14l11-7z")); }
inline QmIcon bug() { return QmIcon::stroked(QStringLiteral("M9 7a3 3 0 0 1 6 0M8 9h8v6a4 4 0 0 1-8 0zM4 13h4M16 13h4M5 8l3 2M19 8l-3 2M5 19l3-2M19 19l-3-2")); }
inline QmIcon indent() { return QmIcon::stroked(QStringLiteral("M4 6h16M10 10h10M10 14h10M4 18h16M4 9l3 3-3 3")); }
// Further pairs after an absolute M are absolute line points: the arrow head runs from 9,14 to
// 4,9, then the relative l goes to 9,4.
inline QmIcon undo() { return QmIcon::stroked(QStringLiteral("M9 14 4 9l5-5M4 9h10a6 6 0 0 1 0 12h-3")); }
// A leading lowercase m still starts at the absolute point 15,14, but the pairs after it are
// relative: 20,9, then 15,4.
inline QmIcon redo() { return QmIcon::stroked(QStringLiteral("m15 14 5-5-5-5M20 9H10a6 6 0 0 0 0 12h3")); }
inline QmIcon save() { return QmIcon::stroked(QStringLiteral("M5 4h11l3 3v13H5zM8 4v5h7V4M8 20v-6h8v6")); }
inline QmIcon saveAs() { return QmIcon::stroked(QStringLiteral("M5 4h11l3 3v6M5 4v16h7M8 4v5h7V4M15 21l5-5-2-2-5 5v2z")); }
// The lens is two half circles, since an arc that ends where it starts draws nothing.
inline QmIcon search() { return QmIcon::stroked(QStringLiteral("M11 4a7 7 0 1 0 0 14 7 7 0 0 0 0-14zM20 20l-4-4")); }
inline QmIcon replace() { return QmIcon::stroked(QStringLiteral("M4 7h11l-3-3M20 17H9l3 3M4 7v3M20 17v-3")); }
inline QmIcon wrap() { return QmIcon::stroked(QStringLiteral("M4 6h16M4 12h13a3 3 0 0 1 0 6h-4M15 16l-2 2 2 2M4 18h5")); }
// Each h.01 is a line just long enough to be stroked as a dot.
inline QmIcon palette() { return QmIcon::stroked(QStringLiteral("M12 3a9 9 0 1 0 0 18c1 0 2-1 2-2s-1-2 0-3h3a4 4 0 0 0 4-4c0-5-4-9-9-9zM7.5 11h.01M10 7.5h.01M14.5 7.5h.01")); }
inline QmIcon lock() { return QmIcon::stroked(QStringLiteral("M6 11h12v9H6zM8 11V8a4 4 0 0 1 8 0v3")); }
inline QmIcon replay() { return QmIcon::stroked(QStringLiteral("M4 12a8 8 0 1 0 2.3-5.7M4 4v5h5")); }
inline QmIcon computer() { return QmIcon::stroked(QStringLiteral("M3 5h18v11H3zM8 20h8M12 16v4")); }
inline QmIcon server() { return QmIcon::stroked(QStringLiteral("M4 4h16v7H4zM4 13h16v7H4zM8 7.5h.01M8 16.5h.01")); }
inline QmIcon pin() { return QmIcon::stroked(QStringLiteral("M9 4h6l-1 6 3 3H7l3-3zM12 13v7")); }

} // namespace qm::EditorIcons
