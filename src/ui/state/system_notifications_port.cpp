#include "ui/state/system_notifications_port.h"

namespace qm {

const state::Provider<SystemNotificationsPort> systemNotificationsPortProvider{
    "systemNotificationsPort", [](state::Ref&) { return SystemNotificationsPort{}; }};

} // namespace qm
