/*
 * Holds the decisions of a session that need no transport: which link states may be published, how
 * long to wait before a retry, which path to start on and how a close is reported. SessionLinkCore
 * guards the observable status and progress, with closed as the final state. The free functions
 * work from their arguments alone.
 */
#include "ssh/resilient_session_model.h"

#include "core/coded_exception.h"
#include "ssh/resilient_session_race.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace qm {

SessionLinkCore::SessionLinkCore() = default;

void SessionLinkCore::setLink(LinkStatus status, bool multiPath, const HostPath& currentPath,
                              const std::function<void()>& republish)
{
    // This reference points at the stored status, so both comparisons below must be made before
    // link_.set() replaces it.
    const LinkStatus& previous = link_.value();
    if (previous.state == LinkState::closed) {
        return; // late results never reopen a closed session
    }
    // With several paths, a status that names none is filled with the current one, which lets the
    // next call notice a moved endpoint.
    if (multiPath && !status.forcedPath) {
        status.forcedPath = currentPath;
    }
    const bool stateChanged = status.state != previous.state;
    const bool endpointMoved = status.state == LinkState::connected && status.forcedPath && previous.forcedPath
                               && !status.forcedPath->sameEndpoint(*previous.forcedPath);
    const bool closing = status.state == LinkState::closed;
    link_.set(std::move(status));
    // A closing status is not republished; a connected session that changed endpoint is, even
    // though its state stayed the same.
    if ((stateChanged || endpointMoved) && !closing && republish) {
        republish();
    }
}

void SessionLinkCore::setProgress(ConnectProgress progress)
{
    if (state() == LinkState::closed) {
        return;
    }
    progress_.set(std::move(progress));
}

void SessionLinkCore::setStage(int generation, ConnectStage stage)
{
    if (!isCurrent(generation)) {
        return;
    }
    setProgress(progress_.value().copyWith({.stage = stage}));
}

bool SessionLinkCore::retrying(int attempt, bool attemptRunning) const
{
    const LinkState s = state();
    // A connecting session with no attempt counted or running is not yet retrying.
    return s == LinkState::reconnecting || (s == LinkState::connecting && (attempt > 0 || attemptRunning));
}

ReconnectBackoff::ReconnectBackoff(Random random) : random_(std::move(random)) {}

std::chrono::milliseconds ReconnectBackoff::delayFor(int attempt) const
{
    // Attempts 0 and 1 both wait kBase, attempt 2 twice that and attempt 4 eight times, up to
    // kCap. The upper bound on the exponent keeps the doubling finite for huge attempt counts.
    const int exponent = std::clamp(attempt - 1, 0, 30);
    const double base = std::min(std::ldexp(double(kBase.count()), exponent), double(kCap.count()));
    const double r = random_ ? random_() : 0.5;
    // For r from 0 to 1 the factor runs from 1 - kJitter to 1 + kJitter; without a random source,
    // 0.5 gives exactly 1.
    const double jittered = std::round(base * (1.0 + (r * 2.0 - 1.0) * kJitter));
    // Clamped again after the jitter, so the first wait can only grow and a capped one only
    // shrink.
    return std::chrono::milliseconds(qint64(std::clamp(jittered, double(kBase.count()), double(kCap.count()))));
}

InitialPaths initialPaths(const std::vector<HostPath>& accessPaths, const std::optional<HostPath>& viaPath,
                          const std::optional<HostPath>& lastPath)
{
    // Returns the host's own entry rather than the wanted one, so a path that is no longer listed
    // is ignored.
    auto match = [&](const std::optional<HostPath>& wanted) -> std::optional<HostPath> {
        if (!wanted) {
            return std::nullopt;
        }
        for (const HostPath& path : accessPaths) {
            if (path.sameEndpoint(*wanted)) {
                return path;
            }
        }
        return std::nullopt;
    };
    InitialPaths out;
    out.forced = match(viaPath);
    if (out.forced) {
        out.current = *out.forced;
    } else if (auto last = match(lastPath)) {
        out.current = *last;
    } else if (!accessPaths.empty()) {
        out.current = accessPaths.front();
    }
    return out;
}

QString closeOutcomeName(CloseOutcome outcome)
{
    return enumNameQ(outcome);
}

CloseOutcome closeOutcome(bool connectionAlive, bool persistent, bool terminate, bool hasConnected,
                          bool killCommandRan)
{
    // On a dead connection, terminating a persistent session that had connected gives unreachable,
    // since the kill command could not run; without terminate it counts as kept.
    if (!connectionAlive) {
        if (!persistent || !hasConnected) {
            return CloseOutcome::closedByUser;
        }
        // Never report a kept session as stopped when nothing reached the host.
        return terminate ? CloseOutcome::unreachable : CloseOutcome::kept;
    }
    if (!persistent) {
        return CloseOutcome::closedByUser;
    }
    if (!terminate) {
        return CloseOutcome::kept;
    }
    return killCommandRan ? CloseOutcome::closedByUser : CloseOutcome::detached;
}

QString reconnectHintLine(const QString& hint)
{
    return QStringLiteral("\r\n\x1b[2m") + hint + QStringLiteral("\x1b[0m\r\n");
}

QString attemptFailedDetail(const QString& reason, std::chrono::milliseconds sinceStart, int attempt,
                            const QString& network, const std::optional<QString>& detail)
{
    // Attempt 0, before any retry was counted, is written as attempt 1.
    QString out = reason + QStringLiteral(" · ") + PathRace::seconds(sinceStart) + QStringLiteral(" s · attempt ")
                  + QString::number(attempt == 0 ? 1 : attempt) + QStringLiteral(" · net ") + network;
    if (detail && !detail->isEmpty()) {
        out += QStringLiteral(" · ") + *detail;
    }
    return out;
}

QString failedDetail(const QString& reason, const std::optional<QString>& detail)
{
    if (detail && !detail->isEmpty()) {
        return reason + QStringLiteral(" · ") + *detail;
    }
    return reason;
}

} // namespace qm
