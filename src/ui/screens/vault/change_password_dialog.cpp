/*
 * Collects the current and new master password, checks them, and has the vault make the change.
 * save() goes through stages: local checks, the breach question, the question about other devices
 * when signed in, and then the change itself. After each question it confirms that the dialog
 * still exists. What the user sees is kept in the busy flag, the code-field flag and the error
 * texts; refresh() copies these into the widgets, so it must follow every change to them.
 */
#include "ui/screens/vault/change_password_dialog.h"

#include "core/contracts/capabilities.h"
#include "core/contracts/exceptions.h"
#include "ui/kit/settled.h"
#include "ui/kit/ui_log.h"
#include "ui/state/providers.h"
#include "ui/screens/common/vault_kit.h"
#include "ui/kit/error_text.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace qm {

namespace {

// Shared by the password dialog and the question about other devices.
constexpr int kDialogWidth = 420;

QmTextField* passwordField(const QString& name, const QString& label, bool autofocus, QWidget* parent)
{
    auto* field = new QmTextField(false, autofocus, parent);
    field->setObjectName(name);
    field->setLabel(label);
    field->setObscure(true);
    field->setMaxLines(1);
    return field;
}

} // namespace

ChangePasswordDialog::ChangePasswordDialog(providers::ProviderContainer& container, PasswordBreachCheck breachCheck,
                                           QWidget* parent)
    : QWidget(parent), container_(container), breachCheck_(std::move(breachCheck))
{
    setObjectName(QStringLiteral("change-password-dialog"));
    const AppLocalizations& l10n = kitL10n(parent ? static_cast<QObject*>(parent) : this);
    const Qm tokens = qm(parent ? parent : this);
    // Decides the hint and the second-factor probe only; save() reads the status again, since it
    // may change while the dialog is open.
    const bool signedIn = container_.read(accountStatusProvider) == AccountStatus::signedIn;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    layout->addWidget(makeWrappedLabel(l10n.vaultChangePassword(), tokens.type.title(), this));
    if (signedIn) {
        auto* hint = makeWrappedLabel(l10n.passwordChangeAccountHint(), tokens.type.smallMuted(), this);
        hint->setObjectName(QStringLiteral("password-account-hint"));
        layout->addWidget(hint);
    }
    current_ = passwordField(QStringLiteral("password-current"), l10n.fieldMasterPassword(), true, this);
    layout->addWidget(current_);
    next_ = passwordField(QStringLiteral("password-next"), l10n.fieldNewMasterPassword(), false, this);
    layout->addWidget(next_);
    confirm_ = passwordField(QStringLiteral("password-confirm"), l10n.fieldMasterPasswordConfirm(), false, this);
    confirm_->setOnSubmitted([this](const QString&) {
        // With the code field shown, Enter belongs to the code.
        if (!totpShown_) {
            save();
        }
    });
    layout->addWidget(confirm_);
    code_ = new QmTextField(true, false, this);
    code_->setObjectName(QStringLiteral("password-totp"));
    code_->setLabel(l10n.fieldTotp());
    code_->setNote(l10n.passwordChangeTotpHint());
    code_->setMaxLines(1);
    code_->setKeyboardType(QmKeyboardType::number);
    code_->setInputFormatters(digitsOnly());
    code_->setOnSubmitted([this](const QString&) { save(); });
    layout->addWidget(code_);
    layout->addWidget(makeWrappedLabel(l10n.vaultRecoveryLossWarning(), tokens.type.bodyMuted(), this));

    QmTextStyle errorStyle = tokens.type.body();
    errorStyle.color = tokens.colors.danger;
    // Starts empty and is hidden by refresh() until there is an error that belongs to no single
    // field.
    general_ = makeWrappedLabel(QString(), errorStyle, this);
    general_->setObjectName(QStringLiteral("password-error"));
    layout->addWidget(general_);

    auto* row = new QHBoxLayout();
    row->addStretch(1);
    cancel_ = new QmButton(l10n.actionCancel(), QmButtonVariant::ghost, this);
    cancel_->setObjectName(QStringLiteral("password-cancel"));
    save_ = new QmButton(l10n.actionSave(), QmButtonVariant::primary, this);
    save_->setObjectName(QStringLiteral("password-save"));
    // Kept for the dialog's life: refresh() greys them out while a change runs.
    cancel_->setOnPressed([this] { QmRoute::popFrom(this); });
    save_->setOnPressed([this] { save(); });
    row->addWidget(cancel_);
    row->addWidget(save_);
    layout->addLayout(row);
    // Sets the first visible state: without it the code field and the empty error label would show
    // from the start.
    refresh();

    if (signedIn) {
        // Not awaited, so the dialog can be used while the answer is pending.
        probeTotp();
    }
}

