/*
 * Looks for data folders left under earlier names and copies the vault and connection log from one
 * of them into the current data folder. candidates() derives the possible folders from the support
 * folder's path; migrate() walks such a list in order and takes the first folder that has a
 * non-empty vault file. A vault already in the data folder ends the migration before any source is
 * read. A caller knows a copy was made by the folder named in the report.
 */
#include "core/legacy_data.h"

#include "core/owner_only.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>

namespace qm {

namespace {

const QString kSeparator = QStringLiteral("/");
const QString kCurrentName = QStringLiteral("quillmere");
const QStringList kFormerNames = {QStringLiteral("tessivar"), QStringLiteral("corvisel")};
const QString kVaultFile = QStringLiteral("vault.json");

QString join(const QString& folder, const QString& name)
{
    return folder.endsWith(kSeparator) ? folder + name : folder + kSeparator + name;
}

// Compares folders the way the file system names them, ignoring a trailing separator.
QString normalized(const QString& folder)
{
    return QDir::cleanPath(folder);
}

} // namespace

const QStringList& LegacyData::migratedFiles()
{
    static const QStringList files = {QStringLiteral("connection_log.json"), kVaultFile};
    return files;
}

QStringList LegacyData::candidates(const QString& supportFolder)
{
    QStringList found;
    const QStringList parts = supportFolder.split(kSeparator);

    // The same data folder under the former application id.
    const QString formerAppId = QStringLiteral("com.quillmere.quillmere");
    // With the support folder /d/com.quillmere.app this adds /d/com.quillmere.quillmere/quillmere.
    // The id must be a whole path part; a longer part that merely contains it does not match.
    if (parts.contains(QStringLiteral("com.quillmere.app"))) {
        QStringList renamed = parts;
        for (auto& part : renamed) {
            if (part == QStringLiteral("com.quillmere.app")) {
                part = formerAppId;
            }
        }
        found << join(renamed.join(kSeparator), kCurrentName);
    }
    for (const auto& name : kFormerNames) {
        found << join(supportFolder, name);
    }
    // Here the name is replaced inside each path part, so /d/com.quillmere.app becomes
    // /d/com.tessivar.app, tried with the subfolder tessivar and then quillmere. A path without
    // the current name comes out unchanged and adds nothing.
    for (const auto& name : kFormerNames) {
        QStringList renamed = parts;
        for (auto& part : renamed) {
            part.replace(kCurrentName, name);
        }
        const QString former = renamed.join(kSeparator);
        if (former != supportFolder) {
            found << join(former, name) << join(former, kCurrentName);
        }
    }

    // Keys are cleaned paths, so /d/x and /d/x/ count as one folder, and the first one found keeps
    // its place in the order.
    const QString dataFolder = normalized(join(supportFolder, kCurrentName));
    QStringList result;
    QStringList seen;
    for (const auto& folder : found) {
        const QString key = normalized(folder);
        if (key == dataFolder || seen.contains(key)) {
            continue;
        }
        seen << key;
        result << folder;
    }
    return result;
}

bool LegacyData::readable(const QString& file)
{
    const QFileInfo info(file);
    return info.isFile() && info.size() > 0;
}

QCoro::Task<LegacyDataReport> LegacyData::migrate(QStringList candidates, QString dataFolder)
{
    try {
        // An existing vault is never overwritten.
        if (QFileInfo::exists(join(dataFolder, kVaultFile))) {
            co_return LegacyDataReport{};
        }
        for (const auto& candidate : candidates) {
            // The vault file decides: a folder that holds only a connection log is passed over.
            if (normalized(candidate) == normalized(dataFolder) || !readable(join(candidate, kVaultFile))) {
                continue;
            }
            if (!ensureOwnerOnlyFolder(dataFolder)) {
                co_return LegacyDataReport{};
            }
            for (const auto& name : migratedFiles()) {
                const QString source = join(candidate, name);
                if (!readable(source)) {
                    continue;
                }
                QFile in(source);
                // Once a folder is chosen, a failed read ends the migration instead of moving on
                // to the next folder, so one run does not mix files from two of them.
                if (!in.open(QIODevice::ReadOnly)) {
                    co_return LegacyDataReport{};
                }
                const QByteArray bytes = in.readAll();
                // A file emptied since the check would leave a vault that opens as nothing.
                if (in.error() != QFileDevice::NoError || bytes.isEmpty()) {
                    co_return LegacyDataReport{};
                }
                const QString target = join(dataFolder, name);
                writeOwnerOnlyAtomically(target, target + QStringLiteral(".migrating"), bytes);
            }
            co_return LegacyDataReport{candidate};
        }
    } catch (const std::exception&) {
        // Whatever failed, the program starts with what the data folder holds.
    }
    co_return LegacyDataReport{};
}

} // namespace qm
