/*
 * Builds the menu of a host's access paths and translates the picked entry into a PathChoice. The
 * automatic entry travels through the menu as a reserved HostPath, which showPathMenu() turns back
 * into a choice without a path.
 */
#include "ui/screens/common/path_menu.h"

#include "ui/kit/link_status_text.h"
#include "ui/kit/qm_kit.h"

namespace qm {
namespace {

// Port 0 with empty texts; building the entry and recognising the pick both go through here, so
// the two must agree.
HostPath automaticPath()
{
    return HostPath{QString(), QString(), 0};
}

// Unmarked entries keep the room of the check mark so that the labels line up.
QmIcon noMark()
{
    static const QmIcon icon([](QPainter&, const QRectF&, const QColor&) {});
    return icon;
}

} // namespace

QmMenuItems<HostPath> pathMenuItems(const AppLocalizations& l10n, const std::optional<HostPath>& current,
                                    const std::optional<HostPath>& forced, const QList<HostPath>& paths,
                                    bool withAutomatic)
{
    QmMenuItems<HostPath> items;
    if (withAutomatic) {
        QmMenuEntry automatic;
        automatic.label = l10n.pathAutomatic();
        automatic.icon = forced ? noMark() : QmIcons::check();
        items.append(QmMenuItem<HostPath>{automaticPath(), automatic});
        items.append(std::nullopt);
    }
    // With A in use and B forced, B gets the mark. With neither set, no path is marked.
    const std::optional<HostPath>& reference = forced ? forced : current;
    for (const HostPath& path : paths) {
        QmMenuEntry e;
        e.label = pathDisplayName(path);
        e.icon = reference && reference->sameEndpoint(path) ? QmIcons::check() : noMark();
        // A labelled path also shows its key, in the place of a shortcut.
        if (!path.label.trimmed().isEmpty()) {
            e.shortcut = path.key();
        }
        items.append(QmMenuItem<HostPath>{path, e});
    }
    return items;
}

QCoro::Task<std::optional<PathChoice>> showPathMenu(QWidget* context, std::optional<HostPath> current,
                                                    std::optional<HostPath> forced, QList<HostPath> paths,
                                                    QPoint globalPosition, bool withAutomatic)
{
    const QmMenuItems<HostPath> items = pathMenuItems(kitL10n(context), current, forced, paths, withAutomatic);
    const std::optional<HostPath> picked = co_await showQmMenu<HostPath>(context, items, globalPosition);
    if (!picked) {
        co_return std::nullopt;
    }
    // An empty PathChoice means automatic was picked, whereas the empty optional above means
    // nothing was picked.
    if (*picked == automaticPath()) {
        co_return PathChoice{std::nullopt};
    }
    co_return PathChoice{*picked};
}

} // namespace qm
