/*
 * Swaps one content widget in and out as the vault status changes: the page of settings rows while
 * the vault is unlocked, the host's unlock view in every other status. Control starts at the
 * status listener, which calls rebuild(); the rows then act on providers or on the callbacks in
 * parts_, so the screen keeps no copy of the settings. Renewing the recovery key opens a dialog
 * with two pages. There run() sends the password, settled() takes the outcome, and key_ marks the
 * point after which neither Escape nor a second run is accepted.
 */
#include "ui/screens/vault/vault_screen.h"

#include "core/contracts/capabilities.h"
#include "core/contracts/exceptions.h"
#include "core/secret_bytes.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"
#include "ui/screens/vault/transfer_section.h"
#include "ui/screens/vault/recovery_key_display.h"
#include "ui/screens/common/vault_kit.h"
#include "ui/kit/error_text.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_icon_view.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/settled.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qm {

namespace {

// The page reaches this width at a viewport of 680, as the side margins in buildUnlocked() take 20
// each; beyond that only the space around it grows.
constexpr int kMaxContentWidth = 640;


// A label on the left and the control on the right, stacked when narrow.
QWidget* settingRow(QWidget* label, QWidget* control, QWidget* parent, Qt::Alignment cross = Qt::AlignVCenter)
{
    auto* frame = new QWidget(parent);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 12, 0, 12);
    layout->addWidget(new QmActionRow(label, {control}, 440, cross, frame));
    return frame;
}

} // namespace

