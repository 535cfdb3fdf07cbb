#pragma once

// The alternative sign-in methods under a sign-in or account-creation form: a continue-with button
// per social provider the server offers, the wait for the system browser, the inline second-factor
// code and the follow-up password prompts.

#include <QPointer>
#include <QWidget>

#include "core/contracts/capabilities.h"
#include "core/social_identity.h"
#include "providers/provider.h"
#include "ui/kit/qm_button.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace qm {

class PasskeySignInButton;
class QmElidedLabel;
class QmTextController;
class QmTextField;
class QmWrappedLabel;

// "Apple" or "Google": brand names, the same in every language.
QString socialProviderName(SocialProvider provider);

// Asks for a password in a small modal dialog: the text typed (also when empty), or none when
// cancelled or dismissed. The content carries `fieldKey`, the field "{fieldKey}-field" and the
// confirm button "{fieldKey}-continue".
QCoro::Task<std::optional<QString>> askSocialPassword(QWidget* context, QString body, QString fieldKey, QString title,
                                                      std::optional<QString> confirmLabel = std::nullopt,
                                                      QmButtonVariant confirmVariant = QmButtonVariant::primary,
                                                      std::optional<QString> error = std::nullopt);

class AppLocalizations;
class Failure;
class AccountException;

// The account's master password after a sign-in that needs it, asked again while it is wrong.
struct AccountPasswordPrompt {
    std::function<QString(const AppLocalizations&)> body;
    QString fieldKey;
    std::function<QString(const AppLocalizations&)> signedInToast;
    std::function<QCoro::Task<>(QString)> complete;
    std::function<QCoro::Task<>()> cancel;
    std::function<void(bool)> setBusy;
    // A refusal another password would not mend: its words, for the host to show.
    std::function<void(const Failure&, const AccountException&)> refused;
};

// Asks until the password signs in, the user cancels (then `cancel` runs) or a refusal ends it;
// other failures are thrown. Stops as soon as `alive` is gone.
QCoro::Task<> askAccountPassword(QWidget* host, std::weak_ptr<bool> alive, AccountPasswordPrompt prompt);

class SocialSignInBlock : public QWidget {
    Q_OBJECT
public:
    // `readHostPassword` reads the host form's master-password field (none where the form has
    // none).
    SocialSignInBlock(providers::ProviderContainer& ref, std::function<QString()> readHostPassword, bool enabled,
                      QWidget* parent = nullptr);
    ~SocialSignInBlock() override;

    // False while the host form is busy itself.
    void setHostEnabled(bool enabled);

    bool isBusy() const { return busy_; }
    bool isBrowserWaiting() const { return browserWaiting_; }
    bool isCodeShown() const { return codeShown_; }
    const std::optional<QString>& message() const { return message_; }
    const std::optional<QString>& codeError() const { return codeError_; }
    std::vector<SocialProvider> visibleProviders() const;
    QmButton* providerButton(SocialProvider provider) const;
    QmTextField* codeField() const { return codeField_; }
    QmButton* browserCancelButton() const { return cancelBrowser_; }
    PasskeySignInButton* passkeyButton() const { return passkey_; }

Q_SIGNALS:
    // The block, or its passkey button, started or stopped working.
    void busyChanged(bool busy);

private:
    void check();
    void refresh();
    void setBusy(bool busy);
    bool blockEnabled() const { return enabled_ && !busy_; }
    QString currentKey() const;
    void press(const std::shared_ptr<SocialSignInActions>& actions);
    QCoro::Task<> start(std::shared_ptr<SocialSignInActions> actions, SignInProofs proofs);
    QCoro::Task<> handleFailure(std::shared_ptr<SocialSignInActions> actions, SignInProofs proofs, std::exception_ptr failure);
    QCoro::Task<> askAccountPassword(std::shared_ptr<SocialSignInActions> actions);
    QCoro::Task<> askLinkProof(std::shared_ptr<SocialSignInActions> actions, std::optional<QString> totp,
                               std::optional<QString> error);
    QCoro::Task<> createWithProvider(std::shared_ptr<SocialSignInActions> actions);
    QCoro::Task<> offeredCheck(std::shared_ptr<SocialSignInActions> actions);
    void cancelBrowserWait();

    providers::ProviderContainer& ref_;
    std::function<QString()> readHostPassword_;
    bool enabled_;
    std::vector<std::shared_ptr<SocialSignInActions>> providers_;
    bool passkeys_ = false;

    bool busy_ = false;
    std::shared_ptr<SocialSignInActions> current_;
    bool codeShown_ = false;
    std::optional<QString> codeError_;
    bool browserWaiting_ = false;
    std::optional<QString> message_;
    std::set<SocialProvider> waiting_;
    std::set<SocialProvider> asked_;
    std::optional<QString> keptLinkPassword_;

    QWidget* separator_ = nullptr;
    QmTextController* code_ = nullptr;
    QmTextField* codeField_ = nullptr;
    QWidget* buttons_ = nullptr;
    std::map<SocialProvider, QmButton*> buttonOf_;
    QWidget* waitingRow_ = nullptr;
    QmWrappedLabel* waitingText_ = nullptr;
    QmButton* cancelBrowser_ = nullptr;
    QmWrappedLabel* hint_ = nullptr;
    QmWrappedLabel* messageLabel_ = nullptr;
    PasskeySignInButton* passkey_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
