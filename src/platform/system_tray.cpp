/*
 * Plays the tray for tests, dropping clicks on unknown, disabled or separator entries.
 */
#include "platform/system_tray.h"

namespace qm {

void FakeSystemTray::setIcon(const QString& path)
{
    iconPath = path;
}

QList<int> FakeSystemTray::setContextMenu(const QList<TrayMenuItem>& items)
{
    menu = items;
    menuIds.clear();
    for (qsizetype i = 0; i < items.size(); ++i) {
        // Ids run on across menus: two menus of two entries get 1, 2 and then 3, 4, so an old id
        // matches nothing.
        menuIds.append(nextId_++);
    }
    return menuIds;
}

void FakeSystemTray::clickItem(int id)
{
    const auto index = menuIds.indexOf(id);
    if (index < 0) {
        return;
    }
    const auto& item = menu.at(index);
    if (item.separator || !item.enabled) {
        return;
    }
    Q_EMIT menuItemClicked(id, item.key);
}

} // namespace qm
