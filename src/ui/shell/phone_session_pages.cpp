/*
 * Switches the phone's sessions tab between a list of sessions and a pager with one terminal page
 * per open session. PhoneSessionsPage decides from navProvider and sessionsProvider which of the
 * two is up; rows and back buttons only change the navigation, and the page follows. The pager
 * keeps the panes of sessions that stay open, but rebuilds header, banner and compose bar when the
 * current session changes. The input mode lives in the device settings: the pager writes it there
 * and takes it back through applyMode(). PhoneSessionSheet offers the actions for one session,
 * closes itself first and then runs the chosen one.
 */
#include "ui/shell/phone_session_pages.h"
#include "ui/screens/editor/editor_providers.h"

#include "ui/state/nav_state.h"
#include "ui/state/providers.h"
#include "ui/state/remembered_sessions.h"
#include "ui/screens/session/compose_bar.h"
#include "ui/screens/session/key_bar_customise_sheet.h"
#include "ui/screens/session/links_badge.h"
#include "ui/screens/session/phone_key_bar.h"
#include "ui/screens/session/session_link_sheet.h"
#include "ui/screens/session/session_view.h"
#include "ui/screens/session/session_workspace.h"
#include "ui/screens/session/terminal_pane.h"
#include "ui/screens/session/terminal_view.h"
#include "ui/screens/common/handoff.h"
#include "ui/screens/common/kept_session_row.h"
#include "ui/shell/rail_rows.h"
#include "ui/screens/common/session_actions.h"
#include "ui/shell/session_marker.h"
#include "ui/shell/session_rail.h"
#include "ui/kit/outside_text.h"
#include "ui/kit/qm.h"
#include "ui/kit/format.h"
#include "ui/kit/link_status_text.h"
#include "ui/screens/common/path_menu.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_tabs.h"
#include "ui/screens/session/reconnect_banner.h"
#include "ui/screens/common/session_context_menu.h"
#include "ui/kit/signal_line.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTouchEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qm {

// A session in front wins. With any other target the last session's id is used, so a session can
// stay current while something else is the target.
std::optional<QString> phoneCurrentSessionId(const NavState& nav)
{
    if (const auto* target = std::get_if<SessionTarget>(&nav.target)) {
        return target->sessionId;
    }
    return nav.lastSessionId;
}

// PhoneSessionsPage tests the result for null and shows the list then, even if the navigation
// still says that a session is open.
TerminalSessionPtr phoneSessionOf(const NavState& nav, const std::vector<TerminalSessionPtr>& sessions)
{
    return findSession(sessions, phoneCurrentSessionId(nav));
}

// An id that is not listed gives 0, the same as the first page, so the result alone does not tell
// whether the session was found.
int phonePageIndex(const std::vector<TerminalSessionPtr>& sessions, const QString& sessionId)
{
    for (int i = 0; i < static_cast<int>(sessions.size()); ++i) {
        if (sessions[static_cast<size_t>(i)]->id() == sessionId) {
            return i;
        }
    }
    return 0;
}

// An unset mode counts as composition. The pager and the sheet both ask here, so the sheet's
// switch row agrees with the mode in use.
TerminalInputMode phoneInputMode(const DeviceSettings& settings)
{
    return settings.inputMode.value_or(TerminalInputMode::composition);
}

// The order here is the order of the rows in the sheet. Ten values are unconditional; a persistent
// session with a host id, one path and no connection gets twelve, the ten plus "new_session" and
// "terminate". The strings are also the keys that the sheet's constructor and run() compare with,
// so a new value needs a branch in both.
QStringList phoneSessionSheetValues(const PhoneSheetFacts& facts)
{
    QStringList values{QStringLiteral("rename")};
    if (facts.hasHostId) {
        values << QStringLiteral("new_session");
    }
    values << QStringLiteral("reconnect") << QStringLiteral("input_mode") << QStringLiteral("zoom_in")
           << QStringLiteral("zoom_out") << QStringLiteral("zoom_reset") << QStringLiteral("key_bar");
    if (facts.multiplePaths) {
        values << QStringLiteral("via");
    }
    values << QStringLiteral("upload") << QStringLiteral("files");
    // Linking needs a live connection as well as a linker, so the row is missing while the session
    // reconnects.
    if (facts.linkerExists && facts.connected) {
        values << QStringLiteral("link");
    }
    values << QStringLiteral("close");
    if (facts.persistent) {
        values << QStringLiteral("terminate");
    }
    return values;
}

namespace {

constexpr int kRowHeight = 72;

SessionMenuServices menuServices(providers::ProviderContainer& container)
{
    SessionMenuServices services;
    services.vault = container.read(vaultProvider);
    return services;
}

using PhoneStrip = SessionHeaderStrip;

QmStyleRole titleRole()
{
    return [](const Qm& q) {
        QmTextStyle style = q.type.bodyStrong();
        style.font.setWeight(QFont::DemiBold);
        return style;
    };
}

QmTextStyle smallMutedOf(const QWidget* w)
{
    return qm(w).type.smallMuted();
}

} // namespace

// ---- Session row -----------------------------------------------------------------------------

