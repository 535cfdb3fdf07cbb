/*
 * The default restart routine is a coroutine that completes at once, changing nothing.
 */
#include "ui/state/startup_providers.h"

namespace qm {

const providers::Provider<RestartFunction> appRestartProvider{
    "appRestart", [](providers::Ref&) -> RestartFunction { return []() -> QCoro::Task<> { co_return; }; }};

} // namespace qm
