#include "core/contracts/sftp_browser.h"

namespace qm {

QString SftpPaths::join(const QString& folder, const QString& name)
{
    if (folder.isEmpty() || folder == QLatin1String(".")) {
        return name;
    }
    if (folder.endsWith(QLatin1Char('/'))) {
        return folder + name;
    }
    return folder + QLatin1Char('/') + name;
}

} // namespace qm
