#include "ssh/session_manager_impl.h"

#include "core/connection_log.h"
#include "core/contracts/exceptions.h"
#include "core/network_monitor.h"
#include "ssh/device_keys.h"
#include "ssh/local_terminal_session.h"
#include "ssh/one_shot.h"
#include "ssh/pty_spawner.h"
#include "ssh/session_forwards.h"
#include "ssh/sys_ssh_transport.h"

#include <QRandomGenerator>
#include <QTimer>

#include <stdexcept>

namespace qm {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kClosedGrace = 10s;

// Host keys of sessions to typed endpoints: pinned in the vault when there is one, else kept in
// memory for that session only.
class DirectHostKeyStore final : public HostKeyStore {
public:
    explicit DirectHostKeyStore(VaultRepository& vault) : vault_(vault), pinned_(vault) {}

    std::shared_ptr<const KnownHostItem> pinned(const QString& address, int port) const override
    {
        if (!noVault()) {
            return pinned_.pinned(address, port);
        }
        for (const KnownHostItem& item : memory_) {
            if (item.address == address && item.port == port) {
                return std::make_shared<const KnownHostItem>(item);
            }
        }
        return nullptr;
    }

    QCoro::Task<> pin(KnownHostItem item) override
    {
        if (!noVault()) {
            co_await pinned_.pin(std::move(item));
            co_return;
        }
        std::erase_if(memory_, [&](const KnownHostItem& k) { return k.address == item.address && k.port == item.port; });
        memory_.push_back(std::move(item));
    }

private:
    bool noVault() const { return vault_.status().value() == VaultStatus::uninitialized; }

    VaultRepository& vault_;
    VaultHostKeyStore pinned_;
    std::vector<KnownHostItem> memory_;
};

// What a direct session offers: the keys of identities with the typed user name first, then every
// other key of the vault. A stored password is never sent: the typed address may be any host, and
// a password, unlike a key signature, is handed to that host itself. The password the user typed is
// asked for when the vault has no key or the last login was refused.
struct DirectLogin {
    SshEndpoint endpoint;
    std::optional<QString> password;
};

SshCredentials vaultCredentialsFor(VaultRepository& vault, const QString& username)
{
    SshCredentials credentials;
    if (vault.status().value() != VaultStatus::unlocked) {
        return credentials;
    }
    QStringList keyIds;
    for (const auto& identity : vault.allOf<IdentityItem>()) {
        if (identity->username != username) {
            continue;
        }
        if (identity->sshKeyId && !keyIds.contains(*identity->sshKeyId)) {
            keyIds.append(*identity->sshKeyId);
        }
    }
    for (const auto& key : vault.allOf<SshKeyItem>()) {
        if (!keyIds.contains(key->id)) {
            keyIds.append(key->id);
        }
    }
    for (const QString& id : keyIds) {
        if (const auto key = vault.byId<SshKeyItem>(id)) {
            credentials.keys.push_back(SshCredentialKey{key->privateKey, key->passphrase});
        }
    }
    return credentials;
}

QCoro::Task<SshCredentials> hostCredentials(const VaultSessionSource* source, QString hostId)
{
    co_return source->credentialsOf(hostId);
}

// A typed endpoint may be anyone's host: no stored password is sent there, only the keys of the
// vault's identities of that user name (and a password the caller gave, which none does).
QCoro::Task<SshCredentials> directCredentials(VaultRepository* vault, std::shared_ptr<DirectLogin> login)
{
    if (vault->status().value() != VaultStatus::uninitialized && vault->status().value() != VaultStatus::unlocked) {
        throw VaultException(VaultError::locked);
    }
    SshCredentials credentials = vaultCredentialsFor(*vault, login->endpoint.username);
    if (login->password) {
        credentials.password = login->password;
    }
    co_return credentials;
}

QCoro::Task<> touchQuietly(std::function<QCoro::Task<>(QString, std::optional<UtcTime>, std::optional<HostPath>)> touch,
                           QString hostId, std::optional<UtcTime> at, std::optional<HostPath> path)
{
    try {
        co_await touch(std::move(hostId), at, std::move(path));
    } catch (const std::exception&) {
        // The last-connection record is a convenience; the session does not depend on it.
    }
}

QCoro::Task<> attachForwards(PortForwardManager* forwards, SshTransport* transport, std::vector<PortForwardItem> items)
{
    co_await forwards->attach(transport, std::move(items));
}

QCoro::Task<> detachForwards(PortForwardManager* forwards)
{
    co_await forwards->detach();
}

} // namespace

