#pragma once

// The operating system's notifications as the system notifications host sees them: records with
// answer buttons and a payload that comes back with every click, and the notifier that shows them
// through the platform's local notifications.

#include "core/event_stream.h"
#include "core/security_notifications.h"
#include "platform/local_notifications.h"
#include "providers/provider.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace qm {

class AppLocalizations;

// What a notification refers to; its text form travels with the notification.
struct NotificationPayload {
    std::optional<QString> eventId;
    std::optional<QString> confirmationId;
    SecurityNotificationCategory category = SecurityNotificationCategory::info;
    std::optional<QString> noticeId;

    // A JSON object: "v" 1, "event_id", "confirmation_id", "category" (its wire name), "notice_id",
    // in this order; optional keys only when set.
    QString encode() const;
    // The JSON form, or a "quillmere://security/events/<id>" link; none for anything else.
    static std::optional<NotificationPayload> decode(const std::optional<QString>& text);

    bool operator==(const NotificationPayload&) const = default;
};

struct SystemNotification {
    // From `SecurityNotifications::notificationIdFor`; the same id replaces a shown notification.
    int id = 1;
    QString title;
    QString body;
    SecurityNotificationCategory category = SecurityNotificationCategory::info;
    QStringList actions;
    NotificationPayload payload;
    bool awaitsAnswer = false;
};

// A click on a notification: the payload it carried and the raw action id of its button.
struct NotificationTap {
    std::optional<NotificationPayload> payload;
    std::optional<QString> action;
    bool operator==(const NotificationTap&) const = default;
};

// The button texts in the interface language.
struct SystemNotificationLabels {
    QString approve;
    QString deny;
    QString wasMe;
    QString notMe;
    QString view;
    QString open;
    QString channelName;
    QString channelDescription;

    static SystemNotificationLabels of(const AppLocalizations& l10n);
    QString labelOf(const QString& action) const;
};

class SystemNotifier {
public:
    virtual ~SystemNotifier() = default;
    virtual bool supported() const = 0;
    virtual QCoro::Task<> initialize(SystemNotificationLabels labels) = 0;
    virtual QCoro::Task<> show(SystemNotification notification) = 0;
    virtual QCoro::Task<> cancel(int id) = 0;
    virtual EventStream<NotificationTap>& taps() = 0;
    virtual QCoro::Task<std::optional<NotificationTap>> launchTap() = 0;
    virtual QCoro::Task<bool> requestPermission() = 0;
};

class NoopSystemNotifier final : public SystemNotifier {
public:
    bool supported() const override { return false; }
    QCoro::Task<> initialize(SystemNotificationLabels) override { co_return; }
    QCoro::Task<> show(SystemNotification) override { co_return; }
    QCoro::Task<> cancel(int) override { co_return; }
    EventStream<NotificationTap>& taps() override { return taps_; }
    QCoro::Task<std::optional<NotificationTap>> launchTap() override { co_return std::nullopt; }
    QCoro::Task<bool> requestPermission() override { co_return false; }

private:
    EventStream<NotificationTap> taps_;
};

// The notifier over the platform's local notifications. Each button carries its action id,
// "QUILLMERE_" and the upper-case action name; the payload comes back with every click.
class LocalNotificationsNotifier final : public SystemNotifier {
public:
    explicit LocalNotificationsNotifier(std::shared_ptr<LocalNotifications> facility);
    ~LocalNotificationsNotifier() override;

    bool supported() const override { return true; }
    QCoro::Task<> initialize(SystemNotificationLabels labels) override;
    QCoro::Task<> show(SystemNotification notification) override;
    QCoro::Task<> cancel(int id) override;
    EventStream<NotificationTap>& taps() override { return taps_; }
    QCoro::Task<std::optional<NotificationTap>> launchTap() override;
    QCoro::Task<bool> requestPermission() override;

    bool ready() const { return ready_; }
    // The shared reading of a click.
    static NotificationTap tapOf(const NotificationResponse& response);

private:
    std::shared_ptr<LocalNotifications> facility_;
    EventStream<NotificationTap> taps_;
    std::optional<SystemNotificationLabels> labels_;
    bool ready_ = false;
    bool listening_ = false;
    QMetaObject::Connection responses_;
};

// The process's notifier; a no-op one unless start-up gives the real one.
extern const providers::Provider<std::shared_ptr<SystemNotifier>> systemNotifierProvider;

} // namespace qm
