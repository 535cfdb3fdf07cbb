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
    // Whether the desktop's screen lock is watched yet.
    bool watchesScreenLock() const { return screenLock_ != nullptr; }

private:
    void watchScreenLock();

    QPointer<QuillmereApp> root_;
    providers::ProviderContainer* container_ = nullptr;
    std::shared_ptr<ScreenLockMonitor> screenLock_;
    bool screenLockAsked_ = false;
};

} // namespace qm
