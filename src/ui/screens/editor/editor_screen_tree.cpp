/*
 * Builds the file tree shown beside the editor's tabs and carries out what its rows and root menu
 * ask for. Tree signals lead to openEntry, pickRoot or rootMenu, while row actions arrive through
 * an awaited callback that goes to treeAction, which runs runTreeAction and turns a failure into a
 * toast. These are coroutines that can outlast the screen, so they hold a QPointer to it and
 * shared pointers to the session, browser or workspace, and check the QPointer after a wait before
 * touching members. Expanded folders and scroll position live outside the screen, keyed by session
 * id: keepTreeState writes them and buildTree reads them back.
 */
#include "ui/screens/editor/editor_screen.h"

// The explorer beside the tabs: building the tree, keeping its view per session, and what its
// rows and root menu do.

#include "platform/clipboard.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_clipboard.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_toasts.h"
#include "ui/kit/settled.h"
#include "ui/screens/common/session_actions.h"
#include "ui/screens/editor/editor_code_view.h"
#include "ui/screens/common/name_dialogs.h"
#include "ui/screens/editor/editor_entry_points.h"
#include "ui/screens/editor/editor_icons.h"
#include "ui/screens/editor/editor_local_state.h"
#include "ui/screens/editor/editor_providers.h"
#include "ui/screens/editor/editor_session_view.h"
#include "ui/state/device_settings.h"
#include "ui/state/settings_controller.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"

#include <QUrl>
#include <QVBoxLayout>

#include <map>

