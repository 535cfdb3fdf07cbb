// The signed-in view of the account section: account and sync rows, two-factor sign-in, identity
// links, passkeys, alerts, product e-mails, devices and account deletion.

#include "ui/screens/account/account_section.h"

#include "core/contracts/capabilities.h"
#include "core/contracts/exceptions.h"
#include "l10n/generated/app_localizations.h"
#include "ui/screens/account/country_flag.h"
#include "ui/kit/error_text.h"
#include "ui/kit/format.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_icon_view.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"
#include "ui/kit/settled.h"
#include "ui/kit/sync_format.h"
#include "ui/kit/ui_log.h"
#include "ui/screens/account/account_kit.h"
#include "ui/screens/common/device_data_dialogs.h"
#include "ui/screens/common/handoff.h"
#include "ui/state/providers.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace qm {

namespace {

// Width kept at the end of each device row for the revoke button. The row of the current device
// keeps the same width with nothing in it, so the text columns of all rows end at the same place.
constexpr int kRevokeSlot = 88;

// Empties `holder` (its children go once the event that started the change is over) and gives
// its layout.
QWidget* holderIn(QWidget* parent, const QString& key, int spacing = 8)
{
    auto* holder = new QWidget(parent);
    holder->setObjectName(key);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return holder;
}

// The content of the delete dialog: it pops true to delete, with the password kept in `typed`.
class DeleteAccountForm : public QWidget {
public:
    // `typed` is shared with deleteAccount(), which reads it after the dialog has closed and this
    // form may already be gone. The form writes to it in one place, the confirm handler, so a
    // cancelled dialog leaves it as it was.
    DeleteAccountForm(std::shared_ptr<QString> typed, QWidget* parent) : QWidget(parent), typed_(std::move(typed))
    {
        setObjectName(QStringLiteral("account-delete-dialog"));
        const AppLocalizations& l10n = kitL10n(parent);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 20);
        column->setSpacing(12);
        auto* title = new QmWrappedLabel(l10n.actionDeleteAccount(), [](const Qm& t) { return t.type.title(); }, this);
        title->setAccessibleName(l10n.actionDeleteAccount());
        column->addWidget(title);
        column->addWidget(new QmWrappedLabel(l10n.accountDeleteBody(), [](const Qm& t) { return t.type.body(); }, this));
        field_ = new QmTextField(false, true, this);
        field_->setObjectName(QStringLiteral("account-delete-password"));
        field_->setLabel(l10n.accountDeleteConfirm());
        field_->setObscure(true);
        field_->setMaxLines(1);
        field_->setAutofillHints({QStringLiteral("password")});
        field_->editor()->setAccessibleName(l10n.accountDeleteConfirm());
        column->addWidget(field_);
        auto* footer = new QWidget(this);
        auto* buttons = new QmWrapLayout(footer, 8, Qt::AlignRight);
        auto* cancel = new QmButton(l10n.actionCancel(), QmButtonVariant::ghost, footer);
        cancel->setObjectName(QStringLiteral("account-delete-cancel"));
        cancel->setOnPressed([this] { QmRoute::popFrom(this, std::any(false)); });
        auto* confirm = new QmButton(l10n.actionDeleteAccount(), QmButtonVariant::danger, footer);
        confirm->setObjectName(QStringLiteral("account-delete-confirm"));
        confirm->setOnPressed([this] {
            *typed_ = field_->text();
            // The password has to be in `typed_` before the pop, because the pop is what lets the
            // waiting deleteAccount() go on and read it.
            QmRoute::popFrom(this, std::any(true));
        });
        buttons->addWidget(cancel);
        buttons->addWidget(confirm);
        column->addWidget(footer);
    }

private:
    std::shared_ptr<QString> typed_;
    QmTextField* field_ = nullptr;
};

} // namespace

