#pragma once

// The demo's key installer: prints, dimmed in the session's terminal, what a real install would
// append on the host, and remembers what it installed where.

#include "core/contracts/capabilities.h"
#include "core/session_clock.h"

#include <QSet>
#include <QString>

#include <chrono>
#include <memory>

namespace qm {

class FakeKeyInstaller final : public KeyInstaller {
public:
    static constexpr std::chrono::milliseconds kDelay{600};

    explicit FakeKeyInstaller(std::shared_ptr<SessionClock> clock = {});

    QCoro::Task<KeyInstallResult> install(std::shared_ptr<const SshKeyItem> key,
                                          std::shared_ptr<TerminalSession> session) override;

    // "<host id or endpoint>:<key id>" of every install done.
    const QSet<QString>& installed() const { return installed_; }

private:
    std::shared_ptr<SessionClock> clock_;
    QSet<QString> installed_;
    // Only weak copies go into waiting work: it expires with the installer.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
