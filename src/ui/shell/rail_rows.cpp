/*
 * Builds the rail's session entries: full rows, compact tiles and the header that ends kept
 * sessions. Each entry holds its own copy of the session data it was made with, and nothing here
 * refreshes that copy, so a changed session needs a new widget. Rows and tiles fill their texts in
 * retranslate(), once when built and again in showEvent(), while paintContent() draws the
 * background and glyphs around the child labels. Taps and buttons hand that copy to the shared
 * session actions or to a provider's notifier. Only the header waits for an answer, and it checks
 * that it still exists before going on.
 */
#include "ui/shell/rail_rows.h"

#include "l10n/generated/app_localizations.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"
#include "ui/screens/common/kept_session_row.h"
#include "ui/kit/outside_text.h"
#include "ui/kit/rail_icons.h"
#include "ui/kit/qm.h"
#include "ui/kit/format.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/screens/common/session_actions.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace qm {

namespace {

// Line glyphs on the 24 grid.
QmIcon historyIcon()
{
    return QmIcon::stroked(QStringLiteral("M4 12a8 8 0 1 0 2.3-5.7M4 4v4h4M12 8v4l3 2"));
}
QmIcon playIcon()
{
    return QmIcon::stroked(QStringLiteral("M8 5l11 7-11 7z"));
}
QmIcon closeIcon()
{
    return QmIcon::stroked(QStringLiteral("M6 6l12 12M18 6L6 18"));
}
QmIcon eyeOffIcon()
{
    return QmIcon::stroked(QStringLiteral("M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12zM4 4l16 16"));
}

QmIcon stopCircleIcon()
{
    return QmIcon::stroked(QStringLiteral("M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18zM9 9h6v6H9z"));
}

// Scales the alpha the colour already has instead of replacing it, so a translucent theme colour
// stays proportionally lighter: alpha 0.8 at opacity 0.55 gives 0.44.
QColor atOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

} // namespace

// Keeps a reference to the container, so the container must outlive the row.
RememberedSessionRow::RememberedSessionRow(providers::ProviderContainer& ref, RememberedSession entry, bool phone, QWidget* parent)
    : QmInteractive(parent), ref_(ref), entry_(std::move(entry)), phone_(phone)
{
    // Read from entry_, since the parameter has already been moved from in the initialiser list.
    const QString id = entry_.id;
    setObjectName(QStringLiteral("remembered-") + id);
    setMinimumHeight(phone_ ? 60 : 48);
    setBorderRadius(phone_ ? 0.0 : 8.0);
    auto* row = new QHBoxLayout(this);
    // The left margin comes to 42 on a phone and 38 elsewhere. It keeps the labels off the strip
    // where the row is painted directly and has no child widget.
    row->setContentsMargins(12 + (phone_ ? 20 : 16) + 10, 6, 8, 6);
    row->setSpacing(6);
    auto* column = new QVBoxLayout();
    column->setSpacing(2);
    // Styles resolved at each paint: the row follows the theme scope it ends up in and a change of theme.
    title_ = new QmElidedLabel(entry_.displayName(), [phone](const Qm& q) { return phone ? q.type.bodyStrong() : q.type.body(); }, this);
    subtitle_ = new QmElidedLabel(QString(), [](const Qm& q) { return q.type.smallMuted(); }, this);
    column->addWidget(title_);
    column->addWidget(subtitle_);
    row->addLayout(column, 1);

    // One handler serves both the play button and a tap on the row, so the two cannot drift apart.
    // It reads entry_ when it runs.
    const auto reopen = [this] { reopenRememberedSession(this, ref_, entry_); };
    open_ = new QmIconButton(playIcon(), QString(), this);
    open_->setObjectName(QStringLiteral("remembered-open-") + id);
    forget_ = new QmIconButton(closeIcon(), QString(), this);
    forget_->setObjectName(QStringLiteral("remembered-forget-") + id);
    for (QmIconButton* button : {open_, forget_}) {
        button->setSize(phone_ ? 28 : 22);
        button->setIconSize(phone_ ? 16 : 13);
        row->addWidget(button);
    }
    open_->setOnPressed(reopen);
    // Forgets by id alone. The row does not remove itself here; whoever builds the list has to
    // react to the provider.
    forget_->setOnPressed([this] { ref_.notifier(rememberedSessionsProvider).forget(entry_.id); });
    setOnTap(reopen);
    // Hover and press exist only in the painting, so a state change has to ask for a repaint.
    connect(this, &QmInteractive::stateChanged, this, [this] { update(); });
    // Must come after the labels and buttons are created, because it dereferences all of them.
    retranslate();
}

