/*
 * Offers sign-in through the social providers and, where available, a passkey, and leads the user
 * through whatever further proof the account asks for. A press runs start(), which calls the
 * provider's signIn(); a refusal goes to handleFailure(), which either shows a message or the code
 * field, or asks for a password and calls start() again with the added proof. State lives in
 * members such as current_, busy_, codeShown_ and message_, and refresh() derives the widgets from
 * them, so a change becomes visible once refresh() or setBusy() runs. The coroutines may outlive
 * the block: after a wait they test a weak pointer to alive_ before touching members.
 */
#include "ui/screens/common/social_sign_in_block.h"

#include "core/contracts/exceptions.h"
#include "l10n/generated/app_localizations.h"
#include "ui/state/providers.h"
#include "ui/screens/common/device_data_dialogs.h"
#include "ui/screens/common/passkey_sign_in_button.h"
#include "ui/kit/error_text.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_route.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <any>

namespace qm {

namespace {

// The provider buttons expand to fill their column, so this limit keeps them from stretching
// across a wide view.
constexpr int kButtonsMaxWidth = 360;

QmIcon appleIcon()
{
    static const QmIcon icon = QmIcon::stroked(QStringLiteral(
        "M12 7c-1.5-1.2-4-1.4-5.6.2C4.6 9 4.8 12.6 6.4 15.6 7.6 17.8 9 20 10.6 20c1 0 1.2-.6 2.4-.6s1.4.6 2.4.6c1.6 0 3-2.2 "
        "4-4.2-2-1-2.6-3.8-.6-5.4-1.2-1.8-3.6-2.2-5-1.4L12 7zM12 7c0-2 1.2-3.6 3-4"));
    return icon;
}

QmIcon accountIcon()
{
    static const QmIcon icon =
        QmIcon::stroked(QStringLiteral("M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18zM12 7a3 3 0 1 0 0 6 3 3 0 0 0 0-6zM6.2 18.2a7 7 0 0 1 11.6 0"));
    return icon;
}

// The enum's own name, used as prefix of object names and field keys, so it must stay stable and
// is not text for the user.
QString memberOf(SocialProvider provider)
{
    return enumNameQ(provider);
}

// The line, "or", the line.
class OrSeparator : public QWidget {
public:
    explicit OrSeparator(QWidget* parent) : QWidget(parent) { setFixedHeight(36); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const Qm t = qm(this);
        const QmTextStyle style = t.type.smallMuted();
        const QString word = kitL10n(this).googleOr();
        const int wordWidth = textWidth(style, word) + 16;
        const int y = height() / 2;
        const int side = (width() - wordWidth) / 2;
        p.fillRect(QRect(0, y, side, 1), t.colors.line);
        p.fillRect(QRect(width() - side, y, side, 1), t.colors.line);
        paintElidedText(p, QRectF(side, 0, wordWidth, height()), style, style.color, word, Qt::AlignCenter);
    }
};

// The content of the password prompt.
class SocialPasswordForm : public QWidget {
public:
    // The field key becomes the form's object name and the prefix of its field and buttons, which
    // keeps the prompts for different purposes apart.
    SocialPasswordForm(const QString& title, const QString& body, const QString& fieldKey, const QString& confirmLabel,
                       QmButtonVariant confirmVariant, const std::optional<QString>& error, QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(fieldKey);
        const AppLocalizations& l10n = kitL10n(parent);
        password_ = new QmTextController({}, this);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(20, 20, 20, 16);
        column->setSpacing(12);
        auto* heading = new QmWrappedLabel(title, [](const Qm& t) { return t.type.title(); }, this);
        heading->setAccessibleName(title);
        column->addWidget(heading);
        column->addWidget(new QmWrappedLabel(body, [](const Qm& t) { return t.type.body(); }, this));
        auto* field = new QmTextField(false, true, this);
        field->setObjectName(fieldKey + QStringLiteral("-field"));
        field->setController(password_);
        field->setLabel(l10n.fieldMasterPassword());
        field->setObscure(true);
        field->setPasteable(true);
        field->setMaxLines(1);
        field->setFieldEnabled(true);
        field->setAutofillHints({QStringLiteral("password")});
        // Set when the prompt is shown again after a refused password; the field itself starts
        // empty each time.
        if (error) {
            field->setError(*error);
        }
        field->setOnSubmitted([this](const QString&) { confirm(); });
        field->editor()->setAccessibleName(l10n.fieldMasterPassword());
        column->addWidget(field);
        auto* buttons = new QHBoxLayout();
        buttons->setSpacing(8);
        buttons->addStretch(1);
        auto* cancel = new QmButton(l10n.actionCancel(), QmButtonVariant::ghost, this);
        cancel->setObjectName(fieldKey + QStringLiteral("-cancel"));
        // Pops no value, which the caller receives as an empty optional, unlike an empty password.
        cancel->setOnPressed([this] { QmRoute::popFrom(this); });
        auto* ok = new QmButton(confirmLabel, confirmVariant, this);
        ok->setObjectName(fieldKey + QStringLiteral("-continue"));
        ok->setOnPressed([this] { confirm(); });
        buttons->addWidget(cancel);
        buttons->addWidget(ok);
        column->addLayout(buttons);
    }

private:
    // The text goes out exactly as typed, without trimming, because blanks may belong to a
    // password. It is wrapped as a QString, the type askSocialPassword() waits for.
    void confirm() { QmRoute::popFrom(this, std::any(password_->text())); }

