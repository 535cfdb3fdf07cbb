/*
 * Declares an editor session, the list that manages such sessions, and the factory that builds
 * that list together with its workspaces. A session holds its terminal, browser and workspace
 * through shared pointers, but disposing of the browser and dropping the workspace is left to the
 * list. Root folder, tree visibility and the list itself are observables that callers get by
 * mutable reference.
 */
#pragma once

#include "core/contracts/editor_sessions.h"
#include "core/contracts/session_manager.h"
#include "core/contracts/session_records.h"
#include "core/observable.h"
#include "editor/editor_workspace.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

// Either terminal_ is set, for a session on a host, or it is null and the session is local. The
// name and link methods all branch on that pointer, which is fixed at construction.
class EditorSessionImpl final : public EditorSession {
public:
    // Takes root as given, without normalizing it; setRoot does normalize.
    EditorSessionImpl(QString id, TerminalSessionPtr terminal, std::optional<QString> localMachine,
                      std::shared_ptr<PaneSftpBrowser> browser, EditorWorkspacePtr workspace, QString root,
                      bool treeVisible);

    const QString& id() const override { return id_; }
    const TerminalSessionPtr& terminal() const override { return terminal_; }
    const std::optional<QString>& localMachine() const override { return localMachine_; }
    const std::shared_ptr<PaneSftpBrowser>& browser() const override { return browser_; }
    const EditorWorkspacePtr& workspace() const override { return workspace_; }
    Observable<QString>& root() override { return root_; }
    Observable<bool>& treeVisible() override { return treeVisible_; }
    void setRoot(const QString& folder) override;

    QString workspaceKey() const override;
    QString title() const override;
    QString hostTitle() const override;
    QString endpoint() const override;
    Observable<LinkStatus>& link() const override;

private:
    QString id_;
    TerminalSessionPtr terminal_;
    // Read for the host title and endpoint only when there is no terminal; an empty value gives an
    // empty string.
    std::optional<QString> localMachine_;
    std::shared_ptr<PaneSftpBrowser> browser_;
    EditorWorkspacePtr workspace_;
    Observable<QString> root_;
    Observable<bool> treeVisible_;
};

class EditorSessionsImpl final : public EditorSessions {
public:
    EditorSessionsImpl(std::shared_ptr<EditorWorkspaces> workspaces, Hooks hooks);

    Observable<std::vector<EditorSessionPtr>>& sessions() override { return sessions_; }
    const std::shared_ptr<EditorWorkspaces>& workspaces() const override { return workspaces_; }

    using EditorSessions::open;
    EditorSessionPtr open(const QString& root, std::optional<bool> treeVisible, const TerminalSessionPtr& terminal,
                          OpenOptions options) override;
    EditorSessionPtr openLocal(std::shared_ptr<PaneSftpBrowser> browser, const QString& localMachine,
                               const QString& root) override;
    EditorSessionPtr forTerminal(const QString& terminalId) const override;
    EditorSessionPtr forLocalRoot(const QString& folder) const override;
    EditorSessionPtr byId(const QString& id) const override;
    EditorSessionPtr last() const override;
    const std::optional<QString>& lastId() const override { return lastId_; }
    // The id is not checked against the list; last() copes with one that matches nothing.
    void setLastId(std::optional<QString> id) override { lastId_ = std::move(id); }

    void close(const QString& id) override;
    void closeAll() override;
    void release() override;

private:
    QString nextId();
    // Takes a complete new list: callers copy the current value, change the copy and pass it here,
    // so the published list is never edited in place.
    void publish(std::vector<EditorSessionPtr> next) { sessions_.set(std::move(next)); }

    std::shared_ptr<EditorWorkspaces> workspaces_;
    // editorGone and terminalIds may be left unset; close tests both before calling them.
    Hooks hooks_;
    Observable<std::vector<EditorSessionPtr>> sessions_;
    // Raised before use, so the first id ends in 1.
    quint64 counter_ = 0;
    // Empty until a session is opened or setLastId gives a value, and again after release.
    std::optional<QString> lastId_;
};

// The editor's model of this program: the workspaces and sessions above.
class EditorModelsImpl final : public EditorModels {
public:
    std::shared_ptr<EditorWorkspaces> workspaces(std::shared_ptr<EditorControllerFactory> controllers) override
    {
        return std::make_shared<EditorWorkspacesImpl>(std::move(controllers));
    }
    // The sessions share ownership of the workspaces passed in, so sessions and direct users of
    // the workspaces must be given the same object to see the same state.
    std::shared_ptr<EditorSessions> sessions(std::shared_ptr<EditorWorkspaces> workspaces,
                                             EditorSessions::Hooks hooks) override
    {
        return std::make_shared<EditorSessionsImpl>(std::move(workspaces), std::move(hooks));
    }
};

} // namespace qm
