/*
 * Shows notifications through the desktop's D-Bus service and turns its signals into `responded`.
 * `initialize` must succeed before `show`: it learns what the server supports and connects the
 * signals. Two maps tie the program's ids to the server's, `serverIds_` for replacing and
 * cancelling, `shown_` for recognising answers. An answer can arrive before `show` has stored the
 * server's id, so it is parked in `earlyAnswers_` while a Notify call is in flight.
 */
#include "platform/freedesktop_notifications.h"

#include "platform/platform_errors.h"

#include <QCoro/QCoroSignal>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include <utility>

namespace qm {
namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
// The key a server sends when the user clicks the notification itself and not one of its buttons.
const QString defaultAction = QStringLiteral("default");

// Returns the reply or throws `NotificationException`. The code "unavailable" stands for a missing
// service or a lost bus, "failed" for every other error reply.
QCoro::Task<QDBusMessage> call(QDBusConnection bus, const QString& method, const QVariantList& arguments)
{
    auto message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    QDBusPendingCallWatcher watcher(bus.asyncCall(message));
    // A call may be finished already, for example when it could not be sent; then there is nothing
    // to wait for.
    if (!watcher.isFinished()) {
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    }
    const QDBusMessage reply = watcher.reply();
    if (reply.type() == QDBusMessage::ErrorMessage) {
        const bool missing = reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown")
            || reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.Disconnected");
        throw NotificationException(missing ? QStringLiteral("unavailable") : QStringLiteral("failed"),
                                    reply.errorName() + QStringLiteral(": ") + reply.errorMessage());
    }
    co_return reply;
}

} // namespace

FreedesktopNotifications::FreedesktopNotifications(QObject* parent) : LocalNotifications(parent) {}

FreedesktopNotifications::FreedesktopNotifications(QDBusConnection bus, QObject* parent)
    : LocalNotifications(parent), bus_(std::move(bus))
{
}

QDBusConnection& FreedesktopNotifications::bus()
{
    // The session bus is reached on first use, unless a bus was passed in.
    if (!bus_) {
        bus_ = QDBusConnection::sessionBus();
    }
    return *bus_;
}

QCoro::Task<void> FreedesktopNotifications::initialize(QString appName)
{
    if (!bus().isConnected()) {
        throw NotificationException(QStringLiteral("unavailable"), QStringLiteral("no session bus"));
    }
    const QDBusMessage reply = co_await call(bus(), QStringLiteral("GetCapabilities"), QVariantList{});
    const QStringList capabilities = reply.arguments().value(0).toStringList();
    markup_ = capabilities.contains(QStringLiteral("body-markup"));
    actions_ = capabilities.contains(QStringLiteral("actions"));
    // A repeated call refreshes the capabilities and the name but must not connect again, or each
    // answer would be delivered twice.
    if (!ready_) {
        bus().connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                     SLOT(onActionInvoked(uint, QString)));
        bus().connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                     SLOT(onNotificationClosed(uint, uint)));
    }
    appName_ = std::move(appName);
    ready_ = true;
}

QCoro::Task<void> FreedesktopNotifications::show(LocalNotification notification)
{
    if (!ready_) {
        throw NotificationException(QStringLiteral("unavailable"), QStringLiteral("not initialised"));
    }
    QStringList actions;
    if (actions_) {
        // The list alternates key and label: one action "reply" labelled "Reply" gives "default",
        // "", "reply", "Reply".
        actions << defaultAction << QString();
        for (const auto& action : notification.actions) {
            actions << action.id << action.label;
        }
    }
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("quillmere")}};
    // Zero asks the server for a new notification; another value replaces the one already shown
    // for this id.
    const uint replaces = serverIds_.value(notification.id, 0);
    // A server that reads markup would take special characters in the body as such, so they are
    // escaped; for other servers escaping would show up as clutter.
    const QString body = markup_ ? notification.body.toHtmlEscaped() : notification.body;
    const QVariantList arguments{appName_, replaces, QStringLiteral("quillmere"), notification.title, body,
                                 actions, hints, -1};
    // Raised before the call, so that an answer arriving ahead of the reply is kept and not taken
    // for another program's.
    ++notifiesInFlight_;
    QDBusMessage reply;
    try {
        reply = co_await call(bus(), QStringLiteral("Notify"), arguments);
    } catch (...) {
        // A failed call must lower the count too, or unknown answers would be collected from then
        // on.
        settleEarlyAnswers();
        throw;
    }
    const uint serverId = reply.arguments().value(0).toUInt();
    // The server may give a new id despite the replacement. If notification 7 moves from 41 to 42,
    // the entries for 41 go first and 7 is then mapped to 42.
    if (replaces != 0 && replaces != serverId) {
        forget(replaces);
    }
    serverIds_.insert(notification.id, serverId);
    shown_.insert(serverId, Shown{notification.id, notification.payload});
    // Runs after both inserts, because it looks the parked answers up in `shown_`.
    settleEarlyAnswers();
}

void FreedesktopNotifications::settleEarlyAnswers()
{
    --notifiesInFlight_;
    // The list is emptied first, since the loop may append to it again.
    const auto answers = std::exchange(earlyAnswers_, {});
    for (const auto& [serverId, actionKey] : answers) {
        if (shown_.contains(serverId)) {
            onActionInvoked(serverId, actionKey);
        } else if (notifiesInFlight_ > 0) {
            earlyAnswers_.append({serverId, actionKey});
        }
    }
}

QCoro::Task<void> FreedesktopNotifications::cancel(int id)
{
    const uint serverId = serverIds_.value(id, 0);
    if (!ready_ || serverId == 0) {
        co_return;
    }
    // Forgotten before the request is sent, so a late answer is ignored even while the close is
    // still pending.
    forget(serverId);
    const QVariantList arguments{serverId};
    co_await call(bus(), QStringLiteral("CloseNotification"), arguments);
}

QCoro::Task<std::optional<NotificationResponse>> FreedesktopNotifications::launchResponse()
{
    co_return std::nullopt;
}

void FreedesktopNotifications::onActionInvoked(uint serverId, const QString& actionKey)
{
    const auto it = shown_.constFind(serverId);
    if (it == shown_.cend()) {
        if (notifiesInFlight_ > 0) {
            earlyAnswers_.append({serverId, actionKey});
        }
        return; // another program's notification, unless it is one whose Notify is still returning
    }
    // Copied out of the map before the signal, as a receiver may cancel the notification and so
    // erase the entry.
    NotificationResponse response{it->id, it->payload, std::nullopt};
    // A click on the notification itself is reported without an action id.
    if (actionKey != defaultAction) {
        response.actionId = actionKey;
    }
    Q_EMIT responded(response);
}

void FreedesktopNotifications::onNotificationClosed(uint serverId, uint)
{
    forget(serverId);
}

void FreedesktopNotifications::forget(uint serverId)
{
    const auto it = shown_.constFind(serverId);
    if (it == shown_.cend()) {
        return;
    }
    // Two overlapping calls for one id can leave it mapped to the later server id; closing the
    // earlier notification must not remove that mapping.
    if (serverIds_.value(it->id) == serverId) {
        serverIds_.remove(it->id);
    }
    shown_.erase(it);
}

} // namespace qm
