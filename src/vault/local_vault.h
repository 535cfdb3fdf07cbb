#pragma once

#include "core/contracts/vault_repository.h"
#include "core/crypto/kdf.h"
#include "core/observable.h"
#include "core/session_clock.h"
#include "keys/device_key_records.h"
#include "core/secret_bytes.h"
#include "core/utc_time.h"
#include "keys/ssh_keychain.h"
#include "vault/file_vault_store.h"
#include "vault/ordered_map.h"
#include "vault/quick_unlock_store.h"
#include "vault/vault_document.h"

#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace qm {

// What a master-password change hands to the account server before it is saved locally.
struct PasswordChangeMaterial {
    SecretBytes currentAuthKey;
    SecretBytes authKey;
    KdfParams kdf;
    QString kdfSalt; // Base64
    QString wrappedVaultKey;
    bool revokeOthers = true;
    std::optional<QString> totp;

    QString toString() const { return QStringLiteral("PasswordChangeMaterial(redacted)"); }
};

// What a sync run changed in place, as it was before the run: put back when the run's save fails,
// so that what is listed stays what the file holds and the next run pulls it again.
struct SyncRollback {
    // Each row the run changed, as it was before (none: the run made it), in the order changed.
    std::vector<std::pair<QString, std::optional<StoredItem>>> rows;
    qint64 syncCursor = 0;
    std::optional<UtcTime> lastSyncedAt;
};

// The time source and the one-shot timer of the auto-lock, replaceable in tests.
struct VaultClock {
    std::function<UtcTime()> now = nowUtc;
    // Starts a one-shot timer that calls `fire` on the event loop after `delay`; dropping the
    // returned subscription cancels it.
    std::function<Subscription(std::chrono::milliseconds delay, std::function<void()> fire)> startTimer;

    // The system clock and a QTimer.
    static VaultClock system();
};

// The vault service: owns the vault document, the 32-byte vault key while unlocked and the
// decrypted items, seals every change into "vault.json" at once, and tells the account service
// when something changed so that a sync can follow.
class LocalVault final : public VaultRepository, public LocalDeviceKeyRecords {
public:
    LocalVault(QString deviceName, std::shared_ptr<SecureQuickUnlockStore> quickUnlock, QString promptReason,
               std::shared_ptr<FileVaultStore> store, VaultClock clock = VaultClock::system());
    ~LocalVault() override;

    // Reads the vault file: status uninitialized without one, else locked. Load failures pass on.
    QCoro::Task<> init();

    // --- Observation
    Observable<VaultStatus>& status() override { return status_; }
    Observable<qint64>& revision() override { return revision_; }
    bool isUnlocked() const { return status_.value() == VaultStatus::unlocked; }
    // The vault file in memory, for the account service and the sync engine; none without a vault.
    VaultDocument* document() { return document_ ? &*document_ : nullptr; }
    const VaultDocument* document() const { return document_ ? &*document_ : nullptr; }

    // --- Items
    std::shared_ptr<const SettingsItem> settings() const override;
    int autoLockMinutes() const;
    QString newId() override;
    std::vector<ItemPtr> all() const override;
    ItemPtr find(const QString& id) const override;
    QStringList unreadableItemIds() const override { return unreadable_; }
    void setSettingsInForce(std::shared_ptr<const SettingsItem> settings) override { settingsInForce_ = std::move(settings); }
    QCoro::Task<> upsert(ItemPtr item) override;
    using VaultRepository::upsert;
    QCoro::Task<EditSaveResult> saveEdit(ItemPtr edited, ItemPtr editedFrom) override;
    using VaultRepository::saveEdit;
    QCoro::Task<> remove(const QString& id) override;

    // --- Lifecycle
    QCoro::Task<QString> create(const QString& masterPassword) override;
    QCoro::Task<> unlock(const QString& masterPassword) override;
    QCoro::Task<> lock() override;
    // The application was paused or hidden: start the auto-lock timer; it came back: lock when
    // the pause lasted the auto-lock delay.
    void onAppPaused();
    void onAppResumed();

    // --- Per-device host state (never synced)
    QCoro::Task<> touchHost(QString hostId, std::optional<UtcTime> connectedAt, std::optional<HostPath> path);
    std::optional<HostPath> lastPathOf(const QString& hostId) const;

