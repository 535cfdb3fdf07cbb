#pragma once

// The links menu of a session: one entry per linked target (revoke it), revoke all, link more.

#include "core/contracts/session_manager.h"
#include "core/contracts/session_records.h"
#include "l10n/generated/app_localizations.h"
#include "providers/provider.h"
#include "ui/kit/qm_menu.h"

#include <QCoro/QCoroTask>
#include <QPoint>
#include <QWidget>

#include <optional>
#include <vector>

namespace qm {

// The state of one target as the menu words it, with the link's expiry in local time.
QString linkTargetStateText(const AppLocalizations& l10n, const SessionLink& link, const SessionLinkTarget& target);

// What a menu entry does.
struct LinksMenuChoice {
    enum class Action { revoke, all, link, noop };
    Action action = Action::noop;
    QString alias;
    std::optional<SessionLink> link;
};

QmMenuItems<LinksMenuChoice> linksMenuItems(const AppLocalizations& l10n, const std::vector<SessionLink>& links);

// Opens the menu at `globalPosition` and runs the pick through the session linker.
QCoro::Task<> showLinksMenu(QWidget* context, providers::ProviderContainer& ref, TerminalSessionPtr session,
                            QPoint globalPosition);

} // namespace qm