struct SessionManagerImpl::Entry {
    std::shared_ptr<TerminalSession> session;
    ResilientSession* ssh = nullptr;
    std::unique_ptr<PortForwardManager> forwards;
    Subscription link;
    bool attached = false;
};

SessionManagerImpl::SessionManagerImpl(Services services)
    : services_(std::move(services)),
      vault_(*services_.vault),
      random_(services_.random ? services_.random : QRandomGenerator::system()),
      decider_([](const HostKeyPrompt&) -> QCoro::Task<bool> { co_return false; }),
      source_(vault_, services_.lastPathOf,
              [keeper = services_.deviceKeys]() -> std::optional<SshKeyItem> {
                  return keeper ? keeper->current() : std::nullopt;
              }),
      liveSessions_(*services_.accountStatus, services_.deviceId, services_.deviceName, vault_),
      linkHosts_(source_),
      oneShot_({&source_, services_.connector, services_.log, services_.connectTimeout}),
      kept_({&liveSessions_, &source_, &oneShot_, services_.log, [this] { return sessions_.value(); },
             services_.localKept, services_.now})
{
    if (services_.network) {
        networkSub_ = services_.network->changes().listen([this] { onNetworkChanged(); });
    }
    liveRecordsSub_ = liveSessions_.addListener([this] { kept_.scheduleReconcileOwn(); });
    if (services_.localKept) {
        shareSub_ = services_.localKept->onShareChanged([this] { onLocalShareChanged(); });
    }
}

void SessionManagerImpl::onLocalShareChanged()
{
    // Each local shell publishes or drops its record as sharing starts or stops.
    const std::vector<TerminalSessionPtr> sessions = sessions_.value();
    for (const TerminalSessionPtr& session : sessions) {
        if (const auto local = std::dynamic_pointer_cast<LocalTerminalSessionImpl>(session)) {
            local->onShareChanged();
        }
    }
}

SessionManagerImpl::~SessionManagerImpl()
{
    *alive_ = false;
    networkSub_.cancel();
    liveRecordsSub_.cancel();
    shareSub_.cancel();
    for (auto& entry : entries_) {
        entry->link.cancel();
    }
    sessions_.set({});
    entries_.clear();
    retired_.clear();
    closing_.clear();
}

void SessionManagerImpl::setHostKeyDecider(HostKeyDecider decider)
{
    decider_ = decider ? std::move(decider) : [](const HostKeyPrompt&) -> QCoro::Task<bool> { co_return false; };
}

SessionEnvironment SessionManagerImpl::environmentFor(bool direct)
{
    SessionEnvironment environment;
    source_.fillEnvironment(environment);
    if (direct) {
        environment.hostKeys = std::make_shared<DirectHostKeyStore>(vault_);
    }
    environment.connector = services_.connector;
    environment.network = services_.network;
    environment.log = services_.log;
    environment.hostKeyDecider = [this] { return decider_; };
    environment.random = random_;
    environment.persistenceHint = services_.persistenceHint;
    environment.connectTimeout = services_.connectTimeout;
    environment.liveSessions = &liveSessions_;
    environment.makeAgent = services_.agentFor;
    environment.touchHost = [this](const QString& hostId, const std::optional<HostPath>& path, bool reconnection) {
        touchHost(hostId, path, reconnection);
    };
    environment.onAttached = [this](TerminalSession& session, bool reconnection) { onAttached(session, reconnection); };
    environment.revokeLinks = [this](TerminalSession& session) { return revokeLinksOf(session); };
    return environment;
}

std::shared_ptr<ResilientSession> SessionManagerImpl::makeSession(ResilientSession::Credentials credentials,
                                                                  SessionEnvironment environment, SessionSpec spec,
                                                                  std::optional<QString> sessionId, bool handoff,
                                                                  std::optional<QString> liveItemId)
{
    ResilientSession::Options options;
    options.sessionId = std::move(sessionId);
    options.handoff = handoff;
    options.liveItemId = std::move(liveItemId);
    return std::make_shared<ResilientSession>(std::move(credentials), std::move(environment), std::move(spec), options);
}

QCoro::Task<TerminalSessionPtr> SessionManagerImpl::openHost(const QString& hostId, const std::optional<HostPath>& viaPath)
{
    // The work is plain code: the open operations make no connection before they return.
    TerminalSessionPtr session = openHostNow(hostId, viaPath);
    co_return session;
}

