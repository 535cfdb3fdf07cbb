#pragma once

// Records of paired CLI machines, their sessions, command log and confirmations, the MCP relay,
// relay tickets and alert settings, as the account server's clients hand them to the interface.

#include "core/contracts/cli_policy.h"
#include "core/json.h"
#include "core/utc_time.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <vector>

namespace qm {

// A running session of a CLI machine.
struct CliSession {
    QString id;
    QString kind = QStringLiteral("run");
    std::optional<QString> command;
    std::optional<UtcTime> startedAt;
};

struct RelayMachineChanges {
    std::optional<QString> name;
    std::optional<CliScopes> scopes;
    std::optional<CliAccess> access;
    std::optional<UtcTime> expiresAt;
    bool clearExpiry = false;
    std::optional<std::vector<CliSession>> sessions;
    std::optional<QStringList> itemIds;
};

// A paired CLI machine as the account server reports it.
struct RelayMachine {
    QString id;
    QString name;
    QString platform;
    CliMachineKind kind = CliMachineKind::machine;
    std::optional<QString> arch;
    std::optional<QString> hostname;
    std::optional<QString> version; // of the CLI tool
    std::optional<QString> machineFpShort;
    CliScopes scopes;
    CliAccess access = CliAccess::read;
    std::optional<UtcTime> activatedAt;
    std::optional<UtcTime> lastSeenAt;
    std::optional<QString> lastIp;
    std::optional<UtcTime> expiresAt; // end of the machine's access
    std::optional<UtcTime> tokenRotatedAt;
    bool online = false;
    std::vector<CliSession> sessions;
    QStringList itemIds; // vault items copied to it

    RelayMachine copyWith(const RelayMachineChanges& changes) const;
    // An expiry at or before `now` counts as expired; no expiry never does.
    bool expiredAt(UtcTime now) const { return expiresAt.has_value() && !(*expiresAt > now); }
};

// An activation request of a CLI machine, looked up by its user code.
struct RelayActivationInfo {
    QString id;
    QString name;
    QString platform;
    std::optional<QString> arch;
    std::optional<QString> hostname;
    std::optional<QString> ip;
    QString publicKey;
    QString fingerprint; // computed from the public key
    CliMachineKind kind = CliMachineKind::machine;
    CliScopes requestedScopes;
};

// A command of a CLI machine waiting for the user's approval.
struct CliConfirmation {
    QString id;
    QString machineName;
    std::optional<QString> hostId;
    std::optional<QString> hostLabel;
    QString command;
    std::optional<QString> reason;
    UtcTime expiresAt{};
    bool operator==(const CliConfirmation&) const = default;
};

// One entry of a CLI machine's command log.
struct RelayLogEntry {
    QString id;
    UtcTime at{};
    QString tool;
    RelayDecision decision = RelayDecision::denied;
    std::optional<QString> hostId;
    std::optional<QString> hostLabel;
    std::optional<QString> command;
    std::optional<QString> rule; // the rule that allowed it
    std::optional<int> exitCode;
    std::optional<qint64> durationMs;
};

struct RelayLogPage {
    std::vector<RelayLogEntry> entries;
    bool hasMore = false;
    std::optional<UtcTime> nextTo; // cursor for the next page
};

// An AI client allowed to use the MCP relay.
struct McpGrantInfo {
    QString id;
    QString clientName;
    std::optional<QString> approvedOn; // the device that approved it
    UtcTime createdAt{};
    std::optional<UtcTime> lastUsedAt;
};

// A pending authorization of an AI client.
struct McpAuthorizationInfo {
    QString id;
    QString clientName;
    QString redirectHost;
};

// One tool call waiting on the relay.
struct McpRelayRequest {
    QString id;
    QString tool;
    Json arguments = Json::object();
    QString clientName;
    UtcTime expiresAt{};
    std::optional<QString> grantId;
};

struct McpRelayPoll {
    std::vector<McpRelayRequest> requests;
    std::chrono::milliseconds pollAfter{0};
};

// Permission to open one relay connection. The ticket never appears in text.
struct RelayTicket {
    QString ticket; // secret
    QString url;
    UtcTime expiresAt{};

    // "RelayTicket(url: <url>, expiresAt: <time>, ticket: redacted)".
    QString toString() const;
};

// Alert settings of the account.
struct TelegramAlerts {
    bool linked = false;
    bool ownBot = false;
    bool botAvailable = false;
};

} // namespace qm
