#pragma once

#include "core/contracts/account_records.h"
#include "core/observable.h"
#include "core/utc_time.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace qm {

// Run by the account service, in order and each awaited, when it resets this device: on sign-out
// of a signed-in or expired account (`wipe` as asked) and on a device wipe (`wipe` true). A hook's
// failure does not stop the others.
using DeviceResetHook = std::function<QCoro::Task<>(bool wipe)>;

// One page of the account's activity.
struct AccountEventsPage {
    std::vector<AccountEvent> events;
    bool hasMore = false;
    // The id to continue after.
    std::optional<qint64> lastId;
};

// One page of the account's security events.
struct SecurityEventsPage {
    std::vector<SecurityEvent> events;
    bool hasMore = false;
    // The cursor for older events.
    std::optional<QString> nextBefore;
    int pendingCount = 0;
};

// The account service: sign-in, registration, sync, devices and events of the optional account.
// Failures are `AccountException`s with a snake_case code.
class AccountService {
public:
    virtual ~AccountService() = default;

    // Loads or creates the account state and sets the starting status.
    virtual QCoro::Task<> init() = 0;

    virtual Observable<AccountStatus>& status() = 0;
    virtual Observable<SyncStatus>& syncStatus() = 0;
    virtual Observable<std::optional<QString>>& syncErrorCode() = 0;
    virtual Observable<std::optional<QString>>& syncErrorDetail() = 0;
    virtual Observable<bool>& passwordChangeRequired() = 0;
    // Why this device's account state could not be stored: set once, when the store fell back to
    // keeping it in memory until the program ends; none while it is stored.
    virtual Observable<std::optional<QString>>& stateWriteFailure() = 0;
    // The locale saved with the account.
    virtual std::optional<QString> accountLocale() const = 0;
    virtual std::optional<QString> email() const = 0;
    virtual std::optional<QString> deviceId() const = 0;
    virtual std::optional<UtcTime> lastSyncedAt() const = 0;

    virtual QCoro::Task<> signIn(const QString& email, const QString& password, const std::optional<QString>& totpCode) = 0;
    virtual QCoro::Task<> registerAccount(const QString& email, const QString& password) = 0;
    virtual QCoro::Task<> verifyEmail(const QString& code) = 0;
    virtual QCoro::Task<> resendCode() = 0;
    virtual QCoro::Task<> signOut(bool wipeDeviceData) = 0;
    virtual QCoro::Task<> deleteAccount(const QString& password) = 0;
    virtual QCoro::Task<> wipeDeviceData() = 0;
    // Runs a sync now; completes when it has finished.
    virtual QCoro::Task<> syncNow() = 0;
    virtual void onAppResumed() = 0;

    virtual QCoro::Task<std::vector<AccountDevice>> devices() = 0;
    virtual QCoro::Task<> revokeDevice(const QString& deviceId) = 0;
    virtual QCoro::Task<AccountEventsPage> events(qint64 after, int limit) = 0;
    virtual QCoro::Task<> reportEvent(const QString& event, const QString& deviceClientId, const QString& deviceName) = 0;
    virtual QCoro::Task<SecurityEventsPage> securityEvents(const SecurityEventsFilter& filter) = 0;
    virtual QCoro::Task<SecurityEvent> securityEvent(const QString& id) = 0;
    virtual QCoro::Task<SecurityEvent> actOnSecurityEvent(const QString& id, const QString& action) = 0;
    virtual QCoro::Task<bool> productUpdates() = 0;
    virtual QCoro::Task<> setProductUpdates(bool on) = 0;
    virtual QCoro::Task<> updateLocale(const QString& code) = 0;
    virtual QCoro::Task<> unregisterPushToken() = 0;
};

} // namespace qm
