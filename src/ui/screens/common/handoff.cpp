/*
 * Turns the vault's live-session, presence, host and identity records into lists of sessions to
 * take over, resume or end, and carries those actions out. handoffSources takes one snapshot and
 * the list functions work from it, so they agree on the records. A record without a detach time
 * counts as attached and one with it as kept, which is what separates otherDeviceSessions from
 * keptSessions. The coroutines that show something hold their widget weakly, because it can be
 * destroyed during a wait.
 */
#include "ui/screens/common/handoff.h"
#include "ui/kit/outside_text.h"

#include "core/contracts/exceptions.h"
#include "l10n/generated/app_localizations.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"
#include "ui/screens/common/session_actions.h"
#include "ui/kit/format.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_toasts.h"
#include "ui/kit/settled.h"

#include <algorithm>

namespace qm {

// Provides a function rather than a time, so that each call gives the current moment and not the
// one at which the provider was built.
const providers::Provider<std::function<UtcTime()>> handoffClockProvider{
    "handoffClock", [](providers::Ref&) -> std::function<UtcTime()> { return nowUtc; }};

namespace {

// Picks the items of one kind. get_if answers null for an item of another kind, which is then
// skipped; the matches are copied, so the snapshot does not depend on the vault's list.
template <typename T, typename Items>
std::vector<T> copiesOf(const Items& items)
{
    std::vector<T> out;
    for (const auto& item : items) {
        if (const auto* typed = std::get_if<T>(item.get())) {
            out.push_back(*typed);
        }
    }
    return out;
}

// One body for both handles, so a provider and a plain caller get the same snapshot. Only a Ref
// subscribes, through the lambda below.
template <typename R>
HandoffSources sourcesFrom(R& ref)
{
    const auto get = [&ref](const auto& provider) {
        if constexpr (std::is_same_v<R, providers::Ref>) {
            return ref.watch(provider);
        } else {
            return ref.read(provider);
        }
    };
    // The revision is fetched first and its value dropped: watching it is what rebuilds the
    // calling provider after a vault change, since the vault itself is only read further down.
    HandoffSources s;
    get(vaultRevisionProvider);
    s.vaultUnlocked = get(vaultStatusProvider) == VaultStatus::unlocked;
    s.signedIn = get(accountStatusProvider) == AccountStatus::signedIn;
    s.deviceId = ref.read(accountProvider)->deviceId().value_or(QString());
    // A locked vault is not asked for its items, so the four lists below stay empty.
    const auto items = s.vaultUnlocked ? ref.read(vaultProvider)->all() : std::vector<VaultRepository::ItemPtr>{};
    s.live = copiesOf<LiveSessionItem>(items);
    s.presences = copiesOf<DevicePresenceItem>(items);
    s.hosts = copiesOf<HostItem>(items);
    s.identities = copiesOf<IdentityItem>(items);
    for (const TerminalSessionPtr& session : get(sessionsProvider)) {
        // A closed link does not count as open here; otherwise its session could not be offered
        // again while the closed tab is still listed.
        if (session->link().value().state == LinkState::closed) {
            continue;
        }
        if (auto id = keptSessionIdOf(*session)) {
            s.openHere.insert(*id);
        }
    }
    // Read and not watched: the passing of time alone rebuilds nothing, so staleness is judged as
    // of the last snapshot.
    s.now = ref.read(handoffClockProvider)();
    return s;
}

std::optional<HostItem> hostById(const HandoffSources& s, const QString& id)
{
    for (const HostItem& host : s.hosts) {
        if (host.id == id) {
            return host;
        }
    }
    return std::nullopt;
}

// The host's identity can be missing from the vault; the endpoint is then made from the host
// alone. Without a host the text is empty.
QString endpointFor(const HandoffSources& s, const std::optional<HostItem>& host)
{
    if (!host) {
        return QString();
    }
    for (const IdentityItem& identity : s.identities) {
        if (host->identityId && identity.id == *host->identityId) {
            return endpointOf(*host, &identity);
        }
    }
    return endpointOf(*host);
}

// The limit itself still counts as fresh: a heartbeat 180 seconds old is not stale, one 181
// seconds old is.
bool staleAt(const LiveSessionItem& item, UtcTime now)
{
    return now - item.lastSeenAt > kLiveSessionStaleAfter;
}

void toastIfShown(const QPointer<QWidget>& view, const QString& text)
{
    if (stillShown(view)) {
        QmToasts::show(view, text);
    }
}

// Opens the record's session here and brings it to the front; failures as toasts.
QCoro::Task<TerminalSessionPtr> openRecord(QPointer<QWidget> view, providers::ProviderContainer& ref, QString recordId)
{
    auto manager = ref.read(sessionManagerProvider);
    auto opening = manager->openLiveSession(recordId);
    auto awaiting = awaitValue([view] { return stillShown(view); }, std::move(opening), [view](const Failure& failure) {
        // openFailureText can answer none, and then the failure ends without a toast.
        if (auto text = openFailureText(AppLocalizations::of(view), failure.error(), false)) {
            QmToasts::show(view, *text);
        }
    });
    // Without a value the caller gets a null session and the navigation stays where it is.
    const std::optional<TerminalSessionPtr> session = co_await awaiting;
    if (!session) {
        co_return TerminalSessionPtr();
    }
    ref.notifier(navProvider).openSession((*session)->id());
    TerminalSessionPtr opened = *session;
    co_return opened;
}

} // namespace

HandoffSources handoffSources(providers::Ref& ref)
{
    return sourcesFrom(ref);
}

HandoffSources handoffSources(providers::ProviderContainer& ref)
{
    return sourcesFrom(ref);
}

// Lists the devices whose freshest presence record says offline or has gone stale. A device
// without a presence record is not listed, so its sessions are not held back by this check. This
// device is left out.
QSet<QString> offlineDeviceIds(const HandoffSources& s, UtcTime now)
{
    QSet<QString> out;
    if (!s.vaultUnlocked) {
        return out;
    }
    // A device is judged by its freshest record: an old record left behind (a renamed computer,
    // another host entry) must not hide a device that reports in elsewhere.
    std::map<QString, const DevicePresenceItem*> freshest;
    for (const DevicePresenceItem& presence : s.presences) {
        if (presence.deviceId == s.deviceId) {
            continue;
        }
        // The pointers lead into the snapshot's own list, which does not change here. Of two
        // records with the same time the first one stays.
        auto [it, inserted] = freshest.try_emplace(presence.deviceId, &presence);
        if (!inserted && presence.lastSeenAt > it->second->lastSeenAt) {
            it->second = &presence;
        }
    }
    for (const auto& [deviceId, presence] : freshest) {
        // The online flag alone is not enough: a device that stopped without reporting leaves it
        // set, and only the age of the record shows that.
        if (!presence->online || presence->isStale(now)) {
            out.insert(deviceId);
        }
    }
    return out;
}

// Sessions that other devices hold attached and that could be taken over here. Stale ones stay in
// the list, marked and sorted last; otherDeviceSessionsByDevice leaves them out.
std::vector<OtherDeviceSession> otherDeviceSessions(const HandoffSources& s)
{
    std::vector<OtherDeviceSession> out;
    if (!s.vaultUnlocked || !s.signedIn) {
        return out;
    }
    const QSet<QString> offline = offlineDeviceIds(s, s.now);
    for (const LiveSessionItem& item : LiveSessionItem::visible(s.live, s.now)) {
        // Left out are this device's own sessions, those of offline devices, those already open
        // here and detached ones, which belong to keptSessions.
        if (item.deviceId == s.deviceId || offline.contains(item.deviceId) || s.openHere.contains(item.sessionId) ||
            item.detachedAt) {
            continue;
        }
        OtherDeviceSession session;
        session.item = item;
        session.host = hostById(s, item.hostId);
        session.endpoint = endpointFor(s, session.host);
        session.stale = staleAt(item, s.now);
        out.push_back(std::move(session));
    }
    // Fresh sessions come before stale ones, and within each part the latest heartbeat leads. With
    // heartbeats 200, 10 and 60 seconds old the order is 10, 60, 200.
    std::stable_sort(out.begin(), out.end(), [](const OtherDeviceSession& a, const OtherDeviceSession& b) {
        if (a.stale != b.stale) {
            return !a.stale;
        }
        return a.item.lastSeenAt > b.item.lastSeenAt;
    });
    return out;
}

std::vector<std::pair<QString, std::vector<OtherDeviceSession>>> otherDeviceSessionsByDevice(const HandoffSources& s)
{
    std::vector<std::pair<QString, std::vector<OtherDeviceSession>>> out;
    // The list is a temporary that lives as long as the loop, so its sessions can be moved out
    // into the groups.
    for (OtherDeviceSession& session : otherDeviceSessions(s)) {
        if (session.stale) {
            continue;
        }
        // A linear search over a vector instead of a map: it keeps the devices in the order of
        // their first, and so most recently seen, session.
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& entry) { return entry.first == session.item.deviceId; });
        if (it == out.end()) {
            out.emplace_back(session.item.deviceId, std::vector<OtherDeviceSession>{});
            // Adding an entry can move the vector's storage, so the iterator is taken anew.
            it = std::prev(out.end());
        }
        it->second.push_back(std::move(session));
    }
    return out;
}

