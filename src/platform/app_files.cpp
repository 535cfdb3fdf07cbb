#include "platform/app_files.h"

#include "platform/platform_errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <unistd.h>

namespace qm {
namespace {

constexpr auto ownerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr auto ownerFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

} // namespace

QString applicationSupportFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString ensureDataFolder(const QString& supportFolder)
{
    const QString folder = QDir(supportFolder).filePath(QStringLiteral("quillmere"));
    if (!QDir().mkpath(folder)) {
        throw AppFilesException(QStringLiteral("create_failed"), folder);
    }
    const QFileInfo info(folder);
    if (!info.isDir() || info.ownerId() != ::geteuid()) {
        throw AppFilesException(QStringLiteral("unsafe_folder"), folder);
    }
    if (!applyOwnerOnly(folder)) {
        throw AppFilesException(QStringLiteral("create_failed"), folder);
    }
    return folder;
}

bool applyOwnerOnly(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        return false;
    }
    return QFile::setPermissions(path, info.isDir() ? ownerFolder : ownerFile);
}

void writeOwnerOnlyFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // Not the existing file's rights: the temporary file starts owner-only.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(ownerFile)
        || file.write(bytes) != bytes.size() || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw AppFilesException(QStringLiteral("write_failed"), path + QStringLiteral(": ") + reason);
    }
}

} // namespace qm
