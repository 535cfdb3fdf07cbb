#pragma once

#include <QString>

#include <exception>

namespace qm {

// A file failure's own text (its prefix and path, or the server's words); the text of any other
// error as it is.
QString fileFailureText(const std::exception_ptr& error);

} // namespace qm