PhoneSessionRow::PhoneSessionRow(providers::ProviderContainer& container, TerminalSessionPtr session, QWidget* parent)
    : PhoneListRow(parent), container_(container), session_(std::move(session))
{
    setObjectName(QStringLiteral("phone-row-") + session_->id());
    setSemanticLabel(session_->title());
    setBorderRadius(0);
    const QString id = session_->id();
    // The tap carries only the id and changes the navigation; PhoneSessionsPage listens to that
    // and swaps the views.
    setOnTap([this, id] { container_.notifier(navProvider).openSession(id); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 8, 10);
    column->setSpacing(6);
    auto* top = new QHBoxLayout();
    top->setSpacing(8);
    title_ = new QmElidedLabel(session_->title(), titleRole(), this);
    // The labels and the line let the pointer through, so a press on them reaches the row and
    // opens the session. The close button lacks the attribute and keeps its own presses.
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    top->addWidget(title_, 2);
    // The title is read again from the session instead of taking the delivered name. Both the
    // visible text and the semantic label have to be set, or the two would drift apart after a
    // rename.
    subs_.push_back(session_->customName().subscribe([this](const auto&) {
        title_->setText(session_->title());
        setSemanticLabel(session_->title());
    }));
    auto* endpoint = new SessionEndpointLabel(session_, std::nullopt, std::nullopt, false, this);
    endpoint->setAttribute(Qt::WA_TransparentForMouseEvents);
    top->addWidget(endpoint, 1);
    close_ = new QmIconButton(QmIcons::close(), kitL10n(this).actionClose(), this);
    close_->setObjectName(QStringLiteral("phone-row-close-") + id);
    close_->setSize(36);
    std::weak_ptr<TerminalSession> weak = session_;
    close_->setOnPressed([weak] {
        if (auto s = weak.lock()) {
            // The session is passed as a parameter, which is copied into the coroutine's frame, so
            // it stays alive until close() is done even if the row goes away meanwhile. A capture
            // would not do: captures live in the lambda object, and this one is a temporary that
            // is gone after the first suspension.
            [](TerminalSessionPtr held) -> QCoro::Task<> { co_await held->close(); }(s);
        }
    });
    top->addWidget(close_);
    column->addLayout(top);

    auto* bottom = new QHBoxLayout();
    bottom->setContentsMargins(0, 0, 8, 0);
    bottom->setSpacing(8);
    auto* line = new SignalLine(session_->link(), session_, this);
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    bottom->addWidget(line, 1, Qt::AlignVCenter);
    auto* status = new LinkStatusLabel(session_->link(), session_, smallMutedOf(this), false, this);
    status->setAttribute(Qt::WA_TransparentForMouseEvents);
    bottom->addWidget(status);
    column->addLayout(bottom);
}

// Replaces the hint of the row's own layout, so that session and editor rows ask for the same
// height of 72 whatever their texts need.
QSize PhoneListRow::sizeHint() const
{
    return {360, kRowHeight};
}

void PhoneListRow::paintContent(QPainter& p, const QmInteractionState& state)
{
    const Qm q = qm(this);
    if (state.pressed) {
        p.fillRect(rect(), q.colors.pressed());
    } else if (state.hovered) {
        p.fillRect(rect(), q.colors.hover());
    }
    // The separator starts at 16, level with the rows' left content margin, and takes the bottom
    // pixel; the rows keep 10 free below their content.
    p.fillRect(QRect(16, height() - 1, width() - 16, 1), q.colors.line);
}

// ---- Editor session row ----------------------------------------------------------------------

PhoneEditorRow::PhoneEditorRow(providers::ProviderContainer& container, EditorSessionPtr session, QWidget* parent)
    : PhoneListRow(parent), session_(std::move(session))
{
    const AppLocalizations& l10n = kitL10n(parent);
    const QString id = session_->id();
    const QString title = l10n.editorSessionTitle(session_->title());
    setObjectName(QStringLiteral("phone-editor-row-") + id);
    setSemanticLabel(title);
    setBorderRadius(0);
    // The container is captured by pointer and not owned, so it has to outlive the row.
    providers::ProviderContainer* ref = &container;
    setOnTap([ref, id] {
        // The last id is set before the navigation changes, so whatever reacts to openEditor() can
        // already read it.
        editorSessions(*ref).setLastId(id);
        ref->notifier(navProvider).openEditor(id);
    });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 8, 10);
    column->setSpacing(6);
    auto* top = new QHBoxLayout();
    top->setSpacing(8);
    auto* name = new QmElidedLabel(title, titleRole(), this);
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    top->addWidget(name, 2);
    const auto mono = [](const Qm& q) {
        QmTextStyle s = q.type.monoSmall();
        s.color = q.colors.inkMuted;
        return s;
    };
    auto* root = new QmElidedLabel(session_->root().value(), mono, this);
    root->setAttribute(Qt::WA_TransparentForMouseEvents);
    top->addWidget(root, 1);
    auto* close = new QmIconButton(QmIcons::close(), l10n.actionClose(), this);
    close->setObjectName(QStringLiteral("phone-editor-close-") + id);
    close->setSize(36);
    close->setOnPressed(editorSessionCloser(container, session_, this));
    top->addWidget(close);
    column->addLayout(top);

    auto* bottom = new QHBoxLayout();
    bottom->setContentsMargins(0, 0, 8, 0);
    bottom->setSpacing(8);
    auto* line = new SignalLine(session_->link(), session_, this);
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    bottom->addWidget(line, 1, Qt::AlignVCenter);
    auto* host = new QmElidedLabel(session_->hostTitle(), mono, this);
    host->setAttribute(Qt::WA_TransparentForMouseEvents);
    bottom->addWidget(host);
    column->addLayout(bottom);
    // The callback holds a bare pointer to the label. That works because the subscription is a
    // member: members are destroyed before the QWidget base deletes its children, so the label
    // outlives the subscription.
    rootChanged_ = session_->root().subscribe([root](const QString& path) { root->setText(path); });
}

// ---- Session list ----------------------------------------------------------------------------

PhoneSessionList::PhoneSessionList(providers::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("phone-list"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    const Qm q = qm(this);
    auto* header = new PhoneStrip(this);
    header->setObjectName(QStringLiteral("phone-list-header"));
    header->setFixedHeight(q.space.topBar());
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 0, 12, 1);
    row->setSpacing(12);
    auto* title = new QmElidedLabel(kitL10n(this).navSessions(), [](const Qm& t) { return t.type.title(); }, header);
    // The fixed policy keeps the title at its own width and leaves the rest of the header to the
    // command field.
    title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(title);
    row->addWidget(new CommandField(container_, false, header), 1);
    column_->addWidget(header);

    // One handler serves the six sources, because the body is built from them together and whether
    // it is empty depends on more than one of them.
    const auto changed = [this](const auto&, const auto&) { rebuild(); };
    subs_.push_back(container_.listen(sessionsProvider, changed));
    subs_.push_back(container_.listen(previousSessionsProvider, changed));
    subs_.push_back(container_.listen(vaultStatusProvider, changed));
    subs_.push_back(container_.listen(vaultRevisionProvider, changed));
    subs_.push_back(container_.listen(accountStatusProvider, changed));
    subs_.push_back(container_.listen(editorSessionsProvider, changed));
    rebuild();
}

