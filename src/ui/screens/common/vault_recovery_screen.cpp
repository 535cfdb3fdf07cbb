/*
 * Runs the form that regains access to a vault with a recovery key and a new master password,
 * either on this device or through an account and a code sent by e-mail. Input handlers and
 * coroutines change the mode, the progress flags and the stored error texts, then call refresh(),
 * which derives what is visible, enabled and worded from them. In account mode sendCode() has to
 * succeed before submit() goes past its first checks. submit() validates the input, runs the
 * recovery, and either closes the route or puts the failure next to the field it concerns.
 */
#include "ui/screens/common/vault_recovery_screen.h"

#include "core/contracts/capabilities.h"
#include "core/contracts/exceptions.h"
#include "core/crypto/recovery_key.h"
#include "ui/state/providers.h"
#include "ui/screens/common/vault_kit.h"
#include "ui/kit/error_text.h"
#include "ui/kit/qm.h"
#include "ui/kit/recovery_key_input.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_strength_meter.h"
#include "ui/kit/qm_tabs.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"
#include "ui/kit/settled.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qm {

namespace {

constexpr int kMaxWidth = 440;
// The send button sits level with the e-mail box, under the field's label.
constexpr int kLabelDrop = 22;

bool isEmailAddress(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(text).hasMatch();
}

// A full-window page over everything else; it leaves through its own buttons only.
class RecoveryPageRoute : public QmRoute {
public:
    RecoveryPageRoute(QWidget* window, QWidget* content)
        : QmRoute(window, false, Qt::transparent, qm(window).motion.duration(160))
    {
        open(new QmRouteSurface(content, 0, Qt::Edges(), false, this));
    }

protected:
    // Ignores the value passed in, so the surface covers the whole route at any moment of the
    // transition.
    QRect surfaceGeometry(double) const override { return rect(); }
};

} // namespace

