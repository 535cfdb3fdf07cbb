/*
 * Races a session's access paths to find one that answers, and repeats the race while the network
 * settles. AccessPathRace::run splits the ordered paths into direct, relay and skipped ones,
 * starts the probes and then waits on the decision event. Probe coroutines and timers share one
 * RaceState; the first call of decide fixes the outcome, and later results leave it alone. Direct
 * probes and the relay loop check each other's progress when they end, so the last to finish
 * declares that no path was found. Preflight::run drives such races through its hooks.
 */
#include "ssh/resilient_session_race.h"

#include "core/log_categories.h"
#include "core/relay_errors.h"

#include <QRegularExpression>

#include <memory>
#include <utility>

namespace qm {

namespace PathRace {

bool isRelayPath(const HostPath& path)
{
    return isRelayAddress(path.address);
}

std::chrono::milliseconds probeTimeout(size_t pathCount)
{
    return std::chrono::milliseconds(pathCount < 2 ? 2000 : 1500);
}

QString displayName(const HostPath& path)
{
    return path.label.isEmpty() ? path.key() : path.label;
}

// A forced path is returned even when `paths` does not hold it. Otherwise, with paths relay R,
// direct A, direct B and current B, the first two loops give B, R, A and the split by kind gives
// B, A, R. A current path that is a relay therefore leads the relays but still follows the direct
// paths.
std::vector<HostPath> pathOrder(const std::vector<HostPath>& paths, const HostPath& current,
                                const std::optional<HostPath>& forced)
{
    if (forced) {
        return {*forced};
    }
    std::vector<HostPath> ordered;
    for (const HostPath& path : paths) {
        if (path.sameEndpoint(current)) {
            ordered.push_back(path);
            break;
        }
    }
    // Another entry with the current endpoint is dropped here, as its first match already stands
    // in front; repeats of other endpoints stay.
    for (const HostPath& path : paths) {
        if (!path.sameEndpoint(current)) {
            ordered.push_back(path);
        }
    }
    std::vector<HostPath> out;
    for (const HostPath& path : ordered) {
        if (!isRelayPath(path)) {
            out.push_back(path);
        }
    }
    for (const HostPath& path : ordered) {
        if (isRelayPath(path)) {
            out.push_back(path);
        }
    }
    return out;
}

bool isLocalNetworkPath(const HostPath& path)
{
    const QString address = path.address.toLower();
    if (address.endsWith(QStringLiteral(".local"))) {
        return true;
    }
    static const QRegularExpression ipv4(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.\\d{1,3}\\.\\d{1,3}$"));
    const auto match = ipv4.match(address);
    // Other host names and IPv6 addresses do not match, count as not local and so are still probed
    // on a mobile network.
    if (!match.hasMatch()) {
        return false;
    }
    const int first = match.captured(1).toInt();
    const int second = match.captured(2).toInt();
    return first == 10 || (first == 172 && second >= 16 && second <= 31) || (first == 192 && second == 168);
}

bool isMobileOnly(const QString& networkDescription)
{
    // Whole words are compared: "mobile" gives true, "mobile+vpn" false, since a VPN can lead into
    // the local network.
    const QStringList kinds = networkDescription.split(QLatin1Char('+'));
    return kinds.contains(QStringLiteral("mobile")) && !kinds.contains(QStringLiteral("wifi"))
           && !kinds.contains(QStringLiteral("ethernet")) && !kinds.contains(QStringLiteral("vpn"));
}

QString relayReason(const std::optional<QString>& detail)
{
    if (!detail || detail->isEmpty()) {
        return QStringLiteral("unreachable");
    }
    const QString& text = *detail;
    QString firstWord;
    if (text.startsWith(QStringLiteral("relay "))) {
        // Takes the word up to a colon or white space: "relay not_found: gone" gives "not_found".
        const QString rest = text.mid(6);
        qsizetype end = 0;
        while (end < rest.size() && rest[end] != QLatin1Char(':') && !rest[end].isSpace()) {
            ++end;
        }
        firstWord = rest.left(end);
    }
    // This prefix and the two below must be tested before the table. Their first words,
    // "presence_error", "ws" and "close", are not in it and would come out as apiError.
    if (text.startsWith(QStringLiteral("relay presence_error"))) {
        return enumNameQ(RelayLinkReason::presenceError);
    }
    if (text.startsWith(QStringLiteral("relay ws "))) {
        return enumNameQ(RelayLinkReason::wsError);
    }
    if (text.startsWith(QStringLiteral("relay close "))) {
        // The relay's WebSocket close codes of its own.
        static constexpr std::pair<int, RelayLinkReason> closes[] = {
            {4401, RelayLinkReason::ticketRefused},
            {4404, RelayLinkReason::deviceNotListening},
            {4408, RelayLinkReason::noAnswer},
            {4429, RelayLinkReason::tooMany},
        };
        // The prefix is 12 characters long, so "relay close 4404" leaves "4404". A code outside
        // the list ends as "unreachable", not as apiError.
        const QString code = text.mid(12).trimmed();
        for (const auto& [close, reason] : closes) {
            if (code == QString::number(close)) {
                return enumNameQ(reason);
            }
        }
        return QStringLiteral("unreachable");
    }
    // The account server's words after "relay ".
    static const QList<std::pair<QStringList, RelayLinkReason>> table{
        {{QStringLiteral("not_listening"), QStringLiteral("not_found")}, RelayLinkReason::deviceNotListening},
        {{QStringLiteral("totp_setup_required")}, RelayLinkReason::totpRequired},
        {{QStringLiteral("not_confirmed")}, RelayLinkReason::notConfirmed},
        {{enumNameQ(RelayError::unavailable)}, RelayLinkReason::unavailable},
        {{QStringLiteral("token_expired"), QStringLiteral("token_reused"), QStringLiteral("unauthenticated"),
          QStringLiteral("invalid_credentials")},
         RelayLinkReason::sessionExpired},
        {{QStringLiteral("network")}, RelayLinkReason::network},
    };
    // Empty when the text does not start with "relay ", so a detail from elsewhere is plainly
    // "unreachable".
    if (firstWord.isEmpty()) {
        return QStringLiteral("unreachable");
    }
    for (const auto& [words, reason] : table) {
        if (words.contains(firstWord)) {
            return enumNameQ(reason);
        }
    }
    return enumNameQ(RelayLinkReason::apiError);
}

bool isHardRelayReason(const QString& reason)
{
    // Text that names no RelayLinkReason yields an empty optional, which equals none of the four,
    // so the failure stays retryable.
    const std::optional<RelayLinkReason> typed = enumFromName<RelayLinkReason>(reason);
    return typed == RelayLinkReason::totpRequired || typed == RelayLinkReason::notConfirmed
           || typed == RelayLinkReason::presenceError || typed == RelayLinkReason::sessionExpired;
}

QString seconds(std::chrono::milliseconds duration)
{
    const double value = static_cast<double>(duration.count()) / 1000.0;
    // The precision is chosen before rounding: 1500 ms gives "1.5", 9960 ms gives "10.0" and 12400
    // ms gives "12".
    return QString::number(value, 'f', duration < std::chrono::seconds(10) ? 1 : 0);
}

} // namespace PathRace

namespace {

using std::chrono::milliseconds;

// Held by shared pointer in run and in every probe coroutine, so a probe that answers late still
// finds its counters. The timers hold it weakly.
struct RaceState {
    // Shared: a probe may answer after its session and the race are gone.
    std::shared_ptr<SessionClock> clockOwner;
    // Must stay declared after clockOwner: members are initialised in declaration order, and this
    // reference is bound through that pointer.
    SessionClock& clock;
    AccessPathRace::Options options;
    std::vector<HostPath> directs;
    std::vector<HostPath> relays;
    std::vector<PathProbe> probes;
    QStringList log;
    // Each noted failure overwrites it, so the result carries the last one. The initial value
    // remains when no probe failed, for example when every path was skipped.
    QString reason = QStringLiteral("unreachable");
    int unfinished = 0;   // direct probes not yet finished
    int running = 0;      // direct probes started and not finished
    size_t nextDirect = 0;
    bool relaysStarted = false;
    // Also true from the start when there are no relay paths.
    bool relaysDone = false;
    bool decided = false;
    std::optional<HostPath> winner;
    Subscription staggerTimer;
    Subscription relayTimer;
    OnceEvent decision;

