/*
 * Declares a class with no data members, whose const methods depend only on their arguments and on
 * the functions they forward to.
 */
#pragma once

#include "core/contracts/editor_languages.h"

namespace qm {

// The editor's own language detection, re-indenting and run commands behind the contract.
class EditorLanguagesImpl final : public EditorLanguages {
public:
    // A default argument follows the static type of the object, so this one serves calls made
    // through EditorLanguagesImpl, not those through the base.
    DetectedLanguage detect(const QString& name, const std::optional<QString>& head = std::nullopt) const override;
    DetectedLanguage language(const QString& id) const override;
    bool isKnown(const QString& id) const override;
    std::vector<DetectedLanguage> all() const override;
    bool canReindent(const QString& id) const override;
    QString reindent(const QString& text, const QString& id, const IndentStyle& indent) const override;
    std::optional<QString> runCommand(const QString& id, const QString& path) const override;
    std::optional<QString> debugCommand(const QString& id, const QString& path) const override;
    std::optional<QString> runner(const QString& id) const override;
};

} // namespace qm
