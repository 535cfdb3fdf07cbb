#pragma once

// The screen on which the files of one editor session are edited: the header (tab strip and
// tools), the explorer tree beside the tabs, the code view of the active tab with its banners,
// find bar, run panel and status bar. Without a session it edits the drafts.

#include "core/contracts/session_records.h"
#include "core/contracts/editor_sessions.h"
#include "providers/provider.h"
#include "ui/screens/editor/editor_header.h"
#include "ui/screens/editor/editor_run_panel.h"
#include "ui/screens/editor/editor_saving.h"
#include "ui/screens/editor/editor_tree.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>

class QHBoxLayout;

namespace qm {

// Below this width the tree and the code view share the window by turns.
inline constexpr int kEditorNarrowWidth = 720;

class EditorScreen : public QWidget {
    Q_OBJECT
public:
    EditorScreen(providers::ProviderContainer& container, EditorWorkspacePtr workspace, EditorSessionPtr session,
                 QWidget* parent = nullptr);
    ~EditorScreen() override;

    const EditorWorkspacePtr& workspace() const { return workspace_; }
    const EditorSessionPtr& session() const { return session_; }
    const QString& themeId() const { return themeId_; }
    bool treeShown() const { return treeShown_; }
    EditorTree* tree() const { return tree_; }
    bool narrow() const;
    EditorHeader& header() const { return *header_; }
    EditorRunPanel& runPanel() const { return *run_; }
    EditorSaving& saving() const { return *saving_; }

    // The flows of the screen's own buttons and keys.
    QCoro::Task<> closeTab(EditorTabPtr tab);
    void back();
    void setThemeId(const QString& id);
    void toggleTree();

    // The window's width decides between tree and code: the screen never holds it wide.
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void changed();
    void syncControllerListeners();
    void scheduleRebuild();
    void rebuild();
    // Gives the keyboard to the active file's text when a file was just opened in this workspace.
    void claimTextFocus();
    QString shapeKey() const;
    QWidget* buildBody(QWidget* parent);
    QWidget* buildTree(QWidget* parent);
    void placeFindPanel();
    void detachEditors();
    // Remembers the explorer's view for the session, for the next tree built.
    void keepTreeState();
    void styleEditor(const EditorTabPtr& tab);
    void bindKeys();
    QCoro::Task<> openEntry(PaneSftpEntry entry);
    QCoro::Task<> treeAction(PaneSftpEntry entry, TreeMenuAction action);
    // The action itself; its failure is said by `treeAction`.
    QCoro::Task<> runTreeAction(PaneSftpEntry entry, TreeMenuAction action);
    QCoro::Task<> pickRoot();
    QCoro::Task<> rootMenu(QPoint at);
    void reloadTreeFolder(const QString& path);

    providers::ProviderContainer& container_;
    EditorWorkspacePtr workspace_;
    EditorSessionPtr session_;
    EditorSaving* saving_ = nullptr;
    EditorRunPanel* run_ = nullptr;
    EditorHeader* header_ = nullptr;
    QString themeId_ = QStringLiteral("app");
    bool treeShown_ = true;
    bool treeDismissed_ = false;
    bool rebuildQueued_ = false;
    int claimTries_ = 0;
    QString shape_;
    QPointer<EditorTree> tree_;
    QHBoxLayout* row_ = nullptr;
    QPointer<QWidget> findPanel_;
    // The code view the find bar floats over.
    QPointer<QWidget> findHost_;
    std::map<EditorTextController*, Subscription> controllerListeners_;
    std::map<EditorFindController*, Subscription> findListeners_;
    Subscription workspaceListener_;
    Subscription treeListener_;
    Subscription linkListener_;
    Subscription rootListener_;
    // The synced settings (the font size among them), the keymap.
    std::vector<Subscription> settingsListeners_;
    std::function<bool(QKeyEvent*)> keys_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