    QmTextController* password_ = nullptr;
};

// A task that is already finished, for callers that must return one when there is nothing left to
// do.
QCoro::Task<> nothing()
{
    co_return;
}


} // namespace

// Any provider other than Apple reads as Google here, so a further provider needs its own case.
QString socialProviderName(SocialProvider provider)
{
    return provider == SocialProvider::apple ? QStringLiteral("Apple") : QStringLiteral("Google");
}

// Returns what was typed, possibly an empty string, or no value when the dialog was cancelled or
// dismissed. Checking the password is up to the caller, who shows the prompt again with an error
// if needed.
QCoro::Task<std::optional<QString>> askSocialPassword(QWidget* context, QString body, QString fieldKey, QString title,
                                                      std::optional<QString> confirmLabel, QmButtonVariant confirmVariant,
                                                      std::optional<QString> error)
{
    const QString confirm = confirmLabel.value_or(kitL10n(context).actionContinue());
    // Everything is captured by copy, so the form can be built without relying on the caller's
    // arguments.
    QmRouteBuilder builder = [=](QmRoute& route) -> QWidget* {
        return new SocialPasswordForm(title, body, fieldKey, confirm, confirmVariant, error, &route);
    };
    QmDialogOptions options;
    options.maxWidth = 440;
    options.dismissible = true;
    auto shown = showQmDialog<QString>(context, builder, options);
    const std::optional<QString> typed = co_await shown;
    co_return typed;
}

// The providers and the presence of passkeys are read once and stay fixed for the block's life.
// All widgets are created here and later just shown, hidden or relabelled by refresh().
SocialSignInBlock::SocialSignInBlock(providers::ProviderContainer& ref, std::function<QString()> readHostPassword, bool enabled,
                                     QWidget* parent)
    : QWidget(parent), ref_(ref), readHostPassword_(std::move(readHostPassword)), enabled_(enabled)
{
    setObjectName(QStringLiteral("social-sign-in"));
    providers_ = ref_.read(socialSignInProvidersProvider);
    passkeys_ = ref_.read(passkeyActionsProvider) != nullptr;
    const AppLocalizations& l10n = kitL10n(parent);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    separator_ = new OrSeparator(this);
    column->addWidget(separator_);

    code_ = new QmTextController({}, this);
    codeField_ = new QmTextField(true, true, this);
    codeField_->setController(code_);
    codeField_->setLabel(l10n.fieldTotp());
    codeField_->setInputFormatters(digitsOnly());
    codeField_->setKeyboardType(QmKeyboardType::number);
    codeField_->setMaxLines(1);
    codeField_->setAutofillHints({QStringLiteral("oneTimeCode")});
    codeField_->setOnSubmitted([this](const QString&) {
        // A code belongs to the provider that asked for it, so without a current one there is
        // nowhere to send it.
        if (current_ && blockEnabled()) {
            SignInProofs proofs;
            proofs.totp = code_->text().trimmed();
            start(current_, proofs);
        }
    });
    codeField_->editor()->setAccessibleName(l10n.fieldTotp());
    codeField_->hide();
    column->addWidget(codeField_);

    buttons_ = new QWidget(this);
    buttons_->setMaximumWidth(kButtonsMaxWidth);
    auto* buttonColumn = new QVBoxLayout(buttons_);
    buttonColumn->setContentsMargins(0, 0, 0, 0);
    buttonColumn->setSpacing(8);
    for (const auto& actions : providers_) {
        const SocialProvider provider = actions->provider();
        auto* button = new QmButton(provider == SocialProvider::apple ? l10n.actionContinueWithApple()
                                                                      : l10n.actionContinueWithGoogle(),
                                    QmButtonVariant::secondary, buttons_);
        button->setObjectName(memberOf(provider) + QStringLiteral("-sign-in"));
        button->setIcon(provider == SocialProvider::apple ? appleIcon() : accountIcon());
        button->setExpand(true);
        // Stays hidden until refresh() finds the provider among the visible ones.
        button->hide();
        // Kept for the block's life: refresh() greys it out while the block is not enabled.
        button->setOnPressed([this, actions] { press(actions); });
        buttonColumn->addWidget(button);
        // refresh() looks buttons up with at(), which throws on a missing key, so each entry of
        // providers_ must be registered here.
        buttonOf_[provider] = button;
    }
    column->addWidget(buttons_);

    waitingRow_ = new QWidget(this);
    auto* waitingLine = new QHBoxLayout(waitingRow_);
    waitingLine->setContentsMargins(0, 0, 0, 0);
    waitingLine->setSpacing(8);
    waitingText_ = new QmWrappedLabel(QString(), [](const Qm& t) { return t.type.smallMuted(); }, waitingRow_);
    waitingText_->setObjectName(QStringLiteral("social-browser-waiting"));
    waitingLine->addWidget(waitingText_, 1);
    cancelBrowser_ = new QmButton(l10n.actionCancel(), QmButtonVariant::ghost, waitingRow_);
    cancelBrowser_->setObjectName(QStringLiteral("social-browser-cancel"));
    cancelBrowser_->setSmall(true);
    cancelBrowser_->setOnPressed([this] { cancelBrowserWait(); });
    waitingLine->addWidget(cancelBrowser_, 0, Qt::AlignVCenter);
    waitingRow_->hide();
    column->addWidget(waitingRow_);

    if (passkeys_) {
        passkey_ = new PasskeySignInButton(ref_, blockEnabled(), this);
        // Forwards the passkey button's signal as the block's own, so the host listens in one
        // place. The member busy_ is not changed by it and follows the provider sign-ins alone.
        connect(passkey_, &PasskeySignInButton::busyChanged, this, &SocialSignInBlock::busyChanged);
        column->addWidget(passkey_);
    }

    hint_ = new QmWrappedLabel(QString(), [](const Qm& t) { return t.type.ui(11, t.colors.inkMuted); }, this);
    hint_->setObjectName(QStringLiteral("social-hint"));
    column->addWidget(hint_);
    messageLabel_ = new QmWrappedLabel(QString(), [](const Qm& t) {
        QmTextStyle style = t.type.small();
        style.color = t.colors.danger;
        return style;
    }, this);
    column->addWidget(messageLabel_);

    // Comes after all widgets exist: an answer that is ready at once makes offeredCheck() call
    // refresh() from within this call.
    check();
    refresh();
}

// Ends a browser sign-in that may still be running for the current provider. The coroutines hold
// weak pointers to alive_, which expire with the block, so one that resumes later returns without
// touching it.
SocialSignInBlock::~SocialSignInBlock()
{
    *alive_ = false;
    keptLinkPassword_.reset();
    if (current_) {
        current_->cancelBrowser();
    }
}

void SocialSignInBlock::setHostEnabled(bool enabled)
{
    if (enabled_ != enabled) {
        enabled_ = enabled;
        refresh();
    }
}

// Prefix for the object names of the code field and the error label. Before the first attempt it
// is "social", giving "social-totp" and "social-error"; after that it follows the provider last
// used.
QString SocialSignInBlock::currentKey() const
{
    return current_ ? memberOf(current_->provider()) : QStringLiteral("social");
}

// Asks the server about providers that sign in through the browser and keeps them hidden
// meanwhile. Others are visible from the start, and a provider already asked about is skipped.
void SocialSignInBlock::check()
{
    for (const auto& actions : providers_) {
        const SocialProvider provider = actions->provider();
        if (!actions->usesBrowser() || asked_.contains(provider)) {
            continue;
        }
        asked_.insert(provider);
        // Must precede the query: the coroutine starts running at once and may erase the entry
        // before it returns.
        waiting_.insert(provider);
        offeredCheck(actions);
    }
}

QCoro::Task<> SocialSignInBlock::offeredCheck(std::shared_ptr<SocialSignInActions> actions)
{
    std::weak_ptr<bool> alive = alive_;
    auto asking = actions->offeredByServer();
    const bool offered = co_await asking;
    // A refusal leaves the provider in waiting_, so its button stays hidden for good, as check()
    // does not ask twice.
    if (alive.expired() || !offered) {
        co_return;
    }
    waiting_.erase(actions->provider());
    refresh();
}

// Keeps the order of providers_; a provider is visible unless it is still in waiting_.
std::vector<SocialProvider> SocialSignInBlock::visibleProviders() const
{
    std::vector<SocialProvider> out;
    for (const auto& actions : providers_) {
        if (!waiting_.contains(actions->provider())) {
            out.push_back(actions->provider());
        }
    }
    return out;
}

// Null for a provider that has no button in this block.
QmButton* SocialSignInBlock::providerButton(SocialProvider provider) const
{
    const auto it = buttonOf_.find(provider);
    return it == buttonOf_.end() ? nullptr : it->second;
}

// Brings the widgets in line with the members. It changes none of those members itself, so it can
// be called at any point and as often as needed.
void SocialSignInBlock::refresh()
{
    const AppLocalizations& l10n = kitL10n(this);
    const std::vector<SocialProvider> visible = visibleProviders();
    // With no visible provider and no passkeys the whole block disappears, separator included. A
    // later positive answer from the server brings it back.
    const bool shown = !visible.empty() || passkeys_;
    setVisible(shown);
    separator_->setVisible(shown);

    const bool codeVisible = codeShown_ && current_ != nullptr;
    // Read before the visibility changes, since the field should take the focus just when it
    // appears. Later refreshes while it is showing must not pull the focus away from another
    // field.
    const bool wasHidden = codeField_->isHidden();
    codeField_->setObjectName(currentKey() + QStringLiteral("-totp"));
    codeField_->setVisible(codeVisible);
    codeField_->setFieldEnabled(blockEnabled());
    codeField_->setError(codeError_.value_or(QString()));
    if (codeVisible && wasHidden && blockEnabled()) {
        codeField_->focusEditor();
    }

    for (const auto& actions : providers_) {
        const SocialProvider provider = actions->provider();
        QmButton* button = buttonOf_.at(provider);
        const bool isVisible = std::find(visible.begin(), visible.end(), provider) != visible.end();
        button->setVisible(isVisible);
        // The busy state shows on the button of the provider in progress, while the enabled state
        // is the same for all of them.
        button->setBusy(busy_ && current_ == actions);
        button->setSurfaceEnabled(blockEnabled());
    }
    buttons_->setVisible(!visible.empty());

    const bool waiting = browserWaiting_ && current_ != nullptr;
    waitingRow_->setVisible(waiting);
    if (current_) {
        waitingText_->setText(l10n.socialBrowserWaiting(socialProviderName(current_->provider())));
    }

    if (passkey_) {
        passkey_->setHostEnabled(blockEnabled());
    }

    hint_->setVisible(!visible.empty());
    // One provider is named in the hint, several share a common text. With none the old text
    // stays, as the label is hidden.
    if (visible.size() == 1) {
        hint_->setText(l10n.socialHint(socialProviderName(visible.front())));
    } else if (visible.size() > 1) {
        hint_->setText(l10n.socialHintBoth());
    }
    messageLabel_->setObjectName(currentKey() + QStringLiteral("-error"));
    messageLabel_->setText(message_.value_or(QString()));
    messageLabel_->setVisible(message_.has_value());
}

// The signal is sent on a real change only, but refresh() runs every time. start() relies on that:
// its closing setBusy(false) also draws a message or code field set while the block was already
// idle.
void SocialSignInBlock::setBusy(bool busy)
{
    if (busy_ != busy) {
        busy_ = busy;
        Q_EMIT busyChanged(busy);
    }
    refresh();
}

void SocialSignInBlock::press(const std::shared_ptr<SocialSignInActions>& actions)
{
    SignInProofs proofs;
    const QString code = code_->text().trimmed();
    // A typed code is sent along only when this provider asked for it and the field is showing.
    // Pressing the other provider's button starts without it.
    if (current_ == actions && codeShown_ && !code.isEmpty()) {
        proofs.totp = code;
    }
    start(actions, proofs);
}

// Runs one attempt from start to finish, including the prompts and repeated attempts that follow
// from it. A repeat is a nested call, so it ends before the outer one resumes and clears the busy
// state once more.
QCoro::Task<> SocialSignInBlock::start(std::shared_ptr<SocialSignInActions> actions, SignInProofs proofs)
{
    std::weak_ptr<bool> alive = alive_;
    // A code asked for by one provider must not reach another, so switching providers empties and
    // hides the field.
    if (current_ != actions) {
        codeShown_ = false;
        code_->setText(QString());
    }
    current_ = actions;
    // Joins the two proofs when an account wants both. The linking password was typed first and
    // the server then asked for a code; entering 123456 now sends the code together with that
    // password.
    if (!proofs.linkPassword && proofs.totp) {
        proofs.linkPassword = keptLinkPassword_;
    }
    // Kept for a single following attempt. If the code is refused again, handleFailure() stores
    // the password anew from the proofs of that attempt.
    keptLinkPassword_.reset();
    message_.reset();
    codeError_.reset();
    // Only a first attempt goes out to the browser; later ones carry a code or a password.
    browserWaiting_ = actions->usesBrowser() && !proofs.any();
    setBusy(true);

    std::exception_ptr failure;
    std::optional<GoogleSignInOutcome> outcome;
    try {
        auto signingIn = actions->signIn(proofs);
        outcome = co_await signingIn;
    } catch (...) {
        // A caught exception is stored and dealt with below, because co_await is not allowed
        // inside a catch handler.
        failure = std::current_exception();
    }
    if (alive.expired()) {
        co_return;
    }
    // The browser is done whatever the result, so the waiting row goes before any dialog opens.
    browserWaiting_ = false;
    refresh();
    const QString name = socialProviderName(actions->provider());
    if (!failure && outcome == GoogleSignInOutcome::signedIn) {
        code_->setText(QString());
        codeShown_ = false;
        QmToasts::show(this, kitL10n(this).socialSignedInToast(name));
    } else if (!failure && outcome == GoogleSignInOutcome::passwordRequired) {
        // The block is idle while the dialog waits for the user; the prompt sets it busy again
        // around the completion.
        setBusy(false);
        try {
            auto asking = askAccountPassword(actions);
            co_await asking;
        } catch (...) {
            // Errors that the prompt does not handle itself land here and take the same way as a
            // failed signIn().
            failure = std::current_exception();
        }
        if (alive.expired()) {
            co_return;
        }
    }
    if (failure) {
        auto handling = handleFailure(actions, proofs, failure);
        co_await handling;
        if (alive.expired()) {
            co_return;
        }
    }
    // Reached by success, refusal and cancelling alike. It also draws what handleFailure() left in
    // message_ or codeError_.
    browserWaiting_ = false;
    setBusy(false);
}

// Sorts a failed attempt into three kinds: failures outside the account service become a message,
// a missing code or password is asked for, and remaining refusals are put into words. Messages are
// merely stored, as start() refreshes afterwards.
QCoro::Task<> SocialSignInBlock::handleFailure(std::shared_ptr<SocialSignInActions> actions, SignInProofs proofs,
                                               std::exception_ptr failure)
{
    const AppLocalizations& l10n = kitL10n(this);
    const QString name = socialProviderName(actions->provider());
    const Failure caught(failure);
    const auto* refused = caught.as<AccountException>();
    if (refused == nullptr) {
        // A wrong password has its own text; every other vault error is shown as the hint that the
        // vault is locked.
        if (caught.as<VaultException>() != nullptr) {
            message_ = caught.is(VaultError::wrongPassword) ? l10n.vaultUnlockWrongPassword() : l10n.vaultLockedHint();
        } else {
            const auto* other = caught.as<std::exception>();
            message_ = l10n.errorGeneric(other != nullptr ? QString::fromUtf8(other->what()) : QString());
        }
        co_return;
    }
    const std::optional<AccountError> c = refused->typedCode();
    // No dialog here: the code field opens in the block, and the next attempt comes from the user
    // submitting the code or pressing the same button. The linking password is put aside for it,
    // so it need not be typed twice.
    if (c == AccountError::totpRequired || c == AccountError::totpInvalid) {
        keptLinkPassword_ = proofs.linkPassword;
        codeShown_ = true;
        codeError_ = failureText(l10n, caught);
    } else if (c == AccountError::accountNotFound) {
        setBusy(false);
        auto creating = createWithProvider(actions);
        co_await creating;
    } else if (c == AccountError::linkProofRequired) {
        setBusy(false);
        auto linking = askLinkProof(actions, proofs.totp, std::nullopt);
        // This must be tested together with the linking password: refused credentials then mean
        // that password was wrong, and the prompt returns with an error. Without one the same code
        // falls through to the provider's failure text.
        co_await linking;
    } else if (c == AccountError::invalidCredentials && proofs.linkPassword) {
        setBusy(false);
        auto linking = askLinkProof(actions, proofs.totp, l10n.googlePasswordWrong());
        co_await linking;
    } else if (c == AccountError::deviceOtherAccount) {
        setBusy(false);
        // The retry may be called after the block is gone, hence the QPointer; it then gets a
        // finished task instead of a new attempt. Otherwise it repeats the attempt with the same
        // proofs.
        QPointer<SocialSignInBlock> self(this);
        std::function<QCoro::Task<>()> retry = [self, actions, proofs]() -> QCoro::Task<> {
            return self ? self->start(actions, proofs) : nothing();
        };
        auto offering = offerWipeForOtherAccount(this, ref_, retry);
        co_await offering;
    } else {
        // Here a conflict is an address linked elsewhere, and refused credentials a provider that
        // did not confirm the identity.
        const QString unavailable = l10n.socialUnavailable(name);
        const QString failed = l10n.socialFailed(name);
        message_ = failureText(l10n, caught, worded(AccountError::conflict, l10n.socialLinkedElsewhere(name)),
                               worded(AccountError::googleUnavailable, unavailable),
                               worded(AccountError::appleUnavailable, unavailable),
                               worded(AccountError::socialUnavailable, unavailable),
                               worded(AccountError::socialFailed, failed), worded(AccountError::googleFailed, failed),
                               worded(AccountError::invalidCredentials, failed));
    }
}

// Asks for the account's password until it is accepted, the user cancels or another error ends it.
// The host is a plain pointer, so the token must expire no later than the host is destroyed; it is
// tested after the waits for the password and for the completion, before the host or the callbacks
// are used again.
QCoro::Task<> askAccountPassword(QWidget* host, std::weak_ptr<bool> alive, AccountPasswordPrompt prompt)
{
    std::optional<QString> error;
    while (!alive.expired()) {
        const AppLocalizations& l10n = kitL10n(host);
        auto asking = askSocialPassword(host, prompt.body(l10n), prompt.fieldKey, l10n.googlePasswordTitle(), std::nullopt,
                                        QmButtonVariant::primary, error);
        const std::optional<QString> password = co_await asking;
        if (alive.expired()) {
            co_return;
        }
        // Cancelling also tells the provider, so the sign-in that was waiting for the password is
        // given up.
        if (!password) {
            auto cancelling = prompt.cancel();
            co_await cancelling;
            co_return;
        }
        prompt.setBusy(true);
        std::exception_ptr failure;
        try {
            auto completing = prompt.complete(*password);
            co_await completing;
        } catch (...) {
            failure = std::current_exception();
        }
        if (alive.expired()) {
            co_return;
        }
        if (!failure) {
            QmToasts::show(host, prompt.signedInToast(kitL10n(host)));
            prompt.setBusy(false);
            co_return;
        }
        prompt.setBusy(false);
        const Failure caught(failure);
        // Both codes are treated as a wrong password: the error is kept and the next round shows
        // it in a fresh prompt.
        if (caught.is(AccountError::vaultKeyMismatch) || caught.is(AccountError::invalidCredentials)) {
            error = kitL10n(host).googlePasswordWrong();
            continue;
        }
        if (const auto* refused = caught.as<AccountException>()) {
            prompt.refused(caught, *refused);
            co_return;
        }
        // Not an account refusal, so the caller has to deal with it; in the block start() catches
        // it and passes it to handleFailure().
        std::rethrow_exception(failure);
    }
}

// Fills the shared prompt with this provider's texts and calls. The callbacks that capture the
// block itself are run by the loop only after it has tested alive_, while those capturing the
// provider's actions keep them alive on their own.
QCoro::Task<> SocialSignInBlock::askAccountPassword(std::shared_ptr<SocialSignInActions> actions)
{
    const QString name = socialProviderName(actions->provider());
    AccountPasswordPrompt prompt;
    prompt.body = [name, actions](const AppLocalizations& l10n) {
        return l10n.socialPasswordBody(name, actions->pendingEmail().value_or(QString()));
    };
    prompt.fieldKey = memberOf(actions->provider()) + QStringLiteral("-account-password");
    prompt.signedInToast = [name](const AppLocalizations& l10n) { return l10n.socialSignedInToast(name); };
    prompt.complete = [actions](QString password) { return actions->completePassword(std::move(password)); };
    prompt.cancel = [actions] { return actions->cancel(); };
    prompt.setBusy = [this](bool busy) { setBusy(busy); };
    prompt.refused = [this](const Failure& caught, const AccountException& refused) {
        // A network failure gets its usual text, any other refusal the generic one with the raw
        // code.
        message_ = caught.is(AccountError::network) ? failureText(kitL10n(this), caught)
                                                    : kitL10n(this).errorGeneric(refused.code());
        // Needed here because the loop has already called setBusy(false) before reporting the
        // refusal.
        refresh();
    };
    auto asking = qm::askAccountPassword(this, alive_, std::move(prompt));
    co_await asking;
}

// Asks for the password that proves ownership of the existing account and starts over with it. A
// code already entered travels along, so an attempt with 123456 that lacked the password is
// repeated with both. Cancelling changes nothing.
QCoro::Task<> SocialSignInBlock::askLinkProof(std::shared_ptr<SocialSignInActions> actions, std::optional<QString> totp,
                                              std::optional<QString> error)
{
    std::weak_ptr<bool> alive = alive_;
    const AppLocalizations& l10n = kitL10n(this);
    const QString name = socialProviderName(actions->provider());
    auto asking = askSocialPassword(this, l10n.socialLinkProofBody(name, actions->linkEmail().value_or(QString())),
                                    memberOf(actions->provider()) + QStringLiteral("-link-password"),
                                    l10n.socialLinkProofTitle(name), std::nullopt, QmButtonVariant::primary, error);
    const std::optional<QString> password = co_await asking;
    if (!password || alive.expired()) {
        co_return;
    }
    SignInProofs proofs;
    proofs.totp = totp;
    proofs.linkPassword = *password;
    auto again = start(actions, proofs);
    co_await again;
}

// Signs in again with a master password so that an account is created. It needs an unlocked vault;
// otherwise a message says so and no attempt is made.
QCoro::Task<> SocialSignInBlock::createWithProvider(std::shared_ptr<SocialSignInActions> actions)
{
    std::weak_ptr<bool> alive = alive_;
    const AppLocalizations& l10n = kitL10n(this);
    const QString name = socialProviderName(actions->provider());
    if (ref_.read(vaultStatusProvider) != VaultStatus::unlocked) {
        message_ = l10n.socialNoAccountNeedsVault(name);
        refresh();
        co_return;
    }
    // A password already typed into the host's own field is used without a prompt. The dialog
    // comes up when that field is empty or the host passed no reader.
    QString password = readHostPassword_ ? readHostPassword_() : QString();
    if (password.isEmpty()) {
        auto asking = askSocialPassword(this, l10n.socialNoAccountCreateBody(name),
                                        memberOf(actions->provider()) + QStringLiteral("-create-password"),
                                        l10n.socialNoAccountTitle(name));
        const std::optional<QString> typed = co_await asking;
        if (!typed) {
            co_return;
        }
        password = *typed;
    }
    // Covers the wait for the dialog; start() uses the block's members, so it must not be called
    // on a destroyed one.
    if (alive.expired()) {
        co_return;
    }
    SignInProofs proofs;
    proofs.masterPassword = password;
    auto again = start(actions, proofs);
    co_await again;
}

// Hides the waiting row at once but leaves busy_ alone: the pending signIn() in start() still has
// to return, and start() then clears it.
void SocialSignInBlock::cancelBrowserWait()
{
    if (current_) {
        current_->cancelBrowser();
    }
    browserWaiting_ = false;
    refresh();
}

} // namespace qm
