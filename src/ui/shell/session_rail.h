#pragma once

// What the session rail lists and in which order: the open sessions filed by group, the kept
// sessions it shows beside the previous sessions, and the entries of its "+" menu.

#include "core/contracts/session_manager.h"
#include "core/contracts/vault_items.h"
#include "ui/state/remembered_sessions.h"
#include "ui/screens/common/handoff.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace qm {

class AppLocalizations;
class EditorSession;
using EditorSessionPtr = std::shared_ptr<EditorSession>;
namespace providers {
class ProviderContainer;
}

// What an editor session's close button does, from the list row `row`: closes the session (asking
// about unsaved tabs above the row's window) while it is still open.
std::function<void()> editorSessionCloser(providers::ProviderContainer& container, const EditorSessionPtr& session,
                                          QWidget* row);

inline const QString kRailLocalKey = QStringLiteral("__local");
inline const QString kRailDirectKey = QStringLiteral("__direct");

// "__local" for a terminal of this computer, "__direct" without a host, else the host's group;
// none for a host without a group, and for a host that is gone or names a group that no longer
// exists (such a session is listed as ungrouped, never dropped).
std::optional<QString> railGroupKey(const TerminalSession& session, const std::vector<HostItem>& hosts,
                                    const std::vector<GroupItem>& groups);

struct RailBlock {
    std::optional<QString> key;
    std::vector<TerminalSessionPtr> sessions; // in session-list order
    std::vector<EditorSessionPtr> editors;    // in editor-session order
};

// The blocks in rail order: the groups in `sortedGroups` order, then the ungrouped block, then
// "__direct", then "__local"; only the blocks some session is filed under. An editor session is
// filed with its terminal session, one of this computer under "__local".
std::vector<RailBlock> railBlocks(const std::vector<TerminalSessionPtr>& sessions, const std::vector<HostItem>& hosts,
                                  const std::vector<GroupItem>& sortedGroups,
                                  const std::vector<EditorSessionPtr>& editors = {});

// "Ungrouped", "Hosts", "Local" or the group's label.
QString railGroupLabel(const AppLocalizations& l10n, const std::optional<QString>& key,
                       const std::vector<GroupItem>& groups);

// The kept sessions without those already offered as previous sessions.
std::vector<KeptSession> shownKeptSessions(std::vector<KeptSession> kept, const RememberedList& previous);

// The values of the "+" menu in order: "connect", "local" (where local terminals exist), "editor",
// "editor_local" (where local folders can be edited).
QStringList railOpenMenuValues(bool localTerminalSupported, bool localEditorSupported);

} // namespace qm
