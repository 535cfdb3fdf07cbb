/*
 * Turns in-app notices and pending command confirmations into system notifications and carries
 * taps on them back to the matching action. SystemNotificationsHost boots once after construction:
 * it declares the labels, listens for taps, handles the launch tap and, once the settings are
 * loaded, may ask for permission. A tap becomes a NotificationIntent that runs at once or waits in
 * a single slot, until an account is signed in or the running intent ends. Answers to events and
 * confirmations need a presence proof first. The free functions build the records and the port for
 * enabling, disabling and testing.
 */
#include "ui/desktop/system_notifications.h"

#include "core/contracts/exceptions.h"
#include "l10n/generated/app_localizations.h"
#include "ui/state/device_settings.h"
#include "ui/state/notifications.h"
#include "ui/state/providers.h"
#include "ui/shell/app_lock.h"
#include "ui/shell/security_events.h"
#include "ui/state/settings_controller.h"
#include "ui/desktop/desktop_lifecycle.h"
#include "ui/state/desktop_ports.h"
#include "ui/kit/outside_text.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_icon_view.h"
#include "ui/kit/shell_icons.h"
#include "ui/state/notice_text.h"
#include "ui/state/system_notifications_port.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_route.h"
#include "ui/kit/qm_toasts.h"

#include <QGuiApplication>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace qm {

using namespace SecurityNotifications;

// --- intents ---

NotificationIntent NotificationIntent::of(const std::optional<NotificationPayload>& payload,
                                          const std::optional<QString>& rawAction)
{
    // Falls back step by step: without a payload or an id the tap just opens the app, and an id
    // without a usable action opens its item. When both ids are set, the event id wins.
    if (!payload) {
        return {};
    }
    const std::optional<QString> action = actionFromNative(rawAction);
    // An action counts only if the payload's category offers it. A "seen" is left out on purpose,
    // so on an event it leads to openEvent and sends no answer.
    const bool actionable = action && *action != QStringLiteral("seen") && actions(payload->category).contains(*action);
    if (payload->eventId) {
        if (actionable) {
            return {NotificationIntentKind::actOnEvent, payload->eventId, std::nullopt, action};
        }
        return {NotificationIntentKind::openEvent, payload->eventId, std::nullopt, std::nullopt};
    }
    if (!payload->confirmationId) {
        return {};
    }
    // A confirmation can only be approved or denied. Any other action, even one its category
    // offers, opens it instead.
    if (actionable && (*action == QStringLiteral("approve") || *action == QStringLiteral("deny"))) {
        return {NotificationIntentKind::actOnConfirmation, std::nullopt, payload->confirmationId, action};
    }
    return {NotificationIntentKind::openConfirmation, std::nullopt, payload->confirmationId, std::nullopt};
}

QString NotificationIntent::toString() const
{
    // Absent parts are left out: an event e1 with the action deny reads as the kind followed by ",
    // event e1, deny".
    QString text = QStringLiteral("NotificationIntent(") + enumNameQ(kind);
    if (eventId) {
        text += QStringLiteral(", event ") + *eventId;
    }
    if (confirmationId) {
        text += QStringLiteral(", confirmation ") + *confirmationId;
    }
    if (action) {
        text += QStringLiteral(", ") + *action;
    }
    return text + QLatin1Char(')');
}

// --- records ---

