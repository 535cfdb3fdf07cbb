#pragma once

// Reals from outside (a server's JSON, a page's answer) turned into integers. A cast of a real
// that does not fit the integer type is undefined behaviour, so every such conversion goes
// through here and an unrepresentable value reads as none.

#include <cmath>
#include <concepts>
#include <limits>
#include <optional>

namespace qm {

// `value` truncated toward zero, or none when it is not finite or its whole part does not fit T.
template <std::integral T>
std::optional<T> truncatedWhole(double value)
{
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    const double whole = std::trunc(value);
    // Bounds as exact powers of two: max() itself rounds up to 2^N as a double, so the upper
    // bound is exclusive.
    const double lower = std::numeric_limits<T>::is_signed
        ? -std::ldexp(1.0, std::numeric_limits<T>::digits)
        : 0.0;
    const double upperExclusive = std::ldexp(1.0, std::numeric_limits<T>::digits);
    if (whole < lower || whole >= upperExclusive) {
        return std::nullopt;
    }
    return static_cast<T>(whole);
}

} // namespace qm
