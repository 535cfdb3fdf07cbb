/*
 * Keeps a document of sealed rows and, while a vault key is held, a cache of the decoded items
 * that readers use. Creating a vault or unlocking it supplies the key; an unlock then rebuilds the
 * cache from the rows, and locking drops key and cache but leaves the rows. Edits wait for a
 * running document replacement, change row and cache together, save, and only then raise the
 * revision; a VaultException from the save takes the rows back. Nearly everything is a coroutine,
 * so after a co_await the vault may be locked, hold another document or be gone, and the guards
 * are checked again for that reason.
 */
#include "vault/local_vault.h"

#include "core/contracts/exceptions.h"
#include "core/contracts/json_fields.h"
#include "core/contracts/settings_item_data.h"
#include "core/crypto/bytes.h"
#include "core/crypto/recovery_key.h"
#include "core/crypto/sealed_blob.h"
#include "keys/ssh_keychain.h"
#include "vault/codecs.h"
#include "vault/conflict_copy.h"
#include "vault/vault_ids.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <exception>

namespace qm {

Q_LOGGING_CATEGORY(lcVaultSettings, "qm.vault.settings")

namespace {

// openWrapped and usableQuickKey reject a key of any other length, so changing this number would
// shut out every vault whose stored key has 32 bytes.
constexpr std::size_t kVaultKeyBytes = 32;
constexpr std::size_t kSaltBytes = 16;

[[noreturn]] void notCreated()
{
    throw VaultException(VaultError::locked, QStringLiteral("vault not created"));
}

// A host receives its per-device last connection time from the document's local state.
VaultItem withLocalState(VaultItem item, const VaultDocument& document)
{
    // The map is the only source of the cached time: whatever the item brought along is
    // overwritten, with nullopt when the host has no entry.
    if (auto* host = std::get_if<HostItem>(&item)) {
        const UtcTime* at = document.lastConnectedAt.find(host->id);
        host->lastConnectedAt = at ? std::optional<UtcTime>(*at) : std::nullopt;
    }
    return item;
}

} // namespace

QString LocalVault::base64Of(const SecretBytes& bytes)
{
    QByteArray copy = bytes.toByteArray();
    QString text = QString::fromLatin1(copy.toBase64());
    // The byte array is a second plain copy of the secret, so it is wiped as soon as it is
    // encoded.
    wipe(copy);
    return text;
}

// Opens the wrapped vault key: a wrong key is a wrong password; a damaged blob keeps its own code.
SecretBytes LocalVault::openWrapped(const SecretBytes& wrapKey, const QString& wrapped, QStringView label)
{
    SecretBytes key;
    try {
        key = SealedBlob::open(wrapKey, wrapped, label);
    } catch (const SealException& e) {
        if (e.is(SealError::wrongKey)) {
            throw VaultException(VaultError::wrongPassword);
        }
        throw VaultException(e.code());
    }
    // A blob can open correctly and still hold something else. A result of 16 bytes, for instance,
    // is reported as corrupted instead of being used as a key.
    if (key.size() != kVaultKeyBytes) {
        throw VaultException(VaultError::corrupted, QStringLiteral("vault key length"));
    }
    return key;
}

VaultClock VaultClock::system()
{
    VaultClock clock;
    clock.startTimer = [](std::chrono::milliseconds delay, std::function<void()> fire) {
        auto* timer = new QTimer();
        timer->setSingleShot(true);
        // Qt keeps such a timer only to about a second, which is enough for the auto-lock delay
        // counted in whole minutes.
        timer->setTimerType(Qt::VeryCoarseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, fire = std::move(fire)] {
            // Deletion is deferred to the event loop, so the timer and the captured callback still
            // exist while fire() runs, even if the callback cancels the subscription.
            timer->deleteLater();
            fire();
        });
        timer->start(delay);
        // The pointer turns null once the timer is deleted, so cancelling long after it fired does
        // nothing.
        QPointer<QTimer> guard(timer);
        return Subscription([guard] {
            if (guard) {
                guard->stop();
                guard->deleteLater();
            }
        });
    };
    return clock;
}

LocalVault::LocalVault(QString deviceName, std::shared_ptr<SecureQuickUnlockStore> quickUnlock, QString promptReason,
                       std::shared_ptr<FileVaultStore> store, VaultClock clock)
    : store_(std::move(store)), quickUnlock_(std::move(quickUnlock)), deviceName_(std::move(deviceName)),
      promptReason_(std::move(promptReason)), clock_(std::move(clock))
{
    // Each missing part of the clock is filled in by itself, so a caller can replace just the time
    // source or just the timer.
    if (!clock_.now) {
        clock_.now = nowUtc;
    }
    if (!clock_.startTimer) {
        clock_.startTimer = VaultClock::system().startTimer;
    }
}

// The flag is cleared before anything else: a coroutine that resumes after its save holds its own
// reference to it and throws in requireAlive instead of touching members.
LocalVault::~LocalVault()
{
    *alive_ = false;
    autoLockTimer_.cancel();
    dropKey();
    // A change whose save is still queued is written before the vault goes.
    store_->flush();
}

QCoro::Task<> LocalVault::init()
{
    // Has to finish before the other methods are of use, because requireDocument throws until a
    // document is loaded. An empty result means no vault has been created yet.
    document_ = co_await store_->load();
    status_.set(document_ ? VaultStatus::locked : VaultStatus::uninitialized);
}