std::optional<SystemNotification> systemNotificationForNotice(const AppLocalizations& l10n, const QmNotice& notice)
{
    // An allow list: a notice with any other code gives no record, and onNotice then sends
    // nothing.
    static const QStringList mirrored = {QStringLiteral("account_event"), QStringLiteral("trusted_device_added"),
                                         QStringLiteral("mcp_command")};
    if (!mirrored.contains(notice.code)) {
        return std::nullopt;
    }
    const QString rawEventId = notice.args.value(QStringLiteral("security_event_id"));
    // A missing argument reads as an empty string, so empty is treated as no event.
    const std::optional<QString> eventId = rawEventId.isEmpty() ? std::nullopt : std::optional<QString>(rawEventId);
    const bool pending = notice.args.value(QStringLiteral("pending")) == QStringLiteral("true");
    // Only an event that has an id and is still pending takes the category of its type, and with
    // it that category's actions. A settled event, or a notice without an event, is plain
    // information.
    const SecurityNotificationCategory category =
        eventId && pending ? forEventType(notice.args.value(QStringLiteral("event"))) : SecurityNotificationCategory::info;
    SystemNotification n;
    // Derived from the event id where there is one, because run() computes the same id from a
    // tap's payload to withdraw the notification.
    n.id = notificationIdFor(eventId ? *eventId : notice.id);
    // Names and commands inside come from hosts, devices and agents.
    n.title = outsideLine(noticeTitle(l10n, notice));
    n.body = outsideBlockCut(noticeBody(l10n, notice), kNotificationCommandChars);
    n.category = category;
    n.actions = actions(category);
    n.payload = NotificationPayload{eventId, std::nullopt, category, notice.id};
    n.awaitsAnswer = pending;
    return n;
}

// Uses the same length limit as the body built in systemNotificationForConfirmation. The two must
// stay in step, or an approval could be accepted for a command that was shown cut.
bool notificationShowsWhole(const QString& command)
{
    return outsideShownWhole(command, kNotificationCommandChars);
}

SystemNotification systemNotificationForConfirmation(const AppLocalizations& l10n, const CliConfirmation& confirmation)
{
    SystemNotification n;
    // The prefix keeps the two kinds apart: a confirmation with the id 42 is derived from
    // "confirmation:42", an event with the same id from "42".
    n.id = notificationIdFor(QStringLiteral("confirmation:") + confirmation.id);
    // The host appears by its label, else by its id, else as an empty text. Each name comes from
    // outside and is reduced to one line before it enters the sentence.
    n.title = l10n.accountEventCliConfirmation(
        outsideLine(confirmation.machineName), outsideLine(confirmation.hostLabel.value_or(confirmation.hostId.value_or(QString()))));
    // The command on one line, its line breaks and hidden characters marked and cut when long;
    // an Allow answers from here only when that line is the whole command (notificationShowsWhole).
    const QString hint = confirmation.reason ? l10n.cliConfirmReasonLine(outsideLine(*confirmation.reason)) : l10n.cliConfirmHint();
    // Without a command the hint stands alone, with no empty line above it.
    n.body = confirmation.command.isEmpty()
                 ? hint
                 : outsideBlockOnOneLine(confirmation.command, kNotificationCommandChars) + QLatin1Char('\n') + hint;
    n.category = SecurityNotificationCategory::approval;
    n.actions = actions(n.category);
    n.payload = NotificationPayload{std::nullopt, confirmation.id, n.category, std::nullopt};
    n.awaitsAnswer = true;
    return n;
}

SystemNotification testSystemNotification(const AppLocalizations& l10n)
{
    SystemNotification n;
    n.id = notificationIdFor(QStringLiteral("test"));
    n.title = l10n.notificationTestTitle();
    n.body = l10n.notificationTestBody();
    n.category = SecurityNotificationCategory::info;
    n.actions = actions(n.category);
    // Carries neither an event nor a confirmation id, so a tap on the test resolves to opening the
    // app.
    n.payload = NotificationPayload{};
    return n;
}

// Saves what the system granted, not what was asked for: a refusal or an unsupported notifier
// stores false. As a stored value, that false also keeps onAccount from asking again.
QCoro::Task<bool> enableSystemNotifications(providers::ProviderContainer& container)
{
    auto notifier = container.read(systemNotifierProvider);
    bool granted = false;
    if (notifier->supported()) {
        granted = co_await notifier->requestPermission();
    }
    co_await container.notifier(deviceSettingsProvider).setSystemNotifications(granted);
    co_return granted;
}

