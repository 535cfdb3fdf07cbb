#pragma once

#include "core/json.h"

#include <QtGlobal>

#include <optional>

namespace qm {

// The integer part of a JSON number (a fraction is cut toward zero, a huge value is clamped to
// the 64-bit range); none for anything that is not a number.
std::optional<qint64> jsonIntegerPart(const Json& value);

} // namespace qm
