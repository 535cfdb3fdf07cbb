#pragma once

// Asks before a new master password is used when it occurs in known data breaches.

#include "providers/provider.h"

#include <QCoro/QCoroTask>
#include <QWidget>

namespace qm {

// True to go on with `password`; false to stay and pick another. Without a checker, when the
// lookup fails or finds nothing, or when `context` has gone meanwhile, the answer is true at once:
// the check is advice and never blocks. Otherwise a dialog warns, with "Choose another password"
// focused; only "Use it anyway" answers true.
QCoro::Task<bool> confirmPasswordNotPwned(QWidget* context, providers::ProviderContainer& container, QString password);

} // namespace qm
