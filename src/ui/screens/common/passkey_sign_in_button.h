#pragma once

// Sign-in with a passkey of the platform authenticator: one button, its message line and, when
// this device must open the account's vault, the prompt for the account's master password.

#include <QWidget>

#include "providers/provider.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace qm {

class AppLocalizations;
class PasskeyActions;
class QmButton;
class QmWrappedLabel;

// The words for a passkey or passkey sign-in failure code.
QString passkeyErrorMessage(const AppLocalizations& l10n, const QString& code);

class PasskeySignInButton : public QWidget {
    Q_OBJECT
public:
    // Takes no space without passkey support.
    PasskeySignInButton(providers::ProviderContainer& ref, bool enabled, QWidget* parent = nullptr);
    ~PasskeySignInButton() override;

    void setHostEnabled(bool enabled);
    bool isBusy() const { return busy_; }
    const std::optional<QString>& message() const { return message_; }
    QmButton* button() const { return button_; }

Q_SIGNALS:
    // The sign-in started or stopped working.
    void busyChanged(bool busy);

private:
    void refresh();
    void setBusy(bool busy);
    QCoro::Task<> start(std::shared_ptr<PasskeyActions> actions);
    QCoro::Task<> askAccountPassword(std::shared_ptr<PasskeyActions> actions);

    providers::ProviderContainer& ref_;
    std::shared_ptr<PasskeyActions> actions_;
    bool enabled_;
    bool busy_ = false;
    std::optional<QString> message_;
    QmButton* button_ = nullptr;
    QmWrappedLabel* messageLabel_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
