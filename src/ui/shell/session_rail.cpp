/*
 * Decides what the rail shows from the lists passed in, keeping no state of its own. railGroupKey
 * files one terminal session under a key, railBlocks collects sessions and editors key by key in
 * display order, and railGroupLabel turns a key into its heading. They share one convention: an
 * empty key means ungrouped, and two reserved strings stand beside the group ids. The close
 * callback for editor sessions is the one function here that acts on a session.
 */
#include "ui/shell/session_rail.h"

#include "l10n/generated/app_localizations.h"
#include "ui/screens/editor/editor_entry_points.h"
#include "ui/screens/editor/editor_providers.h"

#include <QPointer>
#include <QWidget>

#include <QSet>

#include <algorithm>

namespace qm {

std::function<void()> editorSessionCloser(providers::ProviderContainer& container, const EditorSessionPtr& session,
                                          QWidget* row)
{
    // The callback keeps neither the session nor the row alive: once the session is gone a press
    // does nothing, and once the row is gone the close runs without a window. The container is
    // held by plain pointer and must outlive the callback.
    std::weak_ptr<EditorSession> weak = session;
    QPointer<QWidget> self = row;
    providers::ProviderContainer* ref = &container;
    return [ref, weak, self] {
        if (const EditorSessionPtr s = weak.lock()) {
            closeEditorSession(self ? self->window() : nullptr, *ref, s);
        }
    };
}

std::optional<QString> railGroupKey(const TerminalSession& session, const std::vector<HostItem>& hosts,
                                    const std::vector<GroupItem>& groups)
{
    // Tested before the host id, so a local terminal gets its own key whatever hostId() returns.
    if (dynamic_cast<const LocalTerminalSession*>(&session) != nullptr) {
        return kRailLocalKey;
    }
    const std::optional<QString> hostId = session.hostId();
    if (!hostId) {
        return kRailDirectKey;
    }
    const auto host = std::find_if(hosts.begin(), hosts.end(), [&](const HostItem& h) { return h.id == *hostId; });
    if (host == hosts.end() || !host->groupId) {
        return std::nullopt;
    }
    const bool groupExists =
        std::any_of(groups.begin(), groups.end(), [&](const GroupItem& g) { return g.id == *host->groupId; });
    return groupExists ? host->groupId : std::nullopt;
}

std::vector<RailBlock> railBlocks(const std::vector<TerminalSessionPtr>& sessions, const std::vector<HostItem>& hosts,
                                  const std::vector<GroupItem>& sortedGroups, const std::vector<EditorSessionPtr>& editors)
{
    // For groups A and B the order is A, B, empty, "__direct", "__local". railGroupKey checks
    // group ids against this same list, so each key it returns occurs here and no session is lost.
    std::vector<std::optional<QString>> order;
    for (const GroupItem& group : sortedGroups) {
        order.emplace_back(group.id);
    }
    order.emplace_back(std::nullopt);
    order.emplace_back(kRailDirectKey);
    order.emplace_back(kRailLocalKey);

    std::vector<RailBlock> blocks;
    for (const std::optional<QString>& key : order) {
        RailBlock block{key, {}, {}};
        for (const TerminalSessionPtr& session : sessions) {
            // Two empty optionals compare equal, which is how the ungrouped block gathers its
            // sessions.
            if (railGroupKey(*session, hosts, sortedGroups) == key) {
                block.sessions.push_back(session);
            }
        }
        for (const EditorSessionPtr& editor : editors) {
            const std::optional<QString> editorKey =
                editor->terminal() ? railGroupKey(*editor->terminal(), hosts, sortedGroups) : std::optional(kRailLocalKey);
            if (editorKey == key) {
                block.editors.push_back(editor);
            }
        }
        if (!block.sessions.empty() || !block.editors.empty()) {
            blocks.push_back(std::move(block));
        }
    }
    return blocks;
}

QString railGroupLabel(const AppLocalizations& l10n, const std::optional<QString>& key, const std::vector<GroupItem>& groups)
{
    if (!key) {
        return l10n.ungrouped();
    }
    if (*key == kRailDirectKey) {
        return l10n.sectionHosts();
    }
    if (*key == kRailLocalKey) {
        return l10n.railLocalGroup();
    }
    const auto group = std::find_if(groups.begin(), groups.end(), [&](const GroupItem& g) { return g.id == *key; });
    return group == groups.end() ? l10n.ungrouped() : group->label;
}

std::vector<KeptSession> shownKeptSessions(std::vector<KeptSession> kept, const RememberedList& previous)
{
    // Previous entries without a session id cannot match a kept session, so they hide nothing.
    QSet<QString> offered;
    for (const RememberedSession& entry : previous) {
        if (entry.session) {
            offered.insert(*entry.session);
        }
    }
    std::erase_if(kept, [&](const KeptSession& k) { return offered.contains(k.item.sessionId); });
    return kept;
}

QStringList railOpenMenuValues(bool localTerminalSupported, bool localEditorSupported)
{
    QStringList values{QStringLiteral("connect")};
    if (localTerminalSupported) {
        values.append(QStringLiteral("local"));
    }
    values.append(QStringLiteral("editor"));
    if (localEditorSupported) {
        values.append(QStringLiteral("editor_local"));
    }
    return values;
}

} // namespace qm
