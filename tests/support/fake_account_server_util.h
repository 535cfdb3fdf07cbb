#pragma once

// Helpers shared by the fake account server's source files.

#include "core/json.h"

#include <QString>

namespace qm::test::fake_account {

// An e-mail as accounts are keyed: trimmed, lower case.
QString folded(const QString& email);
// A random token with a prefix that tells its kind.
QString newToken(const char* prefix);
// Whether KDF parameters meet the master minimum.
bool meetsMinimum(const Json& kdf);

} // namespace qm::test::fake_account
