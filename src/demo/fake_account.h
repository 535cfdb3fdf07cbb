#pragma once

// The demo account and the sign-in capabilities around it. Nothing leaves the process and no real
// cryptography is done: the demo vault's master password is the only password, and one fixed
// six-digit code the only one-time code, that these fakes accept.

#include "core/contracts/account_service.h"
#include "core/contracts/capabilities.h"
#include "core/contracts/engine_services.h"
#include "core/contracts/passkey_platform.h"
#include "core/session_clock.h"

#include <chrono>
#include <memory>

namespace qm {

class FakeVaultRepository;

// The fixed values of the demo's sign-in flows.
namespace FakeAccountValues {
// The one-time code accepted wherever one is asked.
inline const QString kCode = QStringLiteral("804915");
inline const QString kDeviceId = QStringLiteral("dev-1");
// The demo person's address for passkey and social sign-in.
inline const QString kDemoUserEmail = QStringLiteral("camille@example.com");
// The account name of the two-factor URI when the account has no e-mail.
inline const QString kTotpPlaceholderEmail = QStringLiteral("demo@example.com");
inline const QString kTotpSecret = QStringLiteral("TNQ6RZ2KWLM4VCXB7HAYGE5DOSUJFIP3");
// The demo account's address when the build sets none.
inline const QString kFallbackAccountEmail = QStringLiteral("demo@example.org");
QStringList backupCodes();
} // namespace FakeAccountValues

class FakeAccountService final : public AccountService, public std::enable_shared_from_this<FakeAccountService> {
public:
    // `demoAccountEmail`: the address the sign-in forms enter demo mode with.
    FakeAccountService(std::shared_ptr<FakeVaultRepository> vault, QString demoAccountEmail,
                       std::shared_ptr<SessionClock> clock);

    QCoro::Task<> init() override;
    Observable<AccountStatus>& status() override { return status_; }
    Observable<SyncStatus>& syncStatus() override { return syncStatus_; }
    Observable<std::optional<QString>>& syncErrorCode() override { return syncErrorCode_; }
    Observable<std::optional<QString>>& syncErrorDetail() override { return syncErrorDetail_; }
    Observable<bool>& passwordChangeRequired() override { return passwordChangeRequired_; }
    // The demo keeps nothing, so it has nothing to fail to store.
    Observable<std::optional<QString>>& stateWriteFailure() override { return stateWriteFailure_; }
    std::optional<QString> accountLocale() const override { return locale_; }
    std::optional<QString> email() const override { return email_; }
    std::optional<QString> deviceId() const override { return FakeAccountValues::kDeviceId; }
    std::optional<UtcTime> lastSyncedAt() const override { return lastSyncedAt_; }

    QCoro::Task<> signIn(const QString& email, const QString& password, const std::optional<QString>& totpCode) override;
    QCoro::Task<> registerAccount(const QString& email, const QString& password) override;
    QCoro::Task<> verifyEmail(const QString& code) override;
    QCoro::Task<> resendCode() override;
    QCoro::Task<> signOut(bool wipeDeviceData) override;
    QCoro::Task<> deleteAccount(const QString& password) override;
    QCoro::Task<> wipeDeviceData() override;
    QCoro::Task<> syncNow() override;
    void onAppResumed() override {}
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

    // Demo drivers, immediate.
    // Signed in as the demo account.
    void signInForTests();
    void driveSignedIn(const QString& email);
    void driveSync(SyncStatus status, std::optional<QString> errorCode = std::nullopt);
    void setSecondFactorRequired(bool required) { secondFactorRequired_ = required; }
    // The lists the pages are cut from; no demo flow fills them.
    void setSecurityEvents(std::vector<SecurityEvent> events) { securityEvents_ = std::move(events); }
    void setAccountEvents(std::vector<AccountEvent> events) { accountEvents_ = std::move(events); }
    // Ids of security events to open; nothing is ever sent on it.
    const std::shared_ptr<TextStream>& securityEventIds() const { return securityEventIds_; }

    // The checks the capability fakes share.
    FakeVaultRepository& vault() { return *vault_; }
    SessionClock& clock() { return *clock_; }
    // "unauthenticated" unless signed in.
    void requireSignedIn() const;
    // "network" while the sync is offline.
    void requireOnline() const;
    // The password is the demo vault's master password.
    bool passwordMatches(const QString& password) const;

private:
    QCoro::Task<> wait(std::chrono::milliseconds delay);
    void enterSignedIn(std::optional<QString> email);

    std::shared_ptr<FakeVaultRepository> vault_;
    QString demoAccountEmail_;
    std::shared_ptr<SessionClock> clock_;
    Observable<AccountStatus> status_{AccountStatus::signedOut};
    Observable<SyncStatus> syncStatus_{SyncStatus::disabled};
    Observable<std::optional<QString>> syncErrorCode_;
    Observable<std::optional<QString>> syncErrorDetail_;
    Observable<bool> passwordChangeRequired_{false};
    Observable<std::optional<QString>> stateWriteFailure_;
    std::optional<QString> email_;
    std::optional<UtcTime> lastSyncedAt_;
    std::vector<AccountDevice> devices_;
    bool secondFactorRequired_ = true;
    std::optional<QString> locale_ = QStringLiteral("fr");
    std::vector<AccountEvent> accountEvents_;
    bool productUpdates_ = false;
    std::vector<SecurityEvent> securityEvents_;
    std::shared_ptr<TextStream> securityEventIds_ = std::make_shared<TextStream>();
};

class FakeTotpActions final : public TotpActions, public std::enable_shared_from_this<FakeTotpActions> {
public:
    explicit FakeTotpActions(std::shared_ptr<FakeAccountService> account) : account_(std::move(account)) {}

