#include "core/device_info.h"

#include <QSysInfo>

namespace qm {

DeviceInfo DeviceInfo::detect(const std::function<QString()>& hostName)
{
    QString name;
    try {
        name = hostName ? hostName() : QSysInfo::machineHostName();
    } catch (...) {
        name.clear();
    }
    if (name.trimmed().isEmpty()) {
        name = QStringLiteral("linux");
    }
    return DeviceInfo{name, QStringLiteral("linux")};
}

} // namespace qm
