#pragma once

// PLACEHOLDER: the root view until the root application view lands: a plain surface in the main
// window, built anew for every provider container.

namespace qm::state {
class ProviderContainer;
}

#include <QPointer>
#include <QWidget>

namespace qm {

class RootPlaceholderView : public QWidget {
public:
    explicit RootPlaceholderView(state::ProviderContainer& container, QWidget* parent = nullptr);
    state::ProviderContainer& container() const { return container_; }

private:
    state::ProviderContainer& container_;
};

// The program's main window: 1280×720 at (10, 10), titled "Quillmere"; holds one root view.
class MainWindow : public QWidget {
public:
    MainWindow();
    // Replaces the root view by a new one over `container`.
    void showRoot(state::ProviderContainer& container);
    RootPlaceholderView* root() const { return root_; }

private:
    QPointer<RootPlaceholderView> root_;
};

} // namespace qm
