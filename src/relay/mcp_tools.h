#pragma once

// The five tools an assistant may call through the MCP relay: three read tools answered from the
// vault and the open sessions, and two command tools turned into a plan that the relay controller
// asks the user about before it runs anything. Failures are `CommandRunException`s.

#include "core/contracts/mcp_approvals.h"
#include "core/contracts/relay_records.h"
#include "core/contracts/vault_items.h"
#include "core/json.h"

#include <QString>

#include <chrono>
#include <optional>

namespace qm {

class VaultRepository;
class SessionManager;

class McpToolHandler {
public:
    static constexpr std::chrono::seconds kDefaultTimeout{30};
    static constexpr int kMaxTimeoutSeconds = 60;

    McpToolHandler(VaultRepository& vault, SessionManager& sessions);

    static bool isReadTool(const QString& tool);
    static bool isCommandTool(const QString& tool);

    // The answer of "list_hosts", "list_sessions" or "list_snippets".
    Json read(const McpRelayRequest& request) const;
    // The plan of "run_command" or "run_snippet".
    McpCommandPlan plan(const McpRelayRequest& request) const;

    std::optional<HostItem> resolveHost(const QString& text) const;
    std::optional<QString> usernameOf(const HostItem& host) const;

private:
    void requireUnlocked() const;
    Json hosts(const std::optional<QString>& search) const;
    Json sessionsObject() const;
    Json snippets(const std::optional<QString>& search) const;
    std::optional<SnippetItem> resolveSnippet(const QString& text) const;

    VaultRepository& vault_;
    SessionManager& sessions_;
};

} // namespace qm
