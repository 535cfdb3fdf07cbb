#pragma once

#include <QString>

#include <exception>

namespace qm {

// The type name of an error, as shown in failure details: a coded error by its class name.
QString errorTypeName(const std::exception& error);

} // namespace qm
