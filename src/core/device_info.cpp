/*
 * Takes the host name from the callback or the system, and lets a failed lookup end in a default
 * name.
 */
#include "core/device_info.h"

#include "core/log_categories.h"

#include <QSysInfo>

namespace qm {

DeviceInfo DeviceInfo::detect(const std::function<QString()>& hostName)
{
    QString name;
    try {
        name = hostName ? hostName() : QSysInfo::machineHostName();
    } catch (...) {
        logCaughtFailure(lcCore(), "reading the host name");
        name.clear();
    }
    // Trimming serves this test only: a name with outer spaces is stored with them.
    if (name.trimmed().isEmpty()) {
        name = QStringLiteral("linux");
    }
    return DeviceInfo{name, QStringLiteral("linux")};
}

} // namespace qm
