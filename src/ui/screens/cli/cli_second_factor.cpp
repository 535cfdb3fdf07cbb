/*
 * Asks for a second factor and carries it through the caller's request before the dialog closes. A
 * typed code and a passkey differ just in how the factor is obtained; both end in prove(), which
 * runs the request, then pops the route with true or shows the error and lets the user try again.
 * The members busy_, error_ and requiredHint_ hold the whole visible state, and refresh() copies
 * them to the widgets, so a change to them needs a refresh() after it. After an await the dialog
 * may be gone, so prove() checks a QPointer before it touches a member.
 */
#include "ui/screens/cli/cli_second_factor.h"

#include "core/contracts/exceptions.h"
#include "core/contracts/relay_machine_actions.h"
#include "core/relay_errors.h"
#include "l10n/generated/app_localizations.h"
#include "ui/kit/error_text.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_text_field.h"
#include "ui/screens/cli/cli_machine_texts.h"
#include "ui/screens/common/vault_kit.h"
#include "ui/state/providers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace qm {

namespace {

QmIcon keyIcon()
{
    return QmIcon::stroked(QStringLiteral("M14.5 9.5a4 4 0 1 0-3.9 3.1L4 19.2V21h3v-2h2v-2h2l1.5-1.5 M15.5 7.5h.01"));
}

// Digits and spaces, at most eight characters.
QmTextValue codeFilter(const QmTextValue& before, const QmTextValue& after)
{
    // Starts from the new value so that its other fields, the selection among them, survive when
    // nothing is filtered out.
    QmTextValue out = after;
    out.text.clear();
    for (const QChar c : after.text) {
        if ((c >= u'0' && c <= u'9') || c == u' ') {
            out.text.append(c);
        }
    }
    // Measured after filtering and with spaces counted: pasting "12-34-56" passes as "123456",
    // while "1234 5678" has nine characters and the whole edit is refused in favour of the
    // previous value, not cut short.
    if (out.text.size() > CliSecondFactorDialog::kMaxCodeLength) {
        return before;
    }
    // Dropped characters shift the text, so the old selection could point past its end. "12a4"
    // becomes "124" with the caret at 3.
    if (out.text.size() != after.text.size()) {
        out.selectionBase = out.selectionExtent = static_cast<int>(out.text.size());
    }
    return out;
}

// The field lets spaces through for readability, but the proof carries digits alone: "123 456"
// becomes "123456".
QString withoutSpace(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (!c.isSpace()) {
            out.append(c);
        }
    }
    return out;
}

} // namespace

// Looks at the relay and passkey codes first, then falls back to the table of account and vault
// wordings. A failure that is not an AccountException goes straight to that table.
QString cliSecondFactorError(const AppLocalizations& l10n, const std::exception_ptr& error)
{
    const Failure failure(error);
    if (const auto* refused = failure.as<AccountException>()) {
        const QString& code = refused->code();
        const auto relay = codeAs<RelayError>(*refused);
        if (relay == RelayError::secondFactorInvalid || relay == RelayError::invalidSecondFactor) {
            return l10n.cliSecondFactorInvalid();
        }
        if (relay == RelayError::secondFactorRequired) {
            return l10n.cliSecondFactorRequired();
        }
        // The passkey codes, which the program has no members for.
        if (code == QLatin1String("passkey_no_credential")) {
            return l10n.cliPasskeyNone();
        }
        if (code.startsWith(QLatin1String("passkey_"))) {
            return l10n.cliPasskeyFailed();
        }
    }
    // Every other code, of the account or of the vault, is shown as it came: the dialog's own texts
    // are the only ones it gives.
    return failureText(l10n, failure, worded(AccountError::totpInvalid, l10n.cliSecondFactorInvalid()),
                       worded(AccountError::invalidCredentials, l10n.cliSecondFactorInvalid()),
                       worded(VaultError::locked, l10n.cliVaultLocked()), genericWithCode<AccountError>(l10n),
                       genericWithTextForm<VaultError>(l10n));
}

