/*
 * Decides what the editor area shows: the screen of one session, the drafts, or a start view with
 * a sidebar and an empty state. Changes of sessions, navigation or drafts, and resizes, lead to
 * rebuild, which compares a short key of the wanted layout with the one on show and replaces the
 * content just when they differ. Sidebar and source list emit signals that are joined here to the
 * functions opening folders and hosts. The coroutines for host menus and pins hold their context
 * in a QPointer, as it may go away during a wait.
 */
#include "ui/screens/editor/editor_session_view.h"

#include "ui/kit/qm.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_panels.h"
#include "ui/screens/editor/editor_entry_points.h"
#include "ui/screens/editor/editor_icons.h"
#include "ui/screens/editor/editor_local_state.h"
#include "ui/screens/editor/editor_providers.h"
#include "ui/screens/editor/editor_rows.h"
#include "ui/screens/editor/editor_screen.h"
#include "ui/screens/editor/editor_servers_panel.h"
#include "ui/screens/editor/github_panel.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace qm {

namespace {

// Host and point are taken by value, because the signal's reference to the host need not last
// until a choice is made. The context is checked before the menu and again after it, as it is the
// parent for what follows.
QCoro::Task<> hostMenu(QPointer<QWidget> context, providers::ProviderContainer* container, HostItem host, QPoint at)
{
    if (!context) {
        co_return;
    }
    const AppLocalizations& l = kitL10n(context);
    QmMenuItems<QString> items;
    items.append(QmMenuItem<QString>{QStringLiteral("folder"), QmMenuEntry{l.editorOpenFolder(), EditorIcons::folder()}});
    items.append(QmMenuItem<QString>{QStringLiteral("files"), QmMenuEntry{l.editorOpenFileManager(), EditorIcons::server()}});
    const std::optional<QString> picked = co_await showQmMenu<QString>(context, items, at);
    if (!picked || !context) {
        co_return;
    }
    if (*picked == QLatin1String("folder")) {
        OpenHostOptions options;
        options.pickFolder = true;
        co_await openHostInEditor(context, *container, host, options);
    } else {
        co_await openHostFiles(context, *container, host);
    }
}

// A pin without a host id is a local folder. Otherwise the host is searched by id in the vault and
// its folder opened; with no vault or no such host, nothing happens.
QCoro::Task<> openPin(QPointer<QWidget> context, providers::ProviderContainer* container, EditorPin pin)
{
    if (!pin.hostId) {
        const std::optional<QString> folder = pin.path;
        co_await openLocalFolderInEditor(context, *container, folder);
        co_return;
    }
    if (auto vault = container->read(vaultProvider)) {
        for (const auto& host : vault->allOf<HostItem>()) {
            if (host->id == *pin.hostId) {
                OpenHostOptions options;
                options.folder = pin.path;
                // The loop ends with this host: the return after the wait means the vault's list
                // is not walked any further.
                co_await openHostInEditor(context, *container, *host, options);
                co_return;
            }
        }
    }
}

} // namespace

// Fills in the servers and GitHub panels and connects the sidebar's requests; the explorer panel
// is up to the caller, who puts it into `content` beforehand. The context is both parent of the
// sidebar and receiver of its signals, so the connections end with it.
EditorSidebar* newEditorSidebar(providers::ProviderContainer& container, QWidget* context, EditorSidebar::Content content,
                                bool fullWidth)
{
    providers::ProviderContainer* ref = &container;
    // The sidebar is a child of `context`: while it makes a tab's panel, `context` is there.
    content.servers = [ref, context](QWidget* parent) -> QWidget* {
        auto* panel = new EditorServersPanel(*ref, parent);
        // The handlers start a coroutine and return at once; its end is not awaited.
        QObject::connect(panel, &EditorServersPanel::localOpened, context,
                         [ref, context] { openLocalFolderInEditor(context, *ref); });
        QObject::connect(panel, &EditorServersPanel::hostOpened, context,
                         [ref, context](const HostItem& host) { openHostInEditor(context, *ref, host); });
        QObject::connect(panel, &EditorServersPanel::hostMenuAsked, context,
                         [ref, context](const HostItem& host, QPoint at) { hostMenu(context, ref, host, at); });
        return panel;
    };
    content.github = [ref](QWidget* parent) -> QWidget* { return new GithubPanel(*ref, parent); };
    auto* sidebar = new EditorSidebar(container, std::move(content), fullWidth, context);
    QObject::connect(sidebar, &EditorSidebar::newFileAsked, context, [ref, context] { newEditorFile(context, *ref); });
    QObject::connect(sidebar, &EditorSidebar::newFolderAsked, context, [ref, context] { newEditorFolder(context, *ref); });
    QObject::connect(sidebar, &EditorSidebar::pinOpened, context,
                     [ref, context](const EditorPin& pin) { openPin(context, ref, pin); });
    return sidebar;
}

