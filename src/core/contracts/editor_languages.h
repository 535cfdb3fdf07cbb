#pragma once

// What the code editor knows of languages: which one a file is written in, how code of a
// language is indented again, and the shell command that runs or debugs a file of it.

#include "core/contracts/file_records.h"

#include <QString>

#include <optional>
#include <vector>

namespace qm {

// The language a file is written in: the id of a highlighting mode and its display name.
struct DetectedLanguage {
    QString id;
    QString name;

    bool isPlainText() const { return id == QLatin1String("plaintext"); }
    bool operator==(const DetectedLanguage&) const = default;
};

// Pure and cheap: a file's language is asked as it opens and on every keystroke of a name.
class EditorLanguages {
public:
    virtual ~EditorLanguages() = default;

    // `name` may be a path ("/" separates). `head` is the start of the text (the first 512
    // characters); its shebang, editor modelines and markup opening win over the name.
    virtual DetectedLanguage detect(const QString& name, const std::optional<QString>& head = std::nullopt) const = 0;
    // The language with its display name; an unknown id is shown as itself.
    virtual DetectedLanguage language(const QString& id) const = 0;
    // Whether the id names one of the editor's language modes.
    virtual bool isKnown(const QString& id) const = 0;
    // Every language mode with its display name, in no particular order.
    virtual std::vector<DetectedLanguage> all() const = 0;

    // Whether `reindent` knows the structure of the language's code.
    virtual bool canReindent(const QString& id) const = 0;
    // The whole document indented again by its structure (the text unchanged for a language it
    // does not know): line order, content, blank lines (emptied) and line endings are kept.
    virtual QString reindent(const QString& text, const QString& id, const IndentStyle& indent) const = 0;

    // The POSIX shell command that runs a file, or starts it under a debugger, in the file's
    // folder on the machine where it lives; the path goes in as one single-quoted word.
    virtual std::optional<QString> runCommand(const QString& id, const QString& path) const = 0;
    virtual std::optional<QString> debugCommand(const QString& id, const QString& path) const = 0;
    // The program that runs files of this language (python3, npx, cargo, cc, make, mysql…), or none.
    virtual std::optional<QString> runner(const QString& id) const = 0;
};

} // namespace qm
