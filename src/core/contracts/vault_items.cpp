/*
 * Gives the vault item values their behaviour: edited copies, the ordered endpoints of a host, the
 * live sessions to show, and access to the fields common to all kinds. Nothing here changes its
 * input; edits return a new value, and time-based answers take the current time as an argument.
 * Both pathByKey and hasMultiplePaths build on accessPaths, so its ordering and merging rules
 * apply to them too.
 */
#include "core/contracts/vault_items.h"

#include "core/contracts/json_fields.h"

#include "core/contracts/copy_with.h"

#include <QHash>

#include <algorithm>

namespace qm {

using namespace std::chrono_literals;

// A kind added to the variant alone, or put before cliMachine in the enum alone, stops the build.
// Two earlier kinds in swapped order would still compile, so keep both lists in step by hand.
static_assert(std::variant_size_v<VaultItem> == 15);
static_assert(std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(VaultItemType::cliMachine), VaultItem>,
                             CliMachineItem>);

QString HostPath::key() const
{
    return address + QLatin1Char(':') + QString::number(port);
}

QString HostPath::toString() const
{
    QString out = QStringLiteral("HostPath(");
    if (!label.isEmpty()) {
        out += label + QStringLiteral(", ");
    }
    return out + key() + QLatin1Char(')');
}

Json HostPath::toJson() const
{
    return Json{{"label", label}, {"address", address}, {"port", port}};
}

std::optional<HostPath> HostPath::fromJson(const Json& value)
{
    const auto address = json::text(value, "address");
    if (!address || address->isEmpty()) {
        return std::nullopt;
    }
    return HostPath{json::text(value, "label").value_or(QString()), *address, json::integer(value, "port").value_or(22)};
}

// Hashes the label because equality compares it. Two labels for one endpoint are thus separate
// hash entries, although sameEndpoint treats them as one.
size_t qHash(const HostPath& path, size_t seed) noexcept
{
    return qHashMulti(seed, path.label, path.address, path.port);
}

size_t qHash(const EditorFavorite& favorite, size_t seed) noexcept
{
    return qHashMulti(seed, favorite.hostId, favorite.path);
}

std::vector<HostPath> HostItem::accessPaths() const
{
    const HostPath primary{QString(), address, port};
    if (paths.empty()) {
        return {primary};
    }
    // The stored order already starts with the primary endpoint, so the list is returned
    // unchanged.
    if (paths.front().sameEndpoint(primary)) {
        return paths;
    }
    std::vector<HostPath> out;
    const auto first = std::find_if(paths.begin(), paths.end(), [&](const HostPath& p) { return p.sameEndpoint(primary); });
    out.push_back(first != paths.end() ? *first : primary);
    for (const auto& p : paths) {
        if (!p.sameEndpoint(primary)) {
            out.push_back(p);
        }
    }
    return out;
}

std::optional<HostPath> HostItem::pathByKey(const QString& key) const
{
    // Searches accessPaths rather than paths, so the primary endpoint is found even when it is not
    // in the stored list.
    for (const auto& p : accessPaths()) {
        if (p.key() == key) {
            return p;
        }
    }
    return std::nullopt;
}

HostItem HostItem::copyWith(const HostItemChanges& c) const
{
    HostItem out = *this;
    detail::applyIf(out.id, c.id);
    detail::applyIf(out.updatedAt, c.updatedAt);
    detail::applyIf(out.label, c.label);
    detail::applyIf(out.address, c.address);
    detail::applyIf(out.port, c.port);
    detail::applyIf(out.paths, c.paths);
    detail::applyIf(out.groupId, c.groupId);
    // An empty groupId in the changes means "keep", so removal needs its own flag. It runs after
    // the assignment, which makes it win when both are given.
    if (c.clearGroup) {
        out.groupId.reset();
    }
    detail::applyIf(out.username, c.username);
    detail::applyIf(out.sshKeyId, c.sshKeyId);
    if (c.clearSshKey) {
        out.sshKeyId.reset();
    }
    detail::applyIf(out.persistence, c.persistence);
    detail::applyIf(out.lastConnectedAt, c.lastConnectedAt);
    return out;
}

GroupItem GroupItem::copyWith(UtcTime newUpdatedAt, const GroupItemChanges& c) const
{
    GroupItem out = *this;
    out.updatedAt = newUpdatedAt;
    detail::applyIf(out.label, c.label);
    detail::applyIf(out.color, c.color);
    if (c.clearColor) {
        out.color.reset();
    }
    detail::applyIf(out.sortOrder, c.sortOrder);
    return out;
}

SettingsItem SettingsItem::copyWith(QuickUnlockMode mode, std::optional<UtcTime> newUpdatedAt) const
{
    SettingsItem out = *this;
    out.quickUnlockMode = mode;
    detail::applyIf(out.updatedAt, newUpdatedAt);
    return out;
}

std::vector<LiveSessionItem> LiveSessionItem::visible(const std::vector<LiveSessionItem>& items, UtcTime now)
{
    std::vector<LiveSessionItem> kept;
    // Holds positions in kept, not pointers, because push_back may move the elements. Sorting has
    // to wait until the loop is done, or these positions would point at other sessions.
    QHash<QString, std::size_t> indexByKey;
    for (const auto& item : items) {
        // Exactly 30 minutes still counts as recent. A detached session passes at any age.
        if (!item.detachedAt && now - item.lastSeenAt > 30min) {
            continue;
        }
        // The separator keeps ids from running together: "a" with "bc" and "ab" with "c" stay
        // distinct.
        const QString key = item.deviceId + QLatin1Char('|') + item.sessionId;
        const auto it = indexByKey.constFind(key);
        if (it == indexByKey.constEnd()) {
            indexByKey.insert(key, kept.size());
            kept.push_back(item);
        } else if (item.lastSeenAt > kept[*it].lastSeenAt) {
            // Replaces in place so the stored position stays right. On equal heartbeats the first
            // item seen remains.
            kept[*it] = item;
        }
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const LiveSessionItem& a, const LiveSessionItem& b) { return a.lastSeenAt > b.lastSeenAt; });
    return kept;
}

