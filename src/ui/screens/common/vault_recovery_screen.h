#pragma once

// Getting back into the vault when the master password is lost: the recovery key reopens the copy
// on this device, or the account server takes a code sent by e-mail, the key and a new password.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include "core/enum_names.h"
#include "providers/provider.h"
#include "ui/screens/common/device_data_dialogs.h"

#include <functional>
#include <optional>

class QLabel;

namespace qm {

class AccountException;
class Failure;
class QmButton;
class QmLinkButton;
class QmStrengthMeter;
class QmTextField;
template <typename T>
class QmSegmented;

enum class RecoveryMode { local, account };

class VaultRecoveryScreen : public QWidget {
    Q_OBJECT
public:
    VaultRecoveryScreen(providers::ProviderContainer& container, RecoveryMode mode, std::optional<QString> email,
                        QWidget* parent = nullptr);
    ~VaultRecoveryScreen() override;

    RecoveryMode mode() const { return mode_; }
    bool codeSent() const { return codeSent_; }
    bool isBusy() const { return busy_; }
    std::optional<QString> generalError() const { return generalError_; }

    QCoro::Task<> sendCode();
    QCoro::Task<> submit();

private:
    void refresh();
    void clearErrors();
    void chooseMode(RecoveryMode mode);
    QString messageFor(const Failure& failure) const;
    bool localPossible() const;

    providers::ProviderContainer& container_;
    RecoveryMode mode_;
    bool codeSent_ = false;
    bool busy_ = false;
    bool sending_ = false;
    std::optional<QString> generalError_;
    std::optional<QString> emailError_;
    std::optional<QString> codeError_;
    std::optional<QString> keyError_;
    std::optional<QString> passwordError_;

    QmSegmented<RecoveryMode>* segmented_ = nullptr;
    QLabel* hint_ = nullptr;
    QWidget* accountFields_ = nullptr;
    QmTextField* email_ = nullptr;
    QWidget* sendBox_ = nullptr;
    QmButton* send_ = nullptr;
    QWidget* sentRow_ = nullptr;
    QLabel* sentText_ = nullptr;
    QmLinkButton* resend_ = nullptr;
    QmTextField* code_ = nullptr;
    QWidget* keyAndPasswordFields_ = nullptr;
    QmTextField* key_ = nullptr;
    QmTextField* password_ = nullptr;
    QmStrengthMeter* meter_ = nullptr;
    QmTextField* confirm_ = nullptr;
    QLabel* general_ = nullptr;
    QmButton* back_ = nullptr;
    QmButton* recover_ = nullptr;
};

// Pushes the recovery screen over the whole window (a short fade unless motion is reduced);
// completes when the screen closes.
QCoro::Task<> showVaultRecovery(providers::ProviderContainer& container, QWidget* context, std::optional<QString> email,
                                RecoveryMode mode);

} // namespace qm

QM_ENUM_NAMES(qm::RecoveryMode, {qm::RecoveryMode::local, "local"}, {qm::RecoveryMode::account, "account"});
