#pragma once

// The relay's controllers of a provider container, over the container's engine services: the MCP
// relay's approvals (with device settings and notices) and the CLI machines' confirmations.

#include "state/provider.h"

namespace qm {

state::Override mcpApprovalsOverride();
state::Override cliConfirmationsOverride();
// The account-events poll's request for a CLI confirmations poll, sent to that controller.
state::Override cliConfirmationsPollOverride();

} // namespace qm
