/*
 * Shows the account as one of four bodies (signed out, awaiting the email code, signed in, session
 * expired) and runs sign-in, registration and email verification. Listeners on the status, sync
 * and account providers lead to onStatus() or refresh(): the first swaps the body through
 * rebuild() when the status differs, the second copies shared state such as busy_, error_ and
 * needsSecondFactor_ into whichever widgets the current body has. Actions change that state and
 * then refresh. Coroutines take a weak handle on alive_ before waiting and check it afterwards,
 * because the section can be destroyed meanwhile.
 */
#include "ui/screens/account/account_section.h"

#include "core/contracts/capabilities.h"
#include "core/contracts/exceptions.h"
#include "l10n/generated/app_localizations.h"
#include "ui/kit/error_text.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_icon_view.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_tabs.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/settled.h"
#include "ui/kit/store_links_row.h"
#include "ui/screens/account/account_kit.h"
#include "ui/screens/common/device_data_dialogs.h"
#include "ui/screens/common/social_sign_in_block.h"
#include "ui/screens/common/vault_recovery_screen.h"
#include "ui/state/demo_mode.h"
#include "ui/state/providers.h"
#include "ui/state/startup_providers.h"

#include <QHBoxLayout>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace qm {

namespace {

bool isEmailAddress(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(text).hasMatch();
}

} // namespace

// Gives the words for a failed account call. A missing and a wrong second-factor code share one
// text. The linking code uses this as its fallback after its own wordings.
QString accountFailureMessage(const AppLocalizations& l10n, const Failure& failure)
{
    // The form asks for the code again whatever was wrong with it, and names the empty field; a
    // refusal it has no words for is shown with its code.
    return failureText(l10n, failure, worded(AccountError::invalidCredentials, l10n.accountInvalidCredentials()),
                       worded(AccountError::totpRequired, l10n.accountTotpRequired()),
                       worded(AccountError::totpInvalid, l10n.accountTotpRequired()),
                       worded(AccountError::rateLimited, l10n.accountRateLimited()),
                       worded(AccountError::network, l10n.accountNetwork()),
                       worded(AccountError::validationFailed, l10n.requiredField()),
                       worded(AccountError::totpSetupRequired, l10n.loginTotpSetupRequired()),
                       worded(AccountError::deviceOtherAccount, l10n.deviceOtherAccountTitle()),
                       genericWithCode<AccountError>(l10n),
                       worded(VaultError::otherAccount, l10n.deviceOtherAccountTitle()));
}

AccountSection::AccountSection(providers::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("account-section"));
    const AppLocalizations& l10n = kitL10n(parent);
    // The controllers belong to the section and not to the fields, so typed text survives when
    // rebuild() throws the fields away.
    email_ = new QmTextController({}, this);
    password_ = new QmTextController({}, this);
    totp_ = new QmTextController({}, this);
    emailCode_ = new QmTextController({}, this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* badge = new QmBadge(l10n.optionalBadge(), false, this);
    column->addWidget(new QmSectionTitle(l10n.accountTitle(), false, badge, this));
    column->addWidget(new QmWrappedLabel(l10n.accountOptional(), [](const Qm& t) { return t.type.bodyMuted(); }, this));
    column->addWidget(new QmWrappedLabel(l10n.accountZeroKnowledge(), [](const Qm& t) { return t.type.bodyMuted(); }, this));
    // Holds the one body that rebuild() replaces; the title and the explanations above it stay for
    // the section's life.
    bodyLayout_ = new QVBoxLayout();
    bodyLayout_->setContentsMargins(0, 8, 0, 0);
    column->addLayout(bodyLayout_);

    // Read before the first onStatus(), because building the body already refreshes blocks that
    // depend on the sync status.
    syncStatus_ = container_.read(syncStatusProvider);
    const AccountStatus status = container_.read(accountStatusProvider);
    if (status == AccountStatus::sessionExpired) {
        prepareSignInAgain();
    }
    onStatus(status);
    statusSubscription_ = container_.listen(accountStatusProvider,
                                            [this](const std::optional<AccountStatus>&, const AccountStatus& next) {
                                                // Answers about the second factor and the linked
                                                // providers belong to the account that was signed
                                                // in, so they are dropped before another one can
                                                // sign in and be shown with them.
                                                if (next != AccountStatus::signedIn) {
                                                    totpOn_.reset();
                                                    totpCheckFailed_ = false;
                                                    linked_.clear();
                                                    if (next == AccountStatus::sessionExpired) {
                                                        prepareSignInAgain();
                                                    }
                                                }
                                                onStatus(next);
                                            });
    syncSubscription_ = container_.listen(syncStatusProvider, [this](const std::optional<SyncStatus>& before, const SyncStatus& next) {
        syncStatus_ = next;
        // Coming back online repeats a second-factor check that failed, and only then. On a call
        // without a previous value the comparison is false, so nothing is repeated.
        if (before == SyncStatus::offline && next != SyncStatus::offline && totpCheckFailed_) {
            loadTotp();
        }
        refresh();
    });
    accountSubscription_ = container_.listen(accountProvider, [this](const auto&, const auto&) {
        // Another account object can have the same status as the last one. Forgetting the shown
        // status makes onStatus() treat it as new and build the body again.
        shownStatus_.reset();
        onStatus(container_.read(accountStatusProvider));
    });
}