// Creates both modes' fields once; switching modes later only shows or hides them, so typed text
// survives. Labels whose wording depends on state start empty and are filled by the refresh() at
// the end.
VaultRecoveryScreen::VaultRecoveryScreen(providers::ProviderContainer& container, RecoveryMode mode,
                                         std::optional<QString> email, QWidget* parent)
    : QWidget(parent), container_(container), mode_(mode)
{
    setObjectName(QStringLiteral("vault-recovery-screen"));
    // Theme and texts are looked up through the parent when there is one, and through the screen
    // itself otherwise.
    const AppLocalizations& l10n = kitL10n(parent ? static_cast<QObject*>(parent) : this);
    const Qm tokens = qm(parent ? parent : this);

    QWidget* column = makeCentredScrollColumn(this, kMaxWidth);

    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(makeWrappedLabel(QStringLiteral("quillmere"), tokens.type.heading(), column));
    layout->addWidget(new SignalMark(48, 2, std::nullopt, column));
    layout->addWidget(makeWrappedLabel(l10n.recoveryTitle(), tokens.type.title(), column));
    layout->addWidget(makeWrappedLabel(l10n.recoveryBody(), tokens.type.bodyMuted(), column));

    segmented_ = new QmSegmented<RecoveryMode>({RecoveryMode::local, RecoveryMode::account}, mode_,
                                               {l10n.recoveryModeLocal(), l10n.recoveryModeAccount()},
                                               [this](const RecoveryMode& next) { chooseMode(next); }, column);
    segmented_->setObjectName(QStringLiteral("recovery-mode"));
    segmented_->setAccessibleName(l10n.recoveryTitle());
    layout->addWidget(segmented_);
    hint_ = makeWrappedLabel(QString(), tokens.type.bodyMuted(), column);
    hint_->setObjectName(QStringLiteral("recovery-hint"));
    layout->addWidget(hint_);

    // Account: e-mail, then the code once it was sent.
    accountFields_ = new QWidget(column);
    auto* accountLayout = new QVBoxLayout(accountFields_);
    accountLayout->setContentsMargins(0, 0, 0, 0);
    accountLayout->setSpacing(14);
    auto* emailRow = new QHBoxLayout();
    emailRow->setSpacing(8);
    email_ = new QmTextField(false, true, accountFields_);
    email_->setObjectName(QStringLiteral("recovery-email"));
    email_->setLabel(l10n.fieldEmail());
    email_->setKeyboardType(QmKeyboardType::emailAddress);
    email_->setAutofillHints({QStringLiteral("email")});
    email_->controller()->setText(email.value_or(QString()));
    // Enter sends the first code only. After that the address is locked and another code is
    // requested through the resend link.
    email_->setOnSubmitted([this](const QString&) {
        if (!codeSent_) {
            sendCode();
        }
    });
    emailRow->addWidget(email_, 1);
    sendBox_ = new QWidget(accountFields_);
    auto* sendLayout = new QVBoxLayout(sendBox_);
    sendLayout->setContentsMargins(0, kLabelDrop, 0, 0);
    send_ = new QmButton(l10n.actionSendCode(), QmButtonVariant::secondary, sendBox_);
    send_->setObjectName(QStringLiteral("recovery-send-code"));
    sendLayout->addWidget(send_);
    sendLayout->addStretch(1);
    emailRow->addWidget(sendBox_, 0);
    accountLayout->addLayout(emailRow);

    sentRow_ = new QWidget(accountFields_);
    auto* sentLayout = new QHBoxLayout(sentRow_);
    sentLayout->setContentsMargins(0, 0, 0, 0);
    sentText_ = makeWrappedLabel(QString(), tokens.type.smallMuted(), sentRow_);
    sentText_->setObjectName(QStringLiteral("recovery-code-sent"));
    sentLayout->addWidget(sentText_, 1);
    resend_ = new QmLinkButton(l10n.actionResendCode(), sentRow_);
    resend_->setObjectName(QStringLiteral("recovery-resend-code"));
    sentLayout->addWidget(resend_, 0, Qt::AlignTop);
    accountLayout->addWidget(sentRow_);
    code_ = new QmTextField(true, false, accountFields_);
    code_->setObjectName(QStringLiteral("recovery-code"));
    code_->setLabel(l10n.fieldCode());
    code_->setKeyboardType(QmKeyboardType::number);
    // With digits only let through, submit() has just the length of the code left to check.
    code_->setInputFormatters(digitsOnly());
    code_->setAutofillHints({QStringLiteral("one-time-code")});
    accountLayout->addWidget(code_);
    layout->addWidget(accountFields_);

    // Key and new password.
    keyAndPasswordFields_ = new QWidget(column);
    auto* keyLayout = new QVBoxLayout(keyAndPasswordFields_);
    keyLayout->setContentsMargins(0, 0, 0, 0);
    keyLayout->setSpacing(14);
    key_ = new QmTextField(true, mode_ == RecoveryMode::local, keyAndPasswordFields_);
    key_->setObjectName(QStringLiteral("recovery-key"));
    key_->setLabel(l10n.fieldRecoveryKey());
    key_->setHint(QStringLiteral("0000-0000-0000-0000"));
    key_->setMinLines(1);
    key_->setMaxLines(2);
    key_->setInputFormatters(recoveryKeyInputFormatters());
    key_->setTextCapitalization(QmTextCapitalization::characters);
    key_->setAutofillHints({QStringLiteral("one-time-code")});
    // The note under the key counts the groups entered, so each edit needs a refresh(). An error
    // already shown stays until clearErrors() runs.
    key_->setOnChanged([this](const QString&) { refresh(); });
    keyLayout->addWidget(key_);
    password_ = new QmTextField(false, false, keyAndPasswordFields_);
    password_->setObjectName(QStringLiteral("recovery-password"));
    password_->setLabel(l10n.fieldNewMasterPassword());
    password_->setObscure(true);
    password_->setMaxLines(1);
    password_->setAutofillHints({QStringLiteral("new-password")});
    // meter_ is created just below. The lambda reads the member when it runs, not now, so the
    // meter only has to exist before the first edit.
    password_->setOnChanged([this](const QString& text) { meter_->setPassword(text); });
    keyLayout->addWidget(password_);
    meter_ = new QmStrengthMeter(QString(), keyAndPasswordFields_);
    keyLayout->addWidget(meter_);
    confirm_ = new QmTextField(false, false, keyAndPasswordFields_);
    confirm_->setObjectName(QStringLiteral("recovery-confirm"));
    confirm_->setLabel(l10n.fieldMasterPasswordConfirm());
    confirm_->setObscure(true);
    confirm_->setMaxLines(1);
    confirm_->setOnSubmitted([this](const QString&) { submit(); });
    keyLayout->addWidget(confirm_);
    layout->addWidget(keyAndPasswordFields_);

    QmTextStyle errorStyle = tokens.type.body();
    errorStyle.color = tokens.colors.danger;
    general_ = makeWrappedLabel(QString(), errorStyle, column);
    general_->setObjectName(QStringLiteral("recovery-error"));
    layout->addWidget(general_);

    auto* buttons = new QHBoxLayout();
    back_ = new QmButton(l10n.actionBack(), QmButtonVariant::ghost, column);
    back_->setObjectName(QStringLiteral("recovery-back"));
    recover_ = new QmButton(l10n.actionRecoverAccess(), QmButtonVariant::primary, column);
    recover_->setObjectName(QStringLiteral("recovery-submit"));
    // Kept for the screen's life: refresh() greys them out while a code is sent or access recovered.
    send_->setOnPressed([this] { sendCode(); });
    resend_->setOnPressed([this] { sendCode(); });
    back_->setOnPressed([this] {
        if (QmRoute::of(this) != nullptr) {
            QmRoute::popFrom(this);
        }
    });
    recover_->setOnPressed([this] { submit(); });
    buttons->addWidget(back_);
    buttons->addStretch(1);
    buttons->addWidget(recover_);
    layout->addLayout(buttons);

    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    // Brings the widgets in line with the starting state, and may also turn a requested local mode
    // into account mode.
    refresh();
}