// Puts the flag first, then the parts that are known, with a separator after each part. With
// country "DE", address A and `seen` "S" the text is "DE  ·  A  ·  S" behind the flag. With the
// country alone it is "DE  ·  S", and with neither part just "S", so no separator is left hanging.
QString deviceDetailsLine(const AccountDevice& device, const QString& seen)
{
    QString line;
    if (const auto flag = countryFlag(device.lastCountry)) {
        line += *flag + QLatin1Char(' ');
    }
    // Both fields are optional and may also be present but empty. The two cases count as unknown
    // alike, which keeps an empty string from producing a lone separator.
    const bool hasCountry = device.lastCountry && !device.lastCountry->isEmpty();
    const bool hasIp = device.lastIp && !device.lastIp->isEmpty();
    if (hasCountry) {
        line += *device.lastCountry;
    }
    if (hasCountry && hasIp) {
        line += QStringLiteral("  ·  ");
    }
    if (hasIp) {
        line += *device.lastIp;
    }
    // This separator stands between the known parts and `seen`. It is added once whether one part
    // or both are there; the one further up goes only between country and address.
    if (hasCountry || hasIp) {
        line += QStringLiteral("  ·  ");
    }
    return line + seen;
}

// Builds the controls once, mostly without their values: the sync text is empty, the switch is off
// and greyed out, and the holders have no rows. refreshSignedIn() fills them in and uses the
// member pointers set here without checking them for null, so it may run only after this method
// has set them.
QWidget* AccountSection::buildSignedIn(QWidget* parent)
{
    const AppLocalizations& l10n = kitL10n(this);
    const Qm tokens = qm(this);
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("account-signed-in"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto account = container_.read(accountProvider);

    // 1. Account row.
    auto* signedInAs = new QmElidedLabel(l10n.accountSignedInAs(account->email().value_or(QString())),
                                         [](const Qm& t) { return t.type.bodyStrong(); }, view);
    signedInAs->setObjectName(QStringLiteral("account-signed-in-as"));
    auto* signOut = new QmButton(l10n.actionSignOut(), QmButtonVariant::secondary, view);
    signOut->setObjectName(QStringLiteral("account-sign-out"));
    // The small size is used only where the type scale is not the touch one. The tokens are read
    // once, when the view is built, so the choice holds for the life of this view.
    signOut->setSmall(!tokens.type.touch());
    signOut->setOnPressed([this] { ignoreFailure(confirmSignOut(this, container_)); });
    column->addWidget(new QmActionRow(signedInAs, {signOut}, 440, Qt::AlignVCenter, view));

    // 2. Sync row.
    auto* syncLine = new QWidget(view);
    auto* syncLayout = new QHBoxLayout(syncLine);
    syncLayout->setContentsMargins(0, 0, 0, 0);
    syncLayout->setSpacing(8);
    syncIcon_ = new QmIconView(AccountIcons::cloudTick(), 18, syncLine, qmTint(&QmColors::inkMuted));
    syncLayout->addWidget(syncIcon_);
    syncText_ = new QmElidedLabel(QString(), [](const Qm& t) { return t.type.body(); }, syncLine);
    syncText_->setObjectName(QStringLiteral("account-sync-text"));
    syncLayout->addWidget(syncText_, 1);
    syncNow_ = new QmButton(l10n.actionSyncNow(), QmButtonVariant::secondary, view);
    syncNow_->setObjectName(QStringLiteral("account-sync-now"));
    syncNow_->setIcon(AccountIcons::sync());
    syncNow_->setSmall(!tokens.type.touch());
    // Kept for the view's life: refreshSignedIn() greys it out while a sync runs. The account is
    // read when pressed, so the one signed in then is synced.
    syncNow_->setOnPressed([this] { ignoreFailure(container_.read(accountProvider)->syncNow()); });
    column->addWidget(new QmActionRow(syncLine, {syncNow_}, 440, Qt::AlignVCenter, view));

    // 3 to 6. Two-factor sign-in, identity links, passkeys and alerts.
    totpHolder_ = holderIn(view, QStringLiteral("account-totp-block"));
    column->addWidget(totpHolder_);
    linksHolder_ = holderIn(view, QStringLiteral("account-identity-links"));
    column->addWidget(linksHolder_);
    // The remaining blocks of this group are appended to `column` by this call, so its place
    // between the identity links and the product e-mails decides where they appear.
    addSignedInBlocks(view, column);

    // 7. Product e-mails.
    column->addWidget(new QmSectionTitle(l10n.accountNotifyTitle(), false, nullptr, view));
    column->addWidget(new QmWrappedLabel(l10n.accountNotifySecurity(), [](const Qm& t) { return t.type.smallMuted(); }, view));
    productSwitch_ = new QmSwitch(false, [this](bool on) { setProductUpdates(on); }, l10n.accountNotifyProduct(),
                                  l10n.accountNotifyProductHint(), view);
    // Off is only a placeholder while the account's choice is unknown. Greyed out, the switch
    // can't send a change before loadProductUpdates() has stored an answer.
    productSwitch_->setSwitchEnabled(false);
    productSwitch_->setObjectName(QStringLiteral("account-product-updates"));
    productSwitch_->setAccessibleName(l10n.accountNotifyProduct());
    column->addWidget(productSwitch_);

    // 8. Devices.
    column->addWidget(new QmSectionTitle(l10n.accountDevices(), false, nullptr, view));
    // Spacing is 0 because each device row brings its own margin of 10 above and below.
    devicesHolder_ = holderIn(view, QStringLiteral("account-devices"), 0);
    column->addWidget(devicesHolder_);

    // 9. Deletion.
    auto* box = new AccountBox(view);
    box->setObjectName(QStringLiteral("account-delete-box"));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(14, 12, 14, 12);
    boxLayout->setSpacing(10);
    boxLayout->addWidget(new QmWrappedLabel(l10n.accountDeleteBody(), [](const Qm& t) { return t.type.small(); }, box));
    deleteButton_ = new QmButton(l10n.actionDeleteAccount(), QmButtonVariant::danger, box);
    deleteButton_->setObjectName(QStringLiteral("account-delete"));
    deleteButton_->setSmall(!tokens.type.touch());
    // The task is dropped on purpose: a QCoro task starts running at the call and goes on after
    // its task object is destroyed. The same holds for the other loads and changes started from
    // this view.
    deleteButton_->setOnPressed([this] { deleteAccount(); });
    auto* deleteRow = new QHBoxLayout();
    deleteRow->addWidget(deleteButton_);
    deleteRow->addStretch(1);
    boxLayout->addLayout(deleteRow);
    column->addWidget(box);

    // 10. The error line.
    signedInError_ = new QmWrappedLabel(QString(), accountErrorStyle, view);
    signedInError_->setObjectName(QStringLiteral("account-error"));
    column->addWidget(signedInError_);

    // These three record what the holders were last filled with. The holders of a new view are
    // empty, so the records must be emptied too; otherwise an unchanged device list would compare
    // equal in refreshSignedIn() and its rows would never be drawn.
    shownDevices_.reset();
    shownTotpKey_.clear();
    shownLinksKey_.clear();
    signedIn_ = view;
    // Sessions of other devices change with the vault.
    signedInSubscriptions_.push_back(container_.listen(vaultRevisionProvider, [this](const auto&, const auto&) {
        // The session markers come from other data than `devices_`, so a change in them doesn't
        // show when the device lists are compared. Dropping the record makes the next refresh draw
        // the rows again even though the list itself is the same.
        shownDevices_.reset();
        refresh();
    }));
    // The error code has its own listener because the label depends on it as well as on the sync
    // status: one error can follow another while the status stays at error.
    signedInSubscriptions_.push_back(container_.listen(syncErrorCodeProvider, [this](const auto&, const auto&) { refresh(); }));
    return view;
}

// Brings the built view in line with the current state and starts the loads whose answers are
// still missing. Those loads call refresh() again when they end, so each start is guarded by a
// loading flag or by a record of the last try. Without these guards a failing load would restart
// itself without end.
void AccountSection::refreshSignedIn()
{
    const AppLocalizations& l10n = kitL10n(this);
    auto account = container_.read(accountProvider);
    const bool offline = syncStatus_ == SyncStatus::offline;

    // Sync row.
    QString text;
    switch (syncStatus_) {
    case SyncStatus::disabled: text = l10n.syncDisabled(); break;
    case SyncStatus::idle: {
        const auto last = account->lastSyncedAt();
        // A missing time means that no sync has finished yet as far as the account knows, which
        // gets its own words instead of a relative time.
        text = last ? l10n.syncIdle(relativeTime(l10n, last)) : l10n.syncNever();
        break;
    }
    case SyncStatus::syncing: text = l10n.syncSyncing(); break;
    case SyncStatus::offline: text = l10n.syncOffline(); break;
    case SyncStatus::error: text = syncErrorLabel(l10n, container_.read(syncErrorCodeProvider)); break;
    }
    syncText_->setText(text);
    syncIcon_->setIcon(syncStatus_ == SyncStatus::error ? AccountIcons::cloudOff() : AccountIcons::cloudTick());
    // Greyed out only while a sync runs. When offline or after an error the button stays usable,
    // so the user can ask for another try.
    syncNow_->setSurfaceEnabled(syncStatus_ != SyncStatus::syncing);

    refreshTotpBlock(offline);
    refreshLinkBlocks();

    // Product e-mails.
    if (!productUpdates_ && !productUpdatesLoading_) {
        // The call sets its loading flag before it first waits, so a refresh arriving meanwhile
        // doesn't ask twice. Once any answer is stored, `productUpdates_` has a value and this
        // branch is no longer taken.
        loadProductUpdates();
    }
    productSwitch_->setValue(productUpdates_.value_or(false));
    // Its handler is given once, when built; until the choice is read it is only greyed out.
    productSwitch_->setSwitchEnabled(productUpdates_.has_value());

    // Devices: an empty or failed list is asked again only once per account or sync change.
    const std::pair<AccountStatus, SyncStatus> now{shownStatus_.value_or(AccountStatus::signedIn), syncStatus_};
    // Example: a load fails while the pair is signed in and offline. The refresh at its end finds
    // the same pair and stops; when sync turns to idle the pair differs and the list is asked for
    // once more. A list with entries is not reloaded here; after a revocation revoke() does that
    // itself.
    if ((!devices_ || devices_->empty()) && !devicesLoading_ && devicesTriedFor_ != now) {
        // Recorded before the load starts, so that the refresh at the end of the load already sees
        // this state as tried.
        devicesTriedFor_ = now;
        loadDevices();
    }
    // Rows are rebuilt only when the list differs from the one drawn. Refreshes come often, and
    // rebuilding on each would replace buttons the user may be about to press.
    if (shownDevices_ != devices_) {
        shownDevices_ = devices_;
        rebuildDevices();
    }

    deleteButton_->setSurfaceEnabled(!busy_);
    signedInError_->setText(error_.value_or(QString()));
    signedInError_->setVisible(error_.has_value());
}

// Draws all rows anew from `devices_` and does not update single rows. With no list read yet the
// holder is left empty; the caller records in `shownDevices_` what was drawn.
void AccountSection::rebuildDevices()
{
    const AppLocalizations& l10n = kitL10n(this);
    QVBoxLayout* layout = clearedHolder(devicesHolder_);
    if (!devices_) {
        return;
    }
    // Live sessions are gathered once for all devices and keyed by device id, so that each row
    // below needs only a lookup.
    HandoffSources sources = handoffSources(container_);
    std::map<QString, std::vector<OtherDeviceSession>> sessionsOf;
    for (auto& [id, sessions] : otherDeviceSessionsByDevice(sources)) {
        sessionsOf[id] = sessions;
    }
    for (const AccountDevice& device : *devices_) {
        auto* row = new AccountRuledRow(devicesHolder_);
        row->setObjectName(QStringLiteral("device-") + device.id);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 10, 0, 10);
        line->setSpacing(10);
        // Any platform other than these two, an unknown or empty one included, gets the laptop
        // icon.
        const QmIcon icon = device.platform == QLatin1String("ios")       ? AccountIcons::tablet()
                            : device.platform == QLatin1String("android") ? AccountIcons::phone()
                                                                          : AccountIcons::laptop();
        line->addWidget(new QmIconView(icon, 20, row, qmTint(&QmColors::inkMuted)), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        auto* nameLine = new QHBoxLayout();
        nameLine->setSpacing(8);
        auto* name = new QmElidedLabel(device.name, [](const Qm& t) { return t.type.body(); }, row);
        name->setObjectName(QStringLiteral("device-name-") + device.id);
        nameLine->addWidget(name, 0);
        if (device.current) {
            auto* badge = new QmBadge(l10n.deviceCurrentBadge(), false, row);
            badge->setObjectName(QStringLiteral("device-current-") + device.id);
            nameLine->addWidget(badge);
        }
        const auto found = sessionsOf.find(device.id);
        // The marker with the session count appears only for a device with at least one session; a
        // count of 0 is never shown.
        if (found != sessionsOf.end() && !found->second.empty()) {
            // Copied so that the handler can own it: `sessionsOf` ends with this method, while the
            // button can be pressed much later.
            const std::vector<OtherDeviceSession> sessions = found->second;
            auto* marker = new QmButton(QString::number(sessions.size()), QmButtonVariant::ghost, row);
            marker->setObjectName(QStringLiteral("device-sessions-") + device.id);
            marker->setIcon(AccountIcons::terminal());
            marker->setSmall(true);
            const QString tip = l10n.deviceLiveSessions(static_cast<qint64>(sessions.size()));
            marker->setToolTip(tip);
            marker->setAccessibleName(tip);
            QPointer<QmButton> guard(marker);
            marker->setOnPressed([this, sessions, guard] {
                // The position is worked out at the press, since the row may have moved since it
                // was built. If the button is gone by then, the mouse position takes its place.
                const QPoint at = guard ? guard->mapToGlobal(guard->rect().bottomLeft()) : QCursor::pos();
                auto taking = takeControlOf(this, container_, sessions, at);
                ignoreFailure(std::move(taking));
            });
            nameLine->addWidget(marker);
        }
        nameLine->addStretch(1);
        texts->addLayout(nameLine);
        auto* details = new QmElidedLabel(deviceDetailsLine(device, l10n.accountLastSeen(relativeTime(l10n, device.lastSeenAt))),
                                          [](const Qm& t) { return t.type.smallMuted(); }, row);
        details->setObjectName(QStringLiteral("device-details-") + device.id);
        texts->addWidget(details);
        line->addLayout(texts, 1);
        auto* slot = new QWidget(row);
        slot->setFixedWidth(kRevokeSlot);
        auto* slotLayout = new QHBoxLayout(slot);
        slotLayout->setContentsMargins(0, 0, 0, 0);
        slotLayout->addStretch(1);
        // The device in use gets no revoke button; signing out in the account row is the way to
        // end its session.
        if (!device.current) {
            auto* revokeButton = new QmButton(l10n.actionRevoke(), QmButtonVariant::danger, slot);
            revokeButton->setObjectName(QStringLiteral("device-revoke-") + device.id);
            revokeButton->setSmall(true);
            // `device` refers to an element of `devices_`, which a later load replaces, so the
            // handler keeps its own copy of the id.
            const QString id = device.id;
            revokeButton->setOnPressed([this, id] { revoke(id); });
            slotLayout->addWidget(revokeButton);
        }
        line->addWidget(slot, 0, Qt::AlignVCenter);
        layout->addWidget(row);
    }
}

// Reads the device list and refreshes the view whether or not the read succeeded. After a failure
// `devices_` is unchanged, and it is the record in `devicesTriedFor_` that keeps the refresh from
// asking again at once.
QCoro::Task<> AccountSection::loadDevices()
{
    // Taken before the first wait, because the section can be destroyed while the answer is on its
    // way. A false result from `settling` ends the method before it touches a member again.
    std::weak_ptr<bool> alive = alive_;
    devicesLoading_ = true;
    // Counts loads started, not loads that succeeded.
    ++deviceLoads_;
    auto loading = container_.read(accountProvider)->devices();
    // A list that could not be read keeps the one shown.
    auto settling = settle(alive, std::move(loading),
                           [this](std::vector<AccountDevice> got) { devices_ = std::move(got); },
                           [](const Failure& failure) { traceDropped("account devices", failure); });
    const bool shown = co_await settling;
    if (!shown) {
        co_return;
    }
    // Cleared before the refresh, not after: if the account or sync status changed during the load
    // and the list is still empty, that refresh must be free to start another try.
    devicesLoading_ = false;
    refresh();
}

// The id is taken by value because the coroutine still needs it after the caller's handler has
// returned. The row is not removed by hand: after a successful revocation the list is read again
// and the rows follow from it.
QCoro::Task<> AccountSection::revoke(QString deviceId)
{
    std::weak_ptr<bool> alive = alive_;
    auto revoking = container_.read(accountProvider)->revokeDevice(deviceId);
    bool revoked = false;
    auto settling = settle(alive, std::move(revoking), [&revoked] { revoked = true; },
                           [](const Failure& failure) { traceDropped("account device revoke", failure); });
    const bool shown = co_await settling;
    // `shown` says only that the section is still there, so success is tracked apart in `revoked`.
    // It must also be tested first, since `devicesLoading_` is a member and may be read only while
    // the section exists.
    if (!shown || !revoked || devicesLoading_) {
        co_return;
    }
    auto reloading = loadDevices();
    co_await reloading;
}

// Stores a value in either case, so after a failure the switch becomes usable in its off position
// and refreshSignedIn() doesn't ask again.
QCoro::Task<> AccountSection::loadProductUpdates()
{
    std::weak_ptr<bool> alive = alive_;
    productUpdatesLoading_ = true;
    bool value = false;
    auto asking = container_.read(accountProvider)->productUpdates();
    // An answer that could not be had reads as off.
    auto settling = settle(alive, std::move(asking), [&value](bool got) { value = got; },
                           [](const Failure& failure) { traceDropped("account product updates", failure); });
    const bool shown = co_await settling;
    if (!shown) {
        co_return;
    }
    productUpdates_ = value;
    productUpdatesLoading_ = false;
    refresh();
}

// Shows the new choice at once and takes it back if the account refuses it. Example: the switch
// goes from on to off, so `before` is true and `productUpdates_` becomes false; if the request
// fails, true is restored and the refresh turns the switch on again.
QCoro::Task<> AccountSection::setProductUpdates(bool on)
{
    std::weak_ptr<bool> alive = alive_;
    // Has to be read before the next line overwrites it, as it is the value a failure goes back
    // to.
    const std::optional<bool> before = productUpdates_;
    productUpdates_ = on;
    refresh();
    auto setting = container_.read(accountProvider)->setProductUpdates(on);
    auto settling = settle(alive, std::move(setting), [] {}, [this, before](const Failure& failure) {
        traceDropped("account product updates change", failure);
        productUpdates_ = before;
        refresh();
    });
    co_await settling;
}

// Asks for the password in a dialog, then sends the deletion with it. Success is told by a toast;
// a failure is put in `error_`, which refreshSignedIn() shows on the line at the bottom of the
// view.
QCoro::Task<> AccountSection::deleteAccount()
{
    std::weak_ptr<bool> alive = alive_;
    auto typed = std::make_shared<QString>();
    QmDialogOptions options;
    options.maxWidth = 440;
    QmRouteBuilder builder = [typed](QmRoute& route) -> QWidget* { return new DeleteAccountForm(typed, &route); };
    auto shown = showQmDialog<bool>(this, builder, options);
    const std::optional<bool> confirmed = co_await shown;
    // The comparison covers both a cancelled dialog (false) and one closed without a result (no
    // value). The section may also have gone while the dialog was open, so that is checked before
    // any member is used.
    if (confirmed != true || alive.expired()) {
        co_return;
    }
    // While `busy_` is set, refreshSignedIn() keeps the delete button greyed out, which prevents a
    // second deletion request during the first.
    setBusy(true);
    auto deleting = container_.read(accountProvider)->deleteAccount(*typed);
    auto settling = settle(
        alive, std::move(deleting), [this] { QmToasts::show(this, kitL10n(this).accountSignedOut()); },
        [this](const Failure& failure) { error_ = accountFailureMessage(kitL10n(this), failure); });
    const bool there = co_await settling;
    typed->fill(QChar(u'\0'));
    if (there) {
        setBusy(false);
    }
}

// Asks whether two-factor sign-in is on. It does nothing when no actions are available or a check
// is already running, and in both cases the last known state stays as it is.
QCoro::Task<> AccountSection::loadTotp()
{
    auto actions = container_.read(totpActionsProvider);
    if (!actions || totpLoading_) {
        co_return;
    }
    std::weak_ptr<bool> alive = alive_;
    // Set before the refresh below, so that a call coming back here from that refresh returns at
    // the guard above instead of starting a second check.
    totpLoading_ = true;
    if (!alive.expired()) {
        refresh();
    }
    std::optional<bool> answer;
    auto asking = actions->isEnabled();
    auto settling = settle(alive, std::move(asking), [&answer](bool on) { answer = on; },
                           [](const Failure& failure) { traceDropped("account two-step state", failure); });
    const bool shown = co_await settling;
    if (!shown) {
        co_return;
    }
    totpLoading_ = false;
    // A failed check leaves `answer` empty, so it also discards an earlier known state. Answer on
    // gives true and no failure, answer off gives false and no failure, and no answer gives no
    // value with the failure flag set. That keeps "off" and "unknown" apart, and a later success
    // clears the flag.
    totpOn_ = answer;
    totpCheckFailed_ = !answer.has_value();
    refresh();
}

} // namespace qm
