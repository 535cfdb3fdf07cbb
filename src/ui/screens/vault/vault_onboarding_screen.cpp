/*
 * Leads the user through creating a vault: master password, recovery key, a check of one group of
 * that key, then optionally quick unlock and an account with an emailed code. The screen holds one
 * step at a time: go() sets step_, buildStep() replaces the step's widgets, and refresh() pushes
 * the shared state (busy_, error_, savedChecked_) into them without a rebuild. Typed text lives in
 * controllers owned by the screen, so it outlasts the step widgets, and the account step reuses
 * the password from the first one. Slow work runs in coroutines that set busy_ first and check
 * that the screen still exists before touching it again. finish() ends the flow by clearing the
 * password texts and switching off the onboarding gate that create() switched on.
 */
#include "ui/screens/vault/vault_onboarding_screen.h"

#include "ui/kit/qm_accessible.h"

#include "core/held_error.h"
#include "core/contracts/exceptions.h"
#include "ui/kit/ui_log.h"
#include "ui/state/app_gates.h"
#include "ui/state/providers.h"
#include "ui/screens/vault/breached_password_dialog.h"
#include "ui/screens/vault/quick_unlock_controls.h"
#include "ui/kit/text_edited.h"
#include "ui/screens/vault/recovery_key_display.h"
#include "ui/screens/common/first_run_frame.h"
#include "ui/kit/error_text.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_strength_meter.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"
#include "ui/kit/settled.h"
#include "ui/kit/store_links_row.h"

#include <QLabel>
#include <QApplication>
#include <QTimer>
#include <QPainter>
#include <QRandomGenerator>
#include <QVBoxLayout>

namespace qm {

// Turns a failed account call into text for the field's error line. Only validationFailed gets its
// own wording here, the "required field" text; other failures keep what failureText() says about
// them. registerAccount() and verify() share it.
QString onboardingAccountMessage(const AppLocalizations& l10n, std::exception_ptr failure)
{
    return failureText(l10n, Failure(std::move(failure)), worded(AccountError::validationFailed, l10n.requiredField()));
}

QString normalizeRecoveryGroup(const QString& typed)
{
    QString out = typed.trimmed().toUpper();
    out.replace(QLatin1Char('O'), QLatin1Char('0'));
    out.replace(QLatin1Char('I'), QLatin1Char('1'));
    out.replace(QLatin1Char('L'), QLatin1Char('1'));
    return out;
}

// Decides whether the flow has a quick unlock step at all. Unknown info counts as no, and so does
// a mode that is already on. With the mode off, one of the two ways is enough: available false and
// automaticAvailable true still gives the step.
bool offersQuickUnlock(const std::optional<QuickUnlockInfo>& info)
{
    if (!info || info->mode != QuickUnlockMode::off) {
        return false;
    }
    return info->available || info->automaticAvailable;
}

namespace {

// A row of equal bars; those up to the current one drawn as done.
class StepDots : public QWidget {
public:
    explicit StepDots(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("vault-step-position"));
        setFixedHeight(4);
        setAccessibleRole(this, QAccessible::StaticText);
    }
    // Takes a zero-based position but announces it from one: set(1, 4) is read out as step 2 of 4.
    void set(int current, int count)
    {
        current_ = current;
        count_ = count;
        // What the bars show, for those who do not see them.
        setAccessibleName(kitL10n(this).vaultStepPosition(current + 1, count));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Qm t = qm(this);
        const double gap = 6;
        // The gaps are taken off first and the rest is shared out. At 312 px with 3 bars that is
        // (312 - 12) / 3 = 100, so the bars start at 0, 106 and 212. The max() keeps a count of
        // zero from dividing by zero.
        const double width = (this->width() - gap * (count_ - 1)) / std::max(1, count_);
        for (int i = 0; i < count_; ++i) {
            painter.setPen(Qt::NoPen);
            // The comparison includes the current bar, so the first step already shows one bar in
            // the accent colour.
            painter.setBrush(i <= current_ ? t.colors.accent : t.colors.line);
            painter.drawRoundedRect(QRectF(i * (width + gap), 0, width, height()), 2, 2);
        }
    }

private:
    int current_ = 0;
    // Three is also the smallest number dotCount() returns: password, recovery key and group
    // check.
    int count_ = 3;
};

// A selectable card with a radio mark, an icon, a title, an optional badge and a body.
class ModeOption : public QmInteractive {
public:
    ModeOption(QString title, QString body, QmIcon icon, bool selected, std::optional<QString> badge, QWidget* parent)
        : QmInteractive(parent), title_(std::move(title)), body_(std::move(body)), icon_(std::move(icon)),
          badge_(std::move(badge))
    {
        setSemanticLabel(title_);
        setAccessibleDescription(body_);
        setAnnouncedRole(QAccessible::RadioButton);
        setSelected(selected);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        setBorderRadius(8);
    }
    bool hasHeightForWidth() const override { return true; }
    // Must agree with the geometry in paintContent(), or the body text is cut off. At width 360
    // the body wraps in 360 - 28 - 52 = 280 px, and the height is the text's height plus 54:
    // padding above and below, 20 for the title and 6 between title and body.
    int heightForWidth(int width) const override
    {
        const Qm t = qm(this);
        const QFontMetrics body(fontWithFeatures(t.type.bodyMuted()));
        // The 10000 is only spare height for measuring; the width is what makes the text wrap.
        const QRect bodyBox = body.boundingRect(QRect(0, 0, width - 2 * pad - indent, 10000), Qt::TextWordWrap, body_);
        return pad + 20 + 6 + bodyBox.height() + pad;
    }
    QSize sizeHint() const override { return {360, heightForWidth(360)}; }

protected:
    void paintContent(QPainter& painter, const QmInteractionState& state) override
    {
        painter.setRenderHint(QPainter::Antialiasing);
        const Qm t = qm(this);
        // Moves the outline in by half a pixel so that its stroke stays inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setBrush(state.hovered ? t.colors.hover() : t.colors.surface);
        painter.setPen(QPen(isSelected() ? t.colors.accent : t.colors.line, isSelected() ? 2 : 1));
        painter.drawRoundedRect(box, 8, 8);
        // The greyed ink depends on whether a tap handler is set, not on busy_. The title and the
        // icon use it; the body keeps its own colour.
        const bool enabled = hasOnTap();
        const QColor ink = enabled ? t.type.ink : t.colors.inkDisabled();
        // The radio mark.
        const QRectF radio(pad, pad + 2, 16, 16);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(isSelected() ? t.colors.accent : t.colors.lineStrong(), 1.5));
        painter.drawEllipse(radio);
        // The inner dot is the 16 px ring shrunk by 4 on each side, which leaves 8 px.
        if (isSelected()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(t.colors.accent);
            painter.drawEllipse(radio.adjusted(4, 4, -4, -4));
        }
        icon_.paint(painter, QRectF(pad + 26, pad, 20, 20), ink);
        QmTextStyle title = t.type.bodyStrong();
        title.color = ink;
        painter.setFont(fontWithFeatures(title));
        painter.setPen(ink);
        // Text starts at indent + pad = 66 px, clear of the radio mark (14 to 30) and the icon (40
        // to 60).
        const QRectF titleBox(indent + pad, pad, width() - indent - 2 * pad, 20);
        painter.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter, title_);
        if (badge_) {
            const QmTextStyle badge = t.type.smallStrong();
            // The badge follows the title's measured width with a gap of 8. The title has to be
            // measured in the style it was drawn with, or the pill would overlap it.
            const int x = indent + pad + textWidth(title, title_) + 8;
            const int w = textWidth(badge, *badge_) + 12;
            const QRectF pill(x, pad + 1, w, 18);
            painter.setPen(Qt::NoPen);
            painter.setBrush(withAlpha(t.colors.success, 0.16));
            painter.drawRoundedRect(pill, 9, 9);
            painter.setFont(fontWithFeatures(badge));
            painter.setPen(t.colors.success);
            painter.drawText(pill, Qt::AlignCenter, *badge_);
        }
        const QmTextStyle body = t.type.bodyMuted();
        painter.setFont(fontWithFeatures(body));
        painter.setPen(body.color);
        // The offset pad + 26 is the title's 20 plus the gap of 6 that heightForWidth() counts,
        // and the width is the one it measured with.
        painter.drawText(QRectF(indent + pad, pad + 26, width() - indent - 2 * pad, height() - pad - 26),
                         Qt::TextWordWrap, body_);
    }