// Builds the widgets once; later changes go through refresh(). The container is kept by reference
// and must outlive the dialog, while the action is stored by value.
CliSecondFactorDialog::CliSecondFactorDialog(providers::ProviderContainer& container, QString title,
                                             CliFactorAction onFactor, QWidget* parent)
    : QWidget(parent), container_(container), onFactor_(std::move(onFactor))
{
    setObjectName(QStringLiteral("cli-second-factor"));
    // Language and theme are looked up from the parent when there is one, otherwise from the
    // dialog itself.
    const AppLocalizations& l10n = kitL10n(parent ? static_cast<QObject*>(parent) : this);
    const Qm tokens = qm(parent ? parent : this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);
    auto* heading = new QmWrappedLabel(title, [](const Qm& t) { return t.type.title(); }, this);
    heading->setObjectName(QStringLiteral("cli-second-factor-title"));
    layout->addWidget(heading);
    layout->addSpacing(8);
    layout->addWidget(new QmWrappedLabel(l10n.cliSecondFactorBody(), [](const Qm& t) { return t.type.smallMuted(); }, this));
    layout->addSpacing(16);

    code_ = new QmTextField(true, true, this);
    code_->setObjectName(QStringLiteral("cli-totp"));
    code_->setLabel(l10n.cliTotpLabel());
    code_->setHint(QStringLiteral("123456"));
    code_->setMaxLines(1);
    code_->setKeyboardType(QmKeyboardType::number);
    code_->setAutofillHints({QStringLiteral("one-time-code")});
    code_->setInputFormatters({codeFilter});
    // The returned task is dropped here and in the button handlers. A QCoro task starts at once
    // and keeps running without its handle, and prove() catches what the proof or the request
    // throws.
    code_->setOnSubmitted([this](const QString&) { submitCode(); });
    layout->addWidget(code_);

    auto actions = container_.read(relayMachineActionsProvider);
    // The passkey button exists just when the service offers passkeys as the dialog is built.
    // Otherwise passkey_ stays null, which refresh() allows for.
    if (actions && actions->passkeyAvailable()) {
        layout->addSpacing(12);
        passkey_ = new QmButton(l10n.cliUsePasskey(), QmButtonVariant::secondary, this);
        passkey_->setObjectName(QStringLiteral("cli-use-passkey"));
        passkey_->setIcon(keyIcon());
        passkey_->setSmall(!tokens.touch());
        passkey_->setOnPressed([this] { usePasskey(); });
        auto* passkeyRow = new QHBoxLayout();
        passkeyRow->addWidget(passkey_);
        passkeyRow->addStretch(1);
        layout->addLayout(passkeyRow);
    }

    QmTextStyle errorStyle = tokens.type.ui(tokens.touch() ? 13 : 12, tokens.colors.danger);
    errorLabel_ = makeWrappedLabel(QString(), errorStyle, this);
    errorLabel_->setObjectName(QStringLiteral("cli-second-factor-error"));
    layout->addSpacing(12);
    layout->addWidget(errorLabel_);
    hint_ = makeWrappedLabel(l10n.cliSecondFactorRequiredHint(), tokens.type.ui(11, tokens.colors.inkMuted), this);
    hint_->setObjectName(QStringLiteral("cli-second-factor-hint"));
    layout->addWidget(hint_);

    layout->addSpacing(24);
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    row->addStretch(1);
    cancel_ = new QmButton(l10n.actionCancel(), QmButtonVariant::ghost, this);
    cancel_->setObjectName(QStringLiteral("cli-second-factor-cancel"));
    ok_ = new QmButton(l10n.cliConfirmAction(), QmButtonVariant::primary, this);
    ok_->setObjectName(QStringLiteral("cli-second-factor-ok"));
    // Kept for the dialog's life: refresh() greys them out while a factor is checked.
    cancel_->setOnPressed([this] { QmRoute::popFrom(this, false); });
    ok_->setOnPressed([this] { submitCode(); });
    row->addWidget(cancel_);
    row->addWidget(ok_);
    layout->addLayout(row);
    // Brings the fresh widgets in line with the initial state: no error, no hint, buttons enabled.
    refresh();
}

// Can be called at any time after construction, since it derives everything from the members and
// the container.
void CliSecondFactorDialog::refresh()
{
    const bool hasClient = container_.read(relayMachineActionsProvider) != nullptr;
    code_->setFieldEnabled(!busy_);
    if (passkey_) {
        passkey_->setSurfaceEnabled(!busy_ && hasClient);
    }
    errorLabel_->setVisible(error_.has_value());
    errorLabel_->setText(error_.value_or(QString()));
    // requiredHint_ may still be set from an earlier attempt, so the hint also depends on there
    // being an error now.
    hint_->setVisible(error_.has_value() && requiredHint_);
    cancel_->setSurfaceEnabled(!busy_);
    ok_->setBusy(busy_);
    // Showing or hiding the error and the hint changes the height the content needs, so the
    // surrounding route is fitted again last.
    refitRoute(this);
}

