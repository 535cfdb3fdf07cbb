/*
 * Shows one terminal session as a column: header, banners, terminal area and, for composition
 * input on a touch device, a compose bar. Link status enters through applyLink(), which picks the
 * banner, swaps the terminal for a failed or closed notice and gates linking and sending.
 * Persistence, settings and host data arrive through subscriptions that the destructor drops
 * before the child widgets go. Menu choices and confirmations run as coroutines that can outlive
 * the view, so code that resumes checks the shared alive_ flag before it touches the view again.
 */
#include "ui/screens/session/session_view.h"

#include "ui/state/device_settings.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"
#include "ui/screens/common/handoff.h"
#include "ui/screens/common/session_actions.h"
#include "ui/screens/session/session_menu_services.h"
#include "ui/screens/session/compose_bar.h"
#include "ui/screens/session/file_drop_upload.h"
#include "ui/screens/session/links_badge.h"
#include "ui/screens/common/local_share_status.h"
#include "ui/screens/session/session_link_sheet.h"
#include "ui/screens/session/terminal_pane.h"
#include "ui/screens/session/terminal_view.h"
#include "ui/kit/qm.h"
#include "ui/kit/format.h"
#include "ui/kit/link_status_text.h"
#include "ui/screens/common/path_menu.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_interactive.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_status.h"
#include "ui/screens/session/reconnect_banner.h"
#include "ui/kit/signal_line.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace qm {

// Cuts an endpoint down to its host: first whatever stands up to the first '@' goes, then the
// port. "root@box:22" becomes "box" and "root@[fe80::1]:22" becomes "[fe80::1]", with the brackets
// kept. Text without '@', '[' or ':' comes back unchanged.
QString sessionHostAddress(const QString& endpoint)
{
    QString rest = endpoint;
    const qsizetype at = rest.indexOf(QLatin1Char('@'));
    if (at >= 0) {
        rest = rest.mid(at + 1);
    }
    // Has to come before the search for a port, since the last colon of a bracketed IPv6 address
    // without a port lies inside the address. If the closing bracket is missing, the rest is
    // returned whole.
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        return close < 0 ? rest : rest.left(close + 1);
    }
    const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
    return colon < 0 ? rest : rest.left(colon);
}

SessionBannerKind sessionBannerKind(const LinkStatus& status)
{
    switch (status.state) {
    case LinkState::connecting:
        // Attempt 0 is a first connection and gets the plain banner. A status of connecting with
        // attempt 2 counts as a reconnect, so the same banner stays up while the state alternates
        // between reconnecting and connecting.
        return status.attempt == 0 ? SessionBannerKind::connecting : SessionBannerKind::reconnect;
    case LinkState::reconnecting:
    case LinkState::offline:
        return SessionBannerKind::reconnect;
    case LinkState::connected:
    // Failed and closed need no banner because applyArea() puts a notice of its own in place of
    // the terminal.
    case LinkState::failed:
    case LinkState::closed:
        break;
    }
    return SessionBannerKind::none;
}

// Lists the menu entries in display order, with nullopt standing for a separator. A local session
// without extra paths, touch or persistence gives rename, split, separator, the three zoom
// entries, separator, close. The strings are keys: showMenu() turns each into a label and
// runMenuChoice() into an action, so a new key has to be added in all three places.
QList<std::optional<QString>> sessionMenuValues(const SessionMenuFacts& facts)
{
    QList<std::optional<QString>> values;
    const auto add = [&](bool when, const char* value) {
        if (when) {
            values.append(QString::fromLatin1(value));
        }
    };
    add(true, "rename");
    // A remote session can lack a host id, and then there is no saved host on which to open
    // another session.
    add(!facts.local && facts.hasHostId, "new_session");
    add(!facts.local, "reconnect");
    add(facts.multiplePaths, "via");
    add(true, "split");
    add(!facts.local, "sftp");
    add(facts.linkable, "link");
    // Each of the three groups has at least one unconditional entry, so a separator never ends up
    // first, last or next to another one.
    values.append(std::nullopt);
    add(true, "zoom_in");
    add(true, "zoom_out");
    add(true, "zoom_reset");
    add(facts.touch, "input_mode");
    values.append(std::nullopt);
    add(true, "close");
    add(facts.persistent, "terminate");
    return values;
}

// The signal leads to SessionView::fitHeaderTitle(), which decides again what fits at the new
// width.
void SessionHeaderStrip::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Q_EMIT resized();
}

// fitHeaderTitle() returns early while the header is hidden, so the fitting skipped during
// construction is made up for here. Qt already reports the widget as visible when it delivers the
// show event.
void SessionHeaderStrip::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    Q_EMIT resized();
}

void SessionHeaderStrip::paintEvent(QPaintEvent*)
{
    const Qm q = qm(this);
    QPainter painter(this);
    painter.fillRect(rect(), remote ? q.colors.remote() : q.colors.surface);
    // The line takes the bottom pixel row, which the header layout leaves free through its bottom
    // margin of 1.
    painter.fillRect(QRect(0, height() - 1, width(), 1), remote ? q.colors.remoteLine() : q.colors.line);
}

