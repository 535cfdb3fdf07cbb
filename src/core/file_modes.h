#pragma once

// The permission bits of a file as people read and type them.

#include <QString>

#include <optional>

namespace qm::FileModes {

// The ls column: type character, then rwx triplets with s/S and t/T for the special bits.
QString modeText(std::optional<quint32> mode, bool isDirectory, bool isLink);
// Octal digits of the 12 bits: four when above 0777, else three.
QString octalText(quint32 mode);
// Three or four octal digits (white space around allowed), else nothing.
std::optional<quint32> parseOctalMode(const QString& text);

} // namespace qm::FileModes