VaultRecoveryScreen::~VaultRecoveryScreen() = default;

// Reads the provider at each call, so the answer can change while the screen is open. Without
// recovery actions it is false, which leaves account mode as the only choice.
bool VaultRecoveryScreen::localPossible() const
{
    auto actions = container_.read(recoveryActionsProvider);
    return actions && actions->hasLocalRecovery();
}

// Drops the stored texts only; the widgets keep showing the old ones until the next refresh().
void VaultRecoveryScreen::clearErrors()
{
    generalError_.reset();
    emailError_.reset();
    codeError_.reset();
    keyError_.reset();
    passwordError_.reset();
}

// Switches the mode and drops errors that belonged to the other one. codeSent_ is kept, so going
// to local and back returns to the code step without sending another code. During a recovery the
// mode stays put, because submit() took its decision from the mode at its start.
void VaultRecoveryScreen::chooseMode(RecoveryMode mode)
{
    if (busy_) {
        return;
    }
    mode_ = mode;
    clearErrors();
    refresh();
}

// The one place that maps state to widgets. It reads the members and repeats no work of its own,
// so it can be called after any change; a handler that changes a flag or an error without calling
// it leaves the old picture on screen.
void VaultRecoveryScreen::refresh()
{
    const AppLocalizations& l10n = kitL10n(this);
    const bool local = localPossible();
    // Local mode can be requested where this device has no local recovery. The mode is corrected
    // before anything below reads it, so the selector, hint and fields agree.
    if (!local && mode_ == RecoveryMode::local) {
        mode_ = RecoveryMode::account;
    }
    segmented_->setVisible(local);
    segmented_->setValue(mode_);
    const bool account = mode_ == RecoveryMode::account;
    hint_->setText(account ? l10n.recoveryAccountHint() : l10n.recoveryLocalHint());

    accountFields_->setVisible(account);
    email_->setError(emailError_.value_or(QString()));
    // The address is locked once a code was sent, because submit() reads it again and passes it on
    // together with that code.
    email_->setFieldEnabled(!codeSent_ && !busy_);
    sendBox_->setVisible(!codeSent_);
    send_->setBusy(sending_);
    send_->setSurfaceEnabled(!sending_);
    sentRow_->setVisible(codeSent_);
    sentText_->setText(l10n.recoveryCodeSent(email_->text().trimmed()));
    resend_->setSurfaceEnabled(!sending_ && !busy_);
    code_->setVisible(codeSent_);
    code_->setError(codeError_.value_or(QString()));
    code_->setFieldEnabled(!busy_);

    // Local mode shows the key and passwords at once; account mode holds them back until a code
    // was sent.
    keyAndPasswordFields_->setVisible(!account || codeSent_);
    key_->setError(keyError_.value_or(QString()));
    // An error takes the place of the progress note, so the two never show together.
    key_->setNote(keyError_ ? QString() : l10n.recoveryKeyProgress(recoveryKeyGroupsEntered(key_->text())));
    key_->setFieldEnabled(!busy_);
    password_->setFieldEnabled(!busy_);
    confirm_->setError(passwordError_.value_or(QString()));
    confirm_->setFieldEnabled(!busy_);

    general_->setVisible(generalError_.has_value());
    general_->setText(generalError_.value_or(QString()));
    back_->setSurfaceEnabled(!busy_);
    recover_->setBusy(busy_);
    // In account mode the button stays disabled until a code was sent. submit() repeats the check
    // because Enter in the confirmation field reaches it without the button.
    recover_->setSurfaceEnabled(!busy_ && !(account && !codeSent_));
}

