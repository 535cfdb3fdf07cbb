#pragma once

// The demo's remote access: a switch between off and listening, with no relay behind it.

#include "core/contracts/remote_access.h"

namespace qm {

class FakeRemoteAccessActions final : public RemoteAccessActions {
public:
    Observable<RemoteAccessState>& state() override { return state_; }
    Observable<int>& activeSessions() override { return active_; }
    std::optional<int> lastCloseCode() const override { return std::nullopt; }
    QCoro::Task<> setEnabled(bool on) override;

private:
    Observable<RemoteAccessState> state_{RemoteAccessState::off};
    Observable<int> active_{0};
};

} // namespace qm
