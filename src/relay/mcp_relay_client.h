#pragma once

// The MCP relay endpoints of the account server over its client: polling the queued tool calls,
// answering them, the grant list and its revocation, and pending client authorizations. It owns
// the wire format and decides nothing; failures are the client's `AccountException`s.

#include "core/contracts/mcp_relay_actions.h"
#include "core/utc_time.h"

#include <chrono>
#include <functional>
#include <memory>

namespace qm {

class ApiClient;

class McpRelayClient final : public McpRelayActions {
public:
    // A poll answer without a usable "poll_after".
    static constexpr std::chrono::seconds kDefaultPollAfter{30};
    // A request without a readable expiry lives this long after it was read.
    static constexpr std::chrono::seconds kDefaultExpiry{20};
    // Longer error messages are cut.
    static constexpr int kMaxMessage = 2000;

    explicit McpRelayClient(std::shared_ptr<ApiClient> client, std::function<UtcTime()> now = &nowUtc);

    QCoro::Task<McpRelayPoll> poll() override;
    QCoro::Task<> answer(QString requestId, std::optional<Json> result, std::optional<QString> errorCode = std::nullopt,
                         std::optional<QString> errorMessage = std::nullopt) override;
    QCoro::Task<std::vector<McpGrantInfo>> grants() override;
    QCoro::Task<> revokeGrant(QString grantId) override;
    QCoro::Task<> revokeAllGrants() override;
    QCoro::Task<McpAuthorizationInfo> lookupAuthorization(QString userCode) override;
    QCoro::Task<> approveAuthorization(QString authorizationId) override;
    QCoro::Task<> denyAuthorization(QString authorizationId) override;

    // The readers and the answer body, as the wire has them; none fails on a malformed value.
    static McpRelayPoll readPoll(const Json& answer, UtcTime now);
    static McpRelayRequest readRequest(const Json& object, UtcTime now);
    static std::vector<McpGrantInfo> readGrants(const Json& answer, UtcTime now);
    static McpAuthorizationInfo readAuthorization(const Json& answer);
    static Json answerBody(const std::optional<Json>& result, const std::optional<QString>& errorCode,
                           const std::optional<QString>& errorMessage);

private:
    std::shared_ptr<ApiClient> client_;
    std::function<UtcTime()> now_;
};

} // namespace qm
