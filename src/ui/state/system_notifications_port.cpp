/*
 * Supplies the notifier, whose port stays unavailable with empty functions until install replaces
 * it.
 */
#include "ui/state/system_notifications_port.h"

namespace qm {

const providers::NotifierProvider<SystemNotificationsPortNotifier> systemNotificationsPortProvider{
    "systemNotificationsPort", [] { return std::make_shared<SystemNotificationsPortNotifier>(); }};

} // namespace qm
