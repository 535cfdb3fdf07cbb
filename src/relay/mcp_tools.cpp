/*
 * Turns an assistant's tool call into a JSON answer or a command plan; nothing is run here. Both
 * entry points, read() and plan(), first insist on an unlocked vault and then take their texts
 * through argument(), so a missing, blank or non-text value counts as absent. Reading joins vault
 * items with the open sessions, while planning resolves the host and snippet texts and refuses a
 * label or address that fits more than one item. Refusals go through fail(), whose code tells the
 * caller what was wrong. Lists are built anew for each call, as the handler keeps nothing but its
 * two references.
 */
#include "relay/mcp_tools.h"

#include "core/contracts/exceptions.h"
#include "core/contracts/session_manager.h"
#include "core/contracts/session_records.h"
#include "core/contracts/vault_repository.h"
#include "core/enum_names.h"
#include "core/redact.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace qm {

namespace {

// A text whose trimmed form is not empty, used untrimmed; anything else is missing.
std::optional<QString> argument(const McpRelayRequest& request, const char* key)
{
    // Arguments that are not an object, such as an array or null, hold no named values, so every
    // lookup in them reports missing.
    if (!request.arguments.is_object()) {
        return std::nullopt;
    }
    const auto found = request.arguments.find(key);
    if (found == request.arguments.end() || !found->is_string()) {
        return std::nullopt;
    }
    QString value = jsonString(*found);
    if (value.trimmed().isEmpty()) {
        return std::nullopt;
    }
    return value;
}

// Marked noreturn, so callers may dereference an optional right after the check that calls this.
[[noreturn]] void fail(CommandRunError code, const QString& message = {})
{
    throw CommandRunException(code, message);
}

// Takes the vector by value, so the sort reorders a list of its own. It is stable: labels that
// differ only by case, such as "Web" and "web", keep the order in which they came.
template <typename T>
std::vector<std::shared_ptr<const T>> byLowerLabel(std::vector<std::shared_ptr<const T>> items)
{
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
        return a->label.toLower() < b->label.toLower();
    });
    return items;
}

// Starts from an explicit array so that no texts give [] and not null, which is what a default
// Json would be.
Json textList(const QStringList& texts)
{
    Json list = Json::array();
    for (const QString& text : texts) {
        list.push_back(text);
    }
    return list;
}

} // namespace

// Both references are kept but not owned: the vault and the session manager must outlive the
// handler.
McpToolHandler::McpToolHandler(VaultRepository& vault, SessionManager& sessions)
    : vault_(vault), sessions_(sessions)
{
}

// Names are compared exactly, case included. read() has a branch for each of them, so a new read
// tool needs a change in both places.
bool McpToolHandler::isReadTool(const QString& tool)
{
    return tool == QLatin1String("list_hosts") || tool == QLatin1String("list_sessions")
           || tool == QLatin1String("list_snippets");
}

// plan() builds a command for the same two names; keep the two in step.
bool McpToolHandler::isCommandTool(const QString& tool)
{
    return tool == QLatin1String("run_command") || tool == QLatin1String("run_snippet");
}

// Any status but unlocked raises an error, so the assistant can tell a closed vault from one that
// holds no matching items.
void McpToolHandler::requireUnlocked() const
{
    if (vault_.status().value() != VaultStatus::unlocked) {
        fail(CommandRunError::locked);
    }
}

// The lock is checked before the tool name, so even an unknown tool reports locked while the vault
// is closed. The query is optional and lowered once here; hosts() and snippets() lower their own
// text to match it, and list_sessions ignores it.
Json McpToolHandler::read(const McpRelayRequest& request) const
{
    requireUnlocked();
    std::optional<QString> search = argument(request, "query");
    if (search) {
        search = search->toLower();
    }
    Json answer = Json::object();
    if (request.tool == QLatin1String("list_hosts")) {
        answer["hosts"] = hosts(search);
    } else if (request.tool == QLatin1String("list_sessions")) {
        // Replaces the whole object, since this tool answers with two lists where the others add
        // one key.
        answer = sessionsObject();
    } else if (request.tool == QLatin1String("list_snippets")) {
        answer["snippets"] = snippets(search);
    } else {
        fail(CommandRunError::invalidArguments);
    }
    return answer;
}

