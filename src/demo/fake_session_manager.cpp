/*
 * Opens, lists and closes the demo's terminal sessions and answers commands and tunnels with
 * canned results. Each opening method builds options, makes a session, gives it callbacks into the
 * manager, adds it to the published list and only then starts it. When a session closes, its
 * onClosed callback takes it off the list; a host session that is kept is also recorded in the
 * vault as a live session, which openLiveSession() can take up again and terminateKeptSession()
 * can end. Callbacks and waiting coroutines can outlive the manager, so they carry a weak copy of
 * alive_ to test before they use its members.
 */
#include "demo/fake_session_manager.h"

#include "core/contracts/exceptions.h"
#include "demo/fake_data.h"
#include "demo/fake_local_share.h"
#include "demo/fake_session_linker.h"
#include "demo/fake_terminal_session.h"
#include "ssh/remote_persistence.h"
#include "vault/vault_ids.h"

#include <QRegularExpression>

#include <stdexcept>

namespace qm {

namespace {
// The key offered by hosts tagged key-changed, shown beside the pinned one.
const QString kChangedKey = QStringLiteral("SHA256:NEWkEy9cD1eF3gH5iJ7kL9mN1oP3qR5sT7uV9wX1yZ3");
const QString kKeyType = QStringLiteral("ssh-ed25519");
// How far back a kept session's start is dated, since no real start time is read.
constexpr std::chrono::seconds kStartedBeforeClose{180};
// How long a live session that never detached still counts as open on its device after it was last
// seen.
constexpr std::chrono::seconds kStaleAfter{180};

QString hostEndpoint(const QString& user, const QString& address, int port)
{
    return user + QLatin1Char('@') + address + QLatin1Char(':') + QString::number(port);
}

// Gives "df" for "  df -h " and an empty string for blank input, which runCommand() answers like
// any unknown command.
QString firstWord(const QString& command)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    const QStringList words = command.trimmed().split(whitespace, Qt::SkipEmptyParts);
    return words.isEmpty() ? QString() : words.front();
}

template <typename T>
std::chrono::microseconds micros(T duration)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(duration);
}
} // namespace

// The subscription calls back into this object, so revisionWatch_ must not outlive it. Each vault
// revision may change what the open sessions say about other devices.
FakeSessionManager::FakeSessionManager(std::shared_ptr<VaultRepository> vault, std::shared_ptr<ConnectionLog> log,
                                       std::optional<bool> localTerminal, std::shared_ptr<SessionClock> clock)
    : vault_(std::move(vault)), log_(std::move(log)), localTerminal_(localTerminal),
      clock_(clock ? std::move(clock) : std::make_shared<QtSessionClock>())
{
    revisionWatch_ = vault_->revision().subscribe([this](const qint64&) { refreshAlsoOpenOn(); });
}

FakeSessionManager::~FakeSessionManager() = default;