// Words a failure for this screen. The key format exception is tested first by its type; the rest
// goes to failureText with wordings that replace its general ones for four error codes, such as
// validationFailed, which here reads as a wrong code.
QString VaultRecoveryScreen::messageFor(const Failure& failure) const
{
    const AppLocalizations& l10n = kitL10n(this);
    if (failure.as<RecoveryKeyFormatException>() != nullptr) {
        return l10n.recoveryKeyIncomplete();
    }
    // Here a wrong password or refused credentials mean a key that does not open the vault.
    return failureText(l10n, failure, worded(AccountError::validationFailed, l10n.recoveryCodeWrong()),
                       worded(AccountError::invalidCredentials, l10n.recoveryKeyWrong()),
                       worded(VaultError::wrongPassword, l10n.recoveryKeyWrong()),
                       worded(VaultError::corrupted, l10n.recoveryNoLocalMaterial()));
}

// Sends the first code and any further one. A malformed address is reported under the field and
// nothing is sent; a call made while another is under way ends without effect. A failure leaves
// codeSent_ alone: after a failed first attempt the address can still be edited, and after a
// failed resend the code field stays.
QCoro::Task<> VaultRecoveryScreen::sendCode()
{
    const AppLocalizations& l10n = kitL10n(this);
    const QString email = email_->text().trimmed();
    if (!isEmailAddress(email)) {
        emailError_ = l10n.invalidEmail();
        refresh();
        co_return;
    }
    auto actions = container_.read(recoveryActionsProvider);
    if (!actions || sending_) {
        co_return;
    }
    // The screen can be closed while the request runs, so the callbacks hold a guarded pointer
    // instead of this. They use it unchecked and so depend on settle() calling them only while the
    // screen exists.
    QPointer<VaultRecoveryScreen> self(this);
    sending_ = true;
    clearErrors();
    refresh();
    auto starting = actions->recoverAccountStart(email);
    auto settling = settle(
        self, std::move(starting),
        [self] {
            self->codeSent_ = true;
            self->sending_ = false;
            self->refresh();
            // Comes after refresh(), which makes the code field visible.
            self->code_->focusEditor();
        },
        [self](const Failure& failure) {
            self->generalError_ = self->messageFor(failure);
            self->sending_ = false;
            self->refresh();
        });
    co_await settling;
}

