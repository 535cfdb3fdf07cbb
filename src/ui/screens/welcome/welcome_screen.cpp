/*
 * Lets a new user pick how to start and, for an existing account, signs in. The choice cards and
 * the form's back button both write to the notifier of welcomeChoiceProvider, with a choice or
 * with none, and do not switch screens themselves. In the form, submit() checks the input, runs
 * the sign-in and stores the outcome as an error text plus the place it belongs to. refresh() then
 * carries that and the two busy flags into the controls, so a change of this state has to be
 * followed by a call to it.
 */
#include "ui/screens/welcome/welcome_screen.h"

#include "ui/screens/common/vault_recovery_screen.h"

#include "core/contracts/exceptions.h"
#include "ui/state/demo_mode.h"
#include "ui/state/providers.h"
#include "ui/state/startup_providers.h"
#include "ui/screens/common/first_run_frame.h"
#include "ui/state/app_gates.h"
#include "ui/screens/common/social_sign_in_block.h"
#include "ui/kit/qm_accessible.h"
#include "ui/kit/error_text.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/settled.h"
#include "ui/kit/store_links_row.h"

#include <QPainter>
#include <QVBoxLayout>

namespace qm {

// Gives two account errors the wording of this form and leaves the rest to failureText(). The
// vault case is tested first because it has no account error code to look up.
QString signInErrorText(const AppLocalizations& l10n, std::exception_ptr failure)
{
    const Failure caught(std::move(failure));
    // Whatever the local vault refuses while signing in, it is the password that does not open it.
    if (caught.as<VaultException>() != nullptr) {
        return l10n.vaultUnlockWrongPassword();
    }
    return failureText(l10n, caught, worded(AccountError::totpInvalid, l10n.accountTotpRequired()),
                       worded(AccountError::validationFailed, l10n.requiredField()));
}

namespace {

// A refusal of what was typed goes under the field it is about (the code field holds the
// credentials' answers once it shows); the network, the server and the rest concern the form.
WelcomeSignInScreen::ErrorPlace signInErrorPlace(const Failure& failure, bool codeShown)
{
    using Place = WelcomeSignInScreen::ErrorPlace;
    // While the code field is hidden, invalid credentials are reported under the password; once it
    // shows, the same answer goes under the code.
    const Place typed = codeShown ? Place::code : Place::password;
    if (failure.as<VaultException>() != nullptr) {
        return typed;
    }
    // These four are the answers about typed input. The two about the code go to the code field
    // whether or not codeShown is set; submit() shows that field on a totpRequired failure before
    // it asks for the place.
    for (const AccountError code : {AccountError::invalidCredentials, AccountError::validationFailed,
                                    AccountError::totpRequired, AccountError::totpInvalid}) {
        if (failure.is(code)) {
            return code == AccountError::totpRequired || code == AccountError::totpInvalid ? Place::code : typed;
        }
    }
    return Place::form;
}

// Shared by heightForWidth() and paintContent(), which must agree on the text width. The indent of
// 34 is the 22 wide icon plus a gap of 12, so text starts at 14 + 34 = 48.
constexpr int kCardPad = 14;
constexpr int kCardIndent = 34;
constexpr int kChevron = 16;

// Turns a text style getter into a function of the tokens, so a label can ask for the style with
// the tokens in force at that time instead of keeping a fixed one.
QmStyleRole role(QmTextStyle (QmType::*style)() const)
{
    return [style](const Qm& t) { return (t.type.*style)(); };
}

// As with the icons below, the path is parsed on the first call and the same object is returned
// afterwards, so the reference stays valid.
const QmIcon& laptopIcon()
{
    static const QmIcon icon = QmIcon::stroked(QStringLiteral("M4 5h16v11H4zM2 19h20"));
    return icon;
}

const QmIcon& personPlusIcon()
{
    static const QmIcon icon = QmIcon::stroked(
        QStringLiteral("M9 11a4 4 0 1 0 0-8 4 4 0 0 0 0 8zM2 21v-1a6 6 0 0 1 12 0v1M19 8v6M16 11h6"));
    return icon;
}

const QmIcon& signInIcon()
{
    static const QmIcon icon = QmIcon::stroked(
        QStringLiteral("M15 3h4a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2h-4M10 17l5-5-5-5M15 12H3"));
    return icon;
}

const QmIcon& chevronIcon()
{
    static const QmIcon icon = QmIcon::stroked(QStringLiteral("M9 6l6 6-6 6"));
    return icon;
}

} // namespace

// --- choice card ---

WelcomeChoiceCard::WelcomeChoiceCard(QmIcon icon, QString title, QString body, Callback onTap, QWidget* parent)
    : QmInteractive(parent), icon_(std::move(icon)), title_(std::move(title)), body_(std::move(body))
{
    // Title and body are painted, not child labels, so the title is set as the text for assistive
    // tools.
    setSemanticLabel(title_);
    setIsButton(true);
    // The same radius as the rounded box in paintContent().
    setBorderRadius(10);
    setOnTap(std::move(onTap));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// Mirrors the layout of paintContent(): one title line, a gap of 4 and the wrapped body between
// two pads. At a width of 400 the text gets 400 - 28 - 34 - 16 - 8 = 314, the same as when
// painting. The floor of 40 applies below a width of 126 and keeps the wrapping from getting a
// zero or negative width. Change one method and the other has to follow, or the body is cut off or
// leaves a gap.
int WelcomeChoiceCard::heightForWidth(int width) const
{
    const Qm t = qm(this);
    const int textWidth = std::max(40, width - 2 * kCardPad - kCardIndent - kChevron - 8);
    const QFontMetrics title(fontWithFeatures(t.type.bodyStrong()));
    const QFontMetrics body(fontWithFeatures(t.type.bodyMuted()));
    const int bodyHeight = body.boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, body_).height();
    return kCardPad + title.height() + 4 + bodyHeight + kCardPad;
}

QSize WelcomeChoiceCard::sizeHint() const
{
    return {400, heightForWidth(400)};
}

// Paints the whole card. A card without a tap action uses the disabled inks and ignores hover and
// press; otherwise press wins over hover for the fill.
void WelcomeChoiceCard::paintContent(QPainter& painter, const QmInteractionState& state)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const Qm t = qm(this);
    const bool enabled = hasOnTap();
    // Half a pixel inwards puts the 1 wide outline on pixel centres, so it stays sharp and inside
    // the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = t.colors.surface;
    if (enabled && state.pressed) {
        fill = over(t.colors.pressed(), t.colors.surface);
    } else if (enabled && state.hovered) {
        fill = over(t.colors.hover(), t.colors.surface);
    }
    painter.setBrush(fill);
    painter.setPen(QPen(state.hovered && enabled ? t.colors.lineStrong() : t.colors.line, 1));
    painter.drawRoundedRect(box, 10, 10);
    const QColor ink = enabled ? t.type.ink : t.colors.inkDisabled();
    const QColor muted = enabled ? t.type.inkMuted : t.colors.inkDisabled();
    icon_.paint(painter, QRectF(kCardPad, kCardPad, 22, 22), ink);
    const QmTextStyle titleStyle = t.type.bodyStrong();
    const QFontMetrics titleMetrics(fontWithFeatures(titleStyle));
    const int textLeft = kCardPad + kCardIndent;
    const int textWidth = width() - textLeft - kCardPad - kChevron - 8;
    painter.setFont(fontWithFeatures(titleStyle));
    painter.setPen(ink);
    // The title is shortened to one line and never wraps, which is why heightForWidth() counts a
    // single title height.
    painter.drawText(QRectF(textLeft, kCardPad, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(title_, Qt::ElideRight, textWidth));
    painter.setFont(fontWithFeatures(t.type.bodyMuted()));
    painter.setPen(muted);
    painter.drawText(QRectF(textLeft, kCardPad + titleMetrics.height() + 4, textWidth, height()), Qt::TextWordWrap, body_);
    // Centred on the full height of the card, not on the title: at a height of 90 it starts at 37.
    chevronIcon().paint(painter, QRectF(width() - kCardPad - kChevron, (height() - kChevron) / 2.0, kChevron, kChevron), muted);
}

// --- welcome ---

WelcomeScreen::WelcomeScreen(providers::ProviderContainer& container, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("welcome"));
    const auto& l10n = kitL10n(parent);
    QVBoxLayout* column = firstRunColumn(this, l10n);
    column->addWidget(new QmWrappedLabel(l10n.welcomeTagline(), role(&QmType::bodyMuted)));
    column->addSpacing(8);
    // The cards keep this plain pointer, so the notifier has to outlive the screen.
    auto* gate = &container.notifier(welcomeChoiceProvider);
    // The helper may capture by reference because it is used only inside the constructor. The
    // card's own action runs later and therefore copies the pointer and the choice.
    auto add = [&](const QmIcon& icon, const QString& title, const QString& body, WelcomeChoice choice, const char* name) {
        auto* card = new WelcomeChoiceCard(icon, title, body, [gate, choice] { gate->choose(choice); });
        card->setObjectName(QLatin1String(name));
        column->addWidget(card);
    };
    add(laptopIcon(), l10n.welcomeLocal(), l10n.welcomeLocalBody(), WelcomeChoice::local, "welcome-choice-local");
    add(personPlusIcon(), l10n.actionCreateAccount(), l10n.welcomeCreateAccountBody(), WelcomeChoice::createAccount,
        "welcome-choice-create-account");
    add(signInIcon(), l10n.actionSignIn(), l10n.welcomeSignInBody(), WelcomeChoice::signIn, "welcome-choice-sign-in");
    column->addSpacing(8);
    column->addWidget(new StoreLinksRow(false, this));
}

