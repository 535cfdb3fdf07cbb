#pragma once

// The line glyphs of the session rail and its rows, on the 24 grid.

#include "ui/kit/qm_icons.h"

namespace qm::RailIcons {

QmIcon code();
QmIcon storage();
QmIcon globe();
QmIcon lockOpen();
QmIcon cloud();
QmIcon cloudOff();
QmIcon cloudDone();
QmIcon cloudSync();
QmIcon collapse();  // double arrow to the left
QmIcon expand();    // double arrow to the right
QmIcon computer();
QmIcon devices();
QmIcon split();
QmIcon add();
QmIcon folderOpen();

} // namespace qm::RailIcons
