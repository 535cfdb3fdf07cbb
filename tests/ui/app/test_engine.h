#pragma once

#include "core/connection_log.h"
#include "core/contracts/engine_services.h"
#include "core/engine_placeholders.h"

#include <memory>

namespace qm::test {

// A vault whose status and revision the test drives; counts the calls the graph makes.
class DrivenVault : public PlaceholderVault {
public:
    DrivenVault() : PlaceholderVault(QString()) {}

    void setStatus(VaultStatus s) { status().set(s); }
    void bump() { revision().set(revision().value() + 1); }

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

// A bundle with the never-empty slots filled with stand-ins.
inline EngineServices bundleWith(std::shared_ptr<VaultRepository> vault)
{
    EngineServices services;
    services.vault = std::move(vault);
    services.account = std::make_shared<PlaceholderAccountService>();
    services.sessions = std::make_shared<PlaceholderSessionManager>();
    ConnectionLogImpl::Options options;
    options.schedule = [](QObject*, std::chrono::milliseconds, std::function<void()>) {};
    services.connectionLog = std::make_shared<ConnectionLogImpl>(QStringLiteral("/nonexistent/connection_log.json"), options);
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