// The listeners capture this, so they are cancelled before the members go. Coroutines still
// waiting notice the end through their weak pointers, which expire once alive_ is released.
AccountSection::~AccountSection()
{
    *alive_ = false;
    statusSubscription_.cancel();
    syncSubscription_.cancel();
    accountSubscription_.cancel();
    signedInSubscriptions_.clear();
}

void AccountSection::onStatus(AccountStatus status)
{
    // A repeated status only refreshes. Rebuilding each time would take the focus out of the field
    // the user is typing in.
    const bool entering = shownStatus_ != status;
    if (status == AccountStatus::signedIn && entering) {
        loadTotp();
    }
    if (entering) {
        shownStatus_ = status;
        rebuild();
    } else {
        refresh();
    }
}

void AccountSection::rebuild()
{
    if (body_) {
        // The old body may be the one whose button started this change: it goes once that is over.
        if (social_) {
            // The old block lives on until the event loop deletes it, and a late busyChanged from
            // it would otherwise change the busy state of the new body.
            social_->disconnect(this);
        }
        body_->hide();
        body_->deleteLater();
        body_ = nullptr;
    }
    // refresh() takes a null pointer to mean that the current body has no such widget. Every
    // pointer into the old body has to be cleared here, or refresh() would use a widget that is
    // about to be deleted; a new body widget kept in a member needs its line too.
    mode_ = nullptr;
    registerBody_ = nullptr;
    emailField_ = nullptr;
    passwordField_ = nullptr;
    totpField_ = nullptr;
    submit_ = nullptr;
    recovery_ = nullptr;
    social_ = nullptr;
    codeField_ = nullptr;
    verify_ = nullptr;
    signedIn_ = nullptr;
    formError_ = nullptr;
    signedInSubscriptions_.clear();
    switch (shownStatus_.value_or(AccountStatus::signedOut)) {
    case AccountStatus::signedOut: body_ = buildSignedOut(this, false); break;
    case AccountStatus::awaitingEmailVerification: body_ = buildAwaiting(this); break;
    case AccountStatus::signedIn: body_ = buildSignedIn(this); break;
    case AccountStatus::sessionExpired: body_ = buildSessionExpired(this); break;
    }
    bodyLayout_->addWidget(body_);
    body_->show();
    // The builders leave labels, visibility and enabled state provisional; this call sets them
    // from the current state.
    refresh();
}

void AccountSection::setError(std::optional<QString> error)
{
    error_ = std::move(error);
    // Places the message under an input field and not on the line below the form.
    errorOnForm_ = false;
    refresh();
}

void AccountSection::setBusy(bool busy)
{
    busy_ = busy;
    refresh();
}

// Readies the form for signing in to the known account again. It must run before the body is built
// or refreshed for the new status.
void AccountSection::prepareSignInAgain()
{
    registerMode_ = false;
    const std::optional<QString> known = container_.read(accountProvider)->email();
    // An address the user has already typed is not overwritten.
    if (known && !known->isEmpty() && email_->text().isEmpty()) {
        email_->setText(*known);
    }
}

void AccountSection::chooseMode(bool registerMode)
{
    // The error and the request for a code belong to the attempt in the other mode, so both are
    // dropped. Email and password stay in their controllers and carry over.
    registerMode_ = registerMode;
    error_.reset();
    errorOnForm_ = false;
    needsSecondFactor_ = false;
    refresh();
}