TerminalSessionPtr SessionManagerImpl::openHostNow(const QString& hostId, const std::optional<HostPath>& viaPath)
{
    const auto host = vault_.byId<HostItem>(hostId);
    if (!host) {
        if (vault_.status().value() != VaultStatus::unlocked) {
            throw VaultException(VaultError::locked);
        }
        throw std::invalid_argument("hostId: unknown host");
    }
    SessionSpec spec = source_.specOf(*host);
    if (viaPath) {
        spec = spec.copyWith(viaPath);
    }
    const VaultSessionSource* source = &source_;
    auto session = makeSession([source, hostId] { return hostCredentials(source, hostId); }, environmentFor(false),
                               std::move(spec), std::nullopt, false, std::nullopt);
    registerSession(session);
    return session;
}

QCoro::Task<TerminalSessionPtr> SessionManagerImpl::openDirect(const QString& address, int port, const QString& username,
                                                               const std::optional<QString>& password)
{
    TerminalSessionPtr session = openDirectNow(address, port, username, password);
    co_return session;
}

TerminalSessionPtr SessionManagerImpl::openDirectNow(const QString& address, int port, const QString& username,
                                                     const std::optional<QString>& password)
{
    SessionSpec spec;
    spec.endpoint = SshEndpoint{address.trimmed(), port, username};
    spec.title = spec.endpoint.address;
    spec.persistence = SessionPersistence::automatic;

    auto login = std::make_shared<DirectLogin>();
    login->endpoint = spec.endpoint;
    login->password = password;
    VaultRepository* vault = &vault_;
    auto session = makeSession([vault, login] { return directCredentials(vault, login); }, environmentFor(true),
                               std::move(spec), std::nullopt, false, std::nullopt);
    registerSession(session);
    return session;
}

QCoro::Task<TerminalSessionPtr> SessionManagerImpl::openLiveSession(const QString& liveSessionId)
{
    TerminalSessionPtr session = openLiveSessionNow(liveSessionId);
    co_return session;
}

TerminalSessionPtr SessionManagerImpl::openLiveSessionNow(const QString& liveSessionId)
{
    if (vault_.status().value() != VaultStatus::unlocked) {
        throw VaultException(VaultError::locked);
    }
    const auto record = vault_.byId<LiveSessionItem>(liveSessionId);
    if (!record) {
        throw std::invalid_argument("liveSessionId: unknown live session");
    }
    const auto host = vault_.byId<HostItem>(record->hostId);
    if (!host) {
        throw std::invalid_argument("hostId: host removed");
    }
    for (const auto& entry : entries_) {
        if (entry->ssh && entry->session->sessionId() == record->sessionId
            && entry->session->link().value().state != LinkState::closed) {
            return entry->session;
        }
    }
    // A session kept on this computer itself: a local terminal joins it in the multiplexer.
    LocalKeptHost* local = services_.localKept;
    if (local && local->hostId() == record->hostId
        && (local->multiplexer() == ActivePersistence::tmux || local->multiplexer() == ActivePersistence::screen)) {
        if (!RemotePersistence::isValidSessionId(record->sessionId)) {
            throw std::invalid_argument("sessionId: not a kept-session id");
        }
        for (const auto& entry : entries_) {
            if (!entry->ssh && entry->session->sessionId() == record->sessionId
                && entry->session->link().value().state != LinkState::closed) {
                return entry->session;
            }
        }
        std::shared_ptr<LocalTerminalSession> joined = openLocalTerminalNow(record->sessionId);
        if (!record->title.isEmpty() && joined->title() != record->title) {
            joined->rename(record->title);
        }
        return joined;
    }
    const SessionSpec hostSpec = source_.specOf(*host);
    SessionSpec spec;
    spec.endpoint = hostSpec.endpoint;
    spec.title = hostSpec.title;
    spec.hostId = hostSpec.hostId;
    spec.terminalPaletteId = hostSpec.terminalPaletteId;
    spec.paths = hostSpec.paths;
    spec.lastPath = hostSpec.lastPath;
    spec.deviceHost = hostSpec.deviceHost;
    spec.persistence =
        record->persistence == SessionPersistence::screen ? SessionPersistence::screen : SessionPersistence::tmux;

    // Only this device's own kept record is taken over; another device's stays theirs.
    std::optional<QString> liveItemId;
    if (record->detachedAt && record->deviceId == liveSessions_.keptDeviceId()) {
        liveItemId = record->id;
    }
    const QString hostId = host->id;
    const VaultSessionSource* source = &source_;
    auto session = makeSession([source, hostId] { return hostCredentials(source, hostId); }, environmentFor(false),
                               std::move(spec), record->sessionId, true, liveItemId);
    if (!record->title.isEmpty() && record->title != hostSpec.title) {
        session->rename(record->title);
    }
    registerSession(session);
    return session;
}

