#pragma once

#include <QString>
#include <QStringList>

namespace qm::runner {

// The longest argument passed on, in UTF-16 code units; the rest of a longer one is dropped.
inline constexpr qsizetype kMaxArgumentUnits = 32767;

// One command-line argument as text: an absent or undecodable one (not valid UTF-8) is empty,
// a longer one is cut to `kMaxArgumentUnits` without leaving half a surrogate pair.
QString argumentText(const char* argument);

// The arguments after the program name, in order; an argument that cannot be decoded keeps its
// place as an empty text.
QStringList entryArguments(int argc, const char* const* argv);

} // namespace qm::runner
