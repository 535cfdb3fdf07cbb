#pragma once

#include <QString>

namespace qm {

// Builds the light and dark themes from the appearance settings, picks the one in force (the
// desktop's colour scheme decides for "system") and installs it with the desktop's motion
// preference, unless that very theme is already installed (or a running blend ends on it). The
// first theme is installed at once, later ones blend. Returns whether it installed one.
bool applyAppTheme(const QString& themeId, bool monoLigatures, const QString& uiFontFamily);

} // namespace qm
