#pragma once

// The seam between the desktop lifecycle and the desktop around the program: the main window, the
// tray icon with its menu, and the desktop channel through which a native shell asks for a menu
// action, a quit or the window.

#include "platform/key_value_preferences.h"
#include "platform/system_tray.h"
#include "platform/window_manager.h"
#include "ui/state/desktop_menu.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <vector>

namespace qm {

// What the desktop asks of the program; the desktop lifecycle answers.
class DesktopReceiver {
public:
    virtual ~DesktopReceiver() = default;
    virtual void onCloseRequested() = 0;
    virtual void onMenuKey(const QString& key) = 0;
    virtual void onReopen() = 0;
    virtual void onQuitRequested() = 0;
};

class DesktopIntegration {
public:
    virtual ~DesktopIntegration() = default;

    // Sets up the window and starts listening; the receiver must outlive `dispose`.
    virtual void install(DesktopReceiver* receiver) = 0;
    // Shows, updates or removes the tray icon and its menu.
    virtual void setTray(const std::vector<DesktopMenuEntry>& entries, const QString& toolTip, bool visible) = 0;
    // True while a tray icon exists on a desktop that shows one: only then may the window hide.
    virtual bool trayShown() const = 0;
    virtual void showWindow() = 0;
    virtual void hideWindow() = 0;
    virtual void setPreventClose(bool prevent) = 0;
    // Removes the tray icon, releases the window and ends the process with code 0.
    virtual void quit() = 0;
    virtual void dispose() = 0;
    // For shells with an application menu; nothing on this platform.
    virtual void setApplicationMenu(const std::vector<DesktopMenuEntry>&) {}
    // For shells that wait for an answer to their quit request; nothing on this platform.
    virtual void answerSystemQuit(bool) {}
    // A call on the desktop channel "quillmere/desktop": "activate" {"key"}, "quitRequested",
    // "reopen". Other methods, and calls before `install`, do nothing.
    virtual void handleChannelCall(const QString& method, const QVariant& arguments) = 0;
};

// The integration over the platform's window manager, tray and preferences. Without a window
// manager (no main window, as in engine-only tests) every window operation does nothing.
class RealDesktopIntegration : public QObject, public DesktopIntegration {
    Q_OBJECT
public:
    static constexpr QSize kMinimumSize{1024, 680};
    static constexpr QSize kFirstSize{1440, 900};
    static inline const QString kSizedKey = QStringLiteral("quillmere.window.sized");

    struct Parts {
        std::shared_ptr<WindowManager> window;
        std::shared_ptr<SystemTray> tray;
        std::shared_ptr<KeyValuePreferences> preferences;
        // The tray icon's image file.
        QString trayIconPath;
        // Ends the process; by default the event loop's exit with that code.
        std::function<void(int code)> exit;
    };

    explicit RealDesktopIntegration(Parts parts);
    ~RealDesktopIntegration() override;

    void install(DesktopReceiver* receiver) override;
    void setTray(const std::vector<DesktopMenuEntry>& entries, const QString& toolTip, bool visible) override;
    bool trayShown() const override;
    void showWindow() override;
    void hideWindow() override;
    void setPreventClose(bool prevent) override;
    void quit() override;
    void dispose() override;
    void handleChannelCall(const QString& method, const QVariant& arguments) override;

    bool installed() const { return installed_; }
    // The tray's current items: their numeric ids and keys.
    const QList<int>& trayIds() const { return trayIds_; }

    // The tray icon's file beside the executable.
    static QString defaultTrayIconPath();

private:
    bool isFirstWindow();
    void onTrayItem(int id);

    Parts parts_;
    DesktopReceiver* receiver_ = nullptr;
    bool installed_ = false;
    bool trayShown_ = false;
    QList<int> trayIds_;
    QStringList trayKeys_;
    QList<QMetaObject::Connection> connections_;
};

} // namespace qm
