/*
 * Adapts the SessionLinker contract to a shared LinkManager: plans, the sign decider and the
 * device check pass straight through, while link and revoke first need the session's concrete
 * type.
 */
#pragma once

// The session-link service as the interface reaches it, over the engine's link manager.

#include "core/contracts/session_linker.h"
#include "links/link_manager.h"

#include <memory>

namespace qm {

class LinkManagerLinker final : public SessionLinker {
public:
    // The manager must not be null, as the calls below dereference it unchecked.
    explicit LinkManagerLinker(std::shared_ptr<LinkManager> manager) : manager_(std::move(manager)) {}

    bool deviceTargetSupported() const override { return manager_->deviceTargetSupported(); }
    LinkTargetPlan planFor(const QString& hostId) const override { return manager_->planFor(hostId); }
    // The contract passes no alias for the device, so a fixed one is supplied here.
    LinkTargetPlan planForDevice() const override { return manager_->planForDevice(QStringLiteral("this-device")); }
    QCoro::Task<SessionLink> link(TerminalSessionPtr session, std::vector<LinkTargetRequest> requests,
                                  std::chrono::seconds duration) override;
    QCoro::Task<> revoke(QString linkId, TerminalSessionPtr session, std::optional<QString> alias) override;
    void setSignDecider(SignDecider decider) override { manager_->setSignDecider(std::move(decider)); }

private:
    std::shared_ptr<LinkManager> manager_;
};

} // namespace qm
