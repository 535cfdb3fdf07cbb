#pragma once

// Sessions of the user's other devices that can be taken over here, and kept sessions (tabs
// closed while tmux or screen keeps the shell on the host) that can be resumed or ended, both
// derived from the vault's live-session and presence records; plus the presence of hosts that
// are other devices of the account.

#include "core/contracts/session_manager.h"
#include "core/contracts/session_records.h"
#include "core/contracts/vault_items.h"
#include "core/utc_time.h"
#include "providers/provider.h"
#include "ui/state/remembered_sessions.h"

#include <QCoro/QCoroTask>
#include <QPoint>
#include <QSet>
#include <QWidget>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace qm {

class AppLocalizations;

struct OtherDeviceSession {
    LiveSessionItem item;
    std::optional<HostItem> host;
    QString endpoint; // empty when the host is missing
    bool stale = false;
};

struct KeptSession {
    LiveSessionItem item; // detached: its detach time is set
    std::optional<HostItem> host;
};

// A live session's heartbeat older than this is stale, and no longer counts as attached.
inline constexpr std::chrono::seconds kLiveSessionStaleAfter{180};

// The current time for the thresholds; tests move it by hand.
extern const providers::Provider<std::function<UtcTime()>> handoffClockProvider;

// What the lists are made of, read at one moment.
struct HandoffSources {
    bool vaultUnlocked = false;
    bool signedIn = false;
    QString deviceId; // this device's, empty when unknown
    std::vector<LiveSessionItem> live;
    std::vector<DevicePresenceItem> presences;
    std::vector<HostItem> hosts;
    std::vector<IdentityItem> identities;
    QSet<QString> openHere; // kept-session ids of the sessions open here (link not closed)
    UtcTime now{};
};

// Reads the sources; with a ref the calling provider is rebuilt when the vault, the account
// status or the session list changes.
HandoffSources handoffSources(providers::Ref& ref);
HandoffSources handoffSources(providers::ProviderContainer& ref);

QSet<QString> offlineDeviceIds(const HandoffSources& sources, UtcTime now);
std::vector<OtherDeviceSession> otherDeviceSessions(const HandoffSources& sources);
// Device id to its fresh sessions; devices in the order of their first session.
std::vector<std::pair<QString, std::vector<OtherDeviceSession>>> otherDeviceSessionsByDevice(const HandoffSources& sources);
std::optional<DevicePresenceItem> presenceOfHost(const HandoffSources& sources, const QString& hostId);
std::map<QString, DevicePresenceItem> presencesByHost(const HandoffSources& sources);
std::vector<KeptSession> keptSessions(const HandoffSources& sources, const std::optional<QString>& hostId = std::nullopt);
std::map<QString, int> keptSessionCounts(const HandoffSources& sources);

QString keptOutcomeLabel(const AppLocalizations& l10n, KeptTerminateOutcome outcome);

// Several sessions: a menu at `position` to pick one. The taken session is resumed.
QCoro::Task<TerminalSessionPtr> takeControlOf(QWidget* context, providers::ProviderContainer& ref,
                                              std::vector<OtherDeviceSession> sessions, QPoint position);
QCoro::Task<TerminalSessionPtr> resumeLiveSession(QWidget* context, providers::ProviderContainer& ref, OtherDeviceSession session);
QCoro::Task<TerminalSessionPtr> resumeKeptSession(QWidget* context, providers::ProviderContainer& ref, KeptSession kept);
// None on failure (reported even when quiet).
QCoro::Task<std::optional<KeptTerminateOutcome>> terminateKeptSession(QWidget* context, providers::ProviderContainer& ref,
                                                                      KeptSession kept, bool quiet = false);
// Asks first; the summary names how many ended and how many could not be reached.
QCoro::Task<> terminateAllKeptSessions(QWidget* context, providers::ProviderContainer& ref,
                                       std::optional<HostItem> host = std::nullopt);
QCoro::Task<> removeLiveSession(providers::ProviderContainer& ref, OtherDeviceSession session);

} // namespace qm