namespace {

using HeaderStrip = SessionHeaderStrip;

// A 1-pixel line-coloured border at the left (second pane of a split, side columns).
class LeftBorder : public QWidget {
public:
    using QWidget::QWidget;
    // Takes effect at the next paint. The owner must also give its layout a left margin of 1, or
    // the children would cover the line.
    bool border = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Qm q = qm(this);
        QPainter painter(this);
        painter.fillRect(rect(), q.colors.background);
        if (border) {
            painter.fillRect(QRect(0, 0, 1, height()), q.colors.line);
        }
    }
};

// Returns a function instead of a finished style, so the colours and fonts come from whichever
// theme is passed in when it is called.
QmStyleRole mutedRole()
{
    return [](const Qm& q) { return q.type.bodyMuted(); };
}

} // namespace

// Builds the column from top to bottom, so the order of the addWidget() calls is the order on
// screen. The order of the steps matters too: applyComposition() needs pane_, and applyLink()
// needs bannerSlot_, area_ and drop_, which is why both run at the end.
SessionView::SessionView(providers::ProviderContainer& container, TerminalSessionPtr session, Options options, QWidget* parent)
    : QWidget(parent), container_(container), session_(std::move(session)), options_(std::move(options))
{
    setObjectName(QStringLiteral("pane-") + session_->id());
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    buildHeader();

    bannerSlot_ = new QWidget(this);
    auto* bannerLayout = new QVBoxLayout(bannerSlot_);
    bannerLayout->setContentsMargins(0, 0, 0, 0);
    column_->addWidget(bannerSlot_);

    hostSlot_ = new QWidget(this);
    auto* hostLayout = new QVBoxLayout(hostSlot_);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->setSpacing(0);
    column_->addWidget(hostSlot_);
    // applyHostBanners() dereferences the host id without checking it, so this condition has to
    // guard the subscriptions as well as the first call.
    if (session_->hostId() && !isLocal()) {
        const auto rebuild = [this](const auto&, const auto&) { applyHostBanners(); };
        providerSubs_.push_back(container_.listen(vaultStatusProvider, rebuild));
        providerSubs_.push_back(container_.listen(vaultRevisionProvider, rebuild));
        providerSubs_.push_back(container_.listen(sessionsProvider, rebuild));
        // Persistence decides whether the banner about a missing multiplexer shows, so a change
        // there rebuilds the host banners just as a change in the vault or the session list does.
        subs_.push_back(session_->persistence().subscribe([this](const auto&) { applyHostBanners(); }));
        applyHostBanners();
    }
    if (auto local = std::dynamic_pointer_cast<LocalTerminalSession>(session_)) {
        column_->addWidget(new LocalShareBar(container_, local, this));
    }

    auto* area = new LeftBorder(this);
    area->border = !options_.primary;
    area_ = area;
    auto* areaLayout = new QVBoxLayout(area_);
    // The second pane of a split leaves one pixel free on the left for the line LeftBorder paints.
    areaLayout->setContentsMargins(options_.primary ? 0 : 1, 0, 0, 0);
    areaLayout->setSpacing(0);
    // The only entry with a stretch factor, so the terminal area takes the height that the header,
    // the banners and the compose bar leave.
    column_->addWidget(area_, 1);

    TerminalPaneOptions paneOptions;
    // Only the primary pane may take the focus when it opens, and not in composition mode, where
    // typing goes to the compose bar.
    paneOptions.autofocus = options_.primary && !composition();
    paneOptions.compositionInput = composition();
    pane_ = new TerminalPane(container_, session_, paneOptions, area_);
    connect(pane_, &TerminalPane::directInputRequested, this, [this] { switchToDirect(); });
    // The drop target wraps the pane, so applyArea() shows or hides both by switching drop_ alone.
    drop_ = new TerminalDropTarget(session_, container_.read(terminalFileDropProvider), pane_, area_);
    areaLayout->addWidget(drop_, 1);
    // Both filters end in eventFilter(), which reports that the user turned to this pane. The view
    // is watched for clicks and focus, the area around it for clicks.
    pane_->view()->installEventFilter(this);
    area_->installEventFilter(this);

    subs_.push_back(session_->link().subscribe([this](const LinkStatus& status) { applyLink(status); }));
    // Every change of input mode comes back through this listener, whether it was made in the
    // menu, by the pane or by the compose bar. Those places only write the setting and leave the
    // widgets to applyComposition().
    providerSubs_.push_back(container_.listen(deviceSettingsProvider, [this](const auto&, const auto&) { applyComposition(); }));
    applyComposition();
    // Brings the banner, the area and the buttons in line with the status the link has right now,
    // without waiting for its next change.
    applyLink(session_->link().value());
}

// Clears the flag that suspended coroutines hold a copy of, then drops the subscriptions. Their
// callbacks capture `this` and raw pointers to child widgets, and those children are deleted only
// later, in the QWidget destructor.
SessionView::~SessionView()
{
    *alive_ = false;
    subs_.clear();
    providerSubs_.clear();
}

bool SessionView::isLocal() const
{
    return isLocalSession(session_);
}

// Composition needs both a touch interface and the stored setting. A setting that was never made
// counts as direct, and a stored composition mode has no effect without touch.
bool SessionView::composition() const
{
    const Qm q = qm(this);
    const DeviceSettings device = container_.read(deviceSettingsProvider);
    return q.touch() && device.inputMode.value_or(TerminalInputMode::direct) == TerminalInputMode::composition;
}

