#pragma once

// Helpers for copyWith: a change given as an optional replaces the field only when present.

#include <optional>

namespace qm::detail {

template <typename T>
void applyIf(T& field, const std::optional<T>& change)
{
    if (change) {
        field = *change;
    }
}

template <typename T>
void applyIf(std::optional<T>& field, const std::optional<T>& change)
{
    if (change) {
        field = change;
    }
}

} // namespace qm::detail
