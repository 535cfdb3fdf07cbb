#pragma once

// The session manager the MCP tests run their tools and commands through: over a real vault,
// without local terminals or kept-session upkeep.

#include "core/connection_log.h"
#include "ssh/session_manager_impl.h"
#include "ssh/sys_ssh_transport.h"

#include <memory>

namespace qm::test {

inline std::shared_ptr<SessionManagerImpl> mcpSessionManager(VaultRepository& vault, SshConnector& connector,
                                                              ConnectionLog& log, Observable<AccountStatus>& account)
{
    SessionManagerImpl::Services services;
    services.vault = &vault;
    services.connector = &connector;
    services.log = &log;
    services.accountStatus = &account;
    services.deviceId = [] { return std::optional<QString>(); };
    services.deviceName = QStringLiteral("This laptop");
    // Short, so that a host that does not answer fails fast.
    services.connectTimeout = std::chrono::seconds(5);
    return std::make_shared<SessionManagerImpl>(std::move(services));
}

} // namespace qm::test