// Keyed by host entry, while offlineDeviceIds is keyed by device. The freshest record wins and is
// kept even when it is offline or stale; judging that is left to the caller.
std::map<QString, DevicePresenceItem> presencesByHost(const HandoffSources& s)
{
    std::map<QString, DevicePresenceItem> out;
    if (!s.vaultUnlocked) {
        return out;
    }
    for (const DevicePresenceItem& presence : s.presences) {
        if (presence.deviceId == s.deviceId) {
            continue;
        }
        auto [it, inserted] = out.try_emplace(presence.hostId, presence);
        if (!inserted && presence.lastSeenAt > it->second.lastSeenAt) {
            it->second = presence;
        }
    }
    return out;
}

// Goes through presencesByHost, so the same rules about this device and the freshest record hold.
// The whole map is built for one lookup; for many hosts, take the map once.
std::optional<DevicePresenceItem> presenceOfHost(const HandoffSources& s, const QString& hostId)
{
    const auto all = presencesByHost(s);
    const auto it = all.find(hostId);
    return it == all.end() ? std::nullopt : std::optional<DevicePresenceItem>(it->second);
}

// Works in two passes: first the ids of sessions that some device still holds attached, then the
// detached records that are left, merged to one per host and session.
std::vector<KeptSession> keptSessions(const HandoffSources& s, const std::optional<QString>& hostId)
{
    std::vector<KeptSession> out;
    if (!s.vaultUnlocked) {
        return out;
    }
    QSet<QString> attached;
    for (const LiveSessionItem& item : s.live) {
        // A stale heartbeat no longer counts as attached. If one record of a session is detached
        // and another was last seen 300 seconds ago without a detach time, the session is listed
        // as kept; at 30 seconds it is not.
        if (!item.detachedAt && !staleAt(item, s.now)) {
            attached.insert(item.sessionId);
        }
    }
    std::vector<LiveSessionItem> merged;
    for (const LiveSessionItem& item : s.live) {
        if (!item.detachedAt || (hostId && item.hostId != *hostId) || s.openHere.contains(item.sessionId) ||
            attached.contains(item.sessionId)) {
            continue;
        }
        // Several devices can each have left a detached record of the same session. The latest one
        // stands for it: of detach times 10:00 and 10:20 the second is kept, and its record id is
        // the one later resumed or ended.
        auto same = std::find_if(merged.begin(), merged.end(), [&](const LiveSessionItem& other) {
            return other.hostId == item.hostId && other.sessionId == item.sessionId;
        });
        if (same == merged.end()) {
            merged.push_back(item);
        } else if (*item.detachedAt > *same->detachedAt) {
            *same = item;
        }
    }
    for (const LiveSessionItem& item : merged) {
        out.push_back(KeptSession{item, hostById(s, item.hostId)});
    }
    // Latest detached first. Both times are set, because records without one were skipped above.
    std::stable_sort(out.begin(), out.end(),
                     [](const KeptSession& a, const KeptSession& b) { return *a.item.detachedAt > *b.item.detachedAt; });
    return out;
}

