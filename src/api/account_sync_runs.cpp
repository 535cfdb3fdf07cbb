#include "api/account_sync_runs.h"

#include "api/account_session.h"
#include "api/account_wire.h"
#include "api/api_client.h"
#include "api/sync_engine.h"
#include "core/contracts/exceptions.h"
#include "vault/local_vault.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

namespace qm {

namespace {

// The name of an error's type as the failure line shows it.
QString typeNameOf(const std::exception& error)
{
    if (const auto* coded = dynamic_cast<const CodedException*>(&error)) {
        return QString::fromLatin1(coded->className());
    }
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status);
    const QString name = QString::fromLatin1(status == 0 && demangled != nullptr ? demangled : typeid(error).name());
    std::free(demangled);
    return name;
}

QString textFormOf(const std::exception& error)
{
    if (const auto* coded = dynamic_cast<const CodedException*>(&error)) {
        return coded->toString();
    }
    return QString::fromUtf8(error.what());
}

} // namespace

QString syncFailureLine(const QString& label, const std::exception& error)
{
    QString first = textFormOf(error).section(QLatin1Char('\n'), 0, 0);
    if (first.size() > 300) {
        first = first.left(300) + QChar(0x2026);
    }
    return QLatin1Char('[') + label + QStringLiteral("] ") + typeNameOf(error) + QStringLiteral(": ") + first;
}

// The completion of one sync run, shared by everyone who waits for it.
struct AccountSyncRuns::Run {
    OnceEvent done;
};

AccountSyncRuns::AccountSyncRuns(std::shared_ptr<AccountSession> session, std::shared_ptr<ApiClient> client,
                                 std::shared_ptr<LocalVault> vault, std::shared_ptr<ConnectivityNetworkMonitor> network,
                                 std::shared_ptr<SessionClock> clock)
    : session_(std::move(session)), client_(std::move(client)), vault_(std::move(vault)), network_(std::move(network)),
      clock_(std::move(clock))
{
    errorOutput = [](const QString& line) { std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData()); };
    if (vault_) {
        sync_ = std::make_unique<SyncEngine>(client_, vault_, QStringLiteral(" (conflict)"));
        vaultStatusWatch_ = vault_->status().subscribe([this](const VaultStatus& status) { handleVaultStatus(status); });
    }
    if (network_) {
        networkWatch_ = network_->online().subscribe([this](const bool& online) { handleNetwork(online); });
    }
}

AccountSyncRuns::~AccountSyncRuns()
{
    *alive_ = false;
}

bool AccountSyncRuns::signedIn() const
{
    return session_->status().value() == AccountStatus::signedIn;
}

void AccountSyncRuns::sessionStarted()
{
    syncStatus_.set(SyncStatus::idle);
    syncErrorCode_.set(std::nullopt);
    syncErrorDetail_.set(std::nullopt);
    retryCount_ = 0;
    scheduleSync(true);
}

void AccountSyncRuns::disable()
{
    syncStatus_.set(SyncStatus::disabled);
    syncErrorCode_.set(std::nullopt);
    syncErrorDetail_.set(std::nullopt);
}

void AccountSyncRuns::cancelTimers()
{
    debounce_.cancel();
    retry_.cancel();
}

