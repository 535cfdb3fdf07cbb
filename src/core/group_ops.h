#pragma once

// Operations on host groups, over any vault repository. Every change is an upsert of a whole
// item with a fresh update time, which sync then carries to the other devices.

#include "core/contracts/vault_items.h"
#include "core/contracts/vault_repository.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <vector>

namespace qm {

// A group as an edit stored it, and what the save found.
struct GroupEdit {
    GroupItem group;
    EditSaveResult found;
};

class GroupOps {
public:
    // Every group in display order: by sort order, groups without one after those with one, then
    // by lower-cased label.
    static std::vector<GroupItem> sortedGroups(const VaultRepository& vault);
    // Display order of two groups.
    static bool displaysBefore(const GroupItem& a, const GroupItem& b);

    // Labels are trimmed; an empty label is not refused here.
    static QCoro::Task<GroupItem> createGroup(VaultRepository& vault, QString label,
                                              std::optional<GroupColor> color = std::nullopt);
    // The edits below start from `group` as it was read: a version stored meanwhile (another
    // device's) is kept as a conflict copy rather than written over.
    // A new label and colour in one save; no colour makes the group colourless.
    static QCoro::Task<GroupEdit> editGroup(VaultRepository& vault, GroupItem group, QString label,
                                            std::optional<GroupColor> color);
    static QCoro::Task<GroupItem> renameGroup(VaultRepository& vault, GroupItem group, QString label);
    // No colour makes the group colourless.
    static QCoro::Task<GroupItem> recolorGroup(VaultRepository& vault, GroupItem group, std::optional<GroupColor> color);
    // Stores the list's order as sort orders 0, 1, …; groups already at their index are not written.
    static QCoro::Task<> reorderGroups(VaultRepository& vault, std::vector<GroupItem> groups);
    // Takes every host out of the group, then deletes it; returns the number of hosts written.
    // Child groups naming it as parent are left alone.
    static QCoro::Task<int> deleteGroup(VaultRepository& vault, QString groupId);
};

} // namespace qm