// Checks the input, recovers, and sorts the outcome. busy_ is set only after the checks have
// passed and stays set across every wait, including the offer to wipe, so a second press or Enter
// returns at once. Each path that leaves the screen alive after that point has to reset it.
QCoro::Task<> VaultRecoveryScreen::submit()
{
    if (busy_) {
        co_return;
    }
    const AppLocalizations& l10n = kitL10n(this);
    const bool account = mode_ == RecoveryMode::account;
    if (account && !codeSent_) {
        co_return;
    }
    // Old errors must go before the checks, since the test after them treats any stored error as a
    // fault in this attempt.
    clearErrors();
    const QString keyText = key_->text();
    const QString password = password_->text();
    // The checks do not stop at the first problem, so one press marks all the fields at fault: an
    // incomplete key and a five-digit code are reported together.
    if (!isCompleteRecoveryKey(keyText)) {
        keyError_ = l10n.recoveryKeyIncomplete();
    }
    // Both password problems share one message slot, shown under the confirmation field. Weakness
    // comes first, so a weak password that also differs from its confirmation is reported as weak.
    if (estimateStrength(password) == PasswordStrength::weak) {
        passwordError_ = l10n.vaultPasswordTooWeak();
    } else if (password != confirm_->text()) {
        passwordError_ = l10n.vaultPasswordMismatch();
    }
    const QString code = code_->text().trimmed();
    if (account && code.size() != 6) {
        codeError_ = l10n.recoveryCodeWrong();
    }
    if (keyError_ || passwordError_ || codeError_) {
        refresh();
        co_return;
    }
    auto actions = container_.read(recoveryActionsProvider);
    if (!actions) {
        co_return;
    }
    QPointer<VaultRecoveryScreen> self(this);
    busy_ = true;
    refresh();
    auto vault = container_.read(vaultProvider);
    // Taken before the recovery starts. Only a vault that was not unlocked here and is unlocked
    // after a failure shows that the key itself worked; one already open would prove nothing.
    const bool wasUnlocked = vault->status().value() == VaultStatus::unlocked;
    const QString email = email_->text().trimmed();

    // Stays null on success. The callback writes to it by reference, which holds because this
    // coroutine's frame outlives the task it awaits.
    std::exception_ptr failure;
    auto recovering = account ? actions->recoverAccount(code, email, password, keyText)
                              : actions->recoverLocal(password, keyText);
    auto settling = settle(self, std::move(recovering), [] {}, [&failure](const Failure& f) { failure = f.error(); });
    const bool shown = co_await settling;
    // The screen is gone, so nothing after this may touch its members.
    if (!shown) {
        co_return;
    }
    // This device holds another account's data. The user is offered a wipe, and the retry closure
    // carries its own copies of the input, so it repeats the recovery with the values already
    // checked.
    if (account && Failure(failure).is(AccountError::deviceOtherAccount)) {
        std::function<QCoro::Task<>()> retry = [actions, code, email, password, keyText] {
            return actions->recoverAccount(code, email, password, keyText);
        };
        bool erased = false;
        std::exception_ptr retryFailure;
        auto offering = offerWipeForOtherAccount(this, container_, retry);
        auto retrying = settle(self, std::move(offering), [&erased](bool wiped) { erased = wiped; },
                               [&retryFailure](const Failure& f) { retryFailure = f.error(); });
        const bool stillShown = co_await retrying;
        if (!stillShown) {
            co_return;
        }
        // No failure and a false result mean that nothing was wiped. The form becomes usable again
        // with its input intact and without an error.
        if (!retryFailure && !erased) {
            busy_ = false;
            refresh();
            co_return;
        }
        // The second attempt replaces the first result: null after a successful wipe and retry,
        // which leads into the success path below, or the new failure, which is reported like any
        // other.
        failure = retryFailure;
    }
    if (!self) {
        co_return;
    }
    // The key and both passwords are cleared from the fields before the page closes.
    if (!failure) {
        key_->controller()->setText(QString());
        password_->controller()->setText(QString());
        confirm_->controller()->setText(QString());
        QmToasts::show(this, l10n.recoveryDone());
        busy_ = false;
        QmRoute::popFrom(this);
        co_return;
    }
    const Failure caught(failure);
    const QString message = messageFor(caught);
    if (!account && !wasUnlocked && vault->status().value() == VaultStatus::unlocked) {
        // The key opened the vault but sealing it under the new password failed: the old password
        // still holds, and the user is told to change it from the vault page.
        QmToasts::show(this, l10n.recoveryPasswordNotSaved(message));
        busy_ = false;
        QmRoute::popFrom(this);
        co_return;
    }
    // Puts the message where the user can act on it, matching the wording from messageFor().
    // Refused credentials, for example, read as a wrong key and go under the key field,
    // validationFailed goes under the code, and whatever has no field of its own goes to the
    // general line.
    if (caught.as<RecoveryKeyFormatException>() != nullptr || caught.is(VaultError::wrongPassword) ||
        caught.is(AccountError::invalidCredentials)) {
        keyError_ = message;
    } else if (caught.is(AccountError::validationFailed)) {
        codeError_ = message;
    } else {
        generalError_ = message;
    }
    // The fields keep their text, so the user can correct one and try again.
    busy_ = false;
    refresh();
}

// Opens the page over the window that holds context and finishes when the route's awaiter does.
// Without a context it returns at once. The context is not used after the wait, so it may
// disappear while the page is open.
QCoro::Task<> showVaultRecovery(providers::ProviderContainer& container, QWidget* context, std::optional<QString> email,
                                RecoveryMode mode)
{
    if (context == nullptr || context->window() == nullptr) {
        co_return;
    }
    QWidget* window = context->window();
    auto* screen = new VaultRecoveryScreen(container, mode, std::move(email), window);
    auto* route = new RecoveryPageRoute(window, screen);
    auto done = route->awaiter();
    co_await done;
}

} // namespace qm