// Changes the device setting only. The notifier is not called, so the permission the system gave
// is not handed back here.
QCoro::Task<> disableSystemNotifications(providers::ProviderContainer& container)
{
    co_await container.notifier(deviceSettingsProvider).setSystemNotifications(false);
}

void installSystemNotificationsPort(providers::ProviderContainer& container)
{
    SystemNotificationsPort port;
    // Read once at installation; the port does not follow a later change.
    port.available = container.read(systemNotifierProvider)->supported();
    port.enable = enableSystemNotifications;
    port.disable = disableSystemNotifications;
    // Captures nothing, since the container and the context come with each call. The context is
    // needed only for the texts, which are built before the wait.
    port.sendTest = [](providers::ProviderContainer& c, const QObject* context) -> QCoro::Task<> {
        auto notifier = c.read(systemNotifierProvider);
        SystemNotification notification = testSystemNotification(kitL10n(context));
        co_await notifier->show(std::move(notification));
    };
    container.notifier(systemNotificationsPortProvider).install(std::move(port));
}

// The returned lambdas keep a bare pointer to the container, so the gate must not outlive it. They
// read the authentication gate at every call and hold it in a local for the length of the wait; a
// missing one counts as unavailable and as not proved.
CliPresenceGate localPresenceGate(providers::ProviderContainer& container)
{
    providers::ProviderContainer* ref = &container;
    CliPresenceGate gate;
    gate.available = [ref]() -> QCoro::Task<bool> {
        auto localAuth = ref->read(localAuthGateProvider);
        if (!localAuth) {
            co_return false;
        }
        const bool available = co_await localAuth->available();
        co_return available;
    };
    gate.authenticate = [ref](QString reason) -> QCoro::Task<bool> {
        auto localAuth = ref->read(localAuthGateProvider);
        if (!localAuth) {
            co_return false;
        }
        const bool proved = co_await localAuth->authenticate(std::move(reason));
        co_return proved;
    };
    return gate;
}

const providers::Provider<PresenceProof> presenceProofProvider{"presenceProof", [](providers::Ref& ref) -> PresenceProof {
    providers::ProviderContainer* container = &ref.container();
    return [container](QPointer<QWidget> context, QString reason) -> QCoro::Task<bool> {
        // A proof counts only for a widget that still exists. A vanished widget or a disposed
        // container is refused before anything is asked, and a widget that goes away during the
        // question turns a yes into a no.
        if (!context || container->isDisposed()) {
            co_return false;
        }
        auto proving = proveLocalPresence(context.data(), *container, std::move(reason), localPresenceGate(*container));
        const bool proved = co_await std::move(proving);
        co_return proved && !context.isNull();
    };
}};

const providers::Provider<AppInFront> appInFrontProvider{"appInFront", [](providers::Ref&) -> AppInFront {
                                                         return [](const QWidget* host) {
                                                             // Both the application and the window must be in
                                                             // view: an active application whose window is
                                                             // minimized is not in front, so notifications still
                                                             // go out. Without a host widget the application
                                                             // state decides alone.
                                                             if (QGuiApplication::applicationState() != Qt::ApplicationActive) {
                                                                 return false;
                                                             }
                                                             const QWidget* window = host ? host->window() : nullptr;
                                                             return window == nullptr
                                                                 || (window->isVisible() && !window->isMinimized());
                                                         };
                                                     }};

// --- host ---

