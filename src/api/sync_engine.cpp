/*
 * Runs a sync as rounds of pull, then push, over the vault's document, and stops early once no row
 * is dirty. Pulled rows go through applyRemote; there and in the push, a row that differs on both
 * sides goes to resolveConflict, which leaves the row clean when the server's version wins and
 * dirty when the local one does, so that a later push sends it. After each server answer the code
 * calls resumeOnDocument and fetches the document again before touching a row. Ids of changed
 * content gather in touched_ until recacheTouched hands them to the vault, and the former rows
 * gather in rollback_ until the save at the end of run takes them.
 */
#include "api/sync_engine.h"

#include "core/contracts/json_fields.h"
#include "core/crypto/json_numbers.h"
#include "vault/codecs.h"
#include "vault/conflict_copy.h"
#include "vault/local_vault.h"

#include <algorithm>

namespace qm {

namespace {

// A row as a server answer describes it.
struct ServerRow {
    qint64 revision = 0;
    bool deleted = false;
    std::optional<QString> blob;
};

ServerRow serverRowOf(const Json& object)
{
    ServerRow row;
    if (const Json* revision = json::find(object, "revision")) {
        // A missing or unreadable revision reads as 0, the number that elsewhere marks a row the
        // server never saw.
        row.revision = jsonIntegerPart(*revision).value_or(0);
    }
    row.deleted = json::trueOnly(object, "deleted");
    row.blob = json::text(object, "blob");
    return row;
}

// The elements of a list member; absent or of another type counts as empty.
const Json& listOf(const Json& object, const char* key)
{
    // Static because a reference is returned: a local array would be gone before the caller's loop
    // reads it. A list that is found lives inside `object`, which therefore has to outlive the
    // loop.
    static const Json empty = Json::array();
    const Json* list = json::find(object, key);
    return list != nullptr && list->is_array() ? *list : empty;
}

// Both tombstones, or neither and the same sealed text.
bool sameVersion(bool deletedA, const std::optional<QString>& blobA, bool deletedB, const std::optional<QString>& blobB)
{
    // Blobs of two tombstones are not compared. Live rows are compared by sealed text without
    // opening them, so a difference here does not prove that the contents differ; resolveConflict
    // opens both to find out.
    return deletedA == deletedB && (deletedA || blobA == blobB);
}

bool anyDirty(const VaultDocument& document)
{
    return std::any_of(document.items.begin(), document.items.end(), [](const auto& entry) { return entry.second.dirty; });
}

// What was sent of one row, to tell whether the row changed while its push was on its way.
struct SentRow {
    QString id;
    bool deleted = false;
    std::optional<QString> blob;
};

} // namespace

QString SyncReport::toString() const
{
    return QStringLiteral("SyncReport(pulled=%1, pushed=%2, conflicts=%3, merged=%4, rounds=%5)")
        .arg(pulled)
        .arg(pushed)
        .arg(conflicts)
        .arg(merged)
        .arg(rounds);
}

SyncEngine::SyncEngine(std::shared_ptr<ApiClient> client, std::shared_ptr<LocalVault> vault, QString conflictSuffix)
    : client_(std::move(client)), vault_(std::move(vault)), conflictSuffix_(std::move(conflictSuffix))
{
}

VaultDocument& SyncEngine::document() const
{
    VaultDocument* document = vault_->document();
    if (document == nullptr || !vault_->isUnlocked()) {
        throw VaultException(VaultError::locked);
    }
    return *document;
}

QCoro::Task<> SyncEngine::resumeOnDocument()
{
    co_await vault_->documentFree();
    // Compared after the wait, not before it: the change being waited for may be the very one that
    // moves the epoch.
    if (vault_->syncEpoch() != runEpoch_) {
        throw VaultException(VaultError::locked, QStringLiteral("the rows were replaced during the sync"));
    }
}

// Has to run before the row is altered, inserted or removed, because only the first call for an id
// records anything. An id without a row is recorded with nullopt, so the rollback can tell an
// added row from a changed one.
void SyncEngine::changing(const QString& id)
{
    if (kept_.contains(id)) {
        return;
    }
    kept_.insert(id);
    const StoredItem* row = document().items.find(id);
    rollback_->rows.emplace_back(id, row ? std::optional<StoredItem>(*row) : std::nullopt);
}

void SyncEngine::recacheTouched()
{
    if (!touched_.isEmpty()) {
        vault_->recacheRows(std::exchange(touched_, {}));
    }
}

QCoro::Task<SyncReport> SyncEngine::run()
{
    co_await vault_->documentFree();
    // Called only for its check, so a locked vault ends the run before any of its state is set up.
    document();
    runEpoch_ = vault_->syncEpoch();
    // A run that ended with an exception leaves its lists behind; they must not leak into this
    // one.
    touched_.clear();
    kept_.clear();
    rollback_.emplace();
    // The cursor has to go back together with the rows. If it stayed ahead of restored rows, the
    // next pull would ask only for later revisions and miss them.
    rollback_->syncCursor = document().syncCursor;
    rollback_->lastSyncedAt = document().lastSyncedAt;
    SyncReport report;
    bool changed = false;
    // Another round is needed when a push meets a conflict: a local winner stays dirty on a new
    // base, and a conflict copy is a new dirty row. Rows still dirty after the last round wait for
    // the next run.
    for (int round = 0; round < kMaxRounds; ++round) {
        ++report.rounds;
        if (co_await pull(report)) {
            changed = true;
        }
        if (!anyDirty(document())) {
            break;
        }
        if (co_await push(report)) {
            changed = true;
        }
        if (!anyDirty(document())) {
            break;
        }
    }
    document().lastSyncedAt = now();
    // A save that fails takes the run back: what is listed stays what the file holds.
    SyncRollback rollback = std::move(*std::exchange(rollback_, std::nullopt));
    if (changed) {
        co_await vault_->commitRows(std::move(rollback));
    } else {
        // Even with no row changed, the sync time and perhaps the cursor are new and have to be
        // saved.
        co_await vault_->saveDocument(std::move(rollback));
    }
    co_return report;
}

QCoro::Task<bool> SyncEngine::pull(SyncReport& report)
{
    bool changed = false;
    // Advanced locally and stored only when the loop ends, so a pull that fails between pages
    // leaves the document's cursor where it was and the same pages are asked for again.
    qint64 cursor = document().syncCursor;
    for (;;) {
        const ApiQuery query{{QStringLiteral("since"), QString::number(cursor)},
                             {QStringLiteral("limit"), QString::number(kPageSize)}};
        const Json page = co_await client_->get(QStringLiteral("/vault/items"), query);
        co_await resumeOnDocument();
        VaultDocument& doc = document();
        const qint64 before = cursor;
        int count = 0;
        for (const Json& item : listOf(page, "items")) {
            const std::optional<QString> id = json::text(item, "id");
            if (!id) {
                continue;
            }
            const ServerRow row = serverRowOf(item);
            if (applyRemote(*id, row.revision, row.deleted, row.blob, report)) {
                changed = true;
            }
            // The highest revision counts, so the order within a page does not matter. From cursor
            // 40, a page with revisions 43 and 41 makes the next request ask since 43. Rows that
            // applyRemote left alone move it too.
            cursor = std::max(cursor, row.revision);
            ++count;
        }
        // Has to come before the next request, because the rows may be edited during that wait.
        recacheTouched();
        if (!json::trueOnly(page, "has_more")) {
            // The last page may name a revision beyond its items: with items up to 43 and a vault
            // revision of 45, the cursor becomes 45.
            if (const Json* revision = json::find(page, "vault_revision")) {
                cursor = std::max(cursor, jsonIntegerPart(*revision).value_or(0));
            }
            doc.syncCursor = cursor;
            break;
        }
        // An empty page, or one that does not move the cursor, would be asked for again forever.
        if (count == 0 || cursor == before) {
            doc.syncCursor = cursor;
            break;
        }
    }
    co_return changed;
}

// Returns whether the document changed, which decides how run saves it. An unknown row is added, a
// clean row follows the server, and a dirty row is compared before anything is overwritten.
bool SyncEngine::applyRemote(const QString& id, qint64 revision, bool deleted, const std::optional<QString>& blob,
                             SyncReport& report)
{
    VaultDocument& doc = document();
    changing(id);
    StoredItem* row = doc.items.find(id);
    if (row == nullptr) {
        // A tombstone for a row this device never had leaves nothing to remove, so it is not
        // stored.
        if (deleted) {
            return false;
        }
        doc.items.insert(id, StoredItem{id, revision, revision, false, false, blob});
        touched_ << id;
        ++report.pulled;
        return true;
    }
    if (!row->dirty) {
        // Any other revision replaces a clean row, a lower one included, since there is no local
        // edit to lose.
        if (row->revision == revision) {
            return false;
        }
        row->revision = revision;
        row->baseRevision = revision;
        row->deleted = deleted;
        row->blob = deleted ? std::nullopt : blob;
        touched_ << id;
        ++report.pulled;
        return true;
    }
    // The server still holds the version the local edit started from, so there is no conflict and
    // the push will send the edit. With base 7, an incoming 7 stops here while a 9 means someone
    // else changed the row.
    if (revision == row->baseRevision) {
        return false;
    }
    // Both sides arrived at the same version, so only the bookkeeping is updated. The content
    // stays as it is, hence no entry in touched_ and no count in the report.
    if (sameVersion(row->deleted, row->blob, deleted, blob)) {
        row->revision = revision;
        row->baseRevision = revision;
        row->dirty = false;
        return true;
    }
    resolveConflict(*row, revision, deleted, blob, report);
    return true;
}

// Settles a row changed on both sides. It may insert a conflict copy, which can move rows in
// memory, so callers must not use `row` or other pointers into the items afterwards.
void SyncEngine::resolveConflict(StoredItem& row, qint64 revision, bool deleted, const std::optional<QString>& blob,
                                 SyncReport& report)
{
    const auto localWins = [&] {
        // Taking the server's revision as the base makes the next push count as an edit of that
        // version. An edit made on base 5 against server revision 8 is sent again with base 8
        // instead of meeting the same conflict.
        row.baseRevision = revision;
        row.dirty = true;
    };
    const auto serverWins = [&] {
        touched_ << row.id;
        row.revision = revision;
        row.baseRevision = revision;
        row.deleted = deleted;
        row.blob = deleted ? std::nullopt : blob;
        row.dirty = false;
    };
    if (row.deleted && deleted) {
        serverWins();
        return;
    }
    if (deleted || row.deleted) {
        // An edit beats a deletion on either side.
        if (deleted) {
            localWins();
        } else {
            serverWins();
        }
        ++report.conflicts;
        return;
    }
    const std::optional<Json> server = openOrNull(row.id, blob);
    const std::optional<Json> local = openOrNull(row.id, row.blob);
    // A version that cannot be opened loses to one that can. If neither opens, the first test
    // decides and the local row stays. No copy is made in either case.
    if (!server || !local) {
        if (!server) {
            localWins();
        } else {
            serverWins();
        }
        ++report.conflicts;
        return;
    }
    const bool equal = VaultItemCodec::structurallyEqual(*local, *server);
    // The comparison is strict, so equal times leave the local version as the winner.
    const bool serverIsNewer = VaultItemCodec::updatedAtOf(*local) < VaultItemCodec::updatedAtOf(*server);
    const Json loser = serverIsNewer ? *local : *server;
    // Copied before a winner is applied, because serverWins overwrites the row's blob that would
    // be read here.
    const std::optional<QString> loserBlob = serverIsNewer ? row.blob : blob;
    const QString id = row.id; // the copy's row may move `row`
    if (serverIsNewer) {
        serverWins();
    } else {
        localWins();
    }
    // With equal contents nothing is lost, so the row counts as merged and gets no copy.
    if (equal) {
        ++report.merged;
        return;
    }
    ++report.conflicts;
    keepConflictCopy(id, loserBlob, loser);
}

void SyncEngine::keepConflictCopy(const QString& id, const std::optional<QString>& losingBlob, const Json& envelope)
{
    // A version this program cannot read is not copied; the winner stands.
    const std::optional<VaultItem> copy = ConflictCopies::copyOf(id, losingBlob, envelope, conflictSuffix_);
    if (!copy) {
        return;
    }
    const QString copyId = itemId(*copy);
    if (document().items.contains(copyId)) {
        return; // kept already (a tombstone too: the user deleted that copy)
    }
    // Sealed under the copy's own id, since openOrNull later opens each row with the id it is
    // stored under.
    const QString blob = vault_->sealEnvelope(copyId, VaultItemCodec::encode(*copy));
    changing(copyId);
    // Revision 0 and dirty make the copy a new row for the server. One made during the pull goes
    // out in the same round's push; one made during the push is not in the list of ids already
    // gathered and waits for the next round.
    document().items.insert(copyId, StoredItem{copyId, 0, 0, false, true, blob});
    touched_ << copyId;
}

std::optional<Json> SyncEngine::openOrNull(const QString& id, const std::optional<QString>& blob) const
{
    if (!blob) {
        return std::nullopt;
    }
    try {
        // A failure to open becomes an empty result, so one unreadable row is settled by
        // resolveConflict instead of ending the whole run.
        return vault_->openEnvelope(id, *blob);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Gathers ids first and looks each row up again for its batch, because pointers to rows would not
// survive the waits between batches.
QCoro::Task<bool> SyncEngine::push(SyncReport& report)
{
    bool changed = false;
    QStringList dirty;
    {
        VaultDocument& doc = document();
        // Removed after the loop, as removing rows while walking the items would disturb the
        // iteration.
        QStringList dropped;
        for (const auto& [id, row] : doc.items) {
            if (!row.dirty) {
                continue;
            }
            // A deletion of a row the server never saw has nothing to tell it.
            if (row.deleted && row.baseRevision == 0) {
                dropped << id;
            } else {
                dirty << id;
            }
        }
        for (const QString& id : dropped) {
            changing(id);
            doc.items.remove(id);
            changed = true;
        }
    }
    // With 250 dirty rows and batches of 100 the starts are 0, 100 and 200, and the inner limit
    // cuts the last batch to 50.
    for (qsizetype start = 0; start < dirty.size(); start += kBatchSize) {
        std::vector<SentRow> sent;
        Json items = Json::array();
        {
            VaultDocument& doc = document();
            for (qsizetype i = start; i < std::min(dirty.size(), start + kBatchSize); ++i) {
                const StoredItem* row = doc.items.find(dirty[i]);
                // During an earlier batch's wait the row may have been removed or become clean.
                if (row == nullptr || !row->dirty) {
                    continue;
                }
                Json out = Json::object();
                out["id"] = row->id.toStdString();
                out["base_revision"] = row->baseRevision;
                out["deleted"] = row->deleted;
                if (!row->deleted) {
                    out["blob"] = row->blob.value_or(QString()).toStdString();
                }
                items.push_back(std::move(out));
                // A copy of what goes out, because the row itself can be edited before the answer
                // arrives.
                sent.push_back(SentRow{row->id, row->deleted, row->blob});
            }
        }
        if (sent.empty()) {
            continue;
        }
        Json body = Json::object();
        body["items"] = std::move(items);
        const Json answer = co_await client_->post(QStringLiteral("/vault/items"), std::move(body), true);
        co_await resumeOnDocument();
        VaultDocument& doc = document();
        for (const Json& result : listOf(answer, "results")) {
            const std::optional<QString> id = json::text(result, "id");
            const auto wasSent = std::find_if(sent.begin(), sent.end(), [&](const SentRow& s) { return id && s.id == *id; });
            StoredItem* row = id ? doc.items.find(*id) : nullptr;
            // The row may be gone by now, and results for ids that were not in this batch are
            // ignored.
            if (row == nullptr || wasSent == sent.end()) {
                continue;
            }
            changing(*id);
            // Any status other than the two below changes nothing: the row stays dirty and a later
            // round sends it again.
            const std::optional<QString> status = json::text(result, "status");
            if (status == QLatin1String("ok")) {
                // Say text A was sent and the row was edited to B meanwhile. An "ok" with revision
                // 12 sets both revisions to 12 but leaves the row dirty, so B goes out next on
                // base 12.
                const qint64 revision = serverRowOf(result).revision;
                row->revision = revision;
                row->baseRevision = revision;
                // Content changed while the push was on its way is newer than what was acknowledged.
                row->dirty = !sameVersion(row->deleted, row->blob, wasSent->deleted, wasSent->blob);
                ++report.pushed;
                changed = true;
            } else if (status == QLatin1String("conflict")) {
                const Json* server = json::find(result, "server");
                if (server != nullptr && server->is_object()) {
                    const ServerRow remote = serverRowOf(*server);
                    // The server already holds exactly this version, so it counts as pushed, not
                    // as a conflict.
                    if (sameVersion(row->deleted, row->blob, remote.deleted, remote.blob)) {
                        row->revision = remote.revision;
                        row->baseRevision = remote.revision;
                        row->dirty = false;
                        ++report.pushed;
                    } else {
                        resolveConflict(*row, remote.revision, remote.deleted, remote.blob, report);
                    }
                } else {
                    // The conflict came without a server row, so the row starts over as one the
                    // server never saw: a live row is sent with base 0, and a tombstone is dropped
                    // by the next push.
                    row->baseRevision = 0;
                    row->dirty = true;
                }
                changed = true;
            }
        }
        recacheTouched();
        // The cursor moves only in the pull: "vault_revision" here may count rows that other
        // devices pushed meanwhile, which this device has not pulled yet.
    }
    co_return changed;
}

} // namespace qm
