#pragma once

// What start-up hands the interface: the restart routine (entering or leaving demo mode).

#include "state/provider.h"

#include <QCoro/QCoroTask>

#include <functional>

namespace qm {

// The restart routine; by default it does nothing.
using RestartFunction = std::function<QCoro::Task<>()>;
extern const state::Provider<RestartFunction> appRestartProvider;

} // namespace qm
