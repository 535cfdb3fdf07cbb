#include "editor/files_contract.h"

#include <QRegularExpression>

namespace qm {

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

} // namespace qm
