/*
 * Lays out the session area from two sources, the navigation state and the session list, and keeps
 * the widgets in step with both. A function without side effects first works out a layout value;
 * rebuild() then empties the row and fills it again, reusing session views by id and the side pane
 * by key so that their state survives. The buttons and signals wired here don't change the row
 * themselves: they tell the navigation notifier, and its change comes back through a listener as a
 * new rebuild(). The files sheet stands apart: a coroutine opens it, waits for it to close and
 * then brings the navigation state into line.
 */
#include "ui/screens/session/session_workspace.h"

#include "ui/state/nav_state.h"
#include "ui/state/providers.h"
#include "ui/screens/session/file_drop_upload.h"
#include "ui/screens/session/session_view.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_route.h"

#include <QDir>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace qm {


TerminalSessionPtr findSession(const std::vector<TerminalSessionPtr>& sessions, const std::optional<QString>& id)
{
    if (!id) {
        return nullptr;
    }
    // The first match in list order wins. Entries are dereferenced unchecked, so the list must
    // hold no null session.
    for (const TerminalSessionPtr& session : sessions) {
        if (session->id() == *id) {
            return session;
        }
    }
    return nullptr;
}

namespace {

// A side column: a 1-pixel left border in the line colour before its content.
class SideColumn : public QWidget {
public:
    SideColumn(QWidget* content, int width, QWidget* parent) : QWidget(parent)
    {
        setFixedWidth(width);
        auto* layout = new QVBoxLayout(this);
        // The margin keeps the border's pixel clear of the content and counts inside the fixed
        // width: a column of 560 leaves 559 for the pane.
        layout->setContentsMargins(1, 0, 0, 0);
        layout->addWidget(content);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, 0, 1, height()), qm(this).colors.line);
    }
};

// Stands where a pane of a later part of the program goes until its factory is installed.
class PaneSlot : public QWidget {
public:
    explicit PaneSlot(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), qm(this).colors.surface);
    }
};

} // namespace

// The default is an empty std::function, which tests false; rebuild() relies on that to leave the
// side pane out.
const providers::Provider<FilesPaneFactory> filesPaneFactoryProvider{
    "filesPaneFactory", [](providers::Ref&) { return FilesPaneFactory{}; }};
const providers::Provider<AssistantPaneFactory> assistantPaneFactoryProvider{
    "assistantPaneFactory", [](providers::Ref&) { return AssistantPaneFactory{}; }};

WorkspaceLayout workspaceLayoutFor(const NavState& nav, const std::vector<TerminalSessionPtr>& sessions, WidthClass width)
{
    WorkspaceLayout layout;
    // A session target beats the last shown session: with a as the last one and b as the target, b
    // is looked up. If b is not listed, the lookup gives null and the empty state follows, without
    // falling back to a.
    std::optional<QString> shownId = nav.lastSessionId;
    if (const auto* target = std::get_if<SessionTarget>(&nav.target)) {
        shownId = target->sessionId;
    }
    layout.shown = findSession(sessions, shownId);
    if (!layout.shown) {
        return layout;
    }
    const bool wide = width == WidthClass::wide;
    // Comparing the ids keeps one session from standing on both sides of a split, where its two
    // views would compete for the same entry of views_.
    if (wide && nav.secondarySessionId && *nav.secondarySessionId != layout.shown->id()) {
        layout.second = findSession(sessions, nav.secondarySessionId);
    }
    // Files come before the assistant when both are open. Full-screen files ignore the width class
    // and leave sideWidth at 0, since the pane then takes the whole row.
    if (nav.sftpOpen && nav.filesFullscreen) {
        layout.side = WorkspaceLayout::Side::filesFull;
        layout.second = nullptr;
    } else if (nav.sftpOpen) {
        layout.side = wide ? WorkspaceLayout::Side::filesColumn : WorkspaceLayout::Side::filesSheet;
        layout.sideWidth = wide ? SessionWorkspace::filesColumnWidth : SessionWorkspace::filesSheetWidth;
    } else if (nav.assistantOpen) {
        layout.side = WorkspaceLayout::Side::assistant;
        layout.sideWidth = wide ? SessionWorkspace::assistantWideWidth : SessionWorkspace::assistantNarrowWidth;
    }
    return layout;
}

