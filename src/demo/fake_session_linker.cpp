/*
 * Plans how each requested target could be linked and plays the life of a link on a session's
 * published list. link() turns its requests into targets, publishes the provisioning link, settles
 * the targets one by one on the session clock and logs the outcome. revoke() walks active targets
 * back the same way. The session's list is the shared state: find() copies a link out and
 * publish() writes it back whole, so work that resumes after a wait reads the list again before
 * changing it. Finished links stay visible for a while until dropLater() takes them off.
 */
#include "demo/fake_session_linker.h"

#include "core/enum_names.h"
#include "demo/fake_terminal_session.h"
#include "vault/vault_ids.h"

#include <QSet>

#include <algorithm>

namespace qm {

namespace {
// The two end states. Links in them free their aliases for new requests, are skipped by
// revokeAllOf() and may be dropped from the list.
bool isOver(SessionLinkState state)
{
    return state == SessionLinkState::revoked || state == SessionLinkState::failed;
}

// A key on the host itself settles the question before any identity is read. An identity that is
// gone from the vault counts as having no key.
bool hasKey(const VaultRepository& vault, const HostItem& host)
{
    if (host.sshKeyId) {
        return true;
    }
    if (host.identityId) {
        const auto identity = vault.byId<IdentityItem>(*host.identityId);
        return identity && identity->sshKeyId.has_value();
    }
    return false;
}

// A plan without a mechanism is how a refusal is told apart from a usable plan; link() copies the
// code from detail into the target's errorCode.
LinkTargetPlan refused(const QString& alias, const char* code)
{
    return LinkTargetPlan{alias, std::nullopt, QString::fromLatin1(code)};
}
} // namespace

// Without a clock the linker makes its own Qt one, so clock_ is set in both cases and the waits
// need no null check.
FakeSessionLinker::FakeSessionLinker(std::shared_ptr<VaultRepository> vault, std::shared_ptr<ConnectionLog> log,
                                     std::shared_ptr<SessionClock> clock)
    : vault_(std::move(vault)), log_(std::move(log)),
      clock_(clock ? std::move(clock) : std::make_shared<QtSessionClock>())
{
}

// Destroying alive_ is the stop signal for link() and revokeOn(): whichever is waiting on the
// clock finds its weak copy expired and returns before touching a member.
FakeSessionLinker::~FakeSessionLinker() = default;

// A vault without a settings item counts as allowing ephemeral keys.
bool FakeSessionLinker::ephemeralAllowed() const
{
    const auto settings = vault_->byId<SettingsItem>(VaultIds::settingsId());
    return settings ? settings->linksEphemeralKeyAllowed : true;
}

// The order of the checks decides which code the user sees: unknown host, then missing pin, then
// the choice of mechanism. A host with a key but no pin is therefore refused with
// target_not_verified and never reaches the agent branch.
LinkTargetPlan FakeSessionLinker::planFor(const QString& hostId, const std::optional<QString>& alias) const
{
    const auto host = vault_->byId<HostItem>(hostId);
    if (!host) {
        return refused(alias.value_or(QStringLiteral("host")), "unknown_host");
    }
    // The name given by the caller wins; otherwise it is derived from the host's label.
    const QString name = alias.value_or(linkAliasFor(host->label));
    bool pinned = false;
    for (const auto& known : vault_->allOf<KnownHostItem>()) {
        // Address and port must both match, so a pin for port 22 says nothing about the same
        // address on port 2222.
        if (known->address == host->address && known->port == host->port) {
            pinned = true;
            break;
        }
    }
    if (!pinned) {
        return refused(name, "target_not_verified");
    }
    // The ephemeral setting matters only for hosts without a key, so turning it off leaves agent
    // links possible.
    if (hasKey(*vault_, *host)) {
        return LinkTargetPlan{name, LinkMechanism::agent, std::nullopt};
    }
    if (ephemeralAllowed()) {
        return LinkTargetPlan{name, LinkMechanism::ephemeralKey, std::nullopt};
    }
    return refused(name, "ephemeral_key_not_allowed");
}

// A device has no host item, hence no pin or key to look up: the ephemeral setting alone decides.
LinkTargetPlan FakeSessionLinker::planForDevice(const QString& alias) const
{
    if (ephemeralAllowed()) {
        return LinkTargetPlan{alias, LinkMechanism::ephemeralKey, std::nullopt};
    }
    return refused(alias, "ephemeral_key_not_allowed");
}

// Returns a copy. Changes to it show up on the session only after publish().
std::optional<SessionLink> FakeSessionLinker::find(FakeSessionCore& session, const QString& linkId) const
{
    for (const auto& link : session.links.value()) {
        if (link.id == linkId) {
            return link;
        }
    }
    return std::nullopt;
}

// Replaces the link with the same id in place, so its position in the list holds, or appends a new
// one. The list is handed over whole, so observers get one finished change.
void FakeSessionLinker::publish(FakeSessionCore& session, const SessionLink& link)
{
    std::vector<SessionLink> next = session.links.value();
    bool replaced = false;
    for (auto& existing : next) {
        if (existing.id == link.id) {
            existing = link;
            replaced = true;
            break;
        }
    }
    if (!replaced) {
        next.push_back(link);
    }
    session.driveLinks(std::move(next));
}

// The session may close during the delay, so the timer holds it weakly and uses the raw core
// pointer only while the lock succeeds.
void FakeSessionLinker::dropLater(FakeSessionCore& session, const QString& linkId)
{
    std::weak_ptr<TerminalSession> weak = session.self;
    FakeSessionCore* raw = &session;
    // Fired timers stay listed until the linker goes; cancelling a fired one does nothing.
    drops_.push_back(clock_->schedule(kDropDelay, [weak, raw, linkId] {
        const auto alive = weak.lock();
        if (!alive) {
            return;
        }
        // The state is checked again when the timer fires: only a link that is still over goes,
        // and the list is published only if something was removed.
        std::vector<SessionLink> next;
        bool dropped = false;
        for (const auto& link : raw->links.value()) {
            if (link.id == linkId && isOver(link.state)) {
                dropped = true;
            } else {
                next.push_back(link);
            }
        }
        if (dropped) {
            raw->driveLinks(std::move(next));
        }
    }));
}

// The by-value session stays in the coroutine frame, which keeps the raw core pointer usable
// across the waits. Failures come back as a link in the failed state with an error code, not as an
// exception.
QCoro::Task<SessionLink> FakeSessionLinker::link(TerminalSessionPtr session, std::vector<LinkTargetRequest> requests,
                                                 std::chrono::seconds duration)
{
    FakeSessionCore* fake = FakeSessionCore::of(session.get());
    const UtcTime now = nowUtc();
    // Aliases held by links that are not over. They must stay unique across the session, because
    // revoking picks targets by alias.
    QSet<QString> taken;
    if (fake) {
        for (const auto& existing : fake->links.value()) {
            if (!isOver(existing.state)) {
                for (const QString& alias : existing.activeAliases()) {
                    taken.insert(alias);
                }
            }
        }
    }
    SessionLink link;
    // Ids run lk-1, lk-2 and so on, unique within this linker.
    link.id = QStringLiteral("lk-") + QString::number(++counter_);
    link.sessionId = session->id();
    link.hostId = session->hostId();
    link.createdAt = now;
    link.expiresAt = now + std::chrono::duration_cast<std::chrono::microseconds>(duration);
    link.state = SessionLinkState::provisioning;
    QSet<QString> used;
    for (const auto& request : requests) {
        const LinkTargetPlan plan =
            request.hostId ? planFor(*request.hostId, request.alias) : planForDevice(request.alias);
        // The first request with an alias keeps it. Two requests for "db" give one target that may
        // provision and one that fails with duplicate_alias, even if the first was itself refused
        // by its plan.
        const bool duplicate = used.contains(request.alias) || taken.contains(request.alias);
        used.insert(request.alias);
        SessionLinkTarget target;
        target.alias = request.alias;
        // A refused target still needs some mechanism value, so ephemeralKey fills in; its failed
        // state and errorCode tell the real result.
        target.mechanism = plan.mechanism.value_or(LinkMechanism::ephemeralKey);
        target.hostId = request.hostId;
        target.state = !duplicate && plan.mechanism ? SessionLinkState::provisioning : SessionLinkState::failed;
        target.errorCode = duplicate ? std::optional<QString>(QStringLiteral("duplicate_alias")) : plan.detail;
        // Only targets whose host key is pinned get a mechanism.
        target.hostKeyUnpinned = false;
        link.targets.push_back(target);
    }
    // Only the returned link carries this failure: it is neither published nor logged, so the
    // session's list stays unchanged.
    if (!fake || fake->link.value().state != LinkState::connected) {
        link.state = SessionLinkState::failed;
        link.errorCode = QStringLiteral("not_connected");
        co_return link;
    }
    // One usable target is enough to go on. With none, the failed link is shown on the session and
    // dropped after kDropDelay.
    const bool anyProvisioning = std::any_of(link.targets.begin(), link.targets.end(),
                                             [](const SessionLinkTarget& t) { return t.state == SessionLinkState::provisioning; });
    if (!anyProvisioning) {
        link.state = SessionLinkState::failed;
        link.errorCode = QStringLiteral("no_target");
        publish(*fake, link);
        dropLater(*fake, link.id);
        co_return link;
    }
    publish(*fake, link);
    // The wait needs a clock that outlives the linker, so the coroutine holds its own reference
    // and asks the weak flag afterwards.
    const std::shared_ptr<SessionClock> clock = clock_;
    const std::weak_ptr<bool> alive = alive_;
    for (size_t i = 0; i < link.targets.size(); ++i) {
        if (link.targets[i].state != SessionLinkState::provisioning) {
            continue;
        }
        co_await sleepOn(*clock, kTargetDelay);
        if (alive.expired()) {
            co_return link;
        }
        SessionLinkTarget target = link.targets[i];
        const auto host = target.hostId ? vault_->byId<HostItem>(*target.hostId) : nullptr;
        // The tag link-fail on a host plays an unreachable target.
        if (host && host->tags.contains(QStringLiteral("link-fail"))) {
            target.state = SessionLinkState::failed;
            target.errorCode = QStringLiteral("unreachable");
        } else {
            target.state = SessionLinkState::active;
        }
        // Built from the session's current list: a revoke of another link may have run meanwhile.
        link = find(*fake, link.id).value_or(link).withTarget(target);
        publish(*fake, link);
    }
    const LogRecord base{.endpoint = fake->endpointOf(), .event = QString(), .hostId = fake->hostIdOf()};
    // A partly failed link still counts as active. The log detail lists every target in order as
    // alias and mechanism, with "failed" for the others, such as "db:failed".
    if (link.hasActiveTargets()) {
        link.state = SessionLinkState::active;
        publish(*fake, link);
        QStringList parts;
        for (const auto& target : link.targets) {
            parts.push_back(target.alias + QLatin1Char(':')
                            + (target.state == SessionLinkState::active ? enumNameQ(target.mechanism)
                                                                        : QStringLiteral("failed")));
        }
        LogRecord record = base;
        record.event = QStringLiteral("link_created");
        record.detail = parts.join(QLatin1Char(' '));
        log_->add(record);
        co_return link;
    }
    // No target came up. The link as a whole says unreachable, while targets refused earlier keep
    // their own codes.
    link.state = SessionLinkState::failed;
    link.errorCode = QStringLiteral("unreachable");
    publish(*fake, link);
    dropLater(*fake, link.id);
    LogRecord record = base;
    record.event = QStringLiteral("link_failed");
    record.detail = QStringLiteral("unreachable");
    log_->add(record);
    co_return link;
}

QCoro::Task<> FakeSessionLinker::revoke(QString linkId, TerminalSessionPtr session, std::optional<QString> alias)
{
    co_await revokeOn(std::move(linkId), FakeSessionCore::of(session.get()), std::move(alias));
}

// With an alias one target is revoked, without one all active targets are. A missing core, an
// unknown link or no matching active target ends the call without a change or a log entry.
QCoro::Task<> FakeSessionLinker::revokeOn(QString linkId, FakeSessionCore* fake, std::optional<QString> alias)
{
    if (!fake) {
        co_return;
    }
    // Holds the session for the whole coroutine, since the caller passes only a raw pointer.
    const std::shared_ptr<TerminalSession> keep = fake->self.lock();
    std::optional<SessionLink> found = find(*fake, linkId);
    if (!found) {
        co_return;
    }
    SessionLink link = *found;
    // The aliases are collected before the states change, because afterwards the active ones could
    // no longer be told apart.
    QStringList victims;
    for (const auto& target : link.targets) {
        if (target.state == SessionLinkState::active && (!alias || target.alias == *alias)) {
            victims.push_back(target.alias);
        }
    }
    if (victims.isEmpty()) {
        co_return;
    }
    for (auto& target : link.targets) {
        if (victims.contains(target.alias)) {
            target.state = SessionLinkState::revoking;
        }
    }
    // Revoking a single alias leaves the link's own state alone, as its other targets go on
    // working.
    if (!alias) {
        link.state = SessionLinkState::revoking;
    }
    publish(*fake, link);
    const std::shared_ptr<SessionClock> clock = clock_;
    const std::weak_ptr<bool> alive = alive_;
    for (const QString& victim : victims) {
        co_await sleepOn(*clock, kTargetDelay);
        if (alive.expired()) {
            co_return;
        }
        // Read again after each wait, so that changes published meanwhile are not overwritten by
        // the old copy.
        link = find(*fake, linkId).value_or(link);
        for (auto target : link.targets) {
            if (target.alias == victim) {
                target.state = SessionLinkState::revoked;
                target.errorCode.reset();
                link = link.withTarget(target);
                break;
            }
        }
        publish(*fake, link);
    }
    // With "web" and "db" active, revoking "db" leaves the link active and listed; revoking "web"
    // next makes it revoked and starts the drop delay.
    link.state = link.hasActiveTargets() ? SessionLinkState::active : SessionLinkState::revoked;
    publish(*fake, link);
    log_->add({.endpoint = fake->endpointOf(), .event = QStringLiteral("link_revoked"), .hostId = fake->hostIdOf(),
               .detail = victims.join(QLatin1Char(' '))});
    if (!link.hasActiveTargets()) {
        dropLater(*fake, link.id);
    }
}

// Works on a copy of the list, since each revokeOn() publishes new lists while this loop runs. The
// caller must keep the session alive until it ends.
QCoro::Task<> FakeSessionLinker::revokeAllOf(FakeSessionCore& session)
{
    const std::vector<SessionLink> links = session.links.value();
    const std::weak_ptr<bool> alive = alive_;
    for (const auto& link : links) {
        if (alive.expired()) {
            co_return;
        }
        if (!isOver(link.state)) {
            co_await revokeOn(link.id, &session, std::nullopt);
        }
    }
}

} // namespace qm
