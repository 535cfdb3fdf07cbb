#pragma once

// The parts of a test's local-share actions that most tests leave alone: this computer's host id
// (set by the test), a refresh and a presence renewal that are counted,
// no install hint and no settings page.

#include "core/contracts/remote_access.h"

namespace qm::test {

class LocalShareDefaults : public LocalShareActions {
public:
    QString localHostId() const override { return ownHostId; }
    QCoro::Task<> refresh() override
    {
        ++refreshes;
        co_return;
    }
    void resumePresence() override { ++presenceResumes; }
    std::optional<QString> installMultiplexerHint() const override { return std::nullopt; }
    QCoro::Task<bool> openRemoteLoginSettings() override { co_return false; }

    QString ownHostId;
    int refreshes = 0;
    int presenceResumes = 0;
};

} // namespace qm::test
