#pragma once

// What a terminal session connects to (`SessionSpec`) and the services every SSH session is
// handed (`SessionEnvironment`). What it offers the server is `SshCredentials` (ssh_transport.h).

#include "core/contracts/account_records.h"
#include "core/contracts/vault_items.h"
#include "core/observable.h"
#include "ssh/ssh_transport.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QRandomGenerator;

namespace qm {

class ConnectionLog;
class ConnectivityNetworkMonitor;
class SshConnector;
class TerminalSession;
class VaultLiveSessionStore;
struct HostKeyPrompt;

// Where and how a session connects.
struct SessionSpec {
    SshEndpoint endpoint;
    QString title; // the host's label, or its address when the label is empty
    std::optional<QString> hostId; // none for a direct session
    SessionPersistence persistence = SessionPersistence::automatic;
    std::optional<QString> terminalPaletteId;
    std::optional<QString> startupSnippetId; // sent after the first attach
    std::vector<HostPath> paths;  // the host's access paths when it has two or more, else empty
    std::optional<HostPath> lastPath; // the path last used, only with two or more paths
    std::optional<HostPath> viaPath;  // a path the user forced for this session
    bool deviceHost = false;          // the host is one of the user's own devices

    // The paths to race: `paths`, or the endpoint alone (with an empty label) when there are none.
    std::vector<HostPath> accessPaths() const;
    // A copy with only the forced path replaced.
    SessionSpec copyWith(std::optional<HostPath> newViaPath) const;
};

// The store of pinned host keys that sessions check against and pin into.
class HostKeyStore {
public:
    virtual ~HostKeyStore() = default;
    // The first pin for exactly this address and port, or none; throws while the vault is locked.
    virtual std::shared_ptr<const KnownHostItem> pinned(const QString& address, int port) const = 0;
    virtual QCoro::Task<> pin(KnownHostItem item) = 0;
};

// The services and timings the session manager hands every SSH session, built afresh per session.
struct SessionEnvironment {
    using HostKeyDecider = std::function<QCoro::Task<bool>(const HostKeyPrompt&)>;

    SshConnector* connector = nullptr;
    ConnectivityNetworkMonitor* network = nullptr;
    ConnectionLog* log = nullptr;
    std::shared_ptr<HostKeyStore> hostKeys;
    // Read anew at every prompt, so a decider installed later applies to sessions opened earlier.
    std::function<HostKeyDecider()> hostKeyDecider;
    Observable<VaultStatus>* vaultStatus = nullptr;
    std::function<std::optional<SnippetItem>(const QString& id)> snippetById;
    std::function<std::vector<PortForwardItem>(const QString& hostId)> portForwardsOf;
    QRandomGenerator* random = nullptr;
    QString persistenceHint;
    std::chrono::milliseconds connectTimeout{20000};
    // The host's current paths while the vault is unlocked and the host has several, else none.
    std::function<std::optional<std::vector<HostPath>>(const QString& hostId)> livePathsOf;
    VaultLiveSessionStore* liveSessions = nullptr;
    // (host id, path used or none, reconnection flag).
    std::function<void(const QString& hostId, const std::optional<HostPath>& path, bool reconnection)> touchHost;
    std::function<void(TerminalSession& session, bool reconnection)> onAttached;
    std::function<QCoro::Task<>(TerminalSession& session)> revokeLinks;
    std::function<bool()> closeKeepsSession;
    // Makes the session's agent (given the session's title); without it nothing is forwarded.
    std::function<std::shared_ptr<SessionAgent>(const QString& title)> makeAgent;
};

} // namespace qm
