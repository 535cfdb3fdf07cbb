#pragma once

// Upkeep of the live-session records of kept sessions (tmux or screen sessions that outlive their
// tab): recording kept sessions found on a host that have no record, dropping stale records, and
// ending a kept session by its record id, from any of the user's devices.

#include "core/contracts/session_manager.h"
#include "core/contracts/session_records.h"
#include "core/contracts/vault_items.h"
#include "ssh/one_shot.h"
#include "ssh/pty_spawner.h"
#include "ssh/remote_persistence.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

class VaultLiveSessionStore;
class VaultSessionSource;

// What the local-sharing publisher offers about this computer's own kept sessions, when it has
// published this computer as a host of the vault.
class LocalKeptHost {
public:
    virtual ~LocalKeptHost() = default;
    // The vault host id under which this computer is published, or none.
    virtual std::optional<QString> hostId() const = 0;
    // tmux or screen when this computer keeps sessions in one, else none.
    virtual ActivePersistence multiplexer() const = 0;
    virtual QCoro::Task<std::vector<RemoteSessionInfo>> listKept() = 0;
    // True when a client other than a tab of this application is attached.
    virtual QCoro::Task<bool> otherClientsAttached(QString sessionId) = 0;
    // True when it ended the session, false when there was none.
    virtual QCoro::Task<bool> kill(QString sessionId) = 0;
    // Completes once the multiplexer of this computer has been looked for.
    virtual QCoro::Task<> resolveMultiplexer() { co_return; }
    // Calls `listener` whenever the sharing of this computer changes (published, stopped).
    [[nodiscard]] virtual Subscription onShareChanged(std::function<void()> listener)
    {
        Q_UNUSED(listener);
        return {};
    }
    // The shell that attaches a local terminal to that kept session, creating it at that size;
    // none without a multiplexer.
    virtual std::optional<LocalShell> attachShell(const QString& sessionId, int columns, int rows,
                                                  const LocalShell& shell) const
    {
        Q_UNUSED(sessionId);
        Q_UNUSED(columns);
        Q_UNUSED(rows);
        Q_UNUSED(shell);
        return std::nullopt;
    }
};

class KeptSessions {
public:
    struct Services {
        VaultLiveSessionStore* store = nullptr;
        const VaultSessionSource* source = nullptr;
        const OneShotConnections* connections = nullptr;
        ConnectionLog* log = nullptr;
        // The session manager's list, as it is at the moment of the call.
        std::function<std::vector<TerminalSessionPtr>()> sessions;
        // May be absent: then this computer's own kept sessions are not looked after here.
        LocalKeptHost* localHost = nullptr;
        // The current time in UTC; injectable for the stale-record rules.
        std::function<UtcTime()> now;
    };

    // Records of sessions that are gone are deleted once their last heartbeat is this old.
    static constexpr std::chrono::seconds kStaleOnHost{120};
    static constexpr std::chrono::seconds kStaleOtherDevice{1800};
    static constexpr std::chrono::milliseconds kListTimeout{10000};
    static constexpr std::chrono::milliseconds kKillStepTimeout{5000};

    explicit KeptSessions(Services services);
    ~KeptSessions();
    KeptSessions(const KeptSessions&) = delete;
    KeptSessions& operator=(const KeptSessions&) = delete;

    // After the first attach of an SSH session: records the host's kept sessions that have none.
    QCoro::Task<> discoverKept(TerminalSessionPtr session);
    // After a local shell started: the same for this computer.
    QCoro::Task<> discoverLocalKept();
    // `found` in listing order.
    QCoro::Task<> reconcileFound(std::vector<RemoteSessionInfo> found, QString hostId, QString label,
                                 QSet<QString> openIds, SessionPersistence persistence);
    // Drops records of tabs of this device that are gone, and other devices' records whose
    // heartbeat stopped long ago. Detached records are never touched here.
    void reconcileOwnLiveItems();
    // Runs `reconcileOwnLiveItems` once on a later turn, however often it is asked for meanwhile.
    void scheduleReconcileOwn();

    QCoro::Task<KeptTerminateOutcome> terminate(QString liveSessionId);
    // The kill sequence on a connection to the record's host.
    static QCoro::Task<KeptTerminateOutcome> killRemote(SshTransport* transport, LiveSessionItem record);
    void forgetRemoteSession(const QString& hostId, const QString& sessionId);

private:
    QSet<QString> openIds(bool sshOnly, bool localOnly) const;
    UtcTime now() const { return services_.now ? services_.now() : nowUtc(); }
    QString labelOf(const QString& hostId) const;
    bool unlocked() const;

    Services services_;
    bool reconcilePending_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
