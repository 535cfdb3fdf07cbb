#pragma once

#include "core/contracts/session_records.h"
#include "core/contracts/vault_items.h"
#include "core/session_clock.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

// What a reach check of one access path came to.
enum class ReachOutcome { reached, timeout, unreachable };

struct RaceResult {
    QStringList log;
    QString reason;
    std::optional<HostPath> winner;
};

// One race of a session's access paths: direct paths are probed 250 ms apart (a refused probe
// that was the only one running starts the next at once), relay paths one at a time after 300 ms
// (or after the probe time-out when a relay failed less than a minute ago), and the first path
// reached wins. Results that arrive after the decision or after `isCurrent` turned false change
// nothing.
class AccessPathRace {
public:
    static constexpr std::chrono::milliseconds kStagger{250};
    static constexpr std::chrono::milliseconds kRelayDelay{300};
    static constexpr std::chrono::milliseconds kRelayProbeTimeout{2000};
    static constexpr std::chrono::milliseconds kRecentRelayFailure{60000};

    struct Options {
        std::vector<HostPath> order; // as pathOrder() gives it
        // The network is mobile-only, nothing is forced and a relay path exists: LAN paths are skipped.
        bool skipLocalNetwork = false;
        std::chrono::milliseconds probeTimeout{2000};
        // Time since a connect through a relay last failed, none when it never did.
        std::optional<std::chrono::milliseconds> sinceRelayFailure;
        std::function<QCoro::Task<ReachOutcome>(HostPath path, std::chrono::milliseconds timeout)> reach;
        // False once the attempt that runs the race is abandoned.
        std::function<bool()> isCurrent;
        // A path starts being tried (the session makes it its current path).
        std::function<void(const HostPath& path)> onPathStarted;
        // Every change of the probes; the winner once decided.
        std::function<void(const std::vector<PathProbe>& probes, const std::optional<HostPath>& winner)> onProgress;
    };

    static QCoro::Task<RaceResult> run(std::shared_ptr<SessionClock> clock, Options options);
};

// The window in which a connect attempt keeps racing while the network settles: races 1.5 s
// apart for up to 30 s.
struct Preflight {
    static constexpr std::chrono::milliseconds kWindow{30000};
    static constexpr std::chrono::milliseconds kRetryDelay{1500};

    struct Hooks {
        // The attempt is still current and the session open.
        std::function<bool()> isCurrent;
        std::function<bool()> online;
        std::function<QCoro::Task<RaceResult>()> race;
        // A race found no path before the deadline; `first` only for the first such race.
        std::function<void(const RaceResult& result, bool first, std::chrono::milliseconds retryIn)> onWaiting;
        // No race found a path within the window; `raceStarted` is when the last race began.
        std::function<void(const RaceResult& result, std::chrono::milliseconds raceStarted)> onExpired;
        // The pause between two races; one the owner can end early (a close). Plain sleep when unset.
        std::function<QCoro::Task<>(std::chrono::milliseconds)> pause;
    };
    struct Result {
        bool proceed = false;
        std::optional<HostPath> winner;
        bool waited = false;
    };

    static QCoro::Task<Result> run(std::shared_ptr<SessionClock> clock, Hooks hooks);
};

// The race's helpers, also used by the session's connect attempt.
namespace PathRace {

bool isRelayPath(const HostPath& path);
// 2 s for a session with fewer than two paths, else 1.5 s.
std::chrono::milliseconds probeTimeout(size_t pathCount);
// The label, or "address:port" when the label is empty.
QString displayName(const HostPath& path);
// A forced path alone; else the paths with the one matching `current` first, then every direct
// path followed by every relay path.
std::vector<HostPath> pathOrder(const std::vector<HostPath>& paths, const HostPath& current,
                                const std::optional<HostPath>& forced);
bool isLocalNetworkPath(const HostPath& path);
// The network description ("wifi+vpn") holds mobile and none of wifi, ethernet and vpn.
bool isMobileOnly(const QString& networkDescription);
// The reason code of a relay connect failure's detail text.
QString relayReason(const std::optional<QString>& detail);
// Relay reasons that no retry can mend (the session fails instead of reconnecting):
// relay_totp_required, relay_not_confirmed, relay_presence_error, relay_session_expired.
bool isHardRelayReason(const QString& reason);
// Seconds with one decimal under 10 s, whole seconds from 10 s on: "1.5", "12".
QString seconds(std::chrono::milliseconds duration);

} // namespace PathRace
} // namespace qm

QM_ENUM_NAMES(qm::ReachOutcome, {qm::ReachOutcome::reached, "reached"}, {qm::ReachOutcome::timeout, "timeout"},
              {qm::ReachOutcome::unreachable, "unreachable"});
