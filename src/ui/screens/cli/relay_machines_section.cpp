/*
 * Builds the screens for the account's CLI machines: a section with a summary and buttons, a
 * full-window page with the list, and a page for one machine when there is no room beside the
 * list. Each of the three widgets listens to providers and, on a change, retires its old content
 * and builds it anew from what the providers hold now. The last machine list received is kept in
 * last_, so a reload has something to show meanwhile. On a wide page a tap changes the selection
 * and rebuilds; on a narrow one it pushes the detail page as a route. Revoking all machines goes
 * through a dialog first and then runs on the actions service.
 */
#include "ui/screens/cli/relay_machines_section.h"

#include "core/contracts/relay_machine_actions.h"
#include "l10n/generated/app_localizations.h"
#include "ui/kit/format.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_pull_area.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_route.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/shell_icons.h"
#include "ui/screens/cli/cli_activation.h"
#include "ui/screens/cli/cli_machine_detail.h"
#include "ui/screens/cli/cli_machine_texts.h"
#include "ui/screens/cli/relay_policy_editor.h"
#include "ui/screens/common/vault_kit.h"
#include "ui/state/providers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace qm {

namespace {

// A full-window page over the shell.
class CliPageRoute : public QmRoute {
public:
    // The builder runs in the constructor body, when the QmRoute base is complete, so the page it
    // returns can take this route as its parent.
    CliPageRoute(QWidget* window, const QmRouteBuilder& builder)
        : QmRoute(window, false, qm(window).colors.background, qm(window).motion.duration(180))
    {
        open(new QmRouteSurface(builder(*this), 0, Qt::Edges(), false, this));
    }

protected:
    // Slides the page up as it opens: t = 0 puts it 24 px low, t = 0.5 puts it 12 px low, and t =
    // 1 leaves it exactly over the route.
    QRect surfaceGeometry(double t) const override { return rect().translated(0, static_cast<int>((1.0 - t) * 24)); }
};

// Opens a CliPageRoute over the window of context and finishes when the route's awaiter does. The
// name becomes the route's object name. With no context nothing is opened and the task ends at
// once.
QCoro::Task<> pushPage(QWidget* context, QmRouteBuilder builder, QString name)
{
    QWidget* window = context ? context->window() : nullptr;
    if (!window) {
        co_return;
    }
    auto* route = new CliPageRoute(window, builder);
    route->setObjectName(name);
    route->show();
    route->raise();
    // The pages opened here return nothing of use, so the result is awaited for its timing and
    // then dropped.
    const auto result = co_await route->awaiter();
    Q_UNUSED(result);
}

// The style is passed as a function of the tokens, not as a fixed font. The key becomes the object
// name; keys such as relay-sign-in are shared by the section and the page, so a key is unique
// within one view, not across the window.
QLabel* mutedNote(const QString& text, const QString& key, QWidget* parent)
{
    auto* label = new QmWrappedLabel(text, [](const Qm& t) { return t.type.smallMuted(); }, parent);
    label->setObjectName(key);
    return label;
}

// The machines a view shows: the provider's data, else the last it had, else none yet.
void keepLatest(const providers::AsyncValue<std::vector<RelayMachine>>& value, std::optional<std::vector<RelayMachine>>& last)
{
    // A value without data, as in a first load, leaves last untouched. Old machines therefore stay
    // until a caller resets last itself, as CliMachinesPage::rebuild does on sign-out.
    if (value.hasValue()) {
        last = *value.value;
    }
}

QmButton* activateButton(QWidget* parent, providers::ProviderContainer& container)
{
    auto* button = new QmButton(kitL10n(parent).cliActivate(), QmButtonVariant::primary, parent);
    button->setObjectName(QStringLiteral("relay-activate"));
    button->setIcon(QmIcons::plus());
    // The press handler keeps a plain pointer to the container, which must outlive the button. The
    // parent is held by a QPointer instead, as the view around the button is replaced on each
    // rebuild.
    providers::ProviderContainer* ref = &container;
    QPointer<QWidget> context(parent);
    button->setOnPressed([ref, context] {
        if (context) {
            showRelayActivationDialog(context, *ref);
        }
    });
    return button;
}

int onlineCount(const std::vector<RelayMachine>& machines)
{
    return static_cast<int>(std::count_if(machines.begin(), machines.end(), [](const auto& m) { return m.online; }));
}

} // namespace

