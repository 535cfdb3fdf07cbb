#pragma once

#include "platform/local_notifications.h"

#include <QDBusConnection>
#include <QHash>

#include <optional>

namespace qm {

// Notifications through the desktop's notification service (org.freedesktop.Notifications on the
// session bus). The service numbers notifications itself; this class maps the application's ids to
// them, so that showing an id again replaces its notification and `cancel` closes it. Button ids
// go over the bus as action keys; a click on the body is the "default" action. Bodies are escaped
// where the service reads markup, so a notice text cannot restyle or link itself.
class FreedesktopNotifications : public LocalNotifications {
    Q_OBJECT
public:
    // On the user's session bus, reached at the first call: connecting costs a round trip (and,
    // where no bus is announced, an attempt to start one), which the first frame need not wait for.
    explicit FreedesktopNotifications(QObject* parent = nullptr);
    explicit FreedesktopNotifications(QDBusConnection bus, QObject* parent = nullptr);

    QCoro::Task<void> initialize(QString appName) override;
    QCoro::Task<void> show(LocalNotification notification) override;
    QCoro::Task<void> cancel(int id) override;
    // The notification service cannot start the program: always none.
    QCoro::Task<std::optional<NotificationResponse>> launchResponse() override;

private Q_SLOTS:
    void onActionInvoked(uint serverId, const QString& actionKey);
    void onNotificationClosed(uint serverId, uint reason);

private:
    struct Shown {
        int id = 0;
        QString payload;
    };

    void forget(uint serverId);
    void settleEarlyAnswers();
    QDBusConnection& bus();

    std::optional<QDBusConnection> bus_;
    QString appName_;
    bool ready_ = false;
    bool markup_ = false;
    bool actions_ = false;
    QHash<int, uint> serverIds_;
    QHash<uint, Shown> shown_;
    // An answer can overtake the reply to our own Notify call (the reply resumes us on a later
    // turn of the event loop): such answers wait here until the calls in flight have returned.
    int notifiesInFlight_ = 0;
    QList<QPair<uint, QString>> earlyAnswers_;
};

} // namespace qm
