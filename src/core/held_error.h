#pragma once

#include <QString>

#include <exception>

namespace qm {

// The standard error that a caught failure holds; null when it holds nothing or something thrown
// that is not a std::exception. The object lives as long as `failure` does.
const std::exception* heldError(const std::exception_ptr& failure) noexcept;

// The `what()` of the standard error `failure` holds; `otherwise` when it holds none.
QString whatOf(const std::exception_ptr& failure, const QString& otherwise = {});

} // namespace qm