// Picks the second line in order: this device for a local session, then the host's label, or its
// address if it has no label. If that equals the session's own name, the address is used instead.
// A session and a host both called "web" therefore show the address, and a session already named
// after the address shows nothing.
QString RememberedSessionRow::subtitle() const
{
    if (entry_.local) {
        return kitL10n(this).rememberedThisDevice();
    }
    // The entry stores only a host id, which is looked up at each call. An entry without an id, or
    // whose host is no longer in the vault, ends up as null and gets an empty subtitle.
    const auto host = entry_.host ? ref_.read(vaultProvider)->byId<HostItem>(*entry_.host) : nullptr;
    if (!host) {
        return QString();
    }
    // A session titled after its host would read twice: the address says more there.
    const QString named = host->label.isEmpty() ? host->address : host->label;
    if (named != entry_.displayName()) {
        return named;
    }
    return host->address != entry_.displayName() ? host->address : QString();
}

void RememberedSessionRow::retranslate()
{
    const AppLocalizations& l10n = kitL10n(this);
    subtitle_->setText(subtitle());
    setSemanticLabel(entry_.displayName() + QStringLiteral(", ") + subtitle());
    setTooltip(l10n.rememberedReopen());
    open_->setIconTooltip(l10n.rememberedReopen());
    open_->setAccessibleName(l10n.rememberedReopen());
    forget_->setIconTooltip(l10n.rememberedForget());
    forget_->setAccessibleName(l10n.rememberedForget());
}

void RememberedSessionRow::paintContent(QPainter& painter, const QmInteractionState& state)
{
    // The glyph tells the two sorts apart: a computer for a session on this device, a clock for
    // one on a host.
    paintSessionListRow(painter, *this, state, phone_, entry_.local ? RailIcons::computer() : historyIcon());
}

void RememberedSessionRow::showEvent(QShowEvent* event)
{
    QmInteractive::showEvent(event);
    // The catalogue scope may have been installed above the row after it was made.
    retranslate();
}

OtherDeviceRow::OtherDeviceRow(providers::ProviderContainer& ref, OtherDeviceSession session, bool phone, QWidget* parent)
    : QmInteractive(parent), ref_(ref), session_(std::move(session)), phone_(phone)
{
    setFixedHeight(phone_ ? 72 : 60);
    setBorderRadius(phone_ ? 0.0 : 6.0);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 6, 8, 6);
    column->setSpacing(2);
    auto* first = new QHBoxLayout();
    first->setSpacing(6);
    title_ = new QmElidedLabel(session_.item.title, [](const Qm& q) { return q.type.body(); }, this);
    first->addWidget(title_, 1);

    // Decided once, from session_ because the parameter was moved from. The glyph and the press
    // handler are fixed here, and retranslate() derives the tooltip from the same function, so the
    // three agree.
    const Action action = actionOf(session_);
    action_ = new QmIconButton(action == Action::remove         ? closeIcon()
                               : action == Action::notResumable ? eyeOffIcon()
                                                                : resumeGlyph(),
                               QString(), this);
    action_->setSize(phone_ ? 28 : 18);
    action_->setIconSize(phone_ ? 16 : 12);
    // Only this case gets an object name, so a lookup by that name also tells that the session
    // cannot be resumed.
    if (action == Action::notResumable) {
        action_->setObjectName(QStringLiteral("live-not-resumable-") + session_.item.id);
    }
    // Resuming needs a known host as well as a persistent session. Staleness is not part of this
    // test: a stale session that passes it has a remove button, yet a tap on the row still resumes
    // it.
    const bool canResume = session_.host && resumable(session_);
    if (action == Action::remove) {
        action_->setOnPressed([this] { removeLiveSession(ref_, session_); });
    } else if (action == Action::resumeHere && canResume) {
        action_->setOnPressed([this] { resumeLiveSession(this, ref_, session_); });
    }
    first->addWidget(action_);
    column->addLayout(first);

    endpoint_ = new QmElidedLabel(QString(), [](const Qm& q) { return q.type.body(); }, this);
    column->addWidget(endpoint_);
    auto* third = new QHBoxLayout();
    third->setContentsMargins(15, 0, 0, 0); // room for the devices glyph drawn at its left
    detail_ = new QmElidedLabel(QString(), [](const Qm& q) { return q.type.body(); }, this);
    third->addWidget(detail_, 1);
    column->addLayout(third);

    if (canResume) {
        setOnTap([this] { resumeLiveSession(this, ref_, session_); });
    }
    // A phone shows the button permanently, as there is no hover to reveal it. Elsewhere it starts
    // hidden and follows the pointer through the handler below.
    showAction(phone_);
    connect(this, &QmInteractive::stateChanged, this, [this](const QmInteractionState& state) {
        showAction(phone_ || state.hovered);
        update();
    });
    retranslate();
}