// Changes only the setting; the compose bar disappears when the device settings listener calls
// applyComposition().
void SessionView::switchToDirect()
{
    container_.notifier(deviceSettingsProvider).setInputMode(TerminalInputMode::direct);
}

// Fills the header row from left to right: title, subtitle or endpoint, badges, links, link
// status, buttons. Each subscribed part is also applied once by hand, so it starts with the
// current value. The fitHeaderTitle() calls made meanwhile return at once because the header is
// not visible yet.
void SessionView::buildHeader()
{
    const AppLocalizations& l10n = kitL10n(this);
    const Qm q = qm(this);
    auto* header = new HeaderStrip(this);
    header->setObjectName(QStringLiteral("session-header"));
    header->setFixedHeight(q.space.sessionHeader());
    header_ = header;
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(12, 0, 4, 1);
    row->setSpacing(8);

    auto* title = new QmElidedLabel(session_->title(), [](const Qm& theme) {
        QmTextStyle style = theme.type.bodyStrong();
        style.font.setWeight(QFont::DemiBold);
        return style;
    }, header_);
    // fitHeaderTitle() finds the label by this name, so the two strings have to stay the same. The
    // same goes for "session-link-status" below.
    title->setObjectName(QStringLiteral("session-title"));
    row->addWidget(title, 2);
    // Reads the title again from the session, since the callback ignores the value it is handed.
    // The new text can need a different width, hence the new fitting.
    subs_.push_back(session_->customName().subscribe([this, title](const auto&) {
        title->setText(session_->title());
        fitHeaderTitle();
    }));

    if (isLocal()) {
        auto local = std::dynamic_pointer_cast<LocalTerminalSession>(session_);
        auto* label = new QmElidedLabel(QString(), [](const Qm& theme) { return theme.type.monoSmall(); }, header_);
        label->setObjectName(QStringLiteral("local-subtitle"));
        const std::shared_ptr<LocalShareActions> publisher = container_.read(localShareProvider);
        const auto applySubtitle = [this, label, local, publisher] {
            // Without a publisher the subtitle is built from nullopt, and there is nothing to
            // subscribe to further down.
            const std::optional<LocalShareInfo> info =
                publisher ? std::optional<LocalShareInfo>(publisher->info().value()) : std::nullopt;
            label->setText(localTerminalSubtitle(kitL10n(this), local->shareable(), local->persistence().value(), info));
        };
        applySubtitle();
        if (publisher) {
            subs_.push_back(publisher->info().subscribe([applySubtitle](const LocalShareInfo&) { applySubtitle(); }));
        }
        row->addWidget(label, 1);
    } else {
        row->addWidget(new SessionEndpointLabel(session_, std::nullopt, std::nullopt, false, header_), 1);
    }

    persistenceBadge_ = new QmBadge(QString(), false, header_);
    row->addWidget(persistenceBadge_);
    // Replaces the badge instead of changing it. tmux and screen show their own label and none
    // shows that nothing keeps the session; for any other value the text stays empty and no badge
    // is made.
    const auto applyPersistence = [this](ActivePersistence persistence) {
        const AppLocalizations& l10n = kitL10n(this);
        delete persistenceBadge_;
        persistenceBadge_ = nullptr;
        QString text;
        if (persistence == ActivePersistence::tmux || persistence == ActivePersistence::screen) {
            text = activePersistenceLabel(l10n, persistence);
        } else if (persistence == ActivePersistence::none) {
            text = l10n.sessionPersistenceNone();
        }
        if (!text.isEmpty()) {
            persistenceBadge_ = new QmBadge(text, false, header_);
            persistenceBadge_->setObjectName(QStringLiteral("session-persistence"));
            // Index 2 is the place right after the title (0) and the subtitle or endpoint (1).
            // Inserting there keeps the badge in position although it is deleted and made anew on
            // each change; appending would put it after the buttons.
            static_cast<QHBoxLayout*>(header_->layout())->insertWidget(2, persistenceBadge_);
        }
        fitHeaderTitle();
    };
    delete persistenceBadge_;
    persistenceBadge_ = nullptr;
    applyPersistence(session_->persistence().value());
    subs_.push_back(session_->persistence().subscribe(applyPersistence));

    // A fixed slot holds the badge's place in the row while the badge itself comes and goes.
    auto* alsoSlot = new QWidget(header_);
    auto* alsoLayout = new QHBoxLayout(alsoSlot);
    alsoLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(alsoSlot);
    const auto applyAlso = [this, header, alsoSlot](const QStringList& names) {
        const AppLocalizations& l10n = kitL10n(this);
        delete alsoOpenBadge_;
        alsoOpenBadge_ = nullptr;
        header->remote = !names.isEmpty();
        if (!names.isEmpty()) {
            alsoOpenBadge_ = new QmBadge(l10n.sessionAlsoOpenOn(names.join(QStringLiteral(", "))), false, alsoSlot);
            alsoOpenBadge_->setObjectName(QStringLiteral("session-also-open-on"));
            alsoSlot->layout()->addWidget(alsoOpenBadge_);
        }
        // `remote` is a plain field that triggers nothing when set, so the new background needs an
        // explicit repaint.
        header->update();
        fitHeaderTitle();
    };
    applyAlso(session_->alsoOpenOn().value());
    subs_.push_back(session_->alsoOpenOn().subscribe(applyAlso));

    row->addWidget(new LinksBadge(container_, session_, std::nullopt, header_));

    auto* statusPart = new QWidget(header_);
    auto* statusRow = new QHBoxLayout(statusPart);
    statusRow->setContentsMargins(0, 0, 0, 0);
    auto* line = new SignalLine(session_->link(), session_, statusPart);
    statusRow->addWidget(line, 1, Qt::AlignVCenter);
    auto* status = new LinkStatusLabel(session_->link(), session_, std::nullopt, false, statusPart);
    status->setObjectName(QStringLiteral("session-link-status"));
    status->setMaximumWidth(480);
    statusRow->addWidget(status, 3);
    row->addWidget(statusPart, 1);

    // Adds a button at the end of the row, so the order of the calls below is the order on screen.
    // It captures locals by reference and must not be kept beyond this method.
    const auto button = [&](QmIcon icon, const QString& tooltip, const QString& key, std::function<void()> action) {
        auto* b = new QmIconButton(std::move(icon), tooltip, header_);
        b->setObjectName(key);
        b->setOnPressed(std::move(action));
        row->addWidget(b);
        return b;
    };
    if (!isLocal()) {
        button(QmIcons::folderArrow(), l10n.sftpTitle(), QStringLiteral("session-files"),
               [this] { container_.notifier(navProvider).toggleSftp(); });
    }
    if (options_.primary) {
        button(QmIcons::bolt(), l10n.aiAssistant(), QStringLiteral("session-assistant"),
               [this] { container_.notifier(navProvider).toggleAssistant(); });
    }
    // The linker is looked up once here, while menuValues() looks it up each time the menu opens.
    // Where the button is left out, linkButton_ stays null and applyLink() skips it.
    if (!isLocal() && container_.read(sessionLinkerProvider) != nullptr) {
        // Kept for the view's life: applyLink() greys it out while the link is not up.
        linkButton_ = button(LinkIcons::addLink(), l10n.actionLink(), QStringLiteral("session-link"),
                             [this] { showLinkSheet(this, container_, session_); });
    }
    if (options_.closeSplit) {
        button(QmIcons::chevronRight(), l10n.actionClose(), QStringLiteral("session-close-split"),
               [this] { Q_EMIT closeSplitRequested(); });
    }
    // Created with an empty action because the real one needs the button's own pointer, to open
    // the menu at its lower left corner.
    QmIconButton* more = button(QmIcons::chevronDown(), l10n.browserMenu(), QStringLiteral("session-more"), {});
    more->setOnPressed([this, more] { showMenu(more->mapToGlobal(QPoint(0, more->height()))); });
    button(QmIcons::close(), l10n.actionClose(), QStringLiteral("session-close"), [this] { closeSession(); });
    column_->addWidget(header_);
    connect(header, &SessionHeaderStrip::resized, this, [this] { fitHeaderTitle(); });
}

