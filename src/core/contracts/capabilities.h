#pragma once

// Optional engine features that the interface reaches through small contracts: social and passkey
// sign-in, two-factor codes, recovery, and installing a key on a host. The real engine fills them
// with thin adapters over its services; the demo engine with fakes.

#include "core/contracts/account_records.h"
#include "core/contracts/passkey_platform.h"
#include "core/contracts/session_records.h"
#include "core/social_identity.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace qm {

class TerminalSession;
struct SshKeyItem;

// How a social or passkey sign-in ended.
enum class GoogleSignInOutcome {
    signedIn,
    // The account exists and this device must first prove the master password.
    passwordRequired,
};

// More proof for a sign-in that the server asked for; any of them given makes it a second step.
struct SignInProofs {
    std::optional<QString> linkPassword;
    std::optional<QString> masterPassword;
    std::optional<QString> totp;

    bool any() const { return linkPassword || masterPassword || totp; }
};

// What turning two-factor sign-in off needs: both named, so that the two texts cannot be swapped.
struct TotpDisableProof {
    QString code;
    QString password;
};

// What the capability adapters use of the account service to sign in with an outside identity
// or a passkey and to link identities. Failures are `AccountException`s.
class AccountIdentityService {
public:
    // Gives an identity, or none when the user cancelled.
    using IdentityObtainer = std::function<QCoro::Task<std::optional<SocialIdentity>>()>;

    virtual ~AccountIdentityService() = default;

    // The providers that the server offers for browser sign-in.
    virtual QCoro::Task<std::set<SocialProvider>> browserProviders() = 0;
    virtual QCoro::Task<GoogleSignInOutcome> signInWithIdentity(SocialIdentity identity, SignInProofs proofs) = 0;
    // The e-mail of the identity sign-in that waits for the master password.
    virtual std::optional<QString> pendingIdentityEmail() const = 0;
    virtual QCoro::Task<> completeGoogleSignIn(QString masterPassword) = 0;
    // Drops the pending identity sign-in and gives its session back to the server.
    virtual QCoro::Task<> cancelGoogleSignIn() = 0;
    // Proves the password, obtains an identity and links it; false when obtaining was cancelled.
    virtual QCoro::Task<bool> linkIdentity(QString password, IdentityObtainer obtain) = 0;
    virtual QCoro::Task<> unlinkProvider(SocialProvider provider, QString password) = 0;
    virtual QCoro::Task<std::set<SocialProvider>> linkedProviders() = 0;

    virtual QCoro::Task<std::optional<GoogleSignInOutcome>> signInWithPasskey(std::shared_ptr<PasskeyPlatform> platform) = 0;
};

// What the capability adapters use of the account service for its credentials: passkeys,
// two-factor codes and account recovery. Failures are `AccountException`s.
class AccountCredentialService {
public:
    virtual ~AccountCredentialService() = default;

    virtual QCoro::Task<std::vector<AccountPasskey>> listPasskeys() = 0;
    virtual QCoro::Task<std::optional<AccountPasskey>> addPasskey(QString password,
                                                                  std::shared_ptr<PasskeyPlatform> platform) = 0;
    virtual QCoro::Task<AccountPasskey> renamePasskey(QString id, QString name) = 0;
    virtual QCoro::Task<> deletePasskey(QString id, QString password) = 0;

    virtual QCoro::Task<bool> totpEnabled() = 0;
    virtual QCoro::Task<TotpEnrolment> totpEnable(QString password) = 0;
    virtual QCoro::Task<QStringList> totpConfirm(QString code) = 0;
    virtual QCoro::Task<> totpDisable(TotpDisableProof proof) = 0;

    virtual QCoro::Task<> recoverStart(QString email) = 0;
    virtual QCoro::Task<> recoverFinish(QString code, QString email, QString newPassword, QString recoveryKey) = 0;
    virtual QCoro::Task<QString> rotateRecoveryKey(QString password) = 0;
};

// Sign-in with a Google or Apple identity.
class SocialSignInActions {
public:
    virtual ~SocialSignInActions() = default;

