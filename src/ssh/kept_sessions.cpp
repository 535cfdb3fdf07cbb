#include "ssh/kept_sessions.h"

#include "core/connection_log.h"
#include "core/contracts/exceptions.h"
#include "ssh/live_sessions.h"
#include "ssh/resilient_session.h"
#include "ssh/resilient_session_model.h"
#include "ssh/session_spec_vault.h"

#include <QTimer>

#include <stdexcept>

namespace qm {

namespace {

QString tmuxSocketName(int index)
{
    return index == 0 ? QString::fromLatin1(RemotePersistence::kTmuxSocket)
                      : QString::fromLatin1(RemotePersistence::kLegacyTmuxSockets[index - 1]);
}

constexpr int kTmuxSocketCount = 1 + int(std::size(RemotePersistence::kLegacyTmuxSockets));

bool isLocal(const TerminalSessionPtr& session)
{
    return dynamic_cast<LocalTerminalSession*>(session.get()) != nullptr;
}

QCoro::Task<SshExecResult> runOn(SshTransport* transport, QString command)
{
    SshExecResult result = co_await transport->exec(std::move(command), std::nullopt, KeptSessions::kKillStepTimeout);
    co_return result;
}

QCoro::Task<SshExecResult> listOn(std::shared_ptr<ResilientSession> session, QString command)
{
    SshExecResult result = co_await session->exec(std::move(command), std::nullopt, KeptSessions::kListTimeout);
    co_return result;
}

QCoro::Task<> quietly(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception&) {
        // Upkeep never reports: a record left behind is handled by the next run.
    }
}

} // namespace

KeptSessions::KeptSessions(Services services) : services_(std::move(services)) {}

KeptSessions::~KeptSessions()
{
    *alive_ = false;
}

bool KeptSessions::unlocked() const
{
    return services_.source->vault().status().value() == VaultStatus::unlocked;
}

QString KeptSessions::labelOf(const QString& hostId) const
{
    const auto host = services_.source->vault().byId<HostItem>(hostId);
    if (!host) {
        return QString();
    }
    return host->label.isEmpty() ? host->address : host->label;
}

QSet<QString> KeptSessions::openIds(bool sshOnly, bool localOnly) const
{
    QSet<QString> ids;
    for (const TerminalSessionPtr& session : services_.sessions()) {
        const bool local = isLocal(session);
        if ((sshOnly && local) || (localOnly && !local)) {
            continue;
        }
        if (session->link().value().state != LinkState::closed) {
            ids.insert(session->sessionId());
        }
    }
    return ids;
}

QCoro::Task<> KeptSessions::discoverKept(TerminalSessionPtr terminal)
{
    auto session = std::dynamic_pointer_cast<ResilientSession>(terminal);
    if (!session || !session->hostId() || !unlocked() || !services_.store->canRecordKept()) {
        co_return;
    }
    const ActivePersistence persistence = session->persistence().value();
    if (persistence != ActivePersistence::tmux && persistence != ActivePersistence::screen) {
        co_return;
    }
    const QString hostId = *session->hostId();
    if (!services_.source->vault().byId<HostItem>(hostId)) {
        co_return;
    }
    const std::shared_ptr<bool> alive = alive_;
    std::vector<RemoteSessionInfo> found;
    QSet<QString> seen;
    const auto add = [&](const std::vector<RemoteSessionInfo>& listed) {
        for (const RemoteSessionInfo& info : listed) {
            if (!seen.contains(info.id)) {
                seen.insert(info.id);
                found.push_back(info);
            }
        }
    };
    try {
        for (int i = 0; i < kTmuxSocketCount; ++i) {
            const SshExecResult listed = co_await listOn(session, RemotePersistence::tmuxListSessions(tmuxSocketName(i)));
            add(RemotePersistence::parseTmuxList(listed.stdoutText));
        }
        const SshExecResult screens = co_await listOn(session, RemotePersistence::screenList());
        add(RemotePersistence::parseScreenList(screens.stdoutText));
    } catch (const std::exception&) {
        co_return; // gone, timed out or refused: the next attach looks again
    }
    if (!*alive || !unlocked()) {
        co_return;
    }
    const QString label = labelOf(hostId);
    co_await reconcileFound(std::move(found), hostId, label, openIds(true, false),
                            persistence == ActivePersistence::screen ? SessionPersistence::screen
                                                                     : SessionPersistence::tmux);
}

QCoro::Task<> KeptSessions::discoverLocalKept()
{
    LocalKeptHost* local = services_.localHost;
    if (!local || !local->hostId() || !unlocked()) {
        co_return;
    }
    const ActivePersistence multiplexer = local->multiplexer();
    if (multiplexer != ActivePersistence::tmux && multiplexer != ActivePersistence::screen) {
        co_return;
    }
    const QString hostId = *local->hostId();
    if (!services_.source->vault().byId<HostItem>(hostId)) {
        co_return;
    }
    const std::shared_ptr<bool> alive = alive_;
    std::vector<RemoteSessionInfo> listed;
    try {
        listed = co_await local->listKept();
    } catch (const std::exception&) {
        co_return;
    }
    if (!*alive || !unlocked()) {
        co_return;
    }
    std::vector<RemoteSessionInfo> found;
    QSet<QString> seen;
    for (const RemoteSessionInfo& info : listed) {
        if (!seen.contains(info.id)) {
            seen.insert(info.id);
            found.push_back(info);
        }
    }
    const QString label = labelOf(hostId);
    co_await reconcileFound(std::move(found), hostId, label, openIds(false, true),
                            multiplexer == ActivePersistence::screen ? SessionPersistence::screen
                                                                     : SessionPersistence::tmux);
}

