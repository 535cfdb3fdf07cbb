#pragma once

#include <QString>

namespace qm {

// The owner-only permission step of this platform: an existing file becomes 0600, a folder 0700.
// False when the path does not exist or its rights cannot be changed.
bool applyOwnerOnly(const QString& path);

} // namespace qm
