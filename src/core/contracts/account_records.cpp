/*
 * Builds security events, account events and passkeys from parsed JSON, and gives the small
 * records their copy, text, hash and query forms. Each reader is a static function that fills a
 * fresh record field by field; a type error thrown on the way leaves the caller with no record at
 * all. The helpers in the unnamed namespace set how tolerant a place is: some turn a value of
 * another type into text or drop it, others throw. The caller passes in the current time, so the
 * fallbacks within one record agree on a single instant. Nothing here keeps state between calls.
 */
#include "core/contracts/account_records.h"

#include "core/contracts/copy_with.h"
#include "core/contracts/json_fields.h"

#include <QHash>

#include <cmath>
#include <limits>

namespace qm {

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Any JSON value as text: a string as it is, anything else in its JSON form ("null" when absent).
QString anyText(const Json* value)
{
    if (value == nullptr) {
        return QStringLiteral("null");
    }
    // dump() would put quotes around a string, so strings are taken directly: "abc" gives abc,
    // while the number 7 gives 7.
    return value->is_string() ? jsonString(*value) : QString::fromStdString(value->dump());
}

// A JSON number as a whole number; out of range fails like a wrongly typed value.
qint64 wholeNumber(const Json& value, const char* key)
{
    // is_number_integer() is also true for unsigned values, so these are excluded here and get
    // their own range check below.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    // Compared as unsigned, before the cast: 18446744073709551615 would turn into -1 if it were
    // cast first. A value above the qint64 maximum falls through to the throw.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
        return static_cast<qint64>(value.get<std::uint64_t>());
    }
    if (value.is_number_float()) {
        // The fraction is cut towards zero, so 3.9 gives 3 and -3.9 gives -3.
        const double d = std::trunc(value.get<double>());
        // The bounds lie just inside the qint64 range (about 9.22e18), because casting a double
        // outside that range is undefined. NaN fails both comparisons and so ends in the throw
        // too.
        if (d >= -9.2e18 && d <= 9.2e18) {
            return static_cast<qint64>(d);
        }
    }
    json::throwTypeError(std::string("\"") + key + "\" must be a number in range, not " + value.type_name());
}

// An array or absent; any other type fails the read.
const Json* strictArray(const Json& object, const char* key)
{
    // Absent and null both come back as nullptr, while an empty array comes back as a valid
    // pointer to loop over zero times.
    const Json* v = json::find(object, key);
    if (v == nullptr || v->is_null()) {
        return nullptr;
    }
    if (!v->is_array()) {
        json::throwTypeError(std::string("\"") + key + "\" must be an array, not " + v->type_name());
    }
    return v;
}

// Tolerant about the outer shape, strict inside: a confirmation that is no object or has no string
// id is dropped and the event still loads, but once the id is accepted, a wrongly typed text field
// fails the whole event.
std::optional<CliConfirmation> readConfirmation(const Json& event, UtcTime now)
{
    const Json* c = json::find(event, "confirmation");
    if (c == nullptr || !c->is_object()) {
        return std::nullopt;
    }
    const Json* id = json::find(*c, "id");
    if (id == nullptr || !id->is_string()) {
        return std::nullopt;
    }
    CliConfirmation out;
    out.id = jsonString(*id);
    std::optional<QString> machineName;
    std::optional<QString> machineId;
    if (const Json* machine = json::find(*c, "machine"); machine != nullptr && machine->is_object()) {
        machineName = json::strictText(*machine, "name");
        machineId = json::strictText(*machine, "id");
    }
    // The result is discarded: the event's own machine_id is read here just for its type, and only
    // when the confirmation names no machine id.
    if (!machineId) {
        json::strictText(event, "machine_id");
    }
    // The name comes from the machine object first, then from the event's actor, and is empty when
    // neither has one.
    out.machineName = machineName ? *machineName : json::strictText(event, "actor").value_or(QString());
    out.command = json::strictText(*c, "command").value_or(QString());
    // Without an expiry time the confirmation expires at `now`, the moment of reading.
    out.expiresAt = json::strictTime(*c, "expires_at").value_or(now);
    out.hostId = json::strictText(*c, "host_id");
    out.hostLabel = json::strictText(*c, "host_label");
    out.reason = json::strictText(*c, "reason");
    // Checked for their type, not kept.
    json::strictText(*c, "tool");
    json::strictText(*c, "created_at");
    return out;
}