// Searches the widget tree at all depths, so it does not matter which container firstRunColumn()
// puts the cards in.
QList<WelcomeChoiceCard*> WelcomeScreen::choices() const
{
    return findChildren<WelcomeChoiceCard*>();
}

// --- sign-in ---

WelcomeSignInScreen::WelcomeSignInScreen(providers::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container), email_(new QmTextController({}, this)),
      password_(new QmTextController({}, this)), code_(new QmTextController({}, this))
{
    setObjectName(QStringLiteral("welcome-sign-in"));
    const auto& l10n = kitL10n(parent);
    QVBoxLayout* column = firstRunColumn(this, l10n);
    column->addWidget(new QmElidedLabel(l10n.welcomeSignInTitle(), role(&QmType::title), this));
    column->addWidget(new QmWrappedLabel(l10n.welcomeSignInHint(), role(&QmType::bodyMuted)));

    emailField_ = new QmTextField(false, true, this);
    emailField_->setObjectName(QStringLiteral("sign-in-email"));
    // The controllers belong to the screen and hold the text; submit() reads and clears them
    // without going through the fields.
    emailField_->setController(email_);
    emailField_->setLabel(l10n.fieldEmail());
    emailField_->setKeyboardType(QmKeyboardType::emailAddress);
    emailField_->setAutofillHints({QStringLiteral("email")});
    column->addWidget(emailField_);

    passwordField_ = new QmTextField(false, false, this);
    passwordField_->setObjectName(QStringLiteral("sign-in-password"));
    passwordField_->setController(password_);
    passwordField_->setLabel(l10n.fieldMasterPassword());
    passwordField_->setObscure(true);
    passwordField_->setPasteable(true);
    passwordField_->setAutofillHints({QStringLiteral("password")});
    passwordField_->setOnSubmitted([this](const QString&) { submit(); });
    column->addWidget(passwordField_);

    codeField_ = new QmTextField(true, true, this);
    codeField_->setObjectName(QStringLiteral("sign-in-code"));
    codeField_->setController(code_);
    codeField_->setLabel(l10n.fieldTotp());
    codeField_->setInputFormatters(digitsOnly());
    codeField_->setKeyboardType(QmKeyboardType::number);
    codeField_->setPasteable(true);
    codeField_->setAutofillHints({QStringLiteral("oneTimeCode")});
    codeField_->setOnSubmitted([this](const QString&) { submit(); });
    // Stays hidden until an answer asks for a code; submit() then shows it, and nothing here hides
    // it again.
    codeField_->hide();
    column->addWidget(codeField_);

    // Only where the recovery actions exist: the recovery screen is their interface.
    recovery_ = new QmLinkButton(l10n.recoveryLink(), this);
    recovery_->setObjectName(QStringLiteral("sign-in-recovery"));
    // Read once, when the screen is built.
    recovery_->setVisible(container_.read(recoveryActionsProvider) != nullptr);
    recovery_->setOnPressed([this] {
        // The typed address is passed on as a starting value. Blanks alone trim to an empty text
        // and count as no address.
        const QString email = email_->text().trimmed();
        showVaultRecovery(container_, this, email.isEmpty() ? std::nullopt : std::optional<QString>(email),
                          RecoveryMode::account);
    });
    column->addWidget(recovery_, 0, Qt::AlignLeft);

    // What went wrong for the whole form, not for one field.
    auto* formError = new QmWrappedLabel(QString(), [](const Qm& t) {
        QmTextStyle style = t.type.small();
        style.color = t.colors.danger;
        return style;
    }, this);
    formError->setObjectName(QStringLiteral("sign-in-error"));
    setAccessibleRole(formError, kAnnouncedRole);
    formError->hide();
    // refresh() casts this member back to QLabel, so it has to remain a label.
    formError_ = formError;
    column->addWidget(formError);

    back_ = new QmButton(l10n.actionBack(), QmButtonVariant::ghost, this);
    back_->setObjectName(QStringLiteral("sign-in-back"));
    signIn_ = new QmButton(l10n.actionSignIn(), QmButtonVariant::primary, this);
    signIn_->setObjectName(QStringLiteral("sign-in-submit"));
    // Kept for the screen's life: refresh() greys them out while a sign-in runs.
    back_->setOnPressed([this] { container_.notifier(welcomeChoiceProvider).choose(std::nullopt); });
    signIn_->setOnPressed([this] { submit(); });
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 4, 0, 0);
    row->addWidget(back_);
    row->addStretch(1);
    row->addWidget(signIn_);
    column->addLayout(row);
    // Without the host's password reader: this form signs in, it holds no vault password yet.
    social_ = new SocialSignInBlock(container_, {}, true, this);
    // The two ways to sign in lock each other: the block's busy state disables the form here, and
    // refresh() disables the block while the form is busy.
    connect(social_, &SocialSignInBlock::busyChanged, this, [this](bool busy) {
        socialBusy_ = busy;
        refresh();
    });
    column->addWidget(social_);
    column->addSpacing(8);
    column->addWidget(new StoreLinksRow(false, this));
    refresh();
}