SystemNotificationsHost::SystemNotificationsHost(providers::ProviderContainer& container, QWidget* child, QWidget* parent)
    : HostView(QStringLiteral("SystemNotificationsHost"), child, parent), container_(container)
{
    installSystemNotificationsPort(container_);
    subscriptions_.push_back(container_.listen(
        accountStatusProvider, [this](const std::optional<AccountStatus>& previous, const AccountStatus& next) {
            // Changes before boot() are skipped because boot() passes the current status to
            // onAccount itself.
            if (booted_) {
                onAccount(previous, next);
            }
        }));
    subscriptions_.push_back(container_.listen(
        deviceSettingsProvider, [this](const std::optional<DeviceSettings>& previous, const DeviceSettings& next) {
            // The listener fires for every device setting, so comparing this one field keeps
            // unrelated changes away from onSetting.
            const std::optional<bool> before = previous ? previous->systemNotifications : std::nullopt;
            if (before != next.systemNotifications) {
                onSetting(before, next.systemNotifications);
            }
        }));
    subscriptions_.push_back(
        container_.listen(settingsProvider, [this](const std::optional<AppSettings>& previous, const AppSettings& next) {
            const std::optional<QString> before = previous ? previous->localeCode : std::nullopt;
            // Before boot there is nothing to renew, as boot() declares the labels in whatever
            // language is then current.
            if (before == next.localeCode || !booted_ || !notifier()->supported()) {
                return;
            }
            // After the next frame the view tree shows the new catalogue.
            QTimer::singleShot(0, this, [this] { declare(); });
        }));
    if (auto controller = container_.read(cliConfirmationsProvider)) {
        // The subscription delivers only the new list, so the lambda keeps the one before it. On
        // the first delivery there is none, and every entry counts as new.
        confirmations_ = controller->pending().subscribe(
            [this, previous = std::make_shared<std::optional<std::vector<CliConfirmation>>>()](
                const std::vector<CliConfirmation>& next) {
                const auto before = *previous;
                *previous = next;
                onConfirmations(before, next);
            });
    }
    QTimer::singleShot(0, this, [this] { boot(); });
}

SystemNotificationsHost::~SystemNotificationsHost()
{
    *alive_ = false;
    // The listeners capture a bare this, so they are cancelled while the object still exists.
    for (auto& subscription : subscriptions_) {
        subscription.cancel();
    }
    confirmations_.cancel();
}

std::shared_ptr<SystemNotifier> SystemNotificationsHost::notifier() const
{
    return container_.read(systemNotifierProvider);
}

bool SystemNotificationsHost::enabled() const
{
    // The setting has three states, and one that was never answered counts as off.
    return notifier()->supported() && container_.read(deviceSettingsProvider).systemNotifications == true;
}

bool SystemNotificationsHost::inFront() const
{
    return container_.read(appInFrontProvider)(this);
}

QCoro::Task<> SystemNotificationsHost::boot()
{
    if (booted_) {
        co_return;
    }
    auto alive = alive_;
    // Set before the first wait, so a second call returns at once. From here on account changes
    // also reach onAccount, even while the rest of the boot is still waiting.
    booted_ = true;
    subscriptions_.push_back(
        container_.notifier(notificationsProvider).additions().listen([this](const QmNotice& notice) { onNotice(notice); }));
    auto notifier = this->notifier();
    if (notifier->supported()) {
        try {
            co_await declare();
            if (!*alive) {
                co_return;
            }
            // Listening starts before the launch tap is asked for, so a tap that arrives during
            // that wait is not missed.
            subscriptions_.push_back(notifier->taps().listen([this](const NotificationTap& tap) { onTap(tap); }));
            const auto launch = co_await notifier->launchTap();
            if (!*alive) {
                co_return;
            }
            if (launch) {
                handle(NotificationIntent::of(launch->payload, launch->action));
            }
        } catch (const std::exception&) {
            // The notifier is not reachable; the parts that need none go on.
        }
    }
    if (!*alive) {
        co_return;
    }
    // Needed before onAccount, which asks for permission only when the settings are loaded and
    // hold no answer.
    co_await container_.notifier(deviceSettingsProvider).whenLoaded();
    if (!*alive) {
        co_return;
    }
    // With no previous status, an account that is already signed in counts as just signed in: a
    // waiting intent runs, and the permission question may appear.
    auto checking = onAccount(std::nullopt, container_.read(accountStatusProvider));
    co_await checking;
}

