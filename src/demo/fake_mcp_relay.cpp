#include "demo/fake_mcp_relay.h"

#include "core/contracts/exceptions.h"

#include <QRegularExpression>

namespace qm {

namespace {
std::chrono::microseconds seconds(qint64 count)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::seconds(count));
}
} // namespace

FakeMcpRelay::FakeMcpRelay(std::shared_ptr<SessionClock> clock, std::function<UtcTime()> now)
    : clock_(clock ? std::move(clock) : std::make_shared<QtSessionClock>()), now_(std::move(now))
{
    const UtcTime at = now_();
    grants_.push_back(McpGrantInfo{QStringLiteral("grant-1"), QStringLiteral("Claude"), QStringLiteral("MacBook Pro"),
                                   at - seconds(259'200), at - seconds(1'200)});
}

QCoro::Task<McpRelayPoll> FakeMcpRelay::poll()
{
    McpRelayPoll out;
    out.requests = std::exchange(queue_, {});
    out.pollAfter = kPollAfter;
    co_return out;
}

QCoro::Task<> FakeMcpRelay::answer(QString, std::optional<Json>, std::optional<QString>, std::optional<QString>)
{
    co_return;
}

QCoro::Task<std::vector<McpGrantInfo>> FakeMcpRelay::grants()
{
    std::vector<McpGrantInfo> copy = grants_;
    co_return copy;
}

QCoro::Task<> FakeMcpRelay::revokeGrant(QString grantId)
{
    std::erase_if(grants_, [&](const McpGrantInfo& grant) { return grant.id == grantId; });
    co_return;
}

QCoro::Task<> FakeMcpRelay::revokeAllGrants()
{
    grants_.clear();
    co_return;
}

QCoro::Task<McpAuthorizationInfo> FakeMcpRelay::lookupAuthorization(QString userCode)
{
    const std::shared_ptr<SessionClock> clock = clock_;
    co_await sleepOn(*clock, kLookupDelay);
    static const QRegularExpression other(QStringLiteral("[^A-Z0-9]"));
    if (userCode.toUpper().remove(other) != kAuthorizationCode) {
        throw AccountException(AccountError::notFound);
    }
    co_return McpAuthorizationInfo{QStringLiteral("auth-1"), QStringLiteral("Claude"), QStringLiteral("claude.ai")};
}

QCoro::Task<> FakeMcpRelay::approveAuthorization(QString)
{
    const QString id = QStringLiteral("grant-") + QString::number(grants_.size() + 1);
    grants_.insert(grants_.begin(),
                   McpGrantInfo{id, QStringLiteral("Claude"), QStringLiteral("MacBook Pro"), now_(), std::nullopt});
    co_return;
}

QCoro::Task<> FakeMcpRelay::denyAuthorization(QString)
{
    co_return;
}

} // namespace qm
