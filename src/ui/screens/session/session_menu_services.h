#pragma once

#include "providers/provider.h"
#include "ui/screens/common/session_context_menu.h"

#include <QWidget>

namespace qm {

// What the session menu reaches from the shell: the session actions, the link sheet and the
// library, over `context` (nothing once it is gone).
SessionMenuServices shellSessionMenuServices(QWidget* context, providers::ProviderContainer& ref);

} // namespace qm
