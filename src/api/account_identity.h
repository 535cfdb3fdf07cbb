#pragma once

// Sign-in with an outside identity or a passkey, the parked sign-in that waits for the master
// password, and linking identities to the signed-in account. A part of the account service,
// which owns it and reaches it on the UI thread.

#include "core/contracts/capabilities.h"
#include "core/json.h"

#include <QString>

#include <memory>
#include <optional>
#include <set>

namespace qm {

class AccountServiceImpl;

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

class AccountIdentity {
public:
    using IdentityObtainer = AccountSignInService::IdentityObtainer;

    explicit AccountIdentity(AccountServiceImpl& account) : account_(account) {}
    AccountIdentity(const AccountIdentity&) = delete;
    AccountIdentity& operator=(const AccountIdentity&) = delete;
    ~AccountIdentity() { dropPending(); }

    QCoro::Task<std::set<SocialProvider>> browserProviders();
    QCoro::Task<GoogleSignInOutcome> signInWithIdentity(SocialIdentity identity, SignInProofs proofs);
    const std::optional<PendingIdentitySession>& pending() const { return pending_; }
    std::optional<QString> pendingEmail() const;
    QCoro::Task<> completeGoogleSignIn(QString masterPassword);
    QCoro::Task<> cancelGoogleSignIn();
    QCoro::Task<bool> linkIdentity(QString password, IdentityObtainer obtain);
    QCoro::Task<> unlinkProvider(SocialProvider provider, QString password);
    QCoro::Task<std::set<SocialProvider>> linkedProviders();
    QCoro::Task<std::optional<GoogleSignInOutcome>> signInWithPasskey(std::shared_ptr<PasskeyPlatform> platform);
    // Forgets the parked sign-in, its tokens wiped.
    void dropPending();

private:
    QCoro::Task<GoogleSignInOutcome> finishSignIn(Json answer, std::optional<QString> linkPassword);

    AccountServiceImpl& account_;
    std::optional<PendingIdentitySession> pending_;
};

} // namespace qm
