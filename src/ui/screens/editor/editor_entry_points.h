#pragma once

// The routines through which the rest of the program reaches the editor: a host's folder or file,
// a folder of this computer, a new session, file or folder, and closing a session. Each takes the
// calling view and stops quietly once that view has left the screen while it waited.

#include "core/contracts/session_manager.h"
#include "core/contracts/vault_items.h"
#include "core/contracts/editor_sessions.h"
#include "providers/provider.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

namespace qm {

struct OpenInEditorOptions {
    std::optional<QString> path;
    std::optional<QString> rootPath;
    // Only the file: an existing session keeps its root, a new one starts without its tree.
    bool fileOnly = false;
};

QCoro::Task<EditorSessionPtr> openInEditor(QWidget* context, providers::ProviderContainer& container,
                                           TerminalSessionPtr terminal, OpenInEditorOptions options);
QCoro::Task<> openFolderInEditor(QWidget* context, providers::ProviderContainer& container, QString folder,
                                 TerminalSessionPtr terminal);

struct OpenHostOptions {
    std::optional<QString> folder;
    bool pickFolder = false;
};
QCoro::Task<EditorSessionPtr> openHostInEditor(QWidget* context, providers::ProviderContainer& container, HostItem host,
                                               OpenHostOptions options = {});
QCoro::Task<> openHostFiles(QWidget* context, providers::ProviderContainer& container, HostItem host);
// The SSH terminal session that carries the host (never a local shell), opened when there is none.
QCoro::Task<TerminalSessionPtr> terminalForHost(QWidget* context, providers::ProviderContainer& container, HostItem host);

void openEditorShortcut(providers::ProviderContainer& container);
void newEditorSession(providers::ProviderContainer& container);
QCoro::Task<> newEditorFile(QWidget* context, providers::ProviderContainer& container);
QCoro::Task<> newEditorFolder(QWidget* context, providers::ProviderContainer& container);
// Asks first when a tab has unsaved changes.
QCoro::Task<> closeEditorSession(QWidget* context, providers::ProviderContainer& container, EditorSessionPtr session);

// A folder of this computer in the editor: the picker when no folder is given; a folder that is
// gone leaves the recent folders.
QCoro::Task<EditorSessionPtr> openLocalFolderInEditor(QWidget* context, providers::ProviderContainer& container,
                                                      std::optional<QString> folder = std::nullopt);

} // namespace qm
