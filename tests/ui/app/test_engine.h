#pragma once

#include "core/connection_log.h"
#include "core/contracts/engine_services.h"
#include "core/contracts/exceptions.h"
#include "engine/engine.h"
#include "support/minimal_services.h"
#include "ui/state/local_prefs.h"
#include "vault/vault_ids.h"

#include <memory>

namespace qm::test {

// A vault whose status and revision the test drives; counts the calls the graph makes.
class DrivenVault : public StatusOnlyVault {
public:
    DrivenVault() : StatusOnlyVault(QString()) {}

    void setStatus(VaultStatus s) { status().set(s); }
    void bump() { revision().set(revision().value() + 1); }
    VaultStatus current() const { return const_cast<DrivenVault*>(this)->status().value(); }

    QCoro::Task<> lock() override
    {
        ++lockCalls;
        setStatus(VaultStatus::locked);
        co_return;
    }
    QCoro::Task<QuickUnlockInfo> quickUnlockInfo() override
    {
        ++infoCalls;
        co_return QuickUnlockInfo{};
    }

    int lockCalls = 0;
    int infoCalls = 0;
};

// A driven vault that keeps items: `upsert` needs it unlocked, stores by id and raises the revision.
class ItemVault : public DrivenVault {
public:
    using VaultRepository::upsert;
    std::vector<ItemPtr> all() const override { return current() == VaultStatus::unlocked ? items : std::vector<ItemPtr>{}; }
    ItemPtr find(const QString& id) const override
    {
        for (const auto& item : all()) {
            if (std::visit([](const auto& i) { return i.id; }, *item) == id) {
                return item;
            }
        }
        return nullptr;
    }
    QStringList unreadableItemIds() const override { return unreadable; }
    QCoro::Task<> upsert(ItemPtr item) override
    {
        if (status().value() != VaultStatus::unlocked) {
            throw VaultException(QStringLiteral("locked"));
        }
        if (unreadable.contains(std::visit([](const auto& i) { return i.id; }, *item))) {
            throw VaultException(QStringLiteral("corrupted"));
        }
        ++upserts;
        arrive(*item);
        co_return;
    }
    QCoro::Task<bool> setQuickUnlockMode(QuickUnlockMode mode) override
    {
        ++quickUnlockCalls;
        if (auto current = byId<SettingsItem>(VaultIds::settingsId())) {
            co_await upsert(VaultItem(current->copyWith(mode)));
        }
        co_return true;
    }
    // Puts an item in place as a sync would: no checks.
    void arrive(VaultItem item)
    {
        const QString id = std::visit([](const auto& i) { return i.id; }, item);
        std::erase_if(items, [&id](const ItemPtr& i) { return std::visit([](const auto& x) { return x.id; }, *i) == id; });
        items.push_back(std::make_shared<const VaultItem>(std::move(item)));
        bump();
    }

    std::vector<ItemPtr> items;
    QStringList unreadable; // ids of rows the vault holds but cannot read
    int upserts = 0;
    int quickUnlockCalls = 0;
};

// A bundle with the never-empty slots filled with stand-ins.
inline EngineServices bundleWith(std::shared_ptr<VaultRepository> vault)
{
    EngineServices services;
    services.vault = std::move(vault);
    services.account = std::make_shared<LocalOnlyAccountService>();
    services.sessions = std::make_shared<EmptySessionManager>();
    ConnectionLogImpl::Options options;
    options.schedule = [](QObject*, std::chrono::milliseconds, std::function<void()>) {};
    services.connectionLog = std::make_shared<ConnectionLogImpl>(QStringLiteral("/nonexistent/connection_log.json"), options);
    return services;
}

// That bundle with the parts every engine adds (the editor's model, the relay's controllers, the
// browser over the preferences start-up installed), for tests that compose the container the way
// the program does.
inline EngineServices programBundleWith(std::shared_ptr<VaultRepository> vault)
{
    EngineServices services = bundleWith(std::move(vault));
    installInterfaceParts(services, appPreferences());
    return services;
}

// A distinct, never dereferenced handle of a capability whose contract is not needed here: the
// graph only passes these through, so identity is all a test can see.
template <typename T>
std::shared_ptr<T> opaqueHandle()
{
    auto owner = std::make_shared<int>(0);
    return std::shared_ptr<T>(owner, reinterpret_cast<T*>(owner.get()));
}

} // namespace qm::test
