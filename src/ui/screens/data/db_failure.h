#pragma once

// What the database client shows for a failed call: a database failure's detail (the server's
// code, ": " and its text), else its code; any other failure its own text.

#include "ui/kit/error_text.h"

#include <QString>

namespace qm {

QString dbFailureWords(const Failure& failure);

} // namespace qm
