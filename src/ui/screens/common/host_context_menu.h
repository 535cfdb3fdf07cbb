#pragma once

#include "core/contracts/vault_items.h"
#include "core/contracts/vault_repository.h"
#include "core/enum_names.h"
#include "core/utc_time.h"
#include "ui/kit/qm_menu.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace qm {

enum class HostMenuAction {
    keepConflict,
    deleteConflict,
    connect,
    connectVia,
    newSession,
    linkToSession,
    edit,
    duplicate,
    moveToGroup,
    copyCommand,
    delete_,  // printed "delete"
};

// "HostMenuAction.connect" and so on.
QString toString(HostMenuAction action);

// What the host menu reaches beyond the vault: the shell's session actions, the session links and
// the library's group editor. A missing function leaves that step out.
struct HostMenuServices {
    std::shared_ptr<VaultRepository> vault;
    // Focuses an open session of the host or opens one (through `viaPath`, or a new one).
    std::function<void(const QString& hostId, std::optional<HostPath> viaPath, bool forceNew)> focusOrOpenHostSession;
    // The path in use and the forced path of the host's open session; none and none without one.
    std::function<std::pair<std::optional<HostPath>, std::optional<HostPath>>(const QString& hostId)> sessionPaths;
    // Whether there is a connected current session the host can be linked into, and linking it.
    std::function<bool()> hasLinkableSession;
    std::function<void(const HostItem&)> linkHostToCurrentSession;
    // Opens the editor of a new group; the new group's id, or none when cancelled.
    std::function<QCoro::Task<std::optional<QString>>(QWidget*)> createGroup;
    std::function<UtcTime()> clock = nowUtc;
};

// The entries of the menu, conflict entries first for a conflict copy.
QmMenuItems<HostMenuAction> hostMenuItems(const AppLocalizations& l10n, const HostItem& host, bool linkable);

// The equivalent ssh command. User and address are checked: a word outside a conservative set of
// characters is single-quoted, and a target that would read as an option (starting with "-") is
// refused with none, so that a pasted command can never run more than ssh.
std::optional<QString> sshCommandFor(const HostItem& host, const IdentityItem* identity);

// Puts the host's ssh command on the clipboard (with the user of its identity, read from `vault`)
// and toasts it while `context` is shown; nothing when the target is refused.
QCoro::Task<void> copySshCommand(QWidget* context, const VaultRepository& vault, HostItem host);

// A copy of the host with a new update time; `groupId` given as none clears the group, not given
// keeps it.
HostItem hostWith(const HostItem& host, UtcTime updatedAt, std::optional<std::optional<QString>> groupId = std::nullopt,
                  std::optional<QString> id = std::nullopt, std::optional<QString> label = std::nullopt);

// Shows the host's menu at `globalPosition` and carries out the choice; the chosen action, or none
// when the menu was dismissed or `context` went away. Vault errors propagate.
QCoro::Task<std::optional<HostMenuAction>> showHostContextMenu(QWidget* context, HostMenuServices services,
                                                               HostItem host, QPoint globalPosition,
                                                               std::function<void(const HostItem&)> onDuplicated,
                                                               std::function<void(const HostItem&)> onEdit);

// Carries out one action, as the menu does after a pick.
QCoro::Task<void> runHostMenuAction(QWidget* context, HostMenuServices services, HostItem host, QPoint globalPosition,
                                    HostMenuAction action, std::function<void(const HostItem&)> onDuplicated,
                                    std::function<void(const HostItem&)> onEdit);

} // namespace qm

QM_ENUM_NAMES(qm::HostMenuAction, {qm::HostMenuAction::keepConflict, "keepConflict"},
              {qm::HostMenuAction::deleteConflict, "deleteConflict"}, {qm::HostMenuAction::connect, "connect"},
              {qm::HostMenuAction::connectVia, "connectVia"}, {qm::HostMenuAction::newSession, "newSession"},
              {qm::HostMenuAction::linkToSession, "linkToSession"}, {qm::HostMenuAction::edit, "edit"},
              {qm::HostMenuAction::duplicate, "duplicate"}, {qm::HostMenuAction::moveToGroup, "moveToGroup"},
              {qm::HostMenuAction::copyCommand, "copyCommand"}, {qm::HostMenuAction::delete_, "delete"});
