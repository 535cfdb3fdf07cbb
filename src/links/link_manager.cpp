/*
 * Links a connected terminal session to target machines: access is granted on the targets, a link
 * folder is written on the session host, and both are taken back on revocation or expiry. link()
 * records the link first, grants target by target through the session's agent or one generated key
 * pair, then runs a single script on the session host and marks the targets active. revoke()
 * undoes this and timers remove finished links. Changes go into the table sessions_ and are then
 * published to the session. Coroutines may outlast the manager, so after a wait they check a
 * copied flag before touching members.
 */
#include "links/link_manager.h"

#include "core/contracts/exceptions.h"
#include "core/secret_bytes.h"
#include "keys/ssh_keychain.h"
#include "links/link_agent.h"

#include <QRandomGenerator>

#include <algorithm>

namespace qm {

using namespace std::chrono_literals;

namespace {

constexpr auto kProbeTimeout = 10s;
constexpr auto kScriptTimeout = 20s;
constexpr auto kCloseTimeout = 3s;
// How long revokeAll() waits for one link before it turns to the next. The revocation itself is
// not cancelled and goes on in the background.
constexpr auto kRevokeWait = 30s;
// Tries with a new random port each time; a port already recorded for the alias gets a single try.
constexpr int kForwardAttempts = 4;
constexpr int kForwardPortLow = 40000;
// Inclusive: the draw is bounded(20000), which gives 0 to 19999, so the ports run from 40000 to
// 59999.
constexpr int kForwardPortHigh = 59999;
const QString kLoopback = QStringLiteral("127.0.0.1");

// A target whose revocation failed still counts, since its key may remain there; that is what lets
// revoke() be called on it again. A target that failed while it was being set up does not count,
// and neither does one in the revoking state, so a second revoke() during the first finds nothing
// to do.
bool holdsAccess(const SessionLinkTarget& target)
{
    return target.state == SessionLinkState::active
           || (target.state == SessionLinkState::failed && target.errorCode == QStringLiteral("revoke_failed"));
}

QString mechanismName(LinkMechanism mechanism)
{
    return mechanism == LinkMechanism::agent ? QStringLiteral("agent") : QStringLiteral("ephemeralKey");
}

SessionLinkTarget withState(SessionLinkTarget target, SessionLinkState state, std::optional<QString> code)
{
    target.state = state;
    target.errorCode = std::move(code);
    return target;
}

// Closes a connection to a target, waiting at most 3 s, and destroys it when that fails. The
// close keeps its own hold on the connection, so a late end finds it still there.
QCoro::Task<> closeWithin(std::unique_ptr<SshTransport> owned, std::shared_ptr<SessionClock> clock)
{
    if (!owned) {
        co_return;
    }
    // Shared from here on, because the closing coroutine below may still be running when this
    // function has returned.
    std::shared_ptr<SshTransport> transport(std::move(owned));
    OnceEvent done;
    auto closed = std::make_shared<bool>(false);
    // A coroutine started at once and not awaited. It takes what it needs as parameters and
    // captures nothing, because the lambda object is gone after this statement while the coroutine
    // may still be suspended.
    [](std::shared_ptr<SshTransport> transport, OnceEvent done, std::shared_ptr<bool> closed) -> QCoro::Task<> {
        try {
            co_await transport->close();
            *closed = true;
        } catch (const std::exception&) {
        }
        done.fire();
    }(transport, done, closed);
    Subscription timer = clock->schedule(kCloseTimeout, [done]() mutable { done.fire(); });
    // Whichever comes first wakes this: the end of the close, well or badly, or the timer.
    co_await done;
    // Still false after a timeout and also when close() threw, so both cases end in destroy().
    if (!*closed) {
        transport->destroy();
    }
}

// Waiting coroutines hold the flag too, so an unexpired flag alone does not say the manager lives.
bool stillAlive(const std::weak_ptr<bool>& alive)
{
    const std::shared_ptr<bool> held = alive.lock();
    return held && *held;
}

} // namespace

// One link with what is needed to rewrite or revoke it later. The table and the running coroutines
// share it, so a coroutine can finish its work on a link that has been dropped from the table
// meanwhile.
struct LinkManager::Live {
    SessionLink link;
    // Set once the script on the session host has succeeded and the reported folder has passed the
    // check against the link id.
    std::optional<QString> linkDir;
    // The known_hosts lines granted per alias, kept so that a partial revocation can write the
    // file again for the targets that stay.
    std::map<QString, QStringList> knownHosts;
    // This computer's targets: the session host's forward port per alias stays recorded after
    // its forward closed, so a reopened forward keeps the written ssh_config valid.
    std::map<QString, int> devicePorts;
    // The forwards held now. An alias can be missing here while devicePorts still has its port.
    std::map<QString, std::unique_ptr<ForwardHandle>> deviceForwards;
    // The login name on this computer, recorded once a key was added here; blockOf() gives no
    // block for this computer without it.
    std::optional<QString> localUser;
    Subscription dropTimer;
    Subscription expiryTimer;
};

// What provisioning one target gave: a block with its known_hosts lines, or an error code. link()
// takes a result without a block as a failure even when no code is set. strictHostKeyChecking is
// false when no host key line could be written for the target.
struct LinkManager::Outcome {
    std::optional<LinkConfigBlock> block;
    QStringList knownHosts;
    std::optional<QString> errorCode;
    bool strictHostKeyChecking = true;
};

// The links of one session, oldest first. The raw pointer serves as the identity in lookups; the
// object is reached through the weak handle, so the table does not keep a closed session alive.
struct LinkManager::SessionEntry {
    const ResilientSession* session = nullptr;
    std::weak_ptr<ResilientSession> handle;
    std::vector<std::shared_ptr<Live>> links;
};

// The clock, the random source and the time source get defaults here, while log and localDevice
// may stay empty and are checked where they are used. hosts and connector are used without a check
// and must be given. The clock is read from services_, not from the parameter, which has been
// moved from by then.
LinkManager::LinkManager(Services services)
    : services_(std::move(services)), clock_(services_.clock ? services_.clock : std::make_shared<QtSessionClock>())
{
    if (!services_.random) {
        services_.random = QRandomGenerator::system();
    }
    if (!services_.now) {
        services_.now = [] { return nowUtc(); };
    }
}

LinkManager::~LinkManager()
{
    *alive_ = false;
}

// --- Planning -----------------------------------------------------------------------------------

LinkTargetPlan LinkManager::planFor(const QString& hostId, const std::optional<QString>& alias) const
{
    // Decides from stored data alone, without connecting. The result holds either a mechanism or
    // the code that says why there is none. The order matters to the user: an unknown host is
    // reported before a missing host key, and that before the question of how to log in.
    const auto host = services_.hosts->host(hostId);
    if (!host) {
        return {alias.value_or(QStringLiteral("host")), std::nullopt, QStringLiteral("unknown_host")};
    }
    const QString name = alias ? *alias : linkAliasFor(host->label.isEmpty() ? host->address : host->label);
    try {
        // Two different answers: no pinned key means the target was never verified, while an
        // exception is reported as a locked vault.
        if (!services_.hosts->pinned(host->address, host->port)) {
            return {name, std::nullopt, QStringLiteral("target_not_verified")};
        }
    } catch (const std::exception&) {
        return {name, std::nullopt, QStringLiteral("vault_locked")};
    }
    // A host with stored keys goes through the agent, so no new key has to be put on it. The
    // generated key is the second choice and needs the setting that allows it.
    if (!services_.hosts->keysOf(hostId).empty()) {
        return {name, LinkMechanism::agent, std::nullopt};
    }
    if (services_.hosts->ephemeralKeyAllowed()) {
        return {name, LinkMechanism::ephemeralKey, std::nullopt};
    }
    return {name, std::nullopt, QStringLiteral("ephemeral_key_not_allowed")};
}

// This computer is reached with the generated key only, so without that setting there is no other
// mechanism to turn to.
LinkTargetPlan LinkManager::planForDevice(const QString& alias) const
{
    if (!services_.hosts->ephemeralKeyAllowed()) {
        return {alias, std::nullopt, QStringLiteral("ephemeral_key_not_allowed")};
    }
    return {alias, LinkMechanism::ephemeralKey, std::nullopt};
}

// --- The live table -----------------------------------------------------------------------------

LinkManager::SessionEntry* LinkManager::entryOf(const ResilientSession& session) const
{
    // Entries are held by unique_ptr, so the returned pointer stays good when the table grows, but
    // not after forget(). Code that has waited looks the entry up again instead of keeping the
    // pointer.
    for (const auto& entry : sessions_) {
        if (entry->session == &session) {
            return entry.get();
        }
    }
    return nullptr;
}

// Gives a shared hold on the link, so the caller can keep using it across waits; null when the
// session or the id is not in the table.
std::shared_ptr<LinkManager::Live> LinkManager::liveOf(const ResilientSession& session, const QString& linkId) const
{
    if (SessionEntry* entry = entryOf(session)) {
        for (const auto& live : entry->links) {
            if (live->link.id == linkId) {
                return live;
            }
        }
    }
    return nullptr;
}

// Copies, so a caller can loop over them while revocations and timers change the table.
std::vector<SessionLink> LinkManager::linksOf(const ResilientSession& session) const
{
    std::vector<SessionLink> links;
    if (SessionEntry* entry = entryOf(session)) {
        for (const auto& live : entry->links) {
            links.push_back(live->link);
        }
    }
    return links;
}

// Callers edit a copy of the link and hand it back whole. The session sees nothing of it until
// publish() follows.
void LinkManager::store(Live& live, SessionLink link)
{
    live.link = std::move(link);
}

void LinkManager::publish(const ResilientSession& session)
{
    // Only a session still in the table is shown what it holds; a forgotten one may be gone.
    if (SessionEntry* entry = entryOf(session)) {
        if (const auto held = entry->handle.lock()) {
            held->links().set(linksOf(session));
        }
    }
}

// An alias is taken while its target is being set up, active or being revoked, and also after a
// failed revocation, because the old access may still exist. With "db" active and "web" failed as
// "unreachable", only "db" is in use and "web" may be linked again.
QStringList LinkManager::aliasesInUse(const ResilientSession& session) const
{
    QStringList aliases;
    for (const SessionLink& link : linksOf(session)) {
        const bool live = (link.state != SessionLinkState::revoked && link.state != SessionLinkState::failed)
                          || link.errorCode == QStringLiteral("revoke_failed");
        if (!live) {
            continue;
        }
        for (const SessionLinkTarget& target : link.targets) {
            if ((target.state != SessionLinkState::revoked && target.state != SessionLinkState::failed)
                || target.errorCode == QStringLiteral("revoke_failed")) {
                aliases.append(target.alias);
            }
        }
    }
    return aliases;
}

QString LinkManager::newLinkId() const
{
    // 32 symbols, so each of the 12 characters carries 5 bits and the id 60. The id ties the
    // pieces of a link together: the generated key's comment, the authorized_keys line, the agent
    // entries and the folder check all use it, and removal goes by it.
    static const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz234567");
    QString id;
    for (int i = 0; i < 12; ++i) {
        id += alphabet.at(int(services_.random->bounded(quint32(alphabet.size()))));
    }
    return id;
}

void LinkManager::log(const ResilientSession& session, const QString& event, const QString& detail)
{
    if (services_.log) {
        services_.log->add(LogRecord{session.endpoint(), event, session.hostId(), detail});
    }
}

// --- Linking ------------------------------------------------------------------------------------

QCoro::Task<SessionLink> LinkManager::link(std::shared_ptr<ResilientSession> session,
                                           std::vector<LinkTargetRequest> requests, std::chrono::seconds duration)
{
    // The manager may go during any wait below: its flag is checked through this copy.
    const std::shared_ptr<bool> alive = alive_;
    // Taken before any wait, so the lifetime runs from the request and not from the end of the
    // set-up: a link asked for 3600 s that takes 20 s to set up is usable for 3580 s.
    const UtcTime createdAt = services_.now();
    const QString id = newLinkId();
    // Read before the new link enters the table; afterwards its own aliases would count as taken.
    const QStringList inUse = aliasesInUse(*session);

    std::vector<SessionLinkTarget> targets;
    QStringList seen;
    for (const LinkTargetRequest& request : requests) {
        const LinkTargetPlan plan = request.hostId ? planFor(*request.hostId, request.alias) : planForDevice(request.alias);
        // An alias must be new within the request, free in the session and valid for the scripts;
        // failing any of these gives "duplicate_alias". For the requests "db", "db" the first is
        // set up and the second is recorded as failed, so both stay visible in the link.
        const bool accepted = !seen.contains(request.alias) && !inUse.contains(request.alias)
                              && LinkScripts::isAlias(request.alias);
        seen.append(request.alias);
        SessionLinkTarget target;
        target.alias = request.alias;
        // A refused target has no mechanism, so the value here only fills the field; its failed
        // state keeps it out of the steps below.
        target.mechanism = plan.mechanism.value_or(LinkMechanism::ephemeralKey);
        target.hostId = request.hostId;
        target.hostKeyUnpinned = false;
        if (accepted && plan.mechanism) {
            target.state = SessionLinkState::provisioning;
        } else {
            target.state = SessionLinkState::failed;
            target.errorCode = accepted ? plan.detail : QStringLiteral("duplicate_alias");
        }
        targets.push_back(std::move(target));
    }

    SessionLink link;
    link.id = id;
    link.sessionId = session->sessionId();
    link.hostId = session->hostId();
    link.targets = targets;
    link.createdAt = createdAt;
    link.expiresAt = createdAt + std::chrono::duration_cast<std::chrono::microseconds>(duration);
    link.state = SessionLinkState::provisioning;

    SessionEntry* entry = entryOf(*session);
    if (!entry) {
        sessions_.push_back(std::make_unique<SessionEntry>());
        entry = sessions_.back().get();
        entry->session = session.get();
        entry->handle = session;
    }
    // In the table and published before the first wait, so the session shows the link while it is
    // being set up and a second link() started meanwhile finds these aliases taken.
    auto live = std::make_shared<Live>();
    live->link = link;
    entry->links.push_back(live);
    publish(*session);

    // Reads the stored link at each call, so the targets that failed in an earlier step are no
    // longer in the list.
    const auto provisioning = [&live] {
        std::vector<SessionLinkTarget> out;
        for (const auto& target : live->link.targets) {
            if (target.state == SessionLinkState::provisioning) {
                out.push_back(target);
            }
        }
        return out;
    };

    // Each target already carries its own code here; "no_target" is recorded for the link as a
    // whole.
    if (provisioning().empty()) {
        co_return finishFailed(session, *live, QStringLiteral("no_target"));
    }
    if (!session->isConnected()) {
        co_return finishFailed(session, *live, QStringLiteral("not_connected"));
    }

    // Asks the session host whether a forwarded agent can be seen there. A command that fails or
    // runs out of time counts as no agent, which leads to the other mechanism instead of ending
    // the link.
    bool agentPresent = false;
    try {
        const QString command = QString::fromLatin1(LinkScripts::kAgentProbe);
        const SshExecResult probe = co_await session->exec(LinkScripts::shCommand(command), std::nullopt, kProbeTimeout);
        agentPresent = LinkScripts::agentSeen(probe.stdoutText);
    } catch (const std::exception&) {
        agentPresent = false;
    }
    // With the manager gone nothing can be stored or published, so the caller gets the copy made
    // at the start, its targets as first planned.
    if (!*alive) {
        co_return link;
    }
    // Without an agent on the session host the agent targets change to the generated key where the
    // setting allows it, and fail one by one where it does not. Targets planned with the generated
    // key are not touched.
    if (!agentPresent) {
        const bool refused = !services_.hosts->ephemeralKeyAllowed();
        SessionLink changed = live->link;
        for (auto& target : changed.targets) {
            if (target.state == SessionLinkState::provisioning && target.mechanism == LinkMechanism::agent) {
                if (refused) {
                    target.state = SessionLinkState::failed;
                    target.errorCode = QStringLiteral("agent_forwarding_refused");
                } else {
                    target.mechanism = LinkMechanism::ephemeralKey;
                }
            }
        }
        store(*live, changed);
        publish(*session);
    }

    // One key pair serves all targets of the link that need one, and it is made only when there is
    // such a target. When generation fails it stays empty: those targets then fail with
    // "install_failed", while the agent targets go on.
    std::optional<SshKeyMaterial> pair;
    const auto ephemeralLeft = [&] {
        const auto left = provisioning();
        return std::any_of(left.begin(), left.end(),
                           [](const SessionLinkTarget& t) { return t.mechanism == LinkMechanism::ephemeralKey; });
    };
    if (ephemeralLeft()) {
        try {
            const QString comment = QStringLiteral("quillmere-link:") + id;
            SshKeyMaterial made = co_await SshKeychain::generate(SshKeyAlgorithm::ed25519, comment);
            pair = std::move(made);
        } catch (const std::exception&) {
            pair.reset();
        }
        if (!*alive) {
            co_return link;
        }
    }

    std::vector<LinkConfigBlock> blocks;
    QStringList knownHosts;
    // Targets are updated by position: a refused duplicate carries the same alias.
    for (size_t index = 0; index < live->link.targets.size(); ++index) {
        // A copy, not a reference: the link is replaced by store() and the code below waits.
        const SessionLinkTarget target = live->link.targets[index];
        if (target.state != SessionLinkState::provisioning) {
            continue;
        }
        Outcome outcome;
        // This test has to come first. A target on this computer always uses the generated key, so
        // past this point the next branch can read pair without checking.
        if (target.mechanism == LinkMechanism::ephemeralKey && !pair) {
            outcome.errorCode = QStringLiteral("install_failed");
        } else if (!target.hostId) {
            Outcome got = co_await provisionDevice(session, live, target, pair->publicKey, live->link.expiresAt);
            outcome = std::move(got);
            if (!*alive) {
                co_return link;
            }
        } else {
            // Stays empty for an agent target: provisionHost() then logs in and reads the host
            // keys, but installs nothing.
            std::optional<QString> publicKey;
            if (target.mechanism == LinkMechanism::ephemeralKey) {
                publicKey = pair->publicKey;
            }
            const UtcTime expiresAt = live->link.expiresAt;
            Outcome got = co_await provisionHost(target, publicKey, id, expiresAt);
            outcome = std::move(got);
            if (!*alive) {
                co_return link;
            }
        }
        SessionLinkTarget updated = target;
        // One failed target does not stop the others. A granted one stays in the provisioning
        // state, because it cannot be used until the script below has written the link folder.
        if (outcome.errorCode || !outcome.block) {
            updated.state = SessionLinkState::failed;
            updated.errorCode = outcome.errorCode.value_or(QStringLiteral("install_failed"));
            updated.hostKeyUnpinned = false;
        } else {
            blocks.push_back(*outcome.block);
            knownHosts += outcome.knownHosts;
            live->knownHosts[target.alias] = outcome.knownHosts;
            updated.hostKeyUnpinned = !outcome.strictHostKeyChecking;
        }
        SessionLink changed = live->link;
        changed.targets[index] = updated;
        store(*live, changed);
        publish(*session);
    }

    // Nothing was granted, so nothing is written on the session host. The link takes the code of
    // its first target that has one: "unreachable" followed by "auth_failed" gives "unreachable".
    if (blocks.empty()) {
        std::optional<QString> code;
        for (const auto& target : live->link.targets) {
            if (target.errorCode) {
                code = target.errorCode;
                break;
            }
        }
        co_return finishFailed(session, *live, code.value_or(QStringLiteral("install_failed")));
    }

    // The private key is needed on the session host only when at least one block uses it; a link
    // with agent targets alone sends none. It travels as the command's input and not in the script
    // text.
    const bool withKey = std::any_of(blocks.begin(), blocks.end(), [](const LinkConfigBlock& b) {
        return b.mechanism == LinkMechanism::ephemeralKey;
    });
    std::optional<SshExecResult> result;
    try {
        const QString script = LinkScripts::provisionScript(blocks, knownHosts, id, withKey);
        std::optional<QString> input;
        if (withKey) {
            input = QString::fromUtf8(LinkScripts::keyInput(pair->privateKey));
        }
        SshExecResult ran = co_await session->exec(LinkScripts::shCommand(script), std::move(input), kScriptTimeout);
        result = std::move(ran);
    } catch (const std::exception&) {
        result.reset();
    }
    // Nothing below uses the private key, so it is wiped before the result is looked at, after
    // success and failure alike.
    if (pair) {
        wipe(pair->privateKey);
    }
    if (!*alive) {
        co_return link;
    }
    // The command gave no result, whatever the exception was. Keys may already be installed on the
    // targets, so they are removed first and the failure is recorded after that; the targets are
    // still in the provisioning state then, which is how the list to undo is found.
    if (!result) {
        std::vector<SessionLinkTarget> undo = provisioning();
        co_await undoTargets(live, std::move(undo), id);
        if (!*alive) {
            co_return link;
        }
        co_return finishFailed(session, *live, QStringLiteral("not_connected"));
    }
    const std::optional<QString> dir = LinkScripts::dirOf(*result);
    // The script must succeed and also name a folder that belongs to this link id. The path is
    // kept and handed to later scripts, among them the one that revokes the link, so a folder that
    // does not match is refused here and the grants are undone.
    if (!LinkScripts::ok(*result) || !dir || !LinkScripts::isLinkDirOf(*dir, id)) {
        const std::optional<QString> error = LinkScripts::ok(*result) ? std::optional<QString>(QStringLiteral("unexpected link folder"))
                                                                      : LinkScripts::errorOf(*result);
        std::vector<SessionLinkTarget> undo = provisioning();
        co_await undoTargets(live, std::move(undo), id);
        if (!*alive) {
            co_return link;
        }
        co_return finishFailed(session, *live, QStringLiteral("install_failed"), error);
    }

    live->linkDir = *dir;
    // Keys are exposed to the agent only now, with the folder written. The failure paths above
    // therefore have nothing to withdraw from the agent.
    const auto agent = std::dynamic_pointer_cast<LinkAgent>(session->agent());
    SessionLink done = live->link;
    for (auto& target : done.targets) {
        if (target.state != SessionLinkState::provisioning) {
            continue;
        }
        if (target.mechanism == LinkMechanism::agent && target.hostId && agent) {
            agent->allow(target.alias, services_.hosts->keysOf(*target.hostId), id);
        }
        target.state = SessionLinkState::active;
        target.errorCode.reset();
    }
    // The link is active as soon as one target is; targets that failed earlier keep their state
    // and code inside it.
    done.state = SessionLinkState::active;
    done.errorCode.reset();
    store(*live, done);
    publish(*session);
    startExpiry(session, live);
    // One word per target, for example "db:agent web:ephemeralKey old:failed".
    QStringList detail;
    for (const auto& target : done.targets) {
        detail.append(target.alias + QLatin1Char(':')
                      + (target.state == SessionLinkState::active ? mechanismName(target.mechanism) : QStringLiteral("failed")));
    }
    log(*session, QStringLiteral("link_created"), detail.join(QLatin1Char(' ')));
    co_return done;
}

// Ends a link that never became active. Only targets still being set up get the code; those that
// failed before keep their own, more precise one. It takes nothing back on the targets, so callers
// undo the grants first. The link stays visible until the drop timer removes it, and no timer is
// set when the session has been forgotten.
SessionLink LinkManager::finishFailed(const std::shared_ptr<ResilientSession>& session, Live& live, const QString& code,
                                      const std::optional<QString>& detail)
{
    SessionLink failed = live.link;
    for (auto& target : failed.targets) {
        if (target.state == SessionLinkState::provisioning) {
            target.state = SessionLinkState::failed;
            target.errorCode = code;
        }
    }
    failed.state = SessionLinkState::failed;
    failed.errorCode = code;
    store(live, failed);
    publish(*session);
    log(*session, QStringLiteral("link_failed"), detail ? code + QStringLiteral(": ") + *detail : code);
    if (auto held = liveOf(*session, failed.id)) {
        scheduleDrop(*session, held);
    }
    return failed;
}

// Connects only to a machine that presents the pinned key: type and fingerprint must both match.
// The check holds copies of the two strings, so it does not depend on the pin while the connection
// is being made.
QCoro::Task<std::unique_ptr<SshTransport>> LinkManager::connectTo(const HostItem& host, const QString& user,
                                                                  const KnownHostItem& pin,
                                                                  const SshCredentials& credentials)
{
    const QString keyType = pin.keyType;
    const QString fingerprint = pin.fingerprintSha256;
    SshConnector::HostKeyCheck check = [keyType, fingerprint](QString type, QString presented) -> QCoro::Task<bool> {
        co_return type == keyType && presented == fingerprint;
    };
    const SshEndpoint endpoint{host.address, host.port, user};
    auto transport = co_await services_.connector->connect(credentials, endpoint, kTargetTimeout, std::move(check));
    co_return transport;
}

// Grants one target that is a host of the vault. It first makes sure that all data is there and
// can be written, then connects from this computer with the stored credentials, reads the host
// keys, and installs the public key if one is given. The result has either a block or an error
// code.
QCoro::Task<LinkManager::Outcome> LinkManager::provisionHost(SessionLinkTarget target, std::optional<QString> publicKey,
                                                             QString linkId, UtcTime expiresAt)
{
    // The manager may go during any wait below: its flag is checked through this copy.
    const std::shared_ptr<bool> alive = alive_;
    const auto failure = [](const char* code) {
        Outcome outcome;
        outcome.errorCode = QString::fromLatin1(code);
        return outcome;
    };
    const auto host = services_.hosts->host(*target.hostId);
    if (!host) {
        co_return failure("unknown_host");
    }
    const std::optional<QString> user = services_.hosts->usernameOf(*host);
    if (!user || user->isEmpty()) {
        co_return failure("auth_failed");
    }
    std::shared_ptr<const KnownHostItem> pin;
    SshCredentials credentials;
    // An exception is reported as a locked vault, an empty pin further down as a host that was
    // never verified.
    try {
        pin = services_.hosts->pinned(host->address, host->port);
        credentials = services_.hosts->credentialsOf(host->id);
    } catch (const std::exception&) {
        co_return failure("vault_locked");
    }
    if (!pin) {
        co_return failure("target_not_verified");
    }
    // Checked before anything is installed: a target that cannot be written is never granted.
    LinkConfigBlock block{target.alias, host->address, host->port, *user, target.mechanism, false};
    // Called only for its exception; the lines themselves are made later by the script.
    try {
        LinkScripts::configBlockLines(block);
    } catch (const std::invalid_argument&) {
        co_return failure("invalid_target");
    }

    std::unique_ptr<SshTransport> transport;
    try {
        auto made = co_await connectTo(*host, *user, *pin, credentials);
        transport = std::move(made);
    } catch (const SshConnectException& error) {
        // A wrong login and a changed host key get their own codes because the user has to act on
        // them differently; the other connection failures become "unreachable".
        if (error.failure() == SshConnectFailure::authFailed) {
            co_return failure("auth_failed");
        }
        if (error.failure() == SshConnectFailure::hostKeyRejected) {
            co_return failure("target_not_verified");
        }
        co_return failure("unreachable");
    } catch (const std::exception&) {
        co_return failure("unreachable");
    }
    if (!*alive) {
        co_return failure("install_failed");
    }

    Outcome outcome;
    try {
        const QString read = QString::fromLatin1(LinkScripts::kHostKeyRead);
        const SshExecResult keys = co_await transport->exec(LinkScripts::shCommand(read), std::nullopt, kProbeTimeout);
        if (!*alive) {
            co_return failure("install_failed");
        }
        // Only the key that the verified connection presented goes into known_hosts.
        QStringList verified;
        // Each line is judged alone against the pinned fingerprint. A host that returns three keys
        // of different types, with one of them pinned, contributes one line.
        for (const QString& line : keys.stdoutText.split(QLatin1Char('\n'))) {
            if (!line.trimmed().isEmpty() && LinkScripts::fingerprintsOf({line}) == QStringList{pin->fingerprintSha256}) {
                verified.append(line);
            }
        }
        outcome.knownHosts = LinkScripts::knownHostsLines(host->address, verified, host->port);
        // With no matching line there is nothing to check against, so the block is written without
        // strict checking and the target is later shown as unpinned.
        outcome.strictHostKeyChecking = !outcome.knownHosts.isEmpty();
        if (publicKey) {
            const QString line = LinkScripts::authorizedKeysLine(expiresAt, linkId, *publicKey);
            const QString script = LinkScripts::addAuthorizedKeyScript(line, linkId);
            const SshExecResult added = co_await transport->exec(LinkScripts::shCommand(script), std::nullopt, kTargetTimeout);
            bool installed = false;
            // Success is read from the marker lines in the output. "present" counts as well, so
            // adding a key that is already there is not a failure.
            for (const QString& out : added.stdoutText.split(QLatin1Char('\n'))) {
                const QString marker = out.trimmed();
                installed = installed || marker == QStringLiteral("quillmere:link:installed")
                            || marker == QStringLiteral("quillmere:link:present");
            }
            if (!installed) {
                outcome = failure("install_failed");
            }
        }
    } catch (const SshTimeoutException&) {
        outcome = failure("unreachable");
    } catch (const std::exception&) {
        outcome = failure("install_failed");
    }
    if (!*alive) {
        co_return failure("install_failed");
    }
    std::shared_ptr<SessionClock> clock = clock_;
    co_await closeWithin(std::move(transport), clock);
    if (!*alive) {
        co_return failure("install_failed");
    }
    // The key may have been written before the error showed, for instance when the command ran out
    // of time. It is therefore removed by link id over a new connection; the code returned stays
    // that of the first error, whatever the removal gave.
    if (outcome.errorCode) {
        if (publicKey) {
            co_await removeFromHost(host->id, linkId);
        }
        co_return outcome;
    }
    block.strictHostKeyChecking = outcome.strictHostKeyChecking;
    outcome.block = block;
    co_return outcome;
}

// Takes the link's key off a host over a connection of its own, so it works without the session.
// Host data, pin and credentials are read again, and if any is missing or the connection fails the
// answer is false, which means that the key may still be there.
QCoro::Task<bool> LinkManager::removeFromHost(QString hostId, QString linkId)
{
    // The manager may go during any wait below: its flag is checked through this copy.
    const std::shared_ptr<bool> alive = alive_;
    const auto host = services_.hosts->host(hostId);
    if (!host) {
        co_return false;
    }
    const std::optional<QString> user = services_.hosts->usernameOf(*host);
    if (!user || user->isEmpty()) {
        co_return false;
    }
    std::shared_ptr<const KnownHostItem> pin;
    SshCredentials credentials;
    try {
        pin = services_.hosts->pinned(host->address, host->port);
        credentials = services_.hosts->credentialsOf(host->id);
    } catch (const std::exception&) {
        co_return false;
    }
    if (!pin) {
        co_return false;
    }
    std::unique_ptr<SshTransport> transport;
    try {
        auto made = co_await connectTo(*host, *user, *pin, credentials);
        transport = std::move(made);
    } catch (const std::exception&) {
        co_return false;
    }
    if (!*alive) {
        co_return false;
    }
    bool removed = false;
    try {
        const QString script = LinkScripts::removeAuthorizedKeyScript(linkId);
        const SshExecResult result = co_await transport->exec(LinkScripts::shCommand(script), std::nullopt, kTargetTimeout);
        // Any count that can be read is a success, 0 included: a key that is already gone needs no
        // second try.
        removed = LinkScripts::removedCount(result).has_value();
    } catch (const std::exception&) {
        removed = false;
    }
    if (!*alive) {
        co_return removed;
    }
    std::shared_ptr<SessionClock> clock = clock_;
    co_await closeWithin(std::move(transport), clock);
    co_return removed;
}

// Takes back grants of a link whose folder could not be written. Agent targets are passed over,
// since no key was installed or exposed for them yet. Results are not reported, and one failed
// removal does not keep the next target from its turn.
QCoro::Task<> LinkManager::undoTargets(std::shared_ptr<Live> live, std::vector<SessionLinkTarget> targets, QString linkId)
{
    // The manager may go during any wait below: its flag is checked through this copy.
    const std::shared_ptr<bool> alive = alive_;
    for (const SessionLinkTarget& target : targets) {
        if (target.mechanism != LinkMechanism::ephemeralKey) {
            continue;
        }
        if (target.hostId) {
            co_await removeFromHost(*target.hostId, linkId);
        } else {
            closeDeviceForward(*live, target.alias);
            co_await removeFromDevice(linkId);
        }
        if (!*alive) {
            co_return;
        }
    }
}

// --- This computer ------------------------------------------------------------------------------

QCoro::Task<LinkManager::Outcome> LinkManager::provisionDevice(std::shared_ptr<ResilientSession> session,
                                                               std::shared_ptr<Live> live, SessionLinkTarget target,
                                                               QString publicKey, UtcTime expiresAt)
{
    // The manager may go during any wait below: its flag is checked through this copy.
    const std::shared_ptr<bool> alive = alive_;
    const auto failure = [](const char* code) {
        Outcome outcome;
        outcome.errorCode = QString::fromLatin1(code);
        return outcome;
    };
    const std::shared_ptr<SysLocalDevice> device = services_.localDevice;
    if (!device) {
        co_return failure("local_sshd_unavailable");
    }
    // The steps build on each other: the probe gives the user name and host keys, the forward
    // gives the port that the block needs, and the key goes in last, once everything else is known
    // to work.
    const std::optional<LocalSshdInfo> sshd = co_await device->probe();
    if (!*alive) {
        co_return failure("install_failed");
    }
    if (!sshd) {
        co_return failure("local_sshd_unavailable");
    }
    const std::optional<int> port = co_await openDeviceForward(session, live, target.alias);
    if (!*alive) {
        co_return failure("install_failed");
    }
    if (!port) {
        co_return failure("install_failed");
    }
    const QStringList known = LinkScripts::knownHostsLines(kLoopback, sshd->hostKeyLines, *port);
    const bool strict = !known.isEmpty();
    // Checked before the key goes in: a target that cannot be written is never granted.
    const LinkConfigBlock block{target.alias, kLoopback, *port, sshd->username, LinkMechanism::ephemeralKey, strict};
    try {
        LinkScripts::configBlockLines(block);
    } catch (const std::invalid_argument&) {
        closeDeviceForward(*live, target.alias);
        co_return failure("invalid_target");
    }
    std::optional<QString> refused;
    try {
        co_await device->addAuthorizedKey(LinkScripts::authorizedKeysLine(expiresAt, live->link.id, publicKey));
    } catch (const VaultException& error) {
        const QString denied = QStringLiteral("local_write_denied");
        // A refused write keeps its own code, so the user can tell it from the other failures.
        refused = error.code() == denied ? denied : QStringLiteral("install_failed");
    } catch (const std::exception&) {
        refused = QStringLiteral("install_failed");
    }
    if (!*alive) {
        co_return failure("install_failed");
    }
    // Without a key the forward has no use, so it is closed before the failure is returned.
    if (refused) {
        closeDeviceForward(*live, target.alias);
        Outcome outcome;
        outcome.errorCode = refused;
        co_return outcome;
    }
    live->localUser = sshd->username;
    Outcome outcome;
    outcome.block = block;
    outcome.knownHosts = known;
    outcome.strictHostKeyChecking = strict;
    co_return outcome;
}

// Opens a loopback port on the session host that leads to this computer's SSH server. The first
// call for an alias draws ports at random and records the one that worked; later calls use that
// port again. Returns the port, or none when no forward could be opened.
QCoro::Task<std::optional<int>> LinkManager::openDeviceForward(std::shared_ptr<ResilientSession> session,
                                                               std::shared_ptr<Live> live, QString alias)
{
    // The manager may go during any wait below: its flag is checked through this copy.
    const std::shared_ptr<bool> alive = alive_;
    const auto recorded = live->devicePorts.find(alias);
    const std::optional<int> fixed = recorded == live->devicePorts.end() ? std::nullopt : std::optional(recorded->second);
    const int destination = services_.localDevice ? services_.localDevice->port() : 22;
    for (int attempt = 0; attempt < kForwardAttempts; ++attempt) {
        const int port = fixed ? *fixed
                               : kForwardPortLow + int(services_.random->bounded(quint32(kForwardPortHigh - kForwardPortLow + 1)));
        std::unique_ptr<ForwardHandle> handle;
        // Asked for again at each try, because a reconnect during the wait may have changed the
        // transport. Without a connection the try counts as failed.
        SshTransport* transport = session->isConnected() ? session->transport() : nullptr;
        if (transport) {
            try {
                auto opened = co_await transport->openRemoteForward(kLoopback, port, kLoopback, destination);
                handle = std::move(opened);
            } catch (const std::exception&) {
                handle.reset();
            }
            if (!*alive) {
                co_return std::nullopt;
            }
        }
        if (handle) {
            live->deviceForwards[alias] = std::move(handle);
            live->devicePorts[alias] = port;
            co_return port;
        }
        if (fixed) {
            // The port is written in the session host's ssh_config: another one would not be used.
            co_return std::nullopt;
        }
    }
    co_return std::nullopt;
}

// The handle leaves the map before it is closed, so a failing close cannot leave a dead entry
// behind. The recorded port stays, because blockOf() reads it and a reopened forward has to use it
// again. An error while closing is ignored so that the revocation can go on.
void LinkManager::closeDeviceForward(Live& live, const QString& alias)
{
    const auto found = live.deviceForwards.find(alias);
    if (found == live.deviceForwards.end()) {
        return;
    }
    std::unique_ptr<ForwardHandle> handle = std::move(found->second);
    live.deviceForwards.erase(found);
    try {
        handle->close();
    } catch (const std::exception&) {
    }
}

// Without a local device the answer is true: provisionDevice() refuses in that case, so there is
// no key to remove.
QCoro::Task<bool> LinkManager::removeFromDevice(QString linkId)
{
    const std::shared_ptr<SysLocalDevice> device = services_.localDevice;
    if (!device) {
        co_return true;
    }
    try {
        co_await device->removeAuthorizedKey(std::move(linkId));
    } catch (const std::exception&) {
        co_return false;
    }
    co_return true;
}

// --- Revoking -----------------------------------------------------------------------------------

std::optional<std::pair<LinkConfigBlock, QStringList>> LinkManager::blockOf(const Live& live,
                                                                            const SessionLinkTarget& target) const
{
    // Builds the block of a granted target again for a partial revocation. Address, port and user
    // of a vault host are read afresh, while the known_hosts lines are those kept from the set-up.
    // No block comes back when the host or its user name can no longer be found.
    const auto known = live.knownHosts.find(target.alias);
    const QStringList knownLines = known == live.knownHosts.end() ? QStringList() : known->second;
    if (!target.hostId) {
        const auto port = live.devicePorts.find(target.alias);
        if (port == live.devicePorts.end() || !live.localUser) {
            return std::nullopt;
        }
        return std::pair{LinkConfigBlock{target.alias, kLoopback, port->second, *live.localUser, LinkMechanism::ephemeralKey,
                                         !target.hostKeyUnpinned},
                         knownLines};
    }
    const auto host = services_.hosts->host(*target.hostId);
    if (!host) {
        return std::nullopt;
    }
    const std::optional<QString> user = services_.hosts->usernameOf(*host);
    if (!user || user->isEmpty()) {
        return std::nullopt;
    }
    return std::pair{LinkConfigBlock{target.alias, host->address, host->port, *user, target.mechanism, !target.hostKeyUnpinned},
                     knownLines};
}

// Revokes one alias, or the whole link when none is given. Access is withdrawn target by target
// first, and the folder on the session host is rewritten or removed afterwards. Returns nothing
// when the link is unknown or the manager went away, and the unchanged link when no matching
// target holds access.
QCoro::Task<std::optional<SessionLink>> LinkManager::revoke(std::shared_ptr<ResilientSession> session, QString linkId,
                                                            std::optional<QString> alias)
{
    // The manager may go during any wait below: its flag is checked through this copy.
    const std::shared_ptr<bool> alive = alive_;
    std::shared_ptr<Live> live = liveOf(*session, linkId);
    if (!live) {
        co_return std::nullopt;
    }
    // Positions of the targets that hold access; a refused duplicate may carry the same alias.
    std::vector<size_t> affected;
    for (size_t index = 0; index < live->link.targets.size(); ++index) {
        const SessionLinkTarget& target = live->link.targets[index];
        if (holdsAccess(target) && (!alias || target.alias == *alias)) {
            affected.push_back(index);
        }
    }
    if (affected.empty()) {
        co_return live->link;
    }
    // Marked and published before the first wait. A second revocation, such as the expiry timer's,
    // then finds no target that holds access and returns without doing the work twice.
    SessionLink changed = live->link;
    for (const size_t index : affected) {
        changed.targets[index].state = SessionLinkState::revoking;
    }
    if (!alias) {
        changed.state = SessionLinkState::revoking;
    }
    store(*live, changed);
    publish(*session);

    const auto agent = std::dynamic_pointer_cast<LinkAgent>(session->agent());
    std::map<size_t, bool> removed;
    for (const size_t index : affected) {
        const SessionLinkTarget target = live->link.targets[index];
        bool gone = false;
        // Withdrawing from the agent happens in this program and cannot fail. A session without
        // such an agent has nothing exposed.
        if (target.mechanism == LinkMechanism::agent) {
            if (agent) {
                agent->revoke(linkId, target.alias);
            }
            gone = true;
        } else if (target.hostId) {
            gone = co_await removeFromHost(*target.hostId, linkId);
            if (!*alive) {
                co_return std::nullopt;
            }
        } else {
            // The forward is closed before the key file is edited, so a file that cannot be
            // written does not keep the forward open.
            closeDeviceForward(*live, target.alias);
            gone = co_await removeFromDevice(linkId);
            if (!*alive) {
                co_return std::nullopt;
            }
        }
        removed[index] = gone;
    }
    // Read again after the waits, since a revocation of another alias may have stored its own
    // result in the meantime.
    SessionLink after = live->link;
    for (const auto& [index, gone] : removed) {
        after.targets[index] = gone ? withState(after.targets[index], SessionLinkState::revoked, std::nullopt)
                                    : withState(after.targets[index], SessionLinkState::failed, QStringLiteral("revoke_failed"));
    }
    const auto anyActive = [&after] {
        return std::any_of(after.targets.begin(), after.targets.end(),
                           [](const SessionLinkTarget& t) { return t.state == SessionLinkState::active; });
    };

    if (live->linkDir) {
        bool cleaned = false;
        const bool connected = session->isConnected();
        if (connected) {
            try {
                std::optional<SshExecResult> result;
                // Two ways to tidy the session host. With "web" still active after "db" was
                // revoked, the configuration is written again with "web" alone. With nothing
                // active left, the revoke script runs, and only after the folder has been checked
                // against the link id once more.
                if (anyActive()) {
                    std::vector<LinkConfigBlock> blocks;
                    QStringList known;
                    for (const auto& target : after.targets) {
                        if (target.state != SessionLinkState::active) {
                            continue;
                        }
                        if (const auto block = blockOf(*live, target)) {
                            blocks.push_back(block->first);
                            known += block->second;
                        }
                    }
                    const QString script = LinkScripts::rewriteScript(blocks, *live->linkDir, known);
                    SshExecResult ran = co_await session->exec(LinkScripts::shCommand(script), std::nullopt, kTargetTimeout);
                    result = std::move(ran);
                } else if (LinkScripts::isLinkDirOf(*live->linkDir, linkId)) {
                    const QString script = LinkScripts::revokeScript(*live->linkDir, linkId);
                    SshExecResult ran = co_await session->exec(LinkScripts::shCommand(script), std::nullopt, kTargetTimeout);
                    result = std::move(ran);
                }
                // No result means that no script was run, which counts as not cleaned.
                cleaned = result && LinkScripts::ok(*result);
            } catch (const std::exception&) {
                cleaned = false;
            }
            if (!*alive) {
                co_return std::nullopt;
            }
        }
        // A lost connection lands here too. The keys may be gone from the targets, but the folder
        // is still on the session host, so the targets are marked as failed to revoke:
        // holdsAccess() then picks them up again, and another revoke() can retry until the drop
        // timer removes the link. While another target is active, a failed rewrite changes no
        // state.
        if (!cleaned && !anyActive()) {
            for (const auto& [index, gone] : removed) {
                if (gone) {
                    after.targets[index] = withState(after.targets[index], SessionLinkState::failed,
                                                     QStringLiteral("revoke_failed"));
                }
            }
        }
    }

    const bool someFailed = std::any_of(after.targets.begin(), after.targets.end(), [](const SessionLinkTarget& t) {
        return t.state == SessionLinkState::failed && t.errorCode == QStringLiteral("revoke_failed");
    });
    // One active target keeps the link active, even if another could not be revoked. Otherwise a
    // failed revocation outweighs the successful ones.
    if (anyActive()) {
        after.state = SessionLinkState::active;
    } else if (someFailed) {
        after.state = SessionLinkState::failed;
        after.errorCode = QStringLiteral("revoke_failed");
    } else {
        after.state = SessionLinkState::revoked;
    }
    store(*live, after);
    publish(*session);
    QStringList detail;
    for (const auto& [index, gone] : removed) {
        detail.append(after.targets[index].alias + QLatin1Char(':')
                      + (gone ? QStringLiteral("revoked") : QStringLiteral("revoke_failed")));
    }
    log(*session, someFailed && !anyActive() ? QStringLiteral("link_failed") : QStringLiteral("link_revoked"),
        detail.join(QLatin1Char(' ')));
    // A link with an active target stays in the table, and its expiry timer still applies.
    if (!anyActive()) {
        scheduleDrop(*session, live);
    }
    co_return after;
}

// Revokes the session's links one after another. The ids are collected first because the table
// changes during the waits. Links already revoked or failed are passed over, including those whose
// earlier revocation failed.
QCoro::Task<> LinkManager::revokeAll(std::shared_ptr<ResilientSession> session)
{
    // The manager may go during any wait below: its flag is checked through this copy.
    const std::shared_ptr<bool> alive = alive_;
    std::vector<QString> ids;
    for (const SessionLink& link : linksOf(*session)) {
        if (link.state != SessionLinkState::revoked && link.state != SessionLinkState::failed) {
            ids.push_back(link.id);
        }
    }
    std::shared_ptr<SessionClock> clock = clock_;
    for (const QString& id : ids) {
        if (!*alive) {
            co_return;
        }
        OnceEvent done;
        // Started without being awaited, so that a revocation that hangs holds up the rest for 30
        // s at most: three links take no longer than 90 s. What it needs comes in as parameters,
        // because the lambda object does not last as long as the coroutine.
        [](LinkManager* self, std::shared_ptr<ResilientSession> session, QString id, OnceEvent done) -> QCoro::Task<> {
            try {
                co_await self->revoke(session, id, std::nullopt);
            } catch (const std::exception&) {
            }
            done.fire();
        }(this, session, id, done);
        Subscription timer = clock->schedule(kRevokeWait, [done]() mutable { done.fire(); });
        co_await done;
    }
}

// The sessions are held strongly from the start, so they last through the waits and the loop does
// not run over a table that is changing. A session closed already is left out.
QCoro::Task<> LinkManager::revokeEverything()
{
    // The manager may go during any wait below: its flag is checked through this copy.
    const std::shared_ptr<bool> alive = alive_;
    std::vector<std::shared_ptr<ResilientSession>> sessions;
    for (const auto& entry : sessions_) {
        if (auto held = entry->handle.lock()) {
            sessions.push_back(std::move(held));
        }
    }
    for (const auto& session : sessions) {
        if (!*alive) {
            co_return;
        }
        // The session may have been forgotten while an earlier one was being revoked.
        if (entryOf(*session)) {
            co_await revokeAll(session);
        }
    }
}

// --- Timers, reconnects, forgetting --------------------------------------------------------------

void LinkManager::scheduleDrop(const ResilientSession& session, const std::shared_ptr<Live>& live)
{
    // The address identifies the session in the table when the timer fires. The link is held
    // weakly because it owns the timer: a strong hold would keep the two alive through each other.
    const ResilientSession* key = &session;
    std::weak_ptr<Live> weak = live;
    live->dropTimer = clock_->schedule(kDropDelay, [this, key, weak, alive = std::weak_ptr<bool>(alive_)] {
        if (!stillAlive(alive)) {
            return;
        }
        const auto held = weak.lock();
        SessionEntry* entry = entryOf(*key);
        if (!held || !entry) {
            return;
        }
        // Checked when the timer fires, not when it is set: a link that is being revoked again by
        // then stays, and that revocation sets a new timer when it ends.
        const auto it = std::find(entry->links.begin(), entry->links.end(), held);
        if (it == entry->links.end()
            || (held->link.state != SessionLinkState::revoked && held->link.state != SessionLinkState::failed)) {
            return;
        }
        entry->links.erase(it);
        publish(*key);
    });
}

// Set once the link is active. If the set-up took longer than the lifetime, the remaining time is
// negative and is raised to 0, so the link is revoked as soon as the timer runs. As with the drop
// timer, session and link are held weakly.
void LinkManager::startExpiry(const std::shared_ptr<ResilientSession>& session, const std::shared_ptr<Live>& live)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(live->link.expiresAt - services_.now());
    std::weak_ptr<ResilientSession> weakSession = session;
    std::weak_ptr<Live> weak = live;
    const QString id = live->link.id;
    live->expiryTimer = clock_->schedule(std::max(left, 0ms), [this, weakSession, weak, id,
                                                                alive = std::weak_ptr<bool>(alive_)] {
        const auto held = weak.lock();
        const auto owner = weakSession.lock();
        // The link must still be the one in the table under this id; after forget() or a drop
        // there is nothing to revoke here.
        if (!stillAlive(alive) || !held || !owner || liveOf(*owner, id) != held) {
            return;
        }
        // Not awaited: the revocation runs on by itself and holds the session through its
        // parameter.
        revoke(owner, id, std::nullopt);
    });
}