// --- Guards and bookkeeping --------------------------------------------------------------------

void LocalVault::requireDocument() const
{
    if (!document_) {
        notCreated();
    }
}

void LocalVault::requireKey() const
{
    // The key alone does not prove an unlocked vault: becomeUnlocked sets it while the status is
    // still unlocking, and edits are refused until the cache and the legacy ids are dealt with.
    // put() tests only the key, so it also works during that phase.
    if (status_.value() != VaultStatus::unlocked || !vaultKey_ || !document_) {
        throw VaultException(VaultError::locked);
    }
}

void LocalVault::bumpRevision()
{
    revision_.set(revision_.value() + 1);
}

void LocalVault::notifyLocalChange()
{
    if (onLocalChange) {
        onLocalChange();
    }
}

QCoro::Task<> LocalVault::save()
{
    requireDocument();
    // Copied into the coroutine frame, because reading alive_ after the wait would already touch a
    // vault that may have been destroyed.
    const auto alive = alive_;
    auto saved = store_->save(*document_);
    co_await std::move(saved);
    requireAlive(alive);
    // Reached only after a successful write, so settings that undoRows is about to take back are
    // not remembered as being in force.
    rememberSettingsInForce();
}

void LocalVault::requireAlive(const std::shared_ptr<bool>& alive)
{
    if (!*alive) {
        // The vault went away while its file was written: nothing of it is left to update.
        throw VaultException(VaultError::locked, QStringLiteral("vault closed"));
    }
}

QCoro::Task<> LocalVault::documentFree()
{
    const auto gate = documentGate_;
    // A loop rather than one wait, since another replacement may have begun between the event
    // firing and this coroutine resuming.
    while (gate->replacing) {
        // The event is copied because the next DocumentReplacement assigns a new one to gate->free
        // while waiters may still hang on the old one.
        OnceEvent free = gate->free;
        co_await free;
    }
}

// Closes the gate for the lifetime of the object, so it opens again on every way out of the scope,
// exceptions included. The flag is no counter: two replacements must not overlap, or the first to
// end would open the gate for both.
LocalVault::DocumentReplacement::DocumentReplacement(std::shared_ptr<DocumentGate> gate) : gate_(std::move(gate))
{
    gate_->replacing = true;
    gate_->free = OnceEvent();
}

LocalVault::DocumentReplacement::~DocumentReplacement()
{
    // Cleared before the event fires, so a waiter resumed from within fire() finds the gate open
    // and leaves its loop.
    gate_->replacing = false;
    gate_->free.fire();
}

// The new document is written first and taken over only afterwards, so a failed save leaves memory
// on the old one. Neither the gate nor the cache is handled here; both are up to the caller.
QCoro::Task<> LocalVault::replaceDocument(VaultDocument next)
{
    const auto alive = alive_;
    auto saved = store_->save(next);
    co_await std::move(saved);
    requireAlive(alive);
    document_ = std::move(next);
}

// Does nothing without a key, so the destructor, locking and a failed unlock can call it without
// checking first.
void LocalVault::dropKey()
{
    if (vaultKey_) {
        vaultKey_->clear();
        vaultKey_.reset();
    }
}

void LocalVault::cancelAutoLock()
{
    autoLockTimer_.cancel();
}

// --- Items -------------------------------------------------------------------------------------

std::shared_ptr<const SettingsItem> LocalVault::settings() const
{
    // While the stored settings row is unreadable, the values in force take precedence over
    // whatever the cache holds for it.
    if (settingsInForce_ && unreadable_.contains(VaultIds::settingsId())) {
        return settingsInForce_;
    }
    if (const ItemPtr* fixed = cache_.find(VaultIds::settingsId())) {
        if (auto settings = kindOf<SettingsItem>(*fixed)) {
            return settings;
        }
    }
    // Falls back to a settings item under any other id when the fixed id holds none.
    for (const auto& [id, item] : cache_) {
        if (auto settings = kindOf<SettingsItem>(item)) {
            return settings;
        }
    }
    return nullptr;
}

// Zero stands both for missing settings and for no auto-lock; the callers act only on values above
// zero.
int LocalVault::autoLockMinutes() const
{
    const auto current = settings();
    return current ? current->autoLockMinutes : 0;
}

QString LocalVault::newId()
{
    return VaultIds::random();
}

std::vector<VaultRepository::ItemPtr> LocalVault::all() const
{
    std::vector<ItemPtr> items;
    items.reserve(static_cast<std::size_t>(cache_.size()));
    for (const auto& [id, item] : cache_) {
        items.push_back(item);
    }
    return items;
}

VaultRepository::ItemPtr LocalVault::find(const QString& id) const
{
    const ItemPtr* item = cache_.find(id);
    return item ? *item : nullptr;
}

// Needs a document, which callers must have checked. Every call makes a new immutable item, so
// pointers handed out earlier by find() or all() keep showing the old state.
VaultRepository::ItemPtr LocalVault::cacheEntry(VaultItem item) const
{
    return std::make_shared<const VaultItem>(withLocalState(std::move(item), *document_));
}