// Shares out the header width again from scratch: it restores everything, hides badges until the
// title has enough room, then settles the minimum widths of title and status. It runs on each
// resize or show and whenever the title or a badge changes.
void SessionView::fitHeaderTitle()
{
    auto* title = header_ != nullptr ? header_->findChild<QmElidedLabel*>(QStringLiteral("session-title")) : nullptr;
    if (title == nullptr || !header_->isVisible()) {
        return;
    }
    // On a narrow header the title wins over the badges: they go, the also-open badge first,
    // until the title shows whole (or at least a readable part of a long one).
    constexpr int readableTitle = 220;
    QList<QWidget*> badges;
    if (alsoOpenBadge_ != nullptr) {
        // The slot is hidden rather than the badge, so that an empty slot leaves no extra spacing
        // in the row.
        badges.append(alsoOpenBadge_->parentWidget());
    }
    if (persistenceBadge_ != nullptr) {
        badges.append(persistenceBadge_);
    }
    // Undoes what the previous run hid or fixed. Without this, a badge dropped on a narrow header
    // would not return when the header grows.
    for (QWidget* badge : badges) {
        badge->setVisible(true);
    }
    auto* status = header_->findChild<QWidget*>(QStringLiteral("session-link-status"));
    if (status != nullptr) {
        status->setVisible(true);
        status->setMinimumWidth(0);
    }
    title->setMinimumWidth(0);
    QLayout* row = header_->layout();
    // Lays the row out at once, since title->width() would otherwise still give the width from
    // before the reset.
    row->activate();
    // A title 300 pixels wide asks for 220, one of 90 pixels for just its 90.
    const int wanted = std::min(textWidth(title->textStyle(), title->text()), readableTitle);
    // Example with 220 wanted: at 180 the also-open badge goes; if the title then measures 230,
    // the loop stops and the persistence badge stays.
    for (QWidget* badge : badges) {
        if (title->width() >= wanted) {
            break;
        }
        badge->setVisible(false);
        row->activate();
    }
    // What a header cannot hold as it is wide: the room the layout's floor asks beyond it.
    const auto overflow = [&] { return row->minimumSize().width() - header_->width(); };
    // The title takes its room before the endpoint and the status, which shrink first...
    title->setMinimumWidth(wanted);
    // Gives back exactly what does not fit. If the row needs 630 pixels and the header has 600, a
    // wanted width of 220 becomes 190, and never less than 0.
    if (const int over = overflow(); over > 0) {
        title->setMinimumWidth(std::max(0, wanted - over));
    }
    // ...then the status shows whole where it fits, or not at all (the signal line stays).
    if (status != nullptr) {
        status->setMinimumWidth(status->sizeHint().width());
        if (overflow() > 0) {
            status->setMinimumWidth(0);
            status->setVisible(false);
        }
    }
    row->activate();
}

