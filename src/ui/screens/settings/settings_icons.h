#pragma once

// The line glyphs of the settings page, on the 24 grid.

#include "ui/kit/qm_icons.h"

namespace qm::SettingsIcons {

QmIcon history();
QmIcon folder();
QmIcon keyboard();
QmIcon notification();
QmIcon download();
QmIcon edit();

} // namespace qm::SettingsIcons