// A device that is missing or no object leaves the event without one; inside an object, absent id
// and name become empty texts.
std::optional<SecurityEventDevice> readEventDevice(const Json& event)
{
    const Json* d = json::find(event, "device");
    if (d == nullptr || !d->is_object()) {
        return std::nullopt;
    }
    SecurityEventDevice out;
    out.id = json::strictText(*d, "id").value_or(QString());
    out.name = json::strictText(*d, "name").value_or(QString());
    out.platform = json::strictText(*d, "platform");
    out.revoked = json::trueOnly(*d, "revoked");
    return out;
}

} // namespace

QuickUnlockInfo QuickUnlockInfo::copyWith(QuickUnlockMode newMode) const
{
    QuickUnlockInfo out = *this;
    out.mode = newMode;
    return out;
}

QString QuickUnlockInfo::toString() const
{
    return QStringLiteral("QuickUnlockInfo(available: ") + boolText(available) + QStringLiteral(", kind: ")
           + enumNameQ(kind) + QStringLiteral(", mode: ") + enumNameQ(mode) + QStringLiteral(", automaticAvailable: ")
           + boolText(automaticAvailable) + QLatin1Char(')');
}

// Hashes the same four fields that the defaulted equality compares, so equal infos get equal
// hashes. A field left out of equality must stay out of here too.
size_t qHash(const QuickUnlockInfo& info, size_t seed) noexcept
{
    return qHashMulti(seed, info.available, static_cast<int>(info.kind), info.automaticAvailable,
                      static_cast<int>(info.mode));
}

QString PasswordChangeOptions::toString() const
{
    // Shows only whether a code is present, so the options can be printed without revealing it.
    return QStringLiteral("PasswordChangeOptions(revokeOtherDevices: ") + boolText(revokeOtherDevices)
           + QStringLiteral(", totp: ") + (totp ? QStringLiteral("redacted") : QStringLiteral("none")) + QLatin1Char(')');
}

// Starts from a full copy, so everything outside the five changeable fields, such as id, type and
// confirmation, carries over untouched.
SecurityEvent SecurityEvent::copyWith(const SecurityEventChanges& c) const
{
    SecurityEvent out = *this;
    detail::applyIf(out.status, c.status);
    detail::applyIf(out.actions, c.actions);
    detail::applyIf(out.decidedAt, c.decidedAt);
    detail::applyIf(out.decidedBy, c.decidedBy);
    detail::applyIf(out.device, c.device);
    return out;
}

SecurityEvent SecurityEvent::fromJson(const Json& json, UtcTime now)
{
    // The id is the one field without a fallback, so it is checked before anything else is read.
    // An object with just the id "a1" loads as category "info", status "seen", dated `now`.
    const Json* id = json::find(json, "id");
    if (id == nullptr || !id->is_string()) {
        json::throwTypeError(std::string("a security event needs a string \"id\", not ")
                             + (id == nullptr ? "nothing" : id->type_name()));
    }
    SecurityEvent e;
    e.id = jsonString(*id);
    e.type = json::strictText(json, "type").value_or(QString());
    e.category = json::strictText(json, "category").value_or(QStringLiteral("info"));
    e.status = json::strictText(json, "status").value_or(QStringLiteral("seen"));
    if (const Json* actions = strictArray(json, "actions")) {
        for (const auto& a : *actions) {
            // The list itself must be an array, but its elements may have any type: the number 3
            // becomes the action "3".
            e.actions << anyText(&a);
        }
    }
    e.at = json::strictTime(json, "at").value_or(now);
    e.actor = json::strictText(json, "actor");
    e.deviceClientId = json::strictText(json, "device_client_id");
    e.platform = json::strictText(json, "platform");
    e.ip = json::strictText(json, "ip");
    e.country = json::strictText(json, "country");
    e.flag = json::strictText(json, "flag").value_or(QString());
    e.city = json::strictText(json, "city");
    e.agent = json::strictText(json, "agent");
    e.via = json::strictText(json, "via");
    e.client = json::strictText(json, "client");
    e.machineId = json::strictText(json, "machine_id");
    e.confirmationId = json::strictText(json, "confirmation_id");
    e.hostLabel = json::strictText(json, "host_label");
    e.passkey = json::strictText(json, "passkey");
    e.decidedAt = json::strictTime(json, "decided_at");
    e.decidedBy = json::strictText(json, "decided_by");
    e.confirmation = readConfirmation(json, now);
    e.device = readEventDevice(json);
    e.webUrl = json::strictText(json, "web_url");
    return e;
}

