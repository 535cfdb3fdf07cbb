#pragma once

// The session-link service as the interface sees it: plans for targets, creating and revoking
// links, and the question put to the user before the in-app agent signs. The engine's link
// manager implements it; the provider slot holds none where links are not offered.

#include "core/contracts/session_manager.h"
#include "core/contracts/session_records.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace qm {

class SessionLinker {
public:
    // True to let the agent sign, false to refuse.
    using SignDecider = std::function<QCoro::Task<bool>(const AgentSignPrompt&)>;

    virtual ~SessionLinker() = default;

    virtual bool deviceTargetSupported() const = 0;
    // How a vault host would be linked: its proposed alias and mechanism, or the reason it cannot.
    virtual LinkTargetPlan planFor(const QString& hostId) const = 0;
    // The same for this computer.
    virtual LinkTargetPlan planForDevice() const = 0;
    // Never fails: problems come back in the link's and its targets' states and error codes.
    virtual QCoro::Task<SessionLink> link(TerminalSessionPtr session, std::vector<LinkTargetRequest> requests,
                                          std::chrono::seconds duration) = 0;
    // One target of the link when an alias is given, else the whole link.
    virtual QCoro::Task<> revoke(QString linkId, TerminalSessionPtr session, std::optional<QString> alias) = 0;
    virtual void setSignDecider(SignDecider decider) = 0;
};

} // namespace qm
