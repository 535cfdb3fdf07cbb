/*
 * Clears this device of one account's traces, either on sign-out or when another account's data
 * blocks an action. Both dialog flows ask first, then run resetDeviceInterface, and only then let
 * the account provider erase or sign out, so interface state is closed while the account is still
 * in place. Other interface families join the reset through two process-wide hook lists: one
 * awaited before the preferences are emptied, one called afterwards. Widgets may vanish during the
 * awaits, so the flows hold them through QPointer.
 */
#include "ui/screens/common/device_data_dialogs.h"

#include "core/contracts/exceptions.h"
#include "l10n/generated/app_localizations.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_toasts.h"
#include "ui/screens/common/vault_kit.h"
#include "ui/state/local_prefs.h"
#include "ui/state/notifications.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"

#include <QPointer>
#include <QVBoxLayout>

#include <vector>

namespace qm {

namespace {

// A function-local static is built on first use, so a static initialiser in another source file
// can register a hook whatever the initialisation order. Nothing is ever removed from the list,
// and registering the same hook twice makes it run twice.
std::vector<InterfaceResetHook>& resetHooks()
{
    static std::vector<InterfaceResetHook> hooks;
    return hooks;
}

std::vector<InterfaceWipedHook>& wipedHooks()
{
    static std::vector<InterfaceWipedHook> hooks;
    return hooks;
}

} // namespace

bool isDeviceOtherAccount(const AccountException& failure)
{
    return failure.is(AccountError::deviceOtherAccount);
}

bool addInterfaceResetHook(InterfaceResetHook hook)
{
    resetHooks().push_back(std::move(hook));
    return true;
}

bool addInterfaceWipedHook(InterfaceWipedHook hook)
{
    wipedHooks().push_back(std::move(hook));
    return true;
}

const QStringList& interfaceWipedPrefKeys()
{
    // A preference that is not listed here survives a wipe, unless a hook clears it.
    static const QStringList keys{QStringLiteral("editorLocalRecents"), QStringLiteral("editorLocalFavorites"),
                                  QStringLiteral("editorFavoritesOrder"), QStringLiteral("notifications")};
    return keys;
}

// The container is kept by reference across every await, so it must outlive the task.
QCoro::Task<> resetDeviceInterface(providers::ProviderContainer& container, bool wipe)
{
    // First what is open closes (the editor's sessions), so that nothing it writes on its way out
    // lands after the wipe. A copy: a hook may register another one.
    const std::vector<InterfaceResetHook> hooks = resetHooks();
    // Hooks run one after another, also when nothing is wiped; they get the flag to tell the two
    // cases apart. An exception from one ends the reset here, with the preferences untouched.
    for (const InterfaceResetHook& hook : hooks) {
        auto running = hook(container, wipe);
        co_await running;
    }
    if (!wipe) {
        co_return;
    }
    PrefEntries entries;
    for (const QString& key : interfaceWipedPrefKeys()) {
        entries.emplace_back(key, QString());
    }
    auto prefs = container.read(localPrefsProvider);
    auto writing = prefs->write(std::move(entries));
    co_await writing;
    // Invalidated only after the write has finished; earlier, the provider could be rebuilt from
    // the old notices.
    container.invalidate(notificationsProvider);
    const std::vector<InterfaceWipedHook> wiped = wipedHooks();
    for (const InterfaceWipedHook& hook : wiped) {
        hook(container);
    }
}

QCoro::Task<bool> offerWipeForOtherAccount(QWidget* context, providers::ProviderContainer& container,
                                           std::function<QCoro::Task<>()> retry)
{
    QPointer<QWidget> guard(context);
    // The erase locks the vault, which takes the vault page's account section away: the toast
    // then shows over the window that held it.
    QPointer<QWidget> window(context->window());
    const AppLocalizations& l10n = kitL10n(context);
    const bool confirmed = co_await confirmQm(context, l10n.actionCancel(), l10n.deviceOtherAccountWipe(),
                                              l10n.deviceOtherAccountTitle(), l10n.deviceOtherAccountBody());
    if (!confirmed) {
        co_return false;
    }
    // The interface reset is awaited before the erase starts, so if a hook or the preference write
    // throws, wipeDeviceData() is not reached.
    auto account = container.read(accountProvider);
    auto resetting = resetDeviceInterface(container, true);
    co_await resetting;
    auto wiping = account->wipeDeviceData();
    co_await wiping;
    // The toast prefers the original widget, then its window. If both are gone it is skipped, but
    // the retry below still runs.
    if (QWidget* shown = guard ? guard.data() : window.data()) {
        QmToasts::show(shown, kitL10n(shown).deviceDataWipedToast());
    }
    auto again = retry();
    co_await again;
    co_return true;
}

SignOutDialog::SignOutDialog(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sign-out-dialog"));
    const AppLocalizations& l10n = kitL10n(parent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    auto* title = new QmWrappedLabel(l10n.signOutConfirmTitle(), [](const Qm& t) { return t.type.title(); }, this);
    title->setAccessibleName(l10n.signOutConfirmTitle());
    column->addWidget(title);
    column->addWidget(new QmWrappedLabel(l10n.signOutConfirmBody(), [](const Qm& t) { return t.type.body(); }, this));
    // The callback reaches hint_ and confirm_ through refresh(), and both are still null at this
    // point. It must not fire before the constructor has built them, which is also why refresh()
    // is called last.
    wipeBox_ = new QmCheckbox(false, [this](bool on) {
        wipe_ = on;
        refresh();
    }, l10n.signOutWipeOption(), this);
    wipeBox_->setObjectName(QStringLiteral("sign-out-wipe"));
    wipeBox_->setAccessibleName(l10n.signOutWipeOption());
    column->addWidget(wipeBox_);
    auto* hint = new QmWrappedLabel(l10n.signOutWipeHint(), [](const Qm& t) { return t.type.smallMuted(); }, this);
    hint->setObjectName(QStringLiteral("sign-out-wipe-hint"));
    hint_ = hint;
    column->addWidget(hint_);
    column->addSpacing(12);
    auto* footer = new QWidget(this);
    auto* buttons = new QmWrapLayout(footer, 8, Qt::AlignRight);
    auto* cancel = new QmButton(l10n.actionCancel(), QmButtonVariant::ghost, footer);
    cancel->setObjectName(QStringLiteral("sign-out-cancel"));
    cancel->setOnPressed([this] { QmRoute::popFrom(this); });
    confirm_ = new QmButton(l10n.actionSignOut(), QmButtonVariant::primary, footer);
    confirm_->setObjectName(QStringLiteral("sign-out-confirm"));
    // The choice is read at the press, not when the button is built. It must stay a bool inside
    // the std::any, since the dialog is opened with bool as its result type. Cancel pops without a
    // value.
    confirm_->setOnPressed([this] { QmRoute::popFrom(this, std::any(wipe_)); });
    buttons->addWidget(cancel);
    buttons->addWidget(confirm_);
    column->addWidget(footer);
    refresh();
}

void SignOutDialog::refresh()
{
    hint_->setVisible(wipe_);
    confirm_->setVariant(wipe_ ? QmButtonVariant::danger : QmButtonVariant::primary);
    // Showing or hiding the hint changes the height the content needs, so the route is fitted
    // again on each toggle.
    refitRoute(this);
}

QCoro::Task<bool> confirmSignOut(QWidget* context, providers::ProviderContainer& container)
{
    QPointer<QWidget> guard(context);
    QPointer<QWidget> window(context->window());
    QmDialogOptions options;
    options.maxWidth = 460;
    QmRouteBuilder builder = [](QmRoute& route) -> QWidget* { return new SignOutDialog(&route); };
    auto shown = showQmDialog<bool>(context, builder, options);
    const std::optional<bool> wipe = co_await shown;
    // Three answers are possible: no value means cancelled, false signs out and keeps the data,
    // true signs out and erases it. The guard is tested too, so nothing is reset or signed out if
    // the asking widget died while the dialog was open.
    if (!wipe || !guard) {
        co_return false;
    }
    auto resetting = resetDeviceInterface(container, *wipe);
    co_await resetting;
    auto account = container.read(accountProvider);
    auto signingOut = account->signOut(*wipe);
    co_await signingOut;
    // The sign-out locks the vault, which takes the account section away: the toast then shows
    // over the window that held it.
    QWidget* toastHost = guard ? guard.data() : window.data();
    if (*wipe && toastHost) {
        QmToasts::show(toastHost, kitL10n(toastHost).deviceDataWipedToast());
    }
    co_return true;
}

} // namespace qm
