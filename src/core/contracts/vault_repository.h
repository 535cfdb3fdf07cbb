#pragma once

#include "core/contracts/account_records.h"
#include "core/contracts/vault_items.h"
#include "core/observable.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

// Far above any real ssh_config: a pasted or picked text beyond them is refused whole, before a
// single host is stored.
struct SshConfigLimits {
    static constexpr qsizetype maxTextChars = 4 * 1024 * 1024;
    static constexpr std::size_t maxHosts = 10000;
    static constexpr qsizetype maxValueChars = 4096;
};

// What an imported host takes in OpenSSH that the import does not carry: a jump host, a proxy
// command, port forwards, included files that could not be read, values from other Host blocks
// (wildcard ones such as "Host *", or lines before the first Host) or from Match blocks. The host
// still comes in as a direct one; the user is told which of these it lost.
// Then why an alias was not imported at all: a "%" token in its HostName that ssh does not expand
// there, a host name or user name that is not safe to store, a Host block that OpenSSH never uses
// for that name (it sits in a file included inside another Host block).
// Last what became of an Include line whose files were not read (the note's alias is then the
// line's argument as written): no file matched, a file could not be read, or the includes nest
// deeper than OpenSSH follows (or include themselves).
enum class SshConfigGap {
    jumpHost,
    proxyCommand,
    forwards,
    include,
    sharedValues,
    matchBlock,
    hostNameToken,
    unsafeHostName,
    unsafeUser,
    insideOtherHost,
    includeMissing,
    includeUnreadable,
    includeTooDeep,
};

struct SshConfigImportNote {
    // The alias, or for the Include notes the Include argument.
    QString alias;
    SshConfigGap gap = SshConfigGap::jumpHost;
    bool operator==(const SshConfigImportNote&) const = default;
};

struct SshConfigImportResult {
    int added = 0;
    // Of the hosts added, in their order, one note per gap; then the aliases not imported and the
    // Include lines not followed, in the order of the text.
    std::vector<SshConfigImportNote> notes;
};

// What saving an edited item found. The stored item was no longer the version the edit started
// from (another device's change, pulled while the form was open): that version is kept beside the
// edit, as sync keeps the losing side of a conflict, under a new id and the label with the
// conflict suffix; the edit takes the item's own id.
struct EditSaveResult {
    std::optional<QString> keptCopyId;
    QString keptCopyLabel;
    bool keptOtherVersion() const { return keptCopyId.has_value(); }
};

// The vault service: status and change counter, the decrypted items of the unlocked vault, their
// changes, the ways to lock and unlock, and the key, export and ssh_config operations.
// Failures are `VaultException`s: "locked" when the vault is not unlocked (message
// "vault not created" when no vault exists), "wrong_password", "corrupted", ...
//
// Items are shared, immutable `VaultItem` variants; `allOf<T>` and `byId<T>` hand out pointers to
// one kind that share ownership with the stored item.
class VaultRepository {
public:
    using ItemPtr = std::shared_ptr<const VaultItem>;

    virtual ~VaultRepository() = default;

    virtual Observable<VaultStatus>& status() = 0;
    // Raised on every change of the item table; only grows.
    virtual Observable<qint64>& revision() = 0;

    // The settings item with the fixed settings id, else the first settings item, else none.
    virtual std::shared_ptr<const SettingsItem> settings() const = 0;
    // A new random item id: a lower-case UUID of version 4.
    virtual QString newId() = 0;

    // Every decrypted item in table order; empty while locked.
    virtual std::vector<ItemPtr> all() const = 0;
    // The item with that id, of any kind; none while locked.
    virtual ItemPtr find(const QString& id) const = 0;
    // Ids of stored items that this device cannot read (sealed under other key material, of a
    // kind or with values this version does not understand). They are kept as they are and left
    // out of `all`; empty while locked.
    virtual QStringList unreadableItemIds() const { return {}; }
    // What this device's user has set while the settings row cannot be read here: `settings`
    // answers it until that row reads again or the vault locks, so a change is in force at once
    // for the engine too. Null takes it back.
    virtual void setSettingsInForce(std::shared_ptr<const SettingsItem> settings) { (void)settings; }

