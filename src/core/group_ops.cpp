/*
 * Lists, creates, edits, orders and deletes the groups of a `VaultRepository`. Edits, renames and
 * recolours go through `storeEdit`, which passes the repository both the changed copy and the
 * group the edit started from; creating and reordering use `upsert` directly. The vault is held by
 * reference and must outlive each task, while the other arguments are taken by value so that they
 * survive suspension.
 */
#include "core/group_ops.h"

#include <algorithm>

namespace qm {

bool GroupOps::displaysBefore(const GroupItem& a, const GroupItem& b)
{
    // Groups with a `sortOrder` come before those without; equal or absent orders fall through to
    // the label, ignoring case. Order 1 "Zeta" thus precedes an unordered "alpha".
    if (a.sortOrder && b.sortOrder && *a.sortOrder != *b.sortOrder) {
        return *a.sortOrder < *b.sortOrder;
    }
    if (a.sortOrder.has_value() != b.sortOrder.has_value()) {
        return a.sortOrder.has_value();
    }
    return a.label.toLower() < b.label.toLower();
}

std::vector<GroupItem> GroupOps::sortedGroups(const VaultRepository& vault)
{
    std::vector<GroupItem> groups;
    for (const auto& g : vault.allOf<GroupItem>()) {
        groups.push_back(*g);
    }
    std::stable_sort(groups.begin(), groups.end(), &GroupOps::displaysBefore);
    return groups;
}

QCoro::Task<GroupItem> GroupOps::createGroup(VaultRepository& vault, QString label, std::optional<GroupColor> color)
{
    GroupItem group;
    group.id = vault.newId();
    group.updatedAt = nowUtc();
    group.label = label.trimmed();
    group.color = color;
    co_await vault.upsert(VaultItem(group));
    co_return group;
}

namespace {

QCoro::Task<GroupEdit> storeEdit(VaultRepository& vault, GroupItem group, GroupItem changed)
{
    QCoro::Task<EditSaveResult> saving = vault.saveEdit(VaultItem(changed), std::optional<VaultItem>(VaultItem(group)));
    const EditSaveResult found = co_await saving;
    GroupEdit out;
    // This is the copy that was submitted, not a fresh read from the vault. `found` is passed on
    // by `editGroup` only; renaming and recolouring return just the group.
    out.group = changed;
    out.found = found;
    co_return out;
}

} // namespace

QCoro::Task<GroupEdit> GroupOps::editGroup(VaultRepository& vault, GroupItem group, QString label,
                                           std::optional<GroupColor> color)
{
    // An empty `color` looks the same as one left out, as in `renameGroup`, so `clearColor` states
    // that the colour is to be removed.
    GroupItem changed =
        group.copyWith(nowUtc(), {.label = label.trimmed(), .color = color, .clearColor = !color.has_value()});
    return storeEdit(vault, std::move(group), std::move(changed));
}

QCoro::Task<GroupItem> GroupOps::renameGroup(VaultRepository& vault, GroupItem group, QString label)
{
    GroupItem changed = group.copyWith(nowUtc(), {.label = label.trimmed()});
    QCoro::Task<GroupEdit> storing = storeEdit(vault, std::move(group), std::move(changed));
    const GroupEdit edit = co_await storing;
    co_return edit.group;
}

QCoro::Task<GroupItem> GroupOps::recolorGroup(VaultRepository& vault, GroupItem group, std::optional<GroupColor> color)
{
    GroupItem changed = group.copyWith(nowUtc(), {.color = color, .clearColor = !color.has_value()});
    QCoro::Task<GroupEdit> storing = storeEdit(vault, std::move(group), std::move(changed));
    const GroupEdit edit = co_await storing;
    co_return edit.group;
}

QCoro::Task<> GroupOps::reorderGroups(VaultRepository& vault, std::vector<GroupItem> groups)
{
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const int index = static_cast<int>(i);
        // Writes only the groups whose position changed: stored orders 0, 2, 1 leave the first
        // alone and rewrite the others as 1 and 2. A group without an order differs from any index
        // and is written too.
        if (groups[i].sortOrder != index) {
            co_await vault.upsert(VaultItem(groups[i].copyWith(nowUtc(), {.sortOrder = index})));
        }
    }
}

QCoro::Task<int> GroupOps::deleteGroup(VaultRepository& vault, QString groupId)
{
    int written = 0;
    // Hosts are detached before the group is removed, so a failure part-way does not leave hosts
    // pointing at a deleted group. The result counts the hosts rewritten, not the group.
    for (const auto& host : vault.allOf<HostItem>()) {
        if (host->groupId == groupId) {
            co_await vault.upsert(VaultItem(host->copyWith({.updatedAt = nowUtc(), .clearGroup = true})));
            ++written;
        }
    }
    co_await vault.remove(groupId);
    co_return written;
}

} // namespace qm
