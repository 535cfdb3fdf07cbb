#pragma once

#include <QList>
#include <QObject>
#include <QString>

namespace qm {

// One entry of the tray's context menu. `key` is the caller's; the tray gives each entry a fresh
// numeric id when the menu is set.
struct TrayMenuItem {
    QString key;
    QString label;
    bool enabled = true;
    bool separator = false;
};

// The tray icon and its context menu.
class SystemTray : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether the desktop shows tray icons at all; without one the window must never hide to it.
    virtual bool isAvailable() const = 0;
    // Shows the icon (from an image file) or changes it.
    virtual void setIcon(const QString& iconPath) = 0;
    virtual void setToolTip(const QString& text) = 0;
    // Replaces the context menu; returns the ids given to `items`, in order.
    virtual QList<int> setContextMenu(const QList<TrayMenuItem>& items) = 0;
    // Opens the context menu at the pointer.
    virtual void popUpContextMenu() = 0;
    // Removes the icon; `setIcon` shows it again.
    virtual void destroy() = 0;

Q_SIGNALS:
    // The icon was pressed with the primary button.
    void iconMouseDown();
    // The icon was pressed with the secondary button.
    void iconRightMouseDown();
    // A menu entry was clicked: its id and its key.
    void menuItemClicked(int id, const QString& key);
};

// Tray of tests: keeps what it was given; `clickItem` and the press helpers raise the signals.
class FakeSystemTray : public SystemTray {
    Q_OBJECT
public:
    using SystemTray::SystemTray;

    bool isAvailable() const override { return available; }
    void setIcon(const QString& iconPath) override;
    void setToolTip(const QString& text) override { toolTip = text; }
    QList<int> setContextMenu(const QList<TrayMenuItem>& items) override;
    void popUpContextMenu() override { ++popUps; }
    void destroy() override { iconPath.clear(); }

    // Clicks the entry with that id when it exists and is enabled.
    void clickItem(int id);
    bool iconShown() const { return !iconPath.isEmpty(); }

    bool available = true;
    QString iconPath;
    QString toolTip;
    QList<TrayMenuItem> menu;
    QList<int> menuIds;
    int popUps = 0;

private:
    int nextId_ = 1;
};

} // namespace qm