// Static and public because RailTile::otherDevice applies the same rule to its tap.
bool OtherDeviceRow::resumable(const OtherDeviceSession& session)
{
    return session.item.persistence != SessionPersistence::none;
}

// Staleness is tested first and wins: a stale session without persistence offers removal, not the
// explanation of why it cannot be resumed.
OtherDeviceRow::Action OtherDeviceRow::actionOf(const OtherDeviceSession& session)
{
    if (session.stale) {
        return Action::remove;
    }
    return resumable(session) ? Action::resumeHere : Action::notResumable;
}

void OtherDeviceRow::showAction(bool shown)
{
    // Hidden but keeping its place, so the title does not reflow on hover.
    QSizePolicy policy = action_->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    action_->setSizePolicy(policy);
    action_->setVisible(shown);
}

// Joins device name and age, then the parts that apply, with dots between them. A stale,
// non-persistent session with two links yields five parts. The age is measured against the handoff
// clock at the moment of the call, and no timer runs here, so the label keeps its wording until
// the next retranslate().
QString OtherDeviceRow::detailText() const
{
    const AppLocalizations& l10n = kitL10n(this);
    const QString dot = QStringLiteral(" · ");
    const UtcTime now = ref_.read(handoffClockProvider)();
    QString text = session_.item.deviceName + dot + relativeTime(l10n, session_.item.lastSeenAt, now);
    if (session_.stale) {
        text += dot + l10n.liveSessionStale();
    }
    // Not an alternative to the stale part: both can appear in the text, although actionOf() has
    // to choose one of them for the button.
    if (!resumable(session_)) {
        text += dot + l10n.liveSessionNotResumable();
    }
    if (!session_.item.links.isEmpty()) {
        text += dot + l10n.liveSessionLinks(session_.item.links.join(QStringLiteral(", ")));
    }
    return text;
}

// Sets the text styles as well as the words, replacing the plain body styles given to the labels
// in the constructor. It may run any number of times, since it sets values and adds nothing.
void OtherDeviceRow::retranslate()
{
    const AppLocalizations& l10n = kitL10n(this);
    // Resolved at each paint: the row follows a change of theme.
    const bool stale = session_.stale;
    const bool phone = phone_;
    // The style callbacks capture plain copies of the flags rather than the row, so they do not
    // depend on its lifetime.
    title_->setTextRole([stale, phone](const Qm& q) {
        QmTextStyle style = phone ? q.type.bodyStrong() : q.type.body();
        style.color = stale ? atOpacity(q.colors.inkMuted, 0.55) : q.colors.ink;
        return style;
    });
    endpoint_->setTextRole([stale](const Qm& q) { return q.type.monoStyle(11, stale ? atOpacity(q.colors.inkMuted, 0.55) : q.colors.inkMuted); });
    // Without a matching host the endpoint gives way to a notice. The same missing host also keeps
    // the row from being resumable by a tap.
    endpoint_->setText(session_.host ? session_.endpoint : l10n.liveSessionHostMissing());
    detail_->setTextRole([stale](const Qm& q) { return q.type.ui(11, stale ? atOpacity(q.colors.inkMuted, 0.55) : q.colors.inkMuted); });
    detail_->setText(detailText());
    setSemanticLabel(l10n.commandResumeFrom(session_.item.title, session_.item.deviceName));
    switch (actionOf(session_)) {
    case Action::remove:
        action_->setIconTooltip(l10n.actionRemove());
        break;
    case Action::notResumable:
        action_->setIconTooltip(l10n.liveSessionNotResumableHint());
        break;
    case Action::resumeHere:
        action_->setIconTooltip(l10n.actionResumeHere());
        break;
    }
}

