// The local vault's key material and its link to an account: master password, recovery key,
// account binding and key adoption, the sync engine's entry points, device-key records, wiping,
// and moving items with pre-UUID ids.

#include "vault/local_vault.h"

#include "core/contracts/exceptions.h"
#include "core/crypto/bytes.h"
#include "core/crypto/recovery_key.h"
#include "core/crypto/sealed_blob.h"
#include "vault/vault_ids.h"

#include <QLoggingCategory>


namespace qm {

namespace {

// The vault key seals the item rows and device-key records, while a password or recovery key
// merely wraps that key, so changing either rewrites a wrapped copy and leaves the rows alone.
// Adopting an account's key is the exception: what the held key opens is sealed again under the
// new one. Methods that replace the whole document wait on documentFree(), take a
// DocumentReplacement with no suspension in between, edit a copy, and let memory follow once the
// copy is saved. A lock, a replacement or the vault's destruction can happen during a co_await, so
// key, document and `alive_` are checked again after waits.
Q_LOGGING_CATEGORY(lcVaultKeys, "qm.vault.keys")

constexpr std::size_t kSaltBytes = 16;
// The length checkKeyMaterial() insists on: a key of 31 or 33 bytes is refused as corrupted before
// anything is sealed under it.
constexpr std::size_t kVaultKeyBytes = 32;

QByteArray saltOf(const VaultDocument& document)
{
    // Strict decoding: one invalid character throws. A lenient decode would skip it and yield a
    // different salt, so the right password would then look wrong.
    const auto salt = QByteArray::fromBase64Encoding(document.kdfSalt.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!salt) {
        throw VaultException(VaultError::corrupted, QStringLiteral("kdf salt"));
    }
    return salt.decoded;
}

// Disposes master keys when leaving the scope, on every path.
struct DisposeKeys {
    // Holds a reference, so it has to be declared after the keys it disposes: locals are destroyed
    // in reverse order, and the keys must still exist when this destructor runs.
    MasterKeys& keys;
    ~DisposeKeys() { keys.dispose(); }
};

// Turns a failed open into an empty result, for callers that ask whether a key fits rather than
// expect it to. The caller clears the plaintext it gets back.
std::optional<SecretBytes> tryOpen(const SecretBytes& key, const QString& blob, const QString& label)
{
    try {
        return SealedBlob::open(key, blob, label);
    } catch (const SealException&) {
        return std::nullopt;
    }
}

} // namespace

// --- Master password -----------------------------------------------------------------------------

QCoro::Task<bool> LocalVault::verifyMasterPassword(QString password)
{
    if (!document_ || !vaultKey_) {
        co_return false;
    }
    // Salt, KDF parameters and wrapped key must come from the same document, and the document may
    // be replaced while the derivation is awaited; hence a copy. A damaged salt throws here,
    // outside the try below, instead of counting as a wrong password.
    const VaultDocument snapshot = *document_;
    MasterKeys keys = co_await deriveMasterKeys(saltOf(snapshot), password, snapshot.kdf);
    DisposeKeys dispose{keys};
    if (!vaultKey_) {
        co_return false; // locked while deriving
    }
    try {
        SecretBytes opened = openWrapped(keys.wrapKey(), snapshot.wrappedVaultKey, SealLabels::vaultKey);
        // Opening the snapshot's wrapped key is not enough: the vault may have taken over another
        // key during the derivation, so the result is compared with the key held now.
        const bool same = constantTimeEquals(opened, *vaultKey_);
        opened.clear();
        co_return same;
    } catch (const VaultException&) {
        // Covers a wrong password and a damaged wrapped key alike; the caller sees false for both.
        co_return false;
    }
}

QCoro::Task<> LocalVault::changeMasterPassword(const QString& currentPassword, const QString& newPassword,
                                               PasswordChangeOptions options)
{
    requireDocument();
    requireKey();
    // The parameters are references and the caller's strings may be gone once this coroutine
    // suspends, so both are copied into the frame before the first co_await.
    const QString current = currentPassword;
    const QString next = newPassword;
    const VaultDocument snapshot = *document_;
    MasterKeys keys = co_await deriveMasterKeys(saltOf(snapshot), current, snapshot.kdf);
    DisposeKeys dispose{keys};
    // The vault may have locked during the derivation; without this second check the comparison
    // below would dereference an empty `vaultKey_`.
    requireKey();
    SecretBytes opened = openWrapped(keys.wrapKey(), snapshot.wrappedVaultKey, SealLabels::vaultKey);
    const bool same = constantTimeEquals(opened, *vaultKey_);
    opened.clear();
    // A wrong password already throws inside openWrapped(). This catches a password that opens the
    // snapshot's key when that is no longer the key held.
    if (!same) {
        throw VaultException(VaultError::wrongPassword);
    }
    co_await rewrap(next, keys.authKey(), std::move(options));
}

QCoro::Task<> LocalVault::resetMasterPasswordAfterRecovery(const QString& newPassword)
{
    requireDocument();
    requireKey();
    // Without a current auth key rewrap() skips its forwarding branch, even when a forwarder is
    // installed. The new password is passed by value, so the caller's reference is not needed
    // after the first wait.
    co_await rewrap(newPassword, std::nullopt, PasswordChangeOptions{});
}

// Derives fresh keys from the new password, wraps the held vault key with them, and stores the
// salt, parameters and wrapped key together. The vault key stays the same, so item rows, device
// keys and the recovery copy need no resealing.
QCoro::Task<> LocalVault::rewrap(QString newPassword, std::optional<SecretBytes> currentAuthKey,
                                 PasswordChangeOptions options)
{
    requireDocument();
    requireKey();
    const SecretBytes salt = randomBytes(kSaltBytes);
    const KdfParams kdf = defaultKdf_;
    MasterKeys keys = co_await deriveMasterKeys(salt.toByteArray(), newPassword, kdf);
    DisposeKeys dispose{keys};
    requireKey();
    // Wrapped before the forwarder is awaited, so that the server and the local file receive the
    // same wrapped key.
    const QString wrapped = SealedBlob::seal(keys.wrapKey(), *vaultKey_, SealLabels::vaultKey);

    if (passwordChangeForwarder && currentAuthKey) {
        PasswordChangeMaterial material{*currentAuthKey, keys.authKey(), kdf,
                                        base64Of(salt), wrapped, options.revokeOtherDevices, options.totp};
        currentAuthKey->clear();
        // The server accepts the new password first; its failure leaves everything here as it was.
        co_await passwordChangeForwarder(std::move(material));
    }
    // The gate is taken after the forwarder returns, not before, so a slow server does not hold up
    // item saves. The copy below is then made from the current document and includes what changed
    // in place meanwhile.
    co_await documentFree();
    DocumentReplacement replacing(documentGate_);
    requireDocument();

    // Saved from a copy, so a failed save leaves the old password in force in memory too.
    VaultDocument next = *document_;
    next.kdf = kdf;
    next.kdfSalt = base64Of(salt);
    next.wrappedVaultKey = wrapped;
    co_await replaceDocument(std::move(next));
    bumpRevision();
}

// --- Recovery key --------------------------------------------------------------------------------

QCoro::Task<> LocalVault::unlockWithRecoveryKey(const QString& recoveryKey)
{
    requireDocument();
    // Checked before the status moves to unlocking. A vault that adopted a different key has no
    // recovery copy until rotateRecoveryKey() makes one.
    if (!document_->recoveryWrappedVaultKey) {
        throw VaultException(VaultError::corrupted, QStringLiteral("no recovery material on this device"));
    }
    SecretBytes key = parseRecoveryKey(recoveryKey); // a format error leaves the status as it is
    status_.set(VaultStatus::unlocking);
    try {
        SecretBytes wrap = recoveryWrapKey(key);
        key.clear();
        SecretBytes vaultKey;
        try {
            vaultKey = openWrapped(wrap, *document_->recoveryWrappedVaultKey, SealLabels::vaultKeyRecovery);
        } catch (...) {
            // `wrap` is out of reach of the outer handler, so it is cleared here before the
            // failure goes on to failUnlock().
            wrap.clear();
            throw;
        }
        wrap.clear();
        becomeUnlocked(std::move(vaultKey));
    } catch (...) {
        // Needed when recoveryWrapKey() throws, since `key` has not been cleared at that point; on
        // later failures it is already empty.
        key.clear();
        failUnlock();
        throw;
    }
    co_return;
}

QCoro::Task<QString> LocalVault::rotateRecoveryKey()
{
    co_await documentFree();
    DocumentReplacement replacing(documentGate_);
    requireDocument();
    // Checked after the wait for the gate, during which the vault may have locked.
    requireKey();
    SecretBytes recovery = newRecoveryKey();
    SecretBytes wrap = recoveryWrapKey(recovery);
    const SecretBytes auth = recoveryAuthKey(recovery);
    VaultDocument next = *document_;
    // Overwrites the former recovery copy, so the previous recovery key no longer opens this
    // document once it is saved. The auth key is derived from the same new recovery key and must
    // be replaced together with it.
    next.recoveryWrappedVaultKey = SealedBlob::seal(wrap, *vaultKey_, SealLabels::vaultKeyRecovery);
    next.recoveryAuthKey = base64Of(auth);
    wrap.clear();
    const QString text = formatRecoveryKey(recovery);
    recovery.clear();
    // The text is returned after the save has succeeded. If the save throws, the caller gets no
    // key, and the previous recovery key stays valid.
    co_await replaceDocument(std::move(next));
    bumpRevision();
    co_return text;
}

// --- Account binding -----------------------------------------------------------------------------

QCoro::Task<> LocalVault::bindAccount(QString accountId, std::optional<QString> email)
{
    co_await documentFree();
    DocumentReplacement replacing(documentGate_);
    if (!document_) {
        co_return;
    }
    if (document_->boundToOther(accountId)) {
        throw VaultException(VaultError::otherAccount, QStringLiteral("this vault belongs to another account"));
    }
    // Nothing new to record, so no file write: a vault bound to "a1" and called with "a1" and no
    // email returns here. A differing email goes on and is saved.
    if (document_->accountId == accountId && (!email || email == document_->accountEmail)) {
        co_return;
    }
    VaultDocument next = *document_;
    next.accountId = accountId;
    if (email) {
        next.accountEmail = email;
    }
    co_await replaceDocument(std::move(next));
}

QCoro::Task<> LocalVault::unbindAccount()
{
    co_await documentFree();
    DocumentReplacement replacing(documentGate_);
    if (!document_ || (!document_->accountId && !document_->accountEmail)) {
        co_return;
    }
    // Clears the binding alone; rows, their revisions, the sync cursor and the key material stay
    // as they are.
    VaultDocument next = *document_;
    next.accountId.reset();
    next.accountEmail.reset();
    co_await replaceDocument(std::move(next));
}

namespace {

// True when there are no device keys at all, so this proves nothing by itself; checkKeyMaterial()
// pairs it with holdsSealed().
bool deviceKeysOpen(const VaultDocument& document, const SecretBytes& key)
{
    for (const auto& [id, blob] : document.localDeviceKeys) {
        std::optional<SecretBytes> plain = tryOpen(key, blob, SealAad::deviceKey(id));
        if (!plain) {
            return false;
        }
        plain->clear();
    }
    return true;
}

// Anything sealed that would show a key to be the vault's own.
bool holdsSealed(const VaultDocument& document)
{
    if (!document.localDeviceKeys.isEmpty()) {
        return true;
    }
    // Tombstones and rows without a blob carry nothing a key could be tested on.
    for (const auto& [id, row] : document.items) {
        if (!row.deleted && row.blob) {
            return true;
        }
    }
    // An empty vault must answer false: the other two checks in checkKeyMaterial() find nothing to
    // fail on there, and would let an unrelated key replace a locked vault's own.
    return false;
}

} // namespace

void LocalVault::checkKeyMaterial(const QString& email, const std::optional<QString>& accountId,
                                  const SecretBytes& vaultKey) const
{
    if (vaultKey.size() != kVaultKeyBytes) {
        throw VaultException(VaultError::corrupted, QStringLiteral("vault key length"));
    }
    // Without a vault there is nothing to lose, so a key of the right length is enough.
    if (!document_) {
        return;
    }
    // The account id decides when there is one; the email is compared only in its absence.
    const bool other = accountId ? document_->boundToOther(accountId) : document_->boundToOther(std::nullopt, email);
    if (other) {
        throw VaultException(VaultError::otherAccount, QStringLiteral("this vault belongs to another account"));
    }
    // With the current key held, adoptKeyMaterial() can open the old content and seal it again, so
    // the new key may be a different one.
    if (status_.value() == VaultStatus::unlocked && vaultKey_) {
        return;
    }
    // Rows sealed under a key that is not held could not be moved to the new key and would be
    // lost to it: while locked, only a key shown to be the vault's own (it opens what is sealed)
    // is taken.
    if (!holdsSealed(*document_) || !keyOpensRows(vaultKey) || !deviceKeysOpen(*document_, vaultKey)) {
        throw VaultException(VaultError::locked);
    }
}

QCoro::Task<QStringList> LocalVault::adoptKeyMaterial(QString email, std::optional<QString> accountId, KdfParams kdf,
                                                      QByteArray kdfSalt, SecretBytes vaultKey,
                                                      QString wrappedVaultKey)
{
    co_await documentFree();
    DocumentReplacement replacing(documentGate_);
    checkKeyMaterial(email, accountId, vaultKey);
    const QString saltText = QString::fromLatin1(kdfSalt.toBase64());
    // On a device without a vault the account's parameters start a new, empty document, and the
    // loops below have nothing to do.
    VaultDocument next = document_ ? *document_ : VaultDocument(kdf, saltText, wrappedVaultKey);
    const bool unlocked = status_.value() == VaultStatus::unlocked && vaultKey_;
    std::optional<SecretBytes> old = unlocked ? vaultKey_ : std::nullopt;
    // Taken while locked, the key opened what the vault holds: it is the vault's own, and the
    // recovery copy still opens it.
    const bool ownKeyWhileLocked = document_ && !unlocked;
    // Decides whether rows need resealing and whether the recovery copy survives. For example,
    // signing in unlocked with a key equal to the held one leaves row blobs and recovery copy
    // untouched; with a different key the rows are resealed and the recovery copy is dropped.
    const bool sameKey = (old && constantTimeEquals(*old, vaultKey)) || ownKeyWhileLocked;
    QStringList carried;

    for (auto& [id, row] : next.items) {
        // Rows without live content skip the test and count as readable, so tombstones are marked
        // dirty too.
        bool readable = true;
        if (!row.deleted && row.blob) {
            const QString label = SealAad::item(id);
            if (std::optional<SecretBytes> plain = !sameKey && old ? tryOpen(*old, *row.blob, label) : std::nullopt) {
                row.blob = SealedBlob::seal(vaultKey, *plain, label);
                plain->clear();
            }
            // Tested under the new key, after any resealing. A row whose blob opened but whose
            // content does not decode is therefore resealed and still reported as unreadable.
            readable = readRow(vaultKey, id, row).has_value();
        }
        // Revisions from earlier syncing mean nothing to the account being joined; together with
        // the cursor reset below, each row starts over at 0.
        row.revision = 0;
        row.baseRevision = 0;
        if (readable) {
            row.dirty = true;
        } else {
            // Kept as it is rather than blocking the sign-in, but local: nobody could open it on
            // the account's other devices, and a later version may still read it here.
            row.dirty = false;
            carried << id;
        }
    }

    QStringList unreadableDeviceKeys;
    for (const auto& [id, blob] : next.localDeviceKeys) {
        const QString label = SealAad::deviceKey(id);
        if (std::optional<SecretBytes> plain = old ? tryOpen(*old, blob, label) : std::nullopt) {
            next.localDeviceKeys.insert(id, SealedBlob::seal(vaultKey, *plain, label));
            plain->clear();
        } else if (!tryOpen(vaultKey, blob, label)) {
            unreadableDeviceKeys << id;
        }
    }
    // Unlike item rows, device keys that neither key opens are dropped rather than carried along.
    for (const auto& id : unreadableDeviceKeys) {
        next.localDeviceKeys.remove(id);
    }

    next.kdf = kdf;
    next.kdfSalt = saltText;
    next.wrappedVaultKey = wrappedVaultKey;
    // The recovery copy wraps the previous vault key; kept beside a different one, it would unlock
    // the vault with a key that cannot read the rows.
    if (!sameKey) {
        next.recoveryWrappedVaultKey.reset();
        next.recoveryAuthKey.reset();
    }
    next.syncCursor = 0;
    next.lastSyncedAt.reset();
    if (accountId) {
        next.accountId = accountId;
        next.accountEmail = email;
    }

    // Held in the frame because the vault may be destroyed during the save; requireAlive() then
    // throws before a member is touched. Until the save succeeds neither document nor key has
    // changed in memory, so a failure leaves the vault as it was.
    const auto alive = alive_;
    auto saved = store_->save(next);
    co_await std::move(saved);
    requireAlive(alive);
    if (old) {
        old->clear();
    }
    cancelAutoLock();
    document_ = std::move(next);
    // From the assignment above to the revision bump there is no co_await, so no other coroutine
    // resumes between the new document and its matching key.
    ++syncEpoch_;
    dropKey();
    vaultKey_ = vaultKey;
    rebuildCache();
    status_.set(VaultStatus::unlocked);
    bumpRevision();

    // The stored quick-unlock copy still holds the earlier key and is rewritten in the mode
    // already chosen. The sign-in is on disk by now, so a failure here must not undo or fail it.
    try {
        const QuickUnlockMode mode = co_await quickUnlock_->storedMode();
        // `vaultKey_` is tested after the wait because the vault may have locked while the mode
        // was read.
        if (mode != QuickUnlockMode::off && vaultKey_) {
            co_await quickUnlock_->enable(*vaultKey_, mode);
        }
    } catch (const std::exception&) {
        // The old copy no longer opens the vault; quick unlock then asks for the password once.
    }
    vaultKey.clear();
    if (!carried.isEmpty()) {
        qCWarning(lcVaultKeys) << "rows kept local, unreadable under the account's key:" << carried;
    }
    co_return carried;
}

// --- Sync support --------------------------------------------------------------------------------

QCoro::Task<> LocalVault::commitRows(std::optional<SyncRollback> rollback)
{
    co_await documentFree();
    requireDocument();
    const auto alive = alive_;
    co_await saveSyncRun(std::move(rollback));
    requireAlive(alive);
    // A lock during the save has dropped the key, and the items must not be read back then. When
    // the save fails this is not reached: the rows put back are recached one by one.
    if (document_ && vaultKey_ && isUnlocked()) {
        rebuildCache();
    }
    bumpRevision();
}

QCoro::Task<> LocalVault::saveDocument(std::optional<SyncRollback> rollback)
{
    co_await documentFree();
    requireDocument();
    co_await saveSyncRun(std::move(rollback));
}

QCoro::Task<> LocalVault::saveSyncRun(std::optional<SyncRollback> rollback)
{
    std::vector<RowUndo> undos;
    if (rollback) {
        for (const auto& [id, before] : rollback->rows) {
            RowUndo undo;
            undo.id = id;
            undo.row = before;
            undo.recache = true;
            // Records the row as the run left it. If the user edits it while the save is under
            // way, the content differs from this mark and the undo leaves the edit alone.
            changedRow(undo);
            undos.push_back(std::move(undo));
        }
    }
    const auto alive = alive_;
    try {
        co_await saveOrUndo(std::move(undos));
    } catch (const VaultException&) {
        // The run starts again from where the file stands: its cursor and time go back too.
        if (*alive && rollback && document_) {
            document_->syncCursor = rollback->syncCursor;
            document_->lastSyncedAt = rollback->lastSyncedAt;
        }
        throw;
    }
}

void LocalVault::recacheRows(const QStringList& ids)
{
    if (!document_ || !vaultKey_ || status_.value() != VaultStatus::unlocked || ids.isEmpty()) {
        return;
    }
    // Taken before the loop, because one of the ids may be the settings row itself, and values
    // that do not read there are filled from what was in force until now.
    const std::optional<SettingsItem> inForce = settingsNowInForce();
    for (const QString& id : ids) {
        // Removed first in each case: a row that reads now leaves the list, and one that still
        // does not is listed once, not twice.
        unreadable_.removeAll(id);
        const StoredItem* row = document_->items.find(id);
        if (row == nullptr || row->deleted || !row->blob) {
            cache_.remove(id);
        } else {
            cacheRow(id, *row, inForce);
        }
    }
    rememberSettingsInForce();
    bumpRevision();
}

QString LocalVault::sealEnvelope(const QString& itemId, const Json& envelope) const
{
    requireKey();
    // The label is built from the item id, so openEnvelope() has to be given the same id, and a
    // row that changes its id must be sealed again.
    return SealedBlob::sealJson(*vaultKey_, envelope, SealAad::item(itemId));
}

Json LocalVault::openEnvelope(const QString& itemId, const QString& blob) const
{
    requireKey();
    return SealedBlob::openJson(*vaultKey_, blob, SealAad::item(itemId));
}

QCoro::Task<> LocalVault::resetSyncState()
{
    co_await documentFree();
    DocumentReplacement replacing(documentGate_);
    if (!document_) {
        co_return;
    }
    VaultDocument next = *document_;
    next.syncCursor = 0;
    next.lastSyncedAt.reset();
    for (auto& [id, row] : next.items) {
        row.revision = 0;
        row.baseRevision = 0;
        row.dirty = !row.deleted;
    }
    co_await replaceDocument(std::move(next));
    // Raised after the save, so a failed reset does not make a running sync believe its rows were
    // replaced.
    ++syncEpoch_;
}

// --- Device-key records --------------------------------------------------------------------------

QCoro::Task<> LocalVault::writeLocalDeviceKey(QString id, Json record)
{
    co_await documentFree();
    DocumentReplacement replacing(documentGate_);
    requireDocument();
    requireKey();
    VaultDocument next = *document_;
    next.localDeviceKeys.insert(id, SealedBlob::sealJson(*vaultKey_, record, SealAad::deviceKey(id)));
    // Overwrites the plaintext private key in this coroutine's own record as soon as it is sealed,
    // so it does not linger in the frame while the save is awaited.
    if (auto it = record.find("private_key"); it != record.end() && it->is_string()) {
        auto& text = it->get_ref<std::string&>();
        std::fill(text.begin(), text.end(), '\0');
    }
    co_await replaceDocument(std::move(next));
}

QCoro::Task<std::optional<Json>> LocalVault::readLocalDeviceKey(QString id)
{
    const QString* blob = document_ ? document_->localDeviceKeys.find(id) : nullptr;
    // A missing record, a locked vault and, below, a blob that does not open give the same empty
    // result; callers cannot tell them apart.
    if (!blob || !vaultKey_ || status_.value() != VaultStatus::unlocked) {
        co_return std::nullopt;
    }
    try {
        co_return std::optional<Json>(SealedBlob::openJson(*vaultKey_, *blob, SealAad::deviceKey(id)));
    } catch (const SealException&) {
        co_return std::nullopt;
    }
}

// --- Wipe ----------------------------------------------------------------------------------------

QCoro::Task<> LocalVault::wipeDevice()
{
    // Key and items go before the first wait, so nothing decrypted stays in the cache while the
    // file is being removed.
    cancelAutoLock();
    dropKey();
    cache_.clear();
    unreadable_.clear();
    settingsBeforeLock_.reset();
    rememberedSettingsBlob_.clear();
    const auto alive = alive_;
    // A replacement under way would otherwise finish its save after the wipe and write the vault
    // file again.
    co_await documentFree();
    auto wiped = store_->wipe();
    co_await std::move(wiped);
    requireAlive(alive);
    co_await forgetQuickUnlock();
    // Reached once the file is gone; if the wipe throws, the document stays and the status is not
    // reported as uninitialized.
    document_.reset();
    ++syncEpoch_;
    status_.set(VaultStatus::uninitialized);
    bumpRevision();
}

// --- Items with pre-UUID ids ---------------------------------------------------------------------

bool LocalVault::migrateLegacyIds()
{
    requireDocument();
    // Tombstones the server has seen stay until they are pushed; everything else with an old id
    // is work to do.
    std::vector<QString> legacy;
    for (const auto& [id, row] : document_->items) {
        if (!VaultIds::isUuid(id) && !(row.deleted && row.revision > 0)) {
            legacy.push_back(id);
        }
    }
    if (legacy.empty()) {
        return false;
    }
    std::vector<VaultItem> items;
    // Copied, because entries are removed from the cache and added to it further down. Rows that
    // could not be read are not in the cache and so take no part in the remapping.
    for (const auto& [id, item] : cache_) {
        items.push_back(*item);
    }
    const IdRemapResult result = VaultIdMigration::remap(items);

    bool changed = false;
    for (const QString& oldId : legacy) {
        StoredItem* row = document_->items.find(oldId);
        const bool decoded = cache_.find(oldId) != nullptr;
        if (!row->deleted && !decoded) {
            continue; // cannot be read here (another key or a newer kind): kept as it is
        }
        const auto mapped = result.idMap.find(oldId);
        const UtcTime* lastAt = document_->lastConnectedAt.find(oldId);
        const HostPath* lastPath = document_->lastPath.find(oldId);
        if (mapped != result.idMap.end()) {
            // The new id may already have state of its own (an item that won over this one):
            // the later connection's time and path are kept.
            const UtcTime* targetAt = document_->lastConnectedAt.find(mapped->second);
            // With the old id last used at 10:00 and the new one at 09:00, time and path both move
            // over. With the new one at 11:00 its time stays, and the old path is taken only if
            // the new id has none.
            const bool later = lastAt && (!targetAt || *targetAt < *lastAt);
            if (later) {
                document_->lastConnectedAt.insert(mapped->second, *lastAt);
            }
            if (lastPath && (later || !document_->lastPath.contains(mapped->second))) {
                document_->lastPath.insert(mapped->second, *lastPath);
            }
        }
        document_->lastConnectedAt.remove(oldId);
        document_->lastPath.remove(oldId);
        cache_.remove(oldId);
        // A row at revision 7 becomes a dirty tombstone, to be pushed as a deletion; one at
        // revision 0 was never on the server and is simply removed.
        if (row->revision > 0) {
            // The server knows this id: tell it the item moved away.
            row->deleted = true;
            row->blob.reset();
            row->dirty = true;
        } else {
            document_->items.remove(oldId);
        }
        changed = true;
    }
    for (const VaultItem& item : result.items) {
        // put() seals the item under its present id and caches it, but saves nothing; the file
        // follows in finishLegacyMigration().
        if (result.changed.contains(itemId(item))) {
            put(item);
            changed = true;
        }
    }
    // An item that kept its id may have received a last connection time above.
    for (const auto& [oldId, newId] : result.idMap) {
        if (const ItemPtr* cached = cache_.find(newId)) {
            cache_.insert(newId, cacheEntry(**cached));
        }
    }
    // Possible although old ids were found: when none of their rows can be read, all are skipped
    // and no save is needed.
    if (!changed) {
        return false;
    }
    legacyRenames_.clear();
    for (const auto& [oldId, newId] : result.idMap) {
        legacyRenames_.insert(oldId, newId);
    }
    return true;
}

void LocalVault::finishLegacyMigration()
{
    QHash<QString, QString> renames = std::exchange(legacyRenames_, {});
    // Runs detached, since unlocking does not wait for this save. The lambda captures nothing on
    // purpose: captures live in the lambda object, which is gone after this statement, whereas
    // parameters are kept in the coroutine frame across waits.
    [](LocalVault* self, std::shared_ptr<bool> alive, QHash<QString, QString> idMap) -> QCoro::Task<> {
        try {
            co_await self->documentFree();
            if (!*alive) {
                co_return;
            }
            co_await self->save();
        } catch (const std::exception& e) {
            // Logged and not rethrown, as nobody awaits this task. The new ids are already in
            // force in memory, so the renames are reported below even after a failed save.
            qCWarning(lcVaultKeys) << "saving moved item ids failed:" << e.what();
        }
        // A vault closed while its file was written is gone: nothing of it is left to report from.
        if (!*alive) {
            co_return;
        }
        if (!idMap.empty() && self->onHostIdsRenamed) {
            self->onHostIdsRenamed(idMap);
        }
        self->notifyLocalChange();
    }(this, alive_, std::move(renames));
}

} // namespace qm
