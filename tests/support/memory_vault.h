#pragma once

// A vault held in memory: the item table, status and revision of the repository contract, a log
// of the writes, and the sealed per-device key records (kept here as plain JSON). It starts
// unlocked; writes while locked fail as the real vault's do ("locked"), and the operations no test
// needs (creating, unlocking, keys, exports) throw "unsupported".

#include "core/contracts/vault_repository.h"
#include "keys/device_key_records.h"

#include <map>
#include <vector>

namespace qm::test {

class MemoryVault final : public VaultRepository, public LocalDeviceKeyRecords {
public:
    MemoryVault() = default;

    void setStatus(VaultStatus status) { status_.set(status); }
    // Stores the item as it is, replacing one with the same id; not a write.
    void put(VaultItem item);
    // Upserts and removes, in order: "upsert:<id>", "remove:<id>".
    const std::vector<QString>& writeLog() const { return writeLog_; }
    int writes() const { return static_cast<int>(writeLog_.size()); }
    int deviceKeyWrites() const { return deviceKeyWrites_; }
    std::map<QString, Json>& deviceKeyRecords() { return records_; }

    Observable<VaultStatus>& status() override { return status_; }
    Observable<qint64>& revision() override { return revision_; }
    std::shared_ptr<const SettingsItem> settings() const override;
    QString newId() override;
    // Empty while not unlocked.
    std::vector<ItemPtr> all() const override;
    ItemPtr find(const QString& id) const override;
    QCoro::Task<> upsert(ItemPtr item) override;
    QCoro::Task<> remove(const QString& id) override;

    QCoro::Task<std::optional<Json>> readLocalDeviceKey(QString id) override;
    QCoro::Task<> writeLocalDeviceKey(QString id, Json record) override;

    QCoro::Task<QString> create(const QString&) override;
    QCoro::Task<> unlock(const QString&) override;
    QCoro::Task<> unlockWithRecoveryKey(const QString&) override;
    QCoro::Task<bool> unlockWithBiometrics() override { co_return false; }
    QCoro::Task<bool> unlockAutomatically() override { co_return false; }
    QCoro::Task<> lock() override;
    QCoro::Task<QuickUnlockInfo> quickUnlockInfo() override;
    QCoro::Task<bool> setQuickUnlockMode(QuickUnlockMode) override { co_return false; }
    QCoro::Task<> changeMasterPassword(const QString&, const QString&, PasswordChangeOptions) override;
    QCoro::Task<> resetMasterPasswordAfterRecovery(const QString&) override;
    QCoro::Task<QString> rotateRecoveryKey() override;
    QCoro::Task<QByteArray> exportEncrypted(const QString&) override;
    QCoro::Task<int> importEncrypted(const QByteArray&, const QString&) override;
    QString exportSshConfig() override { return {}; }
    QCoro::Task<SshConfigImportResult> importSshConfig(const QString&) override;
    QCoro::Task<std::shared_ptr<const SshKeyItem>> generateSshKey(SshKeyAlgorithm, const QString&) override;
    QCoro::Task<std::shared_ptr<const SshKeyItem>> importSshKey(const QString&, const QString&,
                                                                std::optional<QString>) override;

private:
    void store(ItemPtr item);
    void requireUnlocked() const;
    void written(QString entry);

    Observable<VaultStatus> status_{VaultStatus::unlocked};
    Observable<qint64> revision_{0};
    std::vector<ItemPtr> items_;
    std::vector<QString> writeLog_;
    std::map<QString, Json> records_;
    int deviceKeyWrites_ = 0;
};

} // namespace qm::test
