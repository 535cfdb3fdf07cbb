#pragma once

// The MCP relay as the desktop reaches it: the tool calls an assistant queued on the account
// server, their answers, the assistants the user authorized (grants) and pending authorizations.
// Failures are `AccountException`s with the account server's codes.

#include "core/contracts/relay_records.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <vector>

namespace qm {

class McpRelayActions {
public:
    virtual ~McpRelayActions() = default;

    virtual QCoro::Task<McpRelayPoll> poll() = 0;
    // Without an error code the answer is the result (null when none); with one, the error.
    virtual QCoro::Task<> answer(QString requestId, std::optional<Json> result,
                                 std::optional<QString> errorCode = std::nullopt,
                                 std::optional<QString> errorMessage = std::nullopt) = 0;
    virtual QCoro::Task<std::vector<McpGrantInfo>> grants() = 0;
    virtual QCoro::Task<> revokeGrant(QString grantId) = 0;
    virtual QCoro::Task<> revokeAllGrants() = 0;
    virtual QCoro::Task<McpAuthorizationInfo> lookupAuthorization(QString userCode) = 0;
    virtual QCoro::Task<> approveAuthorization(QString authorizationId) = 0;
    virtual QCoro::Task<> denyAuthorization(QString authorizationId) = 0;
};

} // namespace qm
