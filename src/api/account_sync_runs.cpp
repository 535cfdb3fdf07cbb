#include "api/account_sync_runs.h"

#include "api/account_service_impl.h"
#include "core/contracts/exceptions.h"
#include "vault/local_vault.h"

#include <algorithm>

namespace qm {

// The completion of one sync run, shared by everyone who waits for it.
struct AccountSyncRuns::Run {
    OnceEvent done;
};

void AccountSyncRuns::cancelTimers()
{
    debounce_.cancel();
    retry_.cancel();
}

void AccountSyncRuns::scheduleSync(bool immediate)
{
    if (account_.status_.value() != AccountStatus::signedIn) {
        return;
    }
    debounce_.cancel();
    if (immediate) {
        runSync();
        return;
    }
    std::weak_ptr<bool> alive = account_.alive_;
    debounce_ = account_.clock_->schedule(kDebounce, [this, alive] {
        if (alive.lock()) {
            runSync();
        }
    });
}

std::shared_ptr<AccountSyncRuns::Run> AccountSyncRuns::runSync()
{
    if (running_) {
        deferred_ = true;
        return running_;
    }
    auto run = std::make_shared<Run>();
    running_ = run;
    // The run keeps the service while it waits on the server.
    [](AccountSyncRuns* self, std::shared_ptr<AccountServiceImpl> keep, std::shared_ptr<Run> mine) -> QCoro::Task<> {
        co_await self->doRunSync();
        if (self->running_ == mine) {
            self->running_.reset();
        }
        mine->done.fire();
        keep.reset();
    }(this, account_.weak_from_this().lock(), run);
    return run;
}

QCoro::Task<> AccountSyncRuns::doRunSync()
{
    if (account_.status_.value() != AccountStatus::signedIn || !account_.sync_) {
        co_return;
    }
    if (!account_.vault_->isUnlocked()) {
        deferred_ = true;
        co_return;
    }
    if (account_.network_ && !account_.network_->online().value()) {
        account_.syncStatus_.set(SyncStatus::offline);
        co_return;
    }
    std::weak_ptr<bool> alive = account_.alive_;
    account_.syncStatus_.set(SyncStatus::syncing);
    bool retry = false;
    try {
        if (co_await vaultMatchesAccount()) {
            co_await account_.sync_->run();
            co_await account_.credentials_.sendUnsentRecoveryKey();
            retryCount_ = 0;
            AccountState::Changes synced;
            synced.lastSyncedAt = nowUtc();
            co_await account_.writeState(account_.current().copyWith(synced));
            if (account_.status_.value() == AccountStatus::signedIn) {
                account_.syncStatus_.set(SyncStatus::idle);
                account_.syncErrorCode_.set(std::nullopt);
                account_.syncErrorDetail_.set(std::nullopt);
            }
        }
    } catch (const AccountException& e) {
        if (alive.lock() && account_.status_.value() == AccountStatus::signedIn) {
            const QString line = reportSyncFailure(QStringLiteral("account:") + e.code(), e);
            if (e.is(AccountError::network)) {
                account_.syncStatus_.set(SyncStatus::offline);
                account_.syncErrorCode_.set(std::nullopt);
                retry = true;
            } else {
                account_.syncStatus_.set(SyncStatus::error);
                account_.syncErrorCode_.set(e.code());
                retry = !e.is(AccountError::validationFailed) && !e.is(AccountError::payloadTooLarge)
                        && e.code() != QLatin1String("quota_exceeded");
            }
            account_.syncErrorDetail_.set(line);
        }
    } catch (const VaultException& e) {
        if (alive.lock()) {
            if (e.is(VaultError::locked) || !account_.vault_->isUnlocked()) {
                // The vault was locked (or went away) under the run: it runs again after the unlock.
                deferred_ = true;
            } else {
                // The vault could not keep what the run brought (a full disk, a folder that cannot
                // be written): the run failed, and says why; what it pulled stays in memory for the
                // next run, which a retry starts once there may be room again.
                account_.syncErrorDetail_.set(reportSyncFailure(QStringLiteral("vault:") + e.code(), e));
                if (account_.status_.value() == AccountStatus::signedIn) {
                    account_.syncStatus_.set(SyncStatus::error);
                    account_.syncErrorCode_.set(e.code());
                    retry = true;
                }
            }
        }
    } catch (const std::exception& e) {
        if (alive.lock()) {
            account_.syncErrorDetail_.set(reportSyncFailure(QStringLiteral("unexpected"), e));
            if (account_.status_.value() == AccountStatus::signedIn) {
                account_.syncStatus_.set(SyncStatus::error);
                account_.syncErrorCode_.set(QStringLiteral("unexpected"));
                retry = true;
            }
        }
    }
    if (!alive.lock()) {
        co_return;
    }
    if (retry) {
        scheduleRetry();
    }
    if (deferred_ && account_.status_.value() == AccountStatus::signedIn && account_.vault_->isUnlocked()) {
        deferred_ = false;
        scheduleSync(false);
    }
}

void AccountSyncRuns::scheduleRetry()
{
    retry_.cancel();
    const qint64 seconds = std::clamp<qint64>(kFirstRetry.count() << std::min(retryCount_, 20), kFirstRetry.count(),
                                              kLongestRetry.count());
    ++retryCount_;
    std::weak_ptr<bool> alive = account_.alive_;
    retry_ = account_.clock_->schedule(std::chrono::seconds(seconds), [this, alive] {
        if (alive.lock()) {
            runSync();
        }
    });
}

QCoro::Task<bool> AccountSyncRuns::vaultMatchesAccount()
{
    if (!account_.userId_) {
        const Json account = co_await account_.client_->get(QStringLiteral("/account"));
        account_.userId_ = AccountServiceImpl::userIdOf(account);
        if (!account_.userId_) {
            co_return true;
        }
    }
    const QString id = *account_.userId_;
    const VaultDocument* document = account_.vault_->document();
    if (document != nullptr && document->accountId && *document->accountId != id) {
        account_.syncStatus_.set(SyncStatus::error);
        account_.syncErrorCode_.set(enumNameQ(AccountError::deviceOtherAccount));
        co_return false;
    }
    if (document != nullptr && !document->accountId) {
        co_await account_.vault_->bindAccount(id, account_.email());
    }
    co_return true;
}

QCoro::Task<> AccountSyncRuns::syncNow()
{
    retryCount_ = 0;
    cancelTimers();
    co_await runsFinished();
    const std::shared_ptr<Run> run = runSync();
    co_await run->done;
}

QCoro::Task<> AccountSyncRuns::runsFinished()
{
    while (running_) {
        const std::shared_ptr<Run> running = running_;
        co_await running->done;
    }
}

void AccountSyncRuns::handleNetwork(bool online)
{
    if (online) {
        const SyncStatus sync = account_.syncStatus_.value();
        if (sync == SyncStatus::offline || sync == SyncStatus::error) {
            retryCount_ = 0;
            scheduleSync(true);
        }
    } else if (account_.status_.value() == AccountStatus::signedIn) {
        account_.syncStatus_.set(SyncStatus::offline);
    }
}

void AccountSyncRuns::handleVaultStatus(VaultStatus status)
{
    if (status == VaultStatus::unlocked && (deferred_ || account_.status_.value() == AccountStatus::signedIn)) {
        deferred_ = false;
        scheduleSync(true);
    }
}

QString AccountSyncRuns::reportSyncFailure(const QString& label, const std::exception& error)
{
    const QString line = syncFailureLine(label, error);
    if (account_.errorOutput) {
        account_.errorOutput(QStringLiteral("Quillmere sync failed ") + line);
    }
    return line;
}

} // namespace qm
