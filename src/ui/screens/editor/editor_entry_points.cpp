/*
 * Carries out the actions that open, create and close files, folders and sessions in the editor.
 * Host actions first get a terminal, reusing or opening one, and build the editor session on it;
 * local folders get a browser of their own instead. Opening ends in showSession, which records the
 * session and navigates to it. The coroutines can outlast the widget that started them, so those
 * that need it after a wait hold it in a QPointer and test it again. The container is held by
 * reference and must outlive them.
 */
#include "ui/screens/editor/editor_entry_points.h"

#include "core/contracts/engine_services.h"
#include "core/contracts/pane_sftp_browser.h"
#include "ui/kit/ui_log.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_toasts.h"
#include "ui/screens/common/session_actions.h"
#include "ui/screens/common/name_dialogs.h"
#include "ui/screens/editor/editor_local_state.h"
#include "ui/screens/editor/editor_providers.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"

#include <QPointer>

namespace qm {

namespace {

// Takes the QPointer itself so that a message for a widget deleted during a wait is dropped
// silently.
void toast(const QPointer<QWidget>& context, const QString& text)
{
    if (context) {
        QmToasts::show(context, text);
    }
}

// For the exits on which a browser never reaches a session; once a session has been opened with
// it, these functions no longer dispose of it.
void disposeOf(const std::shared_ptr<PaneSftpBrowser>& browser)
{
    if (browser) {
        browser->dispose();
    }
}

// Records the id before navigating, so whatever the navigation triggers already finds this session
// as the last one.
void showSession(providers::ProviderContainer& container, const EditorSessionPtr& session)
{
    editorSessions(container).setLastId(session->id());
    container.notifier(navProvider).openEditor(session->id());
}

} // namespace

// Gives the first matching session in the list, or opens a new one. A failure to open is shown as
// a toast and returned as null, so callers only have to stop quietly.
QCoro::Task<TerminalSessionPtr> terminalForHost(QWidget* contextWidget, providers::ProviderContainer& container,
                                                HostItem host)
{
    QPointer<QWidget> context = contextWidget;
    for (const TerminalSessionPtr& session : container.read(sessionsProvider)) {
        // A published local shell may carry the host's id: it never carries the editor.
        if (session->hostId() == host.id && !std::dynamic_pointer_cast<LocalTerminalSession>(session)) {
            co_return session;
        }
    }
    const std::shared_ptr<SessionManager> manager = container.read(engineProvider).sessions;
    TerminalSessionPtr opened;
    try {
        const std::optional<HostPath> anyPath;
        opened = co_await manager->openHost(host.id, anyPath);
    } catch (...) {
        toast(context, errorTextOf(std::current_exception()));
        co_return {};
    }
    // Reached only for a newly opened terminal, as a reused one returns earlier. The test is
    // needed besides the one in toast(), because kitL10n is given the widget first.
    if (context) {
        toast(context, kitL10n(context).editorOpensTerminal(opened->title()));
    }
    co_return opened;
}

QCoro::Task<EditorSessionPtr> openHostInEditor(QWidget* contextWidget, providers::ProviderContainer& container,
                                               HostItem host, OpenHostOptions options)
{
    QPointer<QWidget> context = contextWidget;
    const TerminalSessionPtr terminal = co_await terminalForHost(contextWidget, container, host);
    if (!terminal) {
        co_return {};
    }
    EditorSessions& sessions = editorSessions(container);
    // A missing folder and an empty one count the same.
    const bool noFolder = !options.folder || options.folder->isEmpty();
    // The existing session is reused as it is only when the caller asks for no particular folder.
    // With a folder or a pick requested, the code goes on to sessions.open even if the terminal
    // has a session.
    if (EditorSessionPtr existing = sessions.forTerminal(terminal->id()); existing && noFolder && !options.pickFolder) {
        showEditorExplorer(container);
        showSession(container, existing);
        co_return existing;
    }
    // From here until sessions.open takes it, each early return must dispose of this browser.
    std::shared_ptr<PaneSftpBrowser> browser(container.read(engineProvider).sftpFor->paneFor(terminal));
    QString home;
    try {
        home = co_await browser->resolveInitialPath();
    } catch (...) {
        traceDropped("finding the starting folder");
        // The server's starting folder.
        home = QStringLiteral(".");
    }
    QString folder = noFolder ? home : *options.folder;
    // A given folder wins over pickFolder: with "/srv" and pickFolder both set, no dialog appears
    // and "/srv" is opened.
    if (noFolder && options.pickFolder) {
        if (!context) {
            disposeOf(browser);
            co_return {};
        }
        const AppLocalizations& l = kitL10n(context);
        const std::optional<QString> picked =
            co_await showMoveDialog(context, browser, 1, {}, SftpPaths::normalize(home),
                                    {.title = l.editorOpenFolder(), .confirmLabel = l.actionOpen()});
        // No answer means the dialog was cancelled. The browser is released, but a terminal opened
        // above stays open.
        if (!picked) {
            disposeOf(browser);
            co_return {};
        }
        folder = *picked;
    }
    // Needed on the path without a dialog too, since the terminal and the starting folder were
    // both awaited.
    if (!context) {
        disposeOf(browser);
        co_return {};
    }
    EditorSessions::OpenOptions open;
    open.browser = browser;
    EditorSessionPtr session = sessions.open(folder, true, terminal, open);
    showEditorExplorer(container);
    showSession(container, session);
    co_return session;
}

// Hands the widget on and does not touch it after the wait, so it keeps no QPointer.
QCoro::Task<> openHostFiles(QWidget* context, providers::ProviderContainer& container, HostItem host)
{
    const TerminalSessionPtr terminal = co_await terminalForHost(context, container, host);
    if (!terminal) {
        co_return;
    }
    container.notifier(navProvider).openSession(terminal->id());
    container.notifier(navProvider).setSftp(true);
}

// Opens the session first and the file second. If the file can't be opened, the session is still
// returned, but the steps that move the focus and navigate are skipped.
QCoro::Task<EditorSessionPtr> openInEditor(QWidget* contextWidget, providers::ProviderContainer& container,
                                           TerminalSessionPtr terminal, OpenInEditorOptions options)
{
    QPointer<QWidget> context = contextWidget;
    EditorSessions& sessions = editorSessions(container);
    // An explicit root wins, then the file's own folder: "/etc/nginx/nginx.conf" gives
    // "/etc/nginx". With neither, the root passed on is empty.
    const QString root = options.rootPath ? *options.rootPath
                                          : (options.path ? SftpPaths::parent(*options.path) : QString());
    // Has three states: true when more than a single file is wanted, false for a single file on a
    // terminal without a session, and unset for a single file when a session exists, which leaves
    // the tree's state to sessions.open.
    std::optional<bool> tree;
    if (!options.fileOnly) {
        tree = true;
    } else if (!sessions.forTerminal(terminal->id())) {
        tree = false;
    }
    EditorSessions::OpenOptions open;
    open.keepRoot = options.fileOnly;
    EditorSessionPtr session = sessions.open(root, tree, terminal, open);
    if (options.path) {
        try {
            EditorWorkspacePtr workspace = session->workspace();
            co_await workspace->open(*options.path);
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            if (context) {
                toast(context, kitL10n(context).editorOpenFailed(SftpPaths::baseName(*options.path), errorTextOf(error)));
            }
            co_return session;
        }
    }
    // What the user opened takes the keyboard: the file's text, or the folder's explorer.
    focusOpenedText(container, session->workspace());
    showSession(container, session);
    co_return session;
}

// Sets a root and no file path, so openInEditor goes straight from opening the session to focusing
// and showing it.
QCoro::Task<> openFolderInEditor(QWidget* context, providers::ProviderContainer& container, QString folder,
                                 TerminalSessionPtr terminal)
{
    OpenInEditorOptions options;
    options.rootPath = folder;
    co_await openInEditor(context, container, std::move(terminal), options);
}

void openEditorShortcut(providers::ProviderContainer& container)
{
    if (EditorSessionPtr last = editorSessions(container).last()) {
        showSession(container, last);
        return;
    }
    container.notifier(navProvider).openEditor(std::nullopt);
}

// Navigates with no session id. No session is created here and the recorded last one is left
// alone.
void newEditorSession(providers::ProviderContainer& container)
{
    container.notifier(navProvider).openEditor(std::nullopt);
}

QCoro::Task<> newEditorFile(QWidget* contextWidget, providers::ProviderContainer& container)
{
    QPointer<QWidget> context = contextWidget;
    // Taken before the dialog, so the draft goes to the session that was last when the user asked,
    // not to one that became last meanwhile.
    const EditorSessionPtr last = editorSessions(container).last();
    const AppLocalizations& l = kitL10n(contextWidget);
    const FileNameOptions options{
        .initial = l.editorDraftName(), .confirmLabel = l.actionNewFile(), .languages = container.read(editorLanguagesProvider)};
    const std::optional<QString> name = co_await askFileName(contextWidget, l.actionNewFile(), options);
    if (!name || !context) {
        co_return;
    }
    // The session may have closed while the dialog was up.
    const EditorSessionPtr session = last ? editorSessions(container).byId(last->id()) : nullptr;
    // Without a session, or when it closed during the dialog, the draft lands in the shared drafts
    // workspace, so the typed name is not lost.
    EditorWorkspacePtr workspace = session ? session->workspace() : container.read(editorWorkspacesProvider)->drafts();
    workspace->newDraft(*name);
    if (session) {
        showSession(container, session);
    } else {
        container.notifier(navProvider).openEditor(std::nullopt);
    }
    showEditorExplorer(container);
}

QCoro::Task<> newEditorFolder(QWidget* contextWidget, providers::ProviderContainer& container)
{
    QPointer<QWidget> context = contextWidget;
    const EditorSessionPtr session = editorSessions(container).last();
    // With no session there is no root to create a folder in, so the user picks a local folder to
    // open instead.
    if (!session) {
        co_await openLocalFolderInEditor(contextWidget, container);
        co_return;
    }
    const AppLocalizations& l = kitL10n(contextWidget);
    const std::optional<QString> name = co_await askEntryName(contextWidget, l.actionNewFolder());
    if (!name || name->isEmpty() || !context) {
        co_return;
    }
    // The new folder goes directly under the session's root: "/srv/app" and "logs" give
    // "/srv/app/logs".
    const QString path = SftpPaths::join(session->root().value(), *name);
    try {
        std::shared_ptr<PaneSftpBrowser> browser = session->browser();
        co_await browser->mkdir(path);
    } catch (...) {
        toast(context, errorTextOf(std::current_exception()));
        co_return;
    }
    // Runs only after mkdir has succeeded, so a failure leaves the session on its old root. The
    // widget is no longer needed at this point.
    session->setRoot(path);
    showEditorExplorer(container);
}

QCoro::Task<> closeEditorSession(QWidget* contextWidget, providers::ProviderContainer& container, EditorSessionPtr session)
{
    QPointer<QWidget> context = contextWidget;
    // The count decides whether to ask and also goes into the message: two unsaved tabs out of
    // three give 2. At zero the session closes without a question.
    qint64 dirty = 0;
    for (const EditorTabPtr& tab : session->workspace()->tabs()) {
        dirty += tab->dirty() ? 1 : 0;
    }
    if (dirty > 0) {
        const AppLocalizations& l = kitL10n(contextWidget);
        const std::optional<QString> body = l.editorCloseSessionBody(dirty);
        auto ask = confirmQm(contextWidget, l.actionCancel(), l.editorCloseWithoutSaving(), l.editorCloseSessionTitle(),
                             body, true);
        const bool confirmed = co_await ask;
        // A refusal keeps the session open, and so does losing the widget while the question was
        // up.
        if (!confirmed || !context) {
            co_return;
        }
    }
    editorSessions(container).close(session->id());
}

QCoro::Task<EditorSessionPtr> openLocalFolderInEditor(QWidget* contextWidget, providers::ProviderContainer& container,
                                                      std::optional<QString> folder)
{
    QPointer<QWidget> context = contextWidget;
    const LocalEditorBrowserFactory makeBrowser = container.read(localEditorBrowserProvider);
    // Returns null without a message when local editing is unsupported or no browser factory is
    // set.
    if (!container.read(localEditorSupportedProvider) || !makeBrowser) {
        co_return {};
    }
    EditorLocalRecents& recents = container.notifier(editorLocalRecentsProvider);
    if (!folder) {
        const QStringList known = container.read(editorLocalRecentsProvider).paths;
        const LocalFolderPicker pick = container.read(localFolderPickerProvider);
        // The picker starts at the first stored folder, or gets no starting point when none is
        // stored. A folder passed in skips the picker entirely.
        const std::optional<QString> start = known.isEmpty() ? std::nullopt : std::optional<QString>(known.first());
        folder = co_await pick(start);
        if (!folder || !context) {
            co_return {};
        }
    }
    const QString path = *folder;
    // Created after the picking, so a cancelled pick has nothing to dispose of.
    std::shared_ptr<PaneSftpBrowser> browser = makeBrowser();
    std::optional<PaneSftpEntry> entry;
    try {
        // The two failures differ: an exception is shown and leaves the recent folders untouched,
        // while a path that is missing or not a folder is also removed from them below.
        entry = co_await browser->stat(path, true);
    } catch (...) {
        disposeOf(browser);
        toast(context, errorTextOf(std::current_exception()));
        co_return {};
    }
    if (!entry || !entry->isDirectory) {
        // Disposed of before the recents are awaited, so the browser is not held during that
        // write.
        disposeOf(browser);
        co_await recents.remove(path);
        if (context) {
            toast(context, kitL10n(context).editorLocalFolderMissing(path));
        }
        co_return {};
    }
    if (!context) {
        disposeOf(browser);
        co_return {};
    }
    // The session is given the browser here, so the returns below no longer dispose of it.
    EditorSessionPtr session =
        editorSessions(container).openLocal(browser, container.read(localMachineNameProvider), path);
    showEditorExplorer(container);
    // The folder the user picked takes the keyboard, not the page it was picked from.
    focusOpenedText(container, session->workspace());
    showSession(container, session);
    // Stored after the editor shows: the write waits for the stored list to be read.
    co_await recents.add(path);
    co_return session;
}

} // namespace qm