// Hosts without kept sessions have no entry at all, so a lookup must allow for a missing key.
std::map<QString, int> keptSessionCounts(const HandoffSources& s)
{
    std::map<QString, int> out;
    for (const KeptSession& kept : keptSessions(s)) {
        ++out[kept.item.hostId];
    }
    return out;
}

QString keptOutcomeLabel(const AppLocalizations& l10n, KeptTerminateOutcome outcome)
{
    switch (outcome) {
    case KeptTerminateOutcome::killed:
        return l10n.keptTerminated();
    case KeptTerminateOutcome::gone:
        return l10n.keptGone();
    case KeptTerminateOutcome::attachedElsewhere:
        return l10n.keptAttachedElsewhere();
    case KeptTerminateOutcome::unreachable:
        return l10n.keptUnreachable();
    }
    // Reached only by a value outside the enum. The switch has no default, so that the compiler
    // can warn about an outcome it does not handle.
    return l10n.keptUnreachable();
}

QCoro::Task<TerminalSessionPtr> takeControlOf(QWidget* context, providers::ProviderContainer& ref,
                                              std::vector<OtherDeviceSession> sessions, QPoint position)
{
    // The widget can be destroyed while the menu is open or the session opens, so after a wait it
    // is reached through this pointer and no longer through `context`.
    QPointer<QWidget> view(context);
    if (sessions.empty()) {
        co_return TerminalSessionPtr();
    }
    std::optional<OtherDeviceSession> taken;
    if (sessions.size() == 1) {
        taken = sessions.front();
    } else {
        const AppLocalizations& l10n = AppLocalizations::of(context);
        const QString separator = QStringLiteral(" · ");
        QmMenuItems<int> items;
        for (std::size_t i = 0; i < sessions.size(); ++i) {
            const OtherDeviceSession& s = sessions[i];
            // A session that cannot be resumed is still shown, with that said in place of its
            // endpoint; picking it leads to the explaining toast in resumeLiveSession.
            const bool resumable = s.host && s.item.persistence != SessionPersistence::none;
            QmMenuEntry entry;
            entry.label = s.item.title;
            entry.icon = QmIcon::stroked(QStringLiteral("M4 17l6-6-6-6M12 19h8")); // a prompt
            entry.detail = s.item.deviceName + separator + (resumable ? s.endpoint : l10n.liveSessionNotResumable());
            // The value is the index into `sessions`. That vector is a by-value parameter, so it
            // lives unchanged in the coroutine until the pick comes back.
            items.append(QmMenuItem<int>{int(i), entry});
        }
        const std::optional<int> picked = co_await showQmMenu<int>(context, items, position);
        if (!picked || !stillShown(view)) {
            co_return TerminalSessionPtr();
        }
        taken = sessions[std::size_t(*picked)];
    }
    TerminalSessionPtr opened = co_await resumeLiveSession(view, ref, *taken);
    co_return opened;
}