// Connects the session's agent to the settings and to the decider. Both are asked at each
// signature, so a change applies without attaching again. If the agent outlives the manager it
// gets no decider, and LinkAgent then refuses when approval is required. hosts is kept as a plain
// pointer and has to live as long as the agent can be asked.
void LinkManager::attachSession(ResilientSession& session)
{
    const auto agent = std::dynamic_pointer_cast<LinkAgent>(session.agent());
    if (!agent) {
        return;
    }
    const VaultLinkHosts* hosts = services_.hosts;
    agent->setConfirm([hosts] { return hosts->agentConfirm(); });
    agent->setDecider([this, alive = std::weak_ptr<bool>(alive_)]() -> SessionLinker::SignDecider {
        return stillAlive(alive) ? signDecider_ : SessionLinker::SignDecider{};
    });
}

// Repairs active links after a reconnect; the first attach has nothing to repair. Links with agent
// targets run the repoint script, and targets on this computer get their forward back. Targets on
// other hosts that use the generated key need nothing, since they depend neither on the agent nor
// on a forward of this session.
void LinkManager::onAttached(std::shared_ptr<ResilientSession> session, bool reconnection)
{
    if (!reconnection) {
        return;
    }
    for (const SessionLink& link : linksOf(*session)) {
        const auto live = liveOf(*session, link.id);
        if (link.state != SessionLinkState::active || !live || !live->linkDir) {
            continue;
        }
        // One run per link is enough, however many agent targets it has, because the script works
        // on the base folder.
        const bool agentActive = std::any_of(link.targets.begin(), link.targets.end(), [](const SessionLinkTarget& t) {
            return t.state == SessionLinkState::active && t.mechanism == LinkMechanism::agent;
        });
        if (agentActive) {
            [](std::shared_ptr<ResilientSession> session, QString script) -> QCoro::Task<> {
                try {
                    co_await session->exec(LinkScripts::shCommand(script), std::nullopt, kProbeTimeout);
                } catch (const std::exception&) {
                    // A session that dropped again repairs at its next attach.
                }
            }(session, LinkScripts::agentRepointScript(LinkScripts::baseDirOf(*live->linkDir)));
        }
        for (const SessionLinkTarget& target : link.targets) {
            if (target.state == SessionLinkState::active && !target.hostId) {
                // Started without waiting, so several forwards can be reopened side by side and
                // the attach is not held up.
                reopenDeviceForward(session, live, target.alias);
            }
        }
    }
}