QCoro::Task<> SystemNotificationsHost::declare()
{
    auto alive = alive_;
    const AppLocalizations& l10n = kitL10n(this);
    if (l10n.localeName() == declaredLocale_) {
        co_return;
    }
    // Noted before the wait, so another call for the same language returns at once instead of
    // initializing the notifier twice.
    declaredLocale_ = l10n.localeName();
    auto notifier = this->notifier();
    auto initializing = notifier->initialize(SystemNotificationLabels::of(l10n));
    co_await initializing;
}

void SystemNotificationsHost::onNotice(const QmNotice& notice)
{
    if (!enabled() || inFront()) {
        return;
    }
    auto notification = systemNotificationForNotice(kitL10n(this), notice);
    if (!notification) {
        return;
    }
    if (const auto& eventId = notification->payload.eventId) {
        // Each event is shown at most once in the host's lifetime. An event that was held back
        // above, because the app was in front, is not noted and can still be shown by a later
        // notice.
        if (!shownEvents_.insert(*eventId).second) {
            return;
        }
    }
    // Runs on by itself after this method returns, so it takes the notifier and the record by
    // value. The lambda must stay free of captures: its temporary object is gone before the
    // coroutine resumes.
    [](std::shared_ptr<SystemNotifier> notifier, SystemNotification n) -> QCoro::Task<> {
        try {
            co_await notifier->show(std::move(n));
        } catch (const std::exception&) {
            // A notification that cannot be shown is left out.
        }
    }(notifier(), *notification);
}

void SystemNotificationsHost::onConfirmations(const std::optional<std::vector<CliConfirmation>>& previous,
                                              const std::vector<CliConfirmation>& next)
{
    auto notifier = this->notifier();
    // Lets the work run unattended and drops its failures. The parameter n looks idle, but it
    // keeps the notifier alive until the work is done.
    auto quietly = [](std::shared_ptr<SystemNotifier> n, QCoro::Task<> work) -> QCoro::Task<> {
        Q_UNUSED(n);
        try {
            co_await std::move(work);
        } catch (const std::exception&) {
        }
    };
    std::set<QString> nextIds;
    for (const auto& c : next) {
        nextIds.insert(c.id);
    }
    // Comes before the check below, because a confirmation that has been settled must lose its
    // notification even when no new one may be shown.
    for (auto it = shownConfirmations_.begin(); it != shownConfirmations_.end();) {
        if (!nextIds.contains(it->first)) {
            quietly(notifier, notifier->cancel(it->second));
            it = shownConfirmations_.erase(it);
        } else {
            ++it;
        }
    }
    if (!enabled() || inFront()) {
        return;
    }
    std::set<QString> before;
    if (previous) {
        for (const auto& c : *previous) {
            before.insert(c.id);
        }
    }
    for (const auto& c : next) {
        // Only newcomers are shown: going from a to a and b shows b alone. A confirmation that
        // arrived while the app was in front is in the earlier list by the next change, so it is
        // not shown late.
        if (before.contains(c.id) || shownConfirmations_.contains(c.id)) {
            continue;
        }
        SystemNotification n = systemNotificationForConfirmation(kitL10n(this), c);
        // Noted before the notification is up, so a list that changes during the wait can already
        // withdraw it. The id has to be read before the record is moved away.
        shownConfirmations_[c.id] = n.id;
        quietly(notifier, notifier->show(std::move(n)));
    }
}

void SystemNotificationsHost::onSetting(std::optional<bool> previous, std::optional<bool> next)
{
    // No push-token source exists on this platform: turning notifications on registers nothing.
    if (previous == true && next != true && container_.read(accountStatusProvider) == AccountStatus::signedIn) {
        [](std::shared_ptr<AccountService> account) -> QCoro::Task<> {
            try {
                co_await account->unregisterPushToken();
            } catch (const std::exception&) {
            }
        }(container_.read(accountProvider));
    }
}