AssistantPlace assistantPlaceFor(const TerminalSessionPtr& shown)
{
    // A local session yields no session, just a real folder: HOME, or the process's current
    // directory when HOME is unset or empty. Otherwise the folder is a literal tilde, which is not
    // expanded here.
    if (isLocalSession(shown)) {
        const QString home = qEnvironmentVariable("HOME");
        return {home.isEmpty() ? QDir::currentPath() : home, nullptr};
    }
    return {QStringLiteral("~"), shown};
}

NoSessionView::NoSessionView(providers::ProviderContainer& container, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("no-session"));
    const AppLocalizations& l10n = kitL10n(this);
    auto* outer = new QVBoxLayout(this);
    auto* content = new QWidget(this);
    content->setMaximumWidth(380);
    auto* column = new QVBoxLayout(content);
    column->setSpacing(10);
    column->addWidget(new SignalMark(64, 2, qm(this).colors.inkMuted, content), 0, Qt::AlignLeft);
    column->addWidget(new QmElidedLabel(l10n.emptySessionsTitle(), [](const Qm& q) { return q.type.title(); }, content));
    column->addWidget(makeWrappedLabel(l10n.emptySessionsBody(), qm(this).type.bodyMuted(), content));
    auto* library = new QmButton(l10n.navParc(), QmButtonVariant::primary, content);
    library->setObjectName(QStringLiteral("no-session-library"));
    library->setOnPressed([ref = &container] { ref->notifier(navProvider).openParc(); });
    column->addWidget(library, 0, Qt::AlignLeft);
    // Centred between stretches so that the wrapped body gets the height its width needs.
    auto* centre = new QHBoxLayout();
    centre->addStretch(1);
    // A stretch of 100 against 1 on each side gives the content about 98 percent of the width
    // until it reaches its maximum of 380; beyond that the side stretches share the rest.
    centre->addWidget(content, 100);
    centre->addStretch(1);
    outer->addStretch(1);
    outer->addLayout(centre);
    outer->addStretch(1);
}

SessionWorkspace::SessionWorkspace(providers::ProviderContainer& container, WidthClass widthClass, QWidget* parent)
    : QWidget(parent), container_(container), widthClass_(widthClass)
{
    setObjectName(QStringLiteral("session-workspace"));
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    // rebuild() uses row_, so the layout must exist before anything can call it. The listeners
    // cover later changes; the direct call after them builds the first layout.
    subs_.push_back(container_.listen(navProvider, [this](const auto&, const auto&) { rebuild(); }));
    subs_.push_back(container_.listen(sessionsProvider, [this](const auto&, const auto&) { rebuild(); }));
    rebuild();
}

SessionWorkspace::~SessionWorkspace()
{
    *alive_ = false;
    // The flag is already false at this point, so when pop() ends the sheet, the waiting
    // openFilesSheet() returns before it touches a member. Dropping the subscriptions stops
    // rebuild() from running on a half-destroyed workspace.
    subs_.clear();
    if (sheet_) {
        sheet_->pop();
    }
}

void SessionWorkspace::setWidthClass(WidthClass widthClass)
{
    if (widthClass_ != widthClass) {
        widthClass_ = widthClass;
        rebuild();
    }
}

QList<SessionView*> SessionWorkspace::sessionViews() const
{
    QList<SessionView*> shown;
    // The row is read instead of views_, which is ordered by id and not by position. The cast
    // skips the side pane and the empty state.
    for (int i = 0; i < row_->count(); ++i) {
        if (auto* view = qobject_cast<SessionView*>(row_->itemAt(i)->widget())) {
            shown.append(view);
        }
    }
    return shown;
}

