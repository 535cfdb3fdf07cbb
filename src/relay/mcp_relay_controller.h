#pragma once

// Answers an assistant's tool calls that arrive through the MCP relay: polls while it runs,
// answers the read tools at once, and runs a command only after the user allowed it on this
// desktop or under a grant the user told this device to stop asking for. Every decision on a
// command is journalled and announced as a notice; the command's output never is.

#include "core/contracts/mcp_approvals.h"
#include "core/contracts/relay_records.h"
#include "core/observable.h"
#include "core/session_clock.h"
#include "core/utc_time.h"
#include "relay/mcp_tools.h"

#include <QMap>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

class McpRelayActions;
class VaultRepository;
class SessionManager;
class ConnectionLog;


class McpRelayController final : public McpApprovals, public std::enable_shared_from_this<McpRelayController> {
public:
    static constexpr std::chrono::seconds kMaxWait{60};
    // Room left after the command for its answer to arrive before the request expires.
    static constexpr std::chrono::seconds kAnswerMargin{5};
    static constexpr std::chrono::seconds kPollRetry{30};
    static constexpr std::chrono::seconds kNoRelayWait{300};
    static constexpr int kJournalLimit = 120;
    static constexpr int kNoticeLimit = 200;

    struct Services {
        // None: the engine offers no relay.
        std::shared_ptr<McpRelayActions> relay;
        std::shared_ptr<VaultRepository> vault;
        std::shared_ptr<SessionManager> sessions;
        std::shared_ptr<ConnectionLog> log;
        // The grants whose commands run without asking, on this device.
        std::function<QSet<QString>()> autoRunGrantIds;
        // Adds a grant to that set (persisted).
        std::function<QCoro::Task<>(QString)> allowAutoRun;
        std::function<void(const McpNotice&)> notify;
        std::shared_ptr<SessionClock> clock;
        std::function<UtcTime()> now = &nowUtc;
    };

    explicit McpRelayController(Services services);
    // Makes a controller for each interface that asks, over these services and its hooks.
    static std::function<std::shared_ptr<McpApprovals>(const McpApprovalHooks&)> factory(
        std::shared_ptr<McpRelayActions> relay, std::shared_ptr<VaultRepository> vault,
        std::shared_ptr<SessionManager> sessions, std::shared_ptr<ConnectionLog> log);
    ~McpRelayController() override;

    bool running() const override { return running_; }
    Observable<std::vector<McpPendingPtr>>& pending() override { return pending_; }

    void start() override;
    void stop() override;
    // Ends the loop and refuses what waits without the other steps of a decision.
    void dispose() override;

    // One poll; the wait before the next.
    QCoro::Task<std::chrono::milliseconds> pollOnce();
    // Answers one request completely; never fails.
    QCoro::Task<> handle(McpRelayRequest request);
    // The grant under which a request came: only the one the server attests.
    static std::optional<QString> grantIdFor(const McpRelayRequest& request);
    void decide(McpPendingPtr command, bool allowed, bool always = false) override;

    static int secondsLeft(UtcTime deadline, UtcTime now) { return mcpSecondsLeft(deadline, now); }
    // The deadline of a question, none when there is no time left to ask.
    static std::optional<UtcTime> deadlineFor(const McpCommandPlan& plan, UtcTime now);

private:
    struct Outcome {
        std::optional<Json> result;
        std::optional<QString> code;
        std::optional<QString> message;
    };

    // A run error with its code and message; any other error as "failed" with its type's name.
    static Outcome failureOf(const std::exception& error);
    QCoro::Task<> loop(quint64 generation);
    QCoro::Task<Outcome> outcomeOf(McpRelayRequest request);
    QCoro::Task<Outcome> runPlan(McpCommandPlan plan);
    // (allowed, always).
    QCoro::Task<std::pair<bool, bool>> ask(McpCommandPlan plan, std::optional<QString> grant);
    void journal(const McpCommandPlan& plan, const char* decision);
    void announce(const McpCommandPlan& plan, const QString& code);
    void wakeUp();
    void publish();

    Services services_;
    bool running_ = false;
    bool disposed_ = false;
    quint64 generation_ = 0;
    std::vector<McpPendingPtr> list_;
    Observable<std::vector<McpPendingPtr>> pending_{{}};
    OnceEvent wake_;
    Subscription waitTimer_;
};

} // namespace qm
