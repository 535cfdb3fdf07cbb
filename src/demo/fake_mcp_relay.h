#pragma once

// The demo's MCP relay: one assistant already authorized, a fixed authorization code, and a poll
// queue that stays empty.

#include "core/contracts/mcp_relay_actions.h"
#include "core/session_clock.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace qm {

class FakeMcpRelay final : public McpRelayActions {
public:
    static constexpr std::chrono::milliseconds kPollAfter{2000};
    static constexpr std::chrono::milliseconds kLookupDelay{200};
    inline static const QString kAuthorizationCode = QStringLiteral("R5TZ9WBH");

    explicit FakeMcpRelay(std::shared_ptr<SessionClock> clock = {}, std::function<UtcTime()> now = nowUtc);

    QCoro::Task<McpRelayPoll> poll() override;
    // No demo request is ever queued: nothing to answer.
    QCoro::Task<> answer(QString requestId, std::optional<Json> result, std::optional<QString> errorCode = std::nullopt,
                         std::optional<QString> errorMessage = std::nullopt) override;
    QCoro::Task<std::vector<McpGrantInfo>> grants() override;
    QCoro::Task<> revokeGrant(QString grantId) override;
    QCoro::Task<> revokeAllGrants() override;
    QCoro::Task<McpAuthorizationInfo> lookupAuthorization(QString userCode) override;
    QCoro::Task<> approveAuthorization(QString authorizationId) override;
    QCoro::Task<> denyAuthorization(QString authorizationId) override;

private:
    std::shared_ptr<SessionClock> clock_;
    std::function<UtcTime()> now_;
    std::vector<McpRelayRequest> queue_;
    std::vector<McpGrantInfo> grants_;
};

} // namespace qm
