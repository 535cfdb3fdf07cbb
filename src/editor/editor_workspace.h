#pragma once

#include "core/contracts/editor_sessions.h"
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

// One open file of a workspace; the workspace alone changes what it holds.
class EditorTabImpl final : public EditorTab {
public:
    // The controllers come from `controllers`: the text one starts with the document's text.
    EditorTabImpl(RemoteDocument document, std::shared_ptr<EditorControllerFactory> controllers, int indentWidth,
                  std::optional<QString> draftName);

    const RemoteDocument& document() const override { return document_; }
    // Overrides the workspace's browser once a draft was saved into a folder.
    const std::shared_ptr<PaneSftpBrowser>& browser() const override { return browser_; }
    // A closed tab has none.
    EditorTextController* controller() override { return controller_.get(); }
    const EditorTextController* controller() const override { return controller_.get(); }
    // Made on first use; none where the factory has no find state.
    EditorFindController* findController() override;
    EditorScrollController* scrollController() override { return scroll_.get(); }
    const std::optional<QString>& draftName() const override { return draftName_; }
    const QString& languageId() const override { return languageId_; }
    DetectedLanguage language() const override;
    const QString& cleanText() const override { return cleanText_; }
    bool saving() const override { return saving_; }

    // The text differs from what was last opened, saved or reloaded (the whole text compared,
    // once per change of the text or of the clean text).
    bool dirty() const override;

private:
    friend class EditorWorkspaceImpl;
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

using EditorTabImplPtr = std::shared_ptr<EditorTabImpl>;

// The workspace of the editor: its tabs are all of this class's own making.
class EditorWorkspaceImpl final : public EditorWorkspace {
public:
    EditorWorkspaceImpl(std::shared_ptr<PaneSftpBrowser> browser, std::shared_ptr<EditorControllerFactory> controllers);
    ~EditorWorkspaceImpl() override;
    EditorWorkspaceImpl(const EditorWorkspaceImpl&) = delete;
    EditorWorkspaceImpl& operator=(const EditorWorkspaceImpl&) = delete;

    const std::shared_ptr<PaneSftpBrowser>& browser() const override { return browser_; }
    const std::vector<EditorTabPtr>& tabs() const override { return tabs_; }
    // -1 without tabs, else the stored index clamped to the tabs.
    qint64 activeIndex() const override;
    qint64 storedActiveIndex() const override { return activeIndex_; }
    EditorTabPtr active() const override;
    bool wordWrap() const override { return wordWrap_; }
    // The error of the last failed save; never cleared.
    std::exception_ptr lastError() const override { return lastError_; }
    EditorControllerFactory& controllers() override { return *controllers_; }

    [[nodiscard]] Subscription subscribe(std::function<void()> fn) override { return changed_.add(std::move(fn)); }

    // The tab of `path` when open (exact text), else a new active tab. The browser's errors
    // reach the caller and add nothing.
    QCoro::Task<EditorTabPtr> open(QString path) override;
    // Never throws: failures come back as `failed` with the error in lastError().
    QCoro::Task<EditorSaveResult> save(EditorTabPtr tab, bool force) override;
    QCoro::Task<EditorSaveResult> saveAs(EditorTabPtr tab, QString path, bool overwrite = false) override;
    // Saves a draft into a folder of `browser`; the tab then belongs to that browser's file.
    QCoro::Task<EditorSaveResult> saveDraftTo(EditorTabPtr tab, std::shared_ptr<PaneSftpBrowser> browser, QString path,
                                              bool overwrite) override;
    // The file read again; its text replaces the tab's as one edit that can be undone.
    QCoro::Task<> reload(EditorTabPtr tab) override;

    void close(const EditorTabPtr& tab) override;
    EditorTabPtr newDraft(const QString& name) override;
    void select(qint64 index) override;
    void selectTab(const EditorTabPtr& tab) override;
    void setLanguage(const EditorTabPtr& tab, const QString& languageId) override;
    void toggleWordWrap() override;
    // Every tab's controllers go; the workspace is empty afterwards.
    void dispose() override;

private:
    struct SaveTo {
        std::shared_ptr<PaneSftpBrowser> browser;
        std::optional<QString> path; // saveAs and saveDraftTo
        bool flag = false;           // force, or overwrite
        bool draft = false;
    };
    // Every tab of a workspace is one of its own making.
    static EditorTabImplPtr own(const EditorTabPtr& tab) { return std::static_pointer_cast<EditorTabImpl>(tab); }
    QCoro::Task<EditorSaveResult> runSave(EditorTabImplPtr tab, SaveTo how);
    QCoro::Task<> reloadTab(EditorTabImplPtr tab);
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

// The workspaces of the editor, each made with the controllers given here.
class EditorWorkspacesImpl final : public EditorWorkspaces {
public:
    explicit EditorWorkspacesImpl(std::shared_ptr<EditorControllerFactory> controllers);
    ~EditorWorkspacesImpl() override;
    EditorWorkspacesImpl(const EditorWorkspacesImpl&) = delete;
    EditorWorkspacesImpl& operator=(const EditorWorkspacesImpl&) = delete;

    // Made with `browser` only when the key is new; an existing workspace keeps its own.
    EditorWorkspacePtr forKey(const QString& key, std::shared_ptr<PaneSftpBrowser> browser) override;
    EditorWorkspacePtr find(const QString& key) const override;
    void dropSession(const QString& key) override;
    const std::vector<std::pair<QString, EditorWorkspacePtr>>& all() const override { return workspaces_; }
    void dispose() override;

private:
    std::shared_ptr<EditorControllerFactory> controllers_;
    std::vector<std::pair<QString, EditorWorkspacePtr>> workspaces_;
};

} // namespace qm