// Group labels and connected host ids are gathered first, so each host is then completed by hash
// lookups and not by further scans.
Json McpToolHandler::hosts(const std::optional<QString>& search) const
{
    QHash<QString, QString> groups;
    for (const auto& group : vault_.allOf<GroupItem>()) {
        groups.insert(group->id, group->label);
    }
    QSet<QString> connected;
    for (const auto& session : sessions_.sessions().value()) {
        // One session with its link up is enough to mark a host as connected. Sessions without a
        // host id, or in another link state, add nothing.
        if (const auto hostId = session->hostId(); hostId && session->link().value().state == LinkState::connected) {
            connected.insert(*hostId);
        }
    }
    Json list = Json::array();
    for (const auto& host : byLowerLabel(vault_.allOf<HostItem>())) {
        std::optional<QString> group;
        // A group id that matches no group in the vault is reported as null, the same as a host
        // without a group.
        if (host->groupId && groups.contains(*host->groupId)) {
            group = groups.value(*host->groupId);
        }
        if (search) {
            QStringList parts{host->label, host->address};
            if (group) {
                parts << *group;
            }
            parts << host->tags;
            // One substring test runs over the label, address, group and tags joined by spaces. A
            // host labelled "Web" at "db.local" with the tag "prod" and no group gives "web
            // db.local prod": the query "local prod" matches across the joint, while "prod web"
            // does not, because order counts.
            if (!parts.join(QLatin1Char(' ')).toLower().contains(*search)) {
                continue;
            }
        }
        Json entry = Json::object();
        entry["id"] = host->id;
        entry["label"] = host->label;
        entry["group"] = group ? Json(*group) : Json(nullptr);
        entry["tags"] = textList(host->tags);
        entry["address"] = host->address;
        entry["port"] = host->port;
        const auto user = usernameOf(*host);
        entry["username"] = user ? Json(*user) : Json(nullptr);
        entry["connected"] = connected.contains(host->id);
        list.push_back(std::move(entry));
    }
    return list;
}

Json McpToolHandler::sessionsObject() const
{
    QHash<QString, QString> labels;
    for (const auto& host : vault_.allOf<HostItem>()) {
        labels.insert(host->id, host->label);
    }
    // A host that is gone from the vault gives a null label, while its id is still sent in the
    // entry.
    const auto labelOf = [&](const std::optional<QString>& hostId) -> Json {
        return hostId && labels.contains(*hostId) ? Json(labels.value(*hostId)) : Json(nullptr);
    };
    Json tabs = Json::array();
    for (const auto& session : sessions_.sessions().value()) {
        const auto hostId = session->hostId();
        Json entry = Json::object();
        entry["title"] = session->title();
        entry["host"] = labelOf(hostId);
        entry["host_id"] = hostId ? Json(*hostId) : Json(nullptr);
        entry["state"] = enumNameQ(session->link().value().state);
        tabs.push_back(std::move(entry));
    }
    Json kept = Json::array();
    for (const auto& live : vault_.allOf<LiveSessionItem>()) {
        // A live session counts as kept once it has a detach time. The check also guards the
        // dereference that fills "since" below.
        if (!live->detachedAt) {
            continue;
        }
        Json entry = Json::object();
        entry["title"] = live->title;
        entry["host"] = labelOf(live->hostId);
        entry["host_id"] = live->hostId;
        entry["device"] = live->deviceName;
        entry["since"] = formatIsoUtc(*live->detachedAt);
        kept.push_back(std::move(entry));
    }
    Json answer = Json::object();
    answer["open_tabs"] = std::move(tabs);
    answer["kept_sessions"] = std::move(kept);
    return answer;
}

Json McpToolHandler::snippets(const std::optional<QString>& search) const
{
    Json list = Json::array();
    for (const auto& snippet : byLowerLabel(vault_.allOf<SnippetItem>())) {
        if (search) {
            QStringList parts{snippet->label, snippet->script};
            parts << snippet->tags;
            if (!parts.join(QLatin1Char(' ')).toLower().contains(*search)) {
                continue;
            }
        }
        Json entry = Json::object();
        entry["id"] = snippet->id;
        entry["label"] = snippet->label;
        // Scripts often hold passwords or tokens; the assistant sees them masked (running the
        // snippet still runs the real script).
        entry["script"] = redactSecrets(snippet->script);
        entry["tags"] = textList(snippet->tags);
        list.push_back(std::move(entry));
    }
    return list;
}

// An identity takes precedence over the host's own username. If the identity is set but not found
// in the vault, the result is none; the host's own name does not step in.
std::optional<QString> McpToolHandler::usernameOf(const HostItem& host) const
{
    if (!host.identityId) {
        return host.username;
    }
    if (const auto identity = vault_.byId<IdentityItem>(*host.identityId)) {
        return identity->username;
    }
    return std::nullopt;
}