    RaceState(std::shared_ptr<SessionClock> c, AccessPathRace::Options o)
        : clockOwner(std::move(c)), clock(*clockOwner), options(std::move(o))
    {
    }

    // `decided` is tested first so that isCurrent is not called after the race ended, when the
    // session behind it may be gone.
    bool live() const { return !decided && options.isCurrent(); }

    // An abandoned attempt still ends its race, so that nothing waits on it forever.
    bool stillLive()
    {
        if (!decided && !options.isCurrent()) {
            decide(std::nullopt);
        }
        return !decided;
    }

    void publish() { options.onProgress(probes, winner); }

    void updateProbe(const HostPath& path, PathProbeState state, PathProbeChanges changes = {})
    {
        if (!live()) {
            return;
        }
        for (PathProbe& probe : probes) {
            // The label counts too, so two entries with one endpoint but different labels keep
            // separate states.
            if (probe.path.sameEndpoint(path) && probe.path.label == path.label) {
                probe = probe.copyWith(state, changes);
            }
        }
        publish();
    }

    void decide(std::optional<HostPath> path)
    {
        if (decided) {
            // Several probes can succeed; the first one wins and later calls must not replace it
            // or fire the event again.
            return;
        }
        decided = true;
        // Set before the event fires, because run reads it once it resumes.
        winner = std::move(path);
        staggerTimer.cancel();
        relayTimer.cancel();
        decision.fire();
    }

