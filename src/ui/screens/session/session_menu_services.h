#pragma once

#include "state/provider.h"
#include "ui/kit/session_context_menu.h"

#include <QWidget>

namespace qm {

// What the session menu reaches from the shell: the session actions, the link sheet and the
// library, over `context` (nothing once it is gone).
SessionMenuServices shellSessionMenuServices(QWidget* context, state::ProviderContainer& ref);

} // namespace qm