QCoro::Task<TerminalSessionPtr> resumeLiveSession(QWidget* context, providers::ProviderContainer& ref, OtherDeviceSession session)
{
    QPointer<QWidget> view(context);
    // The host can have left the vault while its session record stayed, and then there is nothing
    // to connect with.
    if (!session.host) {
        toastIfShown(view, AppLocalizations::of(context).liveSessionHostMissing());
        co_return TerminalSessionPtr();
    }
    // A session that nothing keeps on its host cannot be attached to from here.
    if (session.item.persistence == SessionPersistence::none) {
        toastIfShown(view, AppLocalizations::of(context).liveSessionNotResumableHint());
        co_return TerminalSessionPtr();
    }
    TerminalSessionPtr opened = co_await openRecord(view, ref, session.item.id);
    co_return opened;
}

// Has no persistence check as resumeLiveSession does: a kept session is one whose shell something
// on the host keeps running.
QCoro::Task<TerminalSessionPtr> resumeKeptSession(QWidget* context, providers::ProviderContainer& ref, KeptSession kept)
{
    QPointer<QWidget> view(context);
    if (!kept.host) {
        toastIfShown(view, AppLocalizations::of(context).liveSessionHostMissing());
        co_return TerminalSessionPtr();
    }
    TerminalSessionPtr opened = co_await openRecord(view, ref, kept.item.id);
    co_return opened;
}