// Safe to call in each state, as every widget is tested first. It is the one place where busy_,
// the error and the mode reach the form.
void AccountSection::refresh()
{
    const bool signInOnly = shownStatus_ == AccountStatus::sessionExpired;
    // An expired session offers sign-in alone, so a leftover register mode must not count there.
    const bool registering = registerMode_ && !signInOnly;
    const QString error = error_.value_or(QString());
    const AppLocalizations& l10n = kitL10n(this);
    if (mode_) {
        mode_->setValue(registerMode_);
    }
    if (registerBody_) {
        registerBody_->setVisible(registering);
    }
    const bool codeShown = !registering && needsSecondFactor_;
    // The error goes to one place. With errorOnForm_ it is the line below the fields; otherwise it
    // is the code field if that is shown, else the password field. A wrong code thus appears under
    // the code field while the password field's error is cleared.
    const QString fieldError = errorOnForm_ ? QString() : error;
    if (formError_) {
        formError_->setText(errorOnForm_ ? error : QString());
        formError_->setVisible(errorOnForm_ && !error.isEmpty());
    }
    if (emailField_) {
        emailField_->setFieldEnabled(!busy_);
    }
    if (passwordField_) {
        passwordField_->setFieldEnabled(!busy_);
        passwordField_->setError(codeShown ? QString() : fieldError);
    }
    if (totpField_) {
        // Read before the visibility changes, so the focus moves only when the code field first
        // appears. Focusing on each refresh would pull the user out of the other fields.
        // isHidden() looks at the field's own flag and does not depend on whether its parents are
        // on screen yet.
        const bool wasHidden = totpField_->isHidden();
        totpField_->setVisible(codeShown);
        totpField_->setFieldEnabled(!busy_);
        totpField_->setError(codeShown ? fieldError : QString());
        if (codeShown && wasHidden) {
            totpField_->focusEditor();
        }
    }
    if (submit_) {
        submit_->setLabel(registering ? l10n.actionCreateAccount() : l10n.actionSignIn());
        submit_->setAccessibleName(submit_->label());
        submit_->setBusy(busy_);
    }
    if (recovery_) {
        recovery_->setVisible(!registering);
        recovery_->setSurfaceEnabled(!busy_);
    }
    if (social_) {
        social_->setHostEnabled(!busy_);
    }
    if (codeField_) {
        codeField_->setFieldEnabled(!busy_);
        // This body has no separate error line, so every error is shown at the code field.
        codeField_->setError(error);
    }
    if (verify_) {
        verify_->setBusy(busy_);
    }
    if (signedIn_) {
        refreshSignedIn();
    }
}

// Builds the form for both the signed-out and the expired state. With signInOnly the mode switch
// and the register text are not made, and their pointers stay null for refresh() to skip.
QWidget* AccountSection::buildSignedOut(QWidget* parent, bool signInOnly)
{
    const AppLocalizations& l10n = kitL10n(this);
    auto* form = new QWidget(parent);
    form->setObjectName(QStringLiteral("account-signed-out"));
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    if (!signInOnly) {
        mode_ = new QmSegmented<bool>({true, false}, registerMode_, {l10n.actionCreateAccount(), l10n.actionSignIn()},
                                      [this](const bool& next) { chooseMode(next); }, form);
        mode_->setObjectName(QStringLiteral("account-mode"));
        mode_->setAccessibleName(l10n.accountTitle());
        auto* modeRow = new QHBoxLayout();
        modeRow->addWidget(mode_);
        modeRow->addStretch(1);
        column->addLayout(modeRow);
        registerBody_ = new QmWrappedLabel(l10n.accountRegisterBody(), [](const Qm& t) { return t.type.smallMuted(); }, form);
        registerBody_->setObjectName(QStringLiteral("account-register-body"));
        column->addWidget(registerBody_);
    }

    emailField_ = new QmTextField(false, false, form);
    emailField_->setObjectName(QStringLiteral("account-email"));
    emailField_->setController(email_);
    emailField_->setLabel(l10n.fieldEmail());
    emailField_->setKeyboardType(QmKeyboardType::emailAddress);
    emailField_->setAutofillHints({QStringLiteral("email")});
    emailField_->setMaxLines(1);
    emailField_->editor()->setAccessibleName(l10n.fieldEmail());
    column->addWidget(emailField_);

    passwordField_ = makePasswordField(form, QStringLiteral("account-password"), password_, false, [this] {
        // Enter reaches this handler without passing the submit button, so the button's busy state
        // does not stop a second submission; this test does.
        if (!busy_) {
            submit();
        }
    });
    column->addWidget(passwordField_);

    totpField_ = makeCodeField(form, QStringLiteral("account-totp"), l10n.fieldTotp(), totp_, false, [this] {
        if (!busy_) {
            submit();
        }
    });
    // Starts hidden so that refresh() sees the change to visible and moves the focus there.
    totpField_->hide();
    column->addWidget(totpField_);

    formError_ = new QmWrappedLabel(QString(), accountErrorStyle, form);
    formError_->setObjectName(QStringLiteral("account-form-error"));
    formError_->hide();
    column->addWidget(formError_);

    auto* row = new QHBoxLayout();
    row->setSpacing(16);
    // The label is provisional: refresh() sets it to match the mode before the form is used.
    submit_ = new QmButton(l10n.actionCreateAccount(), QmButtonVariant::primary, form);
    submit_->setObjectName(QStringLiteral("account-submit"));
    // Kept for the form's life: refresh() greys these out while a sign-in runs.
    submit_->setOnPressed([this] { submit(); });
    row->addWidget(submit_);
    if (container_.read(recoveryActionsProvider)) {
        recovery_ = new QmLinkButton(l10n.recoveryLink(), form);
        recovery_->setObjectName(QStringLiteral("account-recovery"));
        recovery_->setAccessibleName(l10n.recoveryLink());
        recovery_->setOnPressed([this] {
            // Hands over the address typed so far, or nothing for a blank field, so the recovery
            // screen is not given an empty address.
            const QString typed = email_->text().trimmed();
            showVaultRecovery(container_, this, typed.isEmpty() ? std::nullopt : std::optional<QString>(typed),
                              RecoveryMode::account);
        });
        row->addWidget(recovery_);
    }
    row->addStretch(1);
    column->addLayout(row);

    // The block asks for the password whenever it needs it. The guarded pointer turns null if the
    // controller is deleted first, and the answer is then an empty text.
    QPointer<QmTextController> password(password_);
    social_ = new SocialSignInBlock(container_, [password] { return password ? password->text() : QString(); }, !busy_, form);
    // Sign-in through a provider greys out the whole form, and a running form sign-in disables
    // this block through setHostEnabled(), so the two do not overlap.
    connect(social_, &SocialSignInBlock::busyChanged, this, [this](bool busy) { setBusy(busy); });
    column->addWidget(social_);
    auto* links = new QHBoxLayout();
    links->addWidget(new StoreLinksRow(false, form));
    links->addStretch(1);
    column->addLayout(links);
    return form;
}