QCoro::Task<> KeptSessions::reconcileFound(std::vector<RemoteSessionInfo> found, QString hostId, QString label,
                                           QSet<QString> openIds, SessionPersistence persistence)
{
    if (!unlocked()) {
        co_return;
    }
    const std::shared_ptr<bool> alive = alive_;
    VaultLiveSessionStore* store = services_.store;
    const UtcTime now = this->now();
    std::vector<LiveSessionItem> records;
    QSet<QString> known;
    for (const LiveSessionItem& item : store->all()) {
        if (item.hostId == hostId) {
            records.push_back(item);
            known.insert(item.sessionId);
        }
    }
    QSet<QString> foundIds;
    for (const RemoteSessionInfo& info : found) {
        foundIds.insert(info.id);
    }
    const QString deviceId = store->keptDeviceId();
    const QString deviceName = store->deviceName();
    VaultRepository& vault = services_.source->vault();
    for (const RemoteSessionInfo& info : found) {
        if (known.contains(info.id) || openIds.contains(info.id)) {
            continue;
        }
        LiveSessionItem item;
        item.id = vault.newId();
        item.hostId = hostId;
        item.sessionId = info.id;
        item.persistence = persistence;
        item.deviceId = deviceId;
        item.deviceName = deviceName;
        item.title = info.title ? label + QStringLiteral(" · ") + *info.title : label;
        item.startedAt = info.created.value_or(now);
        item.lastSeenAt = now;
        item.detachedAt = now;
        item.updatedAt = now;
        known.insert(info.id);
        co_await quietly(store->upsert(std::move(item)));
        if (!*alive) {
            co_return;
        }
    }
    for (const LiveSessionItem& record : records) {
        if (foundIds.contains(record.sessionId) || openIds.contains(record.sessionId)) {
            continue;
        }
        if (record.detachedAt || now - record.lastSeenAt >= kStaleOnHost) {
            co_await quietly(store->remove(record.id));
            if (!*alive) {
                co_return;
            }
        }
    }
}

void KeptSessions::scheduleReconcileOwn()
{
    if (reconcilePending_) {
        return;
    }
    reconcilePending_ = true;
    QTimer::singleShot(0, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (const auto held = alive.lock(); held && *held) {
            reconcilePending_ = false;
            reconcileOwnLiveItems();
        }
    });
}

void KeptSessions::reconcileOwnLiveItems()
{
    VaultLiveSessionStore* store = services_.store;
    const QString own = store->deviceId();
    if (!unlocked() || own.isEmpty()) {
        return;
    }
    QSet<QString> open;
    for (const TerminalSessionPtr& session : services_.sessions()) {
        open.insert(session->sessionId());
    }
    const bool available = store->available();
    const UtcTime now = this->now();
    for (const LiveSessionItem& item : store->all()) {
        if (item.detachedAt) {
            continue;
        }
        const bool drop = item.deviceId == own ? !(available && open.contains(item.sessionId))
                                               : available && now - item.lastSeenAt > kStaleOtherDevice;
        if (drop) {
            quietly(store->remove(item.id));
        }
    }
}

void KeptSessions::forgetRemoteSession(const QString& hostId, const QString& sessionId)
{
    if (!unlocked()) {
        return;
    }
    for (const LiveSessionItem& item : services_.store->all()) {
        if (item.hostId == hostId && item.sessionId == sessionId) {
            quietly(services_.store->remove(item.id));
        }
    }
}