void PhoneSessionList::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), qm(this).colors.background);
}

// Replaces the whole body under the header, which stays. The row lists and empty_ point into the
// old body, so they are cleared together with it before anything new is built.
void PhoneSessionList::rebuild()
{
    retireView(body_);
    body_ = nullptr;
    empty_ = nullptr;
    rows_.clear();
    editorRows_.clear();
    const AppLocalizations& l10n = kitL10n(this);
    const std::vector<TerminalSessionPtr> open = container_.read(sessionsProvider);
    const std::vector<EditorSessionPtr> editors = container_.read(editorSessionsProvider);
    const RememberedList previous = container_.read(previousSessionsProvider);
    const HandoffSources sources = handoffSources(container_);
    const std::vector<OtherDeviceSession> others = otherDeviceSessions(sources);
    const std::vector<KeptSession> kept = shownKeptSessions(keptSessions(sources), previous);

    // The empty state needs all five lists to be empty: a single session kept on a host or open on
    // another device is enough to show the scrolling list instead. At most one of empty_ and the
    // row lists is therefore filled after a rebuild.
    if (open.empty() && editors.empty() && others.empty() && kept.empty() && previous.empty()) {
        QmEmptyState::Params params;
        params.title = l10n.noSessionTitle();
        params.body = l10n.emptySessionsBody();
        params.primaryLabel = l10n.navParc();
        params.onPrimary = [this] { container_.notifier(navProvider).openParc(); };
        auto* empty = new QmEmptyState(params, this);
        empty->setObjectName(QStringLiteral("phone-list-empty"));
        empty_ = empty;
        body_ = empty;
        column_->addWidget(body_, 1);
        return;
    }

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("phone-list-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget();
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 12);
    list->setSpacing(0);
    for (const TerminalSessionPtr& session : open) {
        auto* r = new PhoneSessionRow(container_, session, content);
        list->addWidget(r);
        rows_.append(r);
    }
    for (const EditorSessionPtr& editor : editors) {
        auto* r = new PhoneEditorRow(container_, editor, content);
        list->addWidget(r);
        editorRows_.append(r);
    }
    // Used only for lists that have entries, so no title stands over nothing. Open sessions and
    // editors come first and get no title.
    const auto section = [&](const QString& title) {
        auto* s = new QmSectionTitle(title, false, nullptr, content);
        s->setContentsMargins(16, 0, 16, 0);
        list->addWidget(s);
    };
    if (!previous.empty()) {
        section(l10n.railPreviousSessions());
        for (const RememberedSession& entry : previous) {
            list->addWidget(new RememberedSessionRow(container_, entry, true, content));
        }
    }
    if (!others.empty()) {
        section(l10n.railOtherDevices());
        for (const OtherDeviceSession& other : others) {
            list->addWidget(new OtherDeviceRow(container_, other, true, content));
        }
    }
    if (!kept.empty()) {
        auto* header = new KeptSessionsHeader(container_, kept, true, content);
        header->setContentsMargins(16, 0, 8, 0);
        list->addWidget(header);
        for (const KeptSession& one : kept) {
            list->addWidget(new KeptSessionRow(container_, one, true, content));
        }
    }
    // Takes the spare height, so a few rows stay at the top at their own height instead of being
    // spread over the page.
    list->addStretch(1);
    // The content was created without a parent; the scroll area owns it from here on.
    scroll->setWidget(content);
    // Has to follow setWidget(), which turns the content's background fill on. With both fills
    // off, the background painted in paintEvent() shows through.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    body_ = scroll;
    column_->addWidget(body_, 1);
}

// ---- Pushed page -----------------------------------------------------------------------------

PhonePushedPage::PhonePushedPage(providers::ProviderContainer& container, const QString& title, QWidget* parent)
    : QWidget(parent)
{
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    const Qm q = qm(this);
    auto* header = new PhoneStrip(this);
    header->setObjectName(QStringLiteral("phone-header"));
    // At least 52 high: a session header of 40 gives 48 and is raised to 52, one of 48 gives 56.
    // PhonePager uses the same formula, so the header keeps its height between the two pages.
    header->setFixedHeight(std::max(52, q.space.sessionHeader() + 8));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(2, 0, 12, 1);
    row->setSpacing(4);
    back_ = new QmIconButton(KeyBarIcons::arrowLeft(), kitL10n(this).actionBack(), header);
    back_->setObjectName(QStringLiteral("phone-back"));
    back_->setSize(40);
    providers::ProviderContainer* ref = &container;
    back_->setOnPressed([ref] { ref->notifier(navProvider).closePhoneSession(); });
    row->addWidget(back_);
    title_ = new QmElidedLabel(title, titleRole(), header);
    title_->setObjectName(QStringLiteral("phone-title"));
    row->addWidget(title_, 1);
    column_->addWidget(header);
}

// Takes the view over as a child and gives it the room under the header. Meant for one call per
// page, as a second view would be added below the first.
void PhonePushedPage::setView(QWidget* view)
{
    view_ = view;
    view_->setParent(this);
    column_->addWidget(view_, 1);
}

// ---- Pager -----------------------------------------------------------------------------------

