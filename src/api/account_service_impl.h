#pragma once

// The account service of the real engine: owns this installation's account state, publishes the
// account and sync status, and registers, verifies and signs in against the account server while
// keeping the local vault's key material and account binding in step.

#include "api/account_state.h"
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

// An identity sign-in that waits for the master password, because this device cannot open the
// account's vault key yet. Its text form never shows tokens or keys.
struct PendingIdentitySession {
    QString email;
    std::optional<QString> userId;
    QString wrappedVaultKey;
    QString accessToken;
    QString refreshToken;

    QString toString() const { return QStringLiteral("_PendingGoogleSession(") + email + QStringLiteral(", redacted)"); }
};

class AccountServiceImpl : public AccountService,
                           public AccountSignInService,
                           public std::enable_shared_from_this<AccountServiceImpl> {
public:
    AccountServiceImpl(std::shared_ptr<ApiClient> client, DeviceInfo device, QString languageTag,
                       std::shared_ptr<ConnectivityNetworkMonitor> network, std::shared_ptr<SecureAccountStateStore> store,
                       StoreChannel channel, std::shared_ptr<LocalVault> vault,
                       std::shared_ptr<SessionClock> clock = std::make_shared<QtSessionClock>());

    static constexpr std::chrono::seconds kDebounce{2};
    static constexpr std::chrono::seconds kFirstRetry{5};
    static constexpr std::chrono::seconds kLongestRetry{300};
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
    // The devices last read from the server; none before the first read. Replaced whole.
    Observable<std::optional<std::vector<AccountDevice>>>& deviceList() { return deviceList_; }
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
    QCoro::Task<> syncNow() override;
    // Completes once no sync run is in progress.
    QCoro::Task<> runsFinished();
    void onAppResumed() override;

    QCoro::Task<std::vector<AccountDevice>> devices() override;
    QCoro::Task<> revokeDevice(const QString& deviceId) override;
    QCoro::Task<AccountEventsPage> events(qint64 after, int limit) override;
    QCoro::Task<> reportEvent(const QString& event, const QString& deviceClientId, const QString& deviceName) override;
    QCoro::Task<SecurityEventsPage> securityEvents(const SecurityEventsFilter& filter) override;
    QCoro::Task<SecurityEvent> securityEvent(const QString& id) override;
    QCoro::Task<SecurityEvent> actOnSecurityEvent(const QString& id, const QString& action) override;
    QCoro::Task<bool> productUpdates() override;
    QCoro::Task<> setProductUpdates(bool on) override;
    QCoro::Task<> updateLocale(const QString& code) override;
    QCoro::Task<> unregisterPushToken() override;
    static constexpr std::chrono::seconds kPushTokenLimit{5};

    // --- Identity and passkey sign-in (account_identity.cpp)
    QCoro::Task<std::set<SocialProvider>> browserProviders() override;
    QCoro::Task<GoogleSignInOutcome> signInWithIdentity(SocialIdentity identity, SignInProofs proofs) override;
    std::optional<QString> pendingIdentityEmail() const override;
    const std::optional<PendingIdentitySession>& pendingIdentity() const { return pending_; }
    QCoro::Task<> completeGoogleSignIn(QString masterPassword) override;
    QCoro::Task<> cancelGoogleSignIn() override;
    QCoro::Task<bool> linkIdentity(QString password, IdentityObtainer obtain) override;
    QCoro::Task<> unlinkProvider(SocialProvider provider, QString password) override;
    QCoro::Task<std::set<SocialProvider>> linkedProviders() override;
    QCoro::Task<std::optional<GoogleSignInOutcome>> signInWithPasskey(std::shared_ptr<PasskeyPlatform> platform) override;

    // --- Credentials (account_credentials.cpp)
    QCoro::Task<std::vector<AccountPasskey>> listPasskeys() override;
    QCoro::Task<std::optional<AccountPasskey>> addPasskey(QString password, std::shared_ptr<PasskeyPlatform> platform) override;
    QCoro::Task<AccountPasskey> renamePasskey(QString id, QString name) override;
    QCoro::Task<> deletePasskey(QString id, QString password) override;
    QCoro::Task<bool> totpEnabled() override;
    QCoro::Task<TotpEnrolment> totpEnable(QString password) override;
    QCoro::Task<QStringList> totpConfirm(QString code) override;
    QCoro::Task<> totpDisable(TotpDisableProof proof) override;
    QCoro::Task<> recoverStart(QString email) override;
    QCoro::Task<> recoverFinish(QString code, QString email, QString newPassword, QString recoveryKey) override;
    QCoro::Task<QString> rotateRecoveryKey(QString password) override;
    // Sends a master-password change to the server while signed in; the vault awaits it before
    // it saves the new wrapping.
    QCoro::Task<> forwardPasswordChange(PasswordChangeMaterial material);
    // Whether a renewed recovery key still waits to reach the server.
    bool recoveryKeyUnsent() const { return unsentRecovery_.has_value(); }

    // Where failed runs are reported; standard error unless replaced.
    std::function<void(const QString&)> errorOutput;
    SyncEngine& syncEngine() { return *sync_; }
    int retryCount() const { return retryCount_; }

    // Appends a step run, in order, when this device is reset (sign-out, wipe).
    void addDeviceResetHook(DeviceResetHook hook) { resetHooks_.push_back(std::move(hook)); }

    // The auth key of the vault's master password once the password opens the vault; the caller
    // sends it and drops it.
    QCoro::Task<SecretBytes> currentAuthKey(QString password);

    // Makes `state` current at once and stores it behind the earlier writes, so that the store
    // sees them in the order they were made.
    QCoro::Task<> writeState(AccountState state);

private:
    Json deviceRecord() const;
    QCoro::Task<GoogleSignInOutcome> finishIdentitySignIn(Json answer, std::optional<QString> linkPassword);
    // {"current_auth_key": the proof in base64}; the key itself is dropped at once.
    QCoro::Task<Json> proofBody(QString password);
    // A session for an account other than the vault's is given back and refused.
    QCoro::Task<> refuseForeignSession(QString email, std::optional<QString> userId, QString accessToken);
    QCoro::Task<> sendUnsentRecoveryKey();
    void dropPendingIdentity();
    QCoro::Task<> adoptSession(QString accessToken, QString email, QString refreshToken);
    QCoro::Task<> login(SecretBytes authKey, QString email, KdfParams kdf, QByteArray salt, std::optional<QString> totp,
                        std::optional<SecretBytes> wrapKey);
    void assertVaultIsFor(const QString& email, const std::optional<QString>& id = std::nullopt) const;
    QCoro::Task<> giveBack(QString accessToken);
    static void assertOpensVault(const SecretBytes& wrapKey, const QString& wrappedVaultKey);
    static std::optional<QString> userIdOf(const Json& answer);
    void rememberLocale(const Json& account);
    void cancelTimers();
    void scheduleSync(bool immediate);
    struct Run;
    std::shared_ptr<Run> runSync();
    QCoro::Task<> doRunSync();
    void scheduleRetry();
    QCoro::Task<bool> vaultMatchesAccount();
    void handleNetwork(bool online);
    void handleVaultStatus(VaultStatus status);
    QString reportSyncFailure(const QString& label, const std::exception& error);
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
    Observable<std::optional<std::vector<AccountDevice>>> deviceList_;
    std::optional<QString> accountLocale_;
    std::optional<AccountState> state_;
    OnceEvent lastWrite_;
    std::optional<QString> userId_;
    std::optional<SecretBytes> pendingKey_;
    std::vector<DeviceResetHook> resetHooks_;
    std::optional<PendingIdentitySession> pending_;
    // A renewed recovery key the server refused or did not hear of, with the proof it needs.
    struct UnsentRecovery {
        QString proof;
        QString wrappedVaultKey;
        QString authKey;
    };
    std::optional<UnsentRecovery> unsentRecovery_;
    std::shared_ptr<SessionClock> clock_;
    std::unique_ptr<SyncEngine> sync_;
    Subscription debounce_;
    Subscription retry_;
    int retryCount_ = 0;
    bool deferred_ = false;
    std::shared_ptr<Run> running_;
    Subscription vaultStatusWatch_;
    Subscription networkWatch_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
