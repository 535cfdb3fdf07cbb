#pragma once

// When the account's vault syncs: the debounce after local changes, retries with a growing wait,
// runs deferred while the vault is locked, runs on reconnect and unlock, and the sync status each
// run leaves behind. A part of the account service, which owns it and reaches it on the UI thread.

#include "core/contracts/account_records.h"
#include "core/observable.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <exception>
#include <memory>

namespace qm {

class AccountServiceImpl;

class AccountSyncRuns {
public:
    explicit AccountSyncRuns(AccountServiceImpl& account) : account_(account) {}
    AccountSyncRuns(const AccountSyncRuns&) = delete;
    AccountSyncRuns& operator=(const AccountSyncRuns&) = delete;

    static constexpr std::chrono::seconds kDebounce{2};
    static constexpr std::chrono::seconds kFirstRetry{5};
    static constexpr std::chrono::seconds kLongestRetry{300};

    // A run now, or after the debounce; nothing unless signed in.
    void scheduleSync(bool immediate);
    void cancelTimers();
    QCoro::Task<> syncNow();
    // Completes once no sync run is in progress.
    QCoro::Task<> runsFinished();
    int retryCount() const { return retryCount_; }
    void resetRetries() { retryCount_ = 0; }
    void handleNetwork(bool online);
    void handleVaultStatus(VaultStatus status);

private:
    struct Run;
    std::shared_ptr<Run> runSync();
    QCoro::Task<> doRunSync();
    void scheduleRetry();
    QCoro::Task<bool> vaultMatchesAccount();
    QString reportSyncFailure(const QString& label, const std::exception& error);

    AccountServiceImpl& account_;
    Subscription debounce_;
    Subscription retry_;
    int retryCount_ = 0;
    bool deferred_ = false;
    std::shared_ptr<Run> running_;
};

} // namespace qm