    void noteFailure(const HostPath& path, ReachOutcome outcome, milliseconds elapsed)
    {
        const QString why = outcome == ReachOutcome::timeout ? QStringLiteral("timeout") : QStringLiteral("unreachable");
        if (!live()) {
            return;
        }
        reason = why;
        log.append(PathRace::displayName(path) + QLatin1Char(' ') + why + QLatin1Char(' ') + PathRace::seconds(elapsed)
                   + QStringLiteral(" s"));
        updateProbe(path, PathProbeState::failed, {.reason = why, .elapsed = elapsed});
    }
};

// Turns an exception into `unreachable`. If it escaped, the calling probe would end without
// lowering its counters or finishing the relay loop, and the race could wait forever.
QCoro::Task<ReachOutcome> reachSafely(std::shared_ptr<RaceState> state, HostPath path, milliseconds timeout)
{
    try {
        ReachOutcome outcome = co_await state->options.reach(path, timeout);
        co_return outcome;
    } catch (...) {
        logCaughtFailure(lcSsh(), "reaching a path");
        co_return ReachOutcome::unreachable;
    }
}

void startDirect(const std::shared_ptr<RaceState>& state, size_t index);
QCoro::Task<> runRelays(std::shared_ptr<RaceState> state);

QCoro::Task<> probeDirect(std::shared_ptr<RaceState> state, HostPath path)
{
    const milliseconds started = state->clock.now();
    const ReachOutcome outcome = co_await reachSafely(state, path, state->options.probeTimeout);
    if (state->decided) {
        // The race is over and its owner may be gone: touch nothing of it but this state.
        --state->unfinished;
        --state->running;
        co_return;
    }
    const milliseconds elapsed = state->clock.now() - started;
    if (outcome == ReachOutcome::reached) {
        // Has to come before decide, as updateProbe ignores changes once the race is decided. The
        // progress callback may itself end the attempt, hence the second check of live.
        state->updateProbe(path, PathProbeState::reached, {.elapsed = elapsed});
        if (state->live()) {
            state->decide(path);
        }
    } else {
        state->noteFailure(path, outcome, elapsed);
    }
    --state->unfinished;
    --state->running;
    if (!state->stillLive()) {
        co_return;
    }
    // While other direct probes run, the pending stagger timer starts the next path.
    if (state->nextDirect < state->directs.size()) {
        if (state->running == 0) {
            // The only probe running failed: no reason to wait for the stagger.
            startDirect(state, state->nextDirect);
        }
    } else if (state->unfinished == 0) {
        // All direct paths failed, so the relays need not wait for their timer: if the last
        // refusal comes at 80 ms, they start then and not at 300 ms. A relay loop still running
        // makes the decision itself when it ends.
        if (!state->relaysStarted && !state->relays.empty()) {
            runRelays(state);
        } else if (state->relaysDone) {
            state->decide(std::nullopt);
        }
    }
}

void startDirect(const std::shared_ptr<RaceState>& state, size_t index)
{
    const HostPath path = state->directs[index];
    // Advanced before the callbacks and the probe run, so that a probe finishing at once sees the
    // right next index.
    state->nextDirect = index + 1;
    ++state->running;
    state->options.onPathStarted(path);
    state->updateProbe(path, PathProbeState::trying);
    if (state->nextDirect < state->directs.size()) {
        // The state owns the timer's subscription; a shared pointer in the callback would form a
        // cycle that keeps both alive.
        std::weak_ptr<RaceState> weak = state;
        state->staggerTimer = state->clock.schedule(AccessPathRace::kStagger, [weak] {
            auto s = weak.lock();
            if (s && s->stillLive() && s->nextDirect < s->directs.size()) {
                startDirect(s, s->nextDirect);
            }
        });
    } else {
        state->staggerTimer.cancel();
    }
    probeDirect(state, path); // runs on its own; the state outlives it
}

QCoro::Task<> runRelays(std::shared_ptr<RaceState> state)
{
    // Both the relay timer and the last failed direct probe can get here; the second caller must
    // not probe the relays again.
    if (state->relaysStarted) {
        co_return;
    }
    state->relaysStarted = true;
    state->relayTimer.cancel();
    for (const HostPath& path : state->relays) {
        if (!state->stillLive()) {
            co_return;
        }
        state->options.onPathStarted(path);
        state->updateProbe(path, PathProbeState::trying);
        const milliseconds started = state->clock.now();
        const ReachOutcome outcome = co_await reachSafely(state, path, AccessPathRace::kRelayProbeTimeout);
        // Checked before isCurrent or a callback is used, since a direct path may have won during
        // the wait and the owner may be gone.
        if (state->decided) {
            co_return;
        }
        const milliseconds elapsed = state->clock.now() - started;
        if (!state->stillLive()) {
            co_return;
        }
        if (outcome == ReachOutcome::reached) {
            state->updateProbe(path, PathProbeState::reached, {.elapsed = elapsed});
            state->decide(path);
            co_return;
        }
        state->noteFailure(path, outcome, elapsed);
    }
    // With direct probes still open nothing is decided here; the last of them sees relaysDone and
    // decides.
    state->relaysDone = true;
    if (state->unfinished == 0) {
        state->decide(std::nullopt);
    }
}

} // namespace

QCoro::Task<RaceResult> AccessPathRace::run(std::shared_ptr<SessionClock> clockOwner, Options options)
{
    SessionClock& clock = *clockOwner;
    auto state = std::make_shared<RaceState>(std::move(clockOwner), std::move(options));
    for (const HostPath& path : state->options.order) {
        if (PathRace::isRelayPath(path)) {
            state->relays.push_back(path);
            state->probes.push_back(PathProbe{path});
        } else if (state->options.skipLocalNetwork && PathRace::isLocalNetworkPath(path)) {
            state->probes.push_back(PathProbe{path, PathProbeState::skipped, QStringLiteral("not_on_lan")});
            state->log.append(PathRace::displayName(path) + QStringLiteral(" skipped"));
        } else {
            state->directs.push_back(path);
            state->probes.push_back(PathProbe{path});
        }
    }
    // Counts the paths not yet started as well, and must be set before startDirect, because a
    // reach that completes without suspending finishes its probe inside that call.
    state->unfinished = static_cast<int>(state->directs.size());
    state->relaysDone = state->relays.empty();
    state->publish();

    if (!state->directs.empty()) {
        startDirect(state, 0);
    }
    // The first direct probe may already have decided the race inside startDirect.
    if (!state->relays.empty() && !state->decided) {
        if (state->directs.empty()) {
            runRelays(state);
        } else {
            // A relay failure 45 s ago delays the relays by the probe time-out, for example 1500
            // ms; one exactly 60 s ago, or none, gives the usual 300 ms.
            const bool recentFailure = state->options.sinceRelayFailure
                                       && *state->options.sinceRelayFailure < kRecentRelayFailure;
            std::weak_ptr<RaceState> weak = state;
            state->relayTimer = clock.schedule(recentFailure ? state->options.probeTimeout : kRelayDelay, [weak] {
                if (auto s = weak.lock(); s && s->stillLive()) {
                    runRelays(s);
                }
            });
        }
    }
    // Nothing to try: the order was empty or every path was skipped. Without this the wait below
    // would not end.
    if (state->unfinished == 0 && state->relaysDone) {
        state->decide(std::nullopt);
    }

    co_await state->decision;
    state->staggerTimer.cancel();
    state->relayTimer.cancel();
    // updateProbe is silent after the decision, so this is the one publish that carries the
    // winner.
    if (state->winner && state->options.isCurrent()) {
        state->publish();
    }
    co_return RaceResult{state->log, state->reason, state->winner};
}

QCoro::Task<Preflight::Result> Preflight::run(std::shared_ptr<SessionClock> clockOwner, Hooks hooks)
{
    SessionClock& clock = *clockOwner;
    // Fixed once and compared only after a failed race, so it neither cuts a race short nor stops
    // the next. If a race fails at 29.9 s, another starts at about 31.4 s, and its failure expires
    // the window.
    const milliseconds deadline = clock.now() + kWindow;
    bool waited = false;
    bool first = true;
    while (hooks.isCurrent()) {
        // Going offline ends the window at once, with neither onWaiting nor onExpired called.
        if (!hooks.online()) {
            co_return Result{};
        }
        const milliseconds raceStarted = clock.now();
        const RaceResult result = co_await hooks.race();
        // The attempt may have been abandoned during the race, so the other hooks must not be
        // called for it.
        if (!hooks.isCurrent()) {
            co_return Result{};
        }
        if (result.winner) {
            co_return Result{true, result.winner, waited};
        }
        if (clock.now() >= deadline) {
            hooks.onExpired(result, raceStarted);
            co_return Result{};
        }
        hooks.onWaiting(result, first, kRetryDelay);
        first = false;
        if (hooks.pause) {
            co_await hooks.pause(kRetryDelay);
        } else {
            co_await sleepOn(clock, kRetryDelay);
        }
        // Tells the caller that the winner came after at least one pause; isCurrent is checked
        // again before the next race.
        waited = true;
    }
    co_return Result{};
}

} // namespace qm
