#pragma once

// The editor's left column: explorer, servers and GitHub tabs, the explorer's actions and pinned
// folders, and a drag handle whose width is remembered on this device.

#include <QWidget>

#include "core/observable.h"
#include "providers/provider.h"
#include "ui/screens/editor/editor_local_state.h"

#include <functional>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace qm {

class QmTabs;

// The pinned folders above the explorer; nothing at all while there is no pin.
class EditorFavoritesPanel : public QWidget {
    Q_OBJECT
public:
    explicit EditorFavoritesPanel(providers::ProviderContainer& container, QWidget* parent = nullptr);

    // The list scrolls past this height.
    static constexpr int kListCap = 220;

Q_SIGNALS:
    void pinOpened(const EditorPin& pin);

private:
    void rebuild();
    // A row dragged from `from` and let go with its centre at `y` of the list.
    void dropped(int from, int y);

    providers::ProviderContainer& container_;
    QVBoxLayout* rows_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

class EditorSidebar : public QWidget {
    Q_OBJECT
public:
    struct Content {
        // What each tab shows below its bar; the explorer's comes after the actions and pins.
        std::function<QWidget*(QWidget* parent)> explorer;
        std::function<QWidget*(QWidget* parent)> servers;
        std::function<QWidget*(QWidget* parent)> github;
    };

    EditorSidebar(providers::ProviderContainer& container, Content content, bool fullWidth, QWidget* parent = nullptr);

    QWidget* handle() const { return handle_; }

Q_SIGNALS:
    // The explorer's actions, and a pinned folder tapped.
    void newFileAsked();
    void newFolderAsked();
    void pinOpened(const EditorPin& pin);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showTab();

    providers::ProviderContainer& container_;
    Content content_;
    bool fullWidth_;
    QmTabs* tabs_ = nullptr;
    QWidget* column_ = nullptr;
    QVBoxLayout* body_ = nullptr;
    QWidget* handle_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

} // namespace qm
