#pragma once

// Records passed between the sessions engine, session links, local sharing and the interface:
// connection state and progress, host-key questions, session links, the sharing state of this
// computer and the results of one-shot commands and tunnels. They are plain values; only the
// writers named with each service fill them in.

#include "core/contracts/vault_items.h"
#include "core/enum_names.h"
#include "core/json.h"
#include "core/utc_time.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace qm {

enum class LinkState { connecting, connected, reconnecting, offline, failed, closed };

// The connection state of one terminal session.
struct LinkStatus {
    LinkState state = LinkState::connecting;
    int attempt = 0;
    std::optional<QString> reason; // snake_case code of the last failure
    std::optional<UtcTime> retryAt;
    bool waitingForNetwork = false;
    std::optional<HostPath> forcedPath;

    // Replaces the forced path when one is given.
    LinkStatus copyWith(const std::optional<HostPath>& newForcedPath) const;
};

enum class ConnectStage { idle, probing, openingRelay, handshake, authenticating, openingShell, connected };
enum class PathProbeState { waiting, trying, reached, failed, skipped };

struct PathProbeChanges {
    std::optional<QString> reason;
    std::optional<std::chrono::microseconds> elapsed;
    std::optional<QString> detail;
};

// One access path in the race.
struct PathProbe {
    HostPath path;
    PathProbeState state = PathProbeState::waiting;
    std::optional<QString> reason;
    std::optional<std::chrono::microseconds> elapsed;
    std::optional<QString> detail;

    PathProbe copyWith(PathProbeState newState, const PathProbeChanges& changes = {}) const;
};

struct ConnectProgressChanges {
    std::optional<ConnectStage> stage;
    std::optional<std::vector<PathProbe>> probes;
    std::optional<HostPath> path;
};

// Progress of a connection attempt.
struct ConnectProgress {
    ConnectStage stage = ConnectStage::idle;
    std::vector<PathProbe> probes;
    std::optional<HostPath> path; // the path that won the race

    ConnectProgress copyWith(const ConnectProgressChanges& changes) const;
};

// The question put to the user about an unknown or changed host key.
struct HostKeyPrompt {
    QString address;
    int port = 22;
    QString keyType;
    QString fingerprintSha256; // of the offered key
    std::optional<QString> pinnedFingerprint; // only when the key changed
    std::optional<UtcTime> pinnedSince;       // only when the key changed
    // Whether the connection attempt that asks still waits for the answer (it may give up, time
    // out, while the question is open); none when it always does.
    std::function<bool()> askerWaiting;
};

enum class LinkMechanism { agent, ephemeralKey };
enum class SessionLinkState { provisioning, active, revoking, revoked, failed };

// One host or device reached through a session link.
struct SessionLinkTarget {
    QString alias;
    LinkMechanism mechanism = LinkMechanism::agent;
    std::optional<QString> hostId; // none for a device target
    SessionLinkState state = SessionLinkState::provisioning;
    std::optional<QString> errorCode;
    bool hostKeyUnpinned = false; // the target's host key is not pinned in the vault

    bool operator==(const SessionLinkTarget&) const = default;

    // "SessionLinkTarget(alias, mechanism, state[, errorCode])".
    QString toString() const;
};

struct SessionLinkChanges {
    std::optional<std::vector<SessionLinkTarget>> targets;
    std::optional<SessionLinkState> state;
    std::optional<QString> errorCode;
};

// A link that lets a terminal session reach other hosts or devices.
struct SessionLink {
    QString id;        // 12 characters of a-z and 2-7
    QString sessionId; // the linked session's kept-session name
    std::optional<QString> hostId;
    std::vector<SessionLinkTarget> targets;
    UtcTime createdAt{};
    UtcTime expiresAt{};
    SessionLinkState state = SessionLinkState::provisioning;
    std::optional<QString> errorCode;

    bool operator==(const SessionLink&) const = default;
    bool hasActiveTargets() const;
    // Aliases of the active targets, in target order.
    QStringList activeAliases() const;
    // Replaces the target with the same alias; a new alias is not added.
    SessionLink withTarget(const SessionLinkTarget& target) const;
    SessionLink copyWith(const SessionLinkChanges& changes) const;
    // "SessionLink(id, state, target, …)".
    QString toString() const;
};

// A target asked for by the user.
struct LinkTargetRequest {
    QString alias;
    std::optional<QString> hostId; // none for a device target
};

// How a link would reach one target.
struct LinkTargetPlan {
    QString alias;
    std::optional<LinkMechanism> mechanism; // none when the target cannot be linked
    std::optional<QString> detail;          // the reason code when it cannot
};

// The question put to the user before the in-app agent signs for a linked target.
struct AgentSignPrompt {
    QString sessionTitle;
    QString alias;
    QString keyLabel;
    QString keyFingerprint;
};

enum class LocalShareState { unsupported, sshdOff, notShared, shared };
// The multiplexer that actually keeps a session.
enum class ActivePersistence { none, tmux, screen, unknown };

