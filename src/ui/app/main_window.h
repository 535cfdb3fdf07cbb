#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

namespace qm::providers {
class ProviderContainer;
}

namespace qm {

class QuillmereApp;
class ScreenLockMonitor;

// The program's main window: 1280×720 at (10, 10), titled "Quillmere"; holds one root view tree.
class MainWindow : public QWidget {
public:
    MainWindow();
    // Replaces the view tree by a new one over `container`: the application view around the quit
    // gate around AppRoot.
    void showRoot(providers::ProviderContainer& container);
    QuillmereApp* root() const { return root_; }

private:
    QPointer<QuillmereApp> root_;
    std::shared_ptr<ScreenLockMonitor> screenLock_;
};

} // namespace qm
