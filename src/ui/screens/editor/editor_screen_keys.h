#pragma once

// How the editor screen's files name the primary modifier: the keys they bind and the labels
// their tooltips show.

#include <QString>

namespace qm {

inline bool editorAppleKeys()
{
#ifdef Q_OS_MACOS
    return true;
#else
    return false;
#endif
}

// The primary modifier as a tooltip writes it before a key.
inline QString editorPrimaryKeyText()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("⌘");
#else
    return QStringLiteral("Ctrl+");
#endif
}

} // namespace qm