// An unreachable host is an outcome and is returned as one; none means that the call itself
// failed. `quiet` silences the outcome's toast but not the failure's.
QCoro::Task<std::optional<KeptTerminateOutcome>> terminateKeptSession(QWidget* context, providers::ProviderContainer& ref,
                                                                      KeptSession kept, bool quiet)
{
    QPointer<QWidget> view(context);
    auto manager = ref.read(sessionManagerProvider);
    auto terminating = manager->terminateKeptSession(kept.item.id);
    auto awaiting = awaitValue([view] { return stillShown(view); }, std::move(terminating), [view](const Failure& failure) {
        QmToasts::show(view, AppLocalizations::of(view).errorGeneric(errorTextOf(failure.error())));
    });
    const std::optional<KeptTerminateOutcome> outcome = co_await awaiting;
    if (!outcome) {
        co_return std::nullopt;
    }
    if (!quiet && stillShown(view)) {
        QmToasts::show(view, keptOutcomeLabel(AppLocalizations::of(view), *outcome));
    }
    co_return outcome;
}

QCoro::Task<> terminateAllKeptSessions(QWidget* context, providers::ProviderContainer& ref, std::optional<HostItem> host)
{
    QPointer<QWidget> view(context);
    // The list is taken once, before the question, so the number the user agrees to is the number
    // worked through. Sessions detached while the dialog is open are not touched.
    const std::vector<KeptSession> all =
        keptSessions(handoffSources(ref), host ? std::optional<QString>(host->id) : std::nullopt);
    if (all.empty()) {
        co_return;
    }
    const AppLocalizations& l10n = AppLocalizations::of(context);
    const qint64 n = qint64(all.size());
    const QString body = host ? l10n.keptTerminateAllConfirm(n, outsideLine(host->label.isEmpty() ? host->address : host->label))
                              : l10n.keptTerminateEveryConfirm(n);
    const bool confirmed =
        co_await confirmQm(context, l10n.actionCancel(), l10n.actionTerminate(), l10n.actionTerminateAll(), body, true);
    if (!confirmed || !stillShown(view)) {
        co_return;
    }
    int ended = 0;
    int unreachable = 0;
    std::optional<KeptTerminateOutcome> lastRefusal;
    // One after the other, each waited for; quiet, so that a single summary takes the place of a
    // toast for each session.
    for (const KeptSession& kept : all) {
        const std::optional<KeptTerminateOutcome> outcome = co_await terminateKeptSession(view, ref, kept, true);
        // When the widget goes, the remaining sessions are left alone and no summary is shown.
        if (!stillShown(view)) {
            co_return;
        }
        // The failure has already been shown, so it is not counted in the summary.
        if (!outcome) {
            continue;
        }
        switch (*outcome) {
        case KeptTerminateOutcome::killed:
        // A session already gone from its host is as good as ended and is counted with the killed
        // ones.
        case KeptTerminateOutcome::gone:
            ++ended;
            break;
        case KeptTerminateOutcome::unreachable:
            ++unreachable;
            lastRefusal = outcome;
            break;
        case KeptTerminateOutcome::attachedElsewhere:
            lastRefusal = outcome;
            break;
        }
    }
    // The list was not empty, so the check after the last wait has just confirmed that the view is
    // there.
    const AppLocalizations& words = AppLocalizations::of(view);
    QString summary;
    // Two killed and one unreachable give the text with both numbers; three gone give a plain
    // count of three.
    if (unreachable > 0 && ended > 0) {
        // Both numbers: "2 sessions ended" alone would hide the host that was never reached.
        summary = words.keptTerminatedPartly(ended, unreachable);
    } else if (lastRefusal) {
        summary = keptOutcomeLabel(words, *lastRefusal);
    } else if (ended > 0) {
        summary = words.keptTerminatedCount(ended);
    } else {
        // Nothing ended and nothing refused: each attempt failed, which is summed up as
        // unreachable.
        summary = words.keptUnreachable();
    }
    QmToasts::show(view, summary);
}

// Removes only the record from the vault and does not end the shell on the host. A failure passes
// on to the caller.
QCoro::Task<> removeLiveSession(providers::ProviderContainer& ref, OtherDeviceSession session)
{
    auto vault = ref.read(vaultProvider);
    co_await vault->remove(session.item.id);
}

} // namespace qm
