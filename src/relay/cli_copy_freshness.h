#pragma once

// Keeps the CLI machines' copies fresh: a refresh runs 3 s after the last vault change, lock or
// unlock, sign-in or sign-out, and only while the vault is unlocked and the account signed in.

#include "core/contracts/account_records.h"
#include "core/observable.h"
#include "core/session_clock.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace qm {

class RelayMachineActions;

class CliCopyFreshness : public std::enable_shared_from_this<CliCopyFreshness> {
public:
    using Refresh = std::function<QCoro::Task<int>()>;
    static constexpr std::chrono::seconds kDebounce{3};

    CliCopyFreshness(Observable<qint64>& vaultRevision, Observable<VaultStatus>& vaultStatus,
                     Observable<AccountStatus>& accountStatus, Refresh refresh, std::shared_ptr<SessionClock> clock,
                     SessionClock::Duration debounce = kDebounce);

    // The refresh of a CLI machines service that may be gone by the time the timer fires.
    static Refresh refreshOf(std::weak_ptr<RelayMachineActions> machines);

    // Subscribes once and schedules a refresh; later calls do nothing.
    void start();
    // One refresh when ready; its failure is ignored.
    QCoro::Task<> runNow();
    // Whether a refresh waits on its timer.
    bool pending() const { return armed_; }

private:
    bool ready() const;
    void schedule();
    void fire();

    Observable<qint64>& revision_;
    Observable<VaultStatus>& vaultStatus_;
    Observable<AccountStatus>& accountStatus_;
    Refresh refresh_;
    std::shared_ptr<SessionClock> clock_;
    SessionClock::Duration debounce_;
    bool started_ = false;
    bool armed_ = false;
    Subscription timer_;
    Subscription onRevision_;
    Subscription onVault_;
    Subscription onAccount_;
};

} // namespace qm