PhonePager::PhonePager(providers::ProviderContainer& container, std::vector<TerminalSessionPtr> sessions,
                       TerminalSessionPtr current, QWidget* parent)
    : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("phone-terminal"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    // The header, banner and compose bar each get a slot that stays in the column. Their contents
    // can then be rebuilt at any time without losing their place in the order.
    headerSlot_ = new QWidget(this);
    auto* headerLayout = new QVBoxLayout(headerSlot_);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    column_->addWidget(headerSlot_);

    bannerSlot_ = new QWidget(this);
    auto* bannerLayout = new QVBoxLayout(bannerSlot_);
    bannerLayout->setContentsMargins(0, 0, 0, 0);
    column_->addWidget(bannerSlot_);

    stack_ = new QStackedWidget(this);
    stack_->setObjectName(QStringLiteral("phone-pages"));
    // Touch events are delivered only to widgets that ask for them. The pager watches them through
    // its event filter instead of handling them in the stack.
    stack_->setAttribute(Qt::WA_AcceptTouchEvents);
    stack_->installEventFilter(this);
    column_->addWidget(stack_, 1);

    composeSlot_ = new QWidget(this);
    auto* composeLayout = new QVBoxLayout(composeSlot_);
    composeLayout->setContentsMargins(0, 0, 0, 0);
    column_->addWidget(composeSlot_);

    subs_.push_back(container_.listen(deviceSettingsProvider, [this](const auto&, const auto&) { applyMode(); }));
    // Comes last because it fills the slots and the stack created above. Its first call to
    // applyMode() also appends the key bar, which lands at the bottom of the column.
    setSessions(std::move(sessions), std::move(current));
}

PhonePager::~PhonePager()
{
    *alive_ = false;
    // Subscriptions end here, while the widgets their callbacks write to still exist. Left to
    // member destruction, they would end one after another with parts of the pager already gone.
    sessionSubs_.clear();
    subs_.clear();
}

// Read from the settings on each call; shownMode_ only records what applyMode() last put on
// screen.
TerminalInputMode PhonePager::mode() const
{
    return phoneInputMode(container_.read(deviceSettingsProvider));
}

// Only writes the setting. The widgets change when the deviceSettingsProvider listener calls
// applyMode(), so a change made in the session sheet takes the same way.
void PhonePager::setMode(TerminalInputMode mode)
{
    container_.notifier(deviceSettingsProvider).setInputMode(mode);
}

int PhonePager::currentPage() const
{
    return stack_->currentIndex();
}

QList<TerminalPane*> PhonePager::pages() const
{
    QList<TerminalPane*> out;
    for (int i = 0; i < stack_->count(); ++i) {
        // The cast holds because syncPages() is the only place that fills the stack, and it
        // inserts nothing but terminal panes.
        out.append(static_cast<TerminalPane*>(stack_->widget(i)));
    }
    return out;
}

TerminalPane* PhonePager::page(const QString& sessionId) const
{
    return panes_.value(sessionId);
}

bool PhonePager::headerRemote() const
{
    return header_ != nullptr && static_cast<PhoneStrip*>(header_)->remote;
}

// Needs a current session, which is dereferenced below; PhoneSessionsPage calls it only with one.
// Panes are brought up to date first, because applyMode() at the end looks up the current
// session's pane to give it the focus. In the constructor's call current_ is still null, so the
// header and banner are built then.
void PhonePager::setSessions(std::vector<TerminalSessionPtr> sessions, TerminalSessionPtr current)
{
    const bool newCurrent = current != current_;
    sessions_ = std::move(sessions);
    current_ = std::move(current);
    syncPages();
    if (newCurrent) {
        // The old callbacks write to labels of the header about to be replaced, and buildHeader()
        // adds its own subscriptions to this same list. So the clearing has to come before it, not
        // after.
        sessionSubs_.clear();
        buildHeader();
        // Matches no banner kind, so applyBanner() cannot reuse the previous session's reconnect
        // banner, which was built with that session's host address.
        bannerKind_ = -1;
        applyBanner(current_->link().value());
        sessionSubs_.push_back(current_->link().subscribe([this](const LinkStatus& status) {
            applyBanner(status);
            if (compose_ != nullptr) {
                compose_->setSendEnabled(status.state == LinkState::connected);
            }
        }));
        if (keyBar_ != nullptr) {
            keyBar_->setSession(current_);
        }
        // The compose bar sends to the session it was built for, so a new session needs a new bar.
        retireView(compose_);
        compose_ = nullptr;
        // Matters in direct mode: there the mode and the missing compose bar would look unchanged,
        // and applyMode() would return before moving the focus to the new page's terminal.
        shownMode_.reset();
    }
    applyMode();
}

void PhonePager::syncPages()
{
    const TerminalInputMode inputMode = mode();
    // Keep the panes of sessions still open; drop the others; order them as the list.
    QMap<QString, QPointer<TerminalPane>> kept;
    for (const TerminalSessionPtr& session : sessions_) {
        QPointer<TerminalPane> pane = panes_.value(session->id());
        if (!pane) {
            TerminalPaneOptions options;
            // Several panes are made at once, so none may take the focus by itself; applyMode()
            // gives it to the current one.
            options.autofocus = false;
            options.padding = QMargins(8, 6, 8, 6);
            options.compositionInput = inputMode == TerminalInputMode::composition;
            pane = new TerminalPane(container_, session, options, stack_);
            connect(pane, &TerminalPane::directInputRequested, this, [this] { setMode(TerminalInputMode::direct); });
            pane->setObjectName(QStringLiteral("phone-") + session->id());
            // Strokes and key presses land on the terminal view, not on the pager, so the pager
            // has to watch each view to see them.
            pane->view()->installEventFilter(this);
        }
        kept.insert(session->id(), pane);
    }
    // Runs before panes_ is replaced, since the closed sessions' panes are found only there.
    // removeWidget() merely takes a pane out of the stack, so it still has to be deleted.
    for (auto it = panes_.begin(); it != panes_.end(); ++it) {
        if (it.value() && !kept.contains(it.key())) {
            stack_->removeWidget(it.value());
            it.value()->deleteLater();
        }
    }
    panes_ = kept;
    // Positions below i are already right when i is reached. With A, B, C in the stack and C, A, B
    // wanted, C moves to 0 and the other two then fit. A new pane is not in the stack yet, has
    // index -1 and is inserted by the same step.
    for (int i = 0; i < static_cast<int>(sessions_.size()); ++i) {
        TerminalPane* pane = panes_.value(sessions_[static_cast<size_t>(i)]->id());
        if (stack_->indexOf(pane) != i) {
            stack_->removeWidget(pane);
            stack_->insertWidget(i, pane);
        }
    }
    // Worked out after the reordering, because removing and inserting pages can change the stack's
    // current index.
    const int index = phonePageIndex(sessions_, current_ ? current_->id() : QString());
    if (stack_->currentIndex() != index) {
        // A jump, never an animated slide: the page was chosen elsewhere (the list, the rail).
        stack_->setCurrentIndex(index);
        ++jumps_;
    }
}