// An absent error becomes an empty string, which clears a message left by an earlier attempt. The
// new-password field has no error of its own here: what is wrong with it is shown under the
// confirmation.
void ChangePasswordDialog::refresh()
{
    current_->setError(currentError_.value_or(QString()));
    current_->setFieldEnabled(!busy_);
    next_->setFieldEnabled(!busy_);
    confirm_->setError(confirmError_.value_or(QString()));
    confirm_->setFieldEnabled(!busy_);
    code_->setVisible(totpShown_);
    code_->setError(codeError_.value_or(QString()));
    code_->setFieldEnabled(!busy_);
    general_->setVisible(generalError_.has_value());
    general_->setText(generalError_.value_or(QString()));
    cancel_->setSurfaceEnabled(!busy_);
    save_->setBusy(busy_);
    // Last, because the code field and the error texts shown or hidden above change the height the
    // dialog needs.
    refitRoute(this);
}

// Only ever turns the code field on. An answer of "not enabled" changes nothing, so a field that
// save() has meanwhile shown at the server's demand stays. A failure is only logged.
QCoro::Task<> ChangePasswordDialog::probeTotp()
{
    auto totp = container_.read(totpActionsProvider);
    if (!totp) {
        co_return;
    }
    QPointer<ChangePasswordDialog> self(this);
    auto asking = totp->isEnabled();
    // Unanswered, the field stays hidden: the server's "totp_required" answer asks for the code
    // later if need be.
    auto settling = settle(
        self, std::move(asking),
        [this](bool enabled) {
            if (enabled) {
                totpShown_ = true;
                refresh();
            }
        },
        [](const Failure& failure) { traceDropped("change_password_dialog probeTotp", failure); });
    co_await settling;
}

// Reached from the Save button, from Enter in the last fields and from outside callers, so the
// busy test lies here and not in the button alone.
QCoro::Task<> ChangePasswordDialog::save()
{
    if (busy_) {
        co_return;
    }
    const AppLocalizations& l10n = kitL10n(this);
    // All errors go first, so that a field corrected since the last attempt loses its message even
    // when another one fails now.
    currentError_.reset();
    confirmError_.reset();
    codeError_.reset();
    generalError_.reset();
    // Read once: the text that is compared and checked for breaches is the same text handed to the
    // vault later.
    const QString next = next_->text();
    // Emptiness is tested before equality, because two empty fields match and would otherwise
    // pass. With "abc" and "abd" the second test reports the mismatch. The current password is not
    // examined here; a wrong one comes back as a failure of the change.
    if (next.isEmpty()) {
        confirmError_ = l10n.requiredField();
    } else if (next != confirm_->text()) {
        confirmError_ = l10n.vaultPasswordMismatch();
    } else if (totpShown_ && code_->text().trimmed().isEmpty()) {
        // A code is demanded only while its field is shown, and spaces alone count as none.
        codeError_ = l10n.accountTotpRequired();
    }
    if (confirmError_ || codeError_) {
        refresh();
        co_return;
    }

    QPointer<ChangePasswordDialog> self(this);
    busy_ = true;
    refresh();
    // Stays true when no breach check was supplied.
    bool allowed = true;
    if (breachCheck_) {
        // A copy: the question may outlive the dialog, and with it the dialog's members.
        const PasswordBreachCheck check = breachCheck_;
        allowed = co_await check(this, next);
    }
    // Tested before any member is touched, as the dialog may have been closed during the question.
    if (!self) {
        co_return;
    }
    // Cleared before looking at the answer, so that after a refusal the fields are usable again
    // and keep what was typed.
    busy_ = false;
    refresh();
    if (!allowed) {
        co_return;
    }

    const bool signedIn = container_.read(accountStatusProvider) == AccountStatus::signedIn;
    PasswordChangeOptions options = PasswordChangeOptions::withoutAccount();
    if (signedIn) {
        // No value means the question was dismissed, which abandons the change. That differs from
        // false, which goes on and leaves the other devices signed in.
        const std::optional<bool> revoke = co_await askRevokeOtherDevices(this);
        if (!self || !revoke) {
            co_return;
        }
        options.revokeOtherDevices = *revoke;
        // With the field hidden no code is sent. If one turns out to be needed, the failure
        // handler below shows the field and the next save includes it.
        if (totpShown_) {
            options.totp = code_->text().trimmed();
        }
    }

    busy_ = true;
    refresh();
    auto vault = container_.read(vaultProvider);
    const QString current = current_->text();
    auto changing = vault->changeMasterPassword(current, next, options);
    const bool revokeOthers = options.revokeOtherDevices;
    auto settling = settle(
        self, std::move(changing),
        [this, &l10n, signedIn, revokeOthers] {
            // Without an account the toast just says done; with one it tells which choice about
            // the other devices was carried out.
            const QString toast = !signedIn      ? l10n.actionDone()
                                  : revokeOthers ? l10n.passwordChangedOthersSignedOut()
                                                 : l10n.passwordChangedOthersKept();
            // Shown before the route is popped, while the dialog can still serve as the toast's
            // context.
            QmToasts::show(this, toast);
            busy_ = false;
            QmRoute::popFrom(this);
        },
        [this, &l10n](const Failure& caught) {
            // Each failure goes under the field it is about: the second factor, the current
            // password, or the dialog as a whole.
            const QString text =
                failureText(l10n, caught, worded(AccountError::invalidCredentials, l10n.vaultUnlockWrongPassword()));
            if (caught.is(AccountError::totpRequired) || caught.is(AccountError::totpInvalid)) {
                // Also covers an account whose probe failed or has not answered: the first save is
                // refused for lack of a code, the field appears with the message, and from then on
                // save() insists on it.
                totpShown_ = true;
                codeError_ = text;
            } else if (caught.as<VaultException>() != nullptr || caught.is(AccountError::invalidCredentials)) {
                currentError_ = text;
            } else {
                generalError_ = text;
            }
            // Must precede refresh(), which would otherwise leave the fields disabled and the user
            // unable to correct them.
            busy_ = false;
            refresh();
        });
    co_await settling;
}