// ---- section ------------------------------------------------------------------------------------

RelayMachinesSection::RelayMachinesSection(providers::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("relay-machines"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    // One generic callback fits all three providers, whatever their value types. It ignores the
    // old and new values because rebuild reads the current ones itself.
    auto again = [this](const auto&, const auto&) { rebuild(); };
    subscriptions_.push_back(container_.listen(accountStatusProvider, again));
    subscriptions_.push_back(container_.listen(relayMachineActionsProvider, again));
    subscriptions_.push_back(container_.listen(relayMachinesProvider, again));
    rebuild();
}

// Replaces the whole content widget rather than updating labels in place, so each state (no
// service, signed out, signed in) is built from nothing and leaves no remains of the one before.
void RelayMachinesSection::rebuild()
{
    retireCliView(content_);
    // Cleared at once because the early return below builds no new content; the next rebuild would
    // otherwise retire the same widget a second time.
    content_ = nullptr;
    // Without an actions service there is nothing to manage, so the section hides itself. The
    // listener on that provider brings it back when a service appears.
    if (!container_.read(relayMachineActionsProvider)) {
        setVisible(false);
        return;
    }
    setVisible(true);
    keepLatest(container_.read(relayMachinesProvider), last_);
    const AppLocalizations& l10n = kitL10n(this);
    const Qm tokens = qm(this);
    content_ = new QWidget(this);
    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(new QmWrappedLabel(l10n.cliIntro(), [](const Qm& t) { return t.type.smallMuted(); }, content_));
    if (container_.read(accountStatusProvider) != AccountStatus::signedIn) {
        layout->addWidget(mutedNote(l10n.cliSignInRequired(), QStringLiteral("relay-sign-in"), content_));
    } else {
        // The summary needs at least one known machine: three machines with one online pass 3 and
        // 1. The buttons below don't depend on it, so the first machine can be activated from an
        // empty or still loading section.
        if (last_ && !last_->empty()) {
            auto* summary = new QmWrappedLabel(l10n.cliSummary(static_cast<int>(last_->size()), onlineCount(*last_)),
                                               [](const Qm& t) { return t.type.body(); }, content_);
            summary->setObjectName(QStringLiteral("cli-summary"));
            layout->addWidget(summary);
        }
        auto* open = new QmButton(l10n.cliMachinesOpen(), QmButtonVariant::secondary, content_);
        open->setObjectName(QStringLiteral("cli-open-page"));
        open->setIcon(ShellIcons::terminal(false));
        providers::ProviderContainer* ref = &container_;
        QPointer<QWidget> self(this);
        open->setOnPressed([ref, self] {
            if (self) {
                openCliMachinesPage(self, *ref);
            }
        });
        auto* row = new QHBoxLayout();
        row->setSpacing(8);
        row->addWidget(open);
        row->addWidget(activateButton(content_, container_));
        row->addStretch(1);
        layout->addLayout(row);
    }
    layout_->addWidget(content_);
}

// ---- row ----------------------------------------------------------------------------------------

RelayMachineRow::RelayMachineRow(const RelayMachine& machine, bool selected, QWidget* parent) : QmInteractive(parent)
{
    setObjectName(QStringLiteral("relay-machine-") + machine.id);
    setSelected(selected);
    // The row knows nothing of selection or pages; it emits tapped and the list that made it
    // decides what a tap does.
    setOnTap([this] { Q_EMIT tapped(); });
    setBorderRadius(0);
    const AppLocalizations& l10n = kitL10n(parent);
    const Qm tokens = qm(parent);
    // One time for the whole row, so the online mark, its text, the last-seen time and the expiry
    // are all worked out for the same moment.
    const UtcTime now = nowUtc();
    const bool online = cliShownOnline(machine, now);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(3);
    auto* first = new QHBoxLayout();
    first->setSpacing(8);
    first->addWidget(new CliOnlineMark(online, this), 0, Qt::AlignVCenter);
    // The name has the stretch, so it takes the spare width and is cut short when the line is too
    // narrow, while the mark, badge and online text come after their own size.
    first->addWidget(new QmElidedLabel(cliPlainName(machine.name), [](const Qm& t) { return t.type.bodyStrong(); }, this), 1);
    first->addWidget(new QmBadge(cliKindLabel(l10n, machine.kind), false, this), 0, Qt::AlignVCenter);
    first->addWidget(new QmElidedLabel(cliOnlineText(l10n, machine, now), [](const Qm& t) { return t.type.caption(); }, this), 0);
    layout->addLayout(first);
    QString system = relayPlatformLabel(machine.platform, machine.arch);
    if (machine.lastIp) {
        system += QStringLiteral(" · ") + *machine.lastIp;
    }
    layout->addWidget(new QmElidedLabel(cliPlainName(system), [](const Qm& t) { return t.type.smallMuted(); }, this));
    if (machine.hostname) {
        layout->addWidget(new QmElidedLabel(cliPlainName(*machine.hostname), cliMutedMono, this));
    }
    // Two or three parts joined by a dot: the activation date is left out when unknown, while last
    // seen and expiry are present for every machine.
    QStringList when;
    if (machine.activatedAt) {
        when << l10n.cliActivatedOn(shortDate(*machine.activatedAt));
    }
    when << l10n.cliLastSeen(relativeTime(l10n, machine.lastSeenAt, now)) << cliExpiryText(l10n, machine, now);
    layout->addWidget(new QmClampedLabel(when.join(QStringLiteral(" · ")), [](const Qm& t) { return t.type.caption(); }, 2, this));
    QString scope = cliScopeSummary(l10n, machine.scopes, machine.access);
    // The session count is added only when there are sessions, so an idle machine shows its scopes
    // alone instead of a zero.
    if (!machine.sessions.empty()) {
        scope += QStringLiteral(" · ") + l10n.cliSessionsCount(static_cast<int>(machine.sessions.size()));
    }
    auto* scopeLine = new QmElidedLabel(scope, [](const Qm& t) { return t.type.caption(); }, this);
    scopeLine->setObjectName(QStringLiteral("relay-machine-scope-") + machine.id);
    layout->addWidget(scopeLine);
    // Gives assistive technology the name and online state as one text, since the mark itself is
    // just a drawing.
    setSemanticLabel(cliPlainName(machine.name) + QStringLiteral(", ") + cliOnlineText(l10n, machine, now));
}

// Selection wins over hover, so a selected row doesn't change under the pointer. The separator is
// painted last, over either fill, on the bottom pixel row: y = 79 in a row 80 px high.
void RelayMachineRow::paintContent(QPainter& painter, const QmInteractionState& state)
{
    const Qm tokens = qm(this);
    if (isSelected()) {
        painter.fillRect(rect(), tokens.colors.selection());
    } else if (state.hovered) {
        painter.fillRect(rect(), tokens.colors.hover());
    }
    painter.fillRect(QRect(0, height() - 1, width(), 1), tokens.colors.line);
}

// ---- page ---------------------------------------------------------------------------------------

CliMachinesPage::CliMachinesPage(providers::ProviderContainer& container, std::optional<QString> activationCode,
                                 QWidget* parent)
    : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("cli-machines-page"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // The new page has not been laid out yet, so the parent's width stands in for its own. If that
    // guess is off, resizeEvent corrects it once the real width is known.
    wide_ = (parent ? parent->width() : width()) >= kWideFrom;
    auto again = [this](const auto&, const auto&) { rebuild(); };
    subscriptions_.push_back(container_.listen(accountStatusProvider, again));
    subscriptions_.push_back(container_.listen(relayMachinesProvider, again));
    rebuild();
    if (activationCode) {
        // Once, after the page's first frame.
        QPointer<CliMachinesPage> self(this);
        providers::ProviderContainer* ref = &container_;
        // The code is copied into the callback because the constructor's argument is gone by the
        // time the timer fires. Passing this as the timer's context also drops the call if the
        // page is deleted first.
        QTimer::singleShot(0, this, [self, ref, code = *activationCode] {
            if (self) {
                showRelayActivationDialog(self, *ref, code);
            }
        });
    }
}

void CliMachinesPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool wide = width() >= kWideFrom;
    // Only crossing kWideFrom changes the arrangement; other resizes are left to the layouts,
    // which keeps the scroll position and the detail view.
    if (wide != wide_) {
        wide_ = wide;
        // Put off until the event loop runs again, so that child widgets are not replaced while
        // the resize is still being delivered to them. The rebuild reads wide_ when it runs, so
        // quick crossings back and forth end in the right arrangement.
        QTimer::singleShot(0, this, [this] { rebuild(); });
    }
}

