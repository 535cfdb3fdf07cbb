#pragma once

#include "core/observable.h"
#include "core/session_clock.h"
#include "editor/editor_controllers.h"
#include "editor/files_contract.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace qm {

enum class EditorSaveResult { saved, conflict, readOnly, failed };

// One open file: its document, its editing controller, the text last saved and its save state.
class EditorTab {
public:
    // The controllers come from `controllers`: the text one starts with the document's text.
    EditorTab(RemoteDocument document, std::shared_ptr<EditorControllerFactory> controllers, int indentWidth,
              std::optional<QString> draftName);

    const RemoteDocument& document() const { return document_; }
    // Overrides the workspace's browser once a draft was saved into a folder.
    const std::shared_ptr<PaneSftpBrowser>& browser() const { return browser_; }
    // A closed tab has none.
    EditorTextController* controller() { return controller_.get(); }
    const EditorTextController* controller() const { return controller_.get(); }
    // Made on first use; none where the factory has no find state.
    EditorFindController* findController();
    EditorScrollController* scrollController() { return scroll_.get(); }
    const std::optional<QString>& draftName() const { return draftName_; }
    const QString& languageId() const { return languageId_; }
    const QString& cleanText() const { return cleanText_; }
    bool saving() const { return saving_; }

    // The text differs from what was last opened, saved or reloaded (the whole text compared,
    // once per change of the text or of the clean text).
    bool dirty() const;
    QString name() const { return draftName_ ? *draftName_ : document_.name(); }
    DetectedLanguage language() const;

private:
    friend class EditorWorkspace;
    void disposeControllers();

    RemoteDocument document_;
    std::shared_ptr<EditorControllerFactory> controllers_;
    std::shared_ptr<PaneSftpBrowser> browser_;
    std::unique_ptr<EditorTextController> controller_;
    std::unique_ptr<EditorFindController> find_;
    std::unique_ptr<EditorScrollController> scroll_;
    std::optional<QString> draftName_;
    QString languageId_;
    QString cleanText_;
    // Raised with every new clean text.
    quint64 cleanGeneration_ = 0;
    // The last answer of `dirty` and the text revision and clean text it was worked out for.
    mutable bool dirty_ = false;
    mutable quint64 dirtyRevision_ = 0;
    mutable quint64 dirtyClean_ = 0;
    mutable const EditorTextController* dirtyOf_ = nullptr;
    bool saving_ = false;
    // The save that runs now; the next one of this tab waits for it, so that two saves never
    // write the same file at once and the second starts from the first one's stamp.
    std::optional<OnceEvent> saveRunning_;
};

using EditorTabPtr = std::shared_ptr<EditorTab>;

// The ordered open tabs over one browser. Every change notifies the listeners.
class EditorWorkspace {
public:
    EditorWorkspace(std::shared_ptr<PaneSftpBrowser> browser, std::shared_ptr<EditorControllerFactory> controllers);
    ~EditorWorkspace();
    EditorWorkspace(const EditorWorkspace&) = delete;
    EditorWorkspace& operator=(const EditorWorkspace&) = delete;

    const std::shared_ptr<PaneSftpBrowser>& browser() const { return browser_; }
    const std::vector<EditorTabPtr>& tabs() const { return tabs_; }
    // -1 without tabs, else the stored index clamped to the tabs.
    qint64 activeIndex() const;
    qint64 storedActiveIndex() const { return activeIndex_; }
    EditorTabPtr active() const;
    bool wordWrap() const { return wordWrap_; }
    // The error of the last failed save; never cleared.
    std::exception_ptr lastError() const { return lastError_; }
    EditorControllerFactory& controllers() { return *controllers_; }

    [[nodiscard]] Subscription subscribe(std::function<void()> fn) { return changed_.add(std::move(fn)); }

    // The tab of `path` when open (exact text), else a new active tab. The browser's errors
    // reach the caller and add nothing.
    QCoro::Task<EditorTabPtr> open(QString path);
    // Never throws: failures come back as `failed` with the error in lastError().
    QCoro::Task<EditorSaveResult> save(EditorTabPtr tab, bool force);
    QCoro::Task<EditorSaveResult> saveAs(EditorTabPtr tab, QString path, bool overwrite = false);
    // Saves a draft into a folder of `browser`; the tab then belongs to that browser's file.
    QCoro::Task<EditorSaveResult> saveDraftTo(EditorTabPtr tab, std::shared_ptr<PaneSftpBrowser> browser, QString path,
                                              bool overwrite);
    // The file read again; its text replaces the tab's as one edit that can be undone.
    QCoro::Task<> reload(EditorTabPtr tab);

    void close(const EditorTabPtr& tab);
    EditorTabPtr newDraft(const QString& name);
    void select(qint64 index);
    void selectTab(const EditorTabPtr& tab);
    void setLanguage(const EditorTabPtr& tab, const QString& languageId);
    void toggleWordWrap();
    // Every tab's controllers go; the workspace is empty afterwards.
    void dispose();

private:
    struct SaveTo {
        std::shared_ptr<PaneSftpBrowser> browser;
        std::optional<QString> path; // saveAs and saveDraftTo
        bool flag = false;           // force, or overwrite
        bool draft = false;
    };
    QCoro::Task<EditorSaveResult> runSave(EditorTabPtr tab, SaveTo how);
    std::shared_ptr<PaneSftpBrowser> browserOf(const EditorTab& tab) const;
    EditorTabPtr tabOfPath(const QString& path) const;
    void append(EditorTabPtr tab);
    void notify() { changed_.notify(); }

    std::shared_ptr<PaneSftpBrowser> browser_;
    std::shared_ptr<EditorControllerFactory> controllers_;
    std::vector<EditorTabPtr> tabs_;
    qint64 activeIndex_ = 0;
    bool wordWrap_ = false;
    std::exception_ptr lastError_;
    ListenerList<> changed_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

using EditorWorkspacePtr = std::shared_ptr<EditorWorkspace>;

// The workspaces by key (a terminal session's id, "local:" + an editor session's id, "drafts"),
// in the order they were made.
class EditorWorkspaces {
public:
    static inline const QString kDrafts = QStringLiteral("drafts");

    explicit EditorWorkspaces(std::shared_ptr<EditorControllerFactory> controllers);
    ~EditorWorkspaces();
    EditorWorkspaces(const EditorWorkspaces&) = delete;
    EditorWorkspaces& operator=(const EditorWorkspaces&) = delete;

    // Made with `browser` only when the key is new; an existing workspace keeps its own.
    EditorWorkspacePtr forKey(const QString& key, std::shared_ptr<PaneSftpBrowser> browser);
    EditorWorkspacePtr forSession(const QString& terminalId, std::shared_ptr<PaneSftpBrowser> browser)
    {
        return forKey(terminalId, std::move(browser));
    }
    EditorWorkspacePtr drafts() { return forKey(kDrafts, nullptr); }
    EditorWorkspacePtr find(const QString& key) const;
    void dropSession(const QString& key);
    const std::vector<std::pair<QString, EditorWorkspacePtr>>& all() const { return workspaces_; }
    // Every workspace removed and disposed.
    void dispose();

private:
    std::shared_ptr<EditorControllerFactory> controllers_;
    std::vector<std::pair<QString, EditorWorkspacePtr>> workspaces_;
};

} // namespace qm