QWidget* AccountSection::buildAwaiting(QWidget* parent)
{
    const AppLocalizations& l10n = kitL10n(this);
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("account-awaiting"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // Taken from the account and not from the email field, which may be empty when the section is
    // first built in this state.
    const QString email = container_.read(accountProvider)->email().value_or(QString());
    auto* sent = new QmWrappedLabel(l10n.accountAwaitingCode(email), [](const Qm& t) { return t.type.bodyStrong(); }, box);
    sent->setObjectName(QStringLiteral("account-code-sent"));
    column->addWidget(sent);
    codeField_ = makeCodeField(box, QStringLiteral("account-email-code"), l10n.fieldCode(), emailCode_, true, [this] {
        if (!busy_) {
            verify();
        }
    });
    column->addWidget(codeField_);
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    verify_ = new QmButton(l10n.actionVerify(), QmButtonVariant::primary, box);
    verify_->setObjectName(QStringLiteral("account-verify"));
    // Kept for the box's life: refresh() greys it out while a check runs.
    verify_->setOnPressed([this] { verify(); });
    row->addWidget(verify_);
    auto* resend = new QmButton(l10n.actionResendCode(), QmButtonVariant::ghost, box);
    resend->setObjectName(QStringLiteral("account-resend"));
    // A failed resend is only traced; the user can press again.
    resend->setOnPressed([this] { ignoreFailure(container_.read(accountProvider)->resendCode()); });
    row->addWidget(resend);
    row->addStretch(1);
    auto* cancel = new QmButton(l10n.actionCancel(), QmButtonVariant::ghost, box);
    cancel->setObjectName(QStringLiteral("account-cancel"));
    // The body is not changed here. That happens when the status listener reports the new status.
    cancel->setOnPressed([this] { ignoreFailure(container_.read(accountProvider)->signOut(false)); });
    row->addWidget(cancel);
    column->addLayout(row);
    return box;
}

QWidget* AccountSection::buildSessionExpired(QWidget* parent)
{
    const AppLocalizations& l10n = kitL10n(this);
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto* notice = new AccountBox(page);
    notice->setObjectName(QStringLiteral("account-session-expired"));
    auto* line = new QHBoxLayout(notice);
    line->setContentsMargins(14, 12, 14, 12);
    line->setSpacing(10);
    line->addWidget(new QmIconView(AccountIcons::lockReset(), 18, notice), 0, Qt::AlignTop);
    line->addWidget(new QmWrappedLabel(l10n.accountSessionExpired(), [](const Qm& t) { return t.type.body(); }, notice), 1);
    column->addWidget(notice);
    // The same sign-in form as in the signed-out body, but without the choice to register.
    column->addWidget(buildSignedOut(page, true));
    return page;
}

// Runs registration or sign-in with what the form holds. Failures are gathered in one place at the
// end and turned into a message there.
QCoro::Task<> AccountSection::submit()
{
    std::weak_ptr<bool> alive = alive_;
    const AppLocalizations& l10n = kitL10n(this);
    const QString email = email_->text().trimmed();
    // Checked before busy_ is set, so a mistyped address costs no request and leaves the form
    // usable.
    if (!isEmailAddress(email)) {
        setError(l10n.invalidEmail());
        co_return;
    }
    busy_ = true;
    error_.reset();
    errorOnForm_ = false;
    refresh();
    auto account = container_.read(accountProvider);
    // The same rule as in refresh(), so what runs matches the label on the button.
    const bool registering = registerMode_ && shownStatus_ != AccountStatus::sessionExpired;
    std::exception_ptr failure;
    try {
        if (registering) {
            auto registeringTask = account->registerAccount(email, password_->text());
            co_await registeringTask;
        } else {
            const QString password = password_->text();
            // The demo credentials are caught before any account call. The restart function is
            // read ahead of the wait, so the code after it uses only locals and does not need the
            // section.
            if (DemoMode::matches(email, password)) {
                auto restart = container_.read(appRestartProvider);
                auto on = DemoMode::setOn(true);
                co_await on;
                if (restart) {
                    auto restarting = restart();
                    co_await restarting;
                }
                co_return;
            }
            const QString typedCode = totp_->text();
            // An empty code field is sent as "no code". On a first attempt the server can then
            // answer that a code is required, which reveals the field, and the next submission
            // carries the digits.
            const std::optional<QString> code = typedCode.isEmpty() ? std::nullopt : std::optional<QString>(typedCode);
            // The offer to erase the device has to be awaited, and C++ does not allow co_await
            // inside a catch block. The handler therefore only records the refusal, and the offer
            // follows after it.
            bool signedIn = true;
            try {
                auto signingIn = account->signIn(email, password, code);
                co_await signingIn;
            } catch (const AccountException& refused) {
                // Other refusals go on to the outer handler. So does this one when the section is
                // gone, as there is no longer a parent for the dialog.
                if (!isDeviceOtherAccount(refused) || alive.expired()) {
                    throw;
                }
                signedIn = false;
            }
            if (!signedIn) {
                // Holds the account and copies of the credentials instead of this, so the second
                // sign-in works whatever happens to the section or its fields.
                std::function<QCoro::Task<>()> retry = [account, email, password, code]() -> QCoro::Task<> {
                    auto again = account->signIn(email, password, code);
                    co_await again;
                };
                auto offering = offerWipeForOtherAccount(this, container_, retry);
                const bool erased = co_await offering;
                if (alive.expired()) {
                    co_return;
                }
                // Without the erasure the attempt ends quietly: no error is set and the typed
                // password stays.
                if (!erased) {
                    setBusy(false);
                    co_return;
                }
            }
            if (!alive.expired()) {
                // Cleared only once signed in; after a failure the user can correct one field and
                // try again. Registration leaves the password in place, and verify() clears it
                // when the email is confirmed.
                password_->setText(QString());
                totp_->setText(QString());
            }
        }
    } catch (...) {
        // Kept for after the handler, where the check on the section comes first and the failure
        // can then be worded.
        failure = std::current_exception();
    }
    if (alive.expired()) {
        co_return;
    }
    if (failure) {
        const Failure caught(failure);
        if (caught.is(AccountError::totpRequired)) {
            // Set before the error is shown, so the message lands under the code field that
            // appears in the same refresh.
            needsSecondFactor_ = true;
        }
        error_ = accountFailureMessage(kitL10n(this), caught);
        // A network failure is not the fault of a particular field, so it goes to the line below
        // the form.
        errorOnForm_ = caught.is(AccountError::network);
    }
    // Redraws with the busy state off and shows the error set above, if there is one.
    setBusy(false);
}

// Confirms the email with the typed code. Success does not change the body here; the status
// listener does that when the account moves on.
QCoro::Task<> AccountSection::verify()
{
    std::weak_ptr<bool> alive = alive_;
    busy_ = true;
    error_.reset();
    refresh();
    auto verifying = container_.read(accountProvider)->verifyEmail(emailCode_->text().trimmed());
    auto settling = settle(
        alive, std::move(verifying), [this] { password_->setText(QString()); },
        [this](const Failure& failure) { error_ = accountFailureMessage(kitL10n(this), failure); });
    const bool shown = co_await settling;
    // False means the section may be gone, so no member is touched then.
    if (shown) {
        setBusy(false);
    }
}

} // namespace qm
