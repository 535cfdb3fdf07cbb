/*
 * Turns parsed JSON objects into relay records, keeping nothing between calls but one constant
 * empty object. The record readers fetch fields by key, mostly through `text`, `id` and `date`,
 * which rest on the `json::` helpers. `logPage` runs `logEntry` over its array, while `machine`
 * builds its sessions in place. A field that can't be read never stops the record, so callers have
 * to expect fallback values in it.
 */
#include "relay/relay_readers.h"

#include "core/contracts/json_fields.h"

#include <cmath>
#include <limits>

namespace qm::RelayReaders {

namespace {

// Stands in for a missing nested object. It is static because callers bind a reference to it and
// read from it afterwards.
const Json& emptyObject()
{
    static const Json empty = Json::object();
    return empty;
}

// Strings take their own branch because `dump` would keep the quotes: "a" must give a, not "a"
// with its quotes.
QString textForm(const Json* value)
{
    if (value == nullptr) {
        return QStringLiteral("null");
    }
    if (value->is_string()) {
        return jsonString(*value);
    }
    return QString::fromStdString(value->dump());
}

} // namespace

// Treating "" like a missing value lets a caller's `value_or` fallback apply to both.
std::optional<QString> text(const Json& object, const char* key)
{
    const auto value = json::text(object, key);
    if (!value || value->isEmpty()) {
        return std::nullopt;
    }
    return value;
}

// A missing id is not empty but the text "null", so an `isEmpty` check won't find it, and two
// records without ids compare equal.
QString id(const Json& object, const char* key)
{
    return textForm(json::find(object, key));
}

std::optional<UtcTime> date(const Json& object, const char* key)
{
    return json::time(object, key);
}

std::optional<qint64> integer(const Json& object, const char* key)
{
    return json::integer64(object, key);
}

RelayMachine machine(const Json& object)
{
    RelayMachine m;
    m.id = id(object, "id");
    m.name = text(object, "name").value_or(QString());
    m.platform = text(object, "platform").value_or(QString());
    m.kind = cliMachineKindFromText(json::text(object, "kind").value_or(QString()));
    m.arch = text(object, "arch");
    m.hostname = text(object, "hostname");
    m.version = text(object, "version");
    m.machineFpShort = text(object, "machine_fp_short");
    // Only an absent key gives default scopes here; a present value of whatever type goes to
    // `parseCliScopes`.
    const Json* scopes = json::find(object, "scopes");
    m.scopes = scopes ? parseCliScopes(*scopes) : CliScopes{};
    m.access = cliAccessFromText(json::text(object, "access").value_or(QString()));
    m.activatedAt = date(object, "activated_at");
    m.lastSeenAt = date(object, "last_seen_at");
    m.lastIp = text(object, "last_ip");
    m.expiresAt = date(object, "expires_at");
    m.tokenRotatedAt = date(object, "token_rotated_at");
    m.online = json::trueOnly(object, "online");
    if (const Json* sessions = json::find(object, "sessions"); sessions && sessions->is_array()) {
        for (const auto& s : *sessions) {
            // Elements that aren't objects are dropped, not replaced: [{"id": 7}, 5] gives one
            // session with id "7" and kind "run".
            if (!s.is_object()) {
                continue;
            }
            CliSession session;
            session.id = id(s, "id");
            session.kind = text(s, "kind").value_or(QStringLiteral("run"));
            session.command = text(s, "command");
            session.startedAt = date(s, "started_at");
            m.sessions.push_back(std::move(session));
        }
    }
    m.itemIds = json::textList(object, "item_ids");
    return m;
}

RelayLogEntry logEntry(const Json& object)
{
    RelayLogEntry e;
    e.id = id(object, "id");
    // An entry without a readable time stays in the page, dated at the epoch.
    e.at = date(object, "at").value_or(epochUtc());
    e.tool = text(object, "tool").value_or(QString());
    e.decision = relayDecisionFromText(json::text(object, "decision").value_or(QString()));
    e.hostId = text(object, "host_id");
    e.hostLabel = text(object, "host_label");
    e.command = text(object, "command");
    e.rule = text(object, "rule");
    if (const auto code = json::integer(object, "exit_code")) {
        e.exitCode = *code;
    }
    e.durationMs = integer(object, "duration_ms");
    return e;
}

// Skipped elements make the page shorter than the server's array, so its size doesn't tell whether
// the log ends; `hasMore` and `nextTo` come from the answer itself.
RelayLogPage logPage(const Json& object)
{
    RelayLogPage page;
    if (const Json* entries = json::find(object, "entries"); entries && entries->is_array()) {
        for (const auto& e : *entries) {
            if (e.is_object()) {
                page.entries.push_back(logEntry(e));
            }
        }
    }
    page.hasMore = json::trueOnly(object, "has_more");
    page.nextTo = date(object, "next_to");
    return page;
}

CliConfirmation confirmation(const Json& object, UtcTime now)
{
    CliConfirmation c;
    c.id = id(object, "id");
    const Json* machine = json::find(object, "machine");
    const Json& machineObject = machine && machine->is_object() ? *machine : emptyObject();
    // The nested name wins, then the flat "machine_name", then empty text. An empty nested name
    // also falls through to the flat one.
    c.machineName = text(machineObject, "name").value_or(text(object, "machine_name").value_or(QString()));
    c.hostId = text(object, "host_id");
    c.hostLabel = text(object, "host_label");
    c.reason = text(object, "reason");
    // An empty command is shown as it is: the sheet must not invent one.
    c.command = json::text(object, "command").value_or(QString());
    // The fallback counts from `now`, so reading the same answer again later moves the expiry
    // later too.
    c.expiresAt = date(object, "expires_at").value_or(now + std::chrono::seconds(300));
    return c;
}

TelegramAlerts telegram(const Json& answer)
{
    const Json* found = json::find(answer, "telegram");
    const Json& object = found && found->is_object() ? *found : emptyObject();
    TelegramAlerts t;
    t.linked = json::trueOnly(object, "linked");
    t.ownBot = json::trueOnly(object, "own_bot");
    t.botAvailable = json::trueOnly(object, "bot_available");
    return t;
}

} // namespace qm::RelayReaders