    // The items of one kind, in table order.
    template <typename T>
    std::vector<std::shared_ptr<const T>> allOf() const
    {
        std::vector<std::shared_ptr<const T>> out;
        for (const auto& item : all()) {
            if (auto typed = kindOf<T>(item)) {
                out.push_back(std::move(typed));
            }
        }
        return out;
    }
    // The item with that id when it is of kind T.
    template <typename T>
    std::shared_ptr<const T> byId(const QString& id) const
    {
        return kindOf<T>(find(id));
    }

    // The item as kind T, sharing its ownership; none when it is another kind.
    template <typename T>
    static std::shared_ptr<const T> kindOf(const ItemPtr& item)
    {
        const T* typed = item ? std::get_if<T>(item.get()) : nullptr;
        return typed ? std::shared_ptr<const T>(item, typed) : nullptr;
    }

    // Stores the item under its id, stamped with the current time, saves and raises the revision.
    virtual QCoro::Task<> upsert(ItemPtr item) = 0;
    QCoro::Task<> upsert(VaultItem item) { return upsert(std::make_shared<const VaultItem>(std::move(item))); }
    // Stores an edit of `editedFrom` (the item as the form read it; none for a new item) as `upsert`
    // does. When the stored item is by then another version, that version is kept as a conflict
    // copy first. A vault that no other device writes to has no other version to keep.
    virtual QCoro::Task<EditSaveResult> saveEdit(ItemPtr edited, ItemPtr editedFrom)
    {
        (void)editedFrom;
        co_await upsert(std::move(edited));
        co_return EditSaveResult{};
    }
    QCoro::Task<EditSaveResult> saveEdit(VaultItem edited, std::optional<VaultItem> editedFrom)
    {
        return saveEdit(std::make_shared<const VaultItem>(std::move(edited)),
                        editedFrom ? std::make_shared<const VaultItem>(std::move(*editedFrom)) : nullptr);
    }
    // Turns the item into a deletion marker; an unknown id changes nothing.
    virtual QCoro::Task<> remove(const QString& id) = 0;

    // Creates the vault; returns the recovery key in display form.
    virtual QCoro::Task<QString> create(const QString& masterPassword) = 0;
    virtual QCoro::Task<> unlock(const QString& masterPassword) = 0;
    virtual QCoro::Task<> unlockWithRecoveryKey(const QString& recoveryKey) = 0;
    virtual QCoro::Task<bool> unlockWithBiometrics() = 0;
    virtual QCoro::Task<bool> unlockAutomatically() = 0;
    virtual QCoro::Task<> lock() = 0;

    virtual QCoro::Task<QuickUnlockInfo> quickUnlockInfo() = 0;
    virtual QCoro::Task<bool> setQuickUnlockMode(QuickUnlockMode mode) = 0;

    virtual QCoro::Task<> changeMasterPassword(const QString& currentPassword, const QString& newPassword,
                                               PasswordChangeOptions options) = 0;
    virtual QCoro::Task<> resetMasterPasswordAfterRecovery(const QString& newPassword) = 0;
    // Returns the new recovery key in display form; the old one stops working.
    virtual QCoro::Task<QString> rotateRecoveryKey() = 0;

    // The sealed export file's bytes.
    virtual QCoro::Task<QByteArray> exportEncrypted(const QString& passphrase) = 0;
    // Returns the number of items taken.
    virtual QCoro::Task<int> importEncrypted(const QByteArray& file, const QString& passphrase) = 0;
    virtual QString exportSshConfig() = 0;
    // The number of hosts added, and what those hosts lost. A text over
    // `SshConfigLimits::maxTextChars` or with more than `maxHosts` blocks throws
    // "ssh_config_too_large"; a value over `maxValueChars` throws "ssh_config_value_too_long".
    virtual QCoro::Task<SshConfigImportResult> importSshConfig(const QString& text) = 0;

    virtual QCoro::Task<std::shared_ptr<const SshKeyItem>> generateSshKey(SshKeyAlgorithm algorithm,
                                                                          const QString& label) = 0;
    virtual QCoro::Task<std::shared_ptr<const SshKeyItem>> importSshKey(const QString& privateKey, const QString& label,
                                                                        std::optional<QString> passphrase) = 0;
};

} // namespace qm