namespace qm {

namespace {

// The explorer's expanded folders and scroll position of each editor session, while the program
// runs: a screen rebuilt or shown again takes them up.
using TreeStates = std::map<QString, EditorTreeViewState>;
// The provider's value is a pointer to one map, so keepTreeState changes the map in place through
// a plain read, without giving the provider a new value.
const providers::Provider<std::shared_ptr<TreeStates>> treeStatesProvider{
    "editorTreeStates", [](providers::Ref&) { return std::make_shared<TreeStates>(); }};

} // namespace

// Needs a session: it is dereferenced here without a check, for its browser, its root and its id.
// The order matters at the end, since the kept view can be restored only once the tree exists.
QWidget* EditorScreen::buildTree(QWidget* parent)
{
    EditorTree::Callbacks callbacks;
    QPointer<EditorScreen> self = this;
    // Awaited by the tree: the screen may be gone when the tree runs it.
    callbacks.action = [self](PaneSftpEntry entry, TreeMenuAction action) -> QCoro::Task<> {
        if (self) {
            co_await self->treeAction(std::move(entry), action);
        }
    };
    EditorTree::Options options;
    // The tree starts out knowing which files already have tabs and which one is active, so it can
    // be built after tabs were opened.
    for (const EditorTabPtr& tab : workspace_->tabs()) {
        options.openPaths.insert(tab->document().path);
    }
    if (const EditorTabPtr active = workspace_->active()) {
        options.activePath = active->document().path;
    }
    // A session without a terminal is on this computer. Only then are the reveal label and the
    // browser option set, as both act on local paths.
    if (!session_->terminal()) {
        const AppLocalizations& l = kitL10n(this);
#ifdef Q_OS_MACOS
        options.revealLabel = l.editorRevealInFinder();
#else
        options.revealLabel = l.editorRevealInFileManager();
#endif
        options.openInBrowser = true;
    }
    auto* tree = new EditorTree(session_->browser(), session_->root().value(), callbacks, options, parent);
    tree->setObjectName(QStringLiteral("editor-tree"));
    // On a narrow screen the tree is marked dismissed before the file starts to open. openEntry is
    // started here without being awaited and reports its own failures.
    connect(tree, &EditorTree::fileOpened, this, [this](const PaneSftpEntry& entry) {
        if (narrow()) {
            treeDismissed_ = true;
        }
        openEntry(entry);
    });
    connect(tree, &EditorTree::rootPickAsked, this, [this] { pickRoot(); });
    connect(tree, &EditorTree::folderMenuAsked, this, [this](QPoint at) { rootMenu(at); });
    tree_ = tree;
    const TreeStates& kept = *container_.read(treeStatesProvider);
    // Looked up with find rather than the subscript operator, so a session shown for the first
    // time gets no empty entry and the tree keeps its initial state.
    if (const auto it = kept.find(session_->id()); it != kept.end()) {
        tree->restoreViewState(it->second);
    }
    return tree;
}

// Overwrites what was kept for this session before. Without a tree or a session, as with the
// drafts, it does nothing, so an earlier state is not replaced by an empty one.
void EditorScreen::keepTreeState()
{
    if (tree_ && session_) {
        (*container_.read(treeStatesProvider))[session_->id()] = tree_->viewState();
    }
}

// Opens the entry in the workspace and then focuses its text, or shows a toast with the file name
// and the error. What the two handlers need is copied into locals first, because they run after
// the wait.
QCoro::Task<> EditorScreen::openEntry(PaneSftpEntry entry)
{
    QPointer<EditorScreen> self = this;
    EditorWorkspacePtr workspace = workspace_;
    const QString name = entry.name;
    providers::ProviderContainer* container = &container_;
    auto opening = settle(self, workspace->open(entry.path),
                          [container, workspace](const EditorTabPtr&) { focusOpenedText(*container, workspace); },
                          [self, name](const Failure& failure) {
                              QmToasts::show(self, kitL10n(self).editorOpenFailed(name, errorTextOf(failure.error())));
                          });
    co_await opening;
}

// The guard around runTreeAction: errors thrown by any of its branches end up here as one toast.
// Success needs no handler, as the branches show their own messages.
QCoro::Task<> EditorScreen::treeAction(PaneSftpEntry entry, TreeMenuAction action)
{
    if (!session_) {
        co_return;
    }
    QPointer<EditorScreen> self = this;
    auto acting = settle(self, runTreeAction(std::move(entry), action), [] {},
                         [self](const Failure& failure) { QmToasts::show(self, errorTextOf(failure.error())); });
    co_await acting;
}

// Holds the session and the browser in locals, so a rename or a new folder that is under way keeps
// them alive even if the screen is closed meanwhile. Failures are left to treeAction, except those
// of openEntry, which have already been shown by then.
QCoro::Task<> EditorScreen::runTreeAction(PaneSftpEntry entry, TreeMenuAction action)
{
    QPointer<EditorScreen> self = this;
    const AppLocalizations& l = kitL10n(this);
    const EditorSessionPtr session = session_;
    std::shared_ptr<PaneSftpBrowser> browser = session->browser();
    switch (action) {
    case TreeMenuAction::open: co_await openEntry(entry); break;
    // The entry is the folder to create in. A cancelled dialog gives no name and ends the action
    // with nothing created.
    case TreeMenuAction::newFile: {
        const FileNameOptions options{.confirmLabel = l.actionNewFile(),
                                      .languages = container_.read(editorLanguagesProvider)};
        const std::optional<QString> name = co_await qm::askFileName(this, l.actionNewFile(), options);
        if (!name || !self) {
            break;
        }
        // With the entry "/srv/app" and the name "main.cpp", the file is created at
        // "/srv/app/main.cpp" and the same path is then opened.
        const QString path = SftpPaths::join(entry.path, *name);
        co_await browser->createFile(path);
        // If the screen went away during the creation, the file stays but no tab is opened, since
        // workspace_ can no longer be read.
        if (self) {
            EditorWorkspacePtr workspace = workspace_;
            co_await workspace->open(path);
        }
        break;
    }
    case TreeMenuAction::newFolder: {
        const std::optional<QString> name = co_await askEntryName(this, l.actionNewFolder());
        if (name && self) {
            co_await browser->mkdir(SftpPaths::join(entry.path, *name));
        }
        break;
    }
    // The recent folders are a list of local paths, so a folder on a server becomes the root
    // without being added to it.
    case TreeMenuAction::setRoot:
        session->setRoot(entry.path);
        if (!session->terminal()) {
            co_await container_.notifier(editorLocalRecentsProvider).add(entry.path);
        }
        break;
    // The dialog starts from the current name, and confirming it unchanged sends no request.
    // Otherwise the entry stays in its folder: "/srv/a.txt" renamed to "b.txt" becomes
    // "/srv/b.txt".
    case TreeMenuAction::rename: {
        const std::optional<QString> name = co_await askEntryName(this, l.actionRename(), entry.name);
        if (name && self && *name != entry.name) {
            co_await browser->rename(entry.path, SftpPaths::join(SftpPaths::parent(entry.path), *name));
        }
        break;
    }
    // The toast follows the awaited call, so a failure skips it and treeAction shows the error
    // instead.
    case TreeMenuAction::trash:
        co_await browser->trash(entry.path);
        if (self) {
            QmToasts::show(this, l.filesTrashed(entry.name));
        }
        break;
    case TreeMenuAction::copyPath:
    {
        auto write = kitClipboard()->writeText(entry.path);
        co_await write;
        if (self) {
            QmToasts::show(this, l.filesPathCopied());
        }
    }
        break;
    // A local path goes to the reveal function of the platform. A path on a server is shown inside
    // the program: navigation first switches to the terminal's session and then reveals the path
    // in its files.
    case TreeMenuAction::reveal:
        if (!session->terminal()) {
            const LocalReveal reveal = container_.read(localRevealProvider);
            co_await reveal(entry.path);
        } else {
            container_.notifier(navProvider).openSession(session->terminal()->id());
            container_.notifier(navProvider).revealInFiles(entry.path);
        }
        break;
    case TreeMenuAction::openInBrowser: {
        const EditorBrowserOpener open = container_.read(editorBrowserOpenerProvider);
        co_await open(QUrl::fromLocalFile(entry.path).toString());
        break;
    }
    }
}

// Chooses a new root for the same session. A local session uses the folder picker and records the
// choice in the recent folders, a server session uses a dialog that walks its browser. Cancelling
// either one leaves the root as it was.
QCoro::Task<> EditorScreen::pickRoot()
{
    if (!session_) {
        co_return;
    }
    QPointer<EditorScreen> self = this;
    const EditorSessionPtr session = session_;
    if (!session->terminal()) {
        const LocalFolderPicker pick = container_.read(localFolderPickerProvider);
        const std::optional<QString> start = session->root().value();
        const std::optional<QString> folder = co_await pick(start);
        // The screen is checked as well as the answer, because container_ belongs to it and is
        // needed for the recent folders.
        if (folder && self) {
            session->setRoot(*folder);
            co_await container_.notifier(editorLocalRecentsProvider).add(*folder);
        }
        co_return;
    }
    const AppLocalizations& l = kitL10n(this);
    const std::optional<QString> folder =
        co_await showMoveDialog(this, session->browser(), 1, {}, SftpPaths::normalize(session->root().value()),
                                {.title = l.editorOpenFolder(), .confirmLabel = l.actionOpen()});
    if (folder && self) {
        session->setRoot(*folder);
    }
}

// Shows the menu of the root folder at the given point and runs the choice. Session, host and root
// are read before the menu opens, so the choice applies to the folder the menu was opened for,
// even if the root changes meanwhile.
QCoro::Task<> EditorScreen::rootMenu(QPoint at)
{
    if (!session_) {
        co_return;
    }
    QPointer<EditorScreen> self = this;
    const EditorSessionPtr session = session_;
    const AppLocalizations& l = kitL10n(this);
    // No host id stands for this computer. Host and path together are looked up in the favorites,
    // so the menu can show either the pin or the unpin entry.
    const std::optional<QString> hostId = session->terminal() ? session->terminal()->hostId() : std::nullopt;
    const QString root = session->root().value();
    const bool pinned = container_.notifier(editorFavoritesProvider).contains(hostId, root);
    QmMenuItems<QString> items;
    items.append(QmMenuItem<QString>{QStringLiteral("pick"), QmMenuEntry{l.editorChangeFolder(), EditorIcons::folder()}});
    // Offered just in a server session: in a local one the entry for changing the folder already
    // leads to the local picker.
    if (container_.read(localEditorSupportedProvider) && session->terminal()) {
        items.append(QmMenuItem<QString>{
            QStringLiteral("local"),
            QmMenuEntry{l.editorLocalPickFolder(container_.read(localMachineNameProvider)), EditorIcons::computer()}});
    }
    items.append(QmMenuItem<QString>{pinned ? QStringLiteral("unpin") : QStringLiteral("pin"),
                                     QmMenuEntry{pinned ? l.editorUnpinFolder() : l.editorPinFolder(), EditorIcons::pin()}});
    items.append(std::nullopt);
    QmMenuEntry close{l.editorCloseFolder(), QmIcons::close()};
    close.danger = true;
    items.append(QmMenuItem<QString>{QStringLiteral("close"), close});
    const std::optional<QString> picked = co_await showQmMenu<QString>(this, items, at);
    // Dismissing the menu gives no value. The screen is checked too, as it serves as parent and
    // owner of the container reference in the branches below.
    if (!picked || !self) {
        co_return;
    }
    if (*picked == QLatin1String("pick")) {
        co_await pickRoot();
    } else if (*picked == QLatin1String("local")) {
        co_await openLocalFolderInEditor(this, container_);
    } else if (*picked == QLatin1String("pin")) {
        co_await container_.notifier(editorFavoritesProvider).pin(hostId, root);
    } else if (*picked == QLatin1String("unpin")) {
        const EditorPin pin{SftpPaths::normalize(root), hostId};
        co_await container_.notifier(editorFavoritesProvider).unpin(pin);
    } else if (*picked == QLatin1String("close")) {
        co_await closeEditorSession(this, container_, session);
    }
}

// Takes the path of an entry, not of a folder to list: for "/srv/app/a.txt" it refreshes
// "/srv/app". Without a tree there is nothing to reload.
void EditorScreen::reloadTreeFolder(const QString& path)
{
    if (tree_) {
        tree_->refresh(SftpPaths::parent(path));
    }
}

} // namespace qm