// Deletes both host banners and builds those that still apply, so it can be called for any change.
// The session must have a host id. The constructor sees to that for the subscriptions, and
// ignoreKept() is reached only from the kept banner built here.
void SessionView::applyHostBanners()
{
    delete noMux_;
    noMux_ = nullptr;
    delete kept_;
    kept_ = nullptr;
    const QString hostId = *session_->hostId();
    const HandoffSources sources = handoffSources(container_);
    const AppLocalizations& l10n = kitL10n(this);
    // Shown when the host has presence but this session runs without a multiplexer.
    if (presenceOfHost(sources, hostId) && session_->persistence().value() == ActivePersistence::none) {
        noMux_ = new QmBanner(l10n.sessionNoMultiplexerOnDevice(session_->title()), QmIcons::info(), QmBannerTone::neutral,
                              std::nullopt, {}, hostSlot_);
        noMux_->setObjectName(QStringLiteral("no-multiplexer-banner"));
        hostSlot_->layout()->addWidget(noMux_);
    }
    const std::vector<KeptSession> kept = keptSessions(sources, hostId);
    // A dismissal hides only the kept banner; the one about the multiplexer has already been
    // handled above.
    if (keptDismissed_ || kept.empty()) {
        return;
    }
    kept_ = new QWidget(hostSlot_);
    kept_->setObjectName(QStringLiteral("kept-banner"));
    auto* row = new QHBoxLayout(kept_);
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(6);
    auto* text = new QmElidedLabel(l10n.keptBanner(static_cast<qint64>(kept.size())),
                                   [](const Qm& q) { return q.type.small(); }, kept_);
    text->setObjectName(QStringLiteral("kept-banner-text"));
    row->addWidget(text, 1);
    // Adds one link to the row, with a dot in front unless it is the first, as in "Resume ·
    // Terminate · Ignore". The lambda holds references to locals, so it is used only while this
    // method runs.
    const auto action = [&](const QString& label, const char* key, std::function<void()> run, bool dot) {
        if (dot) {
            row->addWidget(new QmElidedLabel(QStringLiteral("·"), mutedRole(), kept_));
        }
        auto* link = new QmLinkButton(label, kept_);
        link->setObjectName(QString::fromLatin1(key));
        link->setOnPressed(std::move(run));
        row->addWidget(link);
    };
    action(l10n.actionResume(), "kept-banner-resume", [this] { resumeKept(); }, false);
    // A copy of the host, since `sources` is gone by the time the link is pressed. If no host has
    // this id it stays empty and the terminate link does nothing.
    std::optional<HostItem> host;
    for (const HostItem& item : sources.hosts) {
        if (item.id == hostId) {
            host = item;
        }
    }
    action(l10n.actionTerminate(), "kept-banner-terminate", [this, host] {
        if (host) {
            terminateAllKeptSessions(this, container_, host);
        }
    }, true);
    action(l10n.actionIgnore(), "kept-banner-ignore", [this] { ignoreKept(); }, true);
    hostSlot_->layout()->addWidget(kept_);
}

// Sets the flag before rebuilding, because applyHostBanners() reads it to leave the kept banner
// out.
void SessionView::ignoreKept()
{
    keptDismissed_ = true;
    applyHostBanners();
}

// Resumes the kept sessions one after another from a list taken at the start, as resuming can
// change the live one. Once all are done the banner is dismissed.
QCoro::Task<> SessionView::resumeKept()
{
    const std::shared_ptr<bool> alive = alive_;
    const std::vector<KeptSession> kept = keptSessions(handoffSources(container_), *session_->hostId());
    for (const KeptSession& one : kept) {
        // Checked before each session, with the flag first because kept_ belongs to the view.
        // Pressing ignore during the first of three removes the banner, so the second and third
        // are not resumed.
        if (!*alive || kept_ == nullptr || !kept_->isVisible()) {
            co_return;
        }
        co_await resumeKeptSession(this, container_, one);
    }
    if (*alive) {
        ignoreKept();
    }
}

// The single entry point for a link status. linkButton_ is null where linking is not offered and
// compose_ is null in direct mode, hence the checks.
void SessionView::applyLink(const LinkStatus& status)
{
    applyBanner(status);
    applyArea(status);
    if (linkButton_ != nullptr) {
        linkButton_->setSurfaceEnabled(status.state == LinkState::connected);
    }
    if (compose_ != nullptr) {
        compose_->setSendEnabled(status.state == LinkState::connected);
    }
}