QCoro::Task<> SystemNotificationsHost::onAccount(std::optional<AccountStatus> previous, AccountStatus next)
{
    if (next != AccountStatus::signedIn) {
        co_return;
    }
    if (pending_) {
        // The slot is emptied before the run starts, because run() puts the intent back there if
        // another one is still in progress.
        auto intent = *std::exchange(pending_, std::nullopt);
        run(intent);
    }
    const DeviceSettings settings = container_.read(deviceSettingsProvider);
    // Tests whether there is an answer at all, not whether it is yes: a stored false has a value,
    // so the question does not return. The check on the previous status limits it to a fresh
    // sign-in.
    if (!settings.systemNotifications && previous != AccountStatus::signedIn) {
        if (!notifier()->supported() || !settings.loaded) {
            co_return;
        }
        co_await prompt();
    }
}

QCoro::Task<> SystemNotificationsHost::prompt()
{
    // Allows one question at a time. The flag stays set until the answer has been saved, not just
    // until the sheet closes.
    if (prompting_) {
        co_return;
    }
    prompting_ = true;
    auto alive = alive_;
    QmRouteBuilder builder = [this](QmRoute&) { return new NotificationPermissionSheet(this); };
    std::optional<bool> answer;
    // A window at least 600 wide gets a dialog of at most 480; at 599 it is a sheet from the
    // bottom edge.
    if (window()->width() >= 600) {
        const QmDialogOptions options{.dismissible = true, .maxWidth = 480};
        auto shown = showQmDialog<bool>(this, builder, options);
        answer = co_await shown;
    } else {
        const QmSheetOptions options{.dismissible = true, .side = QmSheetSide::bottom};
        auto shown = showQmSheet<bool>(this, builder, options);
        answer = co_await shown;
    }
    // If the host went away while the question was open, no answer is saved, so it can be asked
    // again.
    if (!*alive) {
        co_return;
    }
    try {
        // Closing the question without choosing gives no value and is stored as a no, just like
        // Later.
        if (answer.value_or(false)) {
            co_await enableSystemNotifications(container_);
        } else {
            co_await container_.notifier(deviceSettingsProvider).setSystemNotifications(false);
        }
    } catch (...) {
        // The host may also have gone during the save, so the flag is reset only on a living
        // object.
        if (*alive) {
            prompting_ = false;
        }
        throw;
    }
    if (*alive) {
        prompting_ = false;
    }
}

void SystemNotificationsHost::onTap(const NotificationTap& tap)
{
    handle(NotificationIntent::of(tap.payload, tap.action));
}

void SystemNotificationsHost::handle(NotificationIntent intent)
{
    // The window comes up for every kind of tap, and a failure to show it does not hold back the
    // intent.
    try {
        container_.read(desktopIntegrationProvider)->showWindow();
    } catch (const std::exception&) {
    }
    if (intent.kind == NotificationIntentKind::openApp) {
        return;
    }
    // Without a signed-in account the intent waits for onAccount. There is one slot, so a newer
    // tap replaces an older one still waiting.
    if (container_.read(accountStatusProvider) == AccountStatus::signedIn) {
        run(std::move(intent));
    } else {
        pending_ = std::move(intent);
    }
}