    QCoro::Task<bool> isEnabled() override;
    QCoro::Task<TotpEnrolment> enable(QString password) override;
    QCoro::Task<QStringList> confirm(QString code) override;
    QCoro::Task<> disable(TotpDisableProof proof) override;

    // "otpauth://totp/Quillmere:<e-mail>?secret=…&issuer=Quillmere&algorithm=SHA1&digits=6&period=30".
    static QString enrolmentUri(const std::optional<QString>& email);

private:
    std::shared_ptr<FakeAccountService> account_;
    bool enabled_ = false;
    bool enrolling_ = false;
};

class FakeRecoveryActions final : public RecoveryActions, public std::enable_shared_from_this<FakeRecoveryActions> {
public:
    FakeRecoveryActions(std::shared_ptr<FakeVaultRepository> vault, std::shared_ptr<FakeAccountService> account)
        : vault_(std::move(vault)), account_(std::move(account))
    {
    }

    bool hasLocalRecovery() const override { return true; }
    QCoro::Task<> recoverLocal(QString newMasterPassword, QString recoveryKey) override;
    QCoro::Task<> recoverAccountStart(QString email) override;
    QCoro::Task<> recoverAccount(QString emailCode, QString email, QString newMasterPassword, QString recoveryKey) override;
    QCoro::Task<QString> rotateRecoveryKey(QString password) override;

private:
    std::shared_ptr<FakeVaultRepository> vault_;
    std::shared_ptr<FakeAccountService> account_;
};

class FakePasskeyActions final : public PasskeyActions, public std::enable_shared_from_this<FakePasskeyActions> {
public:
    FakePasskeyActions(std::shared_ptr<FakeAccountService> account, std::shared_ptr<FakeVaultRepository> vault);

    std::optional<QString> pendingEmail() const override { return std::nullopt; }
    QCoro::Task<std::optional<GoogleSignInOutcome>> signIn() override;
    QCoro::Task<> completePassword(QString masterPassword) override;
    QCoro::Task<> cancel() override;
    QCoro::Task<std::vector<AccountPasskey>> list() override;
    QCoro::Task<std::optional<AccountPasskey>> add(QString masterPassword) override;
    QCoro::Task<AccountPasskey> rename(QString id, QString name) override;
    QCoro::Task<> remove(QString id, QString masterPassword) override;

private:
    std::shared_ptr<FakeAccountService> account_;
    std::shared_ptr<FakeVaultRepository> vault_;
    std::vector<AccountPasskey> passkeys_;
    int nextNumber_ = 2;
};

// Which outcome a demo social sign-in has. Only the first is ever chosen by the demo; the others
// exist for the screens' other paths.
enum class FakeGoogleScenario {
    existingSameVault,
    // Asks for the master password when this device has no vault yet.
    newDevice,
    // Always asks for the master password.
    passwordAlways,
    // Refused with "conflict".
    conflicting,
};

class FakeGoogleSignInActions final : public SocialSignInActions, public std::enable_shared_from_this<FakeGoogleSignInActions> {
public:
    FakeGoogleSignInActions(std::shared_ptr<FakeAccountService> account, std::shared_ptr<FakeVaultRepository> vault,
                            SocialProvider provider = SocialProvider::google);

    SocialProvider provider() const override { return provider_; }
    bool usesBrowser() const override { return false; }
    std::optional<QString> pendingEmail() const override { return pendingEmail_; }
    std::optional<QString> linkEmail() const override { return FakeAccountValues::kDemoUserEmail; }
    QCoro::Task<bool> offeredByServer() override;
    QCoro::Task<std::optional<GoogleSignInOutcome>> signIn(SignInProofs proofs) override;
    QCoro::Task<> completePassword(QString masterPassword) override;
    QCoro::Task<> cancel() override;
    void cancelBrowser() override {}
    QCoro::Task<bool> link(QString password) override;
    QCoro::Task<> unlink(QString password) override;
    QCoro::Task<bool> isLinked() override;

    void setScenario(FakeGoogleScenario scenario) { scenario_ = scenario; }

private:
    std::shared_ptr<FakeAccountService> account_;
    std::shared_ptr<FakeVaultRepository> vault_;
    SocialProvider provider_;
    bool linked_ = false;
    std::optional<QString> pendingEmail_;
    FakeGoogleScenario scenario_ = FakeGoogleScenario::existingSameVault;
};

// The demo's platform authenticator: always there, answers every request with a placeholder
// assertion, never registers a passkey.
class FakePasskeySheet final : public PasskeyPlatform {
public:
    static inline const QString kCredentialId = QStringLiteral("ZGVtby1wYXNza2V5");

    QCoro::Task<std::optional<Json>> registerCredential(Json options) override;
    QCoro::Task<std::optional<Json>> authenticate(Json options) override;
    bool available() const override { return true; }
};

} // namespace qm
