#pragma once

// The demo data set: a small hosting estate of a French-speaking user. Every routine builds new
// records on each call, with times relative to the moment of the call.

#include "core/connection_log.h"
#include "core/contracts/account_records.h"
#include "core/contracts/vault_items.h"
#include "core/utc_time.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace qm {

// The current time minus the offset.
UtcTime fakeAgo(int days = 0, int hours = 0, int minutes = 0);

// The user name of the demo person (one host and one identity log in with it).
QString fakeFirstName();

std::vector<GroupItem> fakeGroups();
std::vector<IdentityItem> fakeIdentities();
std::vector<SshKeyItem> fakeKeys();
std::vector<HostItem> fakeHosts();
std::vector<SnippetItem> fakeSnippets();
std::vector<PortForwardItem> fakeForwards();
std::vector<KnownHostItem> fakeKnownHosts();
// Sessions open right now on the user's other devices.
std::vector<LiveSessionItem> fakeLiveSessions();
// Kept sessions detached from their device.
std::vector<LiveSessionItem> fakeKeptSessions();
// The 17 demo entries of the connection log, newest first.
std::vector<LogEntry> fakeLogEntries();
std::vector<AccountDevice> fakeDevices();

// The green "user@host" prompt with a blue "~".
QString fakePrompt(const QString& user, const QString& host);
// What a demo host prints at its first connection, the prompt last; `keptWith` is "tmux",
// "screen" or none.
QStringList fakeLoginBanner(const QString& user, const QString& host, const std::optional<QString>& keptWith);
// What the demo shell prints after a typed line (Enter).
QString fakeCommandOutput(const QString& line, const QString& user, const QString& host);
// The 16 texts a session taken over from another device shows first.
QStringList fakeHandoffScrollback(const QString& user, const QString& host);

} // namespace qm