// Builds the header for current_ and subscribes it to that session through sessionSubs_, which
// setSessions() has emptied just before. The callbacks hold bare pointers to widgets in this
// header, so they may not live longer than it does.
void PhonePager::buildHeader()
{
    retireView(header_);
    const AppLocalizations& l10n = kitL10n(this);
    const Qm q = qm(this);
    auto* header = new PhoneStrip(headerSlot_);
    header->setObjectName(QStringLiteral("phone-header"));
    header->setFixedHeight(std::max(52, q.space.sessionHeader() + 8));
    header_ = header;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(2, 0, 2, 1);
    row->setSpacing(4);

    back_ = new QmIconButton(KeyBarIcons::arrowLeft(), l10n.actionBack(), header);
    back_->setObjectName(QStringLiteral("phone-back"));
    back_->setSize(40);
    back_->setOnPressed([this] { container_.notifier(navProvider).closePhoneSession(); });
    row->addWidget(back_);

    auto* lines = new QVBoxLayout();
    lines->setContentsMargins(0, 4, 0, 4);
    lines->setSpacing(3);
    auto* first = new QHBoxLayout();
    first->setSpacing(6);
    // The minimum width set below depends on the text: a title that asks for 90 keeps its 90, one
    // that asks for 300 may be squeezed down to 120 and is then elided.
    auto* title = new QmElidedLabel(current_->title(), titleRole(), header);
    title->setObjectName(QStringLiteral("phone-title"));
    // The title wins over the endpoint when the row is short of room.
    title->setMinimumWidth(std::min(120, title->sizeHint().width()));
    first->addWidget(title, 3);
    TerminalSessionPtr session = current_;
    sessionSubs_.push_back(session->customName().subscribe([title, session](const auto&) { title->setText(session->title()); }));
    first->addWidget(new SessionEndpointLabel(session, std::nullopt, std::nullopt, false, header), 2);

    auto* persistenceSlot = new QWidget(header);
    auto* persistenceLayout = new QHBoxLayout(persistenceSlot);
    persistenceLayout->setContentsMargins(0, 0, 0, 0);
    first->addWidget(persistenceSlot);
    // Removes the earlier badge before adding one, so a change from tmux to screen leaves a single
    // badge. Other kinds of persistence leave the slot empty. Run once with the value of now, then
    // for each change.
    const auto applyPersistence = [this, persistenceSlot](ActivePersistence persistence) {
        qDeleteAll(persistenceSlot->findChildren<QmBadge*>(QString(), Qt::FindDirectChildrenOnly));
        if (persistence == ActivePersistence::tmux || persistence == ActivePersistence::screen) {
            auto* badge = new QmBadge(activePersistenceLabel(kitL10n(this), persistence), false, persistenceSlot);
            badge->setObjectName(QStringLiteral("phone-persistence"));
            persistenceSlot->layout()->addWidget(badge);
        }
    };
    applyPersistence(session->persistence().value());
    sessionSubs_.push_back(session->persistence().subscribe(applyPersistence));

    auto* also = new QmIconButton(KeyBarIcons::devices(), QString(), header);
    also->setObjectName(QStringLiteral("phone-also-open-on"));
    also->setSize(22);
    also->setIconSize(14);
    first->addWidget(also);
    const auto applyAlso = [this, header, also](const QStringList& names) {
        // remote is a plain field, so setting it repaints nothing; the update() at the end does.
        // headerRemote() reads the same field.
        header->remote = !names.isEmpty();
        also->setVisible(!names.isEmpty());
        const QString text = kitL10n(this).sessionAlsoOpenOn(outsideLine(names.join(QStringLiteral(", "))));
        also->setIconTooltip(text);
        also->setTooltip(outsideTip(text));
        header->update();
    };
    applyAlso(session->alsoOpenOn().value());
    sessionSubs_.push_back(session->alsoOpenOn().subscribe(applyAlso));
    first->addWidget(new LinksBadge(container_, session, 22, header));
    lines->addLayout(first);

    auto* second = new QHBoxLayout();
    second->setSpacing(8);
    second->addWidget(new SignalLine(session->link(), session, header), 1, Qt::AlignVCenter);
    auto* status = new LinkStatusLabel(session->link(), session, smallMutedOf(this), false, header);
    status->setObjectName(QStringLiteral("phone-link-status"));
    second->addWidget(status, 3);
    lines->addLayout(second);
    row->addLayout(lines, 1);

    menu_ = new QmIconButton(KeyBarIcons::moreVertical(), l10n.browserMenu(), header);
    menu_->setObjectName(QStringLiteral("phone-menu"));
    menu_->setSize(40);
    menu_->setOnPressed([this] { openSheet(); });
    row->addWidget(menu_);
    headerSlot_->layout()->addWidget(header_);
}

