#pragma once

// What the root shows by default: the real root screens, and the hosts of features this build does
// not have yet, which pass what they hold through unchanged.

#include "ui/app/app.h"

namespace qm {

// Welcome, sign-in, onboarding, the unlock page (an unlock proves presence to the app lock) and the
// shell.
RootScreens defaultRootScreens();

// A host view that adds nothing to its child.
HostView* passThroughHostView(state::ProviderContainer& container, const QString& name, QWidget* child);

} // namespace qm