// Changes memory only: the row is marked dirty and the cache updated, but the caller still has to
// save and must have taken its undo record before.
void LocalVault::put(const VaultItem& item)
{
    requireDocument();
    if (!vaultKey_) {
        throw VaultException(VaultError::locked);
    }
    const QString& id = itemId(item);
    // Sealing comes before any change to the row, so a failure here leaves row and cache as they
    // were. The id is part of the seal and must be given again to open the blob.
    const QString blob = SealedBlob::sealJson(*vaultKey_, VaultItemCodec::encode(item), SealAad::item(id));
    // An existing row keeps its baseRevision, and a deleted one comes back to life. Callers
    // correct the base afterwards through keepBase.
    if (StoredItem* row = document_->items.find(id)) {
        row->blob = blob;
        row->deleted = false;
        row->dirty = true;
    } else {
        document_->items.insert(id, StoredItem{id, 0, 0, false, true, blob});
    }
    cache_.insert(id, cacheEntry(item));
}

QCoro::Task<> LocalVault::upsert(ItemPtr item)
{
    if (!item) {
        throw std::invalid_argument("upsert of no item");
    }
    co_await upsertItem(*item, true);
}

// A snapshot for comparing the row before and after a wait. A deleted row counts as existing with
// no blob, which differs from a row that was never there.
LocalVault::SeenRow LocalVault::seenRow(const QString& id) const
{
    const StoredItem* row = document_ ? document_->items.find(id) : nullptr;
    return row ? SeenRow{true, row->baseRevision, row->blob} : SeenRow{};
}

// Gives the row the base it had when the edit began, so it does not claim to build on content the
// edit never saw. Example: the edit starts at base 5 with blob A and a sync brings base 7 with
// blob B during the wait; the base goes back to 5. If only the base moved from 5 to 6 and the blob
// is still A, 6 stays.
void LocalVault::keepBase(const QString& id, const SeenRow& seen, const SeenRow& before)
{
    StoredItem* row = document_->items.find(id);
    // The same content under other revisions is this device's own push acknowledged meanwhile.
    if (row == nullptr || (seen.existed == before.existed && seen.blob == before.blob)) {
        return;
    }
    row->baseRevision = seen.existed ? seen.baseRevision : 0;
}

// editedFrom is the item the editor started from. When it is null no comparison is made, and the
// save behaves like upsert.
QCoro::Task<EditSaveResult> LocalVault::saveEdit(ItemPtr edited, ItemPtr editedFrom)
{
    if (!edited) {
        throw std::invalid_argument("save of no item");
    }
    const EditSaveResult result = co_await upsertItem(*edited, true, std::move(editedFrom));
    co_return result;
}

// Compares the item now cached with the one the edit started from. If they differ, the current one
// is put aside as a conflict copy before the caller overwrites it. An empty result means nothing
// had to be kept: no readable current item, the same content, or a copy the user has deleted.
EditSaveResult LocalVault::keepUnseenVersion(const QString& id, const VaultItem& editedFrom)
{
    const ItemPtr current = find(id);
    const StoredItem* row = document_->items.find(id);
    if (!current || row == nullptr || !row->blob
        || VaultItemCodec::structurallyEqual(VaultItemCodec::encode(*current), VaultItemCodec::encode(editedFrom))) {
        return {};
    }
    const Json envelope = SealedBlob::openJson(*vaultKey_, *row->blob, SealAad::item(id));
    const std::optional<VaultItem> copy = ConflictCopies::copyOf(id, row->blob, envelope, kConflictSuffix);
    if (!copy) {
        return {};
    }
    if (const StoredItem* kept = document_->items.find(itemId(*copy))) {
        // That version was kept before (it lost to another save or a sync); once the user deleted
        // the copy, it is not brought back.
        if (kept->deleted) {
            return {};
        }
    } else {
        put(*copy);
    }
    // Filled in for a copy that was already there as well, so a copy id in the result does not
    // mean that a row was added.
    EditSaveResult result;
    result.keptCopyId = itemId(*copy);
    result.keptCopyLabel = VaultItemCodec::labelOf(*copy).value_or(QString());
    return result;
}

// The common path of all item writes. It takes the item by value because it outlives several waits
// and gets a new timestamp.
QCoro::Task<EditSaveResult> LocalVault::upsertItem(VaultItem item, bool applyQuickUnlock, ItemPtr editedFrom)
{
    // Taken before the wait, so that a row exchanged by a document replacement shows up as a
    // difference from the later snapshot.
    const SeenRow seen = seenRow(itemId(item));
    co_await documentFree();
    // Checked after the wait, not before, because the vault may have been locked or wiped
    // meanwhile. From here to the save there is no further wait, so the row cannot change in
    // between.
    requireKey();
    // A settings row this device cannot read is someone's settings all the same: writing over it
    // would put this device's defaults on every device.
    if (std::holds_alternative<SettingsItem>(item) && unreadable_.contains(itemId(item))) {
        throw VaultException(VaultError::corrupted, QStringLiteral("the stored settings cannot be read"));
    }
    // An edit saved over a version it never saw keeps that version and succeeds it.
    const qsizetype rowsBefore = document_->items.size();
    const EditSaveResult result = editedFrom ? keepUnseenVersion(itemId(item), *editedFrom) : EditSaveResult{};
    const UtcTime now = clock_.now();
    std::visit([now](auto& kind) { kind.updatedAt = now; }, item);
    const VaultItem& stamped = item;
    const SeenRow before = seenRow(itemId(stamped));
    std::vector<RowUndo> undos;
    // The row count tells a copy made just now from one kept earlier: going from 12 to 13 rows
    // means this save added it, while an unchanged 12 means it must survive an undo.
    if (result.keptCopyId && document_->items.size() > rowsBefore) {
        // The copy was made for this save: it goes with it.
        undos.push_back(undoOf(*result.keptCopyId));
        // undoOf ran after the copy was put, so it recorded the copy itself. Emptying row and
        // cached item makes the record say "was not there", and undoRows then removes both.
        undos.back().row.reset();
        undos.back().cached = nullptr;
        changedRow(undos.back());
    }
    undos.push_back(undoOf(itemId(stamped)));
    put(stamped);
    // Once the other version is kept as a copy, the edit may follow it and keeps the row's current
    // base. Otherwise the base from the start of the edit is restored.
    if (!result.keptOtherVersion()) {
        keepBase(itemId(stamped), seen, before);
    }
    // Must come after the last change to the row, keepBase included, because undoRows acts only on
    // a row that still equals this record exactly.
    changedRow(undos.back());
    co_await saveOrUndo(std::move(undos));
    bumpRevision();
    notifyLocalChange();
    // Comes after the save, so a failed save leaves quick unlock alone. If switching it off throws
    // here, the settings are already stored.
    if (applyQuickUnlock) {
        if (const auto* settings = std::get_if<SettingsItem>(&stamped)) {
            co_await applyQuickUnlockMode(settings->quickUnlockMode);
        }
    }
    co_return result;
}