    // --- SSH keys
    QCoro::Task<std::shared_ptr<const SshKeyItem>> generateSshKey(SshKeyAlgorithm algorithm,
                                                                  const QString& label) override;
    QCoro::Task<std::shared_ptr<const SshKeyItem>> importSshKey(const QString& privateKey, const QString& label,
                                                                std::optional<QString> passphrase) override;
    // The comment recorded on keys made or imported with `label`: "<cleaned label>@quillmere".
    static QString keyComment(const QString& label);

    // --- Quick unlock
    QCoro::Task<QuickUnlockInfo> quickUnlockInfo() override;
    QCoro::Task<bool> setQuickUnlockMode(QuickUnlockMode mode) override;
    QCoro::Task<bool> unlockWithBiometrics() override;
    QCoro::Task<bool> unlockAutomatically() override;
    // Drops the stored copy, ignoring every failure (sign-out).
    QCoro::Task<> forgetQuickUnlock();

    // --- Master password and recovery key (local_vault_keys.cpp)
    // False without a vault or while locked; true when the password opens the held key.
    QCoro::Task<bool> verifyMasterPassword(QString password);
    // Hands the change to `passwordChangeForwarder` first; "wrong_password" for a wrong current one.
    QCoro::Task<> changeMasterPassword(const QString& currentPassword, const QString& newPassword,
                                       PasswordChangeOptions options) override;
    // After a recovery unlock: a new password, nothing forwarded.
    QCoro::Task<> resetMasterPasswordAfterRecovery(const QString& newPassword) override;
    QCoro::Task<> unlockWithRecoveryKey(const QString& recoveryKey) override;
    QCoro::Task<QString> rotateRecoveryKey() override;

    // --- Account binding (local_vault_keys.cpp)
    // "other_account" when bound to another account.
    QCoro::Task<> bindAccount(QString accountId, std::optional<QString> email);
    QCoro::Task<> unbindAccount();
    // Takes over the account's key material at sign-in; ends unlocked. Needs the vault unlocked
    // (or absent), or else the account's key to be the vault's own one (it opens everything the
    // vault holds: a recovery on a device whose password is forgotten); "locked" otherwise.
    // Returns the ids of rows that the new key cannot read (they opened under neither key, or do
    // not decode); their content is kept as it was, and they stay local: clean, never pushed.
    QCoro::Task<QStringList> adoptKeyMaterial(QString email, std::optional<QString> accountId, KdfParams kdf,
                                              QByteArray kdfSalt, SecretBytes vaultKey, QString wrappedVaultKey);
    // Throws what `adoptKeyMaterial` would refuse this key with, and changes nothing: asked before
    // a step that cannot be taken back (a password reset on the server).
    void checkKeyMaterial(const QString& email, const std::optional<QString>& accountId, const SecretBytes& vaultKey) const;

    // --- Sync support (local_vault_keys.cpp)
    // After the sync engine changed row contents: re-read the items, save, raise the revision.
    // Both wait until no whole-document change is under way, so they never write over one. When
    // the save fails, `rollback` is put back (rows changed again since are left as they are).
    QCoro::Task<> commitRows(std::optional<SyncRollback> rollback = std::nullopt);
    // After only the sync bookkeeping changed.
    QCoro::Task<> saveDocument(std::optional<SyncRollback> rollback = std::nullopt);
    // Waits until no whole-document change (password, recovery key, account, device keys, sync
    // reset, sign-in) is under way. Whoever changes the document in place after a wait of its own
    // waits here first, or the change would go to a document about to be replaced.
    QCoro::Task<> documentFree();
    // Raised whenever the rows' sync state is replaced as a whole (reset, key adoption, wipe): a
    // sync run that sees it move has pulled or pushed against rows that are no longer there.
    qint64 syncEpoch() const { return syncEpoch_; }
    // The rows `ids` changed in place (a pull, a conflict, a copy): the items follow at once, so
    // that an edit made now starts from the version the row holds.
    void recacheRows(const QStringList& ids);
    QString sealEnvelope(const QString& itemId, const Json& envelope) const;
    // Throws SealException.
    Json openEnvelope(const QString& itemId, const QString& blob) const;
    // Every live row is pushed again; tombstones are not.
    QCoro::Task<> resetSyncState();