SessionView* SessionWorkspace::viewFor(const TerminalSessionPtr& session, bool primary)
{
    // The index operator adds a null entry for a new id, and the QPointer turns null if its view
    // is destroyed elsewhere; both cases end in a new view below.
    QPointer<SessionView>& slot = views_[session->id()];
    // A pane keeps its state while its key stays; its role (primary or beside) is fixed at
    // creation, so a swap of roles makes a new view.
    if (slot && (slot->session() != session || (slot->property("primary").toBool() != primary))) {
        // Deletion is deferred because a rebuild can start from a signal this very view is
        // emitting, such as focusRequested.
        slot->deleteLater();
        slot->hide();
        slot = nullptr;
    }
    if (!slot) {
        SessionView::Options options;
        options.primary = primary;
        options.closeSplit = !primary;
        slot = new SessionView(container_, session, options, this);
        if (!primary) {
            const QString id = session->id();
            // Focus in the view beside asks navigation to open its session. If that makes it the
            // shown one, the next rebuild replaces this view with a primary one.
            connect(slot, &SessionView::focusRequested, this, [this, id] { container_.notifier(navProvider).openSession(id); });
            connect(slot, &SessionView::closeSplitRequested, this,
                    [this] { container_.notifier(navProvider).splitWith(std::nullopt); });
        }
        slot->setProperty("primary", primary);
    }
    return slot;
}

// Order matters here: the row is emptied, the wanted views are put back, the leftovers are
// dropped, and the side pane is added last so that it stands at the right.
void SessionWorkspace::rebuild()
{
    WorkspaceLayout layout = workspaceLayoutFor(container_.read(navProvider), container_.read(sessionsProvider), widthClass_);
    // A side pane whose factory is not installed has nothing to show: the sessions keep the room.
    const bool files = layout.side == WorkspaceLayout::Side::filesColumn || layout.side == WorkspaceLayout::Side::filesSheet ||
                       layout.side == WorkspaceLayout::Side::filesFull;
    const bool assistant = layout.side == WorkspaceLayout::Side::assistant;
    if ((files && !container_.read(filesPaneFactoryProvider)) || (assistant && !container_.read(assistantPaneFactoryProvider))) {
        layout.side = WorkspaceLayout::Side::none;
        layout.sideWidth = 0;
        // Files over the whole area had put the second session away; it comes back.
        const NavState nav = container_.read(navProvider);
        if (layout.shown && !layout.second && widthClass_ == WidthClass::wide && nav.secondarySessionId &&
            *nav.secondarySessionId != layout.shown->id()) {
            layout.second = findSession(container_.read(sessionsProvider), nav.secondarySessionId);
        }
    }

    while (row_->count() > 0) {
        // takeAt() hands over the layout item alone, and deleting that leaves its widget alive, so
        // a view can be added again below. Hiding keeps the widgets that don't return from staying
        // on screen.
        QLayoutItem* item = row_->takeAt(0);
        if (item->widget() != nullptr) {
            item->widget()->hide();
        }
        delete item;
    }
    delete empty_;
    empty_ = nullptr;

    // Ids of the sessions placed in the row. With files over the whole area it stays empty, so the
    // session views are dropped too and leaving that mode creates new ones.
    QStringList keep;
    if (!layout.shown) {
        empty_ = new NoSessionView(container_, this);
        row_->addWidget(empty_);
        empty_->show();
    } else if (layout.side != WorkspaceLayout::Side::filesFull) {
        SessionView* first = viewFor(layout.shown, true);
        row_->addWidget(first, 1);
        first->show();
        keep.append(layout.shown->id());
        if (layout.second) {
            SessionView* second = viewFor(layout.second, false);
            row_->addWidget(second, 1);
            second->show();
            keep.append(layout.second->id());
        }
    }
    // Views that left the layout lose their state.
    for (auto it = views_.begin(); it != views_.end();) {
        if (!keep.contains(it.key())) {
            if (*it) {
                (*it)->deleteLater();
            }
            it = views_.erase(it);
        } else {
            ++it;
        }
    }

    QString sideKey;
    const bool column = layout.side == WorkspaceLayout::Side::filesColumn || layout.side == WorkspaceLayout::Side::filesFull ||
                        layout.side == WorkspaceLayout::Side::assistant;
    if (layout.shown && column) {
        const bool files = layout.side != WorkspaceLayout::Side::assistant;
        // The key decides whether the pane is reused. Files for session a give "sftp-a|560" as a
        // column and "sftp-a|0" over the whole area, so changing the session or the mode makes a
        // new pane. The assistant's key holds no session id: "ai-pane|440" stays the same when
        // another session is shown, and the pane keeps the place it was created with.
        sideKey = files ? QStringLiteral("sftp-") + layout.shown->id() : QStringLiteral("ai-pane");
        sideKey += QStringLiteral("|%1").arg(layout.sideWidth);
        if (sideKey != sideKey_ || !side_) {
            delete side_;
            QWidget* pane = nullptr;
            if (files) {
                const auto onClose = [this] { container_.notifier(navProvider).setSftp(false); };
                if (const FilesPaneFactory factory = container_.read(filesPaneFactoryProvider)) {
                    pane = factory(layout.shown, onClose);
                }
                // A factory is known to be installed by now, so the slot stands in for one that
                // returned null.
                pane = pane != nullptr ? pane : new PaneSlot();
                pane->setObjectName(QStringLiteral("sftp-") + layout.shown->id());
            } else {
                const auto onClose = [this] { container_.notifier(navProvider).setAssistant(false); };
                if (const AssistantPaneFactory factory = container_.read(assistantPaneFactoryProvider)) {
                    pane = factory(assistantPlaceFor(layout.shown), onClose);
                }
                pane = pane != nullptr ? pane : new PaneSlot();
                pane->setObjectName(QStringLiteral("ai-pane"));
            }
            if (layout.side == WorkspaceLayout::Side::filesFull) {
                pane->setParent(this);
                side_ = pane;
            } else {
                side_ = new SideColumn(pane, layout.sideWidth, this);
            }
            sideKey_ = sideKey;
        }
        // A stretch of 0 leaves the column at its fixed width while the session views, each with
        // 1, share the rest.
        row_->addWidget(side_, layout.side == WorkspaceLayout::Side::filesFull ? 1 : 0);
        side_->show();
    } else {
        delete side_;
        sideKey_.clear();
    }

    if (layout.shown && layout.side == WorkspaceLayout::Side::filesSheet && !sheetOpen_) {
        const TerminalSessionPtr session = layout.shown;
        // Opened from the event loop, after this rebuild, and the constructor that may have called
        // it, has returned. The flag is set at once so that another rebuild before the timer fires
        // doesn't queue a second sheet.
        QTimer::singleShot(0, this, [this, session] { openFilesSheet(session); });
        sheetOpen_ = true;
    }
}

