/*
 * Builds the navigation rail and replaces its whole content when one of the providers it listens
 * to changes. SessionRailView gathers such changes into one queued rebuild, which reads the
 * providers again and creates the head, the navigation entries, the scrolling session list and the
 * entries at the bottom. Session entries follow their own session between rebuilds and report taps
 * as signals; the view answers them through the navigation state, whose change leads back to a
 * rebuild. Collapsing swaps the content at once and then animates only the width. Keyboard focus
 * is carried across a rebuild by object name, so those names must stay stable.
 */
#include "ui/shell/session_rail_view.h"

#include "ui/screens/editor/editor_entry_points.h"
#include "ui/screens/editor/editor_local_state.h"
#include "ui/screens/editor/editor_providers.h"

#include "ui/screens/browser/browser_actions.h"

#include "l10n/generated/app_localizations.h"
#include "ui/state/device_settings.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"
#include "ui/state/remembered_sessions.h"
#include "ui/shell/command_palette.h"
#include "ui/screens/common/handoff.h"
#include "ui/screens/common/kept_session_row.h"
#include "ui/kit/outside_text.h"
#include "ui/kit/qm_icon_view.h"
#include "ui/kit/rail_icons.h"
#include "ui/shell/rail_rows.h"
#include "ui/screens/common/session_actions.h"
#include "ui/screens/session/session_menu_services.h"
#include "ui/shell/session_rail.h"
#include "ui/kit/shell_icons.h"
#include "ui/kit/group_colors.h"
#include "ui/kit/qm.h"
#include "ui/kit/format.h"
#include "ui/kit/sync_format.h"
#include "ui/kit/link_status_text.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/signal_line.h"
#include "core/group_ops.h"

#include <QApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace qm {

