#pragma once

#include "platform/system_tray.h"

#include <QMenu>
#include <QSystemTrayIcon>

#include <memory>
#include <optional>

namespace qm {

// The tray through QSystemTrayIcon (StatusNotifierItem or the XEmbed tray, whichever the desktop
// runs). The menu is attached to the icon, so the desktop opens it on a secondary click itself.
class QtSystemTray : public SystemTray {
    Q_OBJECT
public:
    // Held, the icon asked for is only remembered until `release`: making it reads the image (every
    // image plug-in) and asks the desktop for its tray host, none of which the first frame needs.
    enum class Start { atOnce, held };

    explicit QtSystemTray(Start start = Start::atOnce, QObject* parent = nullptr);
    ~QtSystemTray() override;

    bool isAvailable() const override;
    void setIcon(const QString& iconPath) override;
    void setToolTip(const QString& text) override;
    QList<int> setContextMenu(const QList<TrayMenuItem>& items) override;
    void popUpContextMenu() override;
    void destroy() override;

    // Shows the icon asked for while held, if it is still wanted.
    void release();

    QMenu* menu() const { return menu_.get(); }
    bool iconShown() const { return icon_ != nullptr; }

private:
    void showIcon(const QString& iconPath);

    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* icon_ = nullptr;
    bool held_ = false;
    // The icon asked for while held; none when none is wanted.
    std::optional<QString> heldIconPath_;
    QString toolTip_;
    int nextId_ = 1;
};

} // namespace qm