QCoro::Task<KeptTerminateOutcome> KeptSessions::terminate(QString liveSessionId)
{
    VaultRepository& vault = services_.source->vault();
    if (!unlocked()) {
        throw VaultException(VaultError::locked);
    }
    const auto found = vault.byId<LiveSessionItem>(liveSessionId);
    if (!found) {
        throw std::invalid_argument("liveSessionId: unknown live session");
    }
    const LiveSessionItem record = *found;
    const std::shared_ptr<bool> alive = alive_;

    for (const TerminalSessionPtr& session : services_.sessions()) {
        if (!isLocal(session) && session->sessionId() == record.sessionId
            && session->link().value().state != LinkState::closed) {
            const TerminalSessionPtr held = session;
            co_await held->terminate();
            // A tab that could not reach its host left the kept shell running there, and kept
            // the record from which it can be stopped later.
            const auto* resilient = dynamic_cast<const ResilientSession*>(held.get());
            if (resilient != nullptr && resilient->closeOutcome() == CloseOutcome::unreachable) {
                co_return KeptTerminateOutcome::unreachable;
            }
            if (*alive) {
                forgetRemoteSession(record.hostId, record.sessionId);
            }
            co_return KeptTerminateOutcome::killed;
        }
    }

    LocalKeptHost* local = services_.localHost;
    if (local && local->hostId() == record.hostId) {
        for (const TerminalSessionPtr& session : services_.sessions()) {
            if (isLocal(session) && session->sessionId() == record.sessionId
                && session->link().value().state != LinkState::closed) {
                const TerminalSessionPtr held = session;
                co_await held->terminate();
                if (*alive) {
                    forgetRemoteSession(record.hostId, record.sessionId);
                }
                co_return KeptTerminateOutcome::killed;
            }
        }
        const bool others = co_await local->otherClientsAttached(record.sessionId);
        if (others) {
            co_return KeptTerminateOutcome::attachedElsewhere;
        }
        const bool killed = co_await local->kill(record.sessionId);
        if (*alive) {
            forgetRemoteSession(record.hostId, record.sessionId);
        }
        co_return killed ? KeptTerminateOutcome::killed : KeptTerminateOutcome::gone;
    }

    const auto host = vault.byId<HostItem>(record.hostId);
    if (!host) {
        forgetRemoteSession(record.hostId, record.sessionId);
        co_return KeptTerminateOutcome::gone;
    }
    OneShotTarget target;
    target.hostId = host->id;
    target.spec = services_.source->specOf(*host);
    target.endpoint = OneShotConnections::endpointOf(target.spec);
    const OneShotConnections* connections = services_.connections;

    std::unique_ptr<SshTransport> transport;
    std::optional<QString> refused;
    try {
        transport = co_await connections->connect(target);
    } catch (const SshConnectException& error) {
        refused = enumNameQ(error.failure());
    } catch (const std::exception& error) {
        refused = errorTypeName(error);
    }
    if (refused) {
        connections->log(target, QStringLiteral("failed"), QStringLiteral("terminate_kept: ") + *refused);
        co_return KeptTerminateOutcome::unreachable;
    }

    KeptTerminateOutcome outcome = KeptTerminateOutcome::unreachable;
    bool failed = false;
    try {
        outcome = co_await killRemote(transport.get(), record);
    } catch (const std::exception&) {
        failed = true;
    }
    if (!failed && *alive) {
        if (outcome == KeptTerminateOutcome::killed || outcome == KeptTerminateOutcome::gone) {
            forgetRemoteSession(record.hostId, record.sessionId);
        }
        connections->log(target, QStringLiteral("disconnected"), QStringLiteral("terminate_kept: ") + enumNameQ(outcome));
    }
    co_await OneShotConnections::closeBounded(std::move(transport));
    co_return failed ? KeptTerminateOutcome::unreachable : outcome;
}

QCoro::Task<KeptTerminateOutcome> KeptSessions::killRemote(SshTransport* transport, LiveSessionItem record)
{
    const QString id = record.sessionId;
    const QString name = RemotePersistence::sessionName(id);
    if (record.persistence == SessionPersistence::screen) {
        const QString listed = QStringLiteral("screen -ls ") + name + QStringLiteral(" 2>/dev/null | grep -qF -- ") + name;
        const SshExecResult present = co_await runOn(transport, listed);
        if (present.exitCode != 0) {
            co_return KeptTerminateOutcome::gone;
        }
        const SshExecResult others = co_await runOn(transport, RemotePersistence::screenHasOtherClients(id));
        if (others.exitCode == 0) {
            co_return KeptTerminateOutcome::attachedElsewhere;
        }
        const SshExecResult killed = co_await runOn(transport, RemotePersistence::screenKill(id));
        if (killed.exitCode == 0) {
            co_return KeptTerminateOutcome::killed;
        }
        // A kill that did not say it worked is checked, never taken on trust.
        const SshExecResult again = co_await runOn(transport, listed);
        co_return again.exitCode != 0 ? KeptTerminateOutcome::gone : KeptTerminateOutcome::unreachable;
    }

    std::optional<QString> socket;
    for (int i = 0; i < kTmuxSocketCount && !socket; ++i) {
        const SshExecResult has = co_await runOn(transport, RemotePersistence::tmuxHasSession(id, tmuxSocketName(i)));
        if (has.exitCode == 0) {
            socket = tmuxSocketName(i);
        }
    }
    if (!socket) {
        co_return KeptTerminateOutcome::gone;
    }
    const SshExecResult clients = co_await runOn(transport, RemotePersistence::tmuxListClients(id, *socket));
    if (clients.exitCode == 0) {
        const QStringList lines = clients.stdoutText.split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            if (!line.trimmed().isEmpty()) {
                co_return KeptTerminateOutcome::attachedElsewhere;
            }
        }
    }
    const SshExecResult killed = co_await runOn(transport, RemotePersistence::tmuxKill(id, *socket));
    if (killed.exitCode == 0) {
        co_return KeptTerminateOutcome::killed;
    }
    const SshExecResult again = co_await runOn(transport, RemotePersistence::tmuxHasSession(id, *socket));
    co_return again.exitCode != 0 ? KeptTerminateOutcome::gone : KeptTerminateOutcome::unreachable;
}

} // namespace qm