// Draws only the background, the border and the devices glyph; the three text lines are child
// labels. Pressed replaces the base fill, while hover is laid over it and is left out during a
// press so the two do not mix.
void OtherDeviceRow::paintContent(QPainter& painter, const QmInteractionState& state)
{
    const Qm t = qm(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    QColor fill = t.colors.remote();
    if (state.pressed) {
        fill = t.colors.pressed();
    }
    // Phone rows run edge to edge with square corners and a dividing line, matching the zero
    // border radius set in the constructor. Other rows are separate bordered boxes.
    if (phone_) {
        painter.fillRect(area, fill);
        if (state.hovered && !state.pressed) {
            painter.fillRect(area, t.colors.hover());
        }
        painter.fillRect(QRectF(area.left(), area.bottom() - 0.5, area.width(), 1), t.colors.line);
    } else {
        const QRectF box = area.adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(t.colors.remoteLine(), 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 6, 6);
        if (state.hovered && !state.pressed) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(t.colors.hover());
            painter.drawRoundedRect(box, 6, 6);
        }
    }
    // Has to stay the same as the colour retranslate() gives detail_, or the glyph and the text
    // beside it would differ.
    const QColor detailColor = session_.stale ? atOpacity(t.colors.inkMuted, 0.55) : t.colors.inkMuted;
    const QRect detail = detail_->geometry();
    // The glyph follows the label's actual position, centred on it by half its height of 11. It
    // spans x 10 to 21; the label starts at 25 (column margin 10 plus its own 15), which leaves a
    // gap of 4.
    RailIcons::devices().paint(painter, QRectF(10, detail.center().y() - 5.5, 11, 11), detailColor);
}

void OtherDeviceRow::showEvent(QShowEvent* event)
{
    QmInteractive::showEvent(event);
    retranslate();
}

// Private, and leaves the texts empty: the data for the kind is not there yet. The static
// factories below store it first and call retranslate() last.
RailTile::RailTile(providers::ProviderContainer& ref, Kind kind, QWidget* parent) : QmInteractive(parent), ref_(ref), kind_(kind)
{
    setFixedHeight(40);
    setBorderRadius(6.0);
    connect(this, &QmInteractive::stateChanged, this, [this] { update(); });
}

// The monogram is worked out once here from the display name, and paintContent() draws it in place
// of a label.
RailTile* RailTile::previous(providers::ProviderContainer& ref, RememberedSession entry, QWidget* parent)
{
    auto* tile = new RailTile(ref, Kind::previous, parent);
    tile->entry_ = std::move(entry);
    tile->setObjectName(QStringLiteral("remembered-tile-") + tile->entry_.id);
    tile->monogram_ = initials(tile->entry_.displayName());
    tile->setOnTap([tile] { reopenRememberedSession(tile, tile->ref_, tile->entry_); });
    tile->retranslate();
    return tile;
}

RailTile* RailTile::otherDevice(providers::ProviderContainer& ref, OtherDeviceSession session, QWidget* parent)
{
    auto* tile = new RailTile(ref, Kind::otherDevice, parent);
    tile->session_ = std::move(session);
    tile->monogram_ = initials(tile->session_.item.title);
    // Same condition as the full row. A tile that fails it is still shown and described, but has
    // no tap handler.
    if (tile->session_.host && OtherDeviceRow::resumable(tile->session_)) {
        tile->setOnTap([tile] { resumeLiveSession(tile, tile->ref_, tile->session_); });
    }
    tile->retranslate();
    return tile;
}

