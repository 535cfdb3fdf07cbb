#pragma once

#include "ui/kit/qm_icons.h"

namespace qm::ShellIcons {

QmIcon bell();
QmIcon errorOutline();
QmIcon warningTriangle();
QmIcon infoOutline();
QmIcon update();
// The phone bar's four entries, outlined and filled.
QmIcon terminal(bool filled);
QmIcon grid(bool filled);
QmIcon lock(bool filled);
QmIcon tune(bool filled);

} // namespace qm::ShellIcons