// Shows at most one banner. For the kinds 1, 1, 2, 0 in a row it builds a reconnect banner,
// updates it in place, replaces it with the failed one and removes that.
void PhonePager::applyBanner(const LinkStatus& status)
{
    // 0 none, 1 reconnect, 2 failed.
    int kind = 0;
    // Tested first, so a failed link gets the retry banner whatever sessionBannerKind() says about
    // the status.
    if (status.state == LinkState::failed) {
        kind = 2;
    } else if (sessionBannerKind(status) == SessionBannerKind::reconnect) {
        kind = 1;
    }
    // Repeated reconnect statuses keep the same banner widget. A failed banner gets its text at
    // construction, so it is built anew for each status.
    if (kind == 1 && bannerKind_ == 1 && banner_ != nullptr) {
        static_cast<ReconnectBanner*>(banner_)->setStatus(status);
        return;
    }
    retireView(banner_);
    banner_ = nullptr;
    bannerKind_ = kind;
    // The button holds the session weakly: a banner on its way out does not keep a closed session
    // alive, and a press after the session is gone does nothing.
    std::weak_ptr<TerminalSession> weak = current_;
    const auto retry = [weak] {
        if (auto s = weak.lock()) {
            s->reconnectNow();
        }
    };
    if (kind == 1) {
        auto* banner = new ReconnectBanner(status, sessionHostAddress(current_->endpoint()), true, bannerSlot_);
        connect(banner, &ReconnectBanner::reconnectRequested, this, retry);
        banner_ = banner;
        banner_->setObjectName(QStringLiteral("phone-reconnect-banner"));
    } else if (kind == 2) {
        const AppLocalizations& l10n = kitL10n(this);
        banner_ = new QmBanner(linkStatusText(l10n, status), KeyBarIcons::error(), QmBannerTone::bad, l10n.actionRetry(),
                               retry, bannerSlot_);
        banner_->setObjectName(QStringLiteral("phone-failed-banner"));
    }
    if (banner_ != nullptr) {
        bannerSlot_->layout()->addWidget(banner_);
    }
}

// Called on any change of the device settings and after each setSessions(), so it has to be
// harmless to repeat. It brings panes, key bar and compose bar in line with the stored mode.
void PhonePager::applyMode()
{
    const TerminalInputMode inputMode = mode();
    const bool composition = inputMode == TerminalInputMode::composition;
    // Pages out of view are set too, since a swipe brings them up without telling them the mode.
    for (const QPointer<TerminalPane>& pane : std::as_const(panes_)) {
        if (pane) {
            pane->setCompositionInput(composition);
        }
    }
    // Created on the first call, when current_ is known, and kept from then on; setSessions()
    // points it at a new session instead of rebuilding it.
    if (keyBar_ == nullptr) {
        keyBar_ = new PhoneKeyBar(container_, current_, inputMode, this);
        connect(keyBar_, &PhoneKeyBar::inputModeToggleRequested, this, [this] {
            setMode(mode() == TerminalInputMode::composition ? TerminalInputMode::direct : TerminalInputMode::composition);
        });
        column_->addWidget(keyBar_);
    }
    keyBar_->setInputMode(inputMode);
    // A change that leaves the mode alone, such as a new font size, ends here. Going on would pull
    // the focus to the terminal in direct mode.
    if (shownMode_ == inputMode && (compose_ != nullptr) == composition) {
        return;
    }
    shownMode_ = inputMode;
    if (composition && compose_ == nullptr) {
        std::weak_ptr<TerminalSession> weak = current_;
        // Starts with the link state of now; the link subscription in setSessions() switches
        // sending on and off later.
        compose_ = new ComposeBar(container_, true, current_->link().value().state == LinkState::connected, composeSlot_);
        connect(compose_, &ComposeBar::sendRequested, this, [weak](const QString& text) {
            if (auto s = weak.lock()) {
                s->sendText(text);
            }
        });
        connect(compose_, &ComposeBar::directInputRequested, this, [this] { setMode(TerminalInputMode::direct); });
        composeSlot_->layout()->addWidget(compose_);
        // Lets a key typed in the field pass through the key bar's latch, as it does in the
        // terminal.
        compose_->field()->installEventFilter(this);
    } else if (!composition && compose_ != nullptr) {
        retireView(compose_);
        compose_ = nullptr;
    }
    if (!composition) {
        // Typing goes straight to the current page's terminal.
        if (TerminalPane* pane = panes_.value(current_->id())) {
            pane->view()->setFocus(Qt::OtherFocusReason);
        }
    }
}

// An index outside the list is ignored, so a stroke past the first or last page does nothing. The
// page is turned before the navigation is told: when the change comes back through setSessions(),
// syncPages() finds the index already right and counts no jump.
void PhonePager::swipeTo(int index)
{
    if (index < 0 || index >= static_cast<int>(sessions_.size())) {
        return;
    }
    stack_->setCurrentIndex(index);
    container_.notifier(navProvider).openSession(sessions_[static_cast<size_t>(index)]->id());
}

// Sets both ends, so a touch without movement measures as a distance of zero.
void PhonePager::swipeDown(QPointF position)
{
    swipeStart_ = position;
    swipeLast_ = position;
}

void PhonePager::swipeMove(QPointF position)
{
    // Movement counts only after a start; once a second finger has cleared it, the rest of the
    // stroke is ignored.
    if (swipeStart_) {
        swipeLast_ = position;
    }
}

void PhonePager::swipeUp()
{
    if (!swipeStart_ || !swipeLast_) {
        return;
    }
    // With a width of 360 the stroke needs 72; the floor of 48 applies below a width of 240. A
    // stroke of 80 across and 30 down turns the page, while 80 across and 50 down does not, as 80
    // is less than twice 50.
    const QPointF delta = *swipeLast_ - *swipeStart_;
    // Cleared before the stroke is judged, so one that turns no page leaves nothing behind for the
    // next.
    swipeStart_.reset();
    swipeLast_.reset();
    // A clearly horizontal stroke of at least a fifth of the width turns the page.
    if (std::abs(delta.x()) < std::max(48.0, width() / 5.0) || std::abs(delta.x()) < 2 * std::abs(delta.y())) {
        return;
    }
    // A stroke to the left goes to the next session, one to the right to the previous.
    swipeTo(currentPage() + (delta.x() < 0 ? 1 : -1));
}