QCoro::Task<> LocalVault::remove(const QString& id)
{
    const SeenRow seen = seenRow(id);
    co_await documentFree();
    requireDocument();
    requireKey();
    StoredItem* row = document_->items.find(id);
    // An unknown id is no error: nothing is saved and no revision is raised.
    if (!row) {
        co_return;
    }
    const SeenRow before = seenRow(id);
    // Taken before the first change, as it holds the blob, the cached item and both per-device
    // entries that the next lines discard.
    std::vector<RowUndo> undos{undoOf(id)};
    // The row stays in the document without content, marked deleted and dirty, so the deletion is
    // itself a change that can be told apart from a row that never existed.
    row->deleted = true;
    row->blob.reset();
    row->dirty = true;
    keepBase(id, seen, before);
    cache_.remove(id);
    document_->lastConnectedAt.remove(id);
    document_->lastPath.remove(id);
    changedRow(undos.back());
    co_await saveOrUndo(std::move(undos));
    bumpRevision();
    notifyLocalChange();
}

// Saves the document and, when that fails with a VaultException, puts the listed rows back before
// passing the exception on.
QCoro::Task<> LocalVault::saveOrUndo(std::vector<RowUndo> undos)
{
    const auto alive = alive_;
    try {
        co_await save();
    } catch (const VaultException&) {
        // requireAlive reports a destroyed vault with a VaultException too, and then there are no
        // rows left to undo.
        if (*alive) {
            undoRows(undos);
        }
        throw;
    }
}

// Records everything an edit of this id can touch; whatever does not exist stays empty in the
// record.
LocalVault::RowUndo LocalVault::undoOf(const QString& id) const
{
    RowUndo undo;
    undo.id = id;
    if (const StoredItem* row = document_ ? document_->items.find(id) : nullptr) {
        undo.row = *row;
    }
    undo.cached = find(id);
    if (document_) {
        if (const UtcTime* at = document_->lastConnectedAt.find(id)) {
            undo.lastConnectedAt = *at;
        }
        if (const HostPath* path = document_->lastPath.find(id)) {
            undo.lastPath = *path;
        }
    }
    return undo;
}

// Notes the row as the edit left it, the counterpart to undoOf, so that an undo can recognise
// whether someone changed it later.
void LocalVault::changedRow(RowUndo& undo) const
{
    const StoredItem* row = document_ ? document_->items.find(undo.id) : nullptr;
    undo.changed = row ? std::optional<StoredItem>(*row) : std::nullopt;
}

void LocalVault::undoRows(const std::vector<RowUndo>& undos)
{
    if (!document_) {
        return;
    }
    bool undone = false;
    QStringList recache;
    // Runs from the newest record to the oldest. If one id was changed from A to B and then to C,
    // undoing C first brings back B, which is what the older record expects to find.
    for (auto it = undos.rbegin(); it != undos.rend(); ++it) {
        const StoredItem* now = document_->items.find(it->id);
        const std::optional<StoredItem> current = now ? std::optional<StoredItem>(*now) : std::nullopt;
        // A later change wins: if this edit wrote B but the row now holds C, it is left alone,
        // since restoring A would lose the newer edit. A row absent both times counts as equal.
        if (current != it->changed) {
            continue;
        }
        if (it->row) {
            document_->items.insert(it->id, *it->row);
        } else {
            document_->items.remove(it->id);
        }
        if (it->recache) {
            recache << it->id;
        } else if (it->cached) {
            cache_.insert(it->id, it->cached);
        } else {
            cache_.remove(it->id);
        }
        if (it->lastConnectedAt) {
            document_->lastConnectedAt.insert(it->id, *it->lastConnectedAt);
        }
        if (it->lastPath) {
            document_->lastPath.insert(it->id, *it->lastPath);
        }
        undone = true;
    }
    if (!recache.isEmpty()) {
        recacheRows(recache);
    } else if (undone) {
        bumpRevision();
    }
}

