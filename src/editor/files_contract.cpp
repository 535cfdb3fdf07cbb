#include "editor/files_contract.h"

#include <QRegularExpression>

namespace qm {
inline namespace editor_documents {

QString RemoteDocument::name() const
{
    return SftpPaths::baseName(path);
}

RemoteDocument draftDocument(const QString& name)
{
    RemoteDocument document;
    document.path = name;
    document.language = LanguageDetection::detect(name);
    return document;
}

} // namespace editor_documents
} // namespace qm