private:
    static constexpr int pad = 14;
    static constexpr int indent = 52;
    QString title_;
    QString body_;
    QmIcon icon_;
    std::optional<QString> badge_;
};

// Wraps a QmType style getter so that it is looked up on the theme passed in at each call, rather
// than being fixed when the label is made.
QmStyleRole role(QmTextStyle (QmType::*style)() const)
{
    return [style](const Qm& t) { return (t.type.*style)(); };
}

// A note in a bordered box; in the danger colour when asked.
class NoteBox : public QWidget {
public:
    NoteBox(const QString& text, bool danger, QWidget* parent) : QWidget(parent), danger_(danger)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 10, 12, 10);
        // The flag is captured by value: the label calls this function later, when the
        // constructor's argument is gone.
        layout->addWidget(new QmWrappedLabel(text, [danger](const Qm& t) {
            QmTextStyle s = t.type.small();
            if (danger) {
                s.color = t.colors.danger;
            }
            return s;
        }));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Qm t = qm(this);
        painter.setPen(QPen(danger_ ? t.colors.danger : t.colors.line, 1));
        painter.setBrush(danger_ ? withAlpha(t.colors.danger, 0.06) : t.colors.surface);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    bool danger_;
};

// The field only borrows its controller, which belongs to the screen. That is why text typed in a
// step is still there after the step is rebuilt or the user goes back to it.
QmTextField* makeField(QWidget* parent, QmTextController* controller, const QString& label, bool mono, bool autofocus)
{
    auto* field = new QmTextField(mono, autofocus, parent);
    field->setController(controller);
    field->setLabel(label);
    return field;
}

} // namespace

