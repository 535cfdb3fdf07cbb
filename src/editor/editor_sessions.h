#pragma once

#include "core/contracts/session_manager.h"
#include "core/contracts/session_records.h"
#include "core/observable.h"
#include "editor/editor_workspace.h"
#include "state/provider.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

// A root folder bound to a file browser: of a terminal session (a folder on a host) or of this
// computer. It owns the browser and its workspace of tabs.
class EditorSession {
public:
    EditorSession(QString id, TerminalSessionPtr terminal, std::optional<QString> localMachine,
                  std::shared_ptr<PaneSftpBrowser> browser, EditorWorkspacePtr workspace, QString root, bool treeVisible);

    const QString& id() const { return id_; }
    // None for a folder on this computer.
    const TerminalSessionPtr& terminal() const { return terminal_; }
    const std::optional<QString>& localMachine() const { return localMachine_; }
    const std::shared_ptr<PaneSftpBrowser>& browser() const { return browser_; }
    const EditorWorkspacePtr& workspace() const { return workspace_; }
    Observable<QString>& root() { return root_; }
    Observable<bool>& treeVisible() { return treeVisible_; }
    void setRoot(const QString& folder);

    // The terminal session's id; "local:" + id for a folder on this computer.
    QString workspaceKey() const;
    // The root's base name ("/" when empty).
    QString title() const;
    QString hostTitle() const;
    QString endpoint() const;
    // A local session is always connected.
    Observable<LinkStatus>& link() const;

private:
    QString id_;
    TerminalSessionPtr terminal_;
    std::optional<QString> localMachine_;
    std::shared_ptr<PaneSftpBrowser> browser_;
    EditorWorkspacePtr workspace_;
    Observable<QString> root_;
    Observable<bool> treeVisible_;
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

    EditorSessions(std::shared_ptr<EditorWorkspaces> workspaces, Hooks hooks);

    Observable<std::vector<EditorSessionPtr>>& sessions() { return sessions_; }
    const std::shared_ptr<EditorWorkspaces>& workspaces() const { return workspaces_; }

    // The session of `terminal`, made when there is none. An existing one takes a non-empty,
    // different root unless `keepRoot`; a browser handed in for it is disposed.
    EditorSessionPtr open(const QString& root, std::optional<bool> treeVisible, const TerminalSessionPtr& terminal,
                          OpenOptions options);
    EditorSessionPtr open(const QString& root, std::optional<bool> treeVisible, const TerminalSessionPtr& terminal)
    {
        return open(root, treeVisible, terminal, OpenOptions());
    }
    // The session of a folder on this computer; one per (normalised) folder.
    EditorSessionPtr openLocal(std::shared_ptr<PaneSftpBrowser> browser, const QString& localMachine,
                               const QString& root);
    EditorSessionPtr forTerminal(const QString& terminalId) const;
    EditorSessionPtr forLocalRoot(const QString& folder) const;
    EditorSessionPtr byId(const QString& id) const;
    // The session selected last while it is open, else the newest, else none.
    EditorSessionPtr last() const;
    const std::optional<QString>& lastId() const { return lastId_; }
    void setLastId(std::optional<QString> id) { lastId_ = std::move(id); }

    void close(const QString& id);
    void closeAll();
    // Every session's browser and workspace let go, without telling anyone: the model itself goes.
    void release();

private:
    QString nextId();
    void publish(std::vector<EditorSessionPtr> next) { sessions_.set(std::move(next)); }

    std::shared_ptr<EditorWorkspaces> workspaces_;
    Hooks hooks_;
    Observable<std::vector<EditorSessionPtr>> sessions_;
    quint64 counter_ = 0;
    std::optional<QString> lastId_;
};

// The tabs of the editor sidebar, in order.
enum class EditorSidebarTab { explorer, servers, github };

// The selected sidebar tab, shared by every sidebar shown; starts on the explorer, not stored.
class EditorSidebarTabController : public state::Notifier<EditorSidebarTab> {
public:
    EditorSidebarTab build(state::Ref&) override { return EditorSidebarTab::explorer; }
    void select(EditorSidebarTab tab) { setState(tab); }
};

extern const state::NotifierProvider<EditorSidebarTabController> editorSidebarTabProvider;

// Shows the explorer in the sidebar (after a folder is opened or a file is started).
void showEditorExplorer(state::ProviderContainer& container);

} // namespace qm
