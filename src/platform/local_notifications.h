#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace qm {

// One answer button of a notification: `id` comes back when it is clicked.
struct NotificationAction {
    QString id;
    QString label;
    friend bool operator==(const NotificationAction&, const NotificationAction&) = default;
};

// One notification of the operating system. `id` is the application's: showing another one with
// the same id replaces it. `payload` comes back with every click on it.
struct LocalNotification {
    int id = 0;
    QString title;
    QString body;
    QString payload;
    QList<NotificationAction> actions;
};

// A click on a notification: on its body (no action) or on one of its buttons.
struct NotificationResponse {
    int id = 0;
    QString payload;
    std::optional<QString> actionId;
    friend bool operator==(const NotificationResponse&, const NotificationResponse&) = default;
};

// The operating system's local notifications. Failures raise `NotificationException`.
class LocalNotifications : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Registers the application with the notification service under `appName`.
    virtual QCoro::Task<void> initialize(QString appName) = 0;
    virtual QCoro::Task<void> show(LocalNotification notification) = 0;
    // Removes the notification with that id; an unknown id is no error.
    virtual QCoro::Task<void> cancel(int id) = 0;
    // The click that started the application, when one did.
    virtual QCoro::Task<std::optional<NotificationResponse>> launchResponse() = 0;

Q_SIGNALS:
    void responded(const qm::NotificationResponse& response);
};

// Notifications of tests: keeps what is shown, answers clicks through `click`.
class FakeLocalNotifications : public LocalNotifications {
    Q_OBJECT
public:
    using LocalNotifications::LocalNotifications;

    QCoro::Task<void> initialize(QString appName) override;
    QCoro::Task<void> show(LocalNotification notification) override;
    QCoro::Task<void> cancel(int id) override;
    QCoro::Task<std::optional<NotificationResponse>> launchResponse() override;

    // Simulates a click on the shown notification `id` (its body when `actionId` is none).
    void click(int id, std::optional<QString> actionId = std::nullopt);

    std::optional<QString> appName;
    QList<LocalNotification> shown;       // currently visible, in order of showing
    std::optional<NotificationResponse> launch;
    std::optional<QString> failure;       // raised by every call as a `NotificationException`
};

} // namespace qm

Q_DECLARE_METATYPE(qm::NotificationResponse)