VaultOnboardingScreen::VaultOnboardingScreen(providers::ProviderContainer& container, bool withAccount, QWidget* parent)
    : QWidget(parent), container_(container), withAccount_(withAccount), password_(new QmTextController({}, this)),
      confirm_(new QmTextController({}, this)), groupText_(new QmTextController({}, this)),
      email_(new QmTextController({}, this)), code_(new QmTextController({}, this))
{
    setObjectName(QStringLiteral("vault-onboarding"));
    // An error answers the input it was about: editing that input takes it away.
    for (QmTextController* controller : {password_, confirm_, groupText_, email_, code_}) {
        onTextEdited(controller, this, [this] {
            // Edits during a running call are ignored here, since that call will set or clear
            // error_ itself. The same handler serves all five inputs, because one error_ is shared
            // by all steps.
            if (error_ && !busy_) {
                error_.reset();
                refresh();
            }
        });
    }
    column_ = firstRunColumn(this, kitL10n(parent));
    dots_ = new StepDots(this);
    column_->addWidget(dots_);

    // Callbacks get a weak copy of alive_, so they can tell that the screen is gone without
    // keeping anything alive.
    std::weak_ptr<bool> alive = alive_;
    subscriptions_.push_back(container_.listen(
        quickUnlockInfoProvider,
        [this, alive](const auto&, const auto&) {
            if (alive.expired()) {
                return;
            }
            // The quick unlock step draws its options, icon and button from this info, so it needs
            // a rebuild. Elsewhere only the number of step bars can change, and refresh() is
            // enough; a rebuild there would replace the field being typed in.
            if (step_ == Step::quickUnlock) {
                buildStep();
            } else {
                refresh();
            }
        },
        false));
    buildStep();
}

VaultOnboardingScreen::~VaultOnboardingScreen()
{
    *alive_ = false;
}

// A provider that holds no value gives the same answer as unknown info, so callers have a single
// empty case to handle.
std::optional<QuickUnlockInfo> VaultOnboardingScreen::info() const
{
    const auto value = container_.read(quickUnlockInfoProvider);
    return value.hasValue() ? value.value : std::nullopt;
}

// Three fixed steps, one more for quick unlock and two more for the account: 3 at least, 6 at
// most. While the quick unlock step is showing it is counted whatever the info says, so the
// current position cannot fall outside the row.
int VaultOnboardingScreen::dotCount() const
{
    const bool offered = step_ == Step::quickUnlock || offersQuickUnlock(info());
    return 3 + (offered ? 1 : 0) + (withAccount_ ? 2 : 0);
}

// Must use the same "offered" test as dotCount(), or position and count drift apart. With quick
// unlock and an account, the code step is index 5 of 6; without quick unlock it is index 4 of 5.
int VaultOnboardingScreen::dotIndex() const
{
    const bool offered = step_ == Step::quickUnlock || offersQuickUnlock(info());
    switch (step_) {
    case Step::password:
        return 0;
    case Step::recovery:
        return 1;
    case Step::confirm:
        return 2;
    case Step::quickUnlock:
        return 3;
    case Step::account:
        return offered ? 4 : 3;
    case Step::code:
        return offered ? 5 : 4;
    }
    return 0;
}

// step_ has to be set before buildStep(), which picks the step to build from it.
void VaultOnboardingScreen::go(Step step)
{
    step_ = step;
    buildStep();
}

// Replaces the widgets of the current step; it also runs for the same step when its content
// changes. It often runs from a button inside the step being replaced, so the old view may only be
// deleted later, never on the spot.
void VaultOnboardingScreen::buildStep()
{
    // Hooks and pointers of the old step go first, because the build functions below fill them
    // anew. Left in place, they would make refresh() act on widgets that are on their way out.
    busyHooks_.clear();
    errorField_ = nullptr;
    stepFields_.clear();
    savedBox_ = nullptr;
    errorLabel_ = nullptr;
    // The old step leaves the tree at once (its deletion waits for the event loop).
    for (QWidget* old : {stepView_.data(), links_.data()}) {
        if (old != nullptr) {
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
        }
    }
    switch (step_) {
    case Step::password:
        stepView_ = buildPasswordStep();
        break;
    case Step::recovery:
        stepView_ = buildRecoveryStep();
        break;
    case Step::confirm:
        stepView_ = buildConfirmStep();
        break;
    case Step::quickUnlock:
        stepView_ = buildQuickUnlockStep();
        break;
    case Step::account:
        stepView_ = buildAccountStep();
        break;
    case Step::code:
        stepView_ = buildCodeStep();
        break;
    }
    // The build functions return views without a parent; adding the view to the column hands it
    // over to the screen's widget tree.
    column_->addWidget(stepView_);
    if (step_ == Step::account && withAccount_) {
        links_ = new StoreLinksRow(false, column_->parentWidget());
        column_->addWidget(links_);
    }
    // The new widgets know nothing of busy_ or error_ until this call. It also covers a rebuild in
    // the middle of a call, when the fresh buttons must be greyed out at once. An error still held
    // would show up in the new step too, so checkGroup() and afterSecurity() reset it before they
    // move on.
    refresh();
    // The keyboard goes on into the new step (the old one took the focus with it), unless a
    // control of the step took it as it showed.
    QTimer::singleShot(0, stepView_, [view = stepView_] {
        QWidget* focus = QApplication::focusWidget();
        // A visible focus widget anywhere in this window is left alone, so a rebuild does not pull
        // the keyboard away from it. The view itself may have been replaced again before this
        // runs.
        if (!view || !view->isVisible() || (focus != nullptr && focus->isVisible() && view->window()->isAncestorOf(focus))) {
            return;
        }
        // The children come in the order they were made, so the first usable control of the step
        // gets the focus.
        for (QWidget* w : view->findChildren<QWidget*>()) {
            if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
                w->setFocus(Qt::TabFocusReason);
                return;
            }
        }
    });
}

