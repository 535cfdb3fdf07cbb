#pragma once

// What start-up hands the interface: the restart routine (entering or leaving demo mode).

#include "providers/provider.h"

#include <QCoro/QCoroTask>

#include <functional>

namespace qm {

// The restart routine; by default it does nothing.
using RestartFunction = std::function<QCoro::Task<>()>;
extern const providers::Provider<RestartFunction> appRestartProvider;

} // namespace qm
