#pragma once

#include <QString>

namespace qm {

// The name sent when a passkey is added or renamed: trimmed, "Quillmere" when empty, at most
// 64 UTF-16 code units.
QString defaultPasskeyName(const QString& name);

} // namespace qm