// Brings the widgets in line with the state and may be called at any time. After changing busy_,
// error_ or savedChecked_ this has to run, or a rebuild has to, otherwise the screen keeps showing
// the old values.
void VaultOnboardingScreen::refresh()
{
    static_cast<StepDots*>(dots_)->set(dotIndex(), dotCount());
    for (const auto& hook : busyHooks_) {
        hook(busy_);
    }
    // In the password step the error can move from one field to the other, so the field that no
    // longer has it must be emptied. The other steps leave stepFields_ empty.
    for (const auto& field : stepFields_) {
        if (field && field != errorField_) {
            field->setError(QString());
        }
    }
    // With no error this writes an empty text, which is how an earlier message disappears.
    if (errorField_) {
        errorField_->setError(error_.value_or(QString()));
    }
    if (savedBox_) {
        savedBox_->setValue(savedChecked_);
    }
    // Only the quick unlock step has this label, as it has no input field to carry the error.
    if (errorLabel_) {
        auto* label = static_cast<QLabel*>(errorLabel_.data());
        // Compared before the text is replaced: refresh() runs for many reasons, and the same
        // message should be announced only when it first appears.
        const bool changed = label->text() != error_.value_or(QString());
        label->setText(error_.value_or(QString()));
        label->setVisible(error_.has_value());
        setAccessibleRole(label, kAnnouncedRole);
        if (changed && error_) {
            announceAccessibleAlert(label);
        }
    }
}

namespace {

// Makes the common head of a step and hands back its layout through `column`, to which the caller
// adds the rest. The view has no parent yet; buildStep() gives it one.
QWidget* titled(const QString& title, const QString& body, QVBoxLayout*& column)
{
    auto* view = new QWidget();
    // Read as the step's title and instructions when the keyboard enters it.
    setAccessibleRole(view, QAccessible::Grouping);
    view->setAccessibleName(title);
    view->setAccessibleDescription(body);
    column = new QVBoxLayout(view);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(12);
    column->addWidget(new QmWrappedLabel(title, role(&QmType::title)));
    // The code step passes no body, and an empty label would still take up spacing.
    if (!body.isEmpty()) {
        column->addWidget(new QmWrappedLabel(body, role(&QmType::bodyMuted)));
    }
    return view;
}

// A button that keeps its action for the step's life and is greyed out while busy (or while
// `enabled` says no); the primary one also shows the busy indicator.
QmButton* addButton(std::vector<std::function<void(bool)>>& hooks, QmButton* button, std::function<void()> action,
                    bool showsBusy, std::function<bool()> enabled = {})
{
    button->setOnPressed(std::move(action));
    QPointer<QmButton> guard(button);
    // `enabled` is asked again at each refresh(), not once. That is how ticking the box in the
    // recovery step frees Continue: the tick calls refresh(), and this hook then reads
    // savedChecked_. Busy wins over it: while busy the button stays grey whatever `enabled` says.
    hooks.push_back([guard, showsBusy, enabled](bool busy) {
        if (!guard) {
            return;
        }
        guard->setSurfaceEnabled(!busy && (!enabled || enabled()));
        if (showsBusy) {
            guard->setBusy(busy);
        }
    });
    return button;
}

QmLinkButton* addLink(std::vector<std::function<void(bool)>>& hooks, QmLinkButton* link, std::function<void()> action)
{
    link->setOnPressed(std::move(action));
    QPointer<QmLinkButton> guard(link);
    hooks.push_back([guard](bool busy) {
        if (guard) {
            guard->setSurfaceEnabled(!busy);
        }
    });
    return link;
}

QWidget* buttonRow(const QList<QWidget*>& start, const QList<QWidget*>& end)
{
    auto* row = new QWidget();
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 0);
    for (auto* w : start) {
        layout->addWidget(w);
    }
    // The stretch pushes the `start` widgets to one edge and the `end` widgets to the other.
    layout->addStretch(1);
    for (auto* w : end) {
        layout->addWidget(w);
    }
    return row;
}

} // namespace

QWidget* VaultOnboardingScreen::buildPasswordStep()
{
    const auto& l10n = kitL10n(this);
    QVBoxLayout* column = nullptr;
    QWidget* view = titled(l10n.vaultCreateTitle(), l10n.vaultCreateBody(), column);
    auto* password = makeField(view, password_, l10n.fieldMasterPassword(), false, true);
    password->setObjectName(QStringLiteral("onboarding-password"));
    password->setObscure(true);
    password->setAutofillHints({QStringLiteral("newPassword")});
    // The meter starts from the controller's text rather than empty, since the controller may
    // already hold a password when the step is built.
    auto* meter = new QmStrengthMeter(password_->text(), view);
    password->setOnChanged([meter](const QString& text) { meter->setPassword(text); });
    auto* confirm = makeField(view, confirm_, l10n.fieldMasterPasswordConfirm(), false, false);
    confirm->setObjectName(QStringLiteral("onboarding-confirm"));
    confirm->setObscure(true);
    confirm->setOnSubmitted([this](const QString&) { create(); });
    // Where an error goes until create() decides otherwise.
    errorField_ = confirm;
    // The order matters: create() takes the front as the password field and the back as the
    // confirmation.
    stepFields_ = {password, confirm};
    column->addWidget(password);
    column->addWidget(meter);
    column->addWidget(confirm);
    column->addWidget(new NoteBox(l10n.vaultRecoveryLossWarning(), false, view));
    auto* createButton = new QmButton(l10n.actionCreateVault(), QmButtonVariant::primary, view);
    createButton->setObjectName(QStringLiteral("onboarding-create"));
    createButton->setExpand(true);
    createButton->setOnPressed([this] { create(); });
    QPointer<QmButton> guard(createButton);
    // Has its own hook instead of addButton() because the label changes with the busy state as
    // well.
    busyHooks_.push_back([this, guard](bool busy) {
        if (!guard) {
            return;
        }
        const auto& l = kitL10n(this);
        guard->setLabel(busy ? l.vaultCreating() : l.actionCreateVault());
        guard->setBusy(busy);
        guard->setSurfaceEnabled(!busy);
    });
    column->addWidget(createButton);
    return view;
}

