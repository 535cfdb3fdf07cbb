#pragma once

// Some in-app notices and the pending CLI confirmations, mirrored as notifications of the
// operating system while the window is in the background, and the answers given from them.

#include <QPointer>
#include <QWidget>

#include "core/contracts/account_records.h"
#include "core/contracts/relay_records.h"
#include "core/observable.h"
#include "providers/provider.h"
#include "ui/kit/host_view.h"
#include "ui/state/qm_notice.h"
#include "ui/desktop/system_notifier.h"
#include "ui/screens/cli/cli_confirmations_host.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace qm {

class AppLocalizations;

struct NotificationIntent {
    NotificationIntentKind kind = NotificationIntentKind::openApp;
    std::optional<QString> eventId;
    std::optional<QString> confirmationId;
    std::optional<QString> action;

    // What a click asks for: its payload and its (raw) action.
    static NotificationIntent of(const std::optional<NotificationPayload>& payload, const std::optional<QString>& action);
    // "NotificationIntent(actOnEvent, event <id>, approve)".
    QString toString() const;
    bool operator==(const NotificationIntent&) const = default;
};

// Only account events, new trusted devices and assistant commands become notifications.
std::optional<SystemNotification> systemNotificationForNotice(const AppLocalizations& l10n, const QmNotice& notice);
// The most characters of a command (or other outside text) a notification shows.
inline constexpr int kNotificationCommandChars = 240;
// Whether a confirmation's notification shows `command` whole, as one line of plain text: only
// then does its Allow answer without the sheet.
bool notificationShowsWhole(const QString& command);
SystemNotification systemNotificationForConfirmation(const AppLocalizations& l10n, const CliConfirmation& confirmation);
SystemNotification testSystemNotification(const AppLocalizations& l10n);

// Turns notifications on when the notifier may show them; the answer is stored as the device's
// choice and returned.
QCoro::Task<bool> enableSystemNotifications(providers::ProviderContainer& container);
QCoro::Task<> disableSystemNotifications(providers::ProviderContainer& container);
// Gives the settings page the process's notifier; the notifications host does it as it starts.
void installSystemNotificationsPort(providers::ProviderContainer& container);

// The operating system's user verification of the app lock, for the proofs of presence below.
CliPresenceGate localPresenceGate(providers::ProviderContainer& container);

// Proves that the user is at this device, asked with `reason`: the operating system's check when
// it has one, else the master password; false when it cannot be proved or `context` went away.
using PresenceProof = std::function<QCoro::Task<bool>(QPointer<QWidget> context, QString reason)>;
extern const providers::Provider<PresenceProof> presenceProofProvider;

// Whether the application is in front: active, with its window shown.
using AppInFront = std::function<bool(const QWidget* host)>;
extern const providers::Provider<AppInFront> appInFrontProvider;

class SystemNotificationsHost : public HostView {
    Q_OBJECT
public:
    SystemNotificationsHost(providers::ProviderContainer& container, QWidget* child, QWidget* parent = nullptr);
    ~SystemNotificationsHost() override;

    bool booted() const { return booted_; }
    bool running() const { return running_; }
    const std::optional<NotificationIntent>& pendingIntent() const { return pending_; }
    bool prompting() const { return prompting_; }

    // A click on a notification; the notifier's taps come here.
    void onTap(const NotificationTap& tap);

private:
    QCoro::Task<> boot();
    QCoro::Task<> declare();
    void onNotice(const QmNotice& notice);
    void onConfirmations(const std::optional<std::vector<CliConfirmation>>& previous,
                         const std::vector<CliConfirmation>& next);
    void onSetting(std::optional<bool> previous, std::optional<bool> next);
    QCoro::Task<> onAccount(std::optional<AccountStatus> previous, AccountStatus next);
    QCoro::Task<> prompt();
    void handle(NotificationIntent intent);
    QCoro::Task<> run(NotificationIntent intent);
    QCoro::Task<> actOnEvent(QString eventId, QString action);
    QCoro::Task<> actOnConfirmation(QString confirmationId, bool approve);
    bool enabled() const;
    bool inFront() const;
    std::shared_ptr<SystemNotifier> notifier() const;

    providers::ProviderContainer& container_;
    std::vector<Subscription> subscriptions_;
    Subscription confirmations_;
    std::set<QString> shownEvents_;
    std::map<QString, int> shownConfirmations_;
    std::optional<NotificationIntent> pending_;
    bool running_ = false;
    bool prompting_ = false;
    bool booted_ = false;
    QString declaredLocale_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The content of the one-time question whether to turn notifications on.
class NotificationPermissionSheet : public QWidget {
    Q_OBJECT
public:
    // Its texts come from the catalogue above `context`.
    explicit NotificationPermissionSheet(const QWidget* context, QWidget* parent = nullptr);
};

} // namespace qm
