#include "ui/app/main_window.h"

#include "ui/app/app.h"
#include "ui/app/root_placeholder.h"
#include "ui/desktop/desktop_lifecycle.h"
#include "ui/screens/vault/vault_unlock_view.h"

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
            screens.unlock = [](state::ProviderContainer& c) { return new VaultUnlockScreen(c); };
            return new DesktopQuitGate(container, new AppRoot(container, screens));
        },
        this);
    layout()->addWidget(root_);
    root_->show();
}

} // namespace qm