QCoro::Task<> LinkManager::reopenDeviceForward(std::shared_ptr<ResilientSession> session, std::shared_ptr<Live> live,
                                               QString alias)
{
    // The manager may go during any wait below: its flag is checked through this copy.
    const std::shared_ptr<bool> alive = alive_;
    const std::shared_ptr<SysLocalDevice> device = services_.localDevice;
    if (!device) {
        co_return;
    }
    // Without an SSH server answering here, a forward would lead nowhere, so none is opened.
    const std::optional<LocalSshdInfo> sshd = co_await device->probe();
    if (!*alive || !sshd) {
        co_return;
    }
    // The old handle belonged to the lost connection: dropped, not closed.
    live->deviceForwards.erase(alias);
    // A refused port leaves the target active without a forward until the next reconnect.
    co_await openDeviceForward(std::move(session), std::move(live), std::move(alias));
}

// Removes the session's links from the table without revoking them, so revokeAll() has to run
// before this if the access is to be taken back. Coroutines still at work keep their own hold on a
// link; what they publish afterwards goes nowhere, because publish() no longer finds the session.
void LinkManager::forget(const ResilientSession& session)
{
    std::erase_if(sessions_, [&session](const std::unique_ptr<SessionEntry>& entry) { return entry->session == &session; });
}

} // namespace qm