namespace {

constexpr int kSideMargin = 8;
constexpr int kEntryIcon = 18;

bool isLocal(const TerminalSession& session)
{
    return dynamic_cast<const LocalTerminalSession*>(&session) != nullptr;
}

// A glyph that only shows and explains itself (its tooltip).
QmIconView* railGlyph(QmIcon icon, int side, QWidget* parent)
{
    return new QmIconView(std::move(icon), side, parent, qmTint(&QmColors::inkMuted));
}

// A thin rule across the rail.
class RailDivider : public QWidget {
public:
    // A height of 9 puts the one-pixel rule on row 4, with four empty rows above and four below.
    explicit RailDivider(int margin, QWidget* parent) : QWidget(parent), margin_(margin) { setFixedHeight(9); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(QRect(margin_, height() / 2, width() - 2 * margin_, 1), qm(this).colors.line);
    }

private:
    int margin_;
};

// The brand: the word mark over the signal mark, or the mark alone when collapsed.
class RailWordmark : public QWidget {
public:
    RailWordmark(bool collapsed, QWidget* parent) : QWidget(parent), collapsed_(collapsed)
    {
        setObjectName(QStringLiteral("rail-brand"));
        setAccessibleName(kitL10n(this).welcomeWordmark());
    }
    QSize sizeHint() const override
    {
        const Qm t = qm(this);
        const QmTextStyle style = wordStyle(t);
        // The expanded height leaves a little more than paintEvent uses. A line height of 14.3
        // gives 15 + 3 + 4 = 22, while word, gap and mark take 19.3; the rest is split above and
        // below.
        return collapsed_ ? QSize(20, 8) : QSize(100, qCeil(style.lineHeightPx()) + 3 + 4);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const Qm t = qm(this);
        if (collapsed_) {
            paintSignalMark(p, QRectF((width() - 20) / 2.0, (height() - 2) / 2.0, 20, 2), t.colors.accent);
            return;
        }
        const QmTextStyle style = wordStyle(t);
        const double lh = style.lineHeightPx();
        const double top = (height() - (lh + 3 + 2)) / 2.0;
        paintElidedText(p, QRectF(0, top, width(), lh), style, t.colors.ink, kitL10n(this).welcomeWordmark(),
                        Qt::AlignLeft | Qt::AlignVCenter);
        paintSignalMark(p, QRectF(0, top + lh + 3, 40, 2), t.colors.accent);
    }

private:
    // Shared by sizeHint and paintEvent so that the measured line and the painted one cannot
    // differ.
    static QmTextStyle wordStyle(const Qm& t)
    {
        QmTextStyle style = t.type.ui(t.touch() ? 15 : 13, t.colors.ink, 1.1, 600);
        style.font.setLetterSpacing(QFont::AbsoluteSpacing, -0.2);
        return style;
    }
    bool collapsed_;
};

// Only an unlocked vault gets the open lock; one that is uninitialized, locked or still unlocking
// shows the closed one.
QmIcon vaultIcon(VaultStatus status)
{
    return status == VaultStatus::unlocked ? RailIcons::lockOpen() : ShellIcons::lock(false);
}

// The unlocked case leaves the switch so that the function has a return on each path. There is no
// default label, which lets a compiler warn when a new status is not handled.
QString vaultText(const AppLocalizations& l10n, VaultStatus status)
{
    switch (status) {
    case VaultStatus::uninitialized: return l10n.vaultUninitialized();
    case VaultStatus::locked: return l10n.vaultLocked();
    case VaultStatus::unlocking: return l10n.vaultUnlocking();
    case VaultStatus::unlocked: break;
    }
    return l10n.vaultUnlocked();
}

// How the account entry presents the sync state: its icon, the second line of the expanded form,
// and the tooltip of the collapsed form.
struct SyncLook {
    QmIcon icon;
    QString detail;
    QString tooltip;
};

// The causes are ranked: an expired account session hides whatever sync reports, a sync error
// comes next, and only then does the plain status count. The first two have a longer tooltip than
// their detail; in the remaining cases both texts are the same.
SyncLook syncLook(const AppLocalizations& l10n, AccountStatus account, SyncStatus sync,
                  std::optional<UtcTime> lastSyncedAt, const std::optional<QString>& errorCode, UtcTime now)
{
    if (account == AccountStatus::sessionExpired) {
        return {RailIcons::cloudOff(), l10n.accountSessionExpiredShort(), l10n.accountSessionExpired()};
    }
    if (sync == SyncStatus::error) {
        return {RailIcons::cloud(), l10n.syncError(), syncErrorLabel(l10n, errorCode)};
    }
    SyncLook look;
    switch (sync) {
    case SyncStatus::disabled:
        look = {RailIcons::cloudOff(), l10n.syncDisabled(), {}};
        break;
    case SyncStatus::idle:
        // Idle without a sync time reads as never synced; otherwise the time is worded relative to
        // `now`, so it is as fresh as the last rebuild.
        look = {RailIcons::cloudDone(), lastSyncedAt ? l10n.syncIdle(relativeTime(l10n, lastSyncedAt, now)) : l10n.syncNever(), {}};
        break;
    case SyncStatus::syncing:
        look = {RailIcons::cloudSync(), l10n.syncSyncing(), {}};
        break;
    case SyncStatus::offline:
    // The error status has already returned above and is listed to keep the switch complete.
    case SyncStatus::error:
        look = {RailIcons::cloudOff(), l10n.syncOffline(), {}};
        break;
    }
    look.tooltip = look.detail;
    return look;
}

// Asks only which kind of page is open; an id inside the target plays no part, so an entry stays
// selected while the user moves between items of that page.
template <typename T>
bool targetIs(const NavState& nav)
{
    return std::holds_alternative<T>(nav.target);
}


// An editor session in the rail: its title, where its folder is, and its link.
class RailEditorEntry final : public QmInteractive {
public:
    RailEditorEntry(providers::ProviderContainer& container, EditorSessionPtr session, bool collapsed, bool selected,
                    QWidget* parent = nullptr)
        : QmInteractive(parent), session_(std::move(session)), collapsed_(collapsed)
    {
        const AppLocalizations& l10n = kitL10n(parent);
        const QString id = session_->id();
        const QString title = l10n.editorSessionTitle(session_->title());
        setObjectName(QStringLiteral("rail-editor-") + id);
        setIsButton(true);
        setSelected(selected);
        setSemanticLabel(title);
        providers::ProviderContainer* ref = &container;
        // Captures the id rather than the entry or the session: opening changes the navigation
        // state, and the rebuild that follows replaces this entry.
        setOnTap([ref, id] {
            editorSessions(*ref).setLastId(id);
            ref->notifier(navProvider).openEditor(id);
        });
        const bool touch = qm(parent).touch();
        // The same heights as RailSessionEntry::sizeHint, so editor and terminal sessions line up
        // in one list.
        setFixedHeight(collapsed_ ? 40 : (touch ? 60 : 52));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(collapsed_ ? 8 : 10, 4, 6, 4);
        column->setSpacing(1);
        if (collapsed_) {
            setToolTip(outsideTipLines({title, session_->endpoint()}));
            auto* icon = railGlyph(RailIcons::code(), 16, this);
            column->addWidget(icon, 0, Qt::AlignHCenter);
        } else {
            auto* top = new QHBoxLayout;
            top->setSpacing(8);
            top->addWidget(railGlyph(RailIcons::code(), 14, this));
            // The stretch gives the title the width left over by the icon and the close button, so
            // a long title is elided instead of pushing the button out. The style is a function of
            // the theme, and `selected` is captured by value because it can run after the
            // constructor.
            top->addWidget(new QmElidedLabel(title, [selected](const Qm& q) { return selected ? q.type.smallStrong() : q.type.small(); }, this), 1);
            auto* close = new QmIconButton(QmIcons::close(), l10n.actionClose(), this);
            close->setObjectName(QStringLiteral("rail-editor-close-") + id);
            close->setSize(18);
            close->setIconSize(12);
            // The row is passed so that a question about unsaved tabs can be placed above its
            // window. The callback watches both row and session weakly, so it adds no owner to
            // either.
            close->setOnPressed(editorSessionCloser(container, session_, this));
            top->addWidget(close);
            column->addLayout(top);
            auto* where = new QHBoxLayout;
            where->setSpacing(8);
            // A function instead of a ready style, so the muted colour is taken from the theme it
            // is called with.
            const auto mono = [](const Qm& q) {
                QmTextStyle s = q.type.monoSmall();
                s.color = q.colors.inkMuted;
                return s;
            };
            where->addWidget(new QmElidedLabel(session_->hostTitle(), mono, this), 2);
            root_ = new QmElidedLabel(session_->root().value(), mono, this);
            where->addWidget(root_, 3);
            column->addLayout(where);
        }
        column->addWidget(new SignalLine(session_->link(), session_, this));
        // In the collapsed form root_ stays null and a change of folder has nothing to update. The
        // subscription is stored as a member because its callback uses this entry.
        rootChanged_ = session_->root().subscribe([this](const QString& root) {
            if (root_ != nullptr) {
                root_->setText(root);
            }
        });
    }

protected:
    void paintContent(QPainter& p, const QmInteractionState& state) override
    {
        const QmColors c = qm(this).colors;
        // Only the background is painted here, as child widgets draw the text and icons. Selection
        // wins over hover, so the pointer does not alter a selected entry.
        if (isSelected()) {
            p.fillRect(rect(), withAlpha(c.ink, 0.08));
        } else if (state.hovered) {
            p.fillRect(rect(), c.hover());
        }
    }

private:
    EditorSessionPtr session_;
    bool collapsed_;
    QmElidedLabel* root_ = nullptr;
    Subscription rootChanged_;
};

} // namespace

// ---- Navigation entry ---------------------------------------------------------------------------

RailNavEntry::RailNavEntry(bool collapsed, QmIcon icon, QString label, QString tooltip, bool selected, Callback action,
                           std::optional<QString> detail, QWidget* parent)
    : QmInteractive(parent), collapsed_(collapsed), icon_(std::move(icon)), label_(std::move(label)), detail_(std::move(detail))
{
    setIsButton(true);
    setSelected(selected);
    // Screen readers get both lines as one phrase: a label "Vault" with the detail "Locked" is
    // announced as "Vault, Locked".
    setSemanticLabel(detail_ ? label_ + QStringLiteral(", ") + *detail_ : label_);
    // The tooltip only stands in for the label the collapsed form leaves out.
    setTooltip(collapsed_ ? tooltip : QString());
    setOnTap(std::move(action));
    // Must come after the members are set, since sizeHint depends on whether there is a detail.
    setFixedHeight(sizeHint().height());
}

QSize RailNavEntry::sizeHint() const
{
    const bool touch = qm(this).touch();
    // A detail raises the height from 32 to 38, or from 44 to 50 at touch density. This holds in
    // the collapsed form too, although the detail is not painted there, so entries keep their
    // height when the rail collapses.
    const int height = detail_ ? (touch ? 50 : 38) : (touch ? 44 : 32);
    return {collapsed_ ? 40 : 200, height};
}

