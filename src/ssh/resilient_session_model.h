#pragma once

#include "core/contracts/session_records.h"
#include "core/error_type_name.h"
#include "core/contracts/vault_items.h"
#include "core/observable.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace qm {

// The link status, connect progress and generation guard of one SSH terminal session. Every
// connect attempt, keep-alive cycle, shell and timer captures the generation current when it
// began; an event that ends a connection or starts another one moves the generation on, and a
// continuation whose generation is no longer current does nothing. Closed is final.
class SessionLinkCore {
public:
    SessionLinkCore();

    Observable<LinkStatus>& link() { return link_; }
    Observable<ConnectProgress>& progress() { return progress_; }
    const LinkStatus& status() const { return link_.value(); }
    LinkState state() const { return link_.value().state; }

    int generation() const { return generation_; }
    int nextGeneration() { return ++generation_; }
    bool isCurrent(int generation) const { return generation == generation_; }

    // `close` or `terminate` was called (a shell exit closes the link without this flag).
    bool closeRequested() const { return closeRequested_; }
    void markCloseRequested() { closeRequested_ = true; }

    // Publishes a status: ignored once closed; a multi-path session's status without a path gets
    // the current path. `republish` runs when the state changed, or when the session stays
    // connected on a path with another address or port, unless the new state is closed.
    void setLink(LinkStatus status, bool multiPath, const HostPath& currentPath,
                 const std::function<void()>& republish = {});
    // Connecting, or reconnecting once the session has connected.
    LinkState connectingState(bool hasConnected) const
    {
        return hasConnected ? LinkState::reconnecting : LinkState::connecting;
    }

    // Ignored once closed.
    void setProgress(ConnectProgress progress);
    // Replaces the stage only for the current generation.
    void setStage(int generation, ConnectStage stage);

    // Reconnecting, or connecting with a retry counted or an attempt running.
    bool retrying(int attempt, bool attemptRunning) const;

private:
    Observable<LinkStatus> link_;
    Observable<ConnectProgress> progress_;
    int generation_ = 0;
    bool closeRequested_ = false;
};

// Where a session starts: the forced path is the via path when it is one of the access paths; the
// current path is the forced path, else the last path when it is one of them, else the first. The
// matching entry of the access paths is taken, not the given value.
struct InitialPaths {
    std::optional<HostPath> forced;
    HostPath current;
};
InitialPaths initialPaths(const std::vector<HostPath>& accessPaths, const std::optional<HostPath>& viaPath,
                          const std::optional<HostPath>& lastPath);

// Reconnect delays: doubling from 500 ms up to 15 s, spread by ±25 % so that the sessions of one
// outage do not all come back at once; never below 500 ms or above 15 s.
class ReconnectBackoff {
public:
    // Uniform in [0, 1).
    using Random = std::function<double()>;
    explicit ReconnectBackoff(Random random);
    // Attempt numbers below 1 count as 1.
    std::chrono::milliseconds delayFor(int attempt) const;

    static constexpr std::chrono::milliseconds kBase{500};
    static constexpr std::chrono::milliseconds kCap{15000};
    static constexpr double kJitter = 0.25;

private:
    Random random_;
};

// The outcome written to the log and the live record when a session closes.
// `unreachable`: a kept session was to be terminated but the host could not be reached, so it
// still runs there; its kept record stays so that it can be stopped later.
enum class CloseOutcome { kept, detached, closedByUser, unreachable };
// "kept", "detached", "closed_by_user", "unreachable".
QString closeOutcomeName(CloseOutcome outcome);
// Without a live connection nothing is sent to the host: a persistent session that had connected
// is "kept", or "unreachable" when it was to be terminated; anything else "closed_by_user". With a live connection: not
// persistent "closed_by_user"; persistent and kept "kept"; terminated "closed_by_user" when the
// kill command ran, "detached" when other clients remain.
CloseOutcome closeOutcome(bool connectionAlive, bool persistent, bool terminate, bool hasConnected,
                          bool killCommandRan);

// The dimmed line a reconnect without a multiplexer writes into the terminal: the hint on a line
// of its own.
QString reconnectHintLine(const QString& hint);

// The detail of an "attempt_failed" event: "<reason> · <s> s · attempt <n> · net <network>[ · <detail>]".
QString attemptFailedDetail(const QString& reason, std::chrono::milliseconds sinceStart, int attempt,
                            const QString& network, const std::optional<QString>& detail);
// The detail of a "failed" event: the reason, then " · " and the detail when there is one.
QString failedDetail(const QString& reason, const std::optional<QString>& detail);

} // namespace qm

QM_ENUM_NAMES(qm::CloseOutcome, {qm::CloseOutcome::kept, "kept"}, {qm::CloseOutcome::detached, "detached"},
              {qm::CloseOutcome::closedByUser, "closed_by_user"}, {qm::CloseOutcome::unreachable, "unreachable"});
