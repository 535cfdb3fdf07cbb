#pragma once

#include "core/enum_names.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace qm {

// How a security notification is offered: its native category id and its action buttons.
enum class SecurityNotificationCategory { approval, decision, info };


// What a tapped notification asks the shell to do.
enum class NotificationIntentKind { openApp, openEvent, actOnEvent, openConfirmation, actOnConfirmation };


namespace SecurityNotifications {

// "QUILLMERE_APPROVAL", "QUILLMERE_DECISION", "QUILLMERE_INFO": what a payload carries under "category".
QString nativeCategoryId(SecurityNotificationCategory category);
// The action ids offered for a category, in button order.
const QStringList& actions(SecurityNotificationCategory category);

// The category of a security event type.
SecurityNotificationCategory forEventType(const QString& eventType);
// The category a server names, with or without the native prefix; unknown or none is `info`.
SecurityNotificationCategory fromServer(const std::optional<QString>& category);
// Normalises an action id that comes back from the operating system; none when unknown.
std::optional<QString> actionFromNative(const std::optional<QString>& actionId);

// The id under which the operating system keeps a notification: a 31-bit FNV-1a of the UTF-16
// code units, never 0, so a repeated event replaces its notification.
qint32 notificationIdFor(const QString& text);

} // namespace SecurityNotifications

} // namespace qm

QM_ENUM_NAMES(qm::SecurityNotificationCategory, {qm::SecurityNotificationCategory::approval, "approval"},
              {qm::SecurityNotificationCategory::decision, "decision"}, {qm::SecurityNotificationCategory::info, "info"});

QM_ENUM_NAMES(qm::NotificationIntentKind, {qm::NotificationIntentKind::openApp, "openApp"},
              {qm::NotificationIntentKind::openEvent, "openEvent"}, {qm::NotificationIntentKind::actOnEvent, "actOnEvent"},
              {qm::NotificationIntentKind::openConfirmation, "openConfirmation"},
              {qm::NotificationIntentKind::actOnConfirmation, "actOnConfirmation"});