// Keeps the banner as long as its kind stays the same and replaces it otherwise. bannerKind_ tells
// which type banner_ has, so the two must always change together.
void SessionView::applyBanner(const LinkStatus& status)
{
    const SessionBannerKind kind = sessionBannerKind(status);
    // Each retry brings a new status of the same kind. The existing banner takes it over, and the
    // cast holds because this kind is only ever set together with a ReconnectBanner.
    if (kind == bannerKind_ && kind == SessionBannerKind::reconnect) {
        static_cast<ReconnectBanner*>(banner_)->setStatus(status);
        return;
    }
    if (kind == bannerKind_ && banner_ != nullptr) {
        return;
    }
    delete banner_;
    banner_ = nullptr;
    bannerKind_ = kind;
    const AppLocalizations& l10n = kitL10n(this);
    if (kind == SessionBannerKind::connecting) {
        banner_ = new QmBanner(l10n.sessionConnectingBanner(session_->endpoint()), QmIcons::route(), QmBannerTone::neutral,
                               std::nullopt, {}, bannerSlot_);
        banner_->setObjectName(QStringLiteral("session-connecting-banner"));
    } else if (kind == SessionBannerKind::reconnect) {
        auto* banner = new ReconnectBanner(status, sessionHostAddress(session_->endpoint()), false, bannerSlot_);
        connect(banner, &ReconnectBanner::reconnectRequested, this, [this] { session_->reconnectNow(); });
        banner_ = banner;
        banner_->setObjectName(QStringLiteral("session-reconnect-banner"));
    }
    if (banner_ != nullptr) {
        bannerSlot_->layout()->addWidget(banner_);
    }
}

// Shows exactly one of terminal, failed notice or closed notice. The failed notice is rebuilt for
// each status since its text depends on the reason; the closed notice is fixed and is kept while
// the state stays closed.
void SessionView::applyArea(const LinkStatus& status)
{
    delete failed_;
    failed_ = nullptr;
    // The button was a child of the deleted notice, so the pointer has to go too. It stays null if
    // buildFailed() offers no retry.
    retry_ = nullptr;
    failedDetail_.clear();
    const bool isFailed = status.state == LinkState::failed;
    const bool isClosed = status.state == LinkState::closed;
    drop_->setVisible(!isFailed && !isClosed);
    if (isFailed) {
        buildFailed(status);
    }
    if (isClosed && closed_ == nullptr) {
        auto* closed = new QWidget(area_);
        closed->setObjectName(QStringLiteral("session-closed"));
        auto* layout = new QVBoxLayout(closed);
        auto* text = new QmElidedLabel(kitL10n(this).sessionClosedTitle(), mutedRole(), closed);
        layout->addWidget(text, 0, Qt::AlignCenter);
        closed_ = closed;
        area_->layout()->addWidget(closed_);
    } else if (!isClosed) {
        delete closed_;
        closed_ = nullptr;
    }
}

// Builds the notice and stores it in failed_ without deleting an earlier one; applyArea() does
// that first.
void SessionView::buildFailed(const LinkStatus& status)
{
    const AppLocalizations& l10n = kitL10n(this);
    auto* failed = new QWidget(area_);
    failed->setObjectName(QStringLiteral("session-failed"));
    auto* outer = new QVBoxLayout(failed);
    auto* content = new QWidget(failed);
    content->setMaximumWidth(440);
    auto* column = new QVBoxLayout(content);
    column->setSpacing(8);
    column->addWidget(new SignalMark(64, 2, qm(this).colors.danger, content), 0, Qt::AlignHCenter);
    column->addWidget(new QmElidedLabel(l10n.sessionFailedTitle(), [](const Qm& q) { return q.type.title(); }, content), 0,
                      Qt::AlignHCenter);
    auto* statusText = new QmElidedLabel(linkStatusText(l10n, status), [](const Qm& q) {
        QmTextStyle style = q.type.body();
        style.color = q.colors.danger;
        return style;
    }, content);
    statusText->setObjectName(QStringLiteral("session-failed-status"));
    column->addWidget(statusText, 0, Qt::AlignHCenter);
    column->addWidget(new QmElidedLabel(session_->endpoint(), [](const Qm& q) { return q.type.monoSmall(); }, content), 0,
                      Qt::AlignHCenter);
    const bool hostKeyChanged = status.reason == QStringLiteral("host_key_changed");
    failedDetail_.clear();
    // A changed host key gets an explanation and, further down, no retry button, only close.
    if (hostKeyChanged) {
        failedDetail_ = l10n.hostKeyChangedBodyFirstSentence(session_->endpoint(), QStringLiteral("?"));
    } else if (status.reason == QStringLiteral("auth_failed") && !session_->hostId()) {
        // A session typed as user@host sends no stored password: say how to log in with one.
        failedDetail_ = l10n.sessionDirectLoginHint();
    }
    if (!failedDetail_.isEmpty()) {
        auto* detail = makeWrappedLabel(failedDetail_, qm(this).type.bodyMuted(), content);
        detail->setObjectName(QStringLiteral("session-failed-detail"));
        detail->setAlignment(Qt::AlignHCenter);
        column->addWidget(detail);
    }
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    // The handlers hold the session weakly, so a notice still on screen does not keep it alive.
    std::weak_ptr<TerminalSession> weak = session_;
    if (!hostKeyChanged) {
        retry_ = new QmButton(l10n.actionRetry(), QmButtonVariant::primary, content);
        retry_->setObjectName(QStringLiteral("session-retry"));
        retry_->setOnPressed([weak] {
            if (auto s = weak.lock()) {
                s->reconnectNow();
            }
        });
        buttons->addWidget(retry_);
    }
    auto* close = new QmButton(l10n.actionClose(), QmButtonVariant::secondary, content);
    close->setObjectName(QStringLiteral("session-failed-close"));
    close->setOnPressed([weak] {
        if (auto s = weak.lock()) {
            // The coroutine takes the session as a parameter, which is stored in its frame, so the
            // session lives until close() has finished. A capture would not do, because the lambda
            // object is gone after this statement.
            [](std::shared_ptr<TerminalSession> held) -> QCoro::Task<> { co_await held->close(); }(s);
        }
    });
    buttons->addWidget(close);
    buttons->addStretch(1);
    column->addLayout(buttons);
    // Centred between stretches rather than by alignment, so that the wrapped text gets the
    // height its width needs.
    auto* centre = new QHBoxLayout();
    centre->addStretch(1);
    // Stretch 100 against 1 on each side gives the content nearly the full width until its maximum
    // of 440 is reached. In an area about 1000 pixels wide, some 280 remain on either side.
    centre->addWidget(content, 100);
    centre->addStretch(1);
    outer->addStretch(1);
    outer->addLayout(centre);
    outer->addStretch(1);
    failed_ = failed;
    area_->layout()->addWidget(failed_);
}

