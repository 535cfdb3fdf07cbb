/*
 * Shows a tray icon with a menu and reports clicks on both as signals. The icon object is made on
 * the first request that isn't held back, while the menu exists from construction, so entries and
 * tooltip can be set earlier. A held request waits in one slot, where a later one replaces it,
 * until release shows it or destroy clears it.
 */
#include "ui/kit/platform/qt_system_tray.h"

#include <QCursor>

#include <utility>

namespace qm {

QtSystemTray::QtSystemTray(Start start, QObject* parent)
    : SystemTray(parent), menu_(std::make_unique<QMenu>()), held_(start == Start::held)
{
}

QtSystemTray::~QtSystemTray()
{
    // Runs while the menu member still exists, so the icon is deleted before the menu it points
    // to.
    destroy();
}

bool QtSystemTray::isAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void QtSystemTray::setIcon(const QString& iconPath)
{
    if (held_) {
        heldIconPath_ = iconPath;
        return;
    }
    showIcon(iconPath);
}

void QtSystemTray::release()
{
    if (!held_) {
        return;
    }
    held_ = false;
    // The slot is emptied as it is read; if destroy cleared it before, nothing is shown.
    if (const auto wanted = std::exchange(heldIconPath_, std::nullopt)) {
        showIcon(*wanted);
    }
}

void QtSystemTray::showIcon(const QString& iconPath)
{
    if (!icon_) {
        icon_ = new QSystemTrayIcon(this);
        icon_->setContextMenu(menu_.get());
        // Applies a tooltip that was set before the icon existed.
        icon_->setToolTip(toolTip_);
        connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger) {
                Q_EMIT iconMouseDown();
            } else if (reason == QSystemTrayIcon::Context) {
                Q_EMIT iconRightMouseDown();
            }
        });
    }
    icon_->setIcon(QIcon(iconPath));
    icon_->show();
}

void QtSystemTray::setToolTip(const QString& text)
{
    toolTip_ = text;
    if (icon_) {
        icon_->setToolTip(text);
    }
}

QList<int> QtSystemTray::setContextMenu(const QList<TrayMenuItem>& items)
{
    menu_->clear();
    QList<int> ids;
    for (const auto& item : items) {
        // Separators use up an id too, so the returned list matches the items by position. Ids run
        // on across rebuilds: three items get 1 to 3, and the next menu starts at 4.
        const int id = nextId_++;
        ids.append(id);
        if (item.separator) {
            menu_->addSeparator();
            continue;
        }
        QAction* action = menu_->addAction(item.label);
        action->setEnabled(item.enabled);
        connect(action, &QAction::triggered, this, [this, id, key = item.key] { Q_EMIT menuItemClicked(id, key); });
    }
    return ids;
}

void QtSystemTray::popUpContextMenu()
{
    // The desktop usually opens the attached menu itself; never open it twice.
    if (!menu_->isVisible() && !menu_->isEmpty()) {
        menu_->popup(QCursor::pos());
    }
}

void QtSystemTray::destroy()
{
    heldIconPath_.reset();
    if (icon_) {
        icon_->hide();
        delete icon_;
        icon_ = nullptr;
    }
}

} // namespace qm