    // --- Device-key records (local_vault_keys.cpp)
    QCoro::Task<> writeLocalDeviceKey(QString id, Json record) override;
    QCoro::Task<std::optional<Json>> readLocalDeviceKey(QString id) override;

    // --- Wipe (local_vault_keys.cpp): drops key, items, file and quick-unlock copy.
    QCoro::Task<> wipeDevice();

    // --- Export and import (local_vault_transfer.cpp)
    QCoro::Task<QByteArray> exportEncrypted(const QString& passphrase) override;
    // Items are taken only when newer than the vault's copy; nothing is stored unless every item
    // of the file decodes. The file's KDF parameters are bounded before any derivation.
    QCoro::Task<int> importEncrypted(const QByteArray& file, const QString& passphrase) override;
    QString exportSshConfig() override;
    QCoro::Task<SshConfigImportResult> importSshConfig(const QString& text) override;

    // --- Hooks
    // Called after a local change that should be synced.
    std::function<void()> onLocalChange;
    // Called with old id → new id when item ids are rewritten (the connection log follows).
    std::function<void(const QHash<QString, QString>&)> onHostIdsRenamed;
    // Hands a password change to the account server before it is saved locally.
    std::function<QCoro::Task<>(PasswordChangeMaterial)> passwordChangeForwarder;

    // The parameters of every master-password derivation this vault starts.
    const KdfParams& defaultKdfParams() const { return defaultKdf_; }

private:
    void requireDocument() const;
    void requireKey() const;
    void bumpRevision();
    void notifyLocalChange();
    // Queues a save of the document; completes once it is on disk. Throws VaultException "locked"
    // when the vault was destroyed meanwhile.
    QCoro::Task<> save();
    static void requireAlive(const std::shared_ptr<bool>& alive);

    // Changes made on a copy of the document (password, recovery key, account, sign-in) replace the
    // whole document once their save ends; changes in place (items, host state, sync) wait until
    // then, or the replacement would drop them.
    struct DocumentGate {
        bool replacing = false;
        OnceEvent free;
    };
    class DocumentReplacement {
    public:
        explicit DocumentReplacement(std::shared_ptr<DocumentGate> gate);
        ~DocumentReplacement();
        DocumentReplacement(const DocumentReplacement&) = delete;
        DocumentReplacement& operator=(const DocumentReplacement&) = delete;

    private:
        std::shared_ptr<DocumentGate> gate_;
    };
    // Saves `next` and takes it over as the document; a failed save leaves the document as it was.
    QCoro::Task<> replaceDocument(VaultDocument next);

