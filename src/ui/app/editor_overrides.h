#pragma once

// The code editor's engine side for a provider container: the model of its sessions and
// workspaces, and the GitHub client and clone service of its GitHub tab.

#include "state/provider.h"

namespace qm {

state::Override editorModelsOverride();
state::Override gitCloneOverride();
state::Override githubApiOverride();

} // namespace qm
