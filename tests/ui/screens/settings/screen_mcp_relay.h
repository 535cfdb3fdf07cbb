#pragma once

// The MCP relay as the screens see it, kept in memory: the account server's side of it is
// covered over real HTTP by the relay tests; here the screens' reactions are what is checked.

#include "core/contracts/exceptions.h"
#include "core/contracts/mcp_relay_actions.h"

#include <QStringList>

#include <deque>

namespace qm::test {

class ScreenMcpRelay final : public McpRelayActions {
public:
    QCoro::Task<McpRelayPoll> poll() override
    {
        McpRelayPoll out;
        out.requests.assign(queued.begin(), queued.end());
        queued.clear();
        out.pollAfter = std::chrono::seconds(30);
        co_return out;
    }
    QCoro::Task<> answer(QString requestId, std::optional<Json> result, std::optional<QString> errorCode,
                         std::optional<QString>) override
    {
        answers << requestId + QLatin1Char(':') + errorCode.value_or(result ? QStringLiteral("ok") : QStringLiteral("null"));
        co_return;
    }
    QCoro::Task<std::vector<McpGrantInfo>> grants() override
    {
        ++grantFetches;
        // A member given to co_return would be moved from.
        std::vector<McpGrantInfo> copy = grantList;
        co_return copy;
    }
    QCoro::Task<> revokeGrant(QString grantId) override
    {
        calls << QStringLiteral("revoke:") + grantId;
        fail();
        co_return;
    }
    QCoro::Task<> revokeAllGrants() override
    {
        calls << QStringLiteral("revokeAll");
        fail();
        grantList.clear();
        co_return;
    }
    QCoro::Task<McpAuthorizationInfo> lookupAuthorization(QString userCode) override
    {
        calls << QStringLiteral("lookup:") + userCode;
        fail();
        McpAuthorizationInfo copy = authorization;
        co_return copy;
    }
    QCoro::Task<> approveAuthorization(QString id) override
    {
        calls << QStringLiteral("approve:") + id;
        fail();
        co_return;
    }
    QCoro::Task<> denyAuthorization(QString id) override
    {
        calls << QStringLiteral("deny:") + id;
        fail();
        co_return;
    }

    void fail()
    {
        if (!failures.empty()) {
            const QString code = failures.front();
            failures.pop_front();
            throw AccountException(code);
        }
    }

    std::vector<McpRelayRequest> queued;
    QStringList answers;
    std::vector<McpGrantInfo> grantList;
    int grantFetches = 0;
    McpAuthorizationInfo authorization;
    QStringList calls;
    // The next calls fail with these codes, in order.
    std::deque<QString> failures;
};

} // namespace qm::test