// Rebuilds directly, so a caller inside a row's own signal has to defer this call, as buildList
// does.
void CliMachinesPage::select(const QString& machineId)
{
    selection_ = machineId;
    rebuild();
}

// Works in a fixed order: first settle which machines last_ may hold, then the header, then the
// selection, then the body. buildList reads last_ and wide_, so it has to come after the first
// step.
void CliMachinesPage::rebuild()
{
    retireCliView(header_);
    retireCliView(body_);
    const bool signedIn = container_.read(accountStatusProvider) == AccountStatus::signedIn;
    // The address serves purely as an identity and is not dereferenced. A different service means
    // the remembered machines came from another source.
    const void* service = container_.read(relayMachineActionsProvider).get();
    if (service != lastService_) {
        // Must come before keepLatest: done after it, this would throw away the data just read.
        // The sign-out reset below is the reverse case and comes after, so that even data still in
        // the provider is dropped.
        last_.reset();
        lastService_ = service;
    }
    keepLatest(container_.read(relayMachinesProvider), last_);
    if (!signedIn) {
        last_.reset();
    }
    const AppLocalizations& l10n = kitL10n(this);
    QList<QWidget*> actions;
    if (signedIn) {
        actions << activateButton(this, container_);
    }
    QPointer<CliMachinesPage> self(this);
    header_ = new QmSheetHeader(l10n.cliMachinesTitle(), std::nullopt, [self] {
        if (self) {
            QmRoute::popFrom(self);
        }
    }, actions, this);
    // Inserted at index 0, not appended, so the header stays on top whatever the layout still
    // holds; the body is appended at the end of this method.
    layout_->insertWidget(0, header_);

    const std::vector<RelayMachine> machines = last_.value_or(std::vector<RelayMachine>{});
    std::optional<RelayMachine> selected;
    // Picks the machine for the detail pane. With machines a, b, c and selection b it takes b;
    // once b is gone it falls back to a. selection_ itself is not changed, so b is picked again
    // should it return. A narrow page has no detail pane and marks no row.
    if (wide_) {
        for (const auto& m : machines) {
            if (selection_ && m.id == *selection_) {
                selected = m;
            }
        }
        if (!selected && !machines.empty()) {
            selected = machines.front();
        }
    }
    body_ = new QWidget(this);
    auto* row = new QHBoxLayout(body_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    QWidget* list = buildList(body_, selected ? std::optional<QString>(selected->id) : std::nullopt);
    if (wide_) {
        // The list takes a fixed 380 px and the divider 1 px, so the detail pane gets the page's
        // width less 381 px.
        list->setFixedWidth(380);
        row->addWidget(list);
        auto* divider = new QWidget(body_);
        divider->setFixedWidth(1);
        // A plain QWidget paints no background by itself; with auto fill it uses the palette's
        // Window colour, which is why the line colour is set there.
        divider->setAutoFillBackground(true);
        QPalette palette = divider->palette();
        palette.setColor(QPalette::Window, qm(this).colors.line);
        divider->setPalette(palette);
        row->addWidget(divider);
        if (selected) {
            auto* detail = new CliMachineDetail(container_, *selected, body_);
            detail->setObjectName(QStringLiteral("cli-detail-") + selected->id);
            row->addWidget(detail, 1);
        } else {
            // Reached on a wide page when no machine is known: signed out, before the first data,
            // or with an empty list. The two stretches hold the note at mid-height.
            auto* holder = new QWidget(body_);
            auto* centre = new QVBoxLayout(holder);
            centre->addStretch(1);
            auto* note = mutedNote(l10n.cliSelectMachine(), QStringLiteral("cli-select-machine"), holder);
            note->setAlignment(Qt::AlignCenter);
            centre->addWidget(note);
            centre->addStretch(1);
            row->addWidget(holder, 1);
        }
    } else {
        row->addWidget(list, 1);
    }
    layout_->addWidget(body_, 1);
}

// Tests the states in order of precedence: signed out, first load, error, then the list. The first
// three return a pane with just a note. marked is the id of the row to highlight, if there is one.
QWidget* CliMachinesPage::buildList(QWidget* parent, const std::optional<QString>& marked)
{
    const AppLocalizations& l10n = kitL10n(this);
    const Qm tokens = qm(this);
    auto* pane = new QWidget(parent);
    auto* paneLayout = new QVBoxLayout(pane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    const auto value = container_.read(relayMachinesProvider);
    if (container_.read(accountStatusProvider) != AccountStatus::signedIn) {
        auto* box = new QWidget(pane);
        auto* col = new QVBoxLayout(box);
        col->setContentsMargins(16, 16, 16, 16);
        col->addWidget(mutedNote(l10n.cliSignInRequired(), QStringLiteral("relay-sign-in"), box));
        col->addStretch(1);
        paneLayout->addWidget(box);
        return pane;
    }
    // This is the first load only. An empty list that has been received still counts as a value in
    // last_, so its reload goes on to the full view below.
    if (!last_ && value.isLoading()) {
        auto* box = new QWidget(pane);
        auto* col = new QVBoxLayout(box);
        col->setContentsMargins(16, 16, 16, 16);
        col->addWidget(mutedNote(QStringLiteral("…"), QStringLiteral("cli-machines-loading"), box));
        col->addStretch(1);
        paneLayout->addWidget(box);
        return pane;
    }
    // An error takes the place of the list even when last_ still holds machines; they are shown
    // again once the provider has a value without an error.
    if (value.hasError()) {
        auto* box = new QWidget(pane);
        auto* col = new QVBoxLayout(box);
        col->setContentsMargins(16, 16, 16, 16);
        col->addWidget(mutedNote(relayErrorText(l10n, value.error), QStringLiteral("cli-machines-error"), box));
        col->addStretch(1);
        paneLayout->addWidget(box);
        return pane;
    }
    auto* area = new QmPullArea(pane);
    area->setObjectName(QStringLiteral("cli-machines-scroll"));
    // Pulling the list down asks the server again; after this turn, as the reload rebuilds the list.
    area->setOnPulled([this] {
        QTimer::singleShot(0, this, [this] {
            if (!container_.read(relayMachinesProvider).isLoading()) { // a pull during a load asks nothing more
                container_.invalidate(relayMachinesProvider);
            }
        });
    });
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("cli-machine-list"));
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);
    auto* intro = new QmWrappedLabel(l10n.cliIntro(), [](const Qm& t) { return t.type.caption(); }, content);
    intro->setContentsMargins(16, 12, 16, 12);
    column->addWidget(intro);
    // A reload keeps the last list on screen and says that a newer one is on its way.
    if (value.isLoading()) {
        auto* loading = mutedNote(QStringLiteral("…"), QStringLiteral("cli-machines-loading"), content);
        loading->setContentsMargins(16, 0, 16, 8);
        column->addWidget(loading);
    }
    // No data and an empty list are treated alike from here on: both give the note that there is
    // no machine, without the bulk buttons.
    const std::vector<RelayMachine> machines = last_.value_or(std::vector<RelayMachine>{});
    if (machines.empty()) {
        auto* none = mutedNote(l10n.cliNoMachine(), QStringLiteral("relay-no-machine"), content);
        none->setContentsMargins(16, 0, 16, 0);
        column->addWidget(none);
    } else {
        // Summed while the rows are made, for the button below the list: machines with 2, 0 and 3
        // sessions give 5.
        int sessions = 0;
        for (const auto& m : machines) {
            sessions += static_cast<int>(m.sessions.size());
            // A copy of the id, not a reference to the machine, goes into the tap handlers:
            // machines is local to this method and gone when a tap arrives.
            const QString id = m.id;
            auto* row = new RelayMachineRow(m, wide_ && marked && *marked == id, content);
            if (wide_) {
                // Selecting rebuilds the list, this row with it: not from inside its own tap.
                connect(row, &RelayMachineRow::tapped, this, [this, id] { QTimer::singleShot(0, this, [this, id] { select(id); }); });
            } else {
                // No deferral is needed here, as pushing a route covers the list without
                // rebuilding it.
                connect(row, &RelayMachineRow::tapped, this, [this, id] {
                    providers::ProviderContainer* ref = &container_;
                    // The page gets the id rather than the machine, so it can look up the current
                    // data again each time the provider changes.
                    QmRouteBuilder builder = [ref, id](QmRoute& route) -> QWidget* {
                        return new CliMachineDetailPage(*ref, id, &route);
                    };
                    // The task is not awaited. QCoro tasks start running when called, so the page
                    // opens right away and the handler returns while it is still open.
                    pushPage(this, builder, QStringLiteral("cli-machine-page"));
                });
            }
            column->addWidget(row);
        }
        auto* bulk = new QHBoxLayout();
        bulk->setContentsMargins(16, 12, 16, 0);
        bulk->setSpacing(8);
        providers::ProviderContainer* ref = &container_;
        QPointer<CliMachinesPage> self(this);
        // With no open sessions there is nothing to end, so the button is left out rather than
        // disabled.
        if (sessions > 0) {
            auto* endAll = new QmButton(l10n.cliEndAllSessionsCount(sessions), QmButtonVariant::secondary, content);
            endAll->setObjectName(QStringLiteral("relay-end-all-sessions"));
            endAll->setSmall(true);
            // The number is the one shown on this button. When the machines change, the rebuild
            // makes a new button with the new number.
            endAll->setOnPressed([ref, self, sessions] {
                if (self) {
                    confirmEndAllSessions(self, *ref, sessions);
                }
            });
            bulk->addWidget(endAll);
        }
        const int count = static_cast<int>(machines.size());
        auto* revokeAll = new QmButton(l10n.cliRevokeAll(), QmButtonVariant::danger, content);
        revokeAll->setObjectName(QStringLiteral("relay-revoke-all"));
        revokeAll->setSmall(true);
        // As with ending sessions, the handler only asks: the work is behind confirmRevokeAll,
        // which names this count in its title.
        revokeAll->setOnPressed([ref, self, count] {
            if (self) {
                confirmRevokeAll(self, *ref, count);
            }
        });
        bulk->addWidget(revokeAll);
        bulk->addStretch(1);
        column->addLayout(bulk);
    }
    column->addStretch(1);
    // content was made without a parent; the scroll area takes ownership of it here, so it is
    // deleted along with the pane.
    area->setWidget(content);
    paneLayout->addWidget(area);
    return pane;
}

