#pragma once

#include <QString>

namespace qm {

// The text as one single-quoted POSIX shell word; every "'" inside is written as '\''.
QString shellQuote(const QString& text);

// The text unchanged when it is made only of characters that no shell treats specially
// (A-Z a-z 0-9 _ . = -), otherwise shellQuote(text). An empty text becomes ''.
QString shellWord(const QString& text);

// A path for a POSIX shell: "~" becomes "$HOME" in double quotes, "~/rest" becomes "$HOME"/ and
// the quoted rest, any other path is quoted whole, so that only the home folder is expanded.
QString shellPath(const QString& path);

} // namespace qm