// A sign-in can still be running at this point. submit() holds a weak pointer to this flag and
// uses it to learn that the screen is gone.
WelcomeSignInScreen::~WelcomeSignInScreen()
{
    *alive_ = false;
}

// Brings the controls in line with the busy flags and the error. Can be called at any time and in
// any state, as it sets each value anew.
void WelcomeSignInScreen::refresh()
{
    const bool idle = !busy_ && !socialBusy_;
    emailField_->setFieldEnabled(idle);
    passwordField_->setFieldEnabled(idle);
    codeField_->setFieldEnabled(idle);
    if (social_ != nullptr) {
        // Follows busy_ alone, not idle: the block's own running sign-in must not lock the block
        // through its host.
        social_->setHostEnabled(!busy_);
    }
    const QString error = error_.value_or(QString());
    // Hands the text to the one matching place and an empty text to the rest. With the place at
    // email, the password, code and form errors are cleared, so an old error does not stay beside
    // a new one.
    const auto at = [&](ErrorPlace place) { return errorPlace_ == place ? error : QString(); };
    emailField_->setError(at(ErrorPlace::email));
    passwordField_->setError(at(ErrorPlace::password));
    codeField_->setError(at(ErrorPlace::code));
    auto* formError = static_cast<QLabel*>(formError_);
    const QString formText = at(ErrorPlace::form);
    // Compared before the new text is set, so that a refresh for another reason does not announce
    // the same error again. A repeated failure is still announced, because submit() clears the
    // error first.
    const bool changed = formError->text() != formText;
    formError->setText(formText);
    formError->setAccessibleName(formText);
    formError->setVisible(!formText.isEmpty());
    if (changed && !formText.isEmpty()) {
        announceAccessibleAlert(formError);
    }
    back_->setSurfaceEnabled(idle);
    signIn_->setSurfaceEnabled(idle);
    signIn_->setBusy(busy_);
    recovery_->setEnabled(idle);
    recovery_->setSurfaceEnabled(idle);
}

