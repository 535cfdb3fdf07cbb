/*
 * Recognises vault exports by name, address or content, builds names for new ones and reads a
 * picked file. The name checks rest on the lower-cased extension, the content check on the
 * "format" entry of a JSON object. Addresses that the system opens go through a single
 * process-wide slot: add() checks, stores and announces one, and take() empties the slot.
 */
#include "core/vault_export_file.h"

#include "core/json.h"
#include "core/regular_file.h"

#include <algorithm>
#include <utility>

namespace qm {

namespace VaultExportFile {

QString extensionOf(const QString& pathOrName)
{
    // lastIndexOf gives -1 when a separator is missing, so a bare name is taken from position 0.
    const qsizetype slash = std::max(pathOrName.lastIndexOf(QLatin1Char('/')), pathOrName.lastIndexOf(QLatin1Char('\\')));
    const QString name = pathOrName.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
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

bool isFormatName(const QString& name)
{
    // "tessivar-export" and "corvisel-export" are the markers of earlier builds' files.
    return name == QLatin1String(formatName) || name == QLatin1String("tessivar-export") ||
           name == QLatin1String("corvisel-export");
}

QStringList readableExtensions()
{
    return {QStringLiteral("qe"), QStringLiteral("quillmere"), QStringLiteral("tessivar"), QStringLiteral("corvisel")};
}

QString defaultFileName(const QDate& date, const QString& extension)
{
    // 1 March 2026 with ".QE" gives "quillmere-2026-03-01.qe".
    return QStringLiteral("quillmere-%1-%2-%3.%4")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(normalizeExtension(extension));
}

QString normalizeExtension(const QString& text)
{
    QString extension = text.trimmed().toLower();
    while (extension.startsWith(QLatin1Char('.'))) {
        extension.remove(0, 1);
    }
    // The extensions of earlier builds also fall back to the short one here: they can be read but
    // are not chosen for new files.
    return extension == QLatin1String(longExtension) ? extension : QString::fromLatin1(shortExtension);
}

bool looksLikeExport(const QByteArray& bytes)
{
    // The size test comes first so that an oversized input is not parsed.
    if (bytes.isEmpty() || bytes.size() > maxBytes) {
        return false;
    }
    try {
        const Json json = parseJson(bytes);
        if (!json.is_object()) {
            return false;
        }
        const auto format = json.find("format");
        return format != json.end() && format->is_string() &&
               isFormatName(QString::fromStdString(format->get<std::string>()));
    } catch (const std::exception&) {
        // Text that fails to parse is an ordinary "no", not an error for the caller.
        return false;
    }
}

} // namespace VaultExportFile

std::optional<PickedTextFile> readVaultFile(const QUrl& uri)
{
    if (uri.scheme().toLower() != QLatin1String("file")) {
        return std::nullopt;
    }
    const QString path = uri.path(QUrl::FullyDecoded);
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty()) {
        name = QStringLiteral("export.qe");
    }
    PickedTextFile picked{name, readRegularFile(path, VaultExportFile::maxBytes)};
    return picked;
}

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
    // The slot is filled before the announcement, so a listener that calls take() from within it
    // finds this address.
    pending_ = uri;
    ++count_;
    stream_.add(uri);
    return true;
}

std::optional<QUrl> VaultFileOpens::take()
{
    // Reading and clearing are one step: a second call without an add() between them gives none.
    return std::exchange(pending_, std::nullopt);
}

} // namespace qm
