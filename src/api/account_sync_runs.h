#pragma once

// When the account's vault syncs: the debounce after local changes, retries with a growing wait,
// runs deferred while the vault is locked, runs on reconnect and unlock, and the sync status each
// run leaves behind. A part of the account service, reached on the UI thread; a run keeps it (and
// what it shares) until the run ends.

#include "api/sync_engine.h"
#include "core/contracts/account_records.h"
#include "core/network_monitor.h"
#include "core/observable.h"
#include "core/session_clock.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace qm {

class AccountSession;
class ApiClient;
class LocalVault;

// "[label] Type: first line of the error's text", the line cut to 300 characters and "…".
QString syncFailureLine(const QString& label, const std::exception& error);

class AccountSyncRuns : public std::enable_shared_from_this<AccountSyncRuns> {
public:
    AccountSyncRuns(std::shared_ptr<AccountSession> session, std::shared_ptr<ApiClient> client,
                    std::shared_ptr<LocalVault> vault, std::shared_ptr<ConnectivityNetworkMonitor> network,
                    std::shared_ptr<SessionClock> clock);
    ~AccountSyncRuns();
    AccountSyncRuns(const AccountSyncRuns&) = delete;
    AccountSyncRuns& operator=(const AccountSyncRuns&) = delete;

    static constexpr std::chrono::seconds kDebounce{2};
    static constexpr std::chrono::seconds kFirstRetry{5};
    static constexpr std::chrono::seconds kLongestRetry{300};

    Observable<SyncStatus>& syncStatus() { return syncStatus_; }
    Observable<std::optional<QString>>& syncErrorCode() { return syncErrorCode_; }
    Observable<std::optional<QString>>& syncErrorDetail() { return syncErrorDetail_; }
    // Only with a vault.
    SyncEngine& syncEngine() { return *sync_; }

    // Where failed runs are reported; standard error unless replaced.
    std::function<void(const QString&)> errorOutput;
    // Runs after the engine's exchange of a successful run, before it counts as done.
    std::function<QCoro::Task<>()> afterExchange;

    // A session began: idle, no error, no retries counted, and a run at once.
    void sessionStarted();
    // The session ended: no sync, and no error left standing.
    void disable();

    // A run now, or after the debounce; nothing unless signed in.
    void scheduleSync(bool immediate);
    void cancelTimers();
    QCoro::Task<> syncNow();
    // Completes once no sync run is in progress.
    QCoro::Task<> runsFinished();
    int retryCount() const { return retryCount_; }

private:
    struct Run;
    std::shared_ptr<Run> runSync();
    QCoro::Task<> doRunSync();
    void scheduleRetry();
    QCoro::Task<bool> vaultMatchesAccount();
    QString reportSyncFailure(const QString& label, const std::exception& error);
    void handleNetwork(bool online);
    void handleVaultStatus(VaultStatus status);
    bool signedIn() const;

    std::shared_ptr<AccountSession> session_;
    std::shared_ptr<ApiClient> client_;
    std::shared_ptr<LocalVault> vault_;
    std::shared_ptr<ConnectivityNetworkMonitor> network_;
    std::shared_ptr<SessionClock> clock_;
    std::unique_ptr<SyncEngine> sync_;

    Observable<SyncStatus> syncStatus_{SyncStatus::disabled};
    Observable<std::optional<QString>> syncErrorCode_;
    Observable<std::optional<QString>> syncErrorDetail_;
    Subscription debounce_;
    Subscription retry_;
    int retryCount_ = 0;
    bool deferred_ = false;
    std::shared_ptr<Run> running_;
    Subscription vaultStatusWatch_;
    Subscription networkWatch_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
