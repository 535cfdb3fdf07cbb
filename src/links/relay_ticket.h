#pragma once

// Relay tickets from the account server: a dial ticket to reach another of the user's devices,
// and the listen ticket with which this computer waits for relayed sessions.

#include "core/contracts/relay_records.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace qm {

class ApiClient;

class RemoteRelayClient {
public:
    static constexpr std::chrono::seconds kDefaultLifetime{30};

    explicit RemoteRelayClient(std::shared_ptr<ApiClient> api, std::function<UtcTime()> now = {});

    // POST "/relay/connect" {"device_id"}; AccountException as the server refuses.
    QCoro::Task<RelayTicket> connect(QString deviceId);
    // POST "/relay/listen" {}.
    QCoro::Task<RelayTicket> listen();
    // DELETE "/relay/listen"; the answer is not read.
    QCoro::Task<> stopListening();

    // "ticket" and "url" as text ("null" when missing), "expires_at" else 30 s from now.
    static RelayTicket ticketOf(const Json& answer, UtcTime now);

private:
    std::shared_ptr<ApiClient> api_;
    std::function<UtcTime()> now_;
};

} // namespace qm