QCoro::Task<std::shared_ptr<LocalTerminalSession>> SessionManagerImpl::openLocalTerminal(
    const std::optional<QString>& sessionId)
{
    if (LocalKeptHost* local = services_.localKept) {
        try {
            co_await local->resolveMultiplexer();
        } catch (const std::exception&) {
            // Without an answer the terminal runs the plain shell.
        }
    }
    std::shared_ptr<LocalTerminalSession> session = openLocalTerminalNow(sessionId);
    co_return session;
}

std::shared_ptr<LocalTerminalSession> SessionManagerImpl::openLocalTerminalNow(const std::optional<QString>& sessionId)
{
    LocalTerminalSessionImpl::Options options;
    options.spawner = services_.spawner;
    options.sessionId = sessionId;
    options.defaultTitle = services_.localTerminalTitle;
    options.liveSessions = &liveSessions_;
    const VaultSessionSource* source = &source_;
    options.closeKeepsSession = [source] { return source->closeKeepsSession(); };
    VaultRepository* vault = &vault_;
    options.snippetById = [vault](const QString& id) -> std::optional<SnippetItem> {
        if (vault->status().value() != VaultStatus::unlocked) {
            return std::nullopt;
        }
        const auto snippet = vault->byId<SnippetItem>(id);
        return snippet ? std::optional<SnippetItem>(*snippet) : std::nullopt;
    };
    if (LocalKeptHost* local = services_.localKept;
        local && (local->multiplexer() == ActivePersistence::tmux || local->multiplexer() == ActivePersistence::screen)) {
        LocalTerminalSessionImpl::Multiplexer multiplexer;
        multiplexer.kind = local->multiplexer();
        multiplexer.attachCommand = [local](const QString& id, int columns, int rows, const LocalShell& shell) {
            const std::optional<LocalShell> attach = local->attachShell(id, columns, rows, shell);
            return attach ? *attach : shell;
        };
        multiplexer.hasOtherClients = [local](QString id) { return local->otherClientsAttached(std::move(id)); };
        multiplexer.kill = [local](QString id) { return local->kill(std::move(id)); };
        options.multiplexer = std::move(multiplexer);
        options.localHostId = [local] { return local->hostId(); };
    }
    auto session = std::make_shared<LocalTerminalSessionImpl>(std::move(options));
    watch(session, nullptr);
    session->start();
    kept_.discoverLocalKept();
    return session;
}

QCoro::Task<LocalTunnel> SessionManagerImpl::openTunnel(const QString& hostId, const QString& destinationAddress,
                                                        int destinationPort)
{
    LocalTunnel tunnel = co_await oneShot_.openTunnel(hostId, destinationAddress, destinationPort);
    co_return tunnel;
}

QCoro::Task<CommandResult> SessionManagerImpl::runCommand(const QString& hostId, const QString& command,
                                                          std::chrono::milliseconds timeout)
{
    CommandResult result = co_await oneShot_.runCommand(hostId, command, timeout);
    co_return result;
}

QCoro::Task<KeptTerminateOutcome> SessionManagerImpl::terminateKeptSession(const QString& liveSessionId)
{
    const KeptTerminateOutcome outcome = co_await kept_.terminate(liveSessionId);
    co_return outcome;
}

void SessionManagerImpl::registerSession(std::shared_ptr<ResilientSession> session)
{
    ResilientSession* raw = session.get();
    watch(session, raw);
    if (linkHooks_.attach) {
        linkHooks_.attach(*raw);
    }
    raw->start();
}

void SessionManagerImpl::watch(const std::shared_ptr<TerminalSession>& session, ResilientSession* ssh)
{
    auto entry = std::make_unique<Entry>();
    entry->session = session;
    entry->ssh = ssh;
    if (ssh) {
        entry->forwards = std::make_unique<PortForwardManager>(ssh->endpoint(), ssh->hostId(), services_.log);
    }
    TerminalSession* raw = session.get();
    Entry* e = entry.get();
    entry->link = session->link().subscribe([this, raw, e](const LinkStatus& status) {
        if (e->attached && status.state != LinkState::connected && e->forwards) {
            // The connection the forwards ran over is gone; the next attach opens them again.
            e->attached = false;
            detachForwards(e->forwards.get());
        }
        if (status.state == LinkState::closed) {
            forget(raw);
        }
    });
    entries_.push_back(std::move(entry));
    std::vector<TerminalSessionPtr> list = sessions_.value();
    list.push_back(session);
    sessions_.set(std::move(list));
}