// A fixed mixing function over the UTF-16 units, with unsigned arithmetic that wraps at 32 bits.
// The same host id gives the same value in every run, which keeps its fingerprint stable.
quint32 FakeSessionManager::hostIdHash(const QString& hostId)
{
    quint32 h = 0;
    for (const QChar ch : hostId) {
        h += ch.unicode();
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    // Keeps the lower 30 bits, at most 1073741823, and turns 0 into 1. An empty id therefore
    // hashes to 1.
    h &= (1u << 30) - 1;
    return h == 0 ? 1 : h;
}

// A 30-bit number needs at most six base-36 digits, so padding to eight gives every host a
// fingerprint of the same length.
QString FakeSessionManager::firstContactFingerprint(const QString& hostId)
{
    return QStringLiteral("SHA256:NeWh0sT") + QString::number(hostIdHash(hostId), 36).rightJustified(8, QLatin1Char('0'))
        + QStringLiteral("kL9mN1oP3qR5sT7uV9wX1yZ3aB");
}

QString FakeSessionManager::nextId()
{
    return QStringLiteral("fs-") + QString::number(++counter_);
}

// The returned pointer shares ownership with the session while pointing at its core, so holding it
// keeps the whole session alive. A session that is not one of the demo's gives null.
std::shared_ptr<FakeSessionCore> FakeSessionManager::coreOf(const TerminalSessionPtr& session) const
{
    FakeSessionCore* core = FakeSessionCore::of(session.get());
    return core ? std::shared_ptr<FakeSessionCore>(session, core) : nullptr;
}

// The identity's name wins over the host's own. An identity that is gone from the vault falls back
// to the host's name, then to root.
QString FakeSessionManager::userOf(const HostItem& host) const
{
    if (host.identityId) {
        if (const auto identity = vault_->byId<IdentityItem>(*host.identityId)) {
            return identity->username;
        }
    }
    return host.username.value_or(QStringLiteral("root"));
}

// The list is copied, changed and set as a whole, so observers never see it half changed.
void FakeSessionManager::append(const TerminalSessionPtr& session)
{
    std::vector<TerminalSessionPtr> next = sessions_.value();
    next.push_back(session);
    sessions_.set(std::move(next));
}

// Forgets the live item before the list is published, so observers of the new list no longer find
// the session in either place. An unknown id removes nothing.
void FakeSessionManager::remove(const QString& sessionId)
{
    liveItemOf_.remove(sessionId);
    std::vector<TerminalSessionPtr> next;
    for (const auto& session : sessions_.value()) {
        if (session->id() != sessionId) {
            next.push_back(session);
        }
    }
    sessions_.set(std::move(next));
}

// The callbacks sit in the session and capture this, so each one tests alive_ first. Pass keeps
// only for sessions with a vault host: recordKept() has nothing to store without one.
void FakeSessionManager::giveCallbacks(FakeSessionCore& session, bool keeps)
{
    std::weak_ptr<bool> alive = alive_;
    session.snippetResolver = [this, alive](const QString& snippetId) -> std::optional<QString> {
        if (!alive.lock()) {
            return std::nullopt;
        }
        const auto snippet = vault_->byId<SnippetItem>(snippetId);
        return snippet ? std::optional<QString>(snippet->script) : std::nullopt;
    };
    FakeSessionCore* raw = &session;
    // linker_ is read at the time of the call, so a linker set after the session opened is used
    // too; the local copy holds it through the wait. The captures live in the lambda and not in
    // the coroutine frame, so the session must leave this callback in place until it finishes.
    session.linkRevoker = [this, alive, raw]() -> QCoro::Task<> {
        if (!alive.lock()) {
            co_return;
        }
        if (const std::shared_ptr<FakeSessionLinker> linker = linker_) {
            co_await linker->revokeAllOf(*raw);
        }
    };
    if (!keeps) {
        return;
    }
    // Closing keeps the session unless the settings say otherwise; a missing manager or settings
    // item counts as yes.
    session.closeKeeps = [this, alive] {
        if (!alive.lock()) {
            return true;
        }
        const auto settings = vault_->byId<SettingsItem>(VaultIds::settingsId());
        return settings ? settings->closeKeepsSession : true;
    };
    session.keeper = [this, alive](FakeSessionCore& closing) -> QCoro::Task<> {
        if (alive.lock()) {
            co_await recordKept(closing);
        }
    };
}

// Fills in what all kinds of session share and uses up one id per call. Host, title and
// persistence are left to the caller.
FakeSessionCore::Options FakeSessionManager::optionsFor(QString endpoint, QString promptHost, QString user)
{
    FakeSessionCore::Options options;
    options.id = nextId();
    options.endpoint = std::move(endpoint);
    options.promptHost = std::move(promptHost);
    options.user = std::move(user);
    options.log = log_;
    options.clock = clock_;
    std::weak_ptr<bool> alive = alive_;
    options.onClosed = [this, alive](const QString& id) {
        if (alive.lock()) {
            remove(id);
        }
    };
    return options;
}

// Makes and lists a host session but does not start it: the caller decides between a simulated
// connect and a blocked link.
TerminalSessionPtr FakeSessionManager::create(const HostItem& host, const QString& user,
                                              std::optional<ActivePersistence> persistence,
                                              const std::optional<HostPath>& viaPath)
{
    const std::vector<HostPath> paths = host.accessPaths();
    // Without access paths the host's own address and port serve as the path.
    HostPath chosen = paths.empty() ? HostPath{QString(), host.address, host.port} : paths.front();
    // viaPath is looked up by endpoint, so the host's own entry is used and not the caller's copy.
    // If none matches, the first path stays chosen.
    if (viaPath) {
        for (const HostPath& path : paths) {
            if (path.sameEndpoint(*viaPath)) {
                chosen = path;
                break;
            }
        }
    }
    // A persistence passed in wins, as when a live session is taken up again. Otherwise the host's
    // setting decides, and automatic means tmux here.
    if (!persistence) {
        switch (host.persistence) {
        case SessionPersistence::automatic:
        case SessionPersistence::tmux:
            persistence = ActivePersistence::tmux;
            break;
        case SessionPersistence::screen:
            persistence = ActivePersistence::screen;
            break;
        case SessionPersistence::none:
            persistence = ActivePersistence::none;
            break;
        }
    }
    FakeSessionCore::Options options = optionsFor(hostEndpoint(user, chosen.address, chosen.port), host.label, user);
    options.hostId = host.id;
    options.defaultTitle = host.label;
    options.terminalPaletteId = host.terminalPaletteId;
    options.persistence = *persistence;
    options.paths = paths;
    // Set only when the caller asked for a path; otherwise the session gets the full list with
    // nothing forced.
    if (viaPath) {
        options.forcedPath = chosen;
    }
    auto session = FakeTerminalSession::make(std::move(options));
    // The callbacks go in before the session is listed, so whoever sees it on the list can already
    // close it properly.
    giveCallbacks(*session, true);
    append(session);
    return session;
}

// Asks about the host key where needed, then connects. With no decider set there is no question
// and no new pin.
QCoro::Task<TerminalSessionPtr> FakeSessionManager::openHost(const QString& hostId, const std::optional<HostPath>& viaPathRef)
{
    // The caller's arguments may be gone after the first wait.
    const std::optional<HostPath> viaPath = viaPathRef;
    const auto host = vault_->byId<HostItem>(hostId);
    if (!host) {
        // A locked vault finds no host either, so the status tells a locked vault from a wrong id.
        if (vault_->status().value() != VaultStatus::unlocked) {
            throw VaultException(VaultError::locked);
        }
        throw std::invalid_argument("hostId: unknown host");
    }
    const QString user = userOf(*host);
    const QString endpoint = hostEndpoint(user, host->address, host->port);
    std::shared_ptr<const KnownHostItem> pinned;
    for (const auto& known : vault_->allOf<KnownHostItem>()) {
        if (known->address == host->address && known->port == host->port) {
            pinned = known;
            break;
        }
    }
    // A copy, so that a decider set during the wait does not replace the one being asked.
    const HostKeyDecider decider = decider_;
    // The manager may go while the user decides or the pin is saved.
    const std::weak_ptr<bool> alive = alive_;
    const auto gone = [&alive] { return alive.expired(); };
    // A changed key takes both a pin and the tag key-changed. The prompt carries the old pin
    // beside the new fingerprint, which a first contact leaves unset.
    if (decider && pinned && host->tags.contains(QStringLiteral("key-changed"))) {
        HostKeyPrompt prompt;
        prompt.address = host->address;
        prompt.port = host->port;
        prompt.keyType = kKeyType;
        prompt.fingerprintSha256 = kChangedKey;
        prompt.pinnedFingerprint = pinned->fingerprintSha256;
        prompt.pinnedSince = pinned->firstSeenAt;
        const bool accepted = co_await decider(prompt);
        // Must come straight after the wait: log_, vault_ and create() below all belong to the
        // manager.
        if (gone()) {
            throw std::runtime_error("the session manager closed");
        }
        // Refusing a changed key still gives a listed session, so the block can be shown in a
        // terminal. Refusing a first contact further down throws and lists nothing.
        if (!accepted) {
            log_->add({.endpoint = endpoint, .event = QStringLiteral("host_key_blocked"), .hostId = host->id,
                       .detail = QStringLiteral("ssh-ed25519 SHA256:NEWkEy9c")});
            TerminalSessionPtr blocked = create(*host, user, std::nullopt, std::nullopt);
            coreOf(blocked)->driveLink();
            co_return blocked;
        }
    } else if (decider && !pinned) {
        HostKeyPrompt prompt;
        prompt.address = host->address;
        prompt.port = host->port;
        prompt.keyType = kKeyType;
        prompt.fingerprintSha256 = firstContactFingerprint(host->id);
        const bool accepted = co_await decider(prompt);
        if (gone()) {
            throw std::runtime_error("the session manager closed");
        }
        if (!accepted) {
            throw AccountException(AccountError::hostKeyRefused);
        }
        // Once saved, this pin is found by the lookup above at the next open, so the question is
        // asked once per address and port.
        KnownHostItem known;
        known.id = VaultIds::random();
        known.updatedAt = nowUtc();
        known.address = host->address;
        known.port = host->port;
        known.keyType = kKeyType;
        known.fingerprintSha256 = prompt.fingerprintSha256;
        known.firstSeenAt = known.updatedAt;
        VaultItem item(std::move(known));
        // The local reference keeps the vault alive until the save ends, even if the manager goes
        // first.
        const std::shared_ptr<VaultRepository> vault = vault_;
        co_await vault->upsert(std::move(item));
        if (gone()) {
            throw std::runtime_error("the session manager closed");
        }
        // Logged only after the save succeeded; if upsert throws, neither this entry nor a session
        // appears.
        log_->add({.endpoint = endpoint, .event = QStringLiteral("host_key_added"), .hostId = host->id});
    }
    TerminalSessionPtr session = create(*host, user, std::nullopt, viaPath);
    coreOf(session)->simulateConnect();
    co_return session;
}

// For an address with no vault host: no host id, so the session is never recorded as kept, and the
// persistence stays unknown. The last argument is ignored.
QCoro::Task<TerminalSessionPtr> FakeSessionManager::openDirect(const QString& address, int port, const QString& username,
                                                               const std::optional<QString>&)
{
    FakeSessionCore::Options options = optionsFor(hostEndpoint(username, address, port), address, username);
    options.defaultTitle = address;
    options.persistence = ActivePersistence::unknown;
    auto session = FakeTerminalSession::make(std::move(options));
    giveCallbacks(*session, false);
    append(session);
    session->simulateConnect();
    TerminalSessionPtr out = session;
    co_return out;
}

QCoro::Task<std::shared_ptr<LocalTerminalSession>> FakeSessionManager::openLocalTerminal(const std::optional<QString>& sessionId)
{
    if (!localTerminalSupported()) {
        throw std::runtime_error("local terminal not supported on this device");
    }
    FakeSessionCore::Options options = optionsFor(QString(), fakeComputerName(), fakeFirstName().toLower());
    options.defaultTitle = QStringLiteral("Cet appareil");
    // Screen is the fallback when there is no local share or it does not know its multiplexer.
    ActivePersistence multiplexer = ActivePersistence::screen;
    if (localShare_) {
        const ActivePersistence shared = localShare_->info().value().multiplexer;
        if (shared != ActivePersistence::unknown) {
            multiplexer = shared;
        }
    }
    options.persistence = multiplexer;
    auto session = FakeLocalTerminalSession::make(std::move(options), sessionId);
    giveCallbacks(*session, false);
    // giveCallbacks() sets a link revoker on every session; a local terminal goes without one.
    session->linkRevoker = nullptr;
    append(session);
    session->startShell();
    std::shared_ptr<LocalTerminalSession> out = session;
    co_return out;
}

// Takes up a kept session again: same host and kept id, a filled scrollback and the name of the
// device it was left on.
QCoro::Task<TerminalSessionPtr> FakeSessionManager::openLiveSession(const QString& liveSessionId)
{
    const auto live = vault_->byId<LiveSessionItem>(liveSessionId);
    if (!live) {
        // Same distinction as in openHost(): a locked vault is reported as locked and not as an
        // unknown id.
        if (vault_->status().value() != VaultStatus::unlocked) {
            throw VaultException(VaultError::locked);
        }
        throw std::invalid_argument("liveSessionId: unknown live session");
    }
    const auto host = vault_->byId<HostItem>(live->hostId);
    if (!host) {
        throw std::invalid_argument("hostId: host removed");
    }
    const QString user = userOf(*host);
    const ActivePersistence persistence =
        live->persistence == SessionPersistence::screen ? ActivePersistence::screen : ActivePersistence::tmux;
    TerminalSessionPtr session = create(*host, user, persistence, std::nullopt);
    const std::shared_ptr<FakeSessionCore> core = coreOf(session);
    // Lets refreshAlsoOpenOn() follow this live item for as long as the session is listed.
    liveItemOf_.insert(session->id(), live->id);
    // With the old kept id, closing the session again records it under the same id instead of a
    // new one.
    core->setKeptSessionId(live->sessionId);
    // Filled before the connect starts, so the earlier output comes ahead of anything the connect
    // prints.
    core->prefill(fakeHandoffScrollback(user, host->label).join(QString()));
    core->driveAlsoOpenOn({live->deviceName});
    core->simulateConnect();
    co_return session;
}

// Waits a fixed time, then picks a canned answer. The last argument is ignored.
QCoro::Task<CommandResult> FakeSessionManager::runCommand(const QString& hostIdRef, const QString& commandRef,
                                                          std::chrono::milliseconds)
{
    // The caller's arguments may be gone after the first wait.
    const QString hostId = hostIdRef;
    const QString command = commandRef;
    std::weak_ptr<bool> alive = alive_;
    const std::shared_ptr<SessionClock> clock = clock_;
    co_await sleepOn(*clock, kCommandDelay);
    // A manager that went away during the wait is reported like a missing host.
    if (!alive.lock()) {
        throw CommandRunException(CommandRunError::hostNotFound);
    }
    const auto host = vault_->byId<HostItem>(hostId);
    if (!host) {
        throw CommandRunException(CommandRunError::hostNotFound);
    }
    // Only the first word counts: "df" and "df -h" answer alike, while "/bin/df" gets the plain
    // ok.
    const QString word = firstWord(command);
    CommandResult result;
    if (word == QLatin1String("uptime")) {
        result.stdoutText = QStringLiteral(" 09:41:07 up 12 days,  3:02,  1 user,  load average: 0.08, 0.11, 0.09\n");
    } else if (word == QLatin1String("hostname")) {
        result.stdoutText = host->label + QLatin1Char('\n');
    } else if (word == QLatin1String("df")) {
        result.stdoutText = QStringLiteral(
            "Filesystem      Size  Used Avail Use% Mounted on\n/dev/sda1        79G   31G   45G  41% /\n");
    } else if (word == QLatin1String("whoami")) {
        result.stdoutText = host->username.value_or(QStringLiteral("ops")) + QLatin1Char('\n');
    } else {
        result.stdoutText = QStringLiteral("ok\n");
    }
    result.exitCode = 0;
    // Reports the pretended delay and not a measured time, so results are the same on every run.
    result.duration = micros(kCommandDelay);
    co_return result;
}

// Checks that the host exists and hands out a fixed port; nothing is opened, so close has nothing
// to do.
QCoro::Task<LocalTunnel> FakeSessionManager::openTunnel(const QString& hostId, const QString&, int)
{
    if (!vault_->byId<HostItem>(hostId)) {
        throw CommandRunException(CommandRunError::hostNotFound);
    }
    LocalTunnel tunnel;
    tunnel.port = kTunnelPort;
    tunnel.close = [] {};
    co_return tunnel;
}

// Ends open sessions with the same kept id first, then removes the vault's records of it.
QCoro::Task<KeptTerminateOutcome> FakeSessionManager::terminateKeptSession(const QString& liveSessionId)
{
    const auto live = vault_->byId<LiveSessionItem>(liveSessionId);
    if (!live) {
        throw std::invalid_argument("liveSessionId: unknown live session");
    }
    const QString hostId = live->hostId;
    const QString keptId = live->sessionId;
    // A copy, because a session that ends takes itself off the list while this loop runs.
    const std::vector<TerminalSessionPtr> open = sessions_.value();
    for (const auto& session : open) {
        const std::shared_ptr<FakeSessionCore> core = coreOf(session);
        if (core && core->keptSessionId() == keptId && core->link.value().state != LinkState::closed) {
            co_await core->terminate();
        }
    }
    // Local references let the rest of the work run without the manager's members.
    const std::shared_ptr<SessionClock> clock = clock_;
    const std::shared_ptr<VaultRepository> vault = vault_;
    co_await sleepOn(*clock, kTerminateDelay);
    // The ids are gathered before anything is removed, so the vault does not change under the
    // loop. One kept session can have several records, and all with this host and kept id go.
    QStringList doomed;
    for (const auto& item : vault->allOf<LiveSessionItem>()) {
        if (item->hostId == hostId && item->sessionId == keptId) {
            doomed.push_back(item->id);
        }
    }
    for (const QString& id : doomed) {
        co_await vault->remove(id);
    }
    co_return KeptTerminateOutcome::killed;
}

// Stores the closing session as a live item that openLiveSession() can open later. Sessions
// without a host are skipped.
QCoro::Task<> FakeSessionManager::recordKept(FakeSessionCore& session)
{
    if (!session.hostIdOf()) {
        co_return;
    }
    // An id that is already set stays, so a session kept twice has two records with one kept id.
    if (!session.keptSessionId()) {
        session.setKeptSessionId(RemotePersistence::newSessionId());
    }
    const UtcTime now = nowUtc();
    LiveSessionItem item;
    item.id = VaultIds::random();
    item.updatedAt = now;
    item.hostId = *session.hostIdOf();
    item.sessionId = *session.keptSessionId();
    // Only screen is stored as such; everything else becomes tmux, matching how openLiveSession()
    // reads it back.
    item.persistence =
        session.persistence.value() == ActivePersistence::screen ? SessionPersistence::screen : SessionPersistence::tmux;
    item.deviceId = QStringLiteral("dev-1");
    item.deviceName = QStringLiteral("MacBook Pro");
    item.title = session.titleOf();
    // A close at 10:00:00 gives a start of 09:57:00.
    item.startedAt = now - micros(kStartedBeforeClose);
    item.lastSeenAt = now;
    // Marks the item as left on purpose, which exempts it from the stale limit in
    // refreshAlsoOpenOn().
    item.detachedAt = now;
    const std::shared_ptr<VaultRepository> vault = vault_;
    VaultItem stored(std::move(item));
    co_await vault->upsert(std::move(stored));
}

// Recomputes the device name of each session opened from a live item. It runs on vault revisions,
// so time passing does not clear a name by itself.
void FakeSessionManager::refreshAlsoOpenOn()
{
    const bool unlocked = vault_->status().value() == VaultStatus::unlocked;
    const UtcTime now = nowUtc();
    const std::vector<TerminalSessionPtr> open = sessions_.value();
    for (const auto& session : open) {
        const auto entry = liveItemOf_.constFind(session->id());
        const std::shared_ptr<FakeSessionCore> core = coreOf(session);
        if (entry == liveItemOf_.constEnd() || !core) {
            continue;
        }
        // A locked vault or a removed item both end in an empty list of names.
        const auto item = unlocked ? vault_->byId<LiveSessionItem>(*entry) : nullptr;
        QStringList names;
        // An item last seen exactly 180 seconds ago still counts and one seen 181 seconds ago does
        // not, unless it was detached.
        if (item && (item->detachedAt || now - item->lastSeenAt <= micros(kStaleAfter))) {
            names.push_back(item->deviceName);
        }
        core->driveAlsoOpenOn(names);
    }
}

QCoro::Task<> FakeSessionManager::closeAll()
{
    closingAll_ = true;
    // Iterates over a copy, since each close changes the list.
    const std::vector<TerminalSessionPtr> open = sessions_.value();
    for (const auto& session : open) {
        // One failed close is logged and the rest still get their turn; it also lets closingAll_
        // be reset at the end.
        try {
            co_await session->close();
        } catch (const std::exception& e) {
            qWarning("demo: closing %s failed: %s", qPrintable(session->id()), e.what());
        }
    }
    closingAll_ = false;
}

} // namespace qm
