#pragma once

// Session links: a connected SSH session gets access, for a chosen time, onward to hosts of the
// vault under short aliases (`ssh <alias>` on the session host), through the session's own agent
// or a key pair made for the link. The manager plans, makes, revokes and repairs links; nothing
// of them is stored.

#include "core/connection_log.h"
#include "core/contracts/session_linker.h"
#include "core/contracts/session_records.h"
#include "core/session_clock.h"
#include "core/utc_time.h"
#include "links/link_scripts.h"
#include "links/local_device.h"
#include "ssh/resilient_session.h"
#include "ssh/session_spec_vault.h"
#include "ssh/sys_ssh_transport.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QRandomGenerator;

namespace qm {

class LinkManager {
public:
    static constexpr std::chrono::milliseconds kTargetTimeout{15000};
    static constexpr std::chrono::milliseconds kDropDelay{12000};

    struct Services {
        SshConnector* connector = nullptr;
        const VaultLinkHosts* hosts = nullptr;
        // Keeps whatever owns `hosts` alive as long as the manager.
        std::shared_ptr<const void> hostsOwner;
        ConnectionLog* log = nullptr;
        // This computer's SSH server and authorized_keys; without it this computer is no target.
        std::shared_ptr<SysLocalDevice> localDevice;
        // The system's secure source when absent.
        QRandomGenerator* random = nullptr;
        // Qt's timers when absent.
        std::shared_ptr<SessionClock> clock;
        // The current time in UTC; the system clock when absent.
        std::function<UtcTime()> now;
    };

    explicit LinkManager(Services services);
    ~LinkManager();
    LinkManager(const LinkManager&) = delete;
    LinkManager& operator=(const LinkManager&) = delete;

    // How a vault host would be linked, without any I/O; the alias is derived from the host's
    // label (or address) when none is given.
    LinkTargetPlan planFor(const QString& hostId, const std::optional<QString>& alias = std::nullopt) const;
    // This computer as a target, reached from the session host through a remote forward.
    LinkTargetPlan planForDevice(const QString& alias) const;
    bool deviceTargetSupported() const { return services_.localDevice != nullptr; }

    // Never fails: the final snapshot, active when some target was linked, else failed.
    QCoro::Task<SessionLink> link(std::shared_ptr<ResilientSession> session, std::vector<LinkTargetRequest> requests,
                                  std::chrono::seconds duration);
    // The new snapshot; the same one when nothing held access; none for an unknown link.
    QCoro::Task<std::optional<SessionLink>> revoke(std::shared_ptr<ResilientSession> session, QString linkId,
                                                   std::optional<QString> alias);
    // Revokes every link of the session that is neither revoked nor failed, 30 s each at most.
    QCoro::Task<> revokeAll(std::shared_ptr<ResilientSession> session);
    QCoro::Task<> revokeEverything();

    std::vector<SessionLink> linksOf(const ResilientSession& session) const;

    // Wires the session's agent to the approval setting and the decider installed here.
    void attachSession(ResilientSession& session);
    // After a reconnect: points agent.sock at the new connection's forwarded agent.
    void onAttached(std::shared_ptr<ResilientSession> session, bool reconnection);
    // Drops every record of a closed session, without remote work.
    void forget(const ResilientSession& session);

    void setSignDecider(SessionLinker::SignDecider decider) { signDecider_ = std::move(decider); }
    const SessionLinker::SignDecider& signDecider() const { return signDecider_; }

private:
    struct Live;
    struct Outcome;
    struct SessionEntry;

    SessionEntry* entryOf(const ResilientSession& session) const;
    std::shared_ptr<Live> liveOf(const ResilientSession& session, const QString& linkId) const;
    void store(Live& live, SessionLink link);
    void publish(const ResilientSession& session);
    QStringList aliasesInUse(const ResilientSession& session) const;
    QString newLinkId() const;
    void log(const ResilientSession& session, const QString& event, const QString& detail);

    QCoro::Task<Outcome> provisionHost(SessionLinkTarget target, std::optional<QString> publicKey, QString linkId,
                                       UtcTime expiresAt);
    QCoro::Task<Outcome> provisionDevice(std::shared_ptr<ResilientSession> session, std::shared_ptr<Live> live,
                                         SessionLinkTarget target, QString publicKey, UtcTime expiresAt);
    QCoro::Task<std::optional<int>> openDeviceForward(std::shared_ptr<ResilientSession> session,
                                                      std::shared_ptr<Live> live, QString alias);
    static void closeDeviceForward(Live& live, const QString& alias);
    QCoro::Task<> reopenDeviceForward(std::shared_ptr<ResilientSession> session, std::shared_ptr<Live> live, QString alias);
    QCoro::Task<bool> removeFromDevice(QString linkId);
    QCoro::Task<bool> removeFromHost(QString hostId, QString linkId);
    QCoro::Task<std::unique_ptr<SshTransport>> connectTo(const HostItem& host, const QString& user,
                                                         const KnownHostItem& pin, const SshCredentials& credentials);
    QCoro::Task<> undoTargets(std::shared_ptr<Live> live, std::vector<SessionLinkTarget> targets, QString linkId);
    SessionLink finishFailed(const std::shared_ptr<ResilientSession>& session, Live& live, const QString& code,
                             const std::optional<QString>& detail = std::nullopt);
    std::optional<std::pair<LinkConfigBlock, QStringList>> blockOf(const Live& live, const SessionLinkTarget& target) const;
    void scheduleDrop(const ResilientSession& session, const std::shared_ptr<Live>& live);
    void startExpiry(const std::shared_ptr<ResilientSession>& session, const std::shared_ptr<Live>& live);

    Services services_;
    std::shared_ptr<SessionClock> clock_;
    SessionLinker::SignDecider signDecider_;
    // Sessions in the order they got their first link; each with its links in creation order.
    std::vector<std::unique_ptr<SessionEntry>> sessions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
