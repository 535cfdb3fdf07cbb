#pragma once

// What the desktop sees of the MCP relay's commands: each one waits here for the user's decision
// on this computer, and the card that asks reads and answers it through this interface.

#include "core/contracts/relay_records.h"
#include "core/contracts/vault_items.h"
#include "core/observable.h"
#include "core/session_clock.h"
#include "core/utc_time.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QSet>
#include <QString>

#include <algorithm>
#include <functional>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

// What a command request would run, and where.
struct McpCommandPlan {
    McpRelayRequest request;
    HostItem host;
    // "user@address:port" ("?" for a missing user name).
    QString target;
    QString command;
    std::chrono::seconds timeout{30};
    std::optional<QString> snippetLabel;
};

// One command waiting for the user's decision.
struct McpPendingCommand {
    McpCommandPlan plan;
    UtcTime deadline{};
    std::optional<QString> grantId;
    bool allowed = false;
    // Allowed, and stop asking for this grant on this device.
    bool always = false;

    bool decided() const { return done.fired(); }
    OnceEvent done;
};
using McpPendingPtr = std::shared_ptr<McpPendingCommand>;

enum class McpConfirmChoice { once, always, deny };

// "Refused automatically in N s": whole seconds to the deadline, 0..999.
inline int mcpSecondsLeft(UtcTime deadline, UtcTime now)
{
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - now).count();
    return int(std::clamp<qint64>(left, 0, 999));
}

class McpApprovals {
public:
    virtual ~McpApprovals() = default;

    virtual bool running() const = 0;
    // The commands waiting for a decision, in arrival order.
    virtual Observable<std::vector<McpPendingPtr>>& pending() = 0;
    virtual void start() = 0;
    // Refuses every pending command.
    virtual void stop() = 0;
    // The first decision wins. Takes its own reference: the caller's may live in the list it edits.
    virtual void decide(McpPendingPtr command, bool allowed, bool always = false) = 0;
    // Its container goes: the loop ends for good and what waits is refused.
    virtual void dispose() {}
};

// A notice the controller adds: "mcp_command" (asked) or "mcp_command_auto" (ran without asking).
struct McpNotice {
    QString id;
    QString code;
    QMap<QString, QString> args;
};

// What an approvals controller needs of the interface that drives it.
struct McpApprovalHooks {
    // The grants whose commands run without asking, on this device.
    std::function<QSet<QString>()> autoRunGrantIds;
    // Adds a grant to that set (persisted).
    std::function<QCoro::Task<>(QString)> allowAutoRun;
    std::function<void(const McpNotice&)> notify;
};

} // namespace qm
