/*
 * Reduces a JSON number to qint64 by its stored form: unsigned, signed or floating point, so 2.9
 * gives 2 and -2.9 gives -2.
 */
#include "core/crypto/json_numbers.h"

#include <cmath>
#include <limits>

namespace qm {

std::optional<qint64> jsonIntegerPart(const Json& value)
{
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            // A plain cast of 2^63 would turn negative, so larger unsigned values stop at the
            // maximum.
            return u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())
                       ? std::numeric_limits<qint64>::max()
                       : static_cast<qint64>(u);
        }
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double d = std::trunc(value.get<double>());
        if (std::isnan(d)) {
            return std::nullopt;
        }
        // 2^63 is the first double above the range.
        if (d >= 9223372036854775808.0) {
            return std::numeric_limits<qint64>::max();
        }
        // Strictly less, because -2^63 itself fits; casting a double outside the range is
        // undefined.
        if (d < -9223372036854775808.0) {
            return std::numeric_limits<qint64>::min();
        }
        return static_cast<qint64>(d);
    }
    return std::nullopt;
}

} // namespace qm
