/*
 * Shows the passkey button with an error line below it and runs the sign-in as a coroutine. A
 * press calls start(), which awaits the outcome and then shows a toast, hands over to the account
 * password prompt, or turns a failure into message_. The state lives in enabled_, busy_ and
 * message_, and refresh() copies it to the widgets. The widget can be destroyed while start()
 * waits, so start() watches alive_, which expires with the widget, before it touches members
 * again.
 */
#include "ui/screens/common/passkey_sign_in_button.h"

#include "core/contracts/capabilities.h"
#include "core/contracts/exceptions.h"
#include "l10n/generated/app_localizations.h"
#include "ui/kit/error_text.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_toasts.h"
#include "ui/kit/settled.h"
#include "ui/screens/common/device_data_dialogs.h"
#include "ui/screens/common/social_sign_in_block.h"
#include "ui/state/providers.h"

#include <QPointer>
#include <QVBoxLayout>

namespace qm {

namespace {

// Bounds the button only; the message line below it gets no limit of its own.
constexpr int kMaxWidth = 360;

QmIcon keyIcon()
{
    static const QmIcon icon =
        QmIcon::stroked(QStringLiteral("M14.5 4a5.5 5.5 0 1 1-5.2 7.3L3 17.5V21h3.5v-2h2v-2h2l1.3-1.3A5.5 5.5 0 0 1 14.5 4zM16 8.5h.01"));
    return icon;
}

} // namespace

// Tests the platform codes first, then wraps the code in an AccountException so that failureText()
// can choose among the worded cases. Refused credentials and a missing account get the same words.
QString passkeyErrorMessage(const AppLocalizations& l10n, const QString& code)
{
    const auto is = [&code](std::initializer_list<const char*> codes) {
        for (const char* c : codes) {
            if (code == QLatin1String(c)) {
                return true;
            }
        }
        return false;
    };
    // The platform's failures arrive as "passkey_" and its code, which no account member names.
    if (is({"passkey_no_credential"})) {
        return l10n.passkeyNoCredential();
    }
    if (is({"passkey_domain", "passkey_unsupported"})) {
        return l10n.passkeyDomain();
    }
    if (is({"passkey_excluded"})) {
        return l10n.passkeyExcluded();
    }
    if (is({"passkey_timeout", "passkey_failed"})) {
        return l10n.passkeyFailed();
    }
    // A passkey the server does not know opens no account; past the few refusals a passkey meets,
    // the code is shown as it came.
    return failureText(l10n, Failure(std::make_exception_ptr(AccountException(code))),
                       worded(AccountError::invalidCredentials, l10n.passkeyUnknown()),
                       worded(AccountError::notFound, l10n.passkeyUnknown()),
                       worded(AccountError::emailUnverified, l10n.passkeyFailed()),
                       worded(AccountError::totpSetupRequired, l10n.loginTotpSetupRequired()),
                       worded(AccountError::rateLimited, l10n.accountRateLimited()),
                       worded(AccountError::network, l10n.accountNetwork()), genericWithCode<AccountError>(l10n));
}

// The actions are read once, so a provider value that changes later does not reach this button.
// Null actions hide the whole block.
PasskeySignInButton::PasskeySignInButton(providers::ProviderContainer& ref, bool enabled, QWidget* parent)
    : QWidget(parent), ref_(ref), actions_(ref.read(passkeyActionsProvider)), enabled_(enabled)
{
    setObjectName(QStringLiteral("passkey-sign-in-block"));
    const AppLocalizations& l10n = kitL10n(parent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    button_ = new QmButton(l10n.actionSignInWithPasskey(), QmButtonVariant::secondary, this);
    button_->setObjectName(QStringLiteral("passkey-sign-in"));
    button_->setIcon(keyIcon());
    button_->setExpand(true);
    button_->setMaximumWidth(kMaxWidth);
    // Kept for the button's life: refresh() greys it out while busy or while the host is not enabled.
    // Without passkey support it gets no action and stays off.
    if (actions_) {
        button_->setOnPressed([this] { start(actions_); });
    }
    column->addWidget(button_);
    messageLabel_ = new QmWrappedLabel(QString(), [](const Qm& t) {
        QmTextStyle style = t.type.small();
        style.color = t.colors.danger;
        return style;
    }, this);
    messageLabel_->setObjectName(QStringLiteral("passkey-error"));
    column->addWidget(messageLabel_);
    setVisible(actions_ != nullptr);
    refresh();
}

PasskeySignInButton::~PasskeySignInButton()
{
    *alive_ = false;
}

void PasskeySignInButton::setHostEnabled(bool enabled)
{
    if (enabled_ != enabled) {
        enabled_ = enabled;
        refresh();
    }
}

// Setting message_, busy_ or enabled_ changes nothing on screen until this runs. A host enabled
// during a sign-in still leaves the button off, because busy_ wins.
void PasskeySignInButton::refresh()
{
    button_->setBusy(busy_);
    button_->setSurfaceEnabled(enabled_ && !busy_);
    messageLabel_->setText(message_.value_or(QString()));
    messageLabel_->setVisible(message_.has_value());
}

// Signals real changes only: two calls with false in a row emit at most once. The refresh runs
// either way, so a call that changes nothing still brings a new message_ to the screen.
void PasskeySignInButton::setBusy(bool busy)
{
    if (busy_ != busy) {
        busy_ = busy;
        Q_EMIT busyChanged(busy);
    }
    refresh();
}

// Takes the actions by value so that the coroutine frame keeps them alive even when the button,
// and its own pointer to them, is gone.
QCoro::Task<> PasskeySignInButton::start(std::shared_ptr<PasskeyActions> actions)
{
    std::weak_ptr<bool> alive = alive_;
    // Cleared before setBusy(), whose refresh then removes the error of the previous try.
    message_.reset();
    setBusy(true);
    std::exception_ptr failure;
    try {
        auto signingIn = actions->signIn();
        const std::optional<GoogleSignInOutcome> outcome = co_await signingIn;
        if (alive.expired()) {
            co_return;
        }
        // Any other outcome, an empty one included, shows nothing and just releases the button
        // below.
        if (outcome == GoogleSignInOutcome::signedIn) {
            QmToasts::show(this, kitL10n(this).passkeySignedInToast());
        } else if (outcome == GoogleSignInOutcome::passwordRequired) {
            // The button stops being busy while the prompt waits for typing; the prompt reports
            // its own work through its setBusy callback.
            setBusy(false);
            auto asking = askAccountPassword(actions);
            co_await asking;
        }
    } catch (...) {
        // A handler cannot contain co_await, and the wipe offer below needs one, so the failure is
        // kept and dealt with after the block.
        failure = std::current_exception();
    }
    // Needed again here: a failure skips the check inside the try block, and the password prompt
    // is a further wait.
    if (alive.expired()) {
        co_return;
    }
    if (failure) {
        const Failure caught(failure);
        if (const auto* refused = caught.as<AccountException>()) {
            if (isDeviceOtherAccount(*refused)) {
                setBusy(false);
                // The retry may be called after the button is destroyed; the guarded pointer then
                // makes it do nothing.
                QPointer<PasskeySignInButton> self(this);
                std::function<QCoro::Task<>()> retry = [self, actions]() -> QCoro::Task<> {
                    if (self) {
                        auto again = self->start(actions);
                        co_await again;
                    }
                };
                auto offering = offerWipeForOtherAccount(this, ref_, retry);
                auto settling = settle(alive, std::move(offering), [](bool) {}, [this](const Failure& other) {
                    message_ = other.as<AccountException>() ? passkeyErrorMessage(kitL10n(this), other.as<AccountException>()->code())
                                                             : failureText(kitL10n(this), other);
                });
                const bool shown = co_await settling;
                if (!shown) {
                    co_return;
                }
            } else {
                message_ = passkeyErrorMessage(kitL10n(this), refused->code());
            }
        } else {
            // Something thrown that is not a std::exception has no text to show, so the generic
            // message gets an empty one.
            const auto* other = caught.as<std::exception>();
            message_ = kitL10n(this).errorGeneric(other != nullptr ? QString::fromUtf8(other->what()) : QString());
        }
    }
    // Also the step that shows a message_ set above, through the refresh, even when busy_ was
    // already false.
    setBusy(false);
}

QCoro::Task<> PasskeySignInButton::askAccountPassword(std::shared_ptr<PasskeyActions> actions)
{
    AccountPasswordPrompt prompt;
    // The address is looked up when the text is built, not when the prompt is set up.
    prompt.body = [actions](const AppLocalizations& l10n) {
        return l10n.passkeyPasswordBody(actions->pendingEmail().value_or(QString()));
    };
    prompt.fieldKey = QStringLiteral("passkey-account-password");
    prompt.signedInToast = [](const AppLocalizations& l10n) { return l10n.passkeySignedInToast(); };
    prompt.complete = [actions](QString password) { return actions->completePassword(std::move(password)); };
    prompt.cancel = [actions] { return actions->cancel(); };
    // This callback and the next use the button itself, while those above hold only the actions.
    prompt.setBusy = [this](bool busy) { setBusy(busy); };
    prompt.refused = [this](const Failure&, const AccountException& refused) {
        message_ = passkeyErrorMessage(kitL10n(this), refused.code());
        refresh();
    };
    // Qualified because the member function of the same name would otherwise hide the free one.
    auto asking = qm::askAccountPassword(this, alive_, std::move(prompt));
    co_await asking;
}

} // namespace qm