// Creates or deletes the compose bar to match composition(). Calling it again without a change
// leaves an existing bar and the text in it alone, which matters because the listener fires for
// other device settings too.
void SessionView::applyComposition()
{
    const bool on = composition();
    pane_->setCompositionInput(on);
    if (on && compose_ == nullptr) {
        // The bar starts with the current link state, since applyLink() updates it only at the
        // next status.
        compose_ = new ComposeBar(container_, options_.primary, session_->link().value().state == LinkState::connected, this);
        connect(compose_, &ComposeBar::sendRequested, this, [this](const QString& text) { session_->sendText(text); });
        connect(compose_, &ComposeBar::directInputRequested, this, [this] { switchToDirect(); });
        column_->addWidget(compose_);
    } else if (!on && compose_ != nullptr) {
        delete compose_;
        compose_ = nullptr;
    }
}

// Only observes: the base class result is returned, so the click or focus still reaches the
// terminal.
bool SessionView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress || (watched == pane_->view() && event->type() == QEvent::FocusIn)) {
        Q_EMIT focusRequested();
    }
    return QWidget::eventFilter(watched, event);
}

// Gathers the facts at the moment the menu opens, so a path or linker added since then is taken
// into account.
QList<std::optional<QString>> SessionView::menuValues() const
{
    SessionMenuFacts facts;
    facts.local = isLocal();
    facts.hasHostId = session_->hostId().has_value();
    facts.multiplePaths = session_->paths().size() > 1;
    facts.linkable = !facts.local && container_.read(sessionLinkerProvider) != nullptr;
    facts.touch = qm(this).touch();
    facts.persistent = session_->isPersistent();
    return sessionMenuValues(facts);
}

// Waits for a choice and hands it to runMenuChoice(), along with the position, where the path menu
// can then open.
QCoro::Task<> SessionView::showMenu(QPoint globalPos)
{
    const AppLocalizations& l10n = kitL10n(this);
    const QString mod = primaryModifierLabel();
    // The same condition as in closeSession(): closing is marked as dangerous exactly when it will
    // also ask for confirmation.
    const bool keeps = session_->isPersistent() && container_.read(settingsProvider).closeKeepsSession;
    QmMenuItems<QString> items;
    for (const std::optional<QString>& value : menuValues()) {
        if (!value) {
            items.append(std::nullopt);
            continue;
        }
        QmMenuEntry entry;
        const QString& v = *value;
        if (v == QStringLiteral("rename")) {
            entry.label = l10n.actionRenameSession();
        } else if (v == QStringLiteral("new_session")) {
            entry.label = l10n.actionNewSessionOnHost();
        } else if (v == QStringLiteral("reconnect")) {
            entry.label = l10n.actionReconnectNow();
        } else if (v == QStringLiteral("via")) {
            entry.label = l10n.actionConnectVia();
        } else if (v == QStringLiteral("split")) {
            entry.label = l10n.actionSplit();
        } else if (v == QStringLiteral("sftp")) {
            entry.label = l10n.sftpTitle();
        } else if (v == QStringLiteral("link")) {
            entry.label = l10n.actionLink();
        } else if (v == QStringLiteral("zoom_in")) {
            entry.label = l10n.actionTextLarger();
            entry.shortcut = mod + QStringLiteral(" +");
        } else if (v == QStringLiteral("zoom_out")) {
            entry.label = l10n.actionTextSmaller();
            entry.shortcut = mod + QStringLiteral(" -");
        } else if (v == QStringLiteral("zoom_reset")) {
            entry.label = l10n.actionTextDefault();
            entry.shortcut = mod + QStringLiteral(" 0");
        } else if (v == QStringLiteral("input_mode")) {
            // Names the mode the entry switches to, not the current one.
            entry.label = composition() ? l10n.inputModeDirect() : l10n.inputModeComposition();
        } else if (v == QStringLiteral("close")) {
            entry.label = l10n.actionClose();
            entry.shortcut = mod + QStringLiteral(" W");
            entry.danger = !keeps;
        } else if (v == QStringLiteral("terminate")) {
            entry.label = l10n.actionTerminateSession();
            entry.danger = true;
        }
        items.append(QmMenuItem<QString>{v, entry});
    }
    const std::shared_ptr<bool> alive = alive_;
    const std::optional<QString> chosen = co_await showQmMenu<QString>(this, items, globalPos);
    // The view can be destroyed while the menu is open, so the flag is read through the local copy
    // before any member is used. An empty choice means nothing was picked.
    if (!*alive || !chosen) {
        co_return;
    }
    co_await runMenuChoice(*chosen, globalPos);
}