    // Seals and stores one item without saving; caches it.
    void put(const VaultItem& item);
    VaultRepository::ItemPtr cacheEntry(VaultItem item) const;
    void rebuildCache();
    // The settings the device follows now: those put in force, else the stored ones; none without.
    std::optional<SettingsItem> settingsNowInForce() const;
    // Keeps the settings row beside the vault when it reads whole and is not kept yet, so that
    // after a restart the values of a row that cannot be read are not the defaults.
    void rememberSettingsInForce();
    // The settings kept so; none without, or when the held key does not open them.
    std::optional<SettingsItem> rememberedSettings();
    // Reads the live row `id` into the cache, or lists it as unreadable; settings that read only
    // in part take `inForce`'s values for the rest.
    void cacheRow(const QString& id, const StoredItem& row, const std::optional<SettingsItem>& inForce);
    // The item of a live row; none when `key` does not open it or it does not decode (an unknown
    // kind, a wrongly typed value).
    static std::optional<VaultItem> readRow(const SecretBytes& key, const QString& id, const StoredItem& row);
    // False when the document has live rows and `key` opens none of them.
    bool keyOpensRows(const SecretBytes& key) const;
    // Takes over `key`, decrypts the items, and reports unlocked.
    void becomeUnlocked(SecretBytes key);
    // Drops the key and the items after a failed unlock; locked unless another unlock won.
    void failUnlock();
    void dropKey();
    void lockNow();
    void cancelAutoLock();
    // `editedFrom`: the version an edit started from, none for a plain upsert.
    QCoro::Task<EditSaveResult> upsertItem(VaultItem item, bool applyQuickUnlock, ItemPtr editedFrom = nullptr);
    // When the stored item `id` is another version than `editedFrom`, stores a conflict copy of it.
    EditSaveResult keepUnseenVersion(const QString& id, const VaultItem& editedFrom);
    // The row version a change asked for now starts from; see `keepBase`.
    struct SeenRow {
        bool existed = false;
        qint64 baseRevision = 0;
        std::optional<QString> blob;
    };
    SeenRow seenRow(const QString& id) const;
    // One row as it was before a change, to put back when the change cannot be saved: what the
    // screens list stays what the file holds.
    struct RowUndo {
        QString id;
        std::optional<StoredItem> row;
        ItemPtr cached;
        std::optional<UtcTime> lastConnectedAt;
        std::optional<HostPath> lastPath;
        // The row's content right after the change; another change since is left alone.
        std::optional<StoredItem> changed;
        // The item is read again from the row put back instead of taking `cached` (a sync's rows).
        bool recache = false;
    };
    RowUndo undoOf(const QString& id) const;
    // Marks `undo` with the row as the change left it.
    void changedRow(RowUndo& undo) const;
    // Puts the rows back after a failed save, newest change first; a row changed again meanwhile
    // is left as it is.
    void undoRows(const std::vector<RowUndo>& undos);
    // Saves the document; when the write fails, `undos` are put back before the failure goes on.
    QCoro::Task<> saveOrUndo(std::vector<RowUndo> undos);
    // Saves what a sync run changed; a failed save puts `rollback` back.
    QCoro::Task<> saveSyncRun(std::optional<SyncRollback> rollback);
    // A change that waited (behind a whole-document change) while a pull replaced its row's
    // content stays based on the version it was asked on (`seen`; `before` is the row just before
    // the change), so that the server reports the conflict and the other version is kept.
    void keepBase(const QString& id, const SeenRow& seen, const SeenRow& before);
    // A new key item of `material`, labelled as the user typed it.
    SshKeyItem keyItem(const SshKeyMaterial& material, const QString& label);
    QCoro::Task<std::shared_ptr<const SshKeyItem>> storeKeyItem(SshKeyItem item);
    QCoro::Task<> applyQuickUnlockMode(QuickUnlockMode mode);
    // A quick-unlock key that may open this vault; none when it cannot be the vault key.
    std::optional<SecretBytes> usableQuickKey(std::optional<SecretBytes> key) const;
    static QString base64Of(const SecretBytes& bytes);
    // Opens a wrapped vault key: a wrong key is "wrong_password"; a damaged blob keeps its code.
    static SecretBytes openWrapped(const SecretBytes& wrapKey, const QString& wrapped, QStringView label);
    // Re-wraps the held vault key under a new password (local_vault_keys.cpp).
    QCoro::Task<> rewrap(QString newPassword, std::optional<SecretBytes> currentAuthKey, PasswordChangeOptions options);
    // Moves items with pre-UUID ids to new ids in memory; true when anything changed.
    bool migrateLegacyIds();
    // Saves a migration done while unlocking and reports it (errors are left for the next save).
    void finishLegacyMigration();

    std::shared_ptr<FileVaultStore> store_;
    std::shared_ptr<SecureQuickUnlockStore> quickUnlock_;
    KdfParams defaultKdf_ = KdfParams::masterDefault();
    QString deviceName_;
    QString promptReason_;
    VaultClock clock_;
    Observable<VaultStatus> status_{VaultStatus::uninitialized};
    Observable<qint64> revision_{0};
    std::optional<VaultDocument> document_;
    std::optional<SecretBytes> vaultKey_;
    OrderedMap<ItemPtr> cache_;
    QStringList unreadable_; // live rows the held key cannot read, in document order
    std::shared_ptr<const SettingsItem> settingsInForce_; // stands in for an unreadable settings row
    // The settings in force when the vault last locked, for values of the settings row that do not
    // read after the next unlock.
    std::optional<SettingsItem> settingsBeforeLock_;
    QString rememberedSettingsBlob_; // what the kept settings file holds, as far as known
    Subscription autoLockTimer_;
    std::optional<UtcTime> pausedAt_;
    bool creating_ = false;
    QHash<QString, QString> legacyRenames_; // of the migration waiting for its save
    std::shared_ptr<DocumentGate> documentGate_ = std::make_shared<DocumentGate>();
    qint64 syncEpoch_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
