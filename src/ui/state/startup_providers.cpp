#include "ui/state/startup_providers.h"

namespace qm {

const state::Provider<std::shared_ptr<HttpReleaseFetcher>> releaseFetcherProvider{
    "releaseFetcher", [](state::Ref&) { return std::shared_ptr<HttpReleaseFetcher>(); }};

const state::Provider<RestartFunction> appRestartProvider{
    "appRestart", [](state::Ref&) -> RestartFunction { return []() -> QCoro::Task<> { co_return; }; }};

} // namespace qm