    virtual SocialProvider provider() const = 0;
    virtual bool usesBrowser() const = 0;
    // The e-mail of the sign-in that waits for the master password.
    virtual std::optional<QString> pendingEmail() const = 0;
    // The e-mail of the account that the last identity belongs to, when the server said so.
    virtual std::optional<QString> linkEmail() const = 0;
    // Whether the account server offers this provider; never fails.
    virtual QCoro::Task<bool> offeredByServer() = 0;
    // None: the user cancelled in the browser.
    virtual QCoro::Task<std::optional<GoogleSignInOutcome>> signIn(SignInProofs proofs) = 0;
    virtual QCoro::Task<> completePassword(QString masterPassword) = 0;
    virtual QCoro::Task<> cancel() = 0;
    // Cancels the browser flow that waits for its return.
    virtual void cancelBrowser() = 0;
    // Links this provider to the signed-in account; false when the user cancelled.
    virtual QCoro::Task<bool> link(QString password) = 0;
    virtual QCoro::Task<> unlink(QString password) = 0;
    virtual QCoro::Task<bool> isLinked() = 0;
};

// Passkeys of the account and sign-in with one.
class PasskeyActions {
public:
    virtual ~PasskeyActions() = default;

    virtual std::optional<QString> pendingEmail() const = 0;
    // None: the user cancelled the platform dialog.
    virtual QCoro::Task<std::optional<GoogleSignInOutcome>> signIn() = 0;
    virtual QCoro::Task<> completePassword(QString masterPassword) = 0;
    virtual QCoro::Task<> cancel() = 0;
    virtual QCoro::Task<std::vector<AccountPasskey>> list() = 0;
    // None: the user cancelled the platform dialog.
    virtual QCoro::Task<std::optional<AccountPasskey>> add(QString masterPassword) = 0;
    virtual QCoro::Task<AccountPasskey> rename(QString id, QString name) = 0;
    virtual QCoro::Task<> remove(QString id, QString masterPassword) = 0;
};

// Two-factor codes of the account.
class TotpActions {
public:
    virtual ~TotpActions() = default;

    virtual QCoro::Task<bool> isEnabled() = 0;
    virtual QCoro::Task<TotpEnrolment> enable(QString password) = 0;
    // The recovery codes.
    virtual QCoro::Task<QStringList> confirm(QString code) = 0;
    virtual QCoro::Task<> disable(TotpDisableProof proof) = 0;
};

// Recovery of the local vault and of the account.
class RecoveryActions {
public:
    virtual ~RecoveryActions() = default;

    virtual bool hasLocalRecovery() const = 0;
    virtual QCoro::Task<> recoverLocal(QString newMasterPassword, QString recoveryKey) = 0;
    virtual QCoro::Task<> recoverAccountStart(QString email) = 0;
    virtual QCoro::Task<> recoverAccount(QString emailCode, QString email, QString newMasterPassword,
                                         QString recoveryKey) = 0;
    // The new recovery key.
    virtual QCoro::Task<QString> rotateRecoveryKey(QString password) = 0;
};

struct KeyInstallResult {
    KeyInstallOutcome outcome = KeyInstallOutcome::failed;
    std::optional<QString> detail;

    friend bool operator==(const KeyInstallResult&, const KeyInstallResult&) = default;
};

// A session that can add a public key to its host's authorized keys: the engine's SSH sessions.
class PublicKeyInstallTarget {
public:
    virtual ~PublicKeyInstallTarget() = default;

    // Adds the key line once; never throws.
    virtual QCoro::Task<KeyInstallResult> installKey(QString publicKeyLine) = 0;
};

// Installs a key's public half on the host of a session.
class KeyInstaller {
public:
    virtual ~KeyInstaller() = default;

    virtual QCoro::Task<KeyInstallResult> install(std::shared_ptr<const SshKeyItem> key,
                                                  std::shared_ptr<TerminalSession> session) = 0;
};

} // namespace qm

QM_ENUM_NAMES(qm::GoogleSignInOutcome, {qm::GoogleSignInOutcome::signedIn, "signedIn"},
              {qm::GoogleSignInOutcome::passwordRequired, "passwordRequired"});