// Checks the input, runs the password check, creates the vault and moves on to the recovery key.
// Both the button and Enter in the confirmation field start it, so the busy test at the top stops
// a second run. The password is copied up front, so the text that was checked is also the one used
// after the waits.
QCoro::Task<> VaultOnboardingScreen::create()
{
    if (busy_) {
        co_return;
    }
    const auto& l10n = kitL10n(this);
    const QString password = password_->text();
    // Strength is about the password itself, the mismatch about the confirmation.
    if (estimateStrength(password) == PasswordStrength::weak) {
        error_ = l10n.vaultPasswordTooWeak();
        errorField_ = stepFields_.empty() ? nullptr : stepFields_.front();
        refresh();
        co_return;
    }
    // Past the strength test, errors belong to the confirmation field. This also undoes the
    // front() left by an earlier attempt with a weak password.
    errorField_ = stepFields_.empty() ? nullptr : stepFields_.back();
    if (password != confirm_->text()) {
        error_ = l10n.vaultPasswordMismatch();
        refresh();
        co_return;
    }
    busy_ = true;
    error_.reset();
    refresh();
    std::weak_ptr<bool> alive = alive_;
    auto check = confirmPasswordNotPwned(this, container_, password);
    const bool goOn = co_await check;
    // The wait may outlast the screen, so no member may be touched before this test.
    if (alive.expired()) {
        co_return;
    }
    // A refusal is not an error: the user is back at the same step with the fields as they were.
    if (!goOn) {
        busy_ = false;
        refresh();
        co_return;
    }
    // Switched on before the vault is created and left on through the remaining steps, until
    // finish() switches it off. Creating first would leave a moment in which the vault exists
    // while onboarding does not count as active. The reference is taken now because the failure
    // path needs it even without the screen.
    auto& gate = container_.notifier(onboardingActiveProvider);
    gate.setActive(true);
    auto vault = container_.read(vaultProvider);
    std::exception_ptr failure;
    QString key;
    try {
        auto creation = vault->create(password);
        key = co_await creation;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The gate outlives this screen: switch it off even when the screen is gone.
        gate.setActive(false);
        if (!alive.expired()) {
            busy_ = false;
            // A coded exception gives its own text; for others it is the exception's message, or
            // the generic error if there is none.
            if (const auto* coded = dynamic_cast<const CodedException*>(heldError(failure))) {
                error_ = coded->toString();
            } else {
                error_ = whatOf(failure, l10n.errorGeneric(QStringLiteral("unknown")));
            }
            refresh();
        }
        co_return;
    }
    if (alive.expired()) {
        co_return;
    }
    // Kept for the next two steps: the recovery step shows it and checkGroup() compares against
    // it.
    recoveryKey_ = key;
    busy_ = false;
    const int groups = static_cast<int>(key.split(QLatin1Char('-')).size());
    // bounded(n) gives 0 to n - 1, so group_ counts from one as the user does. A key of 8 groups
    // gives 1 to 8, and checkGroup() takes the one off again.
    group_ = 1 + static_cast<int>(QRandomGenerator::global()->bounded(groups));
    go(Step::recovery);
}

QWidget* VaultOnboardingScreen::buildRecoveryStep()
{
    const auto& l10n = kitL10n(this);
    QVBoxLayout* column = nullptr;
    QWidget* view = titled(l10n.recoveryKeyTitle(), l10n.vaultRecoveryBody(), column);
    column->addWidget(new RecoveryKeyDisplay(recoveryKey_.value_or(QString()), true, view));
    column->addWidget(new NoteBox(l10n.vaultRecoveryLossWarning(), true, view));
    // Made before Continue: the tick comes first in the Tab order, as on screen.
    auto* saved = new QmCheckbox(
        savedChecked_,
        [this](bool value) {
            savedChecked_ = value;
            refresh();
        },
        l10n.vaultRecoverySavedCheck(), view);
    saved->setObjectName(QStringLiteral("onboarding-saved"));
    // Wide, but keeping the height its wrapped label asks for.
    QSizePolicy wide = saved->sizePolicy();
    wide.setHorizontalPolicy(QSizePolicy::Expanding);
    saved->setSizePolicy(wide);
    savedBox_ = saved;
    auto* next = new QmButton(l10n.actionContinue(), QmButtonVariant::primary, view);
    next->setObjectName(QStringLiteral("onboarding-continue"));
    next->setExpand(true);
    // Continue stays grey until the box is ticked.
    addButton(busyHooks_, next, [this] { go(Step::confirm); }, false, [this] { return savedChecked_; });
    column->addWidget(saved);
    column->addWidget(next);
    return view;
}

