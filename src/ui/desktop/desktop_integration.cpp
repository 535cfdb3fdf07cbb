/*
 * Connects the window manager and the tray to one receiver and carries out the receiver's window
 * and tray requests. Events flow in through signals or `handleChannelCall` and reach the receiver
 * only between `install` and `dispose`. The tray reports numeric ids, which two parallel lists
 * turn back into menu keys. A missing window or tray turns its operations into no-ops.
 */
#include "ui/desktop/desktop_integration.h"

#include <QCoreApplication>
#include <QDir>

namespace qm {

RealDesktopIntegration::RealDesktopIntegration(Parts parts) : parts_(std::move(parts))
{
    // `quit` calls this function without a check, so it must be set here.
    if (!parts_.exit) {
        parts_.exit = [](int code) { QCoreApplication::exit(code); };
    }
}

RealDesktopIntegration::~RealDesktopIntegration()
{
    // Harmless after an explicit `dispose`, which returns early once `installed_` is false.
    dispose();
}

QString RealDesktopIntegration::defaultTrayIconPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets/tray/quillmere-tray.ico"));
}

void RealDesktopIntegration::install(DesktopReceiver* receiver)
{
    // A repeated call changes nothing: the first receiver stays and no signal is connected twice.
    if (installed_) {
        return;
    }
    installed_ = true;
    receiver_ = receiver;
    if (auto* window = parts_.window.get()) {
        window->setMinimumSize(kMinimumSize);
        // Size and centring apply once per preference store; later starts set only the minimum
        // size.
        if (isFirstWindow()) {
            window->setSize(kFirstSize);
            window->center();
        }
        connections_.append(connect(window, &WindowManager::closeRequested, this, [this] {
            if (receiver_) {
                receiver_->onCloseRequested();
            }
        }));
    }
    // Connected whether or not an icon is shown yet; `setTray` creates the icon later.
    if (auto* tray = parts_.tray.get()) {
        connections_.append(connect(tray, &SystemTray::iconMouseDown, this, [this] {
            if (receiver_) {
                receiver_->onMenuKey(QStringLiteral("show"));
            }
        }));
        connections_.append(connect(tray, &SystemTray::iconRightMouseDown, this, [this] {
            if (parts_.tray) {
                parts_.tray->popUpContextMenu();
            }
        }));
        connections_.append(connect(tray, &SystemTray::menuItemClicked, this, [this](int id, const QString&) { onTrayItem(id); }));
    }
}

bool RealDesktopIntegration::isFirstWindow()
{
    // Any failure of the store means "not the first window": never resize a window the user
    // already placed.
    auto* prefs = parts_.preferences.get();
    if (!prefs) {
        return false;
    }
    try {
        if (prefs->boolean(kSizedKey).value_or(false)) {
            return false;
        }
        // The mark is stored before the answer is given. If storing throws, the answer is false
        // and the window keeps its size.
        prefs->setValue(kSizedKey, PrefValue(true));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void RealDesktopIntegration::onTrayItem(int id)
{
    // The id's position in `trayIds_` is the key's position in `trayKeys_`; an id of an earlier
    // menu is not found and is ignored.
    const qsizetype index = trayIds_.indexOf(id);
    if (index < 0 || !receiver_) {
        return;
    }
    // A copy, because the receiver may replace the lists through `setTray` during the call.
    const QString key = trayKeys_.at(index);
    if (!key.isEmpty()) {
        receiver_->onMenuKey(key);
    }
}

void RealDesktopIntegration::setTray(const std::vector<DesktopMenuEntry>& entries, const QString& toolTip, bool visible)
{
    auto* tray = parts_.tray.get();
    if (!tray) {
        return;
    }
    if (!visible) {
        // The ids and keys go before the icon, so a click reported during the removal finds no
        // entry.
        if (trayShown_) {
            trayShown_ = false;
            trayIds_.clear();
            trayKeys_.clear();
            tray->destroy();
        }
        return;
    }
    // Tooltip and icon are set only when the icon appears; later calls replace just the menu.
    if (!trayShown_) {
        trayShown_ = true;
        tray->setToolTip(toolTip);
        tray->setIcon(parts_.trayIconPath);
    }
    QList<TrayMenuItem> items;
    QStringList keys;
    for (const auto& entry : entries) {
        TrayMenuItem item;
        if (entry.kind == DesktopMenuKind::separator) {
            item.separator = true;
            item.enabled = false;
        } else {
            item.key = entry.key();
            item.label = entry.trayText();
            item.enabled = entry.enabled;
        }
        // Separators add an empty key, which keeps the keys aligned with the items. An enabled
        // "show", a separator and a disabled "quit" end up as "show", "" and "".
        keys.append(item.key);
        items.append(item);
    }
    trayIds_ = tray->setContextMenu(items);
    trayKeys_ = keys;
    // Disabled entries are never run, whatever a stale menu reports.
    for (qsizetype i = 0; i < items.size() && i < trayKeys_.size(); ++i) {
        if (!items.at(i).enabled) {
            trayKeys_[i].clear();
        }
    }
}

bool RealDesktopIntegration::trayShown() const
{
    // The flag alone is not enough: an icon may have been requested on a desktop that offers no
    // tray.
    return trayShown_ && parts_.tray && parts_.tray->isAvailable();
}

void RealDesktopIntegration::showWindow()
{
    if (auto* window = parts_.window.get()) {
        window->show();
        window->focus();
    }
}

void RealDesktopIntegration::hideWindow()
{
    if (auto* window = parts_.window.get()) {
        window->hide();
    }
}

void RealDesktopIntegration::setPreventClose(bool prevent)
{
    if (auto* window = parts_.window.get()) {
        window->setPreventClose(prevent);
    }
}

void RealDesktopIntegration::quit()
{
    if (trayShown_ && parts_.tray) {
        // Cleared before the removal, so a later `dispose` does not destroy the icon a second
        // time, even if this attempt throws.
        trayShown_ = false;
        try {
            parts_.tray->destroy();
        } catch (const std::exception&) {
            // The quit goes on without the tray.
        }
    }
    if (auto* window = parts_.window.get()) {
        // Close prevention is lifted first, so that it cannot hold up the destruction.
        window->setPreventClose(false);
        window->destroy();
    }
    parts_.exit(0);
}

void RealDesktopIntegration::dispose()
{
    if (!installed_) {
        return;
    }
    installed_ = false;
    receiver_ = nullptr;
    // Signals are cut before the icon goes, so its removal sends no event to this object through
    // them.
    for (const auto& connection : connections_) {
        disconnect(connection);
    }
    connections_.clear();
    if (trayShown_ && parts_.tray) {
        trayShown_ = false;
        parts_.tray->destroy();
    }
    trayIds_.clear();
    trayKeys_.clear();
}

void RealDesktopIntegration::handleChannelCall(const QString& method, const QVariant& arguments)
{
    if (!installed_ || !receiver_) {
        return;
    }
    if (method == QStringLiteral("activate")) {
        const QVariant key = arguments.toMap().value(QStringLiteral("key"));
        // Only a non-empty string counts: a missing key or a number such as 5 is ignored.
        if (key.typeId() == QMetaType::QString && !key.toString().isEmpty()) {
            receiver_->onMenuKey(key.toString());
        }
    } else if (method == QStringLiteral("quitRequested")) {
        receiver_->onQuitRequested();
    } else if (method == QStringLiteral("reopen")) {
        receiver_->onReopen();
    }
}

} // namespace qm
