#pragma once

#include <QString>

#include <functional>

namespace qm {

// This computer as the account server sees it.
struct DeviceInfo {
    QString name;
    QString platform;

    // The host name from `hostName` (the operating system's when not given); "linux" when it is
    // empty or cannot be read.
    static DeviceInfo detect(const std::function<QString()>& hostName = {});
};

} // namespace qm
