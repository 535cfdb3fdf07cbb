/*
 * Works out which item copies a machine should hold and how to get there. desired() walks a
 * policy, adds each host with the items it leans on, then snippets, and closes with a copy of the
 * policy itself; sourcesOf() copies a plain list of ids instead. Both go through copyOf(), which
 * refuses some kinds and strips the data. plan() then compares the resulting map with the stored
 * stamps, and with the server's id list if there is one, and yields uploads, deletions and the new
 * stamps.
 */
#include "relay/cli_copies.h"

#include "core/enum_names.h"
#include "vault/cli_policy_codec.h"
#include "vault/codecs.h"
#include "vault/vault_ids.h"

#include <QCryptographicHash>

#include <algorithm>
#include <set>

namespace qm {

namespace {

// What a machine does not need of a host or a group: display and per-device choices.
constexpr const char* kHostDropped[] = {"terminal_palette_id", "startup_snippet_id", "persistence"};
constexpr const char* kGroupDropped[] = {"parent_id", "color", "sort_order"};

// Copies the fields one by one, leaving out nulls and, for hosts and groups, the names in their
// drop list. Other kinds lose only their nulls. Data that is not an object gives an empty object,
// so the envelope always carries one.
Json strippedData(const Json& data, VaultItemType type)
{
    Json out = Json::object();
    if (!data.is_object()) {
        return out;
    }
    for (const auto& entry : data.items()) {
        // Named, not a structured binding: lambdas below capture it.
        const std::string& key = entry.key();
        const auto& value = entry.value();
        if (value.is_null()) {
            continue;
        }
        if (type == VaultItemType::host
            && std::any_of(std::begin(kHostDropped), std::end(kHostDropped), [&](const char* k) { return key == k; })) {
            continue;
        }
        if (type == VaultItemType::group
            && std::any_of(std::begin(kGroupDropped), std::end(kGroupDropped), [&](const char* k) { return key == k; })) {
            continue;
        }
        out[key] = value;
    }
    return out;
}

// An allow list: a kind added to the enum later falls to the default and is not copied until it is
// named here.
bool copied(VaultItemType type)
{
    switch (type) {
    case VaultItemType::host:
    case VaultItemType::group:
    case VaultItemType::sshKey:
    case VaultItemType::identity:
    case VaultItemType::knownHost:
    case VaultItemType::snippet:
        return true;
    default:
        return false;
    }
}

} // namespace

QString CliCopy::toString() const
{
    return QStringLiteral("CliCopy(") + type + QLatin1Char(' ') + id + QLatin1Char(')');
}

void CliCopyMap::add(CliCopy copy)
{
    // The first copy of an id wins and keeps its place; a later one is dropped, even if its stamp
    // differs.
    if (index_.contains(copy.id)) {
        return;
    }
    // The index entry comes first because the size before the push is the position the copy will
    // get, and because the move below may empty copy.id.
    index_.emplace(copy.id, copies_.size());
    copies_.push_back(std::move(copy));
}

std::optional<CliCopy> CliCopies::copyOf(const VaultItem& item)
{
    const VaultItemType type = itemType(item);
    if (!copied(type)) {
        return std::nullopt;
    }
    Json envelope = VaultItemCodec::encode(item);
    // Only the "data" part is stripped; the other envelope fields stay as the codec wrote them.
    envelope["data"] = strippedData(envelope["data"], type);
    CliCopy copy;
    copy.id = itemId(item);
    copy.type = VaultItemCodec::typeName(type);
    // The stamp is the item's update time, not a hash, so an edit that moves this time causes an
    // upload even if it touched only a dropped field.
    copy.stamp = formatIsoUtc(itemUpdatedAt(item));
    copy.envelope = std::move(envelope);
    return copy;
}

QString CliCopies::policyStamp(const Json& policyData)
{
    return QString::fromLatin1(QCryptographicHash::hash(dumpJson(policyData), QCryptographicHash::Sha256).toHex());
}

CliCopyMap CliCopies::desired(const Lookup& lookup, const std::vector<KnownHostItem>& knownHosts,
                              const QString& machineId, UtcTime now, const CliPolicyData& policy,
                              const CliScopes& scopes)
{
    CliCopyMap out;
    // Quietly passes over a null item, an id already chosen and a kind that copyOf() refuses, so
    // callers need not check.
    const auto add = [&](const VaultRepository::ItemPtr& item) {
        if (item && !out.contains(itemId(*item))) {
            if (auto copy = copyOf(*item)) {
                out.add(std::move(*copy));
            }
        }
    };
    // Returns the item even when it was already in the map, so a second host sharing an identity
    // still gets that identity followed to its key. The result is null for no id, an id the lookup
    // does not find, or an item of another kind.
    const auto addTyped = [&]<typename Kind>(const std::optional<QString>& id) {
        if (id) {
            if (auto item = lookup(*id); item && std::holds_alternative<Kind>(*item)) {
                add(item);
                return item;
            }
        }
        return VaultRepository::ItemPtr();
    };

    QStringList keptHosts;
    if (scopes.contains(CliScope::hosts)) {
        for (const QString& hostId : policy.hostIds) {
            const auto item = lookup(hostId);
            const auto* host = item ? std::get_if<HostItem>(item.get()) : nullptr;
            // An id that no longer leads to a host is left out of keptHosts too, so the policy
            // copy names no host that was not found.
            if (host == nullptr) {
                continue;
            }
            keptHosts << hostId;
            add(item);
            addTyped.operator()<GroupItem>(host->groupId);
            addTyped.operator()<SshKeyItem>(host->sshKeyId);
            // A host can reach a key directly or through its identity; both are added, and the map
            // keeps one copy if they are the same key.
            if (const auto identity = addTyped.operator()<IdentityItem>(host->identityId)) {
                addTyped.operator()<SshKeyItem>(std::get<IdentityItem>(*identity).sshKeyId);
            }
            const auto paths = host->accessPaths();
            for (const auto& known : knownHosts) {
                // Address and port must both match on the same path: a key pinned for port 22 does
                // not go along with a host reached on port 2222.
                const bool matches = std::any_of(paths.begin(), paths.end(), [&](const HostPath& p) {
                    return p.address == known.address && p.port == known.port;
                });
                if (matches && !out.contains(known.id)) {
                    if (auto copy = copyOf(VaultItem(known))) {
                        out.add(std::move(*copy));
                    }
                }
            }
        }
    }
    // Stays empty without the snippets scope, and then the policy copy lists no snippets either.
    QStringList keptSnippets;
    if (scopes.contains(CliScope::snippets)) {
        for (const QString& snippetId : policy.snippetIds) {
            const auto item = lookup(snippetId);
            if (item && std::holds_alternative<SnippetItem>(*item)) {
                keptSnippets << snippetId;
                add(item);
            }
        }
    }

    // Encodes the filtered id lists, not the policy as given, so a host that disappears also
    // changes the policy's stamp.
    const Json data = CliPolicyCodec::encodePolicy(
        machineId, policy.copyWith({.hostIds = keptHosts, .snippetIds = keptSnippets}));
    CliCopy policyCopy;
    policyCopy.id = VaultIds::cliPolicy(machineId);
    policyCopy.type = QStringLiteral("cli_policy");
    // Hashes the data alone. The "updated_at" below takes the current time, and hashing it would
    // make an unchanged policy look new at each call.
    policyCopy.stamp = policyStamp(data);
    policyCopy.envelope = Json::object();
    policyCopy.envelope["type"] = "cli_policy";
    policyCopy.envelope["data"] = data;
    policyCopy.envelope["updated_at"] = formatIsoUtc(now);
    out.add(std::move(policyCopy));
    return out;
}

// Takes the ids as they are, without following a host to its group or keys. Repeated ids, ids not
// found and refused kinds are skipped.
CliCopyMap CliCopies::sourcesOf(const Lookup& lookup, const QStringList& ids)
{
    CliCopyMap out;
    for (const QString& id : ids) {
        if (out.contains(id)) {
            continue;
        }
        if (const auto item = lookup(id)) {
            if (auto copy = copyOf(*item)) {
                out.add(std::move(*copy));
            }
        }
    }
    return out;
}

CliCopyPlan CliCopies::plan(const CliCopyMap& desired, const std::map<QString, QString>& storedStamps,
                            const std::optional<QStringList>& serverItemIds)
{
    CliCopyPlan plan;
    // No list and an empty list differ: without one the stamps alone decide, while an empty one
    // means the server holds nothing and every desired copy is uploaded.
    const std::set<QString> onServer = serverItemIds ? std::set<QString>(serverItemIds->begin(), serverItemIds->end())
                                                     : std::set<QString>{};
    for (const auto& copy : desired.list()) {
        const auto stored = storedStamps.find(copy.id);
        // With stored stamp "A" and desired stamp "A" the copy is fresh, unless a server list is
        // given and lacks the id; then it is uploaded again.
        const bool fresh = stored != storedStamps.end() && stored->second == copy.stamp
                           && (!serverItemIds || onServer.contains(copy.id));
        if (!fresh) {
            plan.upload.push_back(copy);
        }
        // Recorded for fresh copies as well, so the map describes the machine as it will be once
        // the whole plan is carried out.
        plan.stamps[copy.id] = copy.stamp;
    }
    // Joins ids from the stamps and from the server; the set keeps an id known to both from being
    // deleted twice.
    std::set<QString> gone;
    for (const auto& [id, stamp] : storedStamps) {
        if (!desired.contains(id)) {
            gone.insert(id);
        }
    }
    for (const QString& id : onServer) {
        if (!desired.contains(id)) {
            gone.insert(id);
        }
    }
    // std::set orders by QString's <, which compares UTF-16 code units: ascending text order.
    for (const QString& id : gone) {
        plan.deleteIds << id;
    }
    return plan;
}

} // namespace qm
