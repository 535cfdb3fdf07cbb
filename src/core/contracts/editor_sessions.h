#pragma once

// The code editor's model as the interface drives it: the open files of a workspace, the
// workspaces by key, and the editor sessions (a root folder bound to a file browser).

#include "core/contracts/editor_controllers.h"
#include "core/contracts/file_records.h"
#include "core/contracts/pane_sftp_browser.h"
#include "core/contracts/session_manager.h"
#include "core/contracts/session_records.h"
#include "core/contracts/editor_languages.h"
#include "core/observable.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace qm {

enum class EditorSaveResult { saved, conflict, readOnly, failed };

// One open file: its document, its editing controller, the text last saved and its save state.
class EditorTab {
public:
    virtual ~EditorTab() = default;

    virtual const RemoteDocument& document() const = 0;
    // Overrides the workspace's browser once a draft was saved into a folder.
    virtual const std::shared_ptr<PaneSftpBrowser>& browser() const = 0;
    // A closed tab has none.
    virtual EditorTextController* controller() = 0;
    virtual const EditorTextController* controller() const = 0;
    // Made on first use; none where the factory has no find state.
    virtual EditorFindController* findController() = 0;
    virtual EditorScrollController* scrollController() = 0;
    virtual const std::optional<QString>& draftName() const = 0;
    virtual const QString& languageId() const = 0;
    // The language of `languageId` with its display name.
    virtual DetectedLanguage language() const = 0;
    virtual const QString& cleanText() const = 0;
    virtual bool saving() const = 0;

    // The text differs from what was last opened, saved or reloaded.
    virtual bool dirty() const = 0;
    QString name() const { return draftName() ? *draftName() : document().name(); }
};

using EditorTabPtr = std::shared_ptr<EditorTab>;

// The ordered open tabs over one browser. Every change notifies the listeners.
class EditorWorkspace {
public:
    virtual ~EditorWorkspace() = default;

    virtual const std::shared_ptr<PaneSftpBrowser>& browser() const = 0;
    virtual const std::vector<EditorTabPtr>& tabs() const = 0;
    // -1 without tabs, else the stored index clamped to the tabs.
    virtual qint64 activeIndex() const = 0;
    virtual qint64 storedActiveIndex() const = 0;
    virtual EditorTabPtr active() const = 0;
    virtual bool wordWrap() const = 0;
    // The error of the last failed save; never cleared.
    virtual std::exception_ptr lastError() const = 0;
    virtual EditorControllerFactory& controllers() = 0;

    [[nodiscard]] virtual Subscription subscribe(std::function<void()> fn) = 0;

    // The tab of `path` when open (exact text), else a new active tab. The browser's errors
    // reach the caller and add nothing.
    virtual QCoro::Task<EditorTabPtr> open(QString path) = 0;
    // Never throws: failures come back as `failed` with the error in lastError().
    virtual QCoro::Task<EditorSaveResult> save(EditorTabPtr tab, bool force) = 0;
    virtual QCoro::Task<EditorSaveResult> saveAs(EditorTabPtr tab, QString path, bool overwrite = false) = 0;
    // Saves a draft into a folder of `browser`; the tab then belongs to that browser's file.
    virtual QCoro::Task<EditorSaveResult> saveDraftTo(EditorTabPtr tab, std::shared_ptr<PaneSftpBrowser> browser,
                                                      QString path, bool overwrite) = 0;
    // The file read again; its text replaces the tab's as one edit that can be undone.
    virtual QCoro::Task<> reload(EditorTabPtr tab) = 0;

    virtual void close(const EditorTabPtr& tab) = 0;
    virtual EditorTabPtr newDraft(const QString& name) = 0;
    virtual void select(qint64 index) = 0;
    virtual void selectTab(const EditorTabPtr& tab) = 0;
    virtual void setLanguage(const EditorTabPtr& tab, const QString& languageId) = 0;
    virtual void toggleWordWrap() = 0;
    // Every tab's controllers go; the workspace is empty afterwards.
    virtual void dispose() = 0;
};

using EditorWorkspacePtr = std::shared_ptr<EditorWorkspace>;

// The workspaces by key (a terminal session's id, "local:" + an editor session's id, "drafts"),
// in the order they were made.
class EditorWorkspaces {
public:
    static inline const QString kDrafts = QStringLiteral("drafts");

    virtual ~EditorWorkspaces() = default;

