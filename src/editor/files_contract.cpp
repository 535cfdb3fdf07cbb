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

namespace SftpPaths {

QString normalize(const QString& path)
{
    static const QRegularExpression repeated(QStringLiteral("/{2,}"));
    QString out = path;
    out.replace(repeated, QStringLiteral("/"));
    if (out.size() > 1 && out.endsWith(QLatin1Char('/'))) {
        out.chop(1);
    }
    return out.isEmpty() ? QStringLiteral("/") : out;
}

QString baseName(const QString& path)
{
    const QString normal = normalize(path);
    if (normal == QLatin1String("/")) {
        return normal;
    }
    return normal.mid(normal.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace SftpPaths

} // namespace qm