// Rejects a code that is too short without any request: "12 345" has five digits once the space is
// gone, below kMinCodeLength. A long enough code is wrapped in an `obtain` step that finishes at
// once, to match the passkey's path.
QCoro::Task<> CliSecondFactorDialog::submitCode()
{
    if (busy_) {
        co_return;
    }
    const QString code = withoutSpace(code_->text());
    if (code.size() < kMinCodeLength) {
        error_ = kitL10n(this).cliSecondFactorInvalid();
        requiredHint_ = false;
        refresh();
        co_return;
    }
    std::function<QCoro::Task<std::optional<CliSecondFactor>>()> obtain =
        [code]() -> QCoro::Task<std::optional<CliSecondFactor>> {
        std::optional<CliSecondFactor> factor = CliSecondFactor(CliTotpFactor{code});
        co_return factor;
    };
    auto proving = prove(std::move(obtain));
    co_await std::move(proving);
}

// An empty result from the service is passed on as no factor, which prove() treats as a withdrawn
// attempt and not as an error.
QCoro::Task<> CliSecondFactorDialog::usePasskey()
{
    auto actions = container_.read(relayMachineActionsProvider);
    if (!actions) {
        co_return;
    }
    std::function<QCoro::Task<std::optional<CliSecondFactor>>()> obtain =
        [actions]() -> QCoro::Task<std::optional<CliSecondFactor>> {
        auto passkey = co_await actions->passkeySecondFactor();
        std::optional<CliSecondFactor> factor;
        if (passkey) {
            factor = CliSecondFactor(std::move(*passkey));
        }
        co_return factor;
    };
    auto proving = prove(std::move(obtain));
    co_await std::move(proving);
}

// Runs in a fixed order: mark busy, obtain the factor, send the request, then close or show the
// failure. `obtain` is taken by value so that its closure stays in this frame while the task it
// started is suspended.
QCoro::Task<> CliSecondFactorDialog::prove(std::function<QCoro::Task<std::optional<CliSecondFactor>>()> obtain)
{
    if (busy_) {
        co_return;
    }
    QPointer<CliSecondFactorDialog> self(this);
    // Set before the first await, so a second press or Enter finds the dialog busy and returns at
    // once.
    busy_ = true;
    error_.reset();
    refresh();
    // Copies: the request may outlive the dialog.
    const CliFactorAction onFactor = onFactor_;
    std::exception_ptr failure;
    try {
        auto obtaining = obtain();
        std::optional<CliSecondFactor> factor = co_await std::move(obtaining);
        // No factor and no exception: the dialog becomes usable again with no error text, and the
        // request is not sent.
        if (!factor) {
            if (self) {
                busy_ = false;
                refresh();
            }
            co_return;
        }
        auto request = onFactor(std::move(*factor));
        co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    // From here on members are used again, so a destroyed dialog ends the coroutine, whatever the
    // outcome was.
    if (!self) {
        co_return;
    }
    if (!failure) {
        QmRoute::popFrom(this, true);
        co_return;
    }
    const auto* account = Failure(failure).as<AccountException>();
    // Set on each failure, to false as well, so the extra hint follows the latest refusal and not
    // an earlier one.
    requiredHint_ = account != nullptr && codeAs<RelayError>(*account) == RelayError::secondFactorRequired;
    error_ = cliSecondFactorError(kitL10n(this), failure);
    busy_ = false;
    refresh();
}

QCoro::Task<bool> showCliSecondFactorDialog(QWidget* context, providers::ProviderContainer& container,
                                            CliFactorAction onFactor, QString title)
{
    QmDialogOptions options;
    options.maxWidth = 440;
    // Captures the container by reference, so it must live as long as the dialog; the action and
    // the title are copies.
    QmRouteBuilder builder = [&container, onFactor, title](QmRoute& route) -> QWidget* {
        return new CliSecondFactorDialog(container, title, onFactor, &route);
    };
    const std::optional<bool> result = co_await showQmDialog<bool>(context, builder, options);
    // A route closed without a result yields an empty optional, which counts as not confirmed.
    co_return result.value_or(false);
}

} // namespace qm
