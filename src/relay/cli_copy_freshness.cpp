/*
 * Turns bursts of vault and account changes into single refreshes. Each change calls schedule(),
 * which restarts one timer; when it runs out, fire() starts runNow() detached, and that awaits the
 * injected refresh. The timer and the detached task reach the object through weak pointers, so it
 * must be owned by a shared_ptr before start().
 */
#include "relay/cli_copy_freshness.h"

#include "core/contracts/relay_machine_actions.h"

#include <exception>

namespace qm {

namespace {

// Fire and forget: the task runs to its end on its own.
QCoro::Task<> runDetached(std::weak_ptr<CliCopyFreshness> weak)
{
    if (const auto self = weak.lock()) {
        co_await self->runNow();
    }
}

} // namespace

CliCopyFreshness::CliCopyFreshness(Observable<qint64>& vaultRevision, Observable<VaultStatus>& vaultStatus,
                                   Observable<AccountStatus>& accountStatus, Refresh refresh,
                                   std::shared_ptr<SessionClock> clock, SessionClock::Duration debounce)
    : revision_(vaultRevision), vaultStatus_(vaultStatus), accountStatus_(accountStatus), refresh_(std::move(refresh)),
      clock_(std::move(clock)), debounce_(debounce)
{
}

CliCopyFreshness::Refresh CliCopyFreshness::refreshOf(std::weak_ptr<RelayMachineActions> machines)
{
    return [machines]() -> QCoro::Task<int> {
        // Locked once and held over the await, so the service lives until its refresh ends. A
        // service already gone counts as zero copies written.
        const auto held = machines.lock();
        if (!held) {
            co_return 0;
        }
        const int written = co_await held->refreshCopies();
        co_return written;
    };
}

bool CliCopyFreshness::ready() const
{
    return vaultStatus_.value() == VaultStatus::unlocked && accountStatus_.value() == AccountStatus::signedIn;
}

void CliCopyFreshness::start()
{
    if (started_) {
        return;
    }
    started_ = true;
    onRevision_ = revision_.subscribe([this](const qint64&) { schedule(); });
    onVault_ = vaultStatus_.subscribe([this](const VaultStatus&) { schedule(); });
    onAccount_ = accountStatus_.subscribe([this](const AccountStatus&) { schedule(); });
    schedule();
}

void CliCopyFreshness::schedule()
{
    // Dropping the old timer makes the delay count from the last change: with 3 s, changes at 0 s
    // and 2 s give one refresh at 5 s. It comes before the ready check, so locking the vault also
    // cancels a waiting refresh.
    timer_.cancel();
    armed_ = false;
    if (!ready()) {
        return;
    }
    std::weak_ptr<CliCopyFreshness> weak = weak_from_this();
    armed_ = true;
    timer_ = clock_->schedule(debounce_, [weak] {
        if (const auto self = weak.lock()) {
            self->fire();
        }
    });
}

void CliCopyFreshness::fire()
{
    armed_ = false;
    runDetached(weak_from_this());
}

QCoro::Task<> CliCopyFreshness::runNow()
{
    // Asked again here because runNow() is public and can be called without the timer.
    if (!ready()) {
        co_return;
    }
    // Held across the wait: the refresh belongs to a client that outlives this loop anyway.
    const Refresh refresh = refresh_;
    try {
        co_await refresh();
    } catch (const std::exception&) {
        // The next change tries again.
    }
}

} // namespace qm