// Tries id, then label, then address, and stops at the first kind that matches. A label or address
// that several hosts share gives none, so a command does not go to a host picked by chance. The id
// is compared with the text as given; the other two ignore case and outer spaces.
std::optional<HostItem> McpToolHandler::resolveHost(const QString& text) const
{
    const auto all = vault_.allOf<HostItem>();
    for (const auto& host : all) {
        if (host->id == text) {
            return *host;
        }
    }
    const QString wanted = text.trimmed().toLower();
    std::vector<std::shared_ptr<const HostItem>> labelled;
    for (const auto& host : all) {
        if (host->label.toLower() == wanted) {
            labelled.push_back(host);
        }
    }
    if (labelled.size() == 1) {
        return *labelled.front();
    }
    // An ambiguous label ends the search, as going on to the addresses could pick a host the text
    // did not clearly name.
    if (labelled.size() > 1) {
        return std::nullopt;
    }
    std::optional<HostItem> found;
    for (const auto& host : all) {
        const QString address = host->address.toLower();
        // A host at "db.local" with port 2222 matches both "db.local" and "db.local:2222". Two
        // hosts that share an address are ambiguous by the bare address and can be told apart with
        // the port.
        if (address == wanted || address + QLatin1Char(':') + QString::number(host->port) == wanted) {
            if (found) {
                return std::nullopt;
            }
            found = *host;
        }
    }
    return found;
}

// Follows the host rule without the address step: an id wins at once, and a label that two
// snippets share gives none.
std::optional<SnippetItem> McpToolHandler::resolveSnippet(const QString& text) const
{
    const auto all = vault_.allOf<SnippetItem>();
    for (const auto& snippet : all) {
        if (snippet->id == text) {
            return *snippet;
        }
    }
    const QString wanted = text.trimmed().toLower();
    std::optional<SnippetItem> found;
    for (const auto& snippet : all) {
        if (snippet->label.toLower() == wanted) {
            if (found) {
                return std::nullopt;
            }
            found = *snippet;
        }
    }
    return found;
}

// Checks run in a fixed order: lock, host argument, host lookup, then the tool's own argument. The
// first one that fails decides the error code. Not-found errors carry the text the assistant sent.
McpCommandPlan McpToolHandler::plan(const McpRelayRequest& request) const
{
    requireUnlocked();
    const auto hostText = argument(request, "host");
    if (!hostText) {
        fail(CommandRunError::invalidArguments);
    }
    const auto host = resolveHost(*hostText);
    if (!host) {
        fail(CommandRunError::hostNotFound, *hostText);
    }
    McpCommandPlan plan;
    plan.request = request;
    plan.host = *host;
    if (request.tool == QLatin1String("run_snippet")) {
        const auto snippetText = argument(request, "snippet");
        if (!snippetText) {
            fail(CommandRunError::invalidArguments);
        }
        const auto snippet = resolveSnippet(*snippetText);
        if (!snippet) {
            fail(CommandRunError::snippetNotFound, *snippetText);
        }
        // The real script goes into the plan; the masking in snippets() applies to what the
        // assistant is shown.
        plan.command = snippet->script;
        plan.snippetLabel = snippet->label;
    } else if (request.tool == QLatin1String("run_command")) {
        const auto command = argument(request, "command");
        if (!command) {
            fail(CommandRunError::invalidArguments);
        }
        plan.command = *command;
    } else {
        fail(CommandRunError::invalidArguments);
    }
    // The default stands unless the request gives a whole number from 1 to 60. Other values are
    // not clamped: 45 gives 45 seconds, while 0, -5, 90, 12.5 or the text "45" leave it at 30.
    plan.timeout = kDefaultTimeout;
    if (request.arguments.is_object()) {
        const auto found = request.arguments.find("timeout_seconds");
        if (found != request.arguments.end() && found->is_number_integer()) {
            // The upper limit is tested in the number's own type, before the conversion to qint64,
            // because an unsigned value beyond the signed range would not survive that conversion.
            const bool inRange = found->is_number_unsigned() ? found->get<quint64>() <= quint64(kMaxTimeoutSeconds)
                                                             : found->get<qint64>() <= kMaxTimeoutSeconds;
            const qint64 seconds = inRange ? found->get<qint64>() : 0;
            if (seconds >= 1) {
                plan.timeout = std::chrono::seconds(seconds);
            }
        }
    }
    // Has the form user@address:port, with "?" for an unknown user: a host without a username at
    // port 22 gives "?@db.local:22".
    plan.target = usernameOf(*host).value_or(QStringLiteral("?")) + QLatin1Char('@') + host->address
                  + QLatin1Char(':') + QString::number(host->port);
    return plan;
}

} // namespace qm
