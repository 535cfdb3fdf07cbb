#pragma once

#include "core/contracts/session_manager.h"

#include <QCoro/QCoroTask>

#include <chrono>

namespace qm {

// True once the session is connected: at once when it is; false at once when it has failed or is
// closed, when it fails or closes while waiting, or after `timeout`. Stops listening in every case.
QCoro::Task<bool> waitConnected(TerminalSessionPtr session, std::chrono::milliseconds timeout);

} // namespace qm