QCoro::Task<> SystemNotificationsHost::run(NotificationIntent intent)
{
    // One intent runs at a time. The last one to arrive meanwhile is kept and started at the end
    // of this method.
    if (running_) {
        pending_ = std::move(intent);
        co_return;
    }
    running_ = true;
    auto alive = alive_;
    auto notifier = this->notifier();
    try {
        switch (intent.kind) {
        case NotificationIntentKind::openEvent: {
            // The id comes from the event id exactly as in systemNotificationForNotice, so this
            // withdraws the notification that was tapped.
            auto cancelled = notifier->cancel(notificationIdFor(*intent.eventId));
            co_await cancelled;
            if (*alive) {
                auto opening = openSecurityEvent(QPointer<QWidget>(this), container_, std::nullopt, intent.eventId);
                co_await opening;
            }
            break;
        }
        case NotificationIntentKind::actOnEvent: {
            auto cancelled = notifier->cancel(notificationIdFor(*intent.eventId));
            co_await cancelled;
            if (*alive) {
                auto answering = actOnEvent(*intent.eventId, *intent.action);
                co_await answering;
            }
            break;
        }
        case NotificationIntentKind::openConfirmation:
            if (auto controller = container_.read(cliConfirmationsProvider)) {
                // Only asks for the pending list again; nothing is opened directly from here.
                co_await controller->pollNow();
            }
            break;
        case NotificationIntentKind::actOnConfirmation:
        {
            // Comparing with approve alone is enough, because NotificationIntent::of lets only
            // approve and deny through to this kind.
            auto answering = actOnConfirmation(*intent.confirmationId, *intent.action == QStringLiteral("approve"));
            co_await answering;
        }
            break;
        case NotificationIntentKind::openApp:
            break;
        }
    } catch (const std::exception&) {
        // Answers from a notification are best effort; the in-app notice stays.
    }
    if (!*alive) {
        co_return;
    }
    // Must be reset before the next run starts, or that call would put its intent straight back
    // into the slot. If the account has signed out by now, the intent stays there for onAccount.
    running_ = false;
    if (pending_ && container_.read(accountStatusProvider) == AccountStatus::signedIn) {
        auto next = *std::exchange(pending_, std::nullopt);
        run(next);
    }
}

QCoro::Task<> SystemNotificationsHost::actOnEvent(QString eventId, QString action)
{
    auto alive = alive_;
    QPointer<QWidget> context(this);
    // Any answer that changes the event's state is given only by the person at this device.
    const PresenceProof prove = container_.read(presenceProofProvider);
    const QString reason = kitL10n(this).cliConfirmReason(QString());
    const bool proved = co_await prove(context, reason);
    if (!*alive) {
        co_return;
    }
    // Without a proof nothing is sent. The event is opened instead, so the tap still leads to it.
    if (!proved) {
        auto opening = openSecurityEvent(context, container_, std::nullopt, eventId);
        co_await opening;
        co_return;
    }
    try {
        auto account = container_.read(accountProvider);
        auto sending = account->actOnSecurityEvent(eventId, action);
        const SecurityEvent event = co_await sending;
        if (*alive) {
            auto opening = openSecurityEvent(context, container_, event);
            co_await opening;
        }
    } catch (const AccountException& e) {
        if (!*alive) {
            co_return;
        }
        const AppLocalizations& l10n = kitL10n(this);
        // A conflict shows the message and opens the event by its id, while after notFound there
        // is no event to open. A catch block cannot contain co_await, so the opening is started
        // here and left to run on its own.
        if (e.is(AccountError::conflict)) {
            QmToasts::show(this, l10n.securityEventGone());
            openSecurityEvent(context, container_, std::nullopt, eventId);
        } else if (e.is(AccountError::notFound)) {
            QmToasts::show(this, l10n.securityEventGone());
        } else {
            QmToasts::show(this, l10n.errorGeneric(e.code()));
        }
    } catch (const std::exception& e) {
        if (*alive) {
            QmToasts::show(this, kitL10n(this).errorGeneric(QString::fromUtf8(e.what())));
        }
    }
}