void RailNavEntry::paintContent(QPainter& p, const QmInteractionState& state)
{
    const Qm t = qm(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool selected = isSelected();
    // An invalid colour means no background at all, which is the state of an entry neither
    // selected nor hovered.
    const QColor fill = selected ? t.colors.selection() : state.hovered ? t.colors.hover() : QColor();
    if (fill.isValid()) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    const QColor iconColor = selected ? t.colors.ink : t.colors.inkMuted;
    if (collapsed_) {
        icon_.paint(p, QRectF((width() - kEntryIcon) / 2.0, (height() - kEntryIcon) / 2.0, kEntryIcon, kEntryIcon), iconColor);
        return;
    }
    const double left = 10;
    icon_.paint(p, QRectF(left, (height() - kEntryIcon) / 2.0, kEntryIcon, kEntryIcon), iconColor);
    // Margin 10, icon 18, gap 10: text starts at 38. In an entry 200 wide, with 8 kept free on the
    // right, 154 remain for it.
    const double textLeft = left + kEntryIcon + 10;
    const QRectF textBox(textLeft, 0, width() - textLeft - 8, height());
    const QmTextStyle labelStyle = selected ? t.type.bodyStrong() : t.type.body();
    if (!detail_) {
        paintElidedText(p, textBox, labelStyle, t.colors.ink, label_, Qt::AlignLeft | Qt::AlignVCenter);
        return;
    }
    const QmTextStyle detailStyle = t.type.caption();
    const double total = labelStyle.lineHeightPx() + detailStyle.lineHeightPx();
    // The two lines are centred as one block. Line heights of 20 and 14 in an entry of 38 leave 4,
    // so the label starts at 2 and the detail at 22.
    const double top = (height() - total) / 2.0;
    paintElidedText(p, QRectF(textLeft, top, textBox.width(), labelStyle.lineHeightPx()), labelStyle, t.colors.ink, label_,
                    Qt::AlignLeft | Qt::AlignVCenter);
    paintElidedText(p, QRectF(textLeft, top + labelStyle.lineHeightPx(), textBox.width(), detailStyle.lineHeightPx()),
                    detailStyle, t.colors.inkMuted, *detail_, Qt::AlignLeft | Qt::AlignVCenter);
}

// ---- Session entry ------------------------------------------------------------------------------

RailSessionEntry::RailSessionEntry(TerminalSessionPtr session, bool collapsed, std::optional<QColor> groupColor,
                                   bool selected, bool splitPartner, QWidget* parent)
    : QmInteractive(parent), session_(std::move(session)), collapsed_(collapsed), groupColor_(std::move(groupColor)),
      splitPartner_(splitPartner)
{
    // The session id goes into the names of the entry and its controls. That makes them unique in
    // the rail and lets a rebuild give focus back to the same close button.
    const QString id = session_->id();
    setObjectName(QStringLiteral("rail-session-") + id);
    setIsButton(true);
    setSelected(selected);
    // The entry only reports what was asked for; the rail decides how to open, close or show a
    // menu.
    setOnTap([this] { Q_EMIT openRequested(); });
    setOnSecondaryTap([this] { menuAt(); });
    setOnLongPress([this] { menuAt(); });
    setFixedHeight(sizeHint().height());

    signal_ = new SignalLine(session_->link(), session_, this);
    // The collapsed form has no glyphs and no close button, so these pointers stay null there.
    // Code that uses them has to test collapsed_ first, as refresh, place and paintContent do.
    if (!collapsed_) {
        devices_ = railGlyph(RailIcons::devices(), 13, this);
        devices_->setObjectName(QStringLiteral("rail-session-also-open-") + id);
        if (splitPartner_) {
            splitGlyph_ = railGlyph(RailIcons::split(), 13, this);
            splitGlyph_->setObjectName(QStringLiteral("rail-session-split-") + id);
            splitGlyph_->setToolTip(QString());
        }
        close_ = new QmIconButton(QmIcons::close(), QString(), this);
        close_->setObjectName(QStringLiteral("rail-session-close-") + id);
        close_->setSize(18);
        close_->setIconSize(12);
        close_->setOnPressed([this] { Q_EMIT closeRequested(); });
        QSizePolicy policy = close_->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        close_->setSizePolicy(policy);
        // Hovering changes whether the close button shows, so its visibility is worked out again
        // at each change of state.
        connect(this, &QmInteractive::stateChanged, this, [this](const QmInteractionState&) { place(); });
    }
    // A rename and the devices the session is also open on show at once.
    name_ = session_->customName().subscribe([this](const auto&) { refresh(); });
    alsoOpen_ = session_->alsoOpenOn().subscribe([this](const auto&) { refresh(); });
    // The link supplies the status text and can also replace the endpoint text, so both need a
    // repaint when it changes.
    link_ = session_->link().subscribe([this](const auto&) { refresh(); });
    // Runs last because it fills tooltips and positions children that must exist by then.
    refresh();
}

QSize RailSessionEntry::sizeHint() const
{
    const bool touch = qm(this).touch();
    // A collapsed entry is a square of 40 at either density; the expanded one needs room for two
    // lines of text and the signal line.
    return {collapsed_ ? 40 : 200, collapsed_ ? 40 : (touch ? 60 : 52)};
}

QString RailSessionEntry::shownTitle() const
{
    return session_->title();
}

QString RailSessionEntry::endpointText() const
{
    const AppLocalizations& l10n = kitL10n(this);
    // When the link has a path text, it takes the place of the endpoint; paintContent makes the
    // same test to choose the font.
    return linkPathText(l10n, session_->link().value()).value_or(session_->endpoint());
}

QString RailSessionEntry::statusText() const
{
    return linkStatusText(kitL10n(this), session_->link().value());
}

// Mixes two layers: a tint for a session also open on another device, and above it the selection
// or hover colour. A selected session open elsewhere gets the selection blended over the tint, a
// hovered ordinary one gets the hover colour alone, and an idle ordinary one gets an invalid
// colour, which paintContent takes as no fill.
QColor RailSessionEntry::entryColor(const QmInteractionState& state) const
{
    const Qm t = qm(this);
    const bool elsewhere = !session_->alsoOpenOn().value().isEmpty();
    QColor base = elsewhere ? t.colors.remote() : QColor();
    QColor top;
    if (isSelected()) {
        top = t.colors.selection();
    } else if (state.hovered) {
        top = t.colors.hover();
    }
    if (!top.isValid()) {
        return base;
    }
    return base.isValid() ? over(top, base) : top;
}

void RailSessionEntry::refresh()
{
    const AppLocalizations& l10n = kitL10n(this);
    const QStringList devices = session_->alsoOpenOn().value();
    const QString title = shownTitle();
    setSemanticLabel(title);
    if (collapsed_) {
        // Collapsed entries show just initials or an icon, so the tooltip carries the full title
        // with the endpoint in brackets.
        setTooltip(outsideTip(title + QStringLiteral(" (") + session_->endpoint() + QStringLiteral(")")));
    } else {
        // With no other device the text is empty; place() hides the glyph in that case, so the
        // empty tooltip is not seen.
        const QString alsoOn = devices.isEmpty() ? QString() : l10n.sessionAlsoOpenOn(outsideLine(devices.join(QStringLiteral(", "))));
        devices_->setToolTip(outsideTip(alsoOn));
        devices_->setAccessibleName(alsoOn);
        close_->setIconTooltip(l10n.actionClose());
    }
    // Another device appearing or leaving shows or hides a glyph, so positions are updated before
    // the repaint. The repaint itself is needed because title, endpoint and status are painted
    // text, not labels that update themselves.
    place();
    update();
}

void RailSessionEntry::place()
{
    // Returns before the glyphs and the close button, which do not exist in this form.
    if (collapsed_) {
        signal_->setGeometry(8, height() - 6, width() - 16, SignalLine::lineHeight);
        return;
    }
    const bool touch = qm(this).touch();
    const int pad = 8;
    const int lineTop = 7;
    int right = width() - pad;
    // Touch has no hover, so the button stays visible there. Elsewhere it appears under the
    // pointer, and it also stays while focused, because hiding a focused widget would take the
    // keyboard focus away from it.
    close_->setVisible(touch || interactionState().hovered || close_->hasFocus());
    close_->move(right - 18, lineTop - 1);
    // Works from the right edge inwards. At a width of 200 the close button sits at 174, the split
    // glyph at 157 and the devices glyph at 140. The close button's slot is subtracted even while
    // it is hidden, so the glyphs do not jump when the pointer enters.
    right -= 18 + 4;
    if (splitGlyph_ != nullptr) {
        splitGlyph_->move(right - 13, lineTop + 2);
        right -= 13 + 4;
    }
    const bool elsewhere = !session_->alsoOpenOn().value().isEmpty();
    devices_->setVisible(elsewhere);
    if (elsewhere) {
        devices_->move(right - 13, lineTop + 2);
    }
    signal_->setGeometry(pad, height() - 8, width() - 2 * pad, SignalLine::lineHeight);
}

void RailSessionEntry::menuAt()
{
    // Without a size there is no sensible place for a menu, so the request is dropped.
    if (width() <= 0 || height() <= 0) {
        return;
    }
    // Secondary tap and long press both arrive without a position here, so the menu opens from the
    // centre of the entry in either case.
    Q_EMIT menuRequested(mapToGlobal(rect().center()));
}

void RailSessionEntry::paintContent(QPainter& p, const QmInteractionState& state)
{
    const Qm t = qm(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor fill = entryColor(state);
    const bool elsewhere = !session_->alsoOpenOn().value().isEmpty();
    // The outline marks a session that is also open on another device; other entries have none.
    p.setPen(elsewhere ? QPen(t.colors.remoteLine(), 1) : Qt::NoPen);
    p.setBrush(fill.isValid() ? QBrush(fill) : Qt::NoBrush);
    // Skips drawing when there is neither fill nor outline, leaving the rail's own surface
    // visible.
    if (fill.isValid() || elsewhere) {
        p.drawRoundedRect(box, 6, 6);
    }
    const bool selected = isSelected();
    const QColor markColor = selected ? t.colors.ink : t.colors.inkMuted;
    const bool local = isLocal(*session_);
    if (collapsed_) {
        const double top = 6;
        // A local terminal is recognised by the computer icon, a remote one by the initials of its
        // title.
        if (local) {
            RailIcons::computer().paint(p, QRectF((width() - 15) / 2.0, top + 2, 15, 15), markColor);
        } else {
            const QmTextStyle mono = t.type.monoStyle(12, markColor, 600);
            paintElidedText(p, QRectF(0, top, width(), 19), mono, markColor, initials(shownTitle()), Qt::AlignCenter);
        }
        // The group has no header in the collapsed rail, so its colour appears as a dot. At a
        // height of 40 the dot covers 27 to 32, just above the signal line that place() puts at
        // 34.
        if (groupColor_) {
            p.setPen(Qt::NoPen);
            p.setBrush(*groupColor_);
            p.drawEllipse(QRectF((width() - 5) / 2.0, top + 21, 5, 5));
        }
        return;
    }
    const int pad = 8;
    const double lineTop = 5;
    double left = pad;
    // Measured with the regular body style even when the title is painted strong, so selecting an
    // entry does not move its second line.
    const double firstLine = t.type.body().lineHeightPx();
    if (local) {
        RailIcons::computer().paint(p, QRectF(left, lineTop + (firstLine - 14) / 2.0, 14, 14), markColor);
        left += 14 + 6;
    }
    // Repeats the slots of place() and has to change with it. At a width of 200 the title ends at
    // 170, at 153 with the split glyph, and at 136 with the devices glyph as well, which leaves 4
    // before that glyph at 140.
    double right = width() - pad - 18 - 4;
    if (splitGlyph_ != nullptr) {
        right -= 13 + 4;
    }
    if (devices_->isVisible()) {
        right -= 13 + 4;
    }
    const QmTextStyle titleStyle = selected ? t.type.bodyStrong() : t.type.body();
    paintElidedText(p, QRectF(left, lineTop, right - left, firstLine), titleStyle, t.colors.ink, shownTitle(),
                    Qt::AlignLeft | Qt::AlignVCenter);

    // Second line: three parts endpoint, 8 of space, two parts status.
    const double secondTop = lineTop + firstLine + 2;
    // At a width of 200 this is 200 - 16 - 8 = 176, so the endpoint gets 105.6 and the status
    // 70.4, the latter ending at the right padding.
    const double inner = width() - 2 * pad - 8;
    const double endpointWidth = inner * 3 / 5;
    // A path text is a phrase and uses the interface font; a plain endpoint is set in monospace.
    const bool viaPath = linkPathText(kitL10n(this), session_->link().value()).has_value();
    const QmTextStyle endpointStyle = viaPath ? t.type.ui(11, t.colors.inkMuted) : t.type.monoStyle(11, t.colors.inkMuted);
    paintElidedText(p, QRectF(pad, secondTop, endpointWidth, 14), endpointStyle, t.colors.inkMuted, endpointText(),
                    Qt::AlignLeft | Qt::AlignVCenter);
    paintElidedText(p, QRectF(pad + endpointWidth + 8, secondTop, inner - endpointWidth, 14), t.type.ui(11, t.colors.inkMuted),
                    t.colors.inkMuted, statusText(), Qt::AlignRight | Qt::AlignVCenter);
}

void RailSessionEntry::resizeEvent(QResizeEvent* event)
{
    QmInteractive::resizeEvent(event);
    // The children are not in a layout, so each new size has to position them by hand.
    place();
}

void RailSessionEntry::changeEvent(QEvent* event)
{
    QmInteractive::changeEvent(event);
    // The tooltips were stored as finished text in the old language and must be fetched again; the
    // painted texts follow with the repaint that refresh requests.
    if (event->type() == QEvent::LanguageChange) {
        refresh();
    }
}

// ---- Sessions header ----------------------------------------------------------------------------

RailSessionsHeader::RailSessionsHeader(providers::ProviderContainer& ref, bool collapsed, QWidget* parent)
    : QWidget(parent), ref_(ref), collapsed_(collapsed)
{
    setObjectName(QStringLiteral("rail-sessions-header"));
    const Qm t = qm(this);
    open_ = new QmIconButton(RailIcons::add(), kitL10n(this).railOpenTooltip(), this);
    open_->setObjectName(QStringLiteral("rail-open-menu"));
    open_->setSize(t.space.controlSmall() + 4);
    open_->setIconSize(14);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without an
    // owner.
    open_->setOnPressed([this] { openMenu(); });
    setFixedHeight(t.space.controlSmall() + 8);
}

QStringList RailSessionsHeader::menuValues() const
{
    // Opening a local folder needs both conditions: editing local files must be supported and a
    // local browser must be available.
    return railOpenMenuValues(ref_.read(localTerminalSupportedProvider),
                              ref_.read(localEditorSupportedProvider) && ref_.read(localEditorBrowserProvider));
}

QCoro::Task<> RailSessionsHeader::openMenu()
{
    // The menu stays open across an await, and a rebuild of the rail can delete this header
    // meanwhile. After the await `self` is checked before the header is used again; `l10n` and the
    // other locals taken from it are used only before.
    QPointer<RailSessionsHeader> self(this);
    const AppLocalizations& l10n = kitL10n(this);
    const QString modifier = primaryModifierLabel();
    QmMenuItems<QString> items;
    for (const QString& value : menuValues()) {
        QmMenuEntry entry;
        if (value == QStringLiteral("connect")) {
            entry.label = l10n.actionNewConnection();
            entry.icon = QmIcons::bolt();
            entry.shortcut = modifier + QStringLiteral(" K");
        } else if (value == QStringLiteral("local")) {
            entry.label = l10n.actionLocalTerminal();
            entry.icon = ShellIcons::terminal(false);
            entry.shortcut = modifier + QStringLiteral(" ⇧ T");
        } else if (value == QStringLiteral("editor")) {
            entry.label = l10n.actionNewEditorSession();
            entry.icon = RailIcons::code();
        } else {
            entry.label = l10n.editorOpenLocalFolder();
            entry.icon = RailIcons::folderOpen();
        }
        items.append(QmMenuItem<QString>{value, entry});
    }
    // The bottom left corner of the button in screen coordinates, so the menu opens under it.
    const QPoint below = open_->mapToGlobal(QPoint(0, open_->height()));
    const std::optional<QString> picked = co_await showQmMenu<QString>(this, items, below);
    // Nothing happens when the menu was dismissed or the header is gone. The visibility test
    // covers the time between the two steps of a rebuild, which hides the old content first and
    // deletes it later.
    if (!picked || !self || !self->isVisible()) {
        co_return;
    }
    providers::ProviderContainer& ref = self->ref_;
    if (*picked == QStringLiteral("connect")) {
        co_await showCommandPalette(self, ref);
    } else if (*picked == QStringLiteral("local")) {
        co_await openLocalTerminal(self, ref);
    } else if (*picked == QStringLiteral("editor")) {
        newEditorSession(ref);
    } else if (*picked == QStringLiteral("editor_local")) {
        co_await openLocalFolderInEditor(self, ref);
    }
}

QSize RailSessionsHeader::sizeHint() const
{
    return {collapsed_ ? 40 : 200, qm(this).space.controlSmall() + 8};
}

void RailSessionsHeader::resizeEvent(QResizeEvent*)
{
    const int side = open_->sizeHint().width();
    const int top = (height() - side) / 2;
    // Expanded, the button sits 2 from the right edge; collapsed, it is centred, since no title is
    // painted beside it.
    open_->setGeometry(collapsed_ ? (width() - side) / 2 : width() - side - 2, top, side, side);
}

void RailSessionsHeader::paintEvent(QPaintEvent*)
{
    if (collapsed_) {
        return;
    }
    QPainter p(this);
    const Qm t = qm(this);
    const QmTextStyle style = t.type.label();
    // The title starts at 10 and ends 4 before the button. It depends on the position set in
    // resizeEvent, so that has to run first.
    paintElidedText(p, QRectF(10, 0, open_->x() - 14, height()), style, style.color, kitL10n(this).navSessions(),
                    Qt::AlignLeft | Qt::AlignVCenter);
}

// ---- The rail -----------------------------------------------------------------------------------

SessionRailView::SessionRailView(providers::ProviderContainer& ref, bool collapsed, bool toggle, QWidget* parent)
    : QWidget(parent), ref_(ref), collapsed_(collapsed), toggle_(toggle)
{
    setObjectName(QStringLiteral("session-rail"));
    // Promises Qt that the widget covers its whole area, so nothing is erased beforehand.
    // paintEvent keeps this promise by filling the full rectangle first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    width_.setEasingCurve(QEasingCurve::OutCubic);
    // The animation drives the fixed width, which makes the surrounding layout follow each step.
    connect(&width_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { setFixedWidth(value.toInt()); });
    setFixedWidth(targetWidth());

    const auto changed = [this](const auto&, const auto&) { scheduleRebuild(); };
    // The navigation state also holds the collapsed flag, so that is applied first; the queued
    // rebuild then updates which entry is selected.
    subscriptions_.push_back(ref_.listen(navProvider, [this](const auto&, const auto&) {
        followNav();
        scheduleRebuild();
    }));
    subscriptions_.push_back(ref_.listen(sessionsProvider, changed));
    subscriptions_.push_back(ref_.listen(editorSessionsProvider, changed));
    subscriptions_.push_back(ref_.listen(vaultStatusProvider, changed));
    subscriptions_.push_back(ref_.listen(vaultRevisionProvider, changed));
    subscriptions_.push_back(ref_.listen(deviceSettingsProvider, changed));
    subscriptions_.push_back(ref_.listen(previousSessionsProvider, changed));
    subscriptions_.push_back(ref_.listen(accountStatusProvider, changed));
    subscriptions_.push_back(ref_.listen(syncStatusProvider, changed));
    subscriptions_.push_back(ref_.listen(syncErrorCodeProvider, changed));
    // Takes over the stored collapsed state before the content is built below, so a rail with a
    // toggle may start in another form than the constructor was told.
    followNav();
    rebuild();
}

int SessionRailView::targetWidth() const
{
    const Qm t = qm(this);
    return collapsed_ ? t.space.railCollapsed() : t.space.railWidth();
}

QSize SessionRailView::sizeHint() const
{
    // During the animation the current width is reported, so a layout asking for the hint does not
    // jump ahead to the final one.
    return {width_.state() == QAbstractAnimation::Running ? width() : targetWidth(), 480};
}

// Only a rail with a toggle follows the stored flag; without one it is not affected when the flag
// changes.
void SessionRailView::followNav()
{
    if (toggle_) {
        setCollapsed(ref_.read(navProvider).railCollapsed);
    }
}

void SessionRailView::setCollapsed(bool collapsed)
{
    if (collapsed == collapsed_) {
        return;
    }
    // The flag is set before targetWidth and rebuild are called, as both read it, while the start
    // width is taken from the widget as it stands. Reversing halfway therefore continues from the
    // width currently on screen.
    collapsed_ = collapsed;
    const int from = width();
    const int to = targetWidth();
    rebuild();
    width_.stop();
    const int duration = qm(this).motion.duration(widthAnimationMs);
    // When motion yields no duration, or the rail already has the right width, the final width is
    // set directly and no animation starts.
    if (duration <= 0 || from == to) {
        setFixedWidth(to);
        return;
    }
    width_.setDuration(duration);
    width_.setStartValue(from);
    width_.setEndValue(to);
    width_.start();
}

void SessionRailView::scheduleRebuild()
{
    // Changes arrive inside the handlers of the entries themselves (a close, a pick): the old
    // entries go only once those handlers have returned.
    if (rebuildPending_) {
        // Several changes in one turn of the event loop, such as a closed session that also
        // changes the navigation, end in a single rebuild.
        return;
    }
    rebuildPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // A direct rebuild or flushRebuild may have run since the timer was started and cleared
        // the flag, in which case there is nothing left to do. With the view as context object,
        // the timer does not fire after the view is destroyed.
        if (rebuildPending_) {
            rebuild();
        }
    });
}

