/*
 * Connects the editor's model, taken from the engine, to the rest of the interface through
 * providers. The workspaces are made first and handed to the sessions, whose hooks reach the
 * terminals, their file browsers and the navigation through the container. Every change of the
 * session list is copied into the notifier's state and followed by a fresh summary for the
 * desktop. The other providers wrap the file pickers, the file manager and the browser as
 * callables, so a container can supply them to the editor's code.
 */
#include "ui/screens/editor/editor_providers.h"

#include "core/contracts/engine_services.h"
#include "core/contracts/sftp_browser.h"
#include "platform/file_pickers.h"
#include "ui/screens/editor/editor_code_view.h"
#include "ui/screens/editor/editor_local_state.h"
#include "ui/state/desktop_menu.h"
#include "ui/state/desktop_ports.h"
#include "ui/state/file_picking.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"

#include "ui/kit/open_url.h"

#include <QDir>
#include <QUrl>

#include <stdexcept>

namespace qm {

const providers::Provider<std::shared_ptr<EditorModels>> editorModelsProvider{
    "editorModels", [](providers::Ref& ref) { return ref.read(engineProvider).editorModels; }};

const providers::Provider<std::shared_ptr<EditorWorkspaces>> editorWorkspacesProvider{
    "editorWorkspaces", [](providers::Ref& ref) {
        const std::shared_ptr<EditorModels> models = ref.read(editorModelsProvider);
        // Asking for workspaces without a model is an error, whereas the session list below is
        // simply empty; check editorModelsProvider first where the model may be absent.
        if (!models) {
            throw std::logic_error("the editor's model is not installed");
        }
        auto workspaces = models->workspaces(std::make_shared<ScintillaControllers>());
        // The closure holds its own reference, so the workspaces exist until their dispose has
        // been called.
        ref.onDispose([workspaces] { workspaces->dispose(); });
        return workspaces;
    }};

std::vector<EditorSessionPtr> EditorSessionsNotifier::build(providers::Ref& ref)
{
    // Without a model there are no editor sessions to list.
    const std::shared_ptr<EditorModels> models = ref.read(editorModelsProvider);
    if (!models) {
        return {};
    }
    // The hooks run long after build has returned, so they keep the container and not ref. They
    // read from it at each call and thus see the terminals as they are then.
    providers::ProviderContainer* container = &ref.container();
    EditorSessions::Hooks hooks;
    hooks.browserFor = [container](const TerminalSessionPtr& terminal) -> std::shared_ptr<PaneSftpBrowser> {
        const EngineServices& engine = container->read(engineProvider);
        return std::shared_ptr<PaneSftpBrowser>(engine.sftpFor->paneFor(terminal));
    };
    hooks.terminalIds = [container] {
        QStringList ids;
        for (const TerminalSessionPtr& session : container->read(sessionsProvider)) {
            ids.append(session->id());
        }
        return ids;
    };
    hooks.editorGone = [container](const QString& id, const QStringList& remaining) {
        container->notifier(navProvider).editorGone(id, remaining);
    };
    sessions_ = models->sessions(ref.read(editorWorkspacesProvider), std::move(hooks));
    // The state is set before publishing, so listeners of this provider and the desktop summary
    // follow the same change.
    follow_ = sessions_->sessions().subscribe([this, container](const std::vector<EditorSessionPtr>& list) {
        setState(list);
        publishDesktopEditors(*container);
    });
    std::shared_ptr<EditorSessions> sessions = sessions_;
    // The subscription is cancelled before the release, so changes to the list while sessions
    // close cannot set the state of a disposed notifier. The captured pointer names the sessions
    // of this build, even if sessions_ has been replaced since.
    ref.onDispose([this, sessions] {
        follow_.cancel();
        sessions->release();
    });
    return {};
}

const providers::NotifierProvider<EditorSessionsNotifier> editorSessionsProvider{
    "editorSessions", [] { return std::make_shared<EditorSessionsNotifier>(); }};

EditorSessions& EditorSessionsNotifier::sessions()
{
    if (!sessions_) {
        throw std::logic_error("the editor's model is not installed");
    }
    return *sessions_;
}

EditorSessions& editorSessions(providers::ProviderContainer& container)
{
    return container.notifier(editorSessionsProvider).sessions();
}

const providers::NotifierProvider<EditorSidebarTabController> editorSidebarTabProvider{
    "editorSidebarTab", [] { return std::make_shared<EditorSidebarTabController>(); }};

const providers::Provider<std::shared_ptr<EditorTextFocus>> editorTextFocusProvider{
    "editorTextFocus", [](providers::Ref&) { return std::make_shared<EditorTextFocus>(); }};

void focusOpenedText(providers::ProviderContainer& container, const EditorWorkspacePtr& workspace)
{
    container.read(editorTextFocusProvider)->workspace = workspace;
}

void showEditorExplorer(providers::ProviderContainer& container)
{
    container.notifier(editorSidebarTabProvider).select(EditorSidebarTab::explorer);
}

void publishDesktopEditors(providers::ProviderContainer& container)
{
    DesktopEditors editors;
    // Read from the sessions themselves and not from the notifier's state, so the summary does not
    // depend on the state having caught up.
    for (const EditorSessionPtr& session : editorSessions(container).sessions().value()) {
        editors.refs.push_back(DesktopEditorRef{session->id(), session->title(), session->hostTitle()});
    }
    for (const auto& [key, workspace] : container.read(editorWorkspacesProvider)->all()) {
        for (const EditorTabPtr& tab : workspace->tabs()) {
            // Counts tabs, not workspaces: two unsaved tabs in one workspace and one in another
            // give 3.
            editors.unsavedTabs += tab->dirty() ? 1 : 0;
        }
    }
    container.notifier(desktopEditorsProvider).publish(std::move(editors));
}

const providers::Provider<LocalEditorBrowserFactory> localEditorBrowserProvider{
    "localEditorBrowser", [](providers::Ref&) { return LocalEditorBrowserFactory{}; }};

const providers::Provider<LocalFolderPicker> localFolderPickerProvider{
    "localFolderPicker", [](providers::Ref& ref) {
        providers::ProviderContainer* container = &ref.container();
        return LocalFolderPicker([container](std::optional<QString> initial) -> QCoro::Task<std::optional<QString>> {
            const std::shared_ptr<FilePickers> pickers = container->read(filePickersProvider);
            std::optional<QString> picked = co_await pickers->pickFolder(QString(), initial.value_or(QString()));
            // An empty result passes through unchanged. A chosen folder has its separators
            // converted before normalize, the same function that recent folders and pins go
            // through, so that equal folders compare as equal text.
            if (picked) {
                picked = SftpPaths::normalize(QDir::fromNativeSeparators(*picked));
            }
            co_return picked;
        });
    }};

const providers::Provider<LocalSaveFilePicker> localSaveFilePickerProvider{
    "localSaveFilePicker", [](providers::Ref& ref) {
        providers::ProviderContainer* container = &ref.container();
        return LocalSaveFilePicker([container](QByteArray bytes, QString fileName,
                                               std::optional<QString> initial) -> QCoro::Task<std::optional<QString>> {
            const std::shared_ptr<FilePickers> pickers = container->read(filePickersProvider);
            // The picker receives the bytes along with the suggested name, so choosing the place
            // and writing the file are one step here; only the resulting location comes back.
            std::optional<QString> saved =
                co_await pickers->saveFile(QString(), fileName, std::move(bytes), initial.value_or(QString()));
            if (saved) {
                const QUrl url(*saved);
                saved = SftpPaths::normalize(QDir::fromNativeSeparators(url.isLocalFile() ? url.toLocalFile() : *saved));
            }
            co_return saved;
        });
    }};

const providers::Provider<LocalReveal> localRevealProvider{
    "localReveal", [](providers::Ref&) { return LocalReveal([](QString path) { return revealInFileManager(path); }); }};

const providers::Provider<EditorBrowserOpener> editorBrowserOpenerProvider{
    "editorBrowserOpener", [](providers::Ref&) {
        return EditorBrowserOpener([](QString url) -> QCoro::Task<> {
            // The task is named before it is awaited, in keeping with the GCC 12 rule noted at
            // EditorLocalRecents::add.
            auto open = openExternalUrl(QUrl(url));
            co_await open;
        });
    }};

} // namespace qm
