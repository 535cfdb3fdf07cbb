#pragma once

#include "core/contracts/editor_languages.h"

#include <QString>

#include <optional>
#include <vector>

namespace qm {

// Decides a file's language from its name and, when given, the start of its text. Pure.
namespace LanguageDetection {

// `name` may be a path ("/" separates). `head` is the start of the text (the first 512
// characters); its shebang, editor modelines and markup opening win over the name.
DetectedLanguage detect(const QString& name, const std::optional<QString>& head = std::nullopt);
// The language with its display name; an unknown id is shown as itself.
DetectedLanguage of(const QString& id);
// Whether the id names one of the editor's language modes.
bool isKnown(const QString& id);
// Every language mode with its display name, in no particular order.
std::vector<DetectedLanguage> all();

} // namespace LanguageDetection

} // namespace qm