QWidget* VaultOnboardingScreen::buildConfirmStep()
{
    const auto& l10n = kitL10n(this);
    QVBoxLayout* column = nullptr;
    QWidget* view = titled(l10n.vaultRecoveryConfirmTitle(), l10n.vaultRecoveryConfirmBody(group_), column);
    // The label names the wanted group, for example the title followed by "· 3".
    auto* field = makeField(view, groupText_, l10n.recoveryKeyTitle() + QStringLiteral(" · ") + QString::number(group_),
                            true, true);
    field->setObjectName(QStringLiteral("onboarding-group"));
    field->setTextCapitalization(QmTextCapitalization::characters);
    field->setOnSubmitted([this](const QString&) { checkGroup(); });
    errorField_ = field;
    column->addWidget(field);
    auto* back = new QmButton(l10n.actionBack(), QmButtonVariant::ghost, view);
    back->setObjectName(QStringLiteral("onboarding-back"));
    addButton(busyHooks_, back, [this] { go(Step::recovery); }, false);
    auto* done = new QmButton(l10n.actionDone(), QmButtonVariant::primary, view);
    done->setObjectName(QStringLiteral("onboarding-done"));
    addButton(busyHooks_, done, [this] { checkGroup(); }, true);
    column->addWidget(buttonRow({back}, {done}));
    return view;
}

// Compares the typed group with the one chosen in create(). Splitting an empty key gives one empty
// group, and an empty expected group is refused outright, so an empty input can never pass.
void VaultOnboardingScreen::checkGroup()
{
    const QStringList groups = recoveryKey_.value_or(QString()).split(QLatin1Char('-'));
    const QString expected = group_ - 1 < groups.size() ? groups[group_ - 1] : QString();
    if (expected.isEmpty() || normalizeRecoveryGroup(groupText_->text()) != expected) {
        error_ = kitL10n(this).vaultRecoveryConfirmWrong();
        refresh();
        return;
    }
    error_.reset();
    // Asked at this moment rather than at the start, so info that arrived during the earlier steps
    // still counts.
    if (offersQuickUnlock(info())) {
        go(Step::quickUnlock);
    } else {
        afterSecurity(std::nullopt);
    }
}

// The user's own choice comes first. Without one it is the same pick as the recommended mode:
// authenticator if available, otherwise automatic. As chosenMode_ is a member, the choice survives
// the rebuilds that new info causes.
std::optional<QuickUnlockMode> VaultOnboardingScreen::shownMode() const
{
    if (chosenMode_) {
        return chosenMode_;
    }
    const auto known = info();
    return known && known->available ? QuickUnlockMode::authenticator : QuickUnlockMode::automatic;
}

void VaultOnboardingScreen::chooseMode(QuickUnlockMode mode)
{
    chosenMode_ = mode;
    // A refresh() would not do: the heading icon, the selected card, the button's text and the
    // mode the button enables are all fixed when the step is built.
    buildStep();
}

QWidget* VaultOnboardingScreen::buildQuickUnlockStep()
{
    const auto& l10n = kitL10n(this);
    const auto known = info();
    const QuickUnlockKind kind = known ? known->kind : QuickUnlockKind::none;
    const QuickUnlockMode recommended = known && known->available ? QuickUnlockMode::authenticator : QuickUnlockMode::automatic;
    const QuickUnlockMode shown = shownMode().value_or(recommended);

    auto* view = new QWidget();
    // Read as the step's title and instructions when the keyboard enters it, like every step.
    setAccessibleRole(view, QAccessible::Grouping);
    view->setAccessibleName(l10n.vaultQuickUnlock());
    view->setAccessibleDescription(l10n.vaultQuickUnlockOnboardingBody());
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(12);
    // Straight in the step's column: a label in an extra plain widget missed theme changes.
    auto* headingRow = new QHBoxLayout();
    headingRow->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QmInteractive(view);
    icon->setFixedSize(24, 24);
    icon->setFocusable(false);
    const QmIcon glyph = quickUnlockModeIcon(shown, kind);
    icon->setBuilder([glyph, icon](QPainter& p, const QRectF& r, const QmInteractionState&) {
        glyph.paint(p, r, qm(icon).type.ink);
    });
    headingRow->addWidget(icon);
    headingRow->addWidget(new QmElidedLabel(l10n.vaultQuickUnlock(), role(&QmType::title), view), 1);
    column->addLayout(headingRow);
    column->addWidget(new QmWrappedLabel(l10n.vaultQuickUnlockOnboardingBody(), role(&QmType::bodyMuted)));

    // With both ways available there are two cards, with only `available` just the authenticator.
    // Unknown info still gives the automatic card, so the step is not left without an option.
    QList<QuickUnlockMode> options;
    if (known && known->available) {
        options.append(QuickUnlockMode::authenticator);
    }
    if (!known || known->automaticAvailable) {
        options.append(QuickUnlockMode::automatic);
    }
    for (QuickUnlockMode mode : options) {
        auto* option = new ModeOption(quickUnlockModeName(l10n, mode, kind), quickUnlockModeBody(l10n, mode),
                                      quickUnlockModeIcon(mode, kind), mode == shown,
                                      mode == recommended ? std::optional<QString>(l10n.quickUnlockRecommended()) : std::nullopt,
                                      view);
        option->setObjectName(mode == QuickUnlockMode::automatic ? QStringLiteral("onboarding-mode-automatic")
                                                                  : QStringLiteral("onboarding-mode-authenticator"));
        option->setOnTap([this, mode] { chooseMode(mode); });
        QPointer<ModeOption> guard(option);
        busyHooks_.push_back([guard](bool busy) {
            if (guard) {
                guard->setSurfaceEnabled(!busy);
            }
        });
        column->addWidget(option);
    }
    auto* error = new QmWrappedLabel(QString(), [](const Qm& t) {
        QmTextStyle s = t.type.small();
        s.color = t.colors.danger;
        return s;
    });
    error->setObjectName(QStringLiteral("onboarding-error"));
    errorLabel_ = error;
    column->addWidget(error);
    auto* enable = new QmButton(shown == QuickUnlockMode::automatic ? l10n.actionEnableAutomaticUnlock()
                                                                    : l10n.actionEnableQuickUnlock(quickUnlockKindKey(kind)),
                                QmButtonVariant::primary, view);
    enable->setObjectName(QStringLiteral("onboarding-enable"));
    enable->setIcon(quickUnlockModeIcon(shown, kind));
    enable->setExpand(true);
    // The mode is captured by value, so the button enables what its text says.
    addButton(busyHooks_, enable, [this, shown] { enableQuickUnlock(shown); }, true);
    column->addWidget(enable);
    auto* later = new QmLinkButton(l10n.actionLater(), view);
    later->setObjectName(QStringLiteral("onboarding-later"));
    addLink(busyHooks_, later, [this] { this->later(); });
    column->addWidget(later, 0, Qt::AlignHCenter);
    return view;
}