void AccountSyncRuns::scheduleSync(bool immediate)
{
    if (!signedIn()) {
        return;
    }
    debounce_.cancel();
    if (immediate) {
        runSync();
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    debounce_ = clock_->schedule(kDebounce, [this, alive] {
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
    // The run keeps these parts while it waits on the server.
    [](AccountSyncRuns* self, std::shared_ptr<AccountSyncRuns> keep, std::shared_ptr<Run> mine) -> QCoro::Task<> {
        co_await self->doRunSync();
        if (self->running_ == mine) {
            self->running_.reset();
        }
        mine->done.fire();
        keep.reset();
    }(this, weak_from_this().lock(), run);
    return run;
}

QCoro::Task<> AccountSyncRuns::doRunSync()
{
    if (!signedIn() || !sync_) {
        co_return;
    }
    if (!vault_->isUnlocked()) {
        deferred_ = true;
        co_return;
    }
    if (network_ && !network_->online().value()) {
        syncStatus_.set(SyncStatus::offline);
        co_return;
    }
    std::weak_ptr<bool> alive = alive_;
    syncStatus_.set(SyncStatus::syncing);
    bool retry = false;
    try {
        if (co_await vaultMatchesAccount()) {
            co_await sync_->run();
            if (afterExchange) {
                co_await afterExchange();
            }
            retryCount_ = 0;
            AccountState::Changes synced;
            synced.lastSyncedAt = nowUtc();
            co_await session_->writeState(session_->current().copyWith(synced));
            if (signedIn()) {
                syncStatus_.set(SyncStatus::idle);
                syncErrorCode_.set(std::nullopt);
                syncErrorDetail_.set(std::nullopt);
            }
        }
    } catch (const AccountException& e) {
        if (alive.lock() && signedIn()) {
            const QString line = reportSyncFailure(QStringLiteral("account:") + e.code(), e);
            if (e.is(AccountError::network)) {
                syncStatus_.set(SyncStatus::offline);
                syncErrorCode_.set(std::nullopt);
                retry = true;
            } else {
                syncStatus_.set(SyncStatus::error);
                syncErrorCode_.set(e.code());
                retry = !e.is(AccountError::validationFailed) && !e.is(AccountError::payloadTooLarge)
                        && e.code() != QLatin1String("quota_exceeded");
            }
            syncErrorDetail_.set(line);
        }
    } catch (const VaultException& e) {
        if (alive.lock()) {
            if (e.is(VaultError::locked) || !vault_->isUnlocked()) {
                // The vault was locked (or went away) under the run: it runs again after the unlock.
                deferred_ = true;
            } else {
                // The vault could not keep what the run brought (a full disk, a folder that cannot
                // be written): the run failed, and says why; what it pulled was taken back, and the
                // retry pulls it again once there may be room.
                syncErrorDetail_.set(reportSyncFailure(QStringLiteral("vault:") + e.code(), e));
                if (signedIn()) {
                    syncStatus_.set(SyncStatus::error);
                    syncErrorCode_.set(e.code());
                    retry = true;
                }
            }
        }
    } catch (const std::exception& e) {
        if (alive.lock()) {
            syncErrorDetail_.set(reportSyncFailure(QStringLiteral("unexpected"), e));
            if (signedIn()) {
                syncStatus_.set(SyncStatus::error);
                syncErrorCode_.set(QStringLiteral("unexpected"));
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
    if (deferred_ && signedIn() && vault_->isUnlocked()) {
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
    std::weak_ptr<bool> alive = alive_;
    retry_ = clock_->schedule(std::chrono::seconds(seconds), [this, alive] {
        if (alive.lock()) {
            runSync();
        }
    });
}

QCoro::Task<bool> AccountSyncRuns::vaultMatchesAccount()
{
    if (!session_->userId()) {
        const Json account = co_await client_->get(QStringLiteral("/account"));
        session_->setUserId(account_wire::userIdOf(account));
        if (!session_->userId()) {
            co_return true;
        }
    }
    const QString id = *session_->userId();
    const VaultDocument* document = vault_->document();
    if (document != nullptr && document->accountId && *document->accountId != id) {
        syncStatus_.set(SyncStatus::error);
        syncErrorCode_.set(enumNameQ(AccountError::deviceOtherAccount));
        co_return false;
    }
    if (document != nullptr && !document->accountId) {
        const std::optional<QString> email = session_->state() ? session_->state()->email : std::nullopt;
        co_await vault_->bindAccount(id, email);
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
        const SyncStatus sync = syncStatus_.value();
        if (sync == SyncStatus::offline || sync == SyncStatus::error) {
            retryCount_ = 0;
            scheduleSync(true);
        }
    } else if (signedIn()) {
        syncStatus_.set(SyncStatus::offline);
    }
}

void AccountSyncRuns::handleVaultStatus(VaultStatus status)
{
    if (status == VaultStatus::unlocked && (deferred_ || signedIn())) {
        deferred_ = false;
        scheduleSync(true);
    }
}

QString AccountSyncRuns::reportSyncFailure(const QString& label, const std::exception& error)
{
    const QString line = syncFailureLine(label, error);
    if (errorOutput) {
        errorOutput(QStringLiteral("Quillmere sync failed ") + line);
    }
    return line;
}

} // namespace qm
