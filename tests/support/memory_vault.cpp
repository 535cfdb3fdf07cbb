/*
 * Keeps vault items in a list and device key records in a map, with the vault status deciding what
 * callers may see or change. Contract writes first check the status, then change the list, then
 * log the entry and raise the revision. put() shares the storing step but skips the check and the
 * log, so a test can seed items in any status. Locking hides the contents without erasing them.
 */
#include "support/memory_vault.h"

#include "core/contracts/exceptions.h"
#include "vault/vault_ids.h"

#include <QCoro/QCoroTimer>

#include <chrono>

namespace qm::test {

namespace {

[[noreturn]] void unsupported()
{
    throw VaultException(QStringLiteral("unsupported"));
}

} // namespace

void MemoryVault::put(VaultItem item)
{
    store(std::make_shared<const VaultItem>(std::move(item)));
}

// The id is read before the item is moved away. A replacement keeps its place in the list: storing
// a, b and then a new a leaves the order a, b.
void MemoryVault::store(ItemPtr item)
{
    const QString id = itemId(*item);
    for (auto& existing : items_) {
        if (itemId(*existing) == id) {
            existing = std::move(item);
            return;
        }
    }
    items_.push_back(std::move(item));
}

std::shared_ptr<const SettingsItem> MemoryVault::settings() const
{
    return byId<SettingsItem>(VaultIds::settingsId());
}

QString MemoryVault::newId()
{
    return VaultIds::random();
}

// Returns a copy of the list, so a caller may keep iterating while items are stored or removed.
std::vector<VaultRepository::ItemPtr> MemoryVault::all() const
{
    return status_.value() == VaultStatus::unlocked ? items_ : std::vector<ItemPtr>{};
}

// Searching through all() applies the status rule here too: while the vault is not unlocked the
// answer is null, even for a stored id.
VaultRepository::ItemPtr MemoryVault::find(const QString& id) const
{
    for (const auto& item : all()) {
        if (itemId(*item) == id) {
            return item;
        }
    }
    return nullptr;
}

// As this is a coroutine, the "locked" error reaches the caller when the task is awaited, not from
// the call itself.
QCoro::Task<> MemoryVault::upsert(ItemPtr item)
{
    requireUnlocked();
    // Taken now because the item is moved into the list before the log entry is built.
    const QString id = itemId(*item);
    store(std::move(item));
    written(QStringLiteral("upsert:") + id);
    co_return;
}

// An unknown id is no error and still counts as a write: it is logged and raises the revision.
QCoro::Task<> MemoryVault::remove(const QString& id)
{
    requireUnlocked();
    std::erase_if(items_, [&](const ItemPtr& item) { return itemId(*item) == id; });
    written(QStringLiteral("remove:") + id);
    co_return;
}

QCoro::Task<std::optional<Json>> MemoryVault::readLocalDeviceKey(QString id)
{
    // A real vault reads its file here; let concurrent callers overlap.
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    // Checked after the pause, so a vault locked in the meantime yields nothing. A locked vault
    // and a missing record look the same to the caller.
    if (status_.value() != VaultStatus::unlocked || !records_.contains(id)) {
        co_return std::nullopt;
    }
    co_return std::optional<Json>(records_.at(id));
}

// Counted on its own: neither the write log nor the revision changes, so a test can tell key
// records from item writes.
QCoro::Task<> MemoryVault::writeLocalDeviceKey(QString id, Json record)
{
    requireUnlocked();
    ++deviceKeyWrites_;
    records_[id] = std::move(record);
    co_return;
}

QCoro::Task<> MemoryVault::lock()
{
    status_.set(VaultStatus::locked);
    co_return;
}

QCoro::Task<QString> MemoryVault::create(const QString&)
{
    unsupported();
    // Never reached, but a co_return makes the function a coroutine, so the exception travels in
    // the task. The same holds for the other unsupported operations below.
    co_return {};
}

QCoro::Task<> MemoryVault::unlock(const QString&)
{
    unsupported();
    co_return;
}

QCoro::Task<> MemoryVault::unlockWithRecoveryKey(const QString&)
{
    unsupported();
    co_return;
}

QCoro::Task<QuickUnlockInfo> MemoryVault::quickUnlockInfo()
{
    unsupported();
    co_return {};
}

QCoro::Task<> MemoryVault::changeMasterPassword(const QString&, const QString&, PasswordChangeOptions)
{
    unsupported();
    co_return;
}

QCoro::Task<> MemoryVault::resetMasterPasswordAfterRecovery(const QString&)
{
    unsupported();
    co_return;
}

QCoro::Task<QString> MemoryVault::rotateRecoveryKey()
{
    unsupported();
    co_return {};
}

QCoro::Task<QByteArray> MemoryVault::exportEncrypted(const QString&)
{
    unsupported();
    co_return {};
}

QCoro::Task<int> MemoryVault::importEncrypted(const QByteArray&, const QString&)
{
    unsupported();
    co_return 0;
}

QCoro::Task<SshConfigImportResult> MemoryVault::importSshConfig(const QString&)
{
    unsupported();
    co_return {};
}

QCoro::Task<std::shared_ptr<const SshKeyItem>> MemoryVault::generateSshKey(SshKeyAlgorithm, const QString&)
{
    unsupported();
    co_return std::shared_ptr<const SshKeyItem>();
}

QCoro::Task<std::shared_ptr<const SshKeyItem>> MemoryVault::importSshKey(const QString&, const QString&,
                                                                         std::optional<QString>)
{
    unsupported();
    co_return std::shared_ptr<const SshKeyItem>();
}

void MemoryVault::requireUnlocked() const
{
    if (status_.value() != VaultStatus::unlocked) {
        throw VaultException(QStringLiteral("locked"));
    }
}

// The entry is logged before the revision moves, so whoever reacts to the new revision finds it in
// the log. An upsert followed by a remove gives two entries and raises the revision by two.
void MemoryVault::written(QString entry)
{
    writeLog_.push_back(std::move(entry));
    revision_.set(revision_.value() + 1);
}

} // namespace qm::test