// Carries out one menu key; an unknown key does nothing. The value is taken by copy because it has
// to survive suspension. No branch uses the view after its co_await, so a new one that does needs
// the alive_ check.
QCoro::Task<> SessionView::runMenuChoice(QString value, QPoint globalPos)
{
    auto& nav = container_.notifier(navProvider);
    auto& device = container_.notifier(deviceSettingsProvider);
    if (value == QStringLiteral("rename")) {
        auto renaming = showRenameSessionDialog(this, shellSessionMenuServices(this, container_), session_);
        co_await renaming;
    } else if (value == QStringLiteral("new_session") && session_->hostId()) {
        co_await focusOrOpenHostSession(this, container_, *session_->hostId(), true);
    } else if (value == QStringLiteral("reconnect")) {
        session_->reconnectNow();
    } else if (value == QStringLiteral("via")) {
        // Held locally because the choice is applied after the path menu closes, when the view and
        // its session_ may be gone.
        const TerminalSessionPtr session = session_;
        // One copy: two calls would give the iterators of two different lists.
        const std::vector<HostPath> paths = session->paths();
        const std::optional<PathChoice> choice =
            co_await showPathMenu(this, session->link().value().forcedPath, session->forcedPath().value(),
                                  QList<HostPath>(paths.begin(), paths.end()), globalPos, true);
        if (choice) {
            session->usePath(choice->path);
        }
    } else if (value == QStringLiteral("split")) {
        nav.splitWith(session_->id());
    } else if (value == QStringLiteral("sftp")) {
        nav.toggleSftp();
    } else if (value == QStringLiteral("link")) {
        co_await showLinkSheet(this, container_, session_);
    } else if (value == QStringLiteral("zoom_in")) {
        co_await device.zoomIn();
    } else if (value == QStringLiteral("zoom_out")) {
        co_await device.zoomOut();
    } else if (value == QStringLiteral("zoom_reset")) {
        co_await device.resetFontSize();
    } else if (value == QStringLiteral("input_mode")) {
        co_await device.setInputMode(composition() ? TerminalInputMode::direct : TerminalInputMode::composition);
    } else if (value == QStringLiteral("close")) {
        co_await closeSession();
    } else if (value == QStringLiteral("terminate")) {
        co_await terminateSession();
    }
}

// Asks first unless the session is persistent and the setting keeps it on close. The local session
// pointer keeps the object valid through close(), which can lead to this view being removed.
QCoro::Task<> SessionView::closeSession()
{
    const TerminalSessionPtr session = session_;
    const std::shared_ptr<bool> alive = alive_;
    QPointer<SessionView> self(this);
    const bool keeps = session->isPersistent() && container_.read(settingsProvider).closeKeepsSession;
    if (!keeps) {
        const AppLocalizations& l10n = kitL10n(this);
        const bool confirmed = co_await confirmQm(this, l10n.actionCancel(), l10n.actionClose(), l10n.actionClose(),
                                                  isLocal() ? l10n.localTerminalCloseConfirm() : l10n.sessionCloseConfirm(), true);
        if (!confirmed || !*alive) {
            co_return;
        }
    }
    co_await session->close();
    // The toast needs a living widget to appear over, so it is left out if the view went away
    // during close().
    if (*alive && self) {
        toastLinkOutcomeAfterClose(self, *session);
    }
}

// Always asks, whatever the close setting says, since ending a persistent session also affects
// other devices. If the session is open elsewhere, the question names those devices.
QCoro::Task<> SessionView::terminateSession()
{
    const TerminalSessionPtr session = session_;
    const std::shared_ptr<bool> alive = alive_;
    QPointer<SessionView> self(this);
    const AppLocalizations& l10n = kitL10n(this);
    const QStringList also = session->alsoOpenOn().value();
    const QString body = also.isEmpty() ? l10n.sessionTerminateConfirm()
                                        : l10n.sessionTerminateAttached(also.join(QStringLiteral(", ")));
    const bool confirmed = co_await confirmQm(this, l10n.actionCancel(), l10n.actionTerminate(),
                                              l10n.actionTerminateSession(), body, true);
    if (!confirmed || !*alive) {
        co_return;
    }
    co_await session->terminate();
    if (*alive && self) {
        toastLinkOutcomeAfterClose(self, *session);
    }
}

} // namespace qm