    // Made with `browser` only when the key is new; an existing workspace keeps its own.
    virtual EditorWorkspacePtr forKey(const QString& key, std::shared_ptr<PaneSftpBrowser> browser) = 0;
    EditorWorkspacePtr forSession(const QString& terminalId, std::shared_ptr<PaneSftpBrowser> browser)
    {
        return forKey(terminalId, std::move(browser));
    }
    EditorWorkspacePtr drafts() { return forKey(kDrafts, nullptr); }
    virtual EditorWorkspacePtr find(const QString& key) const = 0;
    virtual void dropSession(const QString& key) = 0;
    virtual const std::vector<std::pair<QString, EditorWorkspacePtr>>& all() const = 0;
    // Every workspace removed and disposed.
    virtual void dispose() = 0;
};

// A root folder bound to a file browser: of a terminal session (a folder on a host) or of this
// computer. It owns the browser and its workspace of tabs.
class EditorSession {
public:
    virtual ~EditorSession() = default;

    virtual const QString& id() const = 0;
    // None for a folder on this computer.
    virtual const TerminalSessionPtr& terminal() const = 0;
    virtual const std::optional<QString>& localMachine() const = 0;
    virtual const std::shared_ptr<PaneSftpBrowser>& browser() const = 0;
    virtual const EditorWorkspacePtr& workspace() const = 0;
    virtual Observable<QString>& root() = 0;
    virtual Observable<bool>& treeVisible() = 0;
    virtual void setRoot(const QString& folder) = 0;

    // The terminal session's id; "local:" + id for a folder on this computer.
    virtual QString workspaceKey() const = 0;
    // The root's base name ("/" when empty).
    virtual QString title() const = 0;
    virtual QString hostTitle() const = 0;
    virtual QString endpoint() const = 0;
    // A local session is always connected.
    virtual Observable<LinkStatus>& link() const = 0;
};

using EditorSessionPtr = std::shared_ptr<EditorSession>;

// The open editor sessions, in opening order. Ids are "ed-" + a counter that is never reused.
class EditorSessions {
public:
    struct Hooks {
        // A new file browser over a terminal session (the SFTP-browser factory).
        std::function<std::shared_ptr<PaneSftpBrowser>(const TerminalSessionPtr&)> browserFor;
        // The ids of the open terminal sessions.
        std::function<QStringList()> terminalIds;
        // The session is gone: the shell leaves it if it shows it.
        std::function<void(const QString& editorId, const QStringList& terminalIds)> editorGone;
    };
    struct OpenOptions {
        std::shared_ptr<PaneSftpBrowser> browser;
        bool keepRoot = false;
    };

    virtual ~EditorSessions() = default;

    virtual Observable<std::vector<EditorSessionPtr>>& sessions() = 0;
    virtual const std::shared_ptr<EditorWorkspaces>& workspaces() const = 0;

    // The session of `terminal`, made when there is none. An existing one takes a non-empty,
    // different root unless `keepRoot`; a browser handed in for it is disposed.
    virtual EditorSessionPtr open(const QString& root, std::optional<bool> treeVisible,
                                  const TerminalSessionPtr& terminal, OpenOptions options) = 0;
    EditorSessionPtr open(const QString& root, std::optional<bool> treeVisible, const TerminalSessionPtr& terminal)
    {
        return open(root, treeVisible, terminal, OpenOptions());
    }
    // The session of a folder on this computer; one per (normalised) folder.
    virtual EditorSessionPtr openLocal(std::shared_ptr<PaneSftpBrowser> browser, const QString& localMachine,
                                       const QString& root) = 0;
    virtual EditorSessionPtr forTerminal(const QString& terminalId) const = 0;
    virtual EditorSessionPtr forLocalRoot(const QString& folder) const = 0;
    virtual EditorSessionPtr byId(const QString& id) const = 0;
    // The session selected last while it is open, else the newest, else none.
    virtual EditorSessionPtr last() const = 0;
    virtual const std::optional<QString>& lastId() const = 0;
    virtual void setLastId(std::optional<QString> id) = 0;

    virtual void close(const QString& id) = 0;
    virtual void closeAll() = 0;
    // Every session's browser and workspace let go, without telling anyone: the model itself goes.
    virtual void release() = 0;
};

// Makes the editor's model: the workspaces, whose tabs edit through `controllers`, and the
// sessions over them.
class EditorModels {
public:
    virtual ~EditorModels() = default;

    virtual std::shared_ptr<EditorWorkspaces> workspaces(std::shared_ptr<EditorControllerFactory> controllers) = 0;
    virtual std::shared_ptr<EditorSessions> sessions(std::shared_ptr<EditorWorkspaces> workspaces,
                                                     EditorSessions::Hooks hooks) = 0;
};

} // namespace qm
