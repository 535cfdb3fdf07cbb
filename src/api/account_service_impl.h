#pragma once

// The account service of the real engine: owns this installation's account state, publishes the
// account and sync status, and registers, verifies and signs in against the account server while
// keeping the local vault's key material and account binding in step. Its other concerns are
// parts it owns: identity sign-in, credentials, the server's account activity, and sync runs.

#include "api/account_activity.h"
#include "api/account_credentials.h"
#include "api/account_identity.h"
#include "api/account_state.h"
#include "api/account_sync_runs.h"
#include "api/api_client.h"
#include "api/sync_engine.h"
#include "core/contracts/account_service.h"
#include "core/contracts/capabilities.h"
#include "core/crypto/kdf.h"
#include "core/device_info.h"
#include "core/network_monitor.h"
#include "core/secret_bytes.h"
#include "core/session_clock.h"
#include "core/store_channel.h"

#include <memory>
#include <set>
#include <optional>
#include <vector>

namespace qm {

class LocalVault;
struct PasswordChangeMaterial;

// "[label] Type: first line of the error's text", the line cut to 300 characters and "…".
QString syncFailureLine(const QString& label, const std::exception& error);

class AccountServiceImpl : public AccountService,
                           public AccountSignInService,
                           public std::enable_shared_from_this<AccountServiceImpl> {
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

    Observable<AccountStatus>& status() override { return status_; }
    Observable<SyncStatus>& syncStatus() override { return syncStatus_; }
    Observable<std::optional<QString>>& syncErrorCode() override { return syncErrorCode_; }
    Observable<std::optional<QString>>& syncErrorDetail() override { return syncErrorDetail_; }
    Observable<bool>& passwordChangeRequired() override { return passwordChangeRequired_; }
    Observable<std::optional<QString>>& stateWriteFailure() override { return store_->writeFailure(); }
    // The devices last read from the server; none before the first read. Replaced whole.
    Observable<std::optional<std::vector<AccountDevice>>>& deviceList() { return activity_.deviceList(); }
    std::optional<QString> accountLocale() const override { return accountLocale_; }
    std::optional<QString> email() const override;
    std::optional<QString> deviceId() const override;
    std::optional<UtcTime> lastSyncedAt() const override;
    // The server's id of the signed-in account, as text.
    const std::optional<QString>& accountUserId() const { return userId_; }
    // The state as this service holds it; none before `init`.
    const std::optional<AccountState>& state() const { return state_; }

    QCoro::Task<> signIn(const QString& email, const QString& password, const std::optional<QString>& totpCode) override;
    QCoro::Task<> registerAccount(const QString& email, const QString& password) override;
    QCoro::Task<> verifyEmail(const QString& code) override;
    QCoro::Task<> resendCode() override;
    QCoro::Task<> signOut(bool wipeDeviceData) override;
    QCoro::Task<> deleteAccount(const QString& password) override;
    QCoro::Task<> wipeDeviceData() override;
    // --- Sync runs (account_sync_runs.cpp)
    QCoro::Task<> syncNow() override { return syncRuns_.syncNow(); }
    // Completes once no sync run is in progress.
    QCoro::Task<> runsFinished() { return syncRuns_.runsFinished(); }
    void onAppResumed() override { syncRuns_.scheduleSync(true); }
    int retryCount() const { return syncRuns_.retryCount(); }

    // --- Account activity (account_activity.cpp)
    QCoro::Task<std::vector<AccountDevice>> devices() override { return activity_.devices(); }
    QCoro::Task<> revokeDevice(const QString& deviceId) override { return activity_.revokeDevice(deviceId); }
    QCoro::Task<AccountEventsPage> events(qint64 after, int limit) override { return activity_.events(after, limit); }
    QCoro::Task<> reportEvent(const QString& event, const QString& deviceClientId, const QString& deviceName) override
    {
        return activity_.reportEvent(event, deviceClientId, deviceName);
    }
    QCoro::Task<SecurityEventsPage> securityEvents(const SecurityEventsFilter& filter) override
    {
        return activity_.securityEvents(filter);
    }
    QCoro::Task<SecurityEvent> securityEvent(const QString& id) override { return activity_.securityEvent(id); }
    QCoro::Task<SecurityEvent> actOnSecurityEvent(const QString& id, const QString& action) override
    {
        return activity_.actOnSecurityEvent(id, action);
    }
    QCoro::Task<bool> productUpdates() override { return activity_.productUpdates(); }
    QCoro::Task<> setProductUpdates(bool on) override { return activity_.setProductUpdates(on); }
    QCoro::Task<> updateLocale(const QString& code) override { return activity_.updateLocale(code); }
    QCoro::Task<> unregisterPushToken() override { return activity_.unregisterPushToken(); }

    // --- Identity and passkey sign-in (account_identity.cpp)
    QCoro::Task<std::set<SocialProvider>> browserProviders() override { return identity_.browserProviders(); }
    QCoro::Task<GoogleSignInOutcome> signInWithIdentity(SocialIdentity identity, SignInProofs proofs) override
    {
        return identity_.signInWithIdentity(std::move(identity), std::move(proofs));
    }
    std::optional<QString> pendingIdentityEmail() const override { return identity_.pendingEmail(); }
    const std::optional<PendingIdentitySession>& pendingIdentity() const { return identity_.pending(); }
    QCoro::Task<> completeGoogleSignIn(QString masterPassword) override
    {
        return identity_.completeGoogleSignIn(std::move(masterPassword));
    }
    QCoro::Task<> cancelGoogleSignIn() override { return identity_.cancelGoogleSignIn(); }
    QCoro::Task<bool> linkIdentity(QString password, IdentityObtainer obtain) override
    {
        return identity_.linkIdentity(std::move(password), std::move(obtain));
    }
    QCoro::Task<> unlinkProvider(SocialProvider provider, QString password) override
    {
        return identity_.unlinkProvider(provider, std::move(password));
    }
    QCoro::Task<std::set<SocialProvider>> linkedProviders() override { return identity_.linkedProviders(); }
    QCoro::Task<std::optional<GoogleSignInOutcome>> signInWithPasskey(std::shared_ptr<PasskeyPlatform> platform) override
    {
        return identity_.signInWithPasskey(std::move(platform));
    }

    // --- Credentials (account_credentials.cpp)
    QCoro::Task<std::vector<AccountPasskey>> listPasskeys() override { return credentials_.listPasskeys(); }
    QCoro::Task<std::optional<AccountPasskey>> addPasskey(QString password, std::shared_ptr<PasskeyPlatform> platform) override
    {
        return credentials_.addPasskey(std::move(password), std::move(platform));
    }
    QCoro::Task<AccountPasskey> renamePasskey(QString id, QString name) override
    {
        return credentials_.renamePasskey(std::move(id), std::move(name));
    }
    QCoro::Task<> deletePasskey(QString id, QString password) override
    {
        return credentials_.deletePasskey(std::move(id), std::move(password));
    }
    QCoro::Task<bool> totpEnabled() override { return credentials_.totpEnabled(); }
    QCoro::Task<TotpEnrolment> totpEnable(QString password) override { return credentials_.totpEnable(std::move(password)); }
    QCoro::Task<QStringList> totpConfirm(QString code) override { return credentials_.totpConfirm(std::move(code)); }
    QCoro::Task<> totpDisable(TotpDisableProof proof) override { return credentials_.totpDisable(std::move(proof)); }
    QCoro::Task<> recoverStart(QString email) override { return credentials_.recoverStart(std::move(email)); }
    QCoro::Task<> recoverFinish(QString code, QString email, QString newPassword, QString recoveryKey) override
    {
        return credentials_.recoverFinish(std::move(code), std::move(email), std::move(newPassword), std::move(recoveryKey));
    }
    QCoro::Task<QString> rotateRecoveryKey(QString password) override
    {
        return credentials_.rotateRecoveryKey(std::move(password));
    }
    // Whether a renewed recovery key still waits to reach the server.
    bool recoveryKeyUnsent() const { return credentials_.recoveryKeyUnsent(); }

    // Where failed runs are reported; standard error unless replaced.
    std::function<void(const QString&)> errorOutput;
    SyncEngine& syncEngine() { return *sync_; }

    // Appends a step run, in order, when this device is reset (sign-out, wipe).
    void addDeviceResetHook(DeviceResetHook hook) { resetHooks_.push_back(std::move(hook)); }

    // The auth key of the vault's master password once the password opens the vault; the caller
    // sends it and drops it.
    QCoro::Task<SecretBytes> currentAuthKey(QString password);

    // Makes `state` current at once and stores it behind the earlier writes, so that the store
    // sees them in the order they were made.
    QCoro::Task<> writeState(AccountState state);

private:
    // The parts work on the state, the client and the vault as the service itself does.
    friend class AccountActivity;
    friend class AccountCredentials;
    friend class AccountIdentity;
    friend class AccountSyncRuns;

    Json deviceRecord() const;
    // {"current_auth_key": the proof in base64}; the key itself is dropped at once.
    QCoro::Task<Json> proofBody(QString password);
    // A session for an account other than the vault's is given back and refused.
    QCoro::Task<> refuseForeignSession(QString email, std::optional<QString> userId, QString accessToken);
    QCoro::Task<> adoptSession(QString accessToken, QString email, QString refreshToken);
    QCoro::Task<> login(SecretBytes authKey, QString email, KdfParams kdf, QByteArray salt, std::optional<QString> totp,
                        std::optional<SecretBytes> wrapKey);
    void assertVaultIsFor(const QString& email, const std::optional<QString>& id = std::nullopt) const;
    QCoro::Task<> giveBack(QString accessToken);
    static void assertOpensVault(const SecretBytes& wrapKey, const QString& wrappedVaultKey);
    static std::optional<QString> userIdOf(const Json& answer);
    void rememberLocale(const Json& account);
    QCoro::Task<> adoptRotatedTokens(QString accessToken, QString refreshToken);
    QCoro::Task<> handleSessionLost(AccountException error);
    QCoro::Task<> runDeviceResetHooks(bool wipe);
    void dropPendingKey();
    AccountState current() const;

    std::shared_ptr<ApiClient> client_;
    DeviceInfo device_;
    QString languageTag_;
    std::shared_ptr<ConnectivityNetworkMonitor> network_;
    std::shared_ptr<SecureAccountStateStore> store_;
    StoreChannel channel_;
    std::shared_ptr<LocalVault> vault_;

    Observable<AccountStatus> status_{AccountStatus::signedOut};
    Observable<SyncStatus> syncStatus_{SyncStatus::disabled};
    Observable<std::optional<QString>> syncErrorCode_;
    Observable<std::optional<QString>> syncErrorDetail_;
    Observable<bool> passwordChangeRequired_{false};
    std::optional<QString> accountLocale_;
    std::optional<AccountState> state_;
    OnceEvent lastWrite_;
    std::optional<QString> userId_;
    std::optional<SecretBytes> pendingKey_;
    std::vector<DeviceResetHook> resetHooks_;
    std::shared_ptr<SessionClock> clock_;
    std::unique_ptr<SyncEngine> sync_;
    AccountActivity activity_{*this};
    AccountCredentials credentials_{*this};
    AccountIdentity identity_{*this};
    AccountSyncRuns syncRuns_{*this};
    Subscription vaultStatusWatch_;
    Subscription networkWatch_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
