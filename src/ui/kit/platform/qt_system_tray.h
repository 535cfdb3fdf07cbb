#pragma once

#include "platform/system_tray.h"

#include <QMenu>
#include <QSystemTrayIcon>

#include <memory>

namespace qm {

// The tray through QSystemTrayIcon (StatusNotifierItem or the XEmbed tray, whichever the desktop
// runs). The menu is attached to the icon, so the desktop opens it on a secondary click itself.
class QtSystemTray : public SystemTray {
    Q_OBJECT
public:
    explicit QtSystemTray(QObject* parent = nullptr);
    ~QtSystemTray() override;

    bool isAvailable() const override;
    void setIcon(const QString& iconPath) override;
    void setToolTip(const QString& text) override;
    QList<int> setContextMenu(const QList<TrayMenuItem>& items) override;
    void popUpContextMenu() override;
    void destroy() override;

    QMenu* menu() const { return menu_.get(); }
    bool iconShown() const { return icon_ != nullptr; }

private:
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* icon_ = nullptr;
    QString toolTip_;
    int nextId_ = 1;
};

} // namespace qm
