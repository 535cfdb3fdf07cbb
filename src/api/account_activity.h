#pragma once

// What the server knows of the account beyond its credentials: devices, account events, security
// events and their answers, the product-updates preference, the language and the push token.
// A part of the account service, reached on the UI thread.

#include "core/contracts/account_service.h"
#include "core/session_clock.h"

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

class AccountSession;
class ApiClient;

class AccountActivity {
public:
    AccountActivity(std::shared_ptr<AccountSession> session, std::shared_ptr<ApiClient> client,
                    std::shared_ptr<SessionClock> clock);
    AccountActivity(const AccountActivity&) = delete;
    AccountActivity& operator=(const AccountActivity&) = delete;

    static constexpr std::chrono::seconds kPushTokenLimit{5};

    // The devices last read from the server; none before the first read. Replaced whole.
    Observable<std::optional<std::vector<AccountDevice>>>& deviceList() { return deviceList_; }

    QCoro::Task<std::vector<AccountDevice>> devices();
    QCoro::Task<> revokeDevice(const QString& deviceId);
    QCoro::Task<AccountEventsPage> events(qint64 after, int limit);
    QCoro::Task<> reportEvent(const QString& event, const QString& deviceClientId, const QString& deviceName);
    QCoro::Task<SecurityEventsPage> securityEvents(const SecurityEventsFilter& filter);
    QCoro::Task<SecurityEvent> securityEvent(const QString& id);
    QCoro::Task<SecurityEvent> actOnSecurityEvent(const QString& id, const QString& action);
    QCoro::Task<bool> productUpdates();
    QCoro::Task<> setProductUpdates(bool on);
    QCoro::Task<> updateLocale(const QString& code);
    QCoro::Task<> unregisterPushToken();

private:
    std::shared_ptr<AccountSession> session_;
    std::shared_ptr<ApiClient> client_;
    std::shared_ptr<SessionClock> clock_;
    Observable<std::optional<std::vector<AccountDevice>>> deviceList_;
};

} // namespace qm
