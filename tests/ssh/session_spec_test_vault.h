/*
 * Keeps items in a flat list of shared pointers to constant values, next to a map of device
 * records, and gates access on one status value. List reads go through a single method that shows
 * nothing unless the vault is unlocked, so locking hides the contents without erasing them. The
 * contract's writes check the lock, change the list, then count the write and raise the revision.
 * The test-side helpers skip all of that, so a test can prepare data in any state without
 * disturbing the counters.
 */
#pragma once

// An in-memory vault for the session adapters, the live-session store and the device-key keeper:
// the item table, status and revision of the repository contract, plus the sealed per-device
// records (kept here as plain JSON). Operations no test here needs throw "unsupported".

#include "core/contracts/exceptions.h"
#include "core/contracts/vault_repository.h"
#include "ssh/device_keys.h"
#include "vault/vault_ids.h"

#include <QCoro/QCoroTimer>

#include <chrono>
#include <map>

namespace qm::test {

class MemoryVault final : public VaultRepository, public LocalDeviceKeyRecords {
public:
    MemoryVault() : status_(VaultStatus::unlocked) {}

    void setStatus(VaultStatus status) { status_.set(status); }
    // Inserts, or replaces the item with the same id in its old position. It works while locked
    // and leaves the write count and revision alone.
    void put(VaultItem item)
    {
        // Read the id first: the item is moved from on the next line.
        const QString id = itemId(item);
        auto ptr = std::make_shared<const VaultItem>(std::move(item));
        for (auto& existing : items_) {
            if (itemId(*existing) == id) {
                // Swaps the pointer, not the value behind it, so anyone holding the earlier item
                // keeps its old content.
                existing = ptr;
                return;
            }
        }
        items_.push_back(ptr);
    }
    int writes() const { return writes_; }
    int deviceKeyWrites() const { return deviceKeyWrites_; }
    // A mutable reference, so changes made through it pass neither the lock check nor the counter.
    std::map<QString, Json>& deviceKeyRecords() { return records_; }

    Observable<VaultStatus>& status() override { return status_; }
    Observable<qint64>& revision() override { return revision_; }
    std::shared_ptr<const SettingsItem> settings() const override
    {
        return byId<SettingsItem>(VaultIds::settingsId());
    }
    QString newId() override { return VaultIds::random(); }
    // Returns a copy of the list, so a caller can go on iterating while the vault changes.
    std::vector<ItemPtr> all() const override
    {
        return status_.value() == VaultStatus::unlocked ? items_ : std::vector<ItemPtr>{};
    }
    ItemPtr find(const QString& id) const override
    {
        for (const auto& item : all()) {
            if (itemId(*item) == id) {
                return item;
            }
        }
        return nullptr;
    }
    // Stores a copy of the pointed-to item, which must not be null. When locked, the exception is
    // kept in the task and surfaces when it is awaited.
    QCoro::Task<> upsert(ItemPtr item) override
    {
        requireUnlocked();
        put(*item);
        ++writes_;
        // Raised last, so whoever reacts to the new revision finds the change already made.
        revision_.set(revision_.value() + 1);
        co_return;
    }
    QCoro::Task<> remove(const QString& id) override
    {
        requireUnlocked();
        std::erase_if(items_, [&](const ItemPtr& item) { return itemId(*item) == id; });
        // Counts even when no item had that id.
        ++writes_;
        revision_.set(revision_.value() + 1);
        co_return;
    }

    // The id is taken by value because the coroutine suspends before using it, and a reference
    // could dangle by then.
    QCoro::Task<std::optional<Json>> readLocalDeviceKey(QString id) override
    {
        // A real vault reads its file here; let concurrent callers overlap.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        // Checked after the wait, so a lock that lands meanwhile counts. Locked and missing both
        // give an empty result, whereas writing while locked throws.
        if (status_.value() != VaultStatus::unlocked || !records_.contains(id)) {
            co_return std::nullopt;
        }
        co_return std::optional<Json>(records_.at(id));
    }
    QCoro::Task<> writeLocalDeviceKey(QString id, Json record) override
    {
        requireUnlocked();
        ++deviceKeyWrites_;
        records_[id] = std::move(record);
        co_return;
    }

    // The co_return after the throwing call makes this a coroutine, so the error arrives through
    // the task and not at the call itself. The similar stubs below work the same way.
    QCoro::Task<QString> create(const QString&) override { unsupported(); co_return {}; }
    QCoro::Task<> unlock(const QString&) override { unsupported(); co_return; }
    QCoro::Task<> unlockWithRecoveryKey(const QString&) override { unsupported(); co_return; }
    // Answers "no" instead of throwing, so code that merely tries this way of unlocking can carry
    // on.
    QCoro::Task<bool> unlockWithBiometrics() override { co_return false; }
    QCoro::Task<bool> unlockAutomatically() override { co_return false; }
    QCoro::Task<> lock() override
    {
        status_.set(VaultStatus::locked);
        co_return;
    }
    QCoro::Task<QuickUnlockInfo> quickUnlockInfo() override { unsupported(); co_return {}; }
    QCoro::Task<bool> setQuickUnlockMode(QuickUnlockMode) override { co_return false; }
    QCoro::Task<> changeMasterPassword(const QString&, const QString&, PasswordChangeOptions) override
    {
        unsupported();
        co_return;
    }
    QCoro::Task<> resetMasterPasswordAfterRecovery(const QString&) override { unsupported(); co_return; }
    QCoro::Task<QString> rotateRecoveryKey() override { unsupported(); co_return {}; }
    QCoro::Task<QByteArray> exportEncrypted(const QString&) override { unsupported(); co_return {}; }
    QCoro::Task<int> importEncrypted(const QByteArray&, const QString&) override { unsupported(); co_return 0; }
    QString exportSshConfig() override { return {}; }
    QCoro::Task<int> importSshConfig(const QString&) override { unsupported(); co_return 0; }
    QCoro::Task<std::shared_ptr<const SshKeyItem>> generateSshKey(SshKeyAlgorithm, const QString&) override
    {
        unsupported();
        co_return std::shared_ptr<const SshKeyItem>();
    }
    QCoro::Task<std::shared_ptr<const SshKeyItem>> importSshKey(const QString&, const QString&,
                                                                std::optional<QString>) override
    {
        unsupported();
        co_return std::shared_ptr<const SshKeyItem>();
    }

private:
    void requireUnlocked() const
    {
        if (status_.value() != VaultStatus::unlocked) {
            throw VaultException(QStringLiteral("locked"));
        }
    }
    [[noreturn]] static void unsupported() { throw VaultException(QStringLiteral("unsupported")); }

    Observable<VaultStatus> status_;
    // Starts at 0 and grows by one per upsert or remove: two upserts and one remove leave 3.
    Observable<qint64> revision_{0};
    std::vector<ItemPtr> items_;
    std::map<QString, Json> records_;
    int writes_ = 0;
    int deviceKeyWrites_ = 0;
};

} // namespace qm::test
