/*
 * Sets a path's rights to its owner alone, with bits that depend on whether it is a folder.
 */
#include "platform/app_files.h"

#include <QFile>
#include <QFileInfo>

namespace qm {

bool applyOwnerOnly(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        return false;
    }
    // A folder also gets the execute bit, without which its owner could not enter it.
    const auto file = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    return QFile::setPermissions(path, info.isDir() ? file | QFileDevice::ExeOwner : file);
}

} // namespace qm
