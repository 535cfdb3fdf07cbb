#pragma once

// The session area of the desktop shell: the shown session, a second one beside it at wide
// widths, and the files or assistant pane at its right (the files pane as a sheet below wide).
// Each session is drawn by a SessionView keyed "pane-<id>" so that it keeps its state when the
// panes beside it change.

#include <QCoro/QCoroTask>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include "core/contracts/session_manager.h"
#include "providers/provider.h"
#include "ui/kit/width_class.h"


#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;

namespace qm {

class QmRoute;
struct NavState;
class SessionView;

// The listed session with that id; none without an id or when none has it.
TerminalSessionPtr findSession(const std::vector<TerminalSessionPtr>& sessions, const std::optional<QString>& id);

// What the workspace shows, worked out from the navigation state and the open sessions.
struct WorkspaceLayout {
    enum class Side { none, filesColumn, filesSheet, filesFull, assistant };
    TerminalSessionPtr shown;  // none: the empty state
    TerminalSessionPtr second; // drawn beside the shown one (wide only)
    Side side = Side::none;
    int sideWidth = 0;
};
WorkspaceLayout workspaceLayoutFor(const NavState& nav, const std::vector<TerminalSessionPtr>& sessions, WidthClass width);

// The working folder the assistant starts in and the session it runs on (none: this computer).
struct AssistantPlace {
    QString folder;
    TerminalSessionPtr session;
};
AssistantPlace assistantPlaceFor(const TerminalSessionPtr& shown);

// The panes of other parts of the program. Until one is installed the workspace shows an empty
// panel of the right size in its place, keyed as the real pane would be.
using FilesPaneFactory = std::function<QWidget*(TerminalSessionPtr session, std::function<void()> onClose)>;
using AssistantPaneFactory = std::function<QWidget*(AssistantPlace place, std::function<void()> onClose)>;
extern const providers::Provider<FilesPaneFactory> filesPaneFactoryProvider;
extern const providers::Provider<AssistantPaneFactory> assistantPaneFactoryProvider;

// No session to show: a way to the library.
class NoSessionView : public QWidget {
    Q_OBJECT
public:
    explicit NoSessionView(providers::ProviderContainer& container, QWidget* parent = nullptr);
};

class SessionWorkspace : public QWidget {
    Q_OBJECT
public:
    SessionWorkspace(providers::ProviderContainer& container, WidthClass widthClass, QWidget* parent = nullptr);
    ~SessionWorkspace() override;

    void setWidthClass(WidthClass widthClass);
    WidthClass widthClass() const { return widthClass_; }
    bool filesSheetOpen() const { return sheetOpen_; }
    QmRoute* filesSheet() const { return sheet_; }
    // The views of the session row, left to right.
    QList<SessionView*> sessionViews() const;
    QWidget* sidePane() const { return side_; }
    NoSessionView* emptyView() const { return empty_; }

    static constexpr int filesColumnWidth = 560;
    static constexpr int filesSheetWidth = 520;
    static constexpr int assistantWideWidth = 440;
    static constexpr int assistantNarrowWidth = 380;

private:
    void rebuild();
    SessionView* viewFor(const TerminalSessionPtr& session, bool primary);
    QCoro::Task<> openFilesSheet(TerminalSessionPtr session);

    providers::ProviderContainer& container_;
    WidthClass widthClass_;
    QHBoxLayout* row_ = nullptr;
    QMap<QString, QPointer<SessionView>> views_;
    QPointer<QWidget> side_;
    QString sideKey_;
    NoSessionView* empty_ = nullptr;
    bool sheetOpen_ = false;
    QPointer<QmRoute> sheet_;
    std::vector<Subscription> subs_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