// Returns nothing both for a deleted row and for one that does not read, so callers that must tell
// them apart test for deletion first, as rebuildCache does.
std::optional<VaultItem> LocalVault::readRow(const SecretBytes& key, const QString& id, const StoredItem& row)
{
    if (row.deleted || !row.blob) {
        return std::nullopt;
    }
    try {
        return VaultItemCodec::decode(id, SealedBlob::openJson(key, *row.blob, SealAad::item(id)));
    } catch (const SealException&) {
        // Sealed under another key (a row from a device with other key material).
    } catch (const VaultException&) {
        // An item kind this version does not know.
    } catch (const Json::exception&) {
        // Opens, but a value has a type no version writes (a faulty client's row).
    }
    return std::nullopt;
}

void LocalVault::rebuildCache()
{
    requireDocument();
    if (!vaultKey_) {
        throw VaultException(VaultError::locked);
    }
    // Has to be read before the cache and the unreadable list are cleared, since settings() looks
    // at both.
    const std::optional<SettingsItem> inForce = settingsNowInForce();
    cache_.clear();
    unreadable_.clear();
    for (const auto& [id, row] : document_->items) {
        if (row.deleted || !row.blob) {
            continue;
        }
        cacheRow(id, row, inForce);
    }
    rememberSettingsInForce();
}

// After a lock the cache is empty, so the settings saved by lockNow or loaded at the first unlock
// answer instead. The result is a copy and survives clearing the cache.
std::optional<SettingsItem> LocalVault::settingsNowInForce() const
{
    const std::shared_ptr<const SettingsItem> current = settings();
    return current ? std::optional<SettingsItem>(*current) : settingsBeforeLock_;
}

void LocalVault::rememberSettingsInForce()
{
    const QString id = VaultIds::settingsId();
    const StoredItem* row = document_ && vaultKey_ ? document_->items.find(id) : nullptr;
    // Only settings that were read in full are remembered, so a damaged row does not replace the
    // last good copy. An unchanged blob is skipped, which spares a write on every save of some
    // other item.
    if (row == nullptr || row->deleted || !row->blob || unreadable_.contains(id) || !cache_.contains(id)
        || *row->blob == rememberedSettingsBlob_) {
        return;
    }
    try {
        store_->saveSettingsInForce(*row->blob);
        rememberedSettingsBlob_ = *row->blob;
    } catch (const VaultException& e) {
        // The vault itself is unharmed: only a restart with an unreadable row would fall back to
        // older values (or the defaults). Tried again at the next change or unlock.
        qCWarning(lcVaultSettings) << "cannot keep the settings in force:" << e.what();
    }
}

std::optional<SettingsItem> LocalVault::rememberedSettings()
{
    const std::optional<QString> blob = store_->loadSettingsInForce();
    if (!blob || !vaultKey_) {
        return std::nullopt;
    }
    const QString id = VaultIds::settingsId();
    // The blob is dressed up as a row so that readRow applies the same checks as to the rows of
    // the document.
    StoredItem row;
    row.id = id;
    row.blob = *blob;
    std::optional<VaultItem> item = readRow(*vaultKey_, id, row);
    auto* settings = item ? std::get_if<SettingsItem>(&*item) : nullptr;
    if (settings == nullptr) {
        return std::nullopt; // kept under another key (another account's vault before a sign-in)
    }
    rememberedSettingsBlob_ = *blob;
    return *settings;
}

// Ends in one of three ways. A row that reads in full is only cached. Settings read in part, or
// replaced by those in force, are cached and also listed as unreadable. Anything else is listed
// and not cached.
void LocalVault::cacheRow(const QString& id, const StoredItem& row, const std::optional<SettingsItem>& inForce)
{
    std::optional<VaultItem> item = readRow(*vaultKey_, id, row);
    if (!item && inForce && inForce->id == id) {
        // The settings row no longer reads at all: the settings in force stand for it.
        item = *inForce;
    } else if (!item) {
        // A row that cannot be read here stays in the file as it is, so one bad row never locks
        // the user out of the rest; its id is listed for the interface.
        cache_.remove(id);
        unreadable_ << id;
        return;
    } else if (auto* settings = std::get_if<SettingsItem>(&*item)) {
        // Settings of which some values cannot be read here: those keep the values in force (a
        // protection the user turned on stays on), the rest is taken.
        const Json envelope = SealedBlob::openJson(*vaultKey_, *row.blob, SealAad::item(id));
        const Json* data = json::find(envelope, "data");
        const std::vector<std::string> unread =
            data != nullptr && data->is_object() ? unreadSettingsKeys(*data) : std::vector<std::string>{};
        if (unread.empty()) {
            cache_.insert(id, cacheEntry(std::move(*item)));
            return;
        }
        // Example: if the auto-lock minutes do not read and the settings in force say 5, the
        // cached item says 5 and takes its other values from the row. With nothing in force, the
        // decoded item is used as it is.
        if (inForce) {
            *settings = withValuesOf(*settings, *inForce, unread);
        }
    } else {
        cache_.insert(id, cacheEntry(std::move(*item)));
        return;
    }
    // Listed as unreadable, so that nothing writes over the row.
    unreadable_ << id;
    cache_.insert(id, cacheEntry(std::move(*item)));
}


