#pragma once

// The demo's session links: plans from the demo vault, 250 ms of pretended work per target, and
// the results on the session's list of links and in the demo connection log. No script runs.

#include "core/connection_log.h"
#include "core/contracts/session_linker.h"
#include "core/contracts/vault_repository.h"
#include "core/session_clock.h"

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

class FakeSessionCore;

class FakeSessionLinker final : public SessionLinker {
public:
    static constexpr std::chrono::milliseconds kTargetDelay{250};
    static constexpr std::chrono::seconds kDropDelay{12};

    FakeSessionLinker(std::shared_ptr<VaultRepository> vault, std::shared_ptr<ConnectionLog> log,
                      std::shared_ptr<SessionClock> clock = {});
    ~FakeSessionLinker() override;

    // Device targets are planned and linked like hosts.
    bool deviceTargetSupported() const override { return true; }
    LinkTargetPlan planFor(const QString& hostId) const override { return planFor(hostId, std::nullopt); }
    LinkTargetPlan planFor(const QString& hostId, const std::optional<QString>& alias) const;
    LinkTargetPlan planForDevice() const override { return planForDevice(QStringLiteral("this-device")); }
    LinkTargetPlan planForDevice(const QString& alias) const;
    QCoro::Task<SessionLink> link(TerminalSessionPtr session, std::vector<LinkTargetRequest> requests,
                                  std::chrono::seconds duration) override;
    QCoro::Task<> revoke(QString linkId, TerminalSessionPtr session, std::optional<QString> alias) override;
    // Nothing signs in demo mode: the decider is kept and never asked.
    void setSignDecider(SignDecider decider) override { signDecider_ = std::move(decider); }

    // Revokes every live link of the session, one after another (before it closes).
    QCoro::Task<> revokeAllOf(FakeSessionCore& session);

private:
    bool ephemeralAllowed() const;
    QCoro::Task<> revokeOn(QString linkId, FakeSessionCore* session, std::optional<QString> alias);
    void publish(FakeSessionCore& session, const SessionLink& link);
    void dropLater(FakeSessionCore& session, const QString& linkId);
    std::optional<SessionLink> find(FakeSessionCore& session, const QString& linkId) const;

    std::shared_ptr<VaultRepository> vault_;
    std::shared_ptr<ConnectionLog> log_;
    std::shared_ptr<SessionClock> clock_;
    SignDecider signDecider_;
    int counter_ = 0;
    std::vector<Subscription> drops_;
    // Only weak copies go into waiting work: it expires with the linker.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
