#pragma once

// The account service of the real engine: registers, verifies, signs in and out, deletes the
// account and wipes the device against the account server while keeping the local vault's key
// material and account binding in step. Its other concerns are parts of their own, built here
// over what they share (the account session, the client, the vault, the clock): identity
// sign-in, credentials, the server's account activity, and sync runs with the sync status.

#include "api/account_activity.h"
#include "api/account_credentials.h"
#include "api/account_identity.h"
#include "api/account_session.h"
#include "api/account_state.h"
#include "api/account_sync_runs.h"
#include "api/api_client.h"
#include "core/contracts/account_service.h"
#include "core/device_info.h"
#include "core/network_monitor.h"
#include "core/secret_bytes.h"
#include "core/session_clock.h"
#include "core/store_channel.h"

#include <memory>
#include <optional>
#include <vector>

namespace qm {

class LocalVault;

class AccountServiceImpl : public AccountService, public std::enable_shared_from_this<AccountServiceImpl> {
public:
    AccountServiceImpl(std::shared_ptr<ApiClient> client, DeviceInfo device, QString languageTag,
                       std::shared_ptr<ConnectivityNetworkMonitor> network, std::shared_ptr<SecureAccountStateStore> store,
                       StoreChannel channel, std::shared_ptr<LocalVault> vault,
                       std::shared_ptr<SessionClock> clock = std::make_shared<QtSessionClock>());

    static constexpr std::chrono::seconds kLastSyncLimit{3};
    ~AccountServiceImpl() override;
    AccountServiceImpl(const AccountServiceImpl&) = delete;
    AccountServiceImpl& operator=(const AccountServiceImpl&) = delete;

    QCoro::Task<> init() override;

    Observable<AccountStatus>& status() override { return session_->status(); }
    Observable<SyncStatus>& syncStatus() override { return syncRuns_->syncStatus(); }
    Observable<std::optional<QString>>& syncErrorCode() override { return syncRuns_->syncErrorCode(); }
    Observable<std::optional<QString>>& syncErrorDetail() override { return syncRuns_->syncErrorDetail(); }
    Observable<bool>& passwordChangeRequired() override { return session_->passwordChangeRequired(); }
    Observable<std::optional<QString>>& stateWriteFailure() override { return session_->store().writeFailure(); }
    std::optional<QString> accountLocale() const override { return session_->accountLocale(); }
    std::optional<QString> email() const override;
    std::optional<QString> deviceId() const override;
    std::optional<UtcTime> lastSyncedAt() const override;

    QCoro::Task<> signIn(const QString& email, const QString& password, const std::optional<QString>& totpCode) override;
    QCoro::Task<> registerAccount(const QString& email, const QString& password) override;
    QCoro::Task<> verifyEmail(const QString& code) override;
    QCoro::Task<> resendCode() override;
    QCoro::Task<> signOut(bool wipeDeviceData) override;
    QCoro::Task<> deleteAccount(const QString& password) override;
    QCoro::Task<> wipeDeviceData() override;
    QCoro::Task<> syncNow() override { return syncRuns_->syncNow(); }
    void onAppResumed() override { syncRuns_->scheduleSync(true); }

    // --- Account activity (account_activity.cpp)
    QCoro::Task<std::vector<AccountDevice>> devices() override { return activity_->devices(); }
    QCoro::Task<> revokeDevice(const QString& deviceId) override { return activity_->revokeDevice(deviceId); }
    QCoro::Task<AccountEventsPage> events(qint64 after, int limit) override { return activity_->events(after, limit); }
    QCoro::Task<> reportEvent(const QString& event, const QString& deviceClientId, const QString& deviceName) override
    {
        return activity_->reportEvent(event, deviceClientId, deviceName);
    }
    QCoro::Task<SecurityEventsPage> securityEvents(const SecurityEventsFilter& filter) override
    {
        return activity_->securityEvents(filter);
    }
    QCoro::Task<SecurityEvent> securityEvent(const QString& id) override { return activity_->securityEvent(id); }
    QCoro::Task<SecurityEvent> actOnSecurityEvent(const QString& id, const QString& action) override
    {
        return activity_->actOnSecurityEvent(id, action);
    }
    QCoro::Task<bool> productUpdates() override { return activity_->productUpdates(); }
    QCoro::Task<> setProductUpdates(bool on) override { return activity_->setProductUpdates(on); }
    QCoro::Task<> updateLocale(const QString& code) override { return activity_->updateLocale(code); }
    QCoro::Task<> unregisterPushToken() override { return activity_->unregisterPushToken(); }

    // The parts, for the engine's adapters and for tests that drive one of them.
    AccountSession& session() { return *session_; }
    AccountSyncRuns& syncRuns() { return *syncRuns_; }
    AccountActivity& activity() { return *activity_; }
    const std::shared_ptr<AccountIdentity>& identity() const { return identity_; }
    const std::shared_ptr<AccountCredentials>& credentials() const { return credentials_; }

    // Appends a step run, in order, when this device is reset (sign-out, wipe).
    void addDeviceResetHook(DeviceResetHook hook) { resetHooks_.push_back(std::move(hook)); }

private:
    std::shared_ptr<ApiClient> client_;
    QString languageTag_;
    std::shared_ptr<ConnectivityNetworkMonitor> network_;
    std::shared_ptr<LocalVault> vault_;
    std::shared_ptr<SessionClock> clock_;

    std::shared_ptr<AccountSession> session_;
    std::shared_ptr<AccountSyncRuns> syncRuns_;
    // Takes a granted session over: the session stores it, the sync runs start.
    SessionAdopter adopt_;
    std::shared_ptr<AccountCredentials> credentials_;
    std::shared_ptr<AccountIdentity> identity_;
    std::shared_ptr<AccountActivity> activity_;
    // The auth key of a registration that waits for its e-mail code.
    std::optional<SecretBytes> pendingKey_;
    std::vector<DeviceResetHook> resetHooks_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
