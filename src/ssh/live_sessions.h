#pragma once

// The one place through which sessions, local shells and the session manager read and write the
// live-session records of the vault (open and kept terminal sessions, seen by the user's other
// devices after sync). The records are vault items; the store keeps no copy of them.

#include "core/contracts/account_records.h"
#include "core/contracts/vault_repository.h"
#include "core/observable.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace qm {

class VaultLiveSessionStore {
public:
    // The account's device id of this install, or none while no account session exists.
    using DeviceIdSource = std::function<std::optional<QString>()>;

    VaultLiveSessionStore(Observable<AccountStatus>& accountStatus, DeviceIdSource deviceIdSource, QString deviceName,
                          VaultRepository& vault);
    VaultLiveSessionStore(const VaultLiveSessionStore&) = delete;
    VaultLiveSessionStore& operator=(const VaultLiveSessionStore&) = delete;

    // "" when there is none.
    QString deviceId() const;
    // The device id, or "local" without one: the owner of kept sessions found on a host.
    QString keptDeviceId() const;
    const QString& deviceName() const { return deviceName_; }

    // Every live-session record while the vault is unlocked, else nothing.
    std::vector<LiveSessionItem> all() const;
    // Sessions publish their own records only while this holds: unlocked, signed in, device id.
    bool available() const;
    // Records of kept sessions may be written without an account.
    bool canRecordKept() const;

    // Pass the vault's failures on ("locked" while locked).
    QCoro::Task<> upsert(LiveSessionItem item);
    QCoro::Task<> remove(QString id);

    // Called on every change of the vault's revision or status and of the account status.
    [[nodiscard]] Subscription addListener(std::function<void()> listener) { return listeners_.add(std::move(listener)); }

private:
    bool unlocked() const { return vault_.status().value() == VaultStatus::unlocked; }

    Observable<AccountStatus>& accountStatus_;
    DeviceIdSource deviceIdSource_;
    QString deviceName_;
    VaultRepository& vault_;
    ListenerList<> listeners_;
    Subscription revisionSub_;
    Subscription statusSub_;
    Subscription accountSub_;
};

} // namespace qm
