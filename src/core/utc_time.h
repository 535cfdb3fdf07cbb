#pragma once

#include <QString>

#include <chrono>
#include <optional>

namespace qm {

// An exact point in time with micro-second resolution, always UTC.
using UtcTime = std::chrono::sys_time<std::chrono::microseconds>;

UtcTime nowUtc();
UtcTime epochUtc();
UtcTime fromMillisSinceEpoch(qint64 ms);
qint64 toMillisSinceEpoch(UtcTime t);

// "2026-03-01T08:15:00.000Z": three digits of milliseconds, three more of micro-seconds only when
// they are not zero, and a final "Z".
QString formatIsoUtc(UtcTime t);

// Reads an ISO-8601 date or date-time: a date alone, "T" or a space between date and time,
// optional seconds and fractions, "Z" or a numeric offset. Without an offset the time is local.
std::optional<UtcTime> parseIsoTime(QStringView text);

} // namespace qm
