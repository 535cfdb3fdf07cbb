#pragma once

// Exchanges the vault's sealed rows with the account server: pulls what changed since the cursor,
// pushes local changes in batches, and settles conflicts here, where the items can be opened. A
// losing version survives as a copy of the item marked with the conflict suffix.

#include "api/api_client.h"
#include "core/contracts/vault_items.h"
#include "core/json.h"
#include "core/utc_time.h"
#include "vault/local_vault.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace qm {

struct SyncReport {
    int pulled = 0;
    int pushed = 0;
    int conflicts = 0;
    int merged = 0;
    int rounds = 0;

    QString toString() const;
    friend bool operator==(const SyncReport&, const SyncReport&) = default;
};

class SyncEngine {
public:
    static constexpr int kPageSize = 500;
    static constexpr int kBatchSize = 100;
    static constexpr int kMaxRounds = 4;

    SyncEngine(std::shared_ptr<ApiClient> client, std::shared_ptr<LocalVault> vault,
               QString conflictSuffix = kConflictSuffix);

    // One run. VaultException "locked" without an unlocked vault; server failures pass on.
    QCoro::Task<SyncReport> run();

    // The clock of the last-sync time; replaceable in tests.
    std::function<UtcTime()> now = nowUtc;

private:
    // The vault's document, again after every wait: the vault may have been locked or wiped.
    VaultDocument& document() const;
    // After every wait on the server: waits until no whole-document change of the vault is under
    // way, and ends the run when the rows' sync state was replaced meanwhile (a reset, a sign-in):
    // what it pulled or pushed no longer matches the rows. The account service runs it again.
    QCoro::Task<> resumeOnDocument();
    // The items follow the rows changed since the last wait, before anyone can edit them.
    void recacheTouched();
    // Keeps the row `id` as it is before this run first changes it, for the rollback.
    void changing(const QString& id);
    QCoro::Task<bool> pull(SyncReport& report);
    bool applyRemote(const QString& id, qint64 revision, bool deleted, const std::optional<QString>& blob,
                     SyncReport& report);
    QCoro::Task<bool> push(SyncReport& report);
    void resolveConflict(StoredItem& row, qint64 revision, bool deleted, const std::optional<QString>& blob,
                         SyncReport& report);
    void keepConflictCopy(const QString& id, const std::optional<QString>& losingBlob, const Json& envelope);
    std::optional<Json> openOrNull(const QString& id, const std::optional<QString>& blob) const;

    std::shared_ptr<ApiClient> client_;
    std::shared_ptr<LocalVault> vault_;
    QString conflictSuffix_;
    qint64 runEpoch_ = 0;
    QStringList touched_; // rows changed since the last wait
    // What the run changed, as it was before: put back when the run's save fails.
    std::optional<SyncRollback> rollback_;
    QSet<QString> kept_; // the rows `rollback_` holds
};

} // namespace qm