// Reached from the button and from Enter in the password or code field, so the guard also covers a
// key press during a running sign-in. The address is trimmed, but the password is used exactly as
// typed, as blanks can be part of it.
QCoro::Task<> WelcomeSignInScreen::submit()
{
    if (busy_ || socialBusy_) {
        co_return;
    }
    const auto& l10n = kitL10n(this);
    const QString email = email_->text().trimmed();
    const QString password = password_->text();
    // An address that cannot be right ends here, before the busy state and without a request.
    if (!isPlausibleEmail(email)) {
        error_ = l10n.invalidEmail();
        errorPlace_ = ErrorPlace::email;
        refresh();
        co_return;
    }
    if (DemoMode::matches(email, password)) {
        // Fetched before the first await, so nothing after it needs the screen. The mode is
        // switched on and awaited before the restart, which would otherwise come up without it.
        auto restart = container_.read(appRestartProvider);
        auto on = DemoMode::setOn(true);
        co_await on;
        if (restart) {
            auto restarting = restart();
            co_await restarting;
        }
        co_return;
    }
    busy_ = true;
    // Clears the last error before the attempt, so it does not stand there while the new one runs.
    error_.reset();
    refresh();
    std::weak_ptr<bool> alive = alive_;
    auto account = container_.read(accountProvider);
    const QString code = code_->text();
    // An empty field means no code at all, not an empty one. The first attempt normally goes this
    // way, as the field is still hidden.
    const std::optional<QString> totp = code.isEmpty() ? std::nullopt : std::optional<QString>(code);
    bool failed = false;
    auto signingIn = account->signIn(email, password, totp);
    auto settling = settle(
        alive, std::move(signingIn),
        [this] {
            // On success the typed secrets are taken out of the form; the address stays.
            password_->setText(QString());
            code_->setText(QString());
        },
        [this, &l10n, &failed](const Failure& failure) {
            failed = true;
            // Has to come before signInErrorPlace(), which is given codeShown_. A first answer
            // asking for a code thus shows the field and puts its message right under it.
            if (failure.is(AccountError::totpRequired) && !codeShown_) {
                codeShown_ = true;
                codeField_->show();
            }
            error_ = signInErrorText(l10n, failure.error());
            errorPlace_ = signInErrorPlace(failure, codeShown_);
        });
    const bool shown = co_await settling;
    // The screen no longer exists in this case, so not one member may be touched, busy_ included.
    if (!shown) {
        co_return;
    }
    // Moves the focus after a failure only, and not if the user is already in the code field.
    const bool focusCode = codeShown_ && failed && !codeField_->isFieldFocused();
    // Cleared before refresh(), which reads it to enable the fields again.
    busy_ = false;
    refresh();
    if (focusCode) {
        // Only now: a field cannot take focus while it is disabled.
        codeField_->focusEditor();
    }
}

} // namespace qm