QCoro::Task<> SessionWorkspace::openFilesSheet(TerminalSessionPtr session)
{
    // The coroutine holds its own share of the flag, because the workspace may be gone when the
    // wait below ends.
    const std::shared_ptr<bool> alive = alive_;
    QmSheetOptions options;
    options.width = filesSheetWidth;
    const FilesPaneFactory factory = container_.read(filesPaneFactoryProvider);
    QmRoute* route = openQmSheet(this, [factory, session](QmRoute& opened) -> QWidget* {
        QmRoute* at = &opened;
        // Closing from inside the pane just pops the route; the navigation state is updated in one
        // place, after the wait.
        QWidget* pane = factory ? factory(session, [at] { at->pop(); }) : nullptr;
        pane = pane != nullptr ? pane : new PaneSlot();
        pane->setObjectName(QStringLiteral("sftp-") + session->id());
        return pane;
    }, options);
    if (route == nullptr) {
        // Without a route nothing is open, and resetting the flag lets a later rebuild try again.
        sheetOpen_ = false;
        co_return;
    }
    sheet_ = route;
    co_await route->awaiter();
    if (!*alive) {
        co_return;
    }
    // However the sheet closed, the navigation state follows what is visible.
    sheetOpen_ = false;
    sheet_ = nullptr;
    // A sheet that closes while the workspace is hidden leaves the files marked as open in the
    // navigation state.
    if (isVisible()) {
        container_.notifier(navProvider).setSftp(false);
    }
}

} // namespace qm
