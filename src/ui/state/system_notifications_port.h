#pragma once

// What the settings page needs of the system notifications, which live above the screens: whether
// this device can show them, turning them on (asking the system) and off, and a test notification.
// The desktop's notification host installs it; until then notifications count as unavailable.

#include "providers/provider.h"

#include <QCoro/QCoroTask>

#include <QObject>

#include <functional>

namespace qm {

struct SystemNotificationsPort {
    bool available = false;
    // Asks the system; the answer is stored as this device's choice and returned.
    std::function<QCoro::Task<bool>(providers::ProviderContainer&)> enable;
    std::function<QCoro::Task<>(providers::ProviderContainer&)> disable;
    // The test notification in the catalogue of `context`.
    std::function<QCoro::Task<>(providers::ProviderContainer&, const QObject* context)> sendTest;
};

class SystemNotificationsPortNotifier : public providers::Notifier<SystemNotificationsPort> {
public:
    SystemNotificationsPort build(providers::Ref&) override { return {}; }
    void install(SystemNotificationsPort port) { setState(std::move(port)); }
};
extern const providers::NotifierProvider<SystemNotificationsPortNotifier> systemNotificationsPortProvider;

} // namespace qm
