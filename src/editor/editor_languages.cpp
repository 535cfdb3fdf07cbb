/*
 * Forwards every call of the contract to the functions of LanguageDetection, CodeFormat or
 * RunCommands and returns their result unchanged. No state is kept between calls, so the language
 * id passed in is all that links one call to another.
 */
#include "editor/editor_languages.h"

#include "editor/code_format.h"
#include "editor/language_detection.h"
#include "editor/run_commands.h"

namespace qm {

DetectedLanguage EditorLanguagesImpl::detect(const QString& name, const std::optional<QString>& head) const
{
    return LanguageDetection::detect(name, head);
}

DetectedLanguage EditorLanguagesImpl::language(const QString& id) const
{
    return LanguageDetection::of(id);
}

bool EditorLanguagesImpl::isKnown(const QString& id) const
{
    return LanguageDetection::isKnown(id);
}

std::vector<DetectedLanguage> EditorLanguagesImpl::all() const
{
    return LanguageDetection::all();
}

// Ask this before offering to re-indent: for an id that gives false, reindent hands the text back
// as it came, with no sign that nothing was done.
bool EditorLanguagesImpl::canReindent(const QString& id) const
{
    return CodeFormat::supports(id);
}

QString EditorLanguagesImpl::reindent(const QString& text, const QString& id, const IndentStyle& indent) const
{
    return CodeFormat::reindent(text, id, indent);
}

std::optional<QString> EditorLanguagesImpl::runCommand(const QString& id, const QString& path) const
{
    return RunCommands::run(id, path);
}

std::optional<QString> EditorLanguagesImpl::debugCommand(const QString& id, const QString& path) const
{
    return RunCommands::debug(id, path);
}

std::optional<QString> EditorLanguagesImpl::runner(const QString& id) const
{
    return RunCommands::runner(id);
}

} // namespace qm