// Watches the page stack, each terminal view and the compose field. Only a key taken by the latch
// is kept from its widget; touches are observed and passed on, so the terminal still gets them.
bool PhonePager::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        // A key typed while the bar's Ctrl or Alt is latched, into the terminal or the compose
        // field, goes to the session through the latch ("c" after Ctrl is Control+C).
        auto* key = static_cast<QKeyEvent*>(event);
        // Shift and the keypad flag are left out, because such keys still type ordinary text. A
        // real Ctrl or Alt held down remains in mods and bypasses the latch, as do Enter and other
        // keys without a single printable character.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
        if (keyBar_ != nullptr && mods == Qt::NoModifier && key->text().size() == 1 && key->text().at(0).isPrint() &&
            keyBar_->typeLatched(key->text())) {
            return true;
        }
        break;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto* touch = static_cast<QTouchEvent*>(event);
        if (touch->points().size() != 1 || event->type() == QEvent::TouchCancel) {
            // Two fingers zoom; a cancelled stroke turns nothing.
            swipeStart_.reset();
            break;
        }
        // The events come from different widgets, each with its own coordinates, so the points are
        // mapped to the pager before they are compared.
        const QPointF at = mapFromGlobal(touch->points().first().globalPosition());
        if (event->type() == QEvent::TouchBegin) {
            swipeDown(at);
        } else if (event->type() == QEvent::TouchUpdate) {
            swipeMove(at);
        } else {
            // The lifting point counts as well, so a quick stroke with few updates in between is
            // measured in full.
            swipeMove(at);
            swipeUp();
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<> PhonePager::openSheet()
{
    // The sheet stays with the session that was current when it opened, even if the pager moves to
    // another one meanwhile.
    const TerminalSessionPtr session = current_;
    providers::ProviderContainer* ref = &container_;
    QmRouteBuilder builder = [this, ref, session](QmRoute& route) -> QWidget* {
        auto* sheet = new PhoneSessionSheet(*ref, session);
        // The import runs with the pager as its widget, because the sheet has already asked to be
        // closed when it sends this signal.
        connect(sheet, &PhoneSessionSheet::uploadRequested, this,
                [this, ref, session] { importFileToTerminal(this, *ref, session); });
        connect(sheet, &PhoneSessionSheet::closeRequested, &route, [&route] { route.pop(); });
        return sheet;
    };
    QmSheetOptions options;
    options.side = QmSheetSide::bottom;
    co_await showQmSheet<bool>(this, builder, options);
}

// ---- Session sheet ---------------------------------------------------------------------------


PhoneSessionSheet::PhoneSessionSheet(providers::ProviderContainer& container, TerminalSessionPtr session, QWidget* parent)
    : QWidget(parent), container_(container), session_(std::move(session))
{
    setObjectName(QStringLiteral("phone-session-sheet"));
    const AppLocalizations& l10n = kitL10n(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(0);
    column->addWidget(new QmSheetHeader(session_->title(), session_->endpoint(), [this] { Q_EMIT closeRequested(); }, {}, this));

    // The facts are read once, so the rows do not follow the link while the sheet is open; a
    // session that connects meanwhile gets its link row when the sheet is next opened.
    PhoneSheetFacts facts;
    facts.hasHostId = session_->hostId().has_value();
    facts.multiplePaths = session_->paths().size() > 1;
    facts.linkerExists = container_.read(sessionLinkerProvider) != nullptr;
    facts.connected = session_->link().value().state == LinkState::connected;
    facts.persistent = session_->isPersistent();
    values_ = phoneSessionSheetValues(facts);
    const bool composition = phoneInputMode(container_.read(deviceSettingsProvider)) == TerminalInputMode::composition;

    for (const QString& value : values_) {
        QmIcon icon;
        QString label;
        bool danger = false;
        if (value == QLatin1String("rename")) {
            icon = QmIcons::pencil();
            label = l10n.actionRenameSession();
        } else if (value == QLatin1String("new_session")) {
            icon = QmIcons::plus();
            label = l10n.actionNewSessionOnHost();
        } else if (value == QLatin1String("reconnect")) {
            icon = KeyBarIcons::refresh();
            label = l10n.actionReconnectNow();
        } else if (value == QLatin1String("input_mode")) {
            icon = composition ? KeyBarIcons::keyboard() : KeyBarIcons::shortText();
            // The row names the mode it switches to, not the one in use: in composition mode it
            // offers direct input.
            label = composition ? l10n.inputModeDirect() : l10n.inputModeComposition();
        } else if (value == QLatin1String("zoom_in")) {
            icon = KeyBarIcons::textIncrease();
            label = l10n.actionTextLarger();
        } else if (value == QLatin1String("zoom_out")) {
            icon = KeyBarIcons::textDecrease();
            label = l10n.actionTextSmaller();
        } else if (value == QLatin1String("zoom_reset")) {
            icon = KeyBarIcons::fontSize();
            label = l10n.actionTextDefault();
        } else if (value == QLatin1String("key_bar")) {
            icon = KeyBarIcons::keyboard();
            label = l10n.keyBarCustomize();
        } else if (value == QLatin1String("via")) {
            icon = QmIcons::route();
            label = l10n.actionConnectVia();
        } else if (value == QLatin1String("upload")) {
            icon = KeyBarIcons::upload();
            label = l10n.uploadToTerminal();
        } else if (value == QLatin1String("files")) {
            icon = KeyBarIcons::folder();
            label = l10n.sftpTitle();
        } else if (value == QLatin1String("link")) {
            icon = LinkIcons::addLink();
            label = l10n.actionLink();
        } else if (value == QLatin1String("close")) {
            icon = QmIcons::close();
            label = l10n.actionClose();
            // Closing is marked as dangerous only for a session that is not persistent. A
            // persistent one has the mark on its terminate row instead, so one row in the sheet
            // carries it either way.
            danger = !facts.persistent;
        } else if (value == QLatin1String("terminate")) {
            icon = KeyBarIcons::stop();
            label = l10n.actionTerminateSession();
            danger = true;
        }
        auto* row = new PhoneSheetRow(icon, label, danger, this);
        row->setObjectName(QStringLiteral("phone-sheet-") + value);
        row->setOnTap([this, row, value] {
            // The position is taken at the tap, while the row is still on screen. The path menu
            // opens there after the sheet has closed.
            const QPoint at = row->mapToGlobal(QPoint(16, 0));
            run(value, at);
        });
        rows_.insert(value, row);
        if (danger) {
            dangerous_.append(value);
        }
        column->addWidget(row);
    }
}

// Null for an action that is not offered for this session.
QmInteractive* PhoneSessionSheet::row(const QString& value) const
{
    return rows_.value(value);
}

bool PhoneSessionSheet::rowDangerous(const QString& value) const
{
    return dangerous_.contains(value);
}

QSize PhoneSessionSheet::sizeHint() const
{
    // The height is what the rows' layout needs, so it grows with the number of actions offered.
    return {4096, layout()->totalSizeHint().height()};
}

void PhoneSessionSheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), qm(this).colors.surface);
}

