/*
 * Converts vault items to and from their JSON envelopes of "type", "data" and "updated_at".
 * Encoding visits the item variant and picks the encoder for its kind; decoding maps the type name
 * to an enum value, dispatches on it and then stamps the id and time, which the per-kind decoders
 * do not set. Missing fields mostly take defaults, while a broken envelope or session id throws.
 * Two envelopes can also be compared by meaning, ignoring their timestamps. The copy helpers at
 * the end change an item by a trip through encodeData and decodeData, so both directions must
 * agree on every key.
 */
#include "vault/codecs.h"

#include "core/contracts/exceptions.h"
#include "core/contracts/json_fields.h"
#include "core/contracts/settings_item_data.h"
#include "vault/cli_policy_codec.h"

#include <QSet>

#include <map>
#include <string>
#include <vector>

namespace qm {

namespace {

// Enums are stored as their enumName text and read back through json::member, so renaming an enum
// value changes the stored format.
template <typename E>
Json name(E value)
{
    return std::string(enumName(value));
}

Json textList(const QStringList& list)
{
    return Json(list);
}

// For fields that are plain strings in the structs: an absent value becomes the fallback. Optional
// fields call json::text directly, which keeps "not set" apart from an empty string.
QString textOr(const Json& d, const char* key, const QString& fallback = QString())
{
    return json::text(d, key).value_or(fallback);
}

// Usable elements of a stored "paths" array, in stored order.
std::vector<HostPath> usablePaths(const Json& value)
{
    std::vector<HostPath> out;
    if (!value.is_array()) {
        return out;
    }
    for (const auto& e : value) {
        // An element that HostPath cannot read is left out; one bad entry does not cost the host
        // its other paths.
        if (auto p = HostPath::fromJson(e)) {
            out.push_back(std::move(*p));
        }
    }
    return out;
}

// Stored paths made canonical: later duplicates of an endpoint dropped, the primary endpoint first.
std::vector<HostPath> readHostPaths(const Json* value, const QString& address, int port)
{
    std::vector<HostPath> unique;
    if (value == nullptr) {
        return unique;
    }
    QSet<QString> seen;
    for (auto& p : usablePaths(*value)) {
        // The first path with a given key wins, so its label is the one kept.
        if (!seen.contains(p.key())) {
            seen.insert(p.key());
            unique.push_back(std::move(p));
        }
    }
    const HostPath primary{QString(), address, port};
    // Nothing to reorder when there is no primary address, no usable path, or the primary already
    // leads. Returning the empty list as it is also avoids inventing a path for a host that stored
    // none.
    if (address.isEmpty() || unique.empty() || unique.front().sameEndpoint(primary)) {
        return unique;
    }
    // Same ordering as a host's access paths: the primary endpoint (stored or added) first.
    HostItem host;
    host.address = address;
    host.port = port;
    // A temporary host is filled just to borrow accessPaths(), so stored and in-memory paths
    // cannot drift into two orderings.
    host.paths = std::move(unique);
    return host.accessPaths();
}

// Tells whether "paths" says more than the address and port already do. For address "db1" and port
// 22, a single unlabelled db1:22 adds nothing; a label, port 2222 or a second path does.
// encodeHost and structuralData share this test, which lets an envelope with a redundant path
// equal one without it.
bool pathsCarryInformation(const std::vector<HostPath>& paths, const QString& address, int port)
{
    if (paths.empty()) {
        return false;
    }
    if (paths.size() >= 2) {
        return true;
    }
    const HostPath& only = paths.front();
    if (!only.label.isEmpty()) {
        return true;
    }
    return !(only.address == address && only.port == port);
}

Json encodeHost(const HostItem& h)
{
    Json d = Json::object();
    d["label"] = h.label;
    d["address"] = h.address;
    d["port"] = h.port;
    // The test looks at the stored paths, but what gets written is accessPaths(), with the primary
    // endpoint in its place at the front.
    if (pathsCarryInformation(h.paths, h.address, h.port)) {
        Json paths = Json::array();
        for (const auto& p : h.accessPaths()) {
            paths.push_back(p.toJson());
        }
        d["paths"] = std::move(paths);
    }
    // Unset optionals are written as explicit nulls. structurallyEqual treats a null key like an
    // absent one, so this does not make two hosts differ.
    d["group_id"] = json::orNull(h.groupId);
    d["identity_id"] = json::orNull(h.identityId);
    d["username"] = json::orNull(h.username);
    d["password"] = json::orNull(h.password);
    d["ssh_key_id"] = json::orNull(h.sshKeyId);
    d["tags"] = textList(h.tags);
    d["persistence"] = name(h.persistence);
    d["terminal_palette_id"] = json::orNull(h.terminalPaletteId);
    d["startup_snippet_id"] = json::orNull(h.startupSnippetId);
    return d;
}

HostItem decodeHost(const Json& d)
{
    HostItem h;
    h.label = textOr(d, "label");
    h.address = textOr(d, "address");
    h.port = json::integer(d, "port").value_or(22);
    // Address and port must be read before this line, because they define the primary endpoint
    // that the paths are ordered by.
    h.paths = readHostPaths(json::find(d, "paths"), h.address, h.port);
    h.groupId = json::text(d, "group_id");
    h.identityId = json::text(d, "identity_id");
    h.username = json::text(d, "username");
    h.password = json::text(d, "password");
    h.sshKeyId = json::text(d, "ssh_key_id");
    h.tags = json::textList(d, "tags");
    // An unreadable or unknown persistence name falls back to automatic here, whereas a live
    // session falls back to tmux.
    h.persistence = json::member<SessionPersistence>(d, "persistence").value_or(SessionPersistence::automatic);
    h.terminalPaletteId = json::text(d, "terminal_palette_id");
    h.startupSnippetId = json::text(d, "startup_snippet_id");
    return h;
}

Json encodeGroup(const GroupItem& g)
{
    Json d = Json::object();
    d["label"] = g.label;
    d["parent_id"] = json::orNull(g.parentId);
    // Colour and sort order are left out when unset, not written as null like the parent id. The
    // decoder gets an empty optional from the missing key.
    if (g.color) {
        d["color"] = name(*g.color);
    }
    if (g.sortOrder) {
        d["sort_order"] = *g.sortOrder;
    }
    return d;
}

GroupItem decodeGroup(const Json& d)
{
    GroupItem g;
    g.label = textOr(d, "label");
    g.parentId = json::text(d, "parent_id");
    g.color = json::member<GroupColor>(d, "color");
    g.sortOrder = json::integer(d, "sort_order");
    return g;
}

Json encodeIdentity(const IdentityItem& i)
{
    // A braced list whose elements are all pairs starting with a string becomes a JSON object. An
    // element that breaks that shape would turn the whole list into an array.
    return Json{{"label", i.label},
                {"username", i.username},
                {"password", json::orNull(i.password)},
                {"ssh_key_id", json::orNull(i.sshKeyId)}};
}

IdentityItem decodeIdentity(const Json& d)
{
    IdentityItem i;
    i.label = textOr(d, "label");
    i.username = textOr(d, "username");
    i.password = json::text(d, "password");
    i.sshKeyId = json::text(d, "ssh_key_id");
    return i;
}

Json encodeSshKey(const SshKeyItem& k)
{
    return Json{{"label", k.label},
                {"algorithm", name(k.algorithm)},
                {"private_key", k.privateKey},
                {"passphrase", json::orNull(k.passphrase)},
                {"public_key", k.publicKey},
                {"fingerprint_sha256", k.fingerprintSha256},
                {"created_on_device", json::orNull(k.createdOnDevice)},
                {"comment", json::orNull(k.comment)}};
}

SshKeyItem decodeSshKey(const Json& d)
{
    SshKeyItem k;
    k.label = textOr(d, "label");
    // An algorithm name this program does not know is read as ed25519, and a later encode writes
    // that name in place of the stored one.
    k.algorithm = json::member<SshKeyAlgorithm>(d, "algorithm").value_or(SshKeyAlgorithm::ed25519);
    k.privateKey = textOr(d, "private_key");
    k.passphrase = json::text(d, "passphrase");
    k.publicKey = textOr(d, "public_key");
    k.fingerprintSha256 = textOr(d, "fingerprint_sha256");
    k.createdOnDevice = json::text(d, "created_on_device");
    k.comment = json::text(d, "comment");
    return k;
}

Json encodeSnippet(const SnippetItem& s)
{
    return Json{{"label", s.label}, {"script", s.script}, {"tags", textList(s.tags)}};
}

SnippetItem decodeSnippet(const Json& d)
{
    SnippetItem s;
    s.label = textOr(d, "label");
    s.script = textOr(d, "script");
    s.tags = json::textList(d, "tags");
    return s;
}

Json encodePortForward(const PortForwardItem& f)
{
    return Json{{"label", f.label},
                {"host_id", f.hostId},
                {"kind", name(f.kind)},
                {"bind_address", f.bindAddress},
                {"bind_port", f.bindPort},
                {"destination_address", json::orNull(f.destinationAddress)},
                {"destination_port", json::orNull(f.destinationPort)}};
}

PortForwardItem decodePortForward(const Json& d)
{
    PortForwardItem f;
    f.label = textOr(d, "label");
    f.hostId = textOr(d, "host_id");
    f.kind = json::member<PortForwardKind>(d, "kind").value_or(PortForwardKind::local);
    // A forward stored without a bind address listens on loopback, not on every interface.
    f.bindAddress = textOr(d, "bind_address", QStringLiteral("127.0.0.1"));
    f.bindPort = json::integer(d, "bind_port").value_or(0);
    // Both destination fields stay unset when missing, so callers must handle a forward that has
    // no destination.
    f.destinationAddress = json::text(d, "destination_address");
    f.destinationPort = json::integer(d, "destination_port");
    return f;
}

Json encodeKnownHost(const KnownHostItem& k)
{
    return Json{{"address", k.address},
                {"port", k.port},
                {"key_type", k.keyType},
                {"fingerprint_sha256", k.fingerprintSha256},
                {"first_seen_at", formatIsoUtc(k.firstSeenAt)}};
}

// The envelope time is passed in because it stands in for a missing "first_seen_at".
KnownHostItem decodeKnownHost(const Json& d, UtcTime updatedAt)
{
    KnownHostItem k;
    k.address = textOr(d, "address");
    k.port = json::integer(d, "port").value_or(22);
    k.keyType = textOr(d, "key_type");
    k.fingerprintSha256 = textOr(d, "fingerprint_sha256");
    k.firstSeenAt = json::time(d, "first_seen_at").value_or(updatedAt);
    return k;
}

Json encodeLiveSession(const LiveSessionItem& l)
{
    Json d = Json::object();
    d["host_id"] = l.hostId;
    d["session_id"] = l.sessionId;
    d["persistence"] = name(l.persistence);
    d["device_id"] = l.deviceId;
    d["device_name"] = l.deviceName;
    d["title"] = l.title;
    d["started_at"] = formatIsoUtc(l.startedAt);
    d["last_seen_at"] = formatIsoUtc(l.lastSeenAt);
    // An empty list is omitted, not written as []. structurallyEqual drops nulls but not empty
    // arrays, so writing [] would make the item differ from one stored without "links".
    if (!l.links.isEmpty()) {
        d["links"] = textList(l.links);
    }
    if (l.address) {
        d["address"] = *l.address;
    }
    if (l.detachedAt) {
        d["detached_at"] = formatIsoUtc(*l.detachedAt);
    }
    return d;
}

LiveSessionItem decodeLiveSession(const Json& d, UtcTime updatedAt)
{
    LiveSessionItem l;
    l.hostId = textOr(d, "host_id");
    l.sessionId = textOr(d, "session_id");
    // The one field here with no default: a missing id becomes an empty string, fails the name
    // check and rejects the whole item.
    if (!VaultItemCodec::isSessionName(l.sessionId)) {
        throw VaultException(VaultError::corrupted, QStringLiteral("invalid session id"));
    }
    l.persistence = json::member<SessionPersistence>(d, "persistence").value_or(SessionPersistence::tmux);
    l.deviceId = textOr(d, "device_id");
    l.deviceName = textOr(d, "device_name");
    l.title = textOr(d, "title");
    // Missing times take the envelope's time, and that is itself the epoch when the envelope
    // carries none.
    l.startedAt = json::time(d, "started_at").value_or(updatedAt);
    l.lastSeenAt = json::time(d, "last_seen_at").value_or(updatedAt);
    l.links = json::textList(d, "links");
    l.address = json::text(d, "address");
    l.detachedAt = json::time(d, "detached_at");
    return l;
}

Json encodeDevicePresence(const DevicePresenceItem& p)
{
    return Json{{"host_id", p.hostId},
                {"device_id", p.deviceId},
                {"device_name", p.deviceName},
                {"online", p.online},
                {"last_seen_at", formatIsoUtc(p.lastSeenAt)}};
}

DevicePresenceItem decodeDevicePresence(const Json& d, UtcTime updatedAt)
{
    DevicePresenceItem p;
    p.hostId = textOr(d, "host_id");
    p.deviceId = textOr(d, "device_id");
    p.deviceName = textOr(d, "device_name");
    // Online unless the data says false, while "tls" of a database connection is off unless the
    // data says true.
    p.online = json::trueUnlessFalse(d, "online");
    p.lastSeenAt = json::time(d, "last_seen_at").value_or(updatedAt);
    return p;
}

Json encodeDeviceKey(const DeviceKeyItem& k)
{
    return Json{{"device_id", k.deviceId},
                {"device_name", k.deviceName},
                {"public_key", k.publicKey},
                {"fingerprint_sha256", k.fingerprintSha256}};
}

DeviceKeyItem decodeDeviceKey(const Json& d)
{
    DeviceKeyItem k;
    k.deviceId = textOr(d, "device_id");
    k.deviceName = textOr(d, "device_name");
    k.publicKey = textOr(d, "public_key");
    k.fingerprintSha256 = textOr(d, "fingerprint_sha256");
    return k;
}

Json encodeAiCredential(const AiCredentialItem& c)
{
    return Json{{"provider", c.provider}, {"api_key", c.apiKey}, {"label", c.label}};
}

AiCredentialItem decodeAiCredential(const Json& d)
{
    AiCredentialItem c;
    c.provider = textOr(d, "provider");
    c.apiKey = textOr(d, "api_key");
    c.label = textOr(d, "label");
    return c;
}

Json encodeGithubAccount(const GithubAccountItem& g)
{
    return Json{{"login", g.login},
                {"token", g.token},
                {"name", json::orNull(g.name)},
                {"avatar_url", json::orNull(g.avatarUrl)}};
}

GithubAccountItem decodeGithubAccount(const Json& d)
{
    GithubAccountItem g;
    g.login = textOr(d, "login");
    g.token = textOr(d, "token");
    g.name = json::text(d, "name");
    g.avatarUrl = json::text(d, "avatar_url");
    return g;
}

Json encodeDbConnection(const DbConnectionItem& c)
{
    return Json{{"label", c.label},
                {"engine", name(c.engine)},
                {"host", c.host},
                {"port", c.port},
                {"username", c.username},
                {"password", c.password},
                {"database", json::orNull(c.database)},
                {"via_host_id", json::orNull(c.viaHostId)},
                {"tls", c.tls},
                {"tags", textList(c.tags)}};
}

DbConnectionItem decodeDbConnection(const Json& d)
{
    DbConnectionItem c;
    c.label = textOr(d, "label");
    // The engine has to be decoded before the port, since the default port depends on it. With
    // neither stored, the result is mysql on 3306; postgres without a port gives 5432.
    c.engine = json::member<DbEngine>(d, "engine").value_or(DbEngine::mysql);
    c.host = textOr(d, "host");
    c.port = json::integer(d, "port").value_or(c.engine == DbEngine::postgres ? 5432 : 3306);
    c.username = textOr(d, "username");
    c.password = textOr(d, "password");
    c.database = json::text(d, "database");
    c.viaHostId = json::text(d, "via_host_id");
    c.tls = json::trueOnly(d, "tls");
    c.tags = json::textList(d, "tags");
    return c;
}

// Sets the two fields every kind shares and wraps the concrete item in the variant. Decoders leave
// both unset, so a new kind should be returned through here unless it sets them itself, as
// decodeMachine does.
template <typename Kind>
VaultItem withCommon(Kind item, const QString& id, UtcTime updatedAt)
{
    item.id = id;
    item.updatedAt = updatedAt;
    return item;
}

// Structural data of an envelope: the top-level entries of "data" without "last_connected_at",
// null-valued keys and, for a host, paths that carry no information. Values are not copied, so
// deeply nested data cannot exhaust the stack.
std::map<std::string, const Json*> structuralData(const Json& envelope)
{
    // The map holds pointers into the envelope, so the envelope must outlive it and stay
    // unchanged.
    std::map<std::string, const Json*> out;
    const Json* data = json::find(envelope, "data");
    // Missing or non-object data gives an empty map, which makes such an envelope compare like one
    // with an empty object.
    if (data == nullptr || !data->is_object()) {
        return out;
    }
    for (const auto& [key, value] : data->items()) {
        // Connecting to a host is not an edit, so "last_connected_at" is ignored. Dropping nulls
        // makes {"group_id": null} equal to {}.
        if (key != "last_connected_at" && !value.is_null()) {
            out.emplace(key, &value);
        }
    }
    const Json* type = json::find(envelope, "type");
    // get_ref throws if the value is not a string, so the is_string() test must come first.
    const bool isHost = type != nullptr && type->is_string() && type->get_ref<const std::string&>() == "host";
    const auto paths = out.find("paths");
    if (isHost && paths != out.end() && paths->second->is_array()) {
        const auto list = usablePaths(*paths->second);
        const auto address = out.count("address") ? json::text(*data, "address") : std::nullopt;
        const auto port = out.count("port") ? json::integer(*data, "port") : std::nullopt;
        // The defaults match those of decodeHost: an empty address and port 22. With address
        // "db1", no port and a single unlabelled path db1:22, "paths" is dropped. An array without
        // one usable element is dropped as well.
        if (!pathsCarryInformation(list, address.value_or(QString()), port.value_or(22))) {
            out.erase(paths);
        }
    }
    return out;
}

// Deep equality where object key order does not matter. Iterative, so deeply nested hostile data
// cannot exhaust the stack.
bool deepEqual(const Json& a, const Json& b)
{
    // An explicit stack of pairs still to compare. The order of visiting does not matter, because
    // a single mismatch settles the answer.
    std::vector<std::pair<const Json*, const Json*>> pending{{&a, &b}};
    while (!pending.empty()) {
        const auto [x, y] = pending.back();
        pending.pop_back();
        if (x->is_object() && y->is_object()) {
            // With equal sizes, finding every key of x in y is enough to prove that the key sets
            // are the same; y needs no second pass.
            if (x->size() != y->size()) {
                return false;
            }
            for (const auto& [key, value] : x->items()) {
                const auto it = y->find(key);
                if (it == y->end()) {
                    return false;
                }
                pending.emplace_back(&value, &*it);
            }
        } else if (x->is_array() && y->is_array()) {
            if (x->size() != y->size()) {
                return false;
            }
            // Array elements are paired by position, so a reordered list such as "tags" counts as
            // a difference.
            for (std::size_t i = 0; i < x->size(); ++i) {
                pending.emplace_back(&(*x)[i], &(*y)[i]);
            }
        } else if (x->is_structured() || y->is_structured()) {
            // An object against an array, or a container against a plain value. Stopping here also
            // keeps the recursive == below away from nested data.
            return false;
        } else if (!(*x == *y)) {
            // Numbers compare by value across JSON number types, so 22 equals 22.0.
            return false;
        }
    }
    return true;
}


} // namespace

// The id is not part of the envelope. Callers must keep it beside the JSON and hand it back to
// decode.
Json VaultItemCodec::encode(const VaultItem& item)
{
    Json out = Json::object();
    out["type"] = typeName(itemType(item));
    out["data"] = encodeData(item);
    out["updated_at"] = formatIsoUtc(itemUpdatedAt(item));
    return out;
}

Json VaultItemCodec::encodeData(const VaultItem& item)
{
    // std::visit needs a call for each alternative of the variant, so a newly added item type does
    // not compile until it gets an encoder here.
    struct Encoder {
        Json operator()(const HostItem& i) const { return encodeHost(i); }
        Json operator()(const GroupItem& i) const { return encodeGroup(i); }
        Json operator()(const IdentityItem& i) const { return encodeIdentity(i); }
        Json operator()(const SshKeyItem& i) const { return encodeSshKey(i); }
        Json operator()(const SnippetItem& i) const { return encodeSnippet(i); }
        Json operator()(const PortForwardItem& i) const { return encodePortForward(i); }
        Json operator()(const KnownHostItem& i) const { return encodeKnownHost(i); }
        Json operator()(const SettingsItem& i) const { return settingsItemData(i); }
        Json operator()(const LiveSessionItem& i) const { return encodeLiveSession(i); }
        Json operator()(const DevicePresenceItem& i) const { return encodeDevicePresence(i); }
        Json operator()(const GithubAccountItem& i) const { return encodeGithubAccount(i); }
        Json operator()(const DeviceKeyItem& i) const { return encodeDeviceKey(i); }
        Json operator()(const AiCredentialItem& i) const { return encodeAiCredential(i); }
        Json operator()(const DbConnectionItem& i) const { return encodeDbConnection(i); }
        Json operator()(const CliMachineItem& i) const { return CliPolicyCodec::encodeMachine(i); }
    };
    return std::visit(Encoder{}, item);
}

// Failures come in two sorts: a value of the wrong JSON type goes to throwTypeError, while an
// absent, null or unknown type name is VaultError::corrupted. Absent or null "data" is accepted
// and decodes as an empty object, so most kinds then come out with defaults.
VaultItem VaultItemCodec::decode(const QString& id, const Json& envelope)
{
    if (!envelope.is_object()) {
        json::throwTypeError(std::string("an item envelope must be an object, not ") + envelope.type_name());
    }
    const Json* type = json::find(envelope, "type");
    std::optional<VaultItemType> kind;
    if (type != nullptr && !type->is_null()) {
        if (!type->is_string()) {
            json::throwTypeError(std::string("\"type\" must be a string, not ") + type->type_name());
        }
        kind = typeFromName(jsonString(*type));
    }
    if (!kind) {
        throw VaultException(VaultError::corrupted, QStringLiteral("unknown item type"));
    }
    // Static because `data` may point to it until decodeData returns, and one shared empty object
    // serves every call.
    static const Json kEmpty = Json::object();
    const Json* data = json::find(envelope, "data");
    if (data != nullptr && !data->is_null() && !data->is_object()) {
        json::throwTypeError(std::string("\"data\" must be an object, not ") + data->type_name());
    }
    if (data == nullptr || data->is_null()) {
        data = &kEmpty;
    }
    return decodeData(*kind, id, updatedAtOf(envelope), *data);
}

// Also the entry point for callers that hold the parts without an envelope. Kinds with timestamps
// of their own receive updatedAt twice: once as the fallback for those times and once as the
// item's own time.
VaultItem VaultItemCodec::decodeData(VaultItemType type, const QString& id, UtcTime updatedAt, const Json& data)
{
    switch (type) {
    case VaultItemType::host:
        return withCommon(decodeHost(data), id, updatedAt);
    case VaultItemType::group:
        return withCommon(decodeGroup(data), id, updatedAt);
    case VaultItemType::identity:
        return withCommon(decodeIdentity(data), id, updatedAt);
    case VaultItemType::sshKey:
        return withCommon(decodeSshKey(data), id, updatedAt);
    case VaultItemType::snippet:
        return withCommon(decodeSnippet(data), id, updatedAt);
    case VaultItemType::portForward:
        return withCommon(decodePortForward(data), id, updatedAt);
    case VaultItemType::knownHost:
        return withCommon(decodeKnownHost(data, updatedAt), id, updatedAt);
    case VaultItemType::settings:
        return withCommon(settingsItemFromData(data), id, updatedAt);
    case VaultItemType::liveSession:
        return withCommon(decodeLiveSession(data, updatedAt), id, updatedAt);
    case VaultItemType::devicePresence:
        return withCommon(decodeDevicePresence(data, updatedAt), id, updatedAt);
    case VaultItemType::githubAccount:
        return withCommon(decodeGithubAccount(data), id, updatedAt);
    case VaultItemType::deviceKey:
        return withCommon(decodeDeviceKey(data), id, updatedAt);
    case VaultItemType::aiCredential:
        return withCommon(decodeAiCredential(data), id, updatedAt);
    case VaultItemType::dbConnection:
        return withCommon(decodeDbConnection(data), id, updatedAt);
    // No withCommon here: decodeMachine takes the id and time itself and checks the nesting depth
    // before copying unknown values.
    case VaultItemType::cliMachine:
        return CliPolicyCodec::decodeMachine(id, updatedAt, data);
    }
    // Reached when `type` holds a value outside the cases above. Leaving out a default label lets
    // compilers warn about a new enum value that has no case.
    throw VaultException(VaultError::corrupted, QStringLiteral("unknown item type"));
}

QString VaultItemCodec::typeName(VaultItemType type)
{
    return enumNameQ(type);
}

std::optional<VaultItemType> VaultItemCodec::typeFromName(const QString& name)
{
    return enumFromName<VaultItemType>(name);
}

// An empty optional means the kind has no label at all; a kind that has one may still return an
// empty string. Callers that show the text must handle both.
std::optional<QString> VaultItemCodec::labelOf(const VaultItem& item)
{
    struct Labeller {
        std::optional<QString> operator()(const HostItem& i) const { return i.label; }
        std::optional<QString> operator()(const GroupItem& i) const { return i.label; }
        std::optional<QString> operator()(const IdentityItem& i) const { return i.label; }
        std::optional<QString> operator()(const SshKeyItem& i) const { return i.label; }
        std::optional<QString> operator()(const SnippetItem& i) const { return i.label; }
        std::optional<QString> operator()(const PortForwardItem& i) const { return i.label; }
        std::optional<QString> operator()(const DbConnectionItem& i) const { return i.label; }
        // Kinds without a label of their own offer their nearest display text: the login here and
        // the title for a live session.
        std::optional<QString> operator()(const GithubAccountItem& i) const { return i.login; }
        std::optional<QString> operator()(const LiveSessionItem& i) const { return i.title; }
        std::optional<QString> operator()(const AiCredentialItem& i) const
        {
            // An unnamed credential is shown by its provider, so the result is empty only when
            // both texts are.
            return i.label.isEmpty() ? i.provider : i.label;
        }
        std::optional<QString> operator()(const KnownHostItem&) const { return std::nullopt; }
        std::optional<QString> operator()(const SettingsItem&) const { return std::nullopt; }
        std::optional<QString> operator()(const DevicePresenceItem&) const { return std::nullopt; }
        std::optional<QString> operator()(const DeviceKeyItem&) const { return std::nullopt; }
        std::optional<QString> operator()(const CliMachineItem&) const { return std::nullopt; }
    };
    return std::visit(Labeller{}, item);
}

UtcTime VaultItemCodec::updatedAtOf(const Json& envelope)
{
    // An envelope without a readable time counts as dated at the epoch, which places it before
    // items with a later time.
    return json::time(envelope, "updated_at").value_or(epochUtc());
}

// Compares type and structural data, so two envelopes that differ just in "updated_at" are equal.
// It works on the raw JSON without decoding, and therefore a key unknown to the decoders still
// counts as a difference.
bool VaultItemCodec::structurallyEqual(const Json& a, const Json& b)
{
    const Json* typeA = json::find(a, "type");
    const Json* typeB = json::find(b, "type");
    // Stands in for a missing type, so an absent "type" equals a null one.
    const Json nullValue;
    if (!deepEqual(typeA != nullptr ? *typeA : nullValue, typeB != nullptr ? *typeB : nullValue)) {
        return false;
    }
    const auto dataA = structuralData(a);
    const auto dataB = structuralData(b);
    // The size test makes the one-way lookup below sufficient: a key present only in dataB would
    // change the count or leave a key of dataA unmatched.
    if (dataA.size() != dataB.size()) {
        return false;
    }
    for (const auto& [key, value] : dataA) {
        const auto other = dataB.find(key);
        if (other == dataB.end() || !deepEqual(*value, *other->second)) {
            return false;
        }
    }
    return true;
}

bool VaultItemCodec::isConflictCopy(const HostItem& host)
{
    // The qm:: qualifier is required. Unqualified, the name would find this member first and call
    // itself without end.
    return qm::isConflictCopy(host);
}

// Exactly 12 characters from a to z and 2 to 7. "abcdefgh2345" passes; upper case, the digits 0,
// 1, 8 and 9, and separators fail.
bool VaultItemCodec::isSessionName(const QString& text)
{
    if (text.size() != 12) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('2') && c <= QLatin1Char('7'));
    });
}

// Copies through JSON, so the result is normalised like a decoded item: duplicate host paths are
// dropped, for example. A live session whose id is not a valid session name makes this throw.
VaultItem VaultItemCopies::withIdAndLabel(const VaultItem& item, const QString& newId,
                                          const std::optional<QString>& newLabel)
{
    Json data = VaultItemCodec::encodeData(item);
    // Kinds whose data has no "label" key, such as a GitHub account, ignore the new label and
    // change just their id. Without the test, the assignment would add a stray key to the data.
    if (newLabel && data.contains("label")) {
        data["label"] = *newLabel;
    }
    return VaultItemCodec::decodeData(itemType(item), newId, itemUpdatedAt(item), data);
}

VaultItem VaultItemCopies::withUpdatedAt(const VaultItem& item, UtcTime updatedAt)
{
    // The encoder writes times such as "first_seen_at" explicitly, so the new updatedAt does not
    // leak into them through the decoders' fallbacks.
    return VaultItemCodec::decodeData(itemType(item), itemId(item), updatedAt, VaultItemCodec::encodeData(item));
}

} // namespace qm
