/*
 * Hands live-session records between callers and the vault repository, asking the vault and the
 * device id source afresh on each call. Reads check the lock state themselves and come back empty,
 * while writes go straight to the vault, whose failures reach the awaiting caller.
 */
#include "ssh/live_sessions.h"

namespace qm {

VaultLiveSessionStore::VaultLiveSessionStore(Observable<AccountStatus>& accountStatus, DeviceIdSource deviceIdSource,
                                             QString deviceName, VaultRepository& vault)
    : accountStatus_(accountStatus), deviceIdSource_(std::move(deviceIdSource)), deviceName_(std::move(deviceName)),
      vault_(vault)
{
    // These notifications carry no value, so a listener has to read the store again to learn what
    // changed.
    revisionSub_ = vault_.revision().subscribe([this](const qint64&) { listeners_.notify(); });
    statusSub_ = vault_.status().subscribe([this](const VaultStatus&) { listeners_.notify(); });
    accountSub_ = accountStatus_.subscribe([this](const AccountStatus&) { listeners_.notify(); });
}

QString VaultLiveSessionStore::deviceId() const
{
    if (!deviceIdSource_) {
        return {};
    }
    return deviceIdSource_().value_or(QString());
}

QString VaultLiveSessionStore::keptDeviceId() const
{
    const QString id = deviceId();
    return id.isEmpty() ? QStringLiteral("local") : id;
}

std::vector<LiveSessionItem> VaultLiveSessionStore::all() const
{
    std::vector<LiveSessionItem> out;
    if (!unlocked()) {
        return out;
    }
    for (const auto& item : vault_.allOf<LiveSessionItem>()) {
        out.push_back(*item);
    }
    return out;
}

bool VaultLiveSessionStore::available() const
{
    // Stricter than `canRecordKept`: an unlocked vault without a signed-in account passes there
    // and fails here, as does an account whose device id is still empty.
    return unlocked() && accountStatus_.value() == AccountStatus::signedIn && !deviceId().isEmpty();
}

bool VaultLiveSessionStore::canRecordKept() const
{
    return unlocked();
}

QCoro::Task<> VaultLiveSessionStore::upsert(LiveSessionItem item)
{
    co_await vault_.upsert(VaultItem(std::move(item)));
}

QCoro::Task<> VaultLiveSessionStore::remove(QString id)
{
    co_await vault_.remove(id);
}

} // namespace qm
