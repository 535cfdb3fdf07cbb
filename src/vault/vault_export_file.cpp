/*
 * Recognises vault export files by their extension and holds the latest one opened until it is
 * taken. An address passes through isVaultFileUri, isVaultFileName and extensionOf before
 * VaultFileOpens stores and announces it.
 */
#include "vault/vault_export_file.h"

#include <algorithm>
#include <utility>

namespace qm {

namespace VaultExportFile {

QString extensionOf(const QString& pathOrName)
{
    // Both separators count on every platform. With neither present both searches give -1, and
    // mid(0) keeps the whole text.
    const qsizetype slash = std::max(pathOrName.lastIndexOf(QLatin1Char('/')), pathOrName.lastIndexOf(QLatin1Char('\\')));
    const QString name = pathOrName.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "a.tar.QE" gives "qe", while ".qe" and "a." give nothing.
    if (dot <= 0 || dot == name.size() - 1) {
        return {};
    }
    return name.mid(dot + 1).toLower();
}

bool isVaultFileName(const QString& name)
{
    // "tessivar" and "corvisel" are the extensions of earlier builds' exports.
    static const QStringList extensions{QStringLiteral("qe"), QStringLiteral("quillmere"), QStringLiteral("tessivar"),
                                        QStringLiteral("corvisel")};
    return extensions.contains(extensionOf(name));
}

bool isVaultFileUri(const QUrl& uri)
{
    const QString scheme = uri.scheme().toLower();
    if (!uri.isValid() || (scheme != QLatin1String("file") && scheme != QLatin1String("content"))) {
        return false;
    }
    return isVaultFileName(uri.path(QUrl::FullyDecoded));
}

} // namespace VaultExportFile

VaultFileOpens& VaultFileOpens::instance()
{
    static VaultFileOpens opens;
    return opens;
}

bool VaultFileOpens::add(const QUrl& uri)
{
    if (!VaultExportFile::isVaultFileUri(uri)) {
        return false;
    }
    // Stored and counted before the announcement, so a listener that reacts by calling take finds
    // the address.
    pending_ = uri;
    ++count_;
    stream_.add(uri);
    return true;
}

std::optional<QUrl> VaultFileOpens::take()
{
    return std::exchange(pending_, std::nullopt);
}

} // namespace qm
