#pragma once

#include <QString>

#include <optional>

namespace qm {

// The flag of a two-letter country code (any case, spaces around it ignored): the two regional
// indicator symbols of its letters. None for anything else.
std::optional<QString> countryFlag(const std::optional<QString>& code);

} // namespace qm
