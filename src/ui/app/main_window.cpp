#include "ui/app/main_window.h"

#include "ui/app/app.h"
#include "ui/app/boot.h"
#include "ui/app/root_defaults.h"
#include "platform/screen_lock.h"
#include "ui/desktop/desktop_lifecycle.h"
#include "ui/shell/app_lifecycle.h"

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

void MainWindow::showRoot(providers::ProviderContainer& container)
{
    if (root_) {
        root_->hide();
        root_->deleteLater();
    }
    root_ = new QuillmereApp(
        container,
        [&container] {
            return new DesktopQuitGate(container, new AppRoot(container, defaultRootScreens()));
        },
        this);
    layout()->addWidget(root_);
    root_->show();
    // The lock and the auto-lock follow this window and the desktop's screen lock. The lock's
    // watch (a system bus connection and four subscriptions) starts once the first frame is out:
    // the window is not shown before, and the watch hears changes only, never the state it starts in.
    container_ = &container;
    container.read(appLifecycleProvider)->follow(this, screenLock_);
    if (!screenLock_ && !screenLockAsked_) {
        screenLockAsked_ = true;
        runAfterFirstPaint([window = QPointer<MainWindow>(this)] {
            if (window) {
                window->watchScreenLock();
            }
        });
    }
}

void MainWindow::watchScreenLock()
{
    screenLock_ = std::make_shared<DbusScreenLockMonitor>(QDBusConnection::sessionBus(), QDBusConnection::systemBus());
    if (container_ != nullptr) {
        container_->read(appLifecycleProvider)->follow(this, screenLock_);
    }
}

} // namespace qm