// The count is fixed when the tile is made and serves twice, as the number drawn and as the
// argument of the spoken text.
RailTile* RailTile::kept(providers::ProviderContainer& ref, int count, QWidget* parent)
{
    auto* tile = new RailTile(ref, Kind::kept, parent);
    tile->count_ = count;
    tile->setObjectName(QStringLiteral("rail-kept-tile"));
    tile->monogram_ = QString::number(count);
    // This is a toggle, not a command to expand; it expands because the tile belongs to the
    // collapsed rail.
    tile->setOnTap([tile] { tile->ref_.notifier(navProvider).toggleRail(); });
    tile->retranslate();
    return tile;
}

// Only the fields that belong to kind_ are filled, so each case reads just its own. A previous
// session adds the reopen hint to the tooltip but not to the semantic label.
void RailTile::retranslate()
{
    const AppLocalizations& l10n = kitL10n(this);
    QString label;
    QString tooltip;
    switch (kind_) {
    case Kind::previous:
        label = entry_.displayName();
        tooltip = label + QStringLiteral(" · ") + l10n.rememberedReopen();
        break;
    case Kind::otherDevice:
        label = tooltip = l10n.commandResumeFrom(session_.item.title, session_.item.deviceName);
        break;
    case Kind::kept:
        label = tooltip = l10n.keptSessionsCount(count_);
        break;
    }
    setSemanticLabel(label);
    // Titles and device names come from hosts and other devices.
    setTooltip(outsideTip(tooltip));
}

void RailTile::showEvent(QShowEvent* event)
{
    QmInteractive::showEvent(event);
    retranslate();
}

// Draws the whole tile by hand, as it has no child widgets. A session on another device gets the
// remote fill and border, the other kinds an unfilled box; hover is painted on top.
void RailTile::paintContent(QPainter& painter, const QmInteractionState& state)
{
    const Qm t = qm(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool remote = kind_ == Kind::otherDevice;
    painter.setPen(QPen(remote ? t.colors.remoteLine() : t.colors.line, 1));
    painter.setBrush(remote ? t.colors.remote() : QColor(Qt::transparent));
    painter.drawRoundedRect(box, 6, 6);
    if (state.hovered) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(t.colors.hover());
        painter.drawRoundedRect(box, 6, 6);
    }
    const QColor muted = t.colors.inkMuted;
    QmTextStyle style = t.type.monoStyle(kind_ == Kind::kept ? 11 : 12, muted);
    style.font.setWeight(QFont::DemiBold);
    painter.setFont(style.font);
    painter.setPen(muted);
    // A previous session has only its monogram, centred in the tile. Returning here leaves two
    // kinds for the stacked layout below.
    if (kind_ == Kind::previous) {
        painter.drawText(rect(), Qt::AlignCenter, monogram_);
        return;
    }
    const QmIcon glyph = kind_ == Kind::kept ? QmIcon::stroked(QStringLiteral("M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18zM10 9v6M14 9v6"))
                                             : RailIcons::devices();
    const int side = kind_ == Kind::kept ? 14 : 11;
    const qreal textHeight = 14;
    // Centres glyph, gap of 3 and text as one block. At the fixed height of 40, a kept tile has
    // top (40 - 14 - 3 - 14) / 2 = 4.5, with the glyph at 4.5 to 18.5 and the count from 21.5.
    // Another device's tile has top 6, with the initials at 6 to 20 and the glyph from 23.
    const qreal top = (height() - side - 3 - textHeight) / 2.0;
    if (kind_ == Kind::kept) {
        glyph.paint(painter, QRectF((width() - side) / 2.0, top, side, side), muted);
        painter.drawText(QRectF(0, top + side + 3, width(), textHeight), Qt::AlignCenter, monogram_);
    } else {
        painter.drawText(QRectF(0, top, width(), textHeight), Qt::AlignCenter, monogram_);
        glyph.paint(painter, QRectF((width() - side) / 2.0, top + textHeight + 3, side, side), muted);
    }
}