VaultScreen::VaultScreen(providers::ProviderContainer& container, VaultScreenParts parts, QWidget* parent)
    : QWidget(parent), container_(container), parts_(std::move(parts))
{
    setObjectName(QStringLiteral("vault-screen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The constructor builds no content itself: everything below the layout comes from this
    // listener through rebuild(). Statuses other than unlocked are folded into one case.
    statusSubscription_ = container_.listen(
        vaultStatusProvider, [this](const std::optional<VaultStatus>&, const VaultStatus& status) {
            rebuild(status == VaultStatus::unlocked);
        },
        true);
}

// Both listeners point into this screen or its page, so they are cancelled before the members and
// child widgets go.
VaultScreen::~VaultScreen()
{
    statusSubscription_.cancel();
    settingsSubscription_.cancel();
}

// Replaces the content when the locked or unlocked side changes. shownUnlocked_ starts empty,
// which equals neither true nor false, so the first call builds in either case. A change between
// two statuses that both count as locked returns early and leaves the unlock view, with whatever
// is typed in it, in place.
void VaultScreen::rebuild(bool unlocked)
{
    if (shownUnlocked_ == unlocked) {
        return;
    }
    shownUnlocked_ = unlocked;
    // This listener belongs to the auto-lock select of the page about to go; buildUnlocked() sets
    // up a new one for the new page.
    settingsSubscription_.cancel();
    if (content_) {
        content_->hide();
        // Deferred, because the page holds the lock button, and the status may change while that
        // button's press handler is still on the stack. Hiding it first keeps the old page from
        // showing beside the new one until the event loop deletes it.
        content_->deleteLater();
        content_ = nullptr;
    }
    if (unlocked) {
        content_ = buildUnlocked();
    } else {
        // An empty widget stands in when the host gave no unlock view, so the calls below have a
        // widget to work on.
        content_ = parts_.unlockView ? parts_.unlockView(this) : new QWidget(this);
    }
    layout()->addWidget(content_);
    content_->show();
}

// Builds the page from top to bottom and returns it for rebuild() to place. Optional rows are
// decided here once: a part or provider value that appears later shows up only after the next lock
// and unlock. Must run after the previous settings listener is cancelled, since it assigns
// settingsSubscription_.
QWidget* VaultScreen::buildUnlocked()
{
    const AppLocalizations& l10n = kitL10n(this);
    const Qm tokens = qm(this);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("vault-page"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* viewport = new QWidget(scroll);
    auto* centre = new QHBoxLayout(viewport);
    centre->setContentsMargins(20, 24, 20, 32);
    auto* page = new QWidget(viewport);
    page->setMaximumWidth(kMaxContentWidth);
    centre->addWidget(page);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // 1. Title row with the lock button.
    auto* head = new QWidget(page);
    auto* headLayout = new QHBoxLayout(head);
    headLayout->setContentsMargins(0, 0, 0, 0);
    headLayout->setSpacing(10);
    headLayout->addWidget(new QmIconView(VaultIcons::lockOpen(), 20, head));
    headLayout->addWidget(makeWrappedLabel(l10n.vaultUnlocked(), tokens.type.heading(), head), 1);
    auto* lock = new QmButton(l10n.actionLockVault(), QmButtonVariant::secondary, page);
    lock->setObjectName(QStringLiteral("lock-vault"));
    lock->setIcon(VaultIcons::lockClosed());
    lock->setOnPressed([this] { lockVaultByUser(container_); });
    layout->addWidget(new QmActionRow(head, {lock}, 440, Qt::AlignVCenter, page));

    // 2. What the vault is.
    auto* body = makeWrappedLabel(l10n.vaultCreateBody(), tokens.type.bodyMuted(), page);
    body->setContentsMargins(0, 10, 0, 0);
    layout->addWidget(body);

    // 3, 4. Security and quick unlock.
    layout->addWidget(new QmSectionTitle(l10n.settingsSecurity(), false, nullptr, page));
    if (parts_.quickUnlockControl) {
        layout->addWidget(parts_.quickUnlockControl(page));
    }

    // 5. Auto-lock delay.
    QList<QmMenuItem<int>> items;
    // The order of autoLockChoices() is the order in the menu. A choice of 5 gets the text with
    // the number, while 0, the last entry, gets the "never" text instead of a delay of zero
    // minutes.
    for (const int minutes : autoLockChoices()) {
        QmMenuEntry entry;
        entry.label = minutes == 0 ? l10n.vaultAutoLockNever() : l10n.vaultAutoLockValue(minutes);
        items.append(QmMenuItem<int>{minutes, entry});
    }
    // The initial value is read once; later values come through the listener below. A choice goes
    // to the settings notifier and not into a member here.
    auto* autoLock = new QmSelect<int>(container_.read(settingsProvider).autoLockMinutes, items,
                                       [this](const int& minutes) {
                                           container_.notifier(settingsProvider).setAutoLock(minutes);
                                       },
                                       !tokens.type.touch(), page);
    autoLock->setObjectName(QStringLiteral("auto-lock"));
    autoLock->setMaximumWidth(260);
    autoLock->setAccessibleName(l10n.vaultAutoLock());
    // The listener holds a guarded pointer because it belongs to the screen and the select to the
    // page, which can be deleted first; the pointer then turns null and the update is skipped.
    QPointer<QmSelect<int>> autoLockGuard(autoLock);
    settingsSubscription_ = container_.listen(settingsProvider,
                                              [autoLockGuard](const std::optional<AppSettings>&, const AppSettings& next) {
                                                  if (autoLockGuard) {
                                                      autoLockGuard->setValue(next.autoLockMinutes);
                                                  }
                                              });
    layout->addWidget(makeDivider(page));
    layout->addWidget(settingRow(makeWrappedLabel(l10n.vaultAutoLock(), tokens.type.body(), page), autoLock, page));

    // 6. Master password.
    if (parts_.changePassword) {
        auto* edit = new QmButton(l10n.actionEdit(), QmButtonVariant::secondary, page);
        edit->setObjectName(QStringLiteral("change-password"));
        edit->setSmall(!tokens.type.touch());
        // The handler captures the screen, not the page, so the callback gets a context widget
        // that stays when the page is replaced.
        edit->setOnPressed([this] { parts_.changePassword(this); });
        layout->addWidget(makeDivider(page));
        layout->addWidget(
            settingRow(makeWrappedLabel(l10n.vaultChangePassword(), tokens.type.body(), page), edit, page));
    }

    // 7. Recovery key.
    if (container_.read(recoveryActionsProvider)) {
        // The row exists only with recovery actions at hand, as the dialog can renew nothing
        // without them.
        auto* renew = new QmButton(l10n.actionRenew(), QmButtonVariant::secondary, page);
        renew->setObjectName(QStringLiteral("renew-recovery-key"));
        renew->setSmall(!tokens.type.touch());
        renew->setOnPressed([this] { rotateRecoveryKey(); });
        layout->addWidget(makeDivider(page));
        layout->addWidget(settingRow(makeTitledText(l10n.recoveryKeyTitle(), l10n.vaultRecoveryKeyRowBody(), page),
                                     renew, page, Qt::AlignTop));
    }

    // 8, 9. Account, export and import.
    if (parts_.accountSection) {
        layout->addWidget(parts_.accountSection(page));
    }
    layout->addWidget(new TransferSection(container_, page));
    layout->addStretch(1);
    // The scroll area takes ownership of the viewport, so deleting the returned widget deletes the
    // whole page.
    scroll->setWidget(viewport);
    return scroll;
}

// Opens the renewal dialog and waits for it to close. The builder holds its own shared pointer to
// the actions, which keeps them alive for the dialog. The result is dropped because nothing on the
// page shows the key or depends on whether it changed.
QCoro::Task<> VaultScreen::rotateRecoveryKey()
{
    auto actions = container_.read(recoveryActionsProvider);
    QmDialogOptions options;
    options.maxWidth = 460;
    // The dialog decides itself when it may close: through Cancel, Escape before the renewal, or
    // "Done".
    options.dismissible = false;
    QmRouteBuilder builder = [actions](QmRoute& route) -> QWidget* { return new RotateRecoveryKeyDialog(actions, &route); };
    auto result = co_await showQmDialog<bool>(this, builder, options);
    Q_UNUSED(result);
}

// --- Renewal dialog ----------------------------------------------------------------------------

RotateRecoveryKeyDialog::RotateRecoveryKeyDialog(std::shared_ptr<RecoveryActions> actions, QWidget* context)
    : QWidget(context), actions_(std::move(actions))
{
    setObjectName(QStringLiteral("rotate-recovery-key-dialog"));
    const AppLocalizations& l10n = kitL10n(context);
    const Qm tokens = qm(context);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    passwordPage_ = new QWidget(this);
    auto* layout = new QVBoxLayout(passwordPage_);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    layout->addWidget(makeWrappedLabel(l10n.rotateRecoveryKeyTitle(), tokens.type.title(), passwordPage_));
    layout->addWidget(makeWrappedLabel(l10n.rotateRecoveryKeyBody(), tokens.type.bodyMuted(), passwordPage_));
    password_ = new QmTextField(false, true, passwordPage_);
    password_->setObjectName(QStringLiteral("rotate-password"));
    password_->setLabel(l10n.fieldMasterPassword());
    password_->setObscure(true);
    password_->setMaxLines(1);
    // Enter and the button start the same run(), whose guard stops the second of two quick
    // triggers.
    password_->setOnSubmitted([this](const QString&) { run(QPointer<RotateRecoveryKeyDialog>(this)); });
    layout->addWidget(password_);
    cancel_ = new QmButton(l10n.actionCancel(), QmButtonVariant::ghost, passwordPage_);
    // Kept for the dialog's life: greyed out while a renewal runs.
    cancel_->setOnPressed([this] { QmRoute::popFrom(this); });
    renew_ = new QmButton(l10n.actionRenew(), QmButtonVariant::primary, passwordPage_);
    renew_->setObjectName(QStringLiteral("rotate-run"));
    renew_->setOnPressed([this] { run(QPointer<RotateRecoveryKeyDialog>(this)); });
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    row->addWidget(cancel_);
    row->addWidget(renew_);
    layout->addLayout(row);
    outer->addWidget(passwordPage_);
}

// Escape is accepted even when it does nothing, during a renewal or on the key page. An ignored
// key event would travel on to the parent widgets, which could close the dialog and lose a key
// shown only here.
void RotateRecoveryKeyDialog::keyPressEvent(QKeyEvent* event)
{
    // Before the renewal Escape closes as in any dialog; once the key is shown only "Done" does.
    if (event->key() == Qt::Key_Escape) {
        if (!key_ && !busy_) {
            QmRoute::popFrom(this);
        }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Static with a guarded pointer by value, as the coroutine can outlive the dialog: the pointer is
// copied into the coroutine's frame, while a plain `this` could dangle after the await. Code after
// the await therefore uses only the local password. The dialog must exist when it is called.
QCoro::Task<> RotateRecoveryKeyDialog::run(QPointer<RotateRecoveryKeyDialog> self)
{
    if (!self->actions_ || self->busy_ || self->key_) {
        co_return;
    }
    // Set before the renewal starts, so that a further Enter or Escape during it is refused.
    self->busy_ = true;
    self->password_->setError(QString());
    self->password_->setFieldEnabled(false);
    self->cancel_->setSurfaceEnabled(false);
    self->renew_->setBusy(true);
    QString password = self->password_->text();
    auto rotating = self->actions_->rotateRecoveryKey(password);
    auto settling = settle(
        self, std::move(rotating), [self](std::optional<QString> key) { self->settled(std::move(key), QString()); },
        [self](const Failure& failure) { self->settled(std::nullopt, failureText(kitL10n(self), failure)); });
    co_await settling;
    // Comes after the await, as the renewal works with the password until then.
    wipe(password);
}

// Ends the busy state for both outcomes. With a key, the controls of the password page stay
// disabled, since that page is not shown again. Without one, the typed password stays in the field
// so it can be corrected.
void RotateRecoveryKeyDialog::settled(std::optional<QString> key, const QString& error)
{
    busy_ = false;
    if (key) {
        password_->controller()->setText(QString());
        // Must be set before showKeyPage(), which dereferences it; from here on run() and Escape
        // are refused as well.
        key_ = std::move(key);
        showKeyPage();
        return;
    }
    password_->setFieldEnabled(true);
    password_->setError(error);
    cancel_->setSurfaceEnabled(true);
    renew_->setBusy(false);
    // Comes after the field is enabled again, as a disabled widget cannot take the focus.
    password_->focusEditor();
    refitRoute(this);
}

// Requires key_ to hold a value. The password page is hidden and not deleted, so password_,
// cancel_ and renew_ stay valid pointers.
void RotateRecoveryKeyDialog::showKeyPage()
{
    const AppLocalizations& l10n = kitL10n(this);
    const Qm tokens = qm(this);
    passwordPage_->hide();
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("recovery-key-page"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    layout->addWidget(makeWrappedLabel(l10n.recoveryKeyTitle(), tokens.type.title(), page));
    layout->addWidget(makeWrappedLabel(l10n.vaultRecoveryBody(), tokens.type.body(), page));
    layout->addWidget(new RecoveryKeyDisplay(*key_, false, page));

    QmTextStyle warning = tokens.type.small();
    warning.color = tokens.colors.danger;
    auto* note = makeWrappedLabel(l10n.rotateRecoveryKeyDone() + QLatin1Char(' ') + l10n.vaultRecoveryLossWarning(),
                                  warning, page);
    // The style sheet below selects the label by this name, so both must change together or the
    // border is lost.
    note->setObjectName(QStringLiteral("recovery-key-warning"));
    note->setContentsMargins(10, 8, 10, 8);
    note->setStyleSheet(QStringLiteral("QLabel#recovery-key-warning { border: 1px solid %1; border-radius: 6px; }")
                            .arg(tokens.colors.danger.name()));
    layout->addWidget(note);

    done_ = new QmButton(l10n.actionDone(), QmButtonVariant::primary, page);
    done_->setObjectName(QStringLiteral("recovery-key-done"));
    // Greyed out until the user says the key is saved.
    done_->setOnPressed([this] { QmRoute::popFrom(this, true); });
    done_->setSurfaceEnabled(false);
    auto* check = new QmCheckbox(false, {}, l10n.vaultRecoverySavedCheck(), page);
    check->setObjectName(QStringLiteral("recovery-key-saved"));
    QSizePolicy wide = check->sizePolicy();
    wide.setHorizontalPolicy(QSizePolicy::Expanding);
    check->setSizePolicy(wide);
    // Works in both directions: taking the tick away greys "Done" out again.
    check->setOnChanged([this, check](bool value) {
        saved_ = value;
        check->setValue(value);
        done_->setSurfaceEnabled(value);
    });
    layout->addWidget(check);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    row->addWidget(done_);
    layout->addLayout(row);
    // The cast relies on the constructor having installed a QVBoxLayout on the dialog.
    static_cast<QVBoxLayout*>(this->layout())->addWidget(page);
    page->show();
    check->setFocus();
    refitRoute(this);
}

} // namespace qm
