#pragma once

#include <QString>

namespace qm {

// The text as one single-quoted POSIX shell word; every "'" inside is written as '\''.
QString shellQuote(const QString& text);

// The text unchanged when it is made only of characters that no shell treats specially
// (A-Z a-z 0-9 _ . = -), otherwise shellQuote(text). An empty text becomes ''.
QString shellWord(const QString& text);

// The shell word for a path as the user typed it, with "~" left for the shell to expand: "~" is
// "$HOME", "~/rest" is "$HOME"/ followed by the quoted rest, anything else (also "~user") the
// quoted path.
QString shellPath(const QString& path);

// Whether `text` holds a control character (C0, DEL or C1). Typed at a prompt it would act as a
// key before any quote is read (a line feed runs the line, ^C drops it, ^U erases it, a tab
// completes), so nothing holding one is typed into a shell for the user.
bool holdsControlCharacter(const QString& text);

// The command that runs `script` with sh whatever the host's login shell is (fish, tcsh, ...):
// "sh -c" and one single-quoted word holding only characters every shell reads literally
// between single quotes; the rest of the script travels as printf escapes.
QString shCommand(const QString& script);

} // namespace qm