// Sessions without a host are skipped, so the counts can add up to less than kept.size(). Sessions
// on A, B, no host, A give A 2 and B 1.
std::vector<std::pair<HostItem, int>> keptHostCounts(const std::vector<KeptSession>& kept)
{
    std::vector<std::pair<HostItem, int>> out;
    for (const KeptSession& k : kept) {
        if (!k.host) {
            continue;
        }
        // Matches by id, so two hosts with the same label stay separate entries. The linear search
        // over a vector is what keeps the order of first appearance, which a map would lose.
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& entry) { return entry.first.id == k.host->id; });
        if (it == out.end()) {
            out.emplace_back(*k.host, 1);
        } else {
            ++it->second;
        }
    }
    return out;
}

// Title and tooltip stay empty until showEvent(), which looks up the strings once the widget is in
// its final place.
KeptSessionsHeader::KeptSessionsHeader(providers::ProviderContainer& ref, std::vector<KeptSession> kept, bool phone, QWidget* parent)
    : QWidget(parent), ref_(ref), kept_(std::move(kept))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 8, 4);
    title_ = new QmElidedLabel(QString(), [](const Qm& q) { return q.type.label(); }, this);
    row->addWidget(title_, 1);
    button_ = new QmIconButton(stopCircleIcon(), QString(), this);
    button_->setObjectName(QStringLiteral("kept-terminate-all"));
    button_->setSize(phone ? 28 : 22);
    button_->setIconSize(phone ? 16 : 13);
    button_->setOnPressed([this] { open(); });
    row->addWidget(button_);
}

void KeptSessionsHeader::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    const AppLocalizations& l10n = kitL10n(this);
    title_->setText(l10n.keptSessionsTitle());
    button_->setIconTooltip(l10n.actionTerminateAll());
}

// A coroutine that can outlive the header, since the menu stays open for as long as the user
// likes. Everything needed after the wait is either local to it or reached through the guarded
// pointer.
QCoro::Task<> KeptSessionsHeader::open()
{
    QPointer<KeptSessionsHeader> self(this);
    const auto counts = keptHostCounts(kept_);
    // Also true when none of the sessions has a host. A menu would have nothing to choose between,
    // so the call goes out without naming a host.
    if (counts.size() <= 1) {
        co_await terminateAllKeptSessions(this, ref_);
        co_return;
    }
    const AppLocalizations& l10n = kitL10n(this);
    QmMenuItems<QString> items;
    QmMenuEntry every;
    // Counts all sessions, including those without a host, so this number can be higher than the
    // sum of the host entries below it.
    every.label = l10n.keptTerminateEvery(qint64(kept_.size()));
    every.icon = stopCircleIcon();
    every.danger = true;
    items.append(QmMenuItem<QString>{QString(), every});
    items.append(std::nullopt);
    for (const auto& [host, count] : counts) {
        QmMenuEntry entry;
        entry.label = l10n.keptTerminateHostCount(host.label.isEmpty() ? host.address : host.label, count);
        items.append(QmMenuItem<QString>{host.id, entry});
    }
    // Opens just under the button, 8 pixels in from its right edge, in screen coordinates.
    const QPoint at = button_->mapToGlobal(QPoint(button_->width() - 8, button_->height()));
    const std::optional<QString> picked = co_await showQmMenu<QString>(this, items, at);
    // Covers a menu closed without a choice and a header destroyed or no longer shown meanwhile.
    // No member may be touched before this test.
    if (!picked || !stillShown(QPointer<QWidget>(self.data()))) {
        co_return;
    }
    // Stays empty when the pick matches none of the host ids, and the call below then covers every
    // session instead of one host's.
    std::optional<HostItem> host;
    for (const auto& [h, count] : counts) {
        if (h.id == *picked) {
            host = h;
        }
    }
    co_await terminateAllKeptSessions(self, self->ref_, host);
}

} // namespace qm