void SessionManagerImpl::forget(TerminalSession* session)
{
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [session](const std::unique_ptr<Entry>& e) { return e->session.get() == session; });
    if (it == entries_.end()) {
        return;
    }
    std::unique_ptr<Entry> entry = std::move(*it);
    entries_.erase(it);
    if (entry->ssh && linkHooks_.forget) {
        linkHooks_.forget(*entry->ssh);
    }
    std::vector<TerminalSessionPtr> list = sessions_.value();
    std::erase_if(list, [session](const TerminalSessionPtr& s) { return s.get() == session; });
    sessions_.set(std::move(list));

    // We are inside the session's own link notification: let it return before anything goes.
    // The manager owns what it drops later (the timers only name it), so whatever is still held
    // when the manager goes is released with it.
    Entry* held = entry.get();
    retired_.push_back(std::move(entry));
    const std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(0, [this, held, alive] {
        if (alive.lock()) {
            std::erase_if(retired_, [held](const std::unique_ptr<Entry>& e) { return e.get() == held; });
        }
    });
    // A closed session may still have a connect attempt in flight, which reads the session's
    // clock when it ends: the session itself goes only once such an attempt has timed out.
    closing_.push_back(held->session);
    QTimer::singleShot(services_.connectTimeout + kClosedGrace, [this, session, alive] {
        if (alive.lock()) {
            std::erase_if(closing_, [session](const TerminalSessionPtr& s) { return s.get() == session; });
        }
    });
}

SessionManagerImpl::Entry* SessionManagerImpl::entryOf(const TerminalSession* session) const
{
    for (const auto& entry : entries_) {
        if (entry->session.get() == session) {
            return entry.get();
        }
    }
    return nullptr;
}

PortForwardManager* SessionManagerImpl::forwardsOf(const TerminalSession& session) const
{
    Entry* entry = entryOf(&session);
    return entry ? entry->forwards.get() : nullptr;
}

std::vector<ResilientSession*> SessionManagerImpl::sshSessions() const
{
    std::vector<ResilientSession*> out;
    for (const auto& entry : entries_) {
        if (entry->ssh) {
            out.push_back(entry->ssh);
        }
    }
    return out;
}

void SessionManagerImpl::touchHost(const QString& hostId, const std::optional<HostPath>& path, bool reconnection)
{
    if (!services_.touchHost || (reconnection && !path)) {
        return;
    }
    // A first connection records when and over which path; a reconnection only the path.
    const std::optional<UtcTime> at = reconnection ? std::nullopt : std::optional<UtcTime>(nowUtc());
    touchQuietly(services_.touchHost, hostId, at, path);
}

QCoro::Task<> SessionManagerImpl::revokeLinksOf(TerminalSession& session)
{
    Entry* entry = entryOf(&session);
    auto ssh = entry ? std::dynamic_pointer_cast<ResilientSession>(entry->session) : nullptr;
    const auto revokeAll = linkHooks_.revokeAll;
    if (ssh && revokeAll) {
        co_await revokeAll(std::move(ssh));
    }
}

void SessionManagerImpl::onAttached(TerminalSession& session, bool reconnection)
{
    Entry* entry = entryOf(&session);
    if (!entry || !entry->ssh) {
        return;
    }
    if (linkHooks_.attached) {
        linkHooks_.attached(std::dynamic_pointer_cast<ResilientSession>(entry->session), reconnection);
    }
    if (!reconnection) {
        kept_.discoverKept(entry->session);
    }
    if (!entry->forwards) {
        return;
    }
    SshTransport* transport = entry->ssh->transport();
    const std::optional<QString> hostId = entry->ssh->hostId();
    if (!transport || !hostId) {
        return;
    }
    entry->attached = true;
    attachForwards(entry->forwards.get(), transport, source_.portForwardsOf(*hostId));
}

void SessionManagerImpl::onNetworkChanged()
{
    for (ResilientSession* session : sshSessions()) {
        session->onWakeEvent();
    }
}

void SessionManagerImpl::onAppPaused()
{
    for (ResilientSession* session : sshSessions()) {
        if (session->link().value().state != LinkState::closed) {
            session->markPaused();
        }
    }
}

void SessionManagerImpl::onAppResumed()
{
    kept_.reconcileOwnLiveItems();
    for (ResilientSession* session : sshSessions()) {
        session->onAppResumed();
    }
}

QCoro::Task<> SessionManagerImpl::closeAll()
{
    closingAll_ = true;
    const std::vector<TerminalSessionPtr> list = sessions_.value();
    std::shared_ptr<bool> alive = alive_;
    try {
        for (const TerminalSessionPtr& session : list) {
            co_await session->close();
            if (!*alive) {
                co_return;
            }
        }
    } catch (...) {
        if (*alive) {
            closingAll_ = false;
        }
        throw;
    }
    closingAll_ = false;
}

} // namespace qm
