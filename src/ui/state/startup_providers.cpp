#include "ui/state/startup_providers.h"

namespace qm {

const state::Provider<RestartFunction> appRestartProvider{
    "appRestart", [](state::Ref&) -> RestartFunction { return []() -> QCoro::Task<> { co_return; }; }};

} // namespace qm
