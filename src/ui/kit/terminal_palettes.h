#pragma once

#include "ui/kit/app_themes.h"

#include <QColor>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace qm {

// The 23 colours handed to the terminal view, in the terminal's own slot order.
struct TerminalColorTheme {
    QColor cursor;
    QColor selection;
    QColor foreground;
    QColor background;
    std::array<QColor, 16> ansi;  // 0-7 normal, 8-15 bright: black, red, green, yellow, blue,
                                  // magenta, cyan, white
    QColor searchHitBackground;
    QColor searchHitBackgroundCurrent;
    QColor searchHitForeground;

    // All 23 in slot order.
    std::array<QColor, 23> slots() const;
};

struct QmTerminalPalette {
    QString id;
    QString name;  // shown in pickers, not translated
    TerminalColorTheme theme;
    bool isDark = true;
};

const QList<QmTerminalPalette>& terminalPalettes();

// Ids stored by former versions map to current ones; anything else passes unchanged.
std::optional<QString> normalizePaletteId(const std::optional<QString>& id);
const QmTerminalPalette& pairedPaletteFor(const QmColors& colors);
// "quillmere" (or a former name of it) gives the palette paired with the app theme; an unknown or
// absent id falls back to the same pairing.
const QmTerminalPalette& resolveTerminalPalette(const std::optional<QString>& id,
                                                const QmColors& colors);

} // namespace qm