// One live row that opens is enough, so a vault with three rows, two of them sealed under other
// keys, still accepts the key. Deleted rows do not count, and without any live row the answer is
// true.
bool LocalVault::keyOpensRows(const SecretBytes& key) const
{
    bool anyLive = false;
    for (const auto& [id, row] : document_->items) {
        if (row.deleted || !row.blob) {
            continue;
        }
        anyLive = true;
        try {
            SealedBlob::open(key, *row.blob, SealAad::item(id));
            return true;
        } catch (const SealException&) {
        }
    }
    return !anyLive;
}

// --- Lifecycle ---------------------------------------------------------------------------------

QCoro::Task<QString> LocalVault::create(const QString& masterPassword)
{
    // document_ stays empty until the first save is done, so creating_ is what stops a second call
    // during the key derivation or the write.
    if (document_ || creating_) {
        throw VaultException(VaultError::corrupted, QStringLiteral("vault already exists"));
    }
    creating_ = true;
    // Clears the flag on every exit, exceptions too, so that a failed creation can be repeated.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{creating_};

    const SecretBytes salt = randomBytes(kSaltBytes);
    SecretBytes vaultKey = randomBytes(kVaultKeyBytes);
    MasterKeys keys = co_await deriveMasterKeys(salt.toByteArray(), masterPassword, defaultKdf_);
    const SecretBytes recovery = newRecoveryKey();

    // The random vault key seals the items and is itself wrapped twice, here under the password
    // and below under the recovery key. Either one can open the vault, and the rows do not depend
    // on the password.
    VaultDocument document(defaultKdf_, base64Of(salt), SealedBlob::seal(keys.wrapKey(), vaultKey, SealLabels::vaultKey));
    keys.dispose();
    {
        SecretBytes recoveryWrap = recoveryWrapKey(recovery);
        document.recoveryWrappedVaultKey = SealedBlob::seal(recoveryWrap, vaultKey, SealLabels::vaultKeyRecovery);
        recoveryWrap.clear();
        const SecretBytes recoveryAuth = recoveryAuthKey(recovery);
        document.recoveryAuthKey = base64Of(recoveryAuth);
    }

    // Saved before anything is taken over: when the first save fails, nothing stays in memory and
    // the user can simply try again.
    const auto alive = alive_;
    auto saved = store_->save(document);
    co_await std::move(saved);
    requireAlive(alive);

    document_ = std::move(document);
    dropKey();
    vaultKey_ = std::move(vaultKey);
    cache_.clear();
    status_.set(VaultStatus::unlocked);
    bumpRevision();
    // The document holds only values made with the recovery key, not the key itself, so this
    // return value is the one chance to show it to the user.
    co_return formatRecoveryKey(recovery);
}

QCoro::Task<> LocalVault::unlock(const QString& masterPassword)
{
    requireDocument();
    if (status_.value() == VaultStatus::unlocked) {
        co_return;
    }
    status_.set(VaultStatus::unlocking);
    try {
        const auto salt = QByteArray::fromBase64Encoding(document_->kdfSalt.toLatin1(),
                                                         QByteArray::AbortOnBase64DecodingErrors);
        // Decoding is strict on purpose: a damaged salt decoded leniently would yield a different
        // key and look like a wrong password.
        if (!salt) {
            throw VaultException(VaultError::corrupted, QStringLiteral("kdf salt"));
        }
        MasterKeys keys = co_await deriveMasterKeys(salt.decoded, masterPassword, document_->kdf);
        requireDocument(); // a wipe may have run while the key was derived
        SecretBytes key = openWrapped(keys.wrapKey(), document_->wrappedVaultKey, SealLabels::vaultKey);
        keys.dispose();
        becomeUnlocked(std::move(key));
    } catch (...) {
        // Runs for every kind of failure, so the status does not remain at unlocking.
        failUnlock();
        throw;
    }
}

// Shared end of all unlock paths; the caller must have checked that a document exists. The order
// matters: the remembered settings need the key, the cache needs those settings for values that do
// not read, and the status changes only when both are in place.
void LocalVault::becomeUnlocked(SecretBytes key)
{
    dropKey();
    vaultKey_ = std::move(key);
    if (!settingsBeforeLock_) {
        // The first unlock since the start: the settings in force before it were kept on disk.
        settingsBeforeLock_ = rememberedSettings();
    }
    rebuildCache();
    const bool migrated = migrateLegacyIds();
    status_.set(VaultStatus::unlocked);
    bumpRevision();
    if (migrated) {
        finishLegacyMigration();
    }
}

void LocalVault::failUnlock()
{
    if (status_.value() == VaultStatus::unlocked) {
        return; // another unlock finished first; it holds the key
    }
    dropKey();
    cache_.clear();
    unreadable_.clear();
    // If the document was wiped during the attempt there is nothing to lock, and the status is
    // left as the wipe set it.
    if (document_) {
        status_.set(VaultStatus::locked);
    }
}

QCoro::Task<> LocalVault::lock()
{
    lockNow();
    co_return;
}

void LocalVault::lockNow()
{
    if (!document_) {
        return;
    }
    cancelAutoLock();
    // What was in force stands in again after the unlock for settings values that do not read.
    settingsBeforeLock_ = settingsNowInForce();
    dropKey();
    cache_.clear();
    unreadable_.clear();
    settingsInForce_.reset();
    // Locking an already locked vault neither sets the status nor raises the revision.
    if (status_.value() != VaultStatus::locked) {
        status_.set(VaultStatus::locked);
        bumpRevision();
    }
}

