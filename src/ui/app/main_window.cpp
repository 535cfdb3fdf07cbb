#include "ui/app/main_window.h"

#include "ui/app/app.h"
#include "ui/app/root_defaults.h"
#include "platform/screen_lock.h"
#include "ui/desktop/desktop_lifecycle.h"
#include "ui/screens/common/vault_unlock_view.h"
#include "ui/shell/adaptive_shell.h"
#include "ui/shell/app_lifecycle.h"
#include "ui/shell/app_lock.h"

#include <QVBoxLayout>

namespace qm {

MainWindow::MainWindow()
{
    setWindowTitle(QStringLiteral("Quillmere"));
    setGeometry(10, 10, 1280, 720);
    // The theme's background from the first frame, before any root exists.
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void MainWindow::showRoot(state::ProviderContainer& container)
{
    if (root_) {
        root_->hide();
        root_->deleteLater();
    }
    root_ = new QuillmereApp(
        container,
        [&container] {
            RootScreens screens = placeholderRootScreens();
            screens.unlock = [](state::ProviderContainer& c) {
                auto* screen = new VaultUnlockScreen(c);
                // An unlock with the master password or quick unlock proves presence.
                QObject::connect(screen->view(), &VaultUnlockView::proved, screen,
                                 [&c] { c.notifier(appLockProvider).proved(); });
                return screen;
            };
            screens.shell = [](state::ProviderContainer& c) { return new AdaptiveShell(c); };
            return new DesktopQuitGate(container, new AppRoot(container, screens));
        },
        this);
    layout()->addWidget(root_);
    root_->show();
    // The lock and the auto-lock follow this window and the desktop's screen lock.
    if (!screenLock_) {
        screenLock_ = std::make_shared<DbusScreenLockMonitor>(QDBusConnection::sessionBus(), QDBusConnection::systemBus());
    }
    container.read(appLifecycleProvider)->follow(this, screenLock_);
}

} // namespace qm
