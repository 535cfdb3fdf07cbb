#pragma once

// What the root shows by default: the real root screens.

#include "ui/app/app.h"

namespace qm {

// Welcome, sign-in, onboarding, the unlock page (an unlock proves presence to the app lock) and the
// shell.
RootScreens defaultRootScreens();

} // namespace qm
