#pragma once

// The editor's model in the state container: the open editor sessions and the workspaces of tabs,
// and what the editor needs of this computer (a browser over its files, its dialogs and its file
// manager).

#include "core/contracts/editor_sessions.h"
#include "providers/provider.h"

#include <QCoro/QCoroTask>
#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

// What makes the editor's model: the engine's (without one the editor cannot open).
extern const providers::Provider<std::shared_ptr<EditorModels>> editorModelsProvider;

// The workspaces of every editor session and the drafts; their tabs edit through the code view.
extern const providers::Provider<std::shared_ptr<EditorWorkspaces>> editorWorkspacesProvider;

// The open editor sessions (its state is their list, in opening order).
class EditorSessionsNotifier : public providers::Notifier<std::vector<EditorSessionPtr>> {
public:
    std::vector<EditorSessionPtr> build(providers::Ref& ref) override;
    // Throws without a model.
    EditorSessions& sessions();

private:
    std::shared_ptr<EditorSessions> sessions_;
    Subscription follow_;
};
extern const providers::NotifierProvider<EditorSessionsNotifier> editorSessionsProvider;

// The tabs of the editor sidebar, in order.
enum class EditorSidebarTab { explorer, servers, github };

// The selected sidebar tab, shared by every sidebar shown; starts on the explorer, not stored.
class EditorSidebarTabController : public providers::Notifier<EditorSidebarTab> {
public:
    EditorSidebarTab build(providers::Ref&) override { return EditorSidebarTab::explorer; }
    void select(EditorSidebarTab tab) { setState(tab); }
};

extern const providers::NotifierProvider<EditorSidebarTabController> editorSidebarTabProvider;

// Shows the explorer in the sidebar (after a folder is opened or a file is started).
void showEditorExplorer(providers::ProviderContainer& container);

// The workspace whose active file (or, without one, its explorer) takes the keyboard the next time
// an editor screen shows it: what the user has just opened (a file from the explorer or the files
// pane, a folder) is what they go on with.
struct EditorTextFocus {
    std::weak_ptr<EditorWorkspace> workspace;
};
extern const providers::Provider<std::shared_ptr<EditorTextFocus>> editorTextFocusProvider;
void focusOpenedText(providers::ProviderContainer& container, const EditorWorkspacePtr& workspace);

// Shorthand for the notifier's model.
EditorSessions& editorSessions(providers::ProviderContainer& container);
// Tells the tray and the quit question which editor sessions are open and how many tabs are
// unsaved over every workspace.
void publishDesktopEditors(providers::ProviderContainer& container);

// Makes a new browser over this computer's files; the caller owns it. Empty where the build has
// none (the composition installs it).
using LocalEditorBrowserFactory = std::function<std::shared_ptr<PaneSftpBrowser>()>;
extern const providers::Provider<LocalEditorBrowserFactory> localEditorBrowserProvider;

// The operating system's folder picker from an optional folder: the chosen folder with "/", or
// none when cancelled.
using LocalFolderPicker = std::function<QCoro::Task<std::optional<QString>>(std::optional<QString> initial)>;
extern const providers::Provider<LocalFolderPicker> localFolderPickerProvider;

// The save dialog, which writes the bytes to the chosen file: its path with "/", or none.
using LocalSaveFilePicker =
    std::function<QCoro::Task<std::optional<QString>>(QByteArray bytes, QString fileName, std::optional<QString> initial)>;
extern const providers::Provider<LocalSaveFilePicker> localSaveFilePickerProvider;

// Shows a path of this computer in the file manager; throws when the file manager cannot.
using LocalReveal = std::function<QCoro::Task<>(QString path)>;
extern const providers::Provider<LocalReveal> localRevealProvider;

// Opens an address in the in-app browser; the composition installs it (the system browser
// until then).
using EditorBrowserOpener = std::function<QCoro::Task<>(QString url)>;
extern const providers::Provider<EditorBrowserOpener> editorBrowserOpenerProvider;

} // namespace qm