// Makes the change and then either moves on or shows why not. A refusal and an exception end the
// same way, with `done` still false; an exception is traced as well.
QCoro::Task<> VaultOnboardingScreen::enableQuickUnlock(QuickUnlockMode mode)
{
    if (busy_) {
        co_return;
    }
    busy_ = true;
    error_.reset();
    refresh();
    std::weak_ptr<bool> alive = alive_;
    auto vault = container_.read(vaultProvider);
    bool done = false;
    auto change = vault->setQuickUnlockMode(mode);
    // A change that failed reads as one not made.
    auto settling = settle(alive, std::move(change), [&done](bool changed) { done = changed; },
                           [](const Failure& failure) { traceDropped("vault_onboarding_screen enableQuickUnlock", failure); });
    const bool shown = co_await settling;
    // False means there is no screen left to update, so nothing of it is touched.
    if (!shown) {
        co_return;
    }
    busy_ = false;
    const auto& l10n = kitL10n(this);
    if (done) {
        refresh();
        afterSecurity(l10n.vaultQuickUnlockEnabled());
        co_return;
    }
    // The text depends on the mode asked for: the automatic one is reported as unavailable, the
    // other as cancelled.
    error_ = mode == QuickUnlockMode::automatic ? l10n.vaultQuickUnlockAutomaticUnavailable() : l10n.vaultQuickUnlockCancelled();
    refresh();
}

void VaultOnboardingScreen::later()
{
    // The link is greyed out while busy, but the test also holds for a call from elsewhere: moving
    // on now would pull the step from under a running change.
    if (!busy_) {
        afterSecurity(std::nullopt);
    }
}

// The point where the paths with and without quick unlock meet again. With an account to come, a
// message is shown as a toast here; without one it goes on to finish(), which shows it in place of
// its default text. Either way it appears once.
void VaultOnboardingScreen::afterSecurity(std::optional<QString> message)
{
    if (withAccount_) {
        if (message) {
            QmToasts::show(this, *message);
        }
        error_.reset();
        go(Step::account);
        return;
    }
    finish(std::move(message));
}

QWidget* VaultOnboardingScreen::buildAccountStep()
{
    const auto& l10n = kitL10n(this);
    QVBoxLayout* column = nullptr;
    QWidget* view = titled(l10n.onboardingAccountTitle(), l10n.onboardingAccountBody(), column);
    auto* email = makeField(view, email_, l10n.fieldEmail(), false, true);
    email->setObjectName(QStringLiteral("onboarding-email"));
    email->setKeyboardType(QmKeyboardType::emailAddress);
    email->setAutofillHints({QStringLiteral("email")});
    email->setOnSubmitted([this](const QString&) { registerAccount(); });
    QPointer<QmTextField> guard(email);
    // The address is locked during the call, so what is shown stays what was sent.
    busyHooks_.push_back([guard](bool busy) {
        if (guard) {
            guard->setFieldEnabled(!busy);
        }
    });
    errorField_ = email;
    column->addWidget(email);
    column->addWidget(new QmWrappedLabel(l10n.accountZeroKnowledge(), [](const Qm& t) {
        return t.type.ui(t.touch() ? 13 : 12, t.type.inkMuted);
    }));
    auto* create = new QmButton(l10n.actionCreateAccount(), QmButtonVariant::primary, view);
    create->setObjectName(QStringLiteral("onboarding-register"));
    create->setExpand(true);
    addButton(busyHooks_, create, [this] { registerAccount(); }, true);
    column->addWidget(create);
    auto* skip = new QmLinkButton(l10n.onboardingSkipAccount(), view);
    skip->setObjectName(QStringLiteral("onboarding-skip"));
    // Skipping gives up only the account; the vault exists already, so this is a normal finish.
    addLink(busyHooks_, skip, [this] { finish(std::nullopt); });
    column->addWidget(skip, 0, Qt::AlignHCenter);
    return view;
}

