#pragma once

#include "core/contracts/account_records.h"
#include "core/contracts/session_manager.h"
#include "core/contracts/vault_repository.h"
#include "core/observable.h"
#include "ssh/kept_sessions.h"
#include "ssh/live_sessions.h"
#include "ssh/one_shot.h"
#include "ssh/resilient_session.h"
#include "ssh/session_spec.h"
#include "ssh/session_spec_vault.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QRandomGenerator;

namespace qm {

class ConnectionLog;
class ConnectivityNetworkMonitor;
class DeviceKeyKeeper;
class LocalTerminalSessionImpl;
class PluginPtySpawner;
class PortForwardManager;
class ResilientSession;
class SshConnector;

// The engine's session service: the only place where terminal sessions are made. It builds SSH
// sessions from vault hosts, typed endpoints and live-session records, and local shells; gives
// each SSH session its services and its port forwards; passes pause, resume and network changes
// on; and closes everything on sign-out.
class SessionManagerImpl final : public SessionManager {
public:
    struct Services {
        VaultRepository* vault = nullptr;
        // The vault's per-device host state: the last connection time and path.
        std::function<QCoro::Task<>(QString hostId, std::optional<UtcTime> connectedAt, std::optional<HostPath> path)>
            touchHost;
        std::function<std::optional<HostPath>(const QString& hostId)> lastPathOf;
        SshConnector* connector = nullptr;
        ConnectivityNetworkMonitor* network = nullptr;
        ConnectionLog* log = nullptr;
        Observable<AccountStatus>* accountStatus = nullptr;
        // The account's device id of this install, or none.
        std::function<std::optional<QString>()> deviceId;
        QString deviceName;
        // Offered first to the user's own devices; may be absent.
        DeviceKeyKeeper* deviceKeys = nullptr;
        PluginPtySpawner* spawner = nullptr;
        QString localTerminalTitle;
        QString persistenceHint;
        std::chrono::milliseconds connectTimeout{20000};
        // The system's secure source when absent.
        QRandomGenerator* random = nullptr;
        // This computer's kept sessions as the local-sharing publisher sees them; may be absent.
        LocalKeptHost* localKept = nullptr;
        // The current time in UTC for the kept-session upkeep; the system clock when absent.
        std::function<UtcTime()> now;
        // Makes each SSH session's agent; sessions forward no agent when absent.
        std::function<std::shared_ptr<SessionAgent>(const QString& title)> agentFor;
    };

    // What session links need of each SSH session; set once the link manager exists.
    struct LinkHooks {
        // When the session is registered, before it starts.
        std::function<void(ResilientSession&)> attach;
        // After each attach of the session's shell.
        std::function<void(std::shared_ptr<ResilientSession>, bool reconnection)> attached;
        // When the session is closed: its links are dropped without remote work.
        std::function<void(ResilientSession&)> forget;
        // While a connected session closes.
        std::function<QCoro::Task<>(std::shared_ptr<ResilientSession>)> revokeAll;
    };

    explicit SessionManagerImpl(Services services);
    ~SessionManagerImpl() override;
    SessionManagerImpl(const SessionManagerImpl&) = delete;
    SessionManagerImpl& operator=(const SessionManagerImpl&) = delete;

    Observable<std::vector<TerminalSessionPtr>>& sessions() override { return sessions_; }
    bool localTerminalSupported() const override { return true; }
    HostKeyDecider hostKeyDecider() const override { return decider_; }
    void setHostKeyDecider(HostKeyDecider decider) override;
    void setLinkHooks(LinkHooks hooks) { linkHooks_ = std::move(hooks); }

    QCoro::Task<TerminalSessionPtr> openHost(const QString& hostId, const std::optional<HostPath>& viaPath) override;
    QCoro::Task<TerminalSessionPtr> openDirect(const QString& address, int port, const QString& username,
                                               const std::optional<QString>& password) override;
    QCoro::Task<TerminalSessionPtr> openLiveSession(const QString& liveSessionId) override;
    QCoro::Task<std::shared_ptr<LocalTerminalSession>> openLocalTerminal(const std::optional<QString>& sessionId) override;
    QCoro::Task<LocalTunnel> openTunnel(const QString& hostId, const QString& destinationAddress,
                                        int destinationPort) override;
    QCoro::Task<CommandResult> runCommand(const QString& hostId, const QString& command,
                                          std::chrono::milliseconds timeout) override;
    QCoro::Task<KeptTerminateOutcome> terminateKeptSession(const QString& liveSessionId) override;

    void onNetworkChanged() override;
    void onAppPaused() override;
    void onAppResumed() override;
    bool closingAll() const override { return closingAll_; }
    // Closes every session one after another in list order; a failing close stops there and is
    // passed on, leaving the rest open.
    QCoro::Task<> closeAll() override;

    VaultLiveSessionStore& liveSessions() { return liveSessions_; }
    const VaultSessionSource& source() const { return source_; }
    const VaultLinkHosts& linkHosts() const { return linkHosts_; }
    KeptSessions& kept() { return kept_; }
    // The port forwards of an open SSH session, or null.
    PortForwardManager* forwardsOf(const TerminalSession& session) const;

private:
    struct Entry;

    TerminalSessionPtr openHostNow(const QString& hostId, const std::optional<HostPath>& viaPath);
    TerminalSessionPtr openDirectNow(const QString& address, int port, const QString& username,
                                     const std::optional<QString>& password);
    TerminalSessionPtr openLiveSessionNow(const QString& liveSessionId);
    std::shared_ptr<LocalTerminalSession> openLocalTerminalNow(const std::optional<QString>& sessionId);
    SessionEnvironment environmentFor(bool direct);
    std::shared_ptr<ResilientSession> makeSession(ResilientSession::Credentials credentials, SessionEnvironment environment,
                                                  SessionSpec spec, std::optional<QString> sessionId, bool handoff,
                                                  std::optional<QString> liveItemId);
    void registerSession(std::shared_ptr<ResilientSession> session);
    void watch(const std::shared_ptr<TerminalSession>& session, ResilientSession* ssh);
    void forget(TerminalSession* session);
    void onLocalShareChanged();
    Entry* entryOf(const TerminalSession* session) const;
    void touchHost(const QString& hostId, const std::optional<HostPath>& path, bool reconnection);
    void onAttached(TerminalSession& session, bool reconnection);
    QCoro::Task<> revokeLinksOf(TerminalSession& session);
    std::vector<ResilientSession*> sshSessions() const;

    Services services_;
    VaultRepository& vault_;
    QRandomGenerator* random_;
    HostKeyDecider decider_;
    LinkHooks linkHooks_;
    bool closingAll_ = false;
    VaultSessionSource source_;
    VaultLiveSessionStore liveSessions_;
    VaultLinkHosts linkHosts_;
    OneShotConnections oneShot_;
    Subscription networkSub_;
    Observable<std::vector<TerminalSessionPtr>> sessions_;
    KeptSessions kept_;
    Subscription liveRecordsSub_;
    Subscription shareSub_;
    std::vector<std::unique_ptr<Entry>> entries_;
    // Entries of closed sessions, dropped on the next turn of the event loop.
    std::vector<std::unique_ptr<Entry>> retired_;
    // Sessions that closed, kept a while: they may still be inside the call that reported their
    // close, or have a connect attempt in flight.
    std::vector<TerminalSessionPtr> closing_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
