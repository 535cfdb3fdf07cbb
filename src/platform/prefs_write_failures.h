#pragma once

#include "core/observable.h"

#include <QString>

#include <functional>

namespace qm {

// Tells `listener` of every write of this device's preferences that failed, with the failure's
// text, while the subscription is held.
[[nodiscard]] Subscription onPrefsWriteFailed(std::function<void(const QString&)> listener);

} // namespace qm