// Registers with the address and the master password still held by password_ from the first step.
// This is why only finish() clears that text: doing it earlier would register with an empty
// password.
QCoro::Task<> VaultOnboardingScreen::registerAccount()
{
    if (busy_) {
        co_return;
    }
    const QString email = email_->text().trimmed();
    // Turned down before busy_ is set, so no call is made and the field can be corrected at once.
    if (!isPlausibleEmail(email)) {
        error_ = kitL10n(this).invalidEmail();
        refresh();
        co_return;
    }
    busy_ = true;
    error_.reset();
    refresh();
    std::weak_ptr<bool> alive = alive_;
    auto account = container_.read(accountProvider);
    auto registration = account->registerAccount(email, password_->text());
    auto settling = settle([alive] { return !alive.expired(); }, std::move(registration),
                           [this] {
                               // Cleared before go(), whose refresh() would otherwise build the
                               // code step with its controls greyed out.
                               busy_ = false;
                               go(Step::code);
                           },
                           [this](const Failure& failure) {
                               busy_ = false;
                               error_ = onboardingAccountMessage(kitL10n(this), failure.error());
                               refresh();
                           });
    co_await settling;
}

QWidget* VaultOnboardingScreen::buildCodeStep()
{
    const auto& l10n = kitL10n(this);
    QVBoxLayout* column = nullptr;
    // The title names the trimmed address, the same form that registerAccount() sent.
    QWidget* view = titled(l10n.accountAwaitingCode(email_->text().trimmed()), QString(), column);
    auto* code = makeField(view, code_, l10n.fieldCode(), true, true);
    code->setObjectName(QStringLiteral("onboarding-code"));
    code->setInputFormatters(digitsOnly());
    code->setKeyboardType(QmKeyboardType::number);
    code->setOnSubmitted([this](const QString&) { verify(); });
    QPointer<QmTextField> guard(code);
    busyHooks_.push_back([guard](bool busy) {
        if (guard) {
            guard->setFieldEnabled(!busy);
        }
    });
    errorField_ = code;
    column->addWidget(code);
    auto* resend = new QmButton(l10n.actionResendCode(), QmButtonVariant::ghost, view);
    resend->setObjectName(QStringLiteral("onboarding-resend"));
    // The inner lambda takes the account as a parameter and captures nothing. The lambda object is
    // gone once the call returns, while parameters are kept in the coroutine's frame until it
    // ends. It does not use the screen either, so the resend may finish after the screen has
    // closed. busy_ is left alone, so the user can go on typing the code meanwhile.
    addButton(busyHooks_, resend, [this] {
        // Advisory: a failed resend is not reported here.
        [](std::shared_ptr<AccountService> account) -> QCoro::Task<> {
            try {
                auto resent = account->resendCode();
                co_await resent;
            } catch (...) {
                traceDropped("vault_onboarding_screen buildCodeStep");
            }
        }(container_.read(accountProvider));
    }, false);
    auto* verifyButton = new QmButton(l10n.actionVerify(), QmButtonVariant::primary, view);
    verifyButton->setObjectName(QStringLiteral("onboarding-verify"));
    addButton(busyHooks_, verifyButton, [this] { verify(); }, true);
    column->addWidget(buttonRow({resend}, {verifyButton}));
    auto* skip = new QmLinkButton(l10n.onboardingSkipAccount(), view);
    skip->setObjectName(QStringLiteral("onboarding-skip"));
    addLink(busyHooks_, skip, [this] { finish(std::nullopt); });
    column->addWidget(skip, 0, Qt::AlignHCenter);
    return view;
}

// Sends the code and ends the flow on success. On failure the step stays with the typed code in
// place, so it can be corrected or a new one requested. An empty code is not caught here; the call
// decides about it.
QCoro::Task<> VaultOnboardingScreen::verify()
{
    if (busy_) {
        co_return;
    }
    busy_ = true;
    error_.reset();
    refresh();
    std::weak_ptr<bool> alive = alive_;
    auto account = container_.read(accountProvider);
    auto verification = account->verifyEmail(code_->text().trimmed());
    auto settling = settle(
        alive, std::move(verification),
        [this] {
            // Reset before finish(), as the page remains for a while after the gate is switched
            // off.
            busy_ = false;
            finish(kitL10n(this).onboardingAccountCreated());
        },
        [this](const Failure& failure) {
            busy_ = false;
            error_ = onboardingAccountMessage(kitL10n(this), failure.error());
            refresh();
        });
    co_await settling;
}

// Ends the flow for the paths with and without an account; without a message the toast says that
// the vault is unlocked.
void VaultOnboardingScreen::finish(std::optional<QString> message)
{
    QmToasts::show(this, message.value_or(kitL10n(this).vaultUnlocked()));
    // The master password is not needed past this point. The page may outlive this call, so the
    // texts are emptied here rather than left until the controllers are destroyed.
    password_->setText(QString());
    confirm_->setText(QString());
    // The root then moves on to the shell; this page is dropped later, not now.
    container_.notifier(onboardingActiveProvider).setActive(false);
}

} // namespace qm
