/*
 * Turns a session's links into menu entries and carries out the one picked. `linksMenuItems` puts
 * into each entry a choice that holds all the later step needs, so `showLinksMenu` can act on the
 * pick without looking the target up again. The menu, the linker calls and the link sheet are all
 * awaited, so the widget that opened the menu may be gone when one of them returns.
 */
#include "ui/screens/session/links_menu.h"

#include "ui/state/providers.h"
#include "ui/screens/session/session_link_sheet.h"
#include "ui/kit/format.h"
#include "ui/kit/qm_kit.h"

#include <QPointer>

namespace qm {

// The expiry belongs to the link, so targets of one link show the same time.
QString linkTargetStateText(const AppLocalizations& l10n, const SessionLink& link, const SessionLinkTarget& target)
{
    switch (target.state) {
    case SessionLinkState::provisioning:
        return l10n.linkStateProvisioning();
    case SessionLinkState::active:
        return l10n.linkStateActive(hourMinuteOf(link.expiresAt));
    case SessionLinkState::revoking:
        return l10n.linkStateRevoking();
    case SessionLinkState::revoked:
        return l10n.linkStateRevoked();
    case SessionLinkState::failed:
        break;
    }
    // A failed revocation is worded apart from other failures and names the expiry, as a failed
    // target can be one that was linked before.
    if (target.errorCode == QStringLiteral("revoke_failed")) {
        return l10n.linkStateRevokeFailed(hourMinuteOf(link.expiresAt));
    }
    return l10n.linkStateFailed(sessionLinkReasonText(l10n, target.errorCode));
}

// The entry for linking more is added in every case, so the menu is never empty. One active and
// one revoked target give five items: two targets, the empty one, revoke all and link more.
QmMenuItems<LinksMenuChoice> linksMenuItems(const AppLocalizations& l10n, const std::vector<SessionLink>& links)
{
    QmMenuItems<LinksMenuChoice> items;
    bool anyActive = false;
    for (const SessionLink& link : links) {
        for (const SessionLinkTarget& target : link.targets) {
            QmMenuEntry entry;
            entry.label = target.alias + QStringLiteral(" · ") + linkTargetStateText(l10n, link, target);
            if (target.hostKeyUnpinned) {
                entry.label += QStringLiteral(" · ") + l10n.linkHostKeyUnpinned();
            }
            switch (target.state) {
            case SessionLinkState::active:
                entry.icon = target.mechanism == LinkMechanism::agent ? LinkIcons::agentKey() : LinkIcons::ephemeralKey();
                anyActive = true;
                break;
            case SessionLinkState::provisioning:
            case SessionLinkState::revoking:
                entry.icon = LinkIcons::hourglass();
                break;
            case SessionLinkState::revoked:
                entry.icon = LinkIcons::brokenLink();
                break;
            case SessionLinkState::failed:
                entry.icon = LinkIcons::error();
                entry.danger = true;
                break;
            }
            // A failed revocation can be tried again from its entry. The other entries only
            // inform: picking one yields `noop`.
            const bool revocable =
                target.state == SessionLinkState::active || target.errorCode == QStringLiteral("revoke_failed");
            // The choice holds its own copy of the link, so it stays usable if the session's list
            // changes while the menu is open.
            LinksMenuChoice choice{revocable ? LinksMenuChoice::Action::revoke : LinksMenuChoice::Action::noop,
                                   target.alias, link};
            items.append(QmMenuItem<LinksMenuChoice>{choice, entry});
        }
    }
    if (!items.isEmpty()) {
        // An empty item parts the targets from the actions, and is left out when no target stands
        // above it.
        items.append(std::nullopt);
    }
    // Needs at least one active target; targets still being installed or whose revocation failed
    // do not bring this entry up.
    if (anyActive) {
        QmMenuEntry all;
        all.label = l10n.linkMenuRevokeAll();
        all.icon = LinkIcons::brokenLink();
        all.danger = true;
        items.append(QmMenuItem<LinksMenuChoice>{LinksMenuChoice{LinksMenuChoice::Action::all, {}, std::nullopt}, all});
    }
    QmMenuEntry more;
    more.label = l10n.actionLink();
    more.icon = LinkIcons::addLink();
    items.append(QmMenuItem<LinksMenuChoice>{LinksMenuChoice{LinksMenuChoice::Action::link, {}, std::nullopt}, more});
    return items;
}

// `session` is taken by value and so lives as long as the coroutine. `ref` is a reference, and the
// caller must keep the container alive until the task ends.
QCoro::Task<> showLinksMenu(QWidget* context, providers::ProviderContainer& ref, TerminalSessionPtr session,
                            QPoint globalPosition)
{
    if (!session) {
        co_return;
    }
    // Has to be set up before the first await; afterwards the raw `context` may dangle, and only
    // `guard` tells.
    QPointer<QWidget> guard(context);
    const QmMenuItems<LinksMenuChoice> items = linksMenuItems(kitL10n(context), session->links().value());
    const std::optional<LinksMenuChoice> picked = co_await showQmMenu<LinksMenuChoice>(context, items, globalPosition);
    const std::shared_ptr<SessionLinker> linker = guard ? ref.read(sessionLinkerProvider) : nullptr;
    if (!picked || !guard || !linker) {
        co_return;
    }
    switch (picked->action) {
    case LinksMenuChoice::Action::revoke:
        // Reading `link` unchecked relies on `linksMenuItems`, which fills it in for each target
        // entry. Any new entry with this action must do so too.
        co_await linker->revoke(picked->link->id, session, picked->alias);
        break;
    case LinksMenuChoice::Action::all: {
        // Read anew after the menu has closed, so links made meanwhile are included. It is a copy
        // because revoking can change the session's list while the loop is suspended.
        const std::vector<SessionLink> links = session->links().value();
        for (const SessionLink& link : links) {
            if (link.hasActiveTargets()) {
                // Links are revoked one after another, each with no alias where a single entry
                // passes its own.
                co_await linker->revoke(link.id, session, std::nullopt);
            }
        }
        break;
    }
    case LinksMenuChoice::Action::link: {
        const std::optional<SessionLink> made = co_await showLinkSheet(guard, ref, session);
        Q_UNUSED(made);
        break;
    }
    case LinksMenuChoice::Action::noop:
        break;
    }
}

} // namespace qm