// The container is captured by reference and must outlive the dialog, while the breach check is
// copied into it. The result is ignored because the dialog pops its route without a value.
QCoro::Task<> showChangePasswordDialog(providers::ProviderContainer& container, QWidget* context,
                                       PasswordBreachCheck breachCheck)
{
    QmDialogOptions options;
    options.maxWidth = kDialogWidth;
    QmRouteBuilder builder = [&container, breachCheck](QmRoute& route) -> QWidget* {
        return new ChangePasswordDialog(container, breachCheck, &route);
    };
    auto result = co_await showQmDialog<bool>(context, builder, options);
    Q_UNUSED(result);
}

// The two buttons pop false and true; closing the dialog any other way yields no value. The three
// outcomes are passed on unchanged, since save() treats a missing answer as a cancellation and not
// as a no.
QCoro::Task<std::optional<bool>> askRevokeOtherDevices(QWidget* context)
{
    QmDialogOptions options;
    options.maxWidth = kDialogWidth;
    QmRouteBuilder builder = [](QmRoute& route) -> QWidget* {
        const AppLocalizations& l10n = kitL10n(&route);
        const Qm tokens = qm(&route);
        auto* content = new QWidget(&route);
        content->setObjectName(QStringLiteral("password-revoke-question"));
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->setSpacing(12);
        layout->addWidget(makeWrappedLabel(l10n.passwordChangeRevokeTitle(), tokens.type.title(), content));
        layout->addWidget(makeWrappedLabel(l10n.passwordChangeRevokeBody(), tokens.type.body(), content));
        auto* no = new QmButton(l10n.passwordChangeRevokeNo(), QmButtonVariant::secondary, content);
        no->setObjectName(QStringLiteral("password-revoke-no"));
        no->setOnPressed([content] { QmRoute::popFrom(content, false); });
        auto* yes = new QmButton(l10n.passwordChangeRevokeYes(), QmButtonVariant::primary, content);
        yes->setObjectName(QStringLiteral("password-revoke-yes"));
        yes->setOnPressed([content] { QmRoute::popFrom(content, true); });
        layout->addWidget(new QmActionRow(new QWidget(content), {no, yes}, 380, Qt::AlignVCenter, content));
        return content;
    };
    auto answer = co_await showQmDialog<bool>(context, builder, options);
    co_return answer;
}

} // namespace qm
