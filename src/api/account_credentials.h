#pragma once

// Credentials of the account: passkeys, two-factor codes, recovery with the recovery key, the
// renewal of that key and master-password changes made on this device. A part of the account
// service, reached on the UI thread: the session a recovery grants goes to the service's adopter.

#include "api/account_session.h"
#include "core/contracts/capabilities.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

class ApiClient;
class LocalVault;
struct PasswordChangeMaterial;

class AccountCredentials final : public AccountCredentialService {
public:
    // `syncLater` asks for a sync run after the debounce.
    AccountCredentials(std::shared_ptr<AccountSession> session, std::shared_ptr<ApiClient> client,
                       std::shared_ptr<LocalVault> vault, QString deviceName, SessionAdopter adopt,
                       std::function<void()> syncLater);
    AccountCredentials(const AccountCredentials&) = delete;
    AccountCredentials& operator=(const AccountCredentials&) = delete;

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
    QCoro::Task<> forwardPasswordChange(PasswordChangeMaterial material);

    // Whether a renewed recovery key still waits to reach the server.
    bool recoveryKeyUnsent() const { return unsentRecovery_.has_value(); }
    // Sends the renewed recovery key the server has not heard of yet, if any.
    QCoro::Task<> sendUnsentRecoveryKey();
    // The account is let go of: a key still waiting is dropped with its proof.
    void dropUnsentRecoveryKey();

private:
    bool signedIn() const;

    std::shared_ptr<AccountSession> session_;
    std::shared_ptr<ApiClient> client_;
    std::shared_ptr<LocalVault> vault_;
    QString deviceName_;
    SessionAdopter adopt_;
    std::function<void()> syncLater_;
    // A renewed recovery key the server refused or did not hear of, with the proof it needs.
    struct UnsentRecovery {
        QString proof;
        QString wrappedVaultKey;
        QString authKey;
    };
    std::optional<UnsentRecovery> unsentRecovery_;
};

} // namespace qm
