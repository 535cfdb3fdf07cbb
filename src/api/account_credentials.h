#pragma once

// Credentials of the account: passkeys, two-factor codes, recovery with the recovery key, the
// renewal of that key and master-password changes made on this device. A part of the account
// service, which owns it and reaches it on the UI thread.

#include "core/contracts/capabilities.h"

#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace qm {

class AccountServiceImpl;
struct PasswordChangeMaterial;

class AccountCredentials {
public:
    explicit AccountCredentials(AccountServiceImpl& account) : account_(account) {}
    AccountCredentials(const AccountCredentials&) = delete;
    AccountCredentials& operator=(const AccountCredentials&) = delete;

    QCoro::Task<std::vector<AccountPasskey>> listPasskeys();
    QCoro::Task<std::optional<AccountPasskey>> addPasskey(QString password, std::shared_ptr<PasskeyPlatform> platform);
    QCoro::Task<AccountPasskey> renamePasskey(QString id, QString name);
    QCoro::Task<> deletePasskey(QString id, QString password);
    QCoro::Task<bool> totpEnabled();
    QCoro::Task<TotpEnrolment> totpEnable(QString password);
    QCoro::Task<QStringList> totpConfirm(QString code);
    QCoro::Task<> totpDisable(TotpDisableProof proof);
    QCoro::Task<> recoverStart(QString email);
    QCoro::Task<> recoverFinish(QString code, QString email, QString newPassword, QString recoveryKey);
    QCoro::Task<QString> rotateRecoveryKey(QString password);
    QCoro::Task<> forwardPasswordChange(PasswordChangeMaterial material);

    // Whether a renewed recovery key still waits to reach the server.
    bool recoveryKeyUnsent() const { return unsentRecovery_.has_value(); }
    // Sends the renewed recovery key the server has not heard of yet, if any.
    QCoro::Task<> sendUnsentRecoveryKey();
    // The account is let go of: a key still waiting is dropped with its proof.
    void dropUnsentRecoveryKey();

private:
    AccountServiceImpl& account_;
    // A renewed recovery key the server refused or did not hear of, with the proof it needs.
    struct UnsentRecovery {
        QString proof;
        QString wrappedVaultKey;
        QString authKey;
    };
    std::optional<UnsentRecovery> unsentRecovery_;
};

} // namespace qm