bool DevicePresenceItem::isStale(UtcTime now) const
{
    // Exactly 150 s is still fresh; a heartbeat ahead of now gives a negative age and is fresh
    // too.
    return now - lastSeenAt > 150s;
}

CliMachineItem CliMachineItem::copyWith(const CliMachineItemChanges& c) const
{
    CliMachineItem out = *this;
    detail::applyIf(out.name, c.name);
    detail::applyIf(out.policy, c.policy);
    detail::applyIf(out.policyKnown, c.policyKnown);
    detail::applyIf(out.copies, c.copies);
    detail::applyIf(out.updatedAt, c.updatedAt);
    return out;
}

QString CliMachineItem::toString() const
{
    // Leaves out machineKey, which is a secret, so this text can be logged without it.
    return QStringLiteral("CliMachineItem(") + machineId + QStringLiteral(", key: redacted)");
}

const QString& itemId(const VaultItem& item)
{
    // The explicit reference return type matters: without it the lambda would return a copy and
    // the caller a dangling reference. The result lives only as long as the item.
    return std::visit([](const auto& k) -> const QString& { return k.id; }, item);
}

UtcTime itemUpdatedAt(const VaultItem& item)
{
    return std::visit([](const auto& k) { return k.updatedAt; }, item);
}

VaultItemType itemType(const VaultItem& item)
{
    // decay_t strips the const reference so that kType can be named. A new kind must declare
    // kType, id and updatedAt for these three visitors to compile.
    return std::visit([](const auto& k) { return std::decay_t<decltype(k)>::kType; }, item);
}

} // namespace qm
