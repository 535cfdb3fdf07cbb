// The relay-machine endpoints of the fake account server: activations looked up by user code,
// approvals that need a second factor, machines with their item copies, sessions, the command
// log, pending confirmations and the account's Telegram alerts.

#include "support/fake_account_server.h"

#include "core/contracts/json_fields.h"

#include <QDateTime>
#include <QUuid>

#include <set>

namespace qm::test {

namespace {

// Used here as the set of accepted names; the checks below don't depend on the order.
const std::vector<std::string> kScopeOrder = {"hosts", "snippets", "sessions", "mcp"};

// Gives a set for comparing old and new scopes: duplicates collapse, entries that aren't strings
// are skipped, and anything but an array yields an empty set.
std::set<std::string> scopesOf(const Json& value)
{
    std::set<std::string> out;
    if (value.is_array()) {
        for (const auto& e : value) {
            if (e.is_string()) {
                out.insert(e.get<std::string>());
            }
        }
    }
    return out;
}

// An empty array passes, while a missing value, handed in as null, fails. One unknown name rejects
// the whole list.
bool validScopes(const Json& value)
{
    if (!value.is_array()) {
        return false;
    }
    for (const auto& e : value) {
        if (!e.is_string() || std::find(kScopeOrder.begin(), kScopeOrder.end(), e.get<std::string>()) == kScopeOrder.end()) {
            return false;
        }
    }
    return true;
}

// Null is a valid expiry; a string must parse as a time. Whether the key is present at all is left
// to the callers.
bool validExpiry(const Json& value)
{
    return value.is_null() || (value.is_string() && json::parseTime(jsonString(value)).has_value());
}

QString decoded(const QString& segment)
{
    return QUrl::fromPercentEncoding(segment.toUtf8());
}

} // namespace

// The user code is kept beside the lookup object rather than in it, so the lookup route can return
// that object unchanged.
QString FakeAccountServer::addRelayActivation(const QString& userCode, Json lookup)
{
    const QString id = lookup.contains("id") && lookup["id"].is_string() ? jsonString(lookup["id"])
                                                                         : QUuid::createUuid().toString(QUuid::WithoutBraces);
    lookup["id"] = id;
    relay.activations[id] = RelayActivation{userCode, std::move(lookup)};
    return id;
}

// Decides by the first proof it finds: when a "totp" text is present its result is final, and a
// passkey sent along with it is not considered.
bool FakeAccountServer::relaySecondFactorOk(const Session& session, const Json& proof)
{
    if (!proof.is_object()) {
        return false;
    }
    const Account* owner = accountById(session.accountId);
    if (const auto totp = json::text(proof, "totp")) {
        return owner != nullptr && owner->totpEnabled && totpMatches(*owner, *totp);
    }
    const Json* passkey = json::find(proof, "passkey");
    if (passkey != nullptr && passkey->is_object()) {
        const auto ticket = json::text(*passkey, "ticket");
        const Json* credential = json::find(*passkey, "credential");
        // The order matters: removeOne spends the ticket as soon as it matches, before the
        // credential is examined, so each ticket issued by the options route works for one
        // attempt. The credential need only be a JSON object.
        if (ticket && relay.passkeyTickets.removeOne(*ticket) && credential != nullptr && credential->is_object()) {
            return true;
        }
    }
    return false;
}

// Routes are tried from top to bottom, and the fixed paths under /relay-machines must come before
// the part that reads the next segment as a machine id.
std::optional<FakeAccountServer::Reply> FakeAccountServer::routeRelay(const FakeAccountRequest& request,
                                                                      const Session& session)
{
    const QByteArray& m = request.method;
    const QString& p = request.path;
    const Json body = request.json();

    if (p == QLatin1String("/account/telegram")) {
        if (m == "GET") {
            return ok(Json{{"telegram", relay.telegram}});
        }
        if (m == "PUT") {
            const auto chat = json::text(body, "chat_id");
            if (!chat || chat->isEmpty()) {
                return fail(422, QStringLiteral("validation_failed"), QStringLiteral("chat_id required"));
            }
            // Replaces the whole state. "own_bot" depends on whether the "bot_token" key is
            // present; the token itself is not kept.
            relay.telegram = Json{{"linked", true}, {"own_bot", body.contains("bot_token")}, {"bot_available", true}};
            return ok(Json{{"telegram", relay.telegram}});
        }
        if (m == "DELETE") {
            relay.telegram = Json{{"linked", false}, {"own_bot", false}, {"bot_available", true}};
            return ok();
        }
    }
    if (p == QLatin1String("/account/telegram/test") && m == "POST") {
        // The answer comes straight from a field of the relay state, and the linked state is not
        // consulted.
        return ok(Json{{"sent", relay.telegramSends}});
    }

    if (p == QLatin1String("/relay-confirmations") && m == "GET") {
        // A missing status is refused just like a different one.
        if (request.query.queryItemValue(QStringLiteral("status")) != QLatin1String("pending")) {
            return fail(422, QStringLiteral("validation_failed"), QStringLiteral("status"));
        }
        Json list = Json::array();
        for (const auto& c : relay.confirmations) {
            list.push_back(c);
        }
        return ok(Json{{"confirmations", list}});
    }
    if (p.startsWith(QLatin1String("/relay-confirmations/")) && m == "POST") {
        // 21 is the length of "/relay-confirmations/", so "/relay-confirmations/c7/deny" splits
        // into "c7" and "deny".
        const QStringList parts = p.mid(21).split(QLatin1Char('/'));
        if (parts.size() == 2 && (parts[1] == QLatin1String("approve") || parts[1] == QLatin1String("deny"))) {
            const QString id = decoded(parts[0]);
            const auto found = std::find_if(relay.confirmations.begin(), relay.confirmations.end(),
                                            [&](const Json& c) { return json::text(c, "id") == id; });
            if (found == relay.confirmations.end()) {
                return fail(404, QStringLiteral("not_found"), QStringLiteral("no such confirmation"));
            }
            relay.confirmations.erase(found);
            // Logged as, for example, "deny:c7". The entry is already gone, so answering it twice
            // gives 404 and adds no second record.
            relay.answeredConfirmations << parts[1] + QLatin1Char(':') + id;
            return ok();
        }
    }

    // From here on each request gets a reply, with 404 for what no route matches; the empty result
    // is only for paths outside this prefix.
    if (!p.startsWith(QLatin1String("/relay-machines"))) {
        return std::nullopt;
    }
    if (p == QLatin1String("/relay-machines")) {
        if (m == "GET") {
            Json list = Json::array();
            for (const auto& [id, record] : relay.machines) {
                // A copy, so that "item_ids" appears in the answer without being written into the
                // stored machine.
                Json machine = record.machine;
                Json ids = Json::array();
                for (const auto& [itemId, item] : record.items) {
                    ids.push_back(itemId);
                }
                machine["item_ids"] = ids;
                list.push_back(machine);
            }
            return ok(Json{{"machines", list}});
        }
        if (m == "DELETE") {
            // Counted before clearing, since the answer reports how many machines were revoked.
            const int revoked = static_cast<int>(relay.machines.size());
            relay.machines.clear();
            return ok(Json{{"revoked", revoked}});
        }
    }
    // Must stay ahead of the machine routes, which would take "sessions" for a machine id and
    // answer 404.
    if (p == QLatin1String("/relay-machines/sessions") && m == "DELETE") {
        int ended = 0;
        for (auto& [id, record] : relay.machines) {
            // Adds up the sessions before emptying the list: machines with 2 and 1 sessions report
            // 3 ended. The machines themselves stay.
            ended += static_cast<int>(record.machine["sessions"].size());
            record.machine["sessions"] = Json::array();
        }
        return ok(Json{{"ended", ended}});
    }
    if (p == QLatin1String("/relay-machines/second-factor/options") && m == "POST") {
        const QString ticket = QStringLiteral("pk-") + QUuid::createUuid().toString(QUuid::Id128);
        // Remembered until relaySecondFactorOk removes it, which is what ties a later passkey
        // proof to this call.
        relay.passkeyTickets << ticket;
        return ok(Json{{"ticket", ticket}, {"options", Json{{"challenge", "Y2hhbGxlbmdl"}, {"rpId", "quillmere.test"}}}});
    }
    if (p == QLatin1String("/relay-machines/activations/lookup") && m == "POST") {
        const auto code = json::text(body, "user_code");
        for (const auto& [id, activation] : relay.activations) {
            // Compared exactly, unlike the codes of the MCP authorizations: letter case and dashes
            // count here. The lookup leaves the activation in place.
            if (code && activation.userCode == *code) {
                return ok(activation.lookup);
            }
        }
        return fail(404, QStringLiteral("not_found"), QStringLiteral("no such code"));
    }
    if (p.startsWith(QLatin1String("/relay-machines/activations/")) && m == "POST") {
        // "/relay-machines/activations/" has 28 characters, so what follows for activation a1 is
        // "a1/approve", split into the id and the action.
        const QStringList parts = p.mid(28).split(QLatin1Char('/'));
        if (parts.size() != 2) {
            return fail(404, QStringLiteral("not_found"), QStringLiteral("no such endpoint"));
        }
        const QString id = decoded(parts[0]);
        const auto found = relay.activations.find(id);
        if (found == relay.activations.end()) {
            return fail(404, QStringLiteral("not_found"), QStringLiteral("no such activation"));
        }
        // Denying needs neither a valid body nor a second factor, so it is settled before both
        // checks.
        if (parts[1] == QLatin1String("deny")) {
            relay.activations.erase(found);
            return ok();
        }
        if (parts[1] != QLatin1String("approve")) {
            return fail(404, QStringLiteral("not_found"), QStringLiteral("no such endpoint"));
        }
        // The body is checked before the second factor, so a malformed approval gets 422 without
        // spending a passkey ticket. "expires_at" must be present but may be null, and its
        // presence has to be tested before it is read from the const body.
        if (!json::text(body, "sealed_machine_key") || !json::text(body, "approver_public_key")
            || !validScopes(body.value("scopes", Json())) || !body.contains("access") || !body.contains("expires_at")
            || !validExpiry(body["expires_at"]) || !body.value("items", Json()).is_array()) {
            return fail(422, QStringLiteral("validation_failed"), QStringLiteral("approve body"));
        }
        // A missing proof is passed on as null, which relaySecondFactorOk refuses. The activation
        // survives the 403, so the approval can be sent again.
        if (!relaySecondFactorOk(session, body.value("second_factor", Json()))) {
            return fail(403, QStringLiteral("second_factor_required"), QStringLiteral("second factor"));
        }
        // Refers into the stored activation, so that must not be erased until the machine has been
        // built from it.
        const Json& info = found->second.lookup;
        RelayMachineRecord record;
        // The full body is kept with the record, including fields such as the sealed key that the
        // machine object leaves out.
        record.approveBody = body;
        // The machine takes over the activation's id. Name, platform and kind come from the
        // activation, while scopes, access and expiry come from the approval.
        record.machine = Json{{"id", id},
                              {"name", info.value("name", Json(""))},
                              {"platform", info.value("platform", Json(""))},
                              {"kind", info.value("kind", Json("machine"))},
                              {"scopes", body["scopes"]},
                              {"access", body["access"]},
                              {"activated_at", formatIsoUtc(nowUtc()).toStdString()},
                              {"expires_at", body["expires_at"]},
                              {"online", false},
                              {"sessions", Json::array()}};
        for (const auto& item : body["items"]) {
            // Items without a text id are skipped, and when two share an id the later one wins.
            if (const auto itemId = json::text(item, "id")) {
                record.items[*itemId] = item;
            }
        }
        relay.machines[id] = std::move(record);
        // Erasing the activation makes the approval one-time: its code is no longer found and a
        // second approval gets 404.
        relay.activations.erase(found);
        return ok(Json{{"machine_id", id}});
    }

    // /relay-machines/{id}[/...]
    const QStringList parts = p.mid(16).split(QLatin1Char('/'));
    // With the 16-character prefix "/relay-machines/" cut off, "/relay-machines/m1/sessions/s9"
    // gives the parts "m1", "sessions" and "s9". The number of parts selects the route below.
    const QString machineId = decoded(parts.value(0));
    const auto machine = relay.machines.find(machineId);
    // Checked before the method and the rest of the path, so an unknown machine gives this 404
    // whatever was asked of it.
    if (machine == relay.machines.end()) {
        return fail(404, QStringLiteral("not_found"), QStringLiteral("no such machine"));
    }
    // A reference, so the changes made below reach the stored machine.
    RelayMachineRecord& record = machine->second;
    if (parts.size() == 1 && m == "PATCH") {
        if (!body.is_object() || body.empty()) {
            return fail(422, QStringLiteral("validation_failed"), QStringLiteral("patch body"));
        }
        // Scopes and access change together: sending just one of them gives 422, because absent
        // scopes are read as null and fail validScopes.
        if (body.contains("scopes") || body.contains("access")) {
            if (!validScopes(body.value("scopes", Json())) || !body.contains("access")) {
                return fail(422, QStringLiteral("validation_failed"), QStringLiteral("scopes"));
            }
            // The old scopes must be read before they are overwritten below, or nothing would
            // count as added.
            const auto before = scopesOf(record.machine["scopes"]);
            const auto after = scopesOf(body["scopes"]);
            // Only gaining rights needs a proof: going from "hosts" to "hosts" and "mcp" adds one,
            // while dropping "mcp" again does not.
            const bool adds = std::any_of(after.begin(), after.end(), [&](const std::string& s) { return !before.contains(s); });
            // Counts as a raise only when access becomes "full" from another value; staying at
            // "full" or leaving it needs no proof.
            const bool raises = record.machine["access"] != "full" && body["access"] == "full";
            if ((adds || raises) && !relaySecondFactorOk(session, body.value("second_factor", Json()))) {
                return fail(403, QStringLiteral("second_factor_required"), QStringLiteral("second factor"));
            }
            record.machine["scopes"] = body["scopes"];
            record.machine["access"] = body["access"];
        }
        if (body.contains("name")) {
            record.machine["name"] = body["name"];
        }
        if (body.contains("expires_at")) {
            if (!validExpiry(body["expires_at"])) {
                return fail(422, QStringLiteral("validation_failed"), QStringLiteral("expires_at"));
            }
            record.machine["expires_at"] = body["expires_at"];
        }
        return ok(Json{{"machine", record.machine}});
    }
    if (parts.size() == 1 && m == "DELETE") {
        relay.machines.erase(machine);
        return ok();
    }
    if (parts.size() == 2 && parts[1] == QLatin1String("items") && m == "PUT") {
        // Both arrays are required, so a caller with nothing to delete still sends an empty
        // "delete".
        if (!body.value("items", Json()).is_array() || !body.value("delete", Json()).is_array()) {
            return fail(422, QStringLiteral("validation_failed"), QStringLiteral("items body"));
        }
        // Deletions come first, so an id named in both lists ends up with its new item. Unknown
        // ids and entries that aren't strings are ignored.
        for (const auto& id : body["delete"]) {
            if (id.is_string()) {
                record.items.erase(jsonString(id));
            }
        }
        for (const auto& item : body["items"]) {
            const auto itemId = json::text(item, "id");
            if (!itemId || !json::text(item, "type") || !json::text(item, "blob")) {
                return fail(422, QStringLiteral("validation_failed"), QStringLiteral("item"));
            }
            // Adds the item or replaces the stored one as a whole; fields of the old item are not
            // merged in.
            record.items[*itemId] = item;
        }
        // Lists all the items the machine holds after the change, not just those sent.
        Json ids = Json::array();
        for (const auto& [itemId, item] : record.items) {
            ids.push_back(itemId);
        }
        return ok(Json{{"item_ids", ids}});
    }
    if (parts.size() == 2 && parts[1] == QLatin1String("sessions") && m == "DELETE") {
        const int ended = static_cast<int>(record.machine["sessions"].size());
        record.machine["sessions"] = Json::array();
        return ok(Json{{"ended", ended}});
    }
    if (parts.size() == 3 && parts[1] == QLatin1String("sessions") && m == "DELETE") {
        const QString sessionId = decoded(parts[2]);
        // The sessions to keep are collected in a new array, which replaces the stored one only if
        // the id was found; a 404 therefore leaves the list untouched.
        Json kept = Json::array();
        bool found = false;
        for (const auto& s : record.machine["sessions"]) {
            if (json::text(s, "id") == sessionId) {
                found = true;
            } else {
                kept.push_back(s);
            }
        }
        if (!found) {
            return fail(404, QStringLiteral("not_found"), QStringLiteral("no such session"));
        }
        record.machine["sessions"] = kept;
        return ok();
    }
    if (parts.size() == 2 && parts[1] == QLatin1String("log") && m == "GET") {
        // The CSV export is answered with an injected text answer.
        const int limit = request.query.queryItemValue(QStringLiteral("limit")).toInt();
        // Fully decoded so that escaped characters in the time, such as "%3A" for a colon, are
        // plain before parsing. If no time results, the upper bound is not applied.
        const auto to = json::parseTime(request.query.queryItemValue(QStringLiteral("to"), QUrl::FullyDecoded));
        Json entries = Json::array();
        bool more = false;
        std::optional<QString> nextTo;
        // Paging relies on the log being ordered newest first. With entries at 10:00, 09:00 and
        // 08:00 and a limit of 2, the first page holds 10:00 and 09:00 and gives 09:00 as
        // "next_to"; asking again with that value returns 08:00 alone.
        for (const auto& e : relay.log) {
            const auto at = json::time(e, "at");
            // The bound is exclusive, so the entry that supplied "next_to" is not repeated on the
            // next page. An entry without a readable time is not filtered out.
            if (to && at && !(*at < *to)) {
                continue;
            }
            // Tested before adding, so "more" is set only when a further matching entry exists; a
            // log with exactly as many matches as the limit reports no more.
            if (static_cast<int>(entries.size()) == limit) {
                more = true;
                break;
            }
            entries.push_back(e);
            nextTo = json::text(e, "at");
        }
        Json out{{"entries", entries}, {"has_more", more}};
        // Null on the last page, even though nextTo holds the time of the last entry returned.
        out["next_to"] = more && nextTo ? Json(nextTo->toStdString()) : Json(nullptr);
        return ok(out);
    }
    // Reached when the machine exists but the method or the rest of the path fits none of the
    // routes above.
    return fail(404, QStringLiteral("not_found"), QStringLiteral("no such endpoint"));
}

} // namespace qm::test
