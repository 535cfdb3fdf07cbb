#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace qm {

// The sealed per-device records of device keys, kept by the local vault and never synced.
class LocalDeviceKeyRecords {
public:
    virtual ~LocalDeviceKeyRecords() = default;
    // None when missing, locked or unreadable.
    virtual QCoro::Task<std::optional<Json>> readLocalDeviceKey(QString id) = 0;
    // Seals and saves at once; throws VaultException "locked" while locked.
    virtual QCoro::Task<> writeLocalDeviceKey(QString id, Json record) = 0;
};

} // namespace qm