// A coroutine that can outlive the sheet. Both parameters are taken by value, so they live in its
// frame across each wait, whatever becomes of the row that was tapped.
QCoro::Task<> PhoneSessionSheet::run(QString value, QPoint globalPos)
{
    // The sheet closes first; the action then runs over the page below.
    providers::ProviderContainer& container = container_;
    // Copies of what the actions need, made while the sheet certainly exists. After closeRequested
    // no member may be used; the session is kept alive by this local until the action is done.
    const TerminalSessionPtr session = session_;
    // Taken before closing, as the sheet may not be able to name its window afterwards. It turns
    // null if the window is destroyed.
    QPointer<QWidget> context(window());
    // Closing may take the sheet with it.
    QPointer<PhoneSessionSheet> self(this);
    Q_EMIT closeRequested();
    auto& nav = container.notifier(navProvider);
    auto& device = container.notifier(deviceSettingsProvider);
    if (value == QLatin1String("rename")) {
        co_await showRenameSessionDialog(context, menuServices(container), session);
    } else if (value == QLatin1String("new_session") && session->hostId()) {
        co_await focusOrOpenHostSession(context, container, *session->hostId(), true);
    } else if (value == QLatin1String("reconnect")) {
        session->reconnectNow();
    } else if (value == QLatin1String("input_mode")) {
        // Read afresh rather than taken from the row's label, so the switch starts from the mode
        // in force now.
        const bool composition = phoneInputMode(container.read(deviceSettingsProvider)) == TerminalInputMode::composition;
        co_await device.setInputMode(composition ? TerminalInputMode::direct : TerminalInputMode::composition);
    } else if (value == QLatin1String("zoom_in")) {
        co_await device.zoomIn();
    } else if (value == QLatin1String("zoom_out")) {
        co_await device.zoomOut();
    } else if (value == QLatin1String("zoom_reset")) {
        co_await device.resetFontSize();
    } else if (value == QLatin1String("key_bar")) {
        co_await showKeyBarCustomizeSheet(context, container);
    } else if (value == QLatin1String("via")) {
        const std::vector<HostPath> paths = session->paths();
        const std::optional<PathChoice> choice = co_await showPathMenu(
            context, session->link().value().forcedPath, session->forcedPath().value(),
            QList<HostPath>(paths.begin(), paths.end()), globalPos, true);
        // No choice leaves the session's path as it is.
        if (choice) {
            session->usePath(choice->path);
        }
    } else if (value == QLatin1String("upload")) {
        // The upload is handed on by the sheet's own signal, so it happens only if the sheet is
        // still there after closing. openSheet() has connected the signal to the pager.
        if (self) {
            Q_EMIT self->uploadRequested();
        }
    } else if (value == QLatin1String("files")) {
        nav.setSftp(true);
    } else if (value == QLatin1String("link")) {
        co_await showLinkSheet(context, container, session);
    } else if (value == QLatin1String("close")) {
        co_await session->close();
    } else if (value == QLatin1String("terminate")) {
        // The texts and the question both need a window, so without one the session is left
        // running.
        if (!context) {
            co_return;
        }
        const AppLocalizations& l10n = kitL10n(context);
        const QStringList also = session->alsoOpenOn().value();
        // If the session is open elsewhere too, the question names those devices, since ending it
        // affects them as well.
        const QString body = also.isEmpty() ? l10n.sessionTerminateConfirm()
                                            : l10n.sessionTerminateAttached(also.join(QStringLiteral(", ")));
        const bool confirmed = co_await confirmQm(context, l10n.actionCancel(), l10n.actionTerminate(),
                                                  l10n.actionTerminateSession(), body, true);
        if (confirmed) {
            co_await session->terminate();
        }
    }
}

// ---- Page ------------------------------------------------------------------------------------

PhoneSessionsPage::PhoneSessionsPage(providers::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("phone-sessions"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    switcher_ = new QmViewSwitcher(this);
    column->addWidget(switcher_);
    const auto changed = [this](const auto&, const auto&) { refresh(); };
    subs_.push_back(container_.listen(navProvider, changed));
    subs_.push_back(container_.listen(sessionsProvider, changed));
    refresh();
}

PhoneSessionsPage::~PhoneSessionsPage()
{
    // Ends the listeners before the page is taken apart, so refresh() cannot run on it any more.
    subs_.clear();
}

// Leaves exactly one of pager_ and list_ set. The pager needs both the open flag and a session
// that is still listed, so when the current session disappears the page goes back to the list by
// itself.
void PhoneSessionsPage::refresh()
{
    const NavState nav = container_.read(navProvider);
    const std::vector<TerminalSessionPtr> sessions = container_.read(sessionsProvider);
    const TerminalSessionPtr current = phoneSessionOf(nav, sessions);
    if (nav.phoneSessionOpen && current) {
        if (pager_) {
            // An existing pager is updated, not replaced, which keeps the terminals of the other
            // open sessions through a change of page.
            pager_->setSessions(sessions, current);
            return;
        }
        list_ = nullptr;
        pager_ = new PhonePager(container_, sessions, current, switcher_);
        switcher_->setChild(pager_);
        return;
    }
    // The list follows its own providers, so while it is up a change of navigation needs nothing
    // here.
    if (list_) {
        return;
    }
    // Forgetting the pager means that the next session opened gets a new one, with new panes.
    pager_ = nullptr;
    list_ = new PhoneSessionList(container_, switcher_);
    switcher_->setChild(list_);
}

} // namespace qm