AccountEvent AccountEvent::fromJson(const Json& json, UtcTime now)
{
    const Json* id = json::find(json, "id");
    if (id == nullptr || !id->is_number()) {
        json::throwTypeError(std::string("an account event needs a numeric \"id\", not ")
                             + (id == nullptr ? "nothing" : id->type_name()));
    }
    AccountEvent e;
    // The check above admits any JSON number, so the range is settled here: 12.0 gives 12, while
    // 1e19 fails the read.
    e.id = wholeNumber(*id, "id");
    e.event = json::strictText(json, "event").value_or(QString());
    e.at = json::strictTime(json, "at").value_or(now);
    e.device = json::strictText(json, "device");
    json::strictText(json, "platform"); // checked, not kept
    e.thisDevice = json::trueOnly(json, "this_device");
    e.country = json::strictText(json, "country");
    e.flag = json::strictText(json, "flag").value_or(QString());
    e.client = json::strictText(json, "client");
    // Absent and null both leave the count empty, which stays distinct from a count of 0.
    if (const Json* count = json::find(json, "count"); count != nullptr && !count->is_null()) {
        if (!count->is_number()) {
            json::throwTypeError(std::string("\"count\" must be a number, not ") + count->type_name());
        }
        e.count = wholeNumber(*count, "count");
    }
    e.securityEventId = json::strictText(json, "security_event_id");
    return e;
}

AccountPasskey AccountPasskey::fromJson(const Json& json)
{
    AccountPasskey p;
    p.id = anyText(json::find(json, "id"));
    p.name = json::strictText(json, "name").value_or(QString());
    // Unlike the event times, these are turned into text before parsing, so a value of another
    // type, such as the number 5, reaches the parser as "5" instead of failing on its type. There
    // is no fallback to the current time.
    const auto timeOf = [&](const char* key) -> std::optional<UtcTime> {
        const Json* v = json::find(json, key);
        return json::parseTime(v == nullptr ? QString() : anyText(v));
    };
    p.createdAt = timeOf("created_at");
    p.lastUsedAt = timeOf("last_used_at");
    p.backedUp = json::trueOnly(json, "backed_up");
    if (const Json* transports = strictArray(json, "transports")) {
        p.transports = json::textListValue(*transports);
    }
    return p;
}

// The pairs hold plain text; no URL escaping is done here. Types "a" and "b" with the default
// limit give type=a,b and limit=50.
QList<QPair<QString, QString>> SecurityEventsFilter::toQuery() const
{
    QList<QPair<QString, QString>> query;
    if (!types.isEmpty()) {
        query.append({QStringLiteral("type"), types.join(QLatin1Char(','))});
    }
    // Presence decides, not content: a status that is set but empty is still sent, whereas an
    // empty type list is left out.
    if (status) {
        query.append({QStringLiteral("status"), *status});
    }
    if (from) {
        query.append({QStringLiteral("from"), formatIsoUtc(*from)});
    }
    if (device) {
        query.append({QStringLiteral("device"), *device});
    }
    if (before) {
        query.append({QStringLiteral("before"), *before});
    }
    query.append({QStringLiteral("limit"), QString::number(limit)});
    return query;
}

} // namespace qm
