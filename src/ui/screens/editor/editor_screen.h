#pragma once

// The screen on which the files of one editor session are edited: the tab strip and tools, the
// explorer tree beside the tabs, the code view of the active tab with its banners, find bar, run
// panel and status bar. Without a session it edits the drafts.

#include "core/contracts/session_records.h"
#include "core/contracts/editor_sessions.h"
#include "providers/provider.h"
#include "ui/screens/editor/editor_tree.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace qm {

class EditorFind;
class QmIconButton;
class QmElidedLabel;
class ScintillaTextController;

// What the run panel shows: the last run of the screen.
struct EditorRunOutcome {
    QString command;
    QString path;
    std::optional<CommandResult> result;
    std::optional<QString> error;
};

// Below this width the tree and the code view share the window by turns.
inline constexpr int kEditorNarrowWidth = 720;

// The folder of a document path: "/" for a top-level file or a bare name.
QString editorDirOf(const QString& path);
// What the run panel's output reads: the streams, "[output truncated]", or "No output".
QString editorRunOutputText(const CommandResult& result, const QString& truncatedWord, const QString& noOutput);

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
    bool running() const { return running_; }
    const std::optional<EditorRunOutcome>& runOutcome() const { return runOutcome_; }
    EditorTree* tree() const { return tree_; }
    bool narrow() const;
    bool linkDown() const;
    bool canEdit() const;

    // The flows of the screen's buttons and keys, for the active tab or the one given.
    QCoro::Task<> save(EditorTabPtr tab, bool force = false);
    QCoro::Task<> saveAs(EditorTabPtr tab);
    QCoro::Task<> saveDraft(EditorTabPtr tab);
    QCoro::Task<> resolveConflict(EditorTabPtr tab);
    QCoro::Task<> closeTab(EditorTabPtr tab);
    QCoro::Task<> runFile(EditorTabPtr tab);
    QCoro::Task<> debugFile(EditorTabPtr tab);
    QCoro::Task<> goToLine(EditorTabPtr tab);
    void reindent(const EditorTabPtr& tab);
    void back();
    QCoro::Task<> pickLanguage(EditorTabPtr tab, QPoint at);
    QCoro::Task<> pickTheme(QPoint at);
    void setThemeId(const QString& id);
    void toggleTree();
    // The read-only banner's text for a reason (empty for none).
    QString readOnlyText(ReadOnlyReason reason) const;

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
    void refresh();
    // Gives the keyboard to the active file's text when a file was just opened in this workspace.
    void claimTextFocus();
    QString shapeKey() const;
    QWidget* buildBody(QWidget* parent);
    QWidget* buildHeader(QWidget* parent);
    QWidget* buildTree(QWidget* parent);
    // The run panel in its opening frame, when the last run was of `tab`'s file; else none.
    QWidget* buildRunFrame(QWidget* parent, const EditorTabPtr& tab);
    QWidget* buildRunPanel(QWidget* parent);
    QWidget* buildStatusBar(QWidget* parent, const EditorTabPtr& tab);
    void fillTabs();
    void placeFindPanel();
    void detachEditors();
    // Remembers the explorer's view for the session, for the next tree built.
    void keepTreeState();
    void styleEditor(const EditorTabPtr& tab);
    void bindKeys();
    bool handleKey(QKeyEvent* event);
    ScintillaTextController* codeOf(const EditorTabPtr& tab) const;
    EditorFind* findOf(const EditorTabPtr& tab) const;
    QCoro::Task<> openEntry(PaneSftpEntry entry);
    QCoro::Task<> treeAction(PaneSftpEntry entry, TreeMenuAction action);
    // The action itself; its failure is said by `treeAction`.
    QCoro::Task<> runTreeAction(PaneSftpEntry entry, TreeMenuAction action);
    QCoro::Task<> pickRoot();
    QCoro::Task<> rootMenu(QPoint at);
    // True (and said) when the path holds a control character: such a path is never typed or run.
    bool refuseControlCharacters(const QString& path);
    QCoro::Task<> sendToLocalTerminal(QString commandLine);
    QCoro::Task<std::optional<QString>> askFileName(QString initial);
    QCoro::Task<bool> confirmOverwrite(QString path);
    void reloadTreeFolder(const QString& path);
    void toast(const QString& text);

    providers::ProviderContainer& container_;
    EditorWorkspacePtr workspace_;
    EditorSessionPtr session_;
    QString themeId_ = QStringLiteral("app");
    bool treeShown_ = true;
    bool treeDismissed_ = false;
    std::optional<EditorRunOutcome> runOutcome_;
    // How tall the run panel was at the last build (0: not shown), where its next frame opens from.
    int runPanelHeight_ = 0;
    bool running_ = false;
    bool rebuildQueued_ = false;
    int claimTries_ = 0;
    QString shape_;
    QPointer<EditorTree> tree_;
    QHBoxLayout* row_ = nullptr;
    QWidget* content_ = nullptr;
    QHBoxLayout* tabStrip_ = nullptr;
    // What the tab chips were last made from.
    QString chipsKey_;
    std::map<QString, QPointer<QWidget>> controls_;
    QPointer<QWidget> statusBar_;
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
