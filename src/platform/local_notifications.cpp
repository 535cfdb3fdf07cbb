#include "platform/local_notifications.h"

#include "platform/platform_errors.h"

#include <algorithm>

namespace qm {
namespace {

void failIf(const std::optional<QString>& failure)
{
    if (failure) {
        throw NotificationException(*failure, QStringLiteral("fake notifications failed"));
    }
}

} // namespace

QCoro::Task<void> FakeLocalNotifications::initialize(QString name)
{
    failIf(failure);
    appName = std::move(name);
    co_return;
}

QCoro::Task<void> FakeLocalNotifications::show(LocalNotification notification)
{
    failIf(failure);
    const int id = notification.id;
    shown.removeIf([id](const LocalNotification& n) { return n.id == id; });
    shown.append(std::move(notification));
    co_return;
}

QCoro::Task<void> FakeLocalNotifications::cancel(int id)
{
    failIf(failure);
    shown.removeIf([id](const LocalNotification& n) { return n.id == id; });
    co_return;
}

QCoro::Task<std::optional<NotificationResponse>> FakeLocalNotifications::launchResponse()
{
    failIf(failure);
    // A copy: QCoro moves from a returned lvalue, which would empty the member.
    std::optional<NotificationResponse> response = launch;
    co_return response;
}

void FakeLocalNotifications::click(int id, std::optional<QString> actionId)
{
    const auto it = std::find_if(shown.cbegin(), shown.cend(), [id](const LocalNotification& n) { return n.id == id; });
    if (it == shown.cend()) {
        return;
    }
    NotificationResponse response{id, it->payload, std::move(actionId)};
    shown.erase(it);
    Q_EMIT responded(response);
}

} // namespace qm
