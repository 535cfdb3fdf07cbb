/*
 * Prepares a passkey name; trimming comes before the length cut, so outer spaces never use up the
 * limit.
 */
#include "core/passkey_name.h"

namespace qm {

QString defaultPasskeyName(const QString& name)
{
    constexpr qsizetype kMaxLength = 64;
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        return QStringLiteral("Quillmere");
    }
    return trimmed.size() > kMaxLength ? trimmed.left(kMaxLength) : trimmed;
}

} // namespace qm
