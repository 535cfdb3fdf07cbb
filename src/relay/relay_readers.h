#pragma once

// Readers of the account server's relay-machine answers. None fails on a missing or mistyped
// value: each field takes its default.

#include "core/contracts/relay_records.h"
#include "core/json.h"
#include "core/utc_time.h"

#include <QString>

#include <optional>

namespace qm::RelayReaders {

// A non-empty JSON text; anything else none.
std::optional<QString> text(const Json& object, const char* key);
// The value's text form whatever its type: 7 gives "7", a missing value "null".
QString id(const Json& object, const char* key);
// An ISO-8601 text as UTC; anything else none.
std::optional<UtcTime> date(const Json& object, const char* key);
// The integer part of a JSON number; anything else none.
std::optional<qint64> integer(const Json& object, const char* key);

RelayMachine machine(const Json& object);
RelayLogEntry logEntry(const Json& object);
RelayLogPage logPage(const Json& object);
// A confirmation without expiry expires 300 s after `now`.
CliConfirmation confirmation(const Json& object, UtcTime now);
// From the answer's "telegram" object.
TelegramAlerts telegram(const Json& answer);

} // namespace qm::RelayReaders