QCoro::Task<> SystemNotificationsHost::actOnConfirmation(QString confirmationId, bool approve)
{
    auto alive = alive_;
    auto port = container_.read(cliConfirmationsProvider);
    if (!port) {
        co_return;
    }
    // Returns a copy, so the confirmation stays usable when the list changes during the waits
    // below.
    auto find = [&port, &confirmationId]() -> std::optional<CliConfirmation> {
        for (const auto& c : port->pending().value()) {
            if (c.id == confirmationId) {
                return c;
            }
        }
        return std::nullopt;
    };
    std::optional<CliConfirmation> confirmation = find();
    // The list may not hold the entry yet, for example right after a launch by tap, so it is
    // polled once before the confirmation is reported as gone.
    if (!confirmation) {
        co_await port->pollNow();
        if (!*alive) {
            co_return;
        }
        confirmation = find();
    }
    if (!confirmation) {
        QmToasts::show(this, kitL10n(this).securityEventGone());
        co_return;
    }
    // A command the notification could not show whole as one plain line (cut, several lines,
    // hidden characters) is approved only from the sheet, which shows all of it.
    if (approve && !notificationShowsWhole(confirmation->command)) {
        // Only an approval stops here. For a command of two lines, approve ends with this poll,
        // while deny goes on to the proof below.
        co_await port->pollNow();
        co_return;
    }
    // Refusing changes the command's fate too: both answers need the person at this device.
    const PresenceProof prove = container_.read(presenceProofProvider);
    const QString reason = kitL10n(this).cliConfirmReason(outsideLine(confirmation->machineName));
    auto proving = prove(QPointer<QWidget>(this), reason);
    const bool proved = co_await proving;
    // Without a proof nothing is decided, so this method leaves the confirmation unanswered, and
    // it shows no message.
    if (!*alive || !proved) {
        co_return;
    }
    // Only account errors are reported to the user here; other standard exceptions pass on to
    // run(), which drops them.
    try {
        auto deciding = port->decide(*confirmation, approve);
        co_await deciding;
        if (*alive) {
            QmToasts::show(this, kitL10n(this).notificationAnswerSent());
        }
    } catch (const AccountException& e) {
        if (*alive) {
            QmToasts::show(this, kitL10n(this).errorGeneric(e.code()));
        }
    }
}

// --- permission sheet ---

NotificationPermissionSheet::NotificationPermissionSheet(const QWidget* context, QWidget* parent) : QWidget(parent)
{
    // The context lends only its language and is not the parent. Both buttons close the route that
    // holds this sheet, and the value they pass is the answer prompt() is waiting for.
    setObjectName(QStringLiteral("notification-permission"));
    const AppLocalizations& l10n = kitL10n(context);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    // The notifications glyph above the question.
    column->addWidget(new QmIconView(ShellIcons::bell(), 28, nullptr, qmTint(&QmColors::accent)));
    column->addSpacing(12);
    // Coloured by the card they sit on when shown, not by the caller: the demo's host and the
    // dialog's card need not share a theme.
    column->addWidget(new QmWrappedLabel(l10n.notificationPermissionTitle(), [](const Qm& q) { return q.type.title(); }));
    column->addSpacing(12);
    column->addWidget(new QmWrappedLabel(l10n.notificationPermissionBody(), [](const Qm& q) { return q.type.body(); }));
    column->addSpacing(24);
    auto* footer = new QWidget();
    auto* buttons = new QmWrapLayout(footer, 8, Qt::AlignRight);
    auto* later = new QmButton(l10n.notificationPermissionLater(), QmButtonVariant::secondary);
    later->setObjectName(QStringLiteral("notification-permission-later"));
    // Gives an explicit false, whereas dismissing the sheet gives no value; prompt() stores both
    // as a no.
    later->setOnPressed([this] { QmRoute::popFrom(this, false); });
    auto* enable = new QmButton(l10n.notificationPermissionEnable(), QmButtonVariant::primary);
    enable->setObjectName(QStringLiteral("notification-permission-enable"));
    enable->setOnPressed([this] { QmRoute::popFrom(this, true); });
    buttons->addWidget(later);
    buttons->addWidget(enable);
    column->addWidget(footer);
}

} // namespace qm
