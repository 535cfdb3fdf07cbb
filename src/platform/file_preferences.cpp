/*
 * Loads a JSON object into the in-memory store on construction and writes the whole map back
 * whenever `persist` is called. Loading never throws for a file that is too large, unreadable or
 * malformed: the store then starts without its values. A failed write, in contrast, reaches the
 * caller as a `PreferencesException`.
 */
#include "platform/file_preferences.h"

#include "core/json.h"
#include "core/owner_only.h"
#include "core/regular_file.h"
#include "platform/platform_errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <system_error>

namespace qm {
namespace {

// Number types stay apart: `3` becomes a `qint64` and `3.0` a `double`. The parser gives
// non-negative integers the unsigned type, so both integer cases are needed. None means that the
// value has no preference type.
std::optional<PrefValue> fromJson(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::string:
        return PrefValue(value.get<QString>());
    case Json::value_t::boolean:
        return PrefValue(value.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return PrefValue(value.get<qint64>());
    case Json::value_t::number_float:
        return PrefValue(value.get<double>());
    default:
        return std::nullopt;
    }
}

Json toJson(const PrefValue& value)
{
    return std::visit([](const auto& v) { return Json(v); }, value);
}

} // namespace

FilePreferences::FilePreferences(QString path) : path_(std::move(path))
{
    load();
}

QString FilePreferences::defaultPath(const QString& dataFolder)
{
    return QDir(dataFolder).filePath(QStringLiteral("preferences.json"));
}

void FilePreferences::load()
{
    QFile file(path_);
    // A missing file is the normal first start, so it gives no warning.
    if (!file.exists()) {
        return;
    }
    // Something else at this path, such as a folder, is left where it is and not renamed.
    if (!QFileInfo(path_).isFile()) {
        qWarning("Quillmere: preferences path %s is not a file", qPrintable(path_));
        return;
    }
    std::optional<Json> parsed;
    try {
        parsed = tryParseJson(readRegularFile(path_, kMaxFileBytes));
    } catch (const FileReadException&) {
        // Too large or unreadable: set aside below, like a file that does not parse.
    }
    // Valid JSON that is not an object, such as a list, is treated as damaged too.
    if (!parsed || !parsed->is_object()) {
        const QString aside = path_ + QStringLiteral(".bad");
        // `QFile::rename` does not overwrite, so an earlier ".bad" file has to go first; only the
        // latest damaged file is kept.
        QFile::remove(aside);
        if (!QFile::rename(path_, aside)) {
            qWarning("Quillmere: unreadable preferences file %s left in place", qPrintable(path_));
        } else {
            qWarning("Quillmere: unreadable preferences file moved to %s", qPrintable(aside));
        }
        return;
    }
    QMap<QString, PrefValue> values;
    for (const auto& [key, value] : parsed->items()) {
        // Values of other types (lists, objects, null) were never written by this store.
        if (auto v = fromJson(value)) {
            values.insert(QString::fromStdString(key), *v);
        }
    }
    replaceAll(std::move(values));
}

void FilePreferences::persist(const QMap<QString, PrefValue>& next)
{
    MemoryPreferences::persist(next);
    // Built from `next` alone, so a key missing there disappears from the file.
    Json object = Json::object();
    for (auto it = next.cbegin(); it != next.cend(); ++it) {
        object[it.key().toStdString()] = toJson(it.value());
    }
    // The first write may come before anything else made the data folder.
    const QString folder = QFileInfo(path_).absolutePath();
    if (!QFileInfo::exists(folder)) {
        ensureOwnerOnlyFolder(folder);
    }
    try {
        // The temporary file sits in the same folder as the target, so putting it in place stays
        // within one file system.
        writeOwnerOnlyAtomically(path_, path_ + QStringLiteral(".tmp"), dumpJson(object, 2));
    } catch (const std::system_error& e) {
        throw PreferencesException(QStringLiteral("write_failed"), QString::fromLocal8Bit(e.what()));
    }
}

} // namespace qm
