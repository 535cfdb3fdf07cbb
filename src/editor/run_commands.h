#pragma once

#include <QString>

#include <optional>

namespace qm {

// The POSIX shell command that runs a file, or starts it under a debugger, in the file's folder
// on the machine where it lives. The path goes in as one single-quoted word.
namespace RunCommands {

std::optional<QString> run(const QString& languageId, const QString& path);
std::optional<QString> debug(const QString& languageId, const QString& path);
// The program that runs files of this language (python3, npx, cargo, cc, make, mysql…), or none.
std::optional<QString> runner(const QString& languageId);

} // namespace RunCommands

} // namespace qm
