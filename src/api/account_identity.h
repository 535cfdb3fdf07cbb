#pragma once

// Sign-in with an outside identity or a passkey, the parked sign-in that waits for the master
// password, and linking identities to the signed-in account. A part of the account service,
// reached on the UI thread: a granted session goes to the service's adopter.

#include "api/account_session.h"
#include "core/contracts/capabilities.h"
#include "core/json.h"

#include <QString>

#include <memory>
#include <optional>
#include <set>

namespace qm {

class ApiClient;
class LocalVault;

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

class AccountIdentity final : public AccountIdentityService {
public:
    AccountIdentity(std::shared_ptr<AccountSession> session, std::shared_ptr<ApiClient> client,
                    std::shared_ptr<LocalVault> vault, QString languageTag, SessionAdopter adopt);
    AccountIdentity(const AccountIdentity&) = delete;
    AccountIdentity& operator=(const AccountIdentity&) = delete;
    ~AccountIdentity() override { dropPending(); }

    QCoro::Task<std::set<SocialProvider>> browserProviders() override;
    QCoro::Task<GoogleSignInOutcome> signInWithIdentity(SocialIdentity identity, SignInProofs proofs) override;
    std::optional<QString> pendingIdentityEmail() const override;
    QCoro::Task<> completeGoogleSignIn(QString masterPassword) override;
    QCoro::Task<> cancelGoogleSignIn() override;
    QCoro::Task<bool> linkIdentity(QString password, IdentityObtainer obtain) override;
    QCoro::Task<> unlinkProvider(SocialProvider provider, QString password) override;
    QCoro::Task<std::set<SocialProvider>> linkedProviders() override;
    QCoro::Task<std::optional<GoogleSignInOutcome>> signInWithPasskey(std::shared_ptr<PasskeyPlatform> platform) override;

    const std::optional<PendingIdentitySession>& pending() const { return pending_; }
    // Forgets the parked sign-in, its tokens wiped.
    void dropPending();

private:
    QCoro::Task<GoogleSignInOutcome> finishSignIn(Json answer, std::optional<QString> linkPassword);

    std::shared_ptr<AccountSession> session_;
    std::shared_ptr<ApiClient> client_;
    std::shared_ptr<LocalVault> vault_;
    QString languageTag_;
    SessionAdopter adopt_;
    std::optional<PendingIdentitySession> pending_;
};

} // namespace qm