// Carries out a queued rebuild at once, for callers that need the new entries without waiting for
// the event loop; it does nothing when none is queued.
void SessionRailView::flushRebuild()
{
    if (rebuildPending_) {
        rebuild();
    }
}

void SessionRailView::rebuild()
{
    // Cleared before the work starts, so a change that arrives while the content is built queues a
    // new rebuild instead of being lost.
    rebuildPending_ = false;
    // Keyboard focus stays on the same control across a rebuild.
    QString focused;
    // Focus is remembered only when it lies inside the old content; a control elsewhere in the
    // window keeps its focus undisturbed.
    if (QWidget* f = QApplication::focusWidget(); f != nullptr && content_ != nullptr && content_->isAncestorOf(f)) {
        focused = f->objectName();
    }
    if (content_ != nullptr) {
        // Hidden at once so that old and new content are not shown on top of each other. The
        // deletion waits for the event loop, because this can run inside a handler of one of the
        // old children.
        content_->hide();
        content_->deleteLater();
    }
    const Qm t = qm(this);
    const AppLocalizations& l10n = kitL10n(this);
    const NavState nav = ref_.read(navProvider);
    const bool editorShortcuts = ref_.read(deviceSettingsProvider).showEditorShortcut;
    const int margin = collapsed_ ? kSideMargin : kSideMargin;

    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("rail-content"));
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(margin, 8, margin, 8);
    column->setSpacing(0);

    column->addWidget(buildHead());
    // The collapsed head holds only the brand, so the button that expands the rail gets a row of
    // its own below it. A rail without a toggle has neither this button nor its counterpart in the
    // head.
    if (collapsed_ && toggle_) {
        auto* expand = new QmIconButton(RailIcons::expand(), l10n.actionExpandRail(), content_);
        expand->setObjectName(QStringLiteral("rail-expand"));
        expand->setSize(t.space.controlSmall());
        expand->setIconSize(14);
        expand->setOnPressed([this] { ref_.notifier(navProvider).toggleRail(); });
        auto* row = new QHBoxLayout();
        row->addStretch(1);
        row->addWidget(expand);
        row->addStretch(1);
        column->addSpacing(4);
        column->addLayout(row);
    }
    column->addSpacing(4);

    // Adds one navigation entry to the column. The name serves as its identity for restoring
    // focus, so it must be different for each entry.
    auto navEntry = [&](const QString& name, QmIcon icon, const QString& label, const QString& tooltip, bool selected,
                        QmInteractive::Callback action, std::optional<QString> detail = std::nullopt) {
        auto* entry = new RailNavEntry(collapsed_, std::move(icon), label, tooltip, selected, std::move(action),
                                       std::move(detail), content_);
        entry->setObjectName(name);
        column->addWidget(entry);
        return entry;
    };
    // The actions below capture this pointer rather than the view, since the container is what
    // they work on.
    providers::ProviderContainer* ref = &ref_;
    navEntry(QStringLiteral("rail-parc"), ShellIcons::grid(false), l10n.navParc(), l10n.railParcTooltip(),
             targetIs<ParcTarget>(nav), [ref] { ref->notifier(navProvider).openParc(); });
    if (editorShortcuts) {
        navEntry(QStringLiteral("rail-editor"), RailIcons::code(), l10n.navEditor(), l10n.railEditorTooltip(),
                 targetIs<EditorTarget>(nav), [ref] { openEditorShortcut(*ref); });
        navEntry(QStringLiteral("rail-data"), RailIcons::storage(), l10n.navData(), l10n.railDataTooltip(),
                 targetIs<DataTarget>(nav), [ref] { ref->notifier(navProvider).openData(std::nullopt); });
        navEntry(QStringLiteral("rail-browser"), RailIcons::globe(), l10n.navBrowser(), l10n.railBrowserTooltip(),
                 targetIs<BrowserTarget>(nav), [ref] { openBrowserPage(*ref); });
    }

    column->addWidget(new RailDivider(collapsed_ ? 6 : 4, content_));
    column->addWidget(new RailSessionsHeader(ref_, collapsed_, content_));

    auto* scroll = new QScrollArea(content_);
    scroll->setObjectName(QStringLiteral("rail-sessions"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Keeps the scroll area out of the tab order, so tabbing goes straight to the entries in it.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list takes the width of the viewport, so long titles are elided; together with the
    // disabled horizontal bar this rules out sideways scrolling.
    scroll->setWidgetResizable(true);
    auto* list = new QWidget();
    list->setObjectName(QStringLiteral("rail-session-list"));
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(2);
    buildSessionList(listColumn);
    // The stretch at the end absorbs spare height, so a short list stays at the top instead of
    // spreading out.
    listColumn->addStretch(1);
    // The scroll area becomes the owner of the list and switches on the list's background fill,
    // which is why the fill is turned off after this call and not before.
    scroll->setWidget(list);
    // The list lies on the rail's own surface.
    list->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    // The list takes the height left over by the fixed entries, which keeps the vault, account and
    // settings entries at the bottom.
    column->addWidget(scroll, 1);

    column->addWidget(new RailDivider(collapsed_ ? 6 : 4, content_));
    const VaultStatus vault = ref_.read(vaultStatusProvider);
    const QString vaultStatus = vaultText(l10n, vault);
    navEntry(QStringLiteral("rail-vault"), vaultIcon(vault), l10n.navVault(), vaultStatus, targetIs<VaultTarget>(nav),
             [ref] { ref->notifier(navProvider).openVault(); }, vaultStatus);
    const auto account = ref_.read(accountProvider);
    // Without an account there is no sync time, so an idle status then reads as never synced.
    const SyncLook sync = syncLook(l10n, ref_.read(accountStatusProvider), ref_.read(syncStatusProvider),
                                   account ? account->lastSyncedAt() : std::nullopt, ref_.read(syncErrorCodeProvider),
                                   nowUtc());
    navEntry(QStringLiteral("rail-account"), sync.icon, l10n.navAccount(), sync.tooltip, false,
             [ref] { ref->notifier(navProvider).openVault(); }, sync.detail);
    navEntry(QStringLiteral("rail-settings"), ShellIcons::tune(false), l10n.navSettings(), l10n.railSettings(),
             targetIs<SettingsTarget>(nav), [ref] { ref->notifier(navProvider).openSettings(); });

    // No layout manages the content, so its geometry is set here. It uses the target width even if
    // the rail is still at the old one.
    content_->setGeometry(0, 0, targetWidth(), height());
    // A child created after its parent became visible stays hidden until it is shown explicitly.
    content_->show();
    if (!focused.isEmpty()) {
        // A control that no longer exists, such as the close button of a session just closed, is
        // not found, and focus is then left alone.
        if (auto* again = content_->findChild<QWidget*>(focused)) {
            again->setFocus(Qt::OtherFocusReason);
        }
    }
}

QWidget* SessionRailView::buildHead()
{
    const AppLocalizations& l10n = kitL10n(this);
    auto* head = new QWidget(content_);
    head->setObjectName(QStringLiteral("rail-head"));
    auto* row = new QHBoxLayout(head);
    row->setContentsMargins(collapsed_ ? 0 : 6, 0, 0, 0);
    row->setSpacing(4);
    auto* brand = new RailWordmark(collapsed_, head);
    // The narrow head has room only for the mark, centred between two stretches.
    if (collapsed_) {
        row->addStretch(1);
        row->addWidget(brand);
        row->addStretch(1);
        return head;
    }
    row->addWidget(brand, 1);
    if (toggle_) {
        auto* collapse = new QmIconButton(RailIcons::collapse(), l10n.actionCollapseRail(), head);
        collapse->setObjectName(QStringLiteral("rail-collapse"));
        collapse->setSize(qm(this).space.controlSmall());
        collapse->setIconSize(14);
        collapse->setOnPressed([this] { ref_.notifier(navProvider).toggleRail(); });
        row->addWidget(collapse);
    }
    return head;
}

void SessionRailView::addBlockHeader(QVBoxLayout* list, const std::optional<QString>& key, const std::vector<GroupItem>& groups)
{
    // The collapsed rail has no room for headings; there the group's colour goes to the session
    // entries as a dot instead.
    if (collapsed_) {
        return;
    }
    const Qm t = qm(this);
    auto* header = new QWidget();
    // The ungrouped block has an empty key, so its header is named "rail-block-none".
    header->setObjectName(QStringLiteral("rail-block-") + key.value_or(QStringLiteral("none")));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(10, 8, 4, 2);
    row->setSpacing(6);
    if (key) {
        // The reserved keys go through the same search; when no group has such an id they simply
        // get no dot.
        const auto group = std::find_if(groups.begin(), groups.end(), [&](const GroupItem& g) { return g.id == *key; });
        if (group != groups.end() && group->color) {
            auto* dot = new GroupDot(6, header);
            dot->setColor(group->color, groupColorLabel(kitL10n(this), group->color));
            row->addWidget(dot);
        }
    }
    // Resolved at each paint: the label follows a change of theme.
    const QmStyleRole style = [](const Qm& q) { return q.type.ui(q.touch() ? 13 : 12, q.colors.inkMuted, std::nullopt, 500); };
    row->addWidget(new QmElidedLabel(railGroupLabel(kitL10n(this), key, groups), style, header), 1);
    list->addWidget(header);
}

void SessionRailView::buildSessionList(QVBoxLayout* list)
{
    const Qm t = qm(this);
    const AppLocalizations& l10n = kitL10n(this);
    const NavState nav = ref_.read(navProvider);
    const std::vector<TerminalSessionPtr> sessions = ref_.read(sessionsProvider);
    const auto vault = ref_.read(vaultProvider);
    std::vector<HostItem> hosts;
    std::vector<GroupItem> groups;
    // While there is no vault, both lists stay empty. Sessions are still shown: one with a host id
    // finds no host and lands in the ungrouped block, while local terminals and direct connections
    // keep their own blocks.
    if (vault) {
        for (const auto& host : vault->allOf<HostItem>()) {
            hosts.push_back(*host);
        }
        groups = GroupOps::sortedGroups(*vault);
    }
    const RememberedList previous = ref_.read(previousSessionsProvider);
    const HandoffSources sources = handoffSources(ref_);
    const std::vector<OtherDeviceSession> others = otherDeviceSessions(sources);
    const std::vector<KeptSession> kept = shownKeptSessions(keptSessions(sources), previous);

    // The note appears only when all five sources are empty, so a lone previous or kept session is
    // enough to replace it. The collapsed rail simply stays blank.
    if (sessions.empty() && ref_.read(editorSessionsProvider).empty() && previous.empty() && others.empty() && kept.empty()) {
        if (!collapsed_) {
            auto* empty = new QmElidedLabel(l10n.noSessionTitle(), [](const Qm& q) { return q.type.smallMuted(); });
            empty->setObjectName(QStringLiteral("rail-empty"));
            empty->setContentsMargins(10, 6, 4, 6);
            list->addWidget(empty);
        }
        return;
    }

    // Empty when another kind of page is open; an empty optional is not equal to an id, so no
    // entry is then marked as selected.
    const std::optional<QString> selectedId =
        std::holds_alternative<SessionTarget>(nav.target) ? std::optional(std::get<SessionTarget>(nav.target).sessionId) : std::nullopt;
    providers::ProviderContainer* ref = &ref_;
    const std::vector<EditorSessionPtr> editors = ref_.read(editorSessionsProvider);
    const std::optional<QString> selectedEditor = std::holds_alternative<EditorTarget>(nav.target)
                                                      ? std::get<EditorTarget>(nav.target).editorSessionId
                                                      : std::nullopt;
    for (const RailBlock& block : railBlocks(sessions, hosts, groups, editors)) {
        addBlockHeader(list, block.key, groups);
        std::optional<QColor> color;
        // Worked out only for the collapsed form, where entries carry the group colour themselves;
        // in the expanded form it stays empty because the block header has the dot.
        if (collapsed_ && block.key) {
            const auto group = std::find_if(groups.begin(), groups.end(), [&](const GroupItem& g) { return g.id == *block.key; });
            if (group != groups.end() && group->color) {
                color = groupColorOf(*group->color, t.colors);
            }
        }
        for (const TerminalSessionPtr& session : block.sessions) {
            const QString id = session->id();
            auto* entry = new RailSessionEntry(session, collapsed_, color, selectedId == id, nav.secondarySessionId == id);
            // The entry holds its session: while it can send, the session is there.
            connect(entry, &RailSessionEntry::openRequested, this, [ref, id] { ref->notifier(navProvider).openSession(id); });
            connect(entry, &RailSessionEntry::closeRequested, this, [entry] {
                // Closing can set off further changes, so this copy keeps the session alive until
                // close() has returned.
                const TerminalSessionPtr held = entry->session();
                held->close();
            });
            connect(entry, &RailSessionEntry::menuRequested, this, [this, ref, entry](QPoint at) {
                // The menu belongs to the rail and not to the entry, because a rebuild may replace
                // the entry while the menu is open.
                showSessionContextMenu(this, shellSessionMenuServices(this, *ref), entry->session(), at);
            });
            list->addWidget(entry);
        }
        for (const EditorSessionPtr& editor : block.editors) {
            // The constructor reads texts and density from its parent, so the rail is passed;
            // adding the entry to the layout then moves it under the list widget.
            list->addWidget(new RailEditorEntry(ref_, editor, collapsed_, selectedEditor == editor->id(), this));
        }
    }

    auto sectionLabel = [&](const QString& text, const QString& name) {
        auto* label = new QmElidedLabel(text, [](const Qm& q) { return q.type.label(); });
        label->setObjectName(name);
        label->setContentsMargins(10, 10, 4, 4);
        list->addWidget(label);
    };
    if (!previous.empty()) {
        if (collapsed_) {
            // Created without a parent; the layout gives it one when it is added.
            list->addWidget(new RailDivider(6, nullptr));
        } else {
            sectionLabel(l10n.railPreviousSessions(), QStringLiteral("rail-previous-label"));
        }
        for (const RememberedSession& entry : previous) {
            // The tile and the row have different types, so one side is cast to QWidget to give
            // the conditional a common type. Either form yields one widget per previous session.
            list->addWidget(collapsed_ ? static_cast<QWidget*>(RailTile::previous(ref_, entry))
                                       : new RememberedSessionRow(ref_, entry));
        }
    }
    if (!others.empty()) {
        if (collapsed_) {
            list->addWidget(new RailDivider(6, nullptr));
        } else {
            sectionLabel(l10n.railOtherDevices(), QStringLiteral("rail-others-label"));
        }
        for (const OtherDeviceSession& session : others) {
            list->addWidget(collapsed_ ? static_cast<QWidget*>(RailTile::otherDevice(ref_, session))
                                       : new OtherDeviceRow(ref_, session));
        }
    }
    if (!kept.empty()) {
        if (collapsed_) {
            // Kept sessions share a single tile with their number when collapsed, unlike the
            // previous and other-device sessions, which get a tile each.
            list->addWidget(RailTile::kept(ref_, static_cast<int>(kept.size())));
        } else {
            list->addWidget(new KeptSessionsHeader(ref_, kept));
            for (const KeptSession& k : kept) {
                list->addWidget(new KeptSessionRow(ref_, k));
            }
        }
    }
}

void SessionRailView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Laid out at the target width and clipped to the animated one: nothing reflows meanwhile.
    if (content_ != nullptr) {
        content_->setGeometry(0, 0, targetWidth(), height());
    }
}

void SessionRailView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        // Labels and tooltips are fetched while the content is built, so a new language needs a
        // fresh build.
        scheduleRebuild();
    }
}

void SessionRailView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const Qm t = qm(this);
    p.fillRect(rect(), t.colors.surface);
    // The separating line is drawn last, over the surface, in the rightmost column. It uses the
    // current width and so moves with the edge during the animation.
    p.fillRect(QRect(width() - 1, 0, 1, height()), t.colors.line);
}

} // namespace qm
