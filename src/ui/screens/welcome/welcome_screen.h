#pragma once

// The first page on a device without a vault: keep everything here, create an account or sign in;
// and the sign-in form of an existing account.

#include "l10n/generated/app_localizations.h"
#include "providers/provider.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_interactive.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <optional>

namespace qm {

class QmButton;
class QmTextController;
class QmTextField;

// The text a failed sign-in shows.
QString signInErrorText(const AppLocalizations& l10n, std::exception_ptr failure);

// One choice of the welcome page: icon, title over body, chevron; disabled without an action.
class WelcomeChoiceCard : public QmInteractive {
    Q_OBJECT
public:
    WelcomeChoiceCard(QmIcon icon, QString title, QString body, Callback onTap, QWidget* parent = nullptr);
    const QString& title() const { return title_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintContent(QPainter& painter, const QmInteractionState& state) override;

private:
    QmIcon icon_;
    QString title_;
    QString body_;
};

class WelcomeScreen : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeScreen(providers::ProviderContainer& container, QWidget* parent = nullptr);
    QList<WelcomeChoiceCard*> choices() const;
};

class QmLinkButton;
class SocialSignInBlock;

class WelcomeSignInScreen : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeSignInScreen(providers::ProviderContainer& container, QWidget* parent = nullptr);
    ~WelcomeSignInScreen() override;

    bool isBusy() const { return busy_; }
    SocialSignInBlock* socialBlock() const { return social_; }
    bool isCodeShown() const { return codeShown_; }
    const std::optional<QString>& error() const { return error_; }
    // Where the error is shown: under the field it is about, or for the whole form (the network,
    // the server) above the buttons.
    enum class ErrorPlace { email, password, code, form };
    ErrorPlace errorPlace() const { return errorPlace_; }
    QCoro::Task<> submit();

private:
    void refresh();

    providers::ProviderContainer& container_;
    bool busy_ = false;
    // The social sign-in below the form is working: the form waits meanwhile.
    bool socialBusy_ = false;
    bool codeShown_ = false;
    std::optional<QString> error_;
    ErrorPlace errorPlace_ = ErrorPlace::password;
    QWidget* formError_ = nullptr;
    QmTextController* email_;
    QmTextController* password_;
    QmTextController* code_;
    QmTextField* emailField_ = nullptr;
    QmTextField* passwordField_ = nullptr;
    QmTextField* codeField_ = nullptr;
    QmButton* back_ = nullptr;
    QmButton* signIn_ = nullptr;
    QmLinkButton* recovery_ = nullptr;
    SocialSignInBlock* social_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
