#include "core/contracts/session_records.h"

#include "core/contracts/copy_with.h"

#include <algorithm>

namespace qm {

LinkStatus LinkStatus::copyWith(const std::optional<HostPath>& newForcedPath) const
{
    LinkStatus out = *this;
    detail::applyIf(out.forcedPath, newForcedPath);
    return out;
}

PathProbe PathProbe::copyWith(PathProbeState newState, const PathProbeChanges& c) const
{
    PathProbe out = *this;
    out.state = newState;
    detail::applyIf(out.reason, c.reason);
    detail::applyIf(out.elapsed, c.elapsed);
    detail::applyIf(out.detail, c.detail);
    return out;
}

ConnectProgress ConnectProgress::copyWith(const ConnectProgressChanges& c) const
{
    ConnectProgress out = *this;
    detail::applyIf(out.stage, c.stage);
    detail::applyIf(out.probes, c.probes);
    detail::applyIf(out.path, c.path);
    return out;
}

QString SessionLinkTarget::toString() const
{
    QStringList parts{alias, enumNameQ(mechanism), enumNameQ(state)};
    if (errorCode) {
        parts << *errorCode;
    }
    return QStringLiteral("SessionLinkTarget(") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

bool SessionLink::hasActiveTargets() const
{
    return std::any_of(targets.begin(), targets.end(),
                       [](const SessionLinkTarget& t) { return t.state == SessionLinkState::active; });
}

QStringList SessionLink::activeAliases() const
{
    QStringList out;
    for (const auto& t : targets) {
        if (t.state == SessionLinkState::active) {
            out << t.alias;
        }
    }
    return out;
}

SessionLink SessionLink::withTarget(const SessionLinkTarget& target) const
{
    SessionLink out = *this;
    for (auto& t : out.targets) {
        if (t.alias == target.alias) {
            t = target;
        }
    }
    return out;
}

SessionLink SessionLink::copyWith(const SessionLinkChanges& c) const
{
    SessionLink out = *this;
    detail::applyIf(out.targets, c.targets);
    detail::applyIf(out.state, c.state);
    detail::applyIf(out.errorCode, c.errorCode);
    return out;
}

QString SessionLink::toString() const
{
    QStringList parts{id, enumNameQ(state)};
    for (const auto& t : targets) {
        parts << t.toString();
    }
    return QStringLiteral("SessionLink(") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

LocalShareInfo LocalShareInfo::copyWith(const LocalShareInfoChanges& c) const
{
    LocalShareInfo out = *this;
    detail::applyIf(out.state, c.state);
    detail::applyIf(out.multiplexer, c.multiplexer);
    detail::applyIf(out.hostId, c.hostId);
    detail::applyIf(out.addresses, c.addresses);
    detail::applyIf(out.keyId, c.keyId);
    if (c.clearKey) {
        out.keyId.reset();
    }
    detail::applyIf(out.error, c.error);
    if (c.clearError) {
        out.error.reset();
    }
    return out;
}

Json CommandResult::toJson() const
{
    Json out = Json::object();
    out["exit_code"] = exitCode ? Json(*exitCode) : Json(nullptr);
    out["stdout"] = stdoutText;
    out["stderr"] = stderrText;
    out["truncated"] = truncated;
    out["duration_ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    return out;
}

QString linkAliasFor(const QString& label)
{
    const QString lower = label.toLower();
    QString out;
    bool pendingHyphen = false;
    for (const QChar c : lower) {
        const bool keep = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        if (keep) {
            if (pendingHyphen && !out.isEmpty()) {
                out += QLatin1Char('-');
            }
            pendingHyphen = false;
            out += c;
        } else {
            pendingHyphen = true;
        }
    }
    // Leading and trailing runs are dropped above, which is what trimming hyphens would do.
    if (out.isEmpty()) {
        return QStringLiteral("host");
    }
    if (out.size() > 40) {
        out.truncate(40);
        while (out.endsWith(QLatin1Char('-'))) {
            out.chop(1);
        }
    }
    return out;
}

} // namespace qm
