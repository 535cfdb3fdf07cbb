#pragma once

// An "unsupported_format" key import whose key was read but is of a type this program does not
// use (DSA, security keys, ...) names the type in its detail, so that the words can name it too.

#include <QString>

#include <optional>

namespace qm {

inline QString unsupportedKeyTypeDetail(const QString& type)
{
    return QStringLiteral("key type ") + type;
}

inline std::optional<QString> unsupportedKeyTypeOf(const QString& detail)
{
    const QString prefix = unsupportedKeyTypeDetail(QString());
    if (!detail.startsWith(prefix) || detail.size() == prefix.size()) {
        return std::nullopt;
    }
    return detail.mid(prefix.size());
}

} // namespace qm
