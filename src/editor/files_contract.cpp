/*
 * Picks a file's language id and builds blank draft documents, whose language comes from their
 * name alone.
 */
#include "editor/files_contract.h"

namespace qm {

QString editorLanguageOf(const QString& path, const QString& head)
{
    // An empty head counts as none given.
    return LanguageDetection::detect(path, head.isEmpty() ? std::nullopt : std::optional<QString>(head)).id;
}

RemoteDocument draftDocument(const QString& name)
{
    RemoteDocument document;
    document.path = name;
    document.language = editorLanguageOf(name, QString());
    document.indent = IndentStyle{false, 2};
    return document;
}

} // namespace qm