void LocalVault::onAppPaused()
{
    if (status_.value() != VaultStatus::unlocked) {
        return;
    }
    // The time is noted in addition to the timer, because a suspended app may not run its timers;
    // onAppResumed then decides by the clock.
    pausedAt_ = clock_.now();
    cancelAutoLock();
    const int minutes = autoLockMinutes();
    if (minutes > 0) {
        autoLockTimer_ = clock_.startTimer(std::chrono::minutes(minutes), [this] {
            // The timer has already fired, so its handle is let go before lockNow cancels whatever
            // is stored there.
            autoLockTimer_ = Subscription();
            lockNow();
        });
    }
}

void LocalVault::onAppResumed()
{
    cancelAutoLock();
    // The pause is used up here, so a second resume without a new pause has no effect.
    const std::optional<UtcTime> pausedAt = std::exchange(pausedAt_, std::nullopt);
    if (!pausedAt || status_.value() != VaultStatus::unlocked) {
        return;
    }
    const int minutes = autoLockMinutes();
    // With 5 minutes set and a pause at 10:00:00, resuming at 10:04:59 leaves the vault open and
    // at 10:05:00 locks it.
    if (minutes > 0 && clock_.now() - *pausedAt >= std::chrono::minutes(minutes)) {
        lockNow();
    }
}

// --- Per-device host state ---------------------------------------------------------------------

QCoro::Task<> LocalVault::touchHost(QString hostId, std::optional<UtcTime> connectedAt, std::optional<HostPath> path)
{
    // Needs a document but no key, so it also works while locked. The row is not marked dirty and
    // no local change is announced, because this state belongs to the device alone.
    co_await documentFree();
    requireDocument();
    const StoredItem* row = document_->items.find(hostId);
    if (!row || row->deleted) {
        co_return;
    }
    if (connectedAt) {
        document_->lastConnectedAt.insert(hostId, *connectedAt);
    }
    if (path) {
        document_->lastPath.insert(hostId, HostPath{QString(), path->address, path->port});
    }
    if (const ItemPtr* cached = cache_.find(hostId); cached && std::holds_alternative<HostItem>(**cached)) {
        // Passing the cached host through cacheEntry again is what brings the new connection time
        // into it.
        cache_.insert(hostId, cacheEntry(**cached));
    }
    co_await save();
    bumpRevision();
}

std::optional<HostPath> LocalVault::lastPathOf(const QString& hostId) const
{
    const HostPath* stored = document_ ? document_->lastPath.find(hostId) : nullptr;
    const auto host = byId<HostItem>(hostId);
    if (!stored || !host) {
        return std::nullopt;
    }
    // The stored entry serves only as a key; the returned path comes from the host item as it is
    // now.
    return host->pathByKey(stored->key());
}

// --- SSH keys ----------------------------------------------------------------------------------

