#pragma once

#include "core/contracts/vault_items.h"
#include "ui/kit/qm_menu.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace qm {

// The access path the user picked; none hands the choice back to the engine.
struct PathChoice {
    std::optional<HostPath> path;

    bool operator==(const PathChoice&) const = default;
};

// The entries of the path menu: the automatic entry first when asked for, then one per path. The
// path marked is the forced one, else the one in use; the automatic entry is marked when nothing
// is forced. The automatic entry's value is a reserved path no real path equals (empty address,
// port 0).
QmMenuItems<HostPath> pathMenuItems(const AppLocalizations& l10n, const std::optional<HostPath>& current,
                                    const std::optional<HostPath>& forced, const QList<HostPath>& paths,
                                    bool withAutomatic);

// Shows the menu at `globalPosition`; none when it was dismissed.
QCoro::Task<std::optional<PathChoice>> showPathMenu(QWidget* context, std::optional<HostPath> current,
                                                    std::optional<HostPath> forced, QList<HostPath> paths,
                                                    QPoint globalPosition, bool withAutomatic = false);

} // namespace qm