// ---- narrow detail page ---------------------------------------------------------------------------

CliMachineDetailPage::CliMachineDetailPage(providers::ProviderContainer& container, QString machineId, QWidget* parent)
    : QWidget(parent), container_(container), machineId_(std::move(machineId))
{
    // The page stands on its own once pushed: it keeps its own last_ and subscription, so it
    // doesn't depend on the list page being rebuilt beneath it.
    setObjectName(QStringLiteral("cli-machine-detail-page"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    auto again = [this](const auto&, const auto&) { rebuild(); };
    subscriptions_.push_back(container_.listen(relayMachinesProvider, again));
    rebuild();
}

// Looks the machine up by id in the newest list on every change, so a rename, a new session or a
// removal shows while the page is open.
void CliMachineDetailPage::rebuild()
{
    retireCliView(content_);
    keepLatest(container_.read(relayMachinesProvider), last_);
    const AppLocalizations& l10n = kitL10n(this);
    std::optional<RelayMachine> machine;
    for (const auto& m : last_.value_or(std::vector<RelayMachine>{})) {
        if (m.id == machineId_) {
            // Copied out because the vector being walked is a temporary that ends with the loop.
            machine = m;
        }
    }
    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QPointer<CliMachineDetailPage> self(this);
    column->addWidget(new QmSheetHeader(machine ? cliPlainName(machine->name) : l10n.cliMachinesTitle(), std::nullopt,
                                        [self] {
                                            if (self) {
                                                QmRoute::popFrom(self);
                                            }
                                        },
                                        {}, content_));
    if (machine) {
        column->addWidget(new CliMachineDetail(container_, *machine, content_), 1);
    } else {
        // A machine that has left the list, for example by being revoked, doesn't close the page.
        // The header falls back to the general title and keeps its close button, and this note
        // takes the place of the details.
        auto* gone = mutedNote(l10n.cliMachineGone(), QStringLiteral("cli-machine-gone"), content_);
        gone->setContentsMargins(20, 20, 20, 20);
        column->addWidget(gone);
        column->addStretch(1);
    }
    layout_->addWidget(content_);
}

// ---- entry points -------------------------------------------------------------------------------

QCoro::Task<> openCliMachinesPage(QWidget* context, providers::ProviderContainer& container,
                                  std::optional<QString> activationCode)
{
    // The container is captured by reference and handed on to the page, so it must outlive the
    // route. The code is captured by value.
    QmRouteBuilder builder = [&container, activationCode](QmRoute& route) -> QWidget* {
        return new CliMachinesPage(container, activationCode, &route);
    };
    auto pushing = pushPage(context, builder, QStringLiteral("/settings/cli-machines"));
    // The returned task finishes when the page's route does, so a caller can wait for the page to
    // be closed.
    co_await std::move(pushing);
}

// Asks, then revokes. The count is used for the title alone; the action itself takes no list and
// applies to all machines, including one added while the dialog was open.
QCoro::Task<> confirmRevokeAll(QWidget* context, providers::ProviderContainer& container, int count)
{
    // Holds the window rather than context, since the calling view may be gone by the time the
    // dialog is answered. The window is what the action's outcome is shown on.
    QPointer<QWidget> view(context ? context->window() : nullptr);
    QmDialogOptions options;
    options.maxWidth = 440;
    QmRouteBuilder builder = [count](QmRoute& route) -> QWidget* {
        const AppLocalizations& l10n = kitL10n(&route);
        const Qm tokens = qm(&route);
        auto* content = new QWidget(&route);
        content->setObjectName(QStringLiteral("cli-revoke-all-dialog"));
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->setSpacing(12);
        layout->addWidget(new QmWrappedLabel(l10n.cliRevokeAllTitle(count), [](const Qm& t) { return t.type.title(); }, content));
        layout->addWidget(new QmWrappedLabel(l10n.cliRevokeAllBody(), [](const Qm& t) { return t.type.body(); }, content));
        auto* confirm = new QmButton(l10n.cliRevokeAll(), QmButtonVariant::danger, content);
        confirm->setObjectName(QStringLiteral("cli-revoke-all-confirm"));
        // Off until the box is ticked.
        confirm->setOnPressed([content] { QmRoute::popFrom(content, true); });
        confirm->setSurfaceEnabled(false);
        auto* understood = new QmCheckbox(false, {}, l10n.cliRevokeAllUnderstood(), content);
        understood->setObjectName(QStringLiteral("cli-revoke-all-understood"));
        // The handler writes the new value back to the box itself and sets the button from the
        // same flag, so a tick enables the button and clearing it disables it again.
        understood->setOnChanged([understood, confirm](bool on) {
            understood->setValue(on);
            confirm->setSurfaceEnabled(on);
        });
        layout->addWidget(understood);
        auto* row = new QHBoxLayout();
        row->setSpacing(8);
        row->addStretch(1);
        auto* cancel = new QmButton(l10n.actionCancel(), QmButtonVariant::ghost, content);
        cancel->setOnPressed([content] { QmRoute::popFrom(content, false); });
        row->addWidget(cancel);
        row->addWidget(confirm);
        layout->addLayout(row);
        return content;
    };
    auto asking = showQmDialog<bool>(context, builder, options);
    const std::optional<bool> confirmed = co_await std::move(asking);
    // Only an explicit true goes on. Cancel gives false, and a dialog closed without an answer
    // gives no value, which counts as false. The window is tested too, as it may have closed
    // during the wait.
    if (!confirmed.value_or(false) || !view) {
        co_return;
    }
    // The service is read after the answer, not when the dialog opened, so the call goes to the
    // one in use now.
    auto actions = container.read(relayMachineActionsProvider);
    // The lambda is a coroutine, and its captured actions lives in the function object, not in the
    // coroutine's frame. That object must therefore stay alive until the task has finished, which
    // is why it is moved into the runner instead of being called here.
    std::function<QCoro::Task<>()> action = [actions]() -> QCoro::Task<> { co_await actions->revokeAllMachines(); };
    auto running = runRelayAction(view.data(), container, std::move(action), kitL10n(view.data()).cliRevokedAll());
    co_await std::move(running);
}

} // namespace qm