QString LocalVault::keyComment(const QString& label)
{
    // Every Unicode space, as `trimmed` sees them (a no-break space typed in a label too).
    static const QRegularExpression spaces(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression disallowed(QStringLiteral("[^A-Za-z0-9._@-]"));
    QString comment = label.trimmed();
    // Spaces become hyphens before the other characters are removed, or words would run together:
    // "My Laptop (work)" turns into "My-Laptop-(work)" and then "My-Laptop-work". A label with no
    // permitted character ends up as "key".
    comment.replace(spaces, QStringLiteral("-"));
    comment.remove(disallowed);
    if (comment.isEmpty()) {
        comment = QStringLiteral("key");
    }
    return comment + QStringLiteral("@quillmere");
}

QCoro::Task<std::shared_ptr<const SshKeyItem>> LocalVault::generateSshKey(SshKeyAlgorithm algorithm,
                                                                          const QString& label)
{
    // Checked early so that no key is generated for a locked vault; upsertItem checks again, as a
    // lock may come in between.
    requireKey();
    // The parameter is a reference that may not outlive the first wait, while this copy lives in
    // the coroutine frame.
    const QString labelCopy = label;
    const SshKeyMaterial material = co_await SshKeychain::generate(algorithm, keyComment(labelCopy));
    SshKeyItem item = keyItem(material, labelCopy);
    item.createdOnDevice = deviceName_;
    auto stored = co_await storeKeyItem(std::move(item));
    co_return stored;
}

QCoro::Task<std::shared_ptr<const SshKeyItem>> LocalVault::importSshKey(const QString& privateKey,
                                                                        const QString& label,
                                                                        std::optional<QString> passphrase)
{
    requireKey();
    SshKeyMaterial material;
    try {
        material = SshKeychain::import(keyComment(label), privateKey, passphrase);
    } catch (const SshKeyImportException& e) {
        // Translated so that callers meet an import failure as a VaultException with the same
        // code.
        throw VaultException(e.code(), e.message());
    }
    auto stored = co_await storeKeyItem(keyItem(material, label));
    co_return stored;
}

SshKeyItem LocalVault::keyItem(const SshKeyMaterial& material, const QString& label)
{
    SshKeyItem item;
    item.id = newId();
    item.updatedAt = clock_.now();
    item.label = label;
    item.algorithm = material.algorithm;
    item.privateKey = material.privateKey;
    item.publicKey = material.publicKey;
    item.fingerprintSha256 = material.fingerprintSha256;
    item.passphrase = material.passphrase;
    item.comment = material.comment;
    return item;
}

QCoro::Task<std::shared_ptr<const SshKeyItem>> LocalVault::storeKeyItem(SshKeyItem item)
{
    // Copied before the item is moved away, because the lookup after the save still needs it.
    const QString id = item.id;
    co_await upsertItem(std::move(item), true);
    co_return byId<SshKeyItem>(id);
}

// --- Quick unlock ------------------------------------------------------------------------------

QCoro::Task<QuickUnlockInfo> LocalVault::quickUnlockInfo()
{
    QuickUnlockInfo info = co_await quickUnlock_->info();
    co_return info;
}

QCoro::Task<> LocalVault::applyQuickUnlockMode(QuickUnlockMode mode)
{
    if (mode == QuickUnlockMode::off) {
        // The exception is carried out of the handler because C++ does not allow co_await inside a
        // catch block.
        std::exception_ptr failure;
        try {
            co_await quickUnlock_->disable();
        } catch (const std::exception&) {
            failure = std::current_exception();
        }
        // A copy that is still there must not keep opening the vault after the user turned quick
        // unlock off: report it. One the storage no longer holds is no failure.
        if (failure) {
            const bool stillThere = co_await quickUnlock_->isEnabled();
            if (stillThere) {
                std::rethrow_exception(failure);
            }
        }
        co_return;
    }
    // The vault may have been locked while the settings were being saved, and then there is no key
    // to store.
    if (!vaultKey_) {
        co_return;
    }
    try {
        co_await quickUnlock_->enable(*vaultKey_, mode);
    } catch (const std::exception&) {
        // The item is saved; whoever turns the mode on reads the copy back and reverts to off when
        // it is not there (setQuickUnlockMode).
    }
}

// Saves the mode, which also stores the key copy, and then reads that copy back as proof. The
// result is false when the proof fails and the mode has been set to off again.
QCoro::Task<bool> LocalVault::setQuickUnlockMode(QuickUnlockMode mode)
{
    requireKey();
    SettingsItem before;
    if (const auto current = settings()) {
        before = *current;
    } else {
        before.id = VaultIds::settingsId();
    }
    co_await upsertItem(before.copyWith(mode), true);
    if (mode == QuickUnlockMode::off) {
        co_return true;
    }

    std::optional<SecretBytes> copy;
    try {
        if (mode == QuickUnlockMode::automatic) {
            copy = co_await quickUnlock_->readWithoutPrompt();
        } else {
            copy = co_await quickUnlock_->read(promptReason_);
        }
    } catch (const std::exception&) {
        copy.reset();
    }
    // The copy has to equal the key in use, not merely exist. A lock during the prompt leaves no
    // key to compare with and counts as not stored.
    const bool stored = copy && copy->size() == kVaultKeyBytes && vaultKey_ && copy->equals(*vaultKey_);
    if (copy) {
        copy->clear();
    }
    if (stored) {
        co_return true;
    }
    // Goes back to off, not to the mode set before, since enabling may have replaced the earlier
    // copy.
    co_await upsertItem(before.copyWith(QuickUnlockMode::off), true);
    co_return false;
}

// Passes on only a key of the right length that fits the present document, so a copy left from
// another vault is refused. A refused key is cleared at once.
std::optional<SecretBytes> LocalVault::usableQuickKey(std::optional<SecretBytes> key) const
{
    if (!key || key->size() != kVaultKeyBytes || !document_ || !keyOpensRows(*key)) {
        if (key) {
            key->clear();
        }
        return std::nullopt;
    }
    return key;
}

QCoro::Task<bool> LocalVault::unlockWithBiometrics()
{
    requireDocument();
    if (status_.value() == VaultStatus::unlocked) {
        co_return true;
    }
    // Asked before the status changes, so a device without quick unlock shows no unlock attempt.
    if (!(co_await quickUnlock_->isEnabled())) {
        co_return false;
    }
    status_.set(VaultStatus::unlocking);
    try {
        std::optional<SecretBytes> read = co_await quickUnlock_->read(promptReason_);
        std::optional<SecretBytes> key = usableQuickKey(std::move(read));
        if (!key) {
            failUnlock();
            co_return false;
        }
        requireDocument();
        becomeUnlocked(std::move(*key));
    } catch (...) {
        failUnlock();
        throw;
    }
    co_return true;
}

// Tries the stored copy without any prompt. A failed read or an unusable key just gives false, and
// the status moves to unlocking only once a usable key is at hand. Failures after that point are
// thrown.
QCoro::Task<bool> LocalVault::unlockAutomatically()
{
    requireDocument();
    if (status_.value() == VaultStatus::unlocked) {
        co_return true;
    }
    std::optional<SecretBytes> key;
    try {
        std::optional<SecretBytes> read = co_await quickUnlock_->readWithoutPrompt();
        key = usableQuickKey(std::move(read));
    } catch (const std::exception&) {
        key.reset();
    }
    if (!key || !document_) {
        co_return false;
    }
    status_.set(VaultStatus::unlocking);
    try {
        becomeUnlocked(std::move(*key));
    } catch (...) {
        failUnlock();
        throw;
    }
    co_return true;
}

// Unlike switching the mode off, a failure here is not reported to the caller.
QCoro::Task<> LocalVault::forgetQuickUnlock()
{
    try {
        co_await quickUnlock_->disable();
    } catch (const std::exception&) {
        // Signing out goes on; the copy is dropped with the next successful disable or wipe.
    }
}

} // namespace qm