// With an id the view stays on that session. Without one it follows navigation, and just then it
// listens to it. The first rebuild runs directly, so the view has content when the constructor
// returns.
EditorSessionView::EditorSessionView(providers::ProviderContainer& container, std::optional<QString> editorSessionId,
                                     QWidget* parent)
    : QWidget(parent), container_(container), fixedId_(std::move(editorSessionId)), followNav_(!fixedId_)
{
    setObjectName(QStringLiteral("editor-session-view"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // The rebuild waits for the next turn of the event loop, because it removes the current screen
    // and the change may have been set off from inside that screen. The timer has the view as its
    // context, so nothing runs if the view is destroyed first.
    const auto later = [this] { QTimer::singleShot(0, this, [this] { rebuild(); }); };
    subscriptions_.push_back(container_.listen(editorSessionsProvider, [later](const auto&, const auto&) { later(); }));
    if (followNav_) {
        subscriptions_.push_back(container_.listen(navProvider, [later](const auto&, const auto&) { later(); }));
    }
    // The start view depends on whether there are drafts at all. Opening a second draft also calls
    // this, but the key stays the same and rebuild returns early.
    drafts_ = container_.read(editorWorkspacesProvider)->drafts()->subscribe(later);
    rebuild();
}

// No id means that the start view is wanted: navigation points at something other than the editor,
// or at the editor without a session.
std::optional<QString> EditorSessionView::targetId() const
{
    if (!followNav_) {
        return fixedId_;
    }
    const NavState nav = container_.read(navProvider);
    if (const auto* target = std::get_if<EditorTarget>(&nav.target)) {
        return target->editorSessionId;
    }
    return std::nullopt;
}

// Names the layout that rebuild would make. An id whose session no longer exists counts as none.
// Drafts in a narrow view give "start|1|0", and no drafts in a wide one "start|0|1". For a session
// the width is left out, so resizing never replaces its screen.
QString EditorSessionView::shapeKey() const
{
    const std::optional<QString> id = targetId();
    EditorSessionPtr session = id ? editorSessions(container_).byId(*id) : nullptr;
    if (session) {
        return QStringLiteral("editor-session-") + session->id();
    }
    const bool drafts = !container_.read(editorWorkspacesProvider)->drafts()->tabs().empty();
    const bool wide = width() >= kEditorNarrowWidth;
    return QStringLiteral("start|%1|%2").arg(drafts).arg(wide);
}

// Most resizes leave the key as it is and cost just the comparison. Crossing kEditorNarrowWidth
// without a session changes it, and the rebuild is put off until the resize has been dealt with.
void EditorSessionView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (shapeKey() != shape_) {
        QTimer::singleShot(0, this, [this] { rebuild(); });
    }
}

// Several changes in a row may each have queued a call; the first one builds and the others find
// the shape already in place. This also keeps a screen and its state from being thrown away for no
// reason.
void EditorSessionView::rebuild()
{
    const QString shape = shapeKey();
    if (shape == shape_) {
        return;
    }
    // Set before anything is built, so a shape check during the build compares with the new layout
    // and does not ask for it again.
    shape_ = shape;
    clearEditorRows(layout_);
    // The screen was among the cleared widgets, so the pointer must not outlive them. It stays
    // null if the start view has no drafts.
    screen_ = nullptr;
    const std::optional<QString> id = targetId();
    if (EditorSessionPtr session = id ? editorSessions(container_).byId(*id) : nullptr) {
        // Whoever showed it (the rail, the tray, an entry point), it is the last one now.
        editorSessions(container_).setLastId(session->id());
        auto* screen = new EditorScreen(container_, session->workspace(), session, this);
        screen->setObjectName(QStringLiteral("editor-session-") + session->id());
        screen_ = screen;
        layout_->addWidget(screen);
        return;
    }
    const EditorWorkspacePtr drafts = container_.read(editorWorkspacesProvider)->drafts();
    const bool hasDrafts = !drafts->tabs().empty();
    const bool wide = width() >= kEditorNarrowWidth;
    providers::ProviderContainer* ref = &container_;
    // Used by both layouts below. The source list takes the explorer's place, as there is no
    // session whose files could be shown.
    const auto sidebar = [this, ref](bool fullWidth) {
        EditorSidebar::Content content;
        content.explorer = [this, ref](QWidget* parent) -> QWidget* {
            auto* sources = new EditorSourcesPanel(*ref, parent);
            connect(sources, &EditorSourcesPanel::localOpened, this,
                    [this, ref](const std::optional<QString>& folder) { openLocalFolderInEditor(this, *ref, folder); });
            connect(sources, &EditorSourcesPanel::hostOpened, this,
                    [this, ref](const HostItem& host) { openHostInEditor(this, *ref, host); });
            return sources;
        };
        return newEditorSidebar(container_, this, std::move(content), fullWidth);
    };
    // Made on demand, so no screen is created when there are no drafts. The null session is what
    // marks the workspace as the drafts.
    const auto draftsScreen = [this, &drafts] {
        auto* screen = new EditorScreen(container_, drafts, nullptr, this);
        screen->setObjectName(QStringLiteral("editor-drafts"));
        screen_ = screen;
        return screen;
    };
    // There is room for one part: drafts win over the sidebar, which otherwise takes the full
    // width. A view exactly kEditorNarrowWidth wide counts as wide.
    if (!wide) {
        layout_->addWidget(hasDrafts ? static_cast<QWidget*>(draftsScreen()) : sidebar(true), 1);
        return;
    }
    auto* row = new QWidget(this);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    rowLayout->addWidget(sidebar(false));
    // The sidebar keeps its own width, and the stretch of 1 gives the rest to the drafts or to the
    // empty state.
    if (hasDrafts) {
        rowLayout->addWidget(draftsScreen(), 1);
    } else {
        const AppLocalizations& l = kitL10n(this);
        QmEmptyState::Params params;
        params.title = l.editorNoFolderTitle();
        params.body = l.editorNoFolderBody();
        auto* empty = new QmEmptyState(params, row);
        empty->setObjectName(QStringLiteral("editor-no-folder"));
        rowLayout->addWidget(empty, 1);
    }
    layout_->addWidget(row, 1);
}

} // namespace qm