struct LocalShareInfoChanges {
    std::optional<LocalShareState> state;
    std::optional<ActivePersistence> multiplexer;
    std::optional<QString> hostId;
    std::optional<QStringList> addresses;
    std::optional<QString> keyId;
    bool clearKey = false;
    std::optional<QString> error;
    bool clearError = false;
};

// The state of sharing this computer with the user's other devices.
struct LocalShareInfo {
    LocalShareState state = LocalShareState::unsupported;
    ActivePersistence multiplexer = ActivePersistence::unknown;
    std::optional<QString> hostId;
    QString hostname;
    QString username;
    QStringList addresses;
    std::optional<QString> keyId;
    std::optional<QString> error;

    // hostname and username are kept; the clear flags win.
    LocalShareInfo copyWith(const LocalShareInfoChanges& changes) const;
};

enum class KeptTerminateOutcome { killed, gone, attachedElsewhere, unreachable };
enum class KeyInstallOutcome { installed, alreadyPresent, failed };
enum class RemoteAccessState { off, connecting, listening, retrying, unavailable, totpRequired };

// Result of a one-shot command run on a host.
struct CommandResult {
    QString stdoutText;
    QString stderrText;
    std::optional<int> exitCode; // none when the exit status did not arrive
    bool truncated = false;      // output was cut at the engine's limit
    std::chrono::microseconds duration{0};

    // {"exit_code", "stdout", "stderr", "truncated", "duration_ms"}; whole milliseconds, truncated.
    Json toJson() const;
};

// An open local forward on 127.0.0.1.
struct LocalTunnel {
    int port = 0;
    std::function<void()> close;
};

// The alias under which a session reaches a host of that label: lower case, runs of other
// characters than a-z and 0-9 as one hyphen, at most 40 characters, "host" when nothing is left.
QString linkAliasFor(const QString& label);

} // namespace qm

QM_ENUM_NAMES(qm::LinkState, {qm::LinkState::connecting, "connecting"}, {qm::LinkState::connected, "connected"},
              {qm::LinkState::reconnecting, "reconnecting"}, {qm::LinkState::offline, "offline"},
              {qm::LinkState::failed, "failed"}, {qm::LinkState::closed, "closed"});
QM_ENUM_NAMES(qm::ConnectStage, {qm::ConnectStage::idle, "idle"}, {qm::ConnectStage::probing, "probing"},
              {qm::ConnectStage::openingRelay, "openingRelay"}, {qm::ConnectStage::handshake, "handshake"},
              {qm::ConnectStage::authenticating, "authenticating"}, {qm::ConnectStage::openingShell, "openingShell"},
              {qm::ConnectStage::connected, "connected"});
QM_ENUM_NAMES(qm::PathProbeState, {qm::PathProbeState::waiting, "waiting"}, {qm::PathProbeState::trying, "trying"},
              {qm::PathProbeState::reached, "reached"}, {qm::PathProbeState::failed, "failed"},
              {qm::PathProbeState::skipped, "skipped"});
QM_ENUM_NAMES(qm::LinkMechanism, {qm::LinkMechanism::agent, "agent"}, {qm::LinkMechanism::ephemeralKey, "ephemeralKey"});
QM_ENUM_NAMES(qm::SessionLinkState, {qm::SessionLinkState::provisioning, "provisioning"},
              {qm::SessionLinkState::active, "active"}, {qm::SessionLinkState::revoking, "revoking"},
              {qm::SessionLinkState::revoked, "revoked"}, {qm::SessionLinkState::failed, "failed"});
QM_ENUM_NAMES(qm::LocalShareState, {qm::LocalShareState::unsupported, "unsupported"},
              {qm::LocalShareState::sshdOff, "sshdOff"}, {qm::LocalShareState::notShared, "notShared"},
              {qm::LocalShareState::shared, "shared"});
QM_ENUM_NAMES(qm::ActivePersistence, {qm::ActivePersistence::none, "none"}, {qm::ActivePersistence::tmux, "tmux"},
              {qm::ActivePersistence::screen, "screen"}, {qm::ActivePersistence::unknown, "unknown"});
QM_ENUM_NAMES(qm::KeptTerminateOutcome, {qm::KeptTerminateOutcome::killed, "killed"},
              {qm::KeptTerminateOutcome::gone, "gone"}, {qm::KeptTerminateOutcome::attachedElsewhere, "attachedElsewhere"},
              {qm::KeptTerminateOutcome::unreachable, "unreachable"});
QM_ENUM_NAMES(qm::KeyInstallOutcome, {qm::KeyInstallOutcome::installed, "installed"},
              {qm::KeyInstallOutcome::alreadyPresent, "alreadyPresent"}, {qm::KeyInstallOutcome::failed, "failed"});
QM_ENUM_NAMES(qm::RemoteAccessState, {qm::RemoteAccessState::off, "off"}, {qm::RemoteAccessState::connecting, "connecting"},
              {qm::RemoteAccessState::listening, "listening"}, {qm::RemoteAccessState::retrying, "retrying"},
              {qm::RemoteAccessState::unavailable, "unavailable"}, {qm::RemoteAccessState::totpRequired, "totpRequired"});
