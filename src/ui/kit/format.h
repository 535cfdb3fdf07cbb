#pragma once

// Stateless text routines every screen shares: dates and times, relative ages, byte sizes,
// decimals, monograms, endpoints, the typed direct endpoint, the fuzzy matcher, and the labels of
// a few shared codes. Dates and numbers follow the default formatting locale.

#include "core/contracts/session_records.h"
#include "core/contracts/vault_items.h"
#include "core/contracts/editor_languages.h"
#include "core/utc_time.h"
#include "l10n/generated/app_localizations.h"

#include <QString>

#include <optional>

namespace qm {

// The clock a time is shown on: this computer's zone, or UTC (the connection log).
enum class ShownClock { local, utc };

// Month-day and hour:minute.
QString shortDateTime(UtcTime time);
// Year-month-day.
QString shortDate(UtcTime time, ShownClock clock = ShownClock::local);
// Month-day.
QString shortDayMonth(UtcTime time, ShownClock clock = ShownClock::local);
// Hour:minute, 24-hour clock.
QString hourMinuteOf(UtcTime time);
// Hour:minute:second, 24-hour clock.
QString timeOfDay(UtcTime time, ShownClock clock = ShownClock::local);

// A language's name as the catalogue says it: plain text is a word of the language shown, the
// other names are the languages' own.
QString languageName(const AppLocalizations& l10n, const DetectedLanguage& language);

// "just now", "5 min ago", "3 h ago", "2 d ago"; "never" without a time. Future times are "now".
QString relativeTime(const AppLocalizations& l10n, std::optional<UtcTime> time, UtcTime now = nowUtc());

// Bytes, then kilo-, mega- and gigabytes in steps of 1024, in the ambient catalogue's words.
QString humanSize(qint64 bytes);

// `digits` fraction digits in `locale` (the default formatting locale when none), never grouped.
QString formatDecimal(double value, int digits = 1, std::optional<QString> locale = std::nullopt);
QString decimalSeparatorFor(const QString& locale);

// One or two lower-case characters of a name ("web-01" gives "w0", "db" gives "db"), or "?".
QString initials(const QString& name);

// user@address, with ":port" only when the port is not 22. The identity's user wins.
QString endpointOf(const HostItem& host, const IdentityItem* identity = nullptr);

struct DirectEndpoint {
    QString host;
    int port = 22;
    QString user;
    bool operator==(const DirectEndpoint&) const = default;
};

// "user@host[:port]" typed by the user. Brackets stay in the host; a host without brackets that
// holds two or more ":" is one IPv6 address on port 22.
std::optional<DirectEndpoint> parseDirectEndpoint(const QString& text);

// Higher is better; none when the query's characters do not all occur in order.
std::optional<int> fuzzyScore(const QString& query, const QString& text);

// The label of a connection-log event; unknown codes are shown as they are.
QString logEventLabel(const AppLocalizations& l10n, const QString& code);
QString themeLabel(const AppLocalizations& l10n, const QString& themeId);
QString forwardKindLabel(const AppLocalizations& l10n, PortForwardKind kind);
QString activePersistenceLabel(const AppLocalizations& l10n, ActivePersistence persistence);

} // namespace qm
