/*
 * Lays out four tab entries and keeps their selection and one link line in step with the
 * providers. A tap only hands the chosen tab to shellNavigationProvider; the selection changes
 * when shellNavStateProvider reports back and refresh() runs. refresh() also works out the current
 * session and holds a single subscription to its link, whose notices reach the sessions entry
 * through followLink(). The constructor creates the entries before it listens to anything, because
 * both of those methods rely on them.
 */
#include "ui/shell/phone_nav.h"

#include "ui/state/providers.h"
#include "ui/kit/shell_icons.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_kit.h"

#include <QApplication>
#include <QPainter>

namespace qm {

namespace {

constexpr int kEntryHeight = 56;
constexpr int kIconSide = 22;
constexpr int kSignalWidth = 28;

// Settings leaves the switch and shares the final return, so a value outside the enum still gets
// an icon.
QmIcon tabIcon(PhoneTab tab, bool filled)
{
    switch (tab) {
    case PhoneTab::sessions: return ShellIcons::terminal(filled);
    case PhoneTab::parc: return ShellIcons::grid(filled);
    case PhoneTab::vault: return ShellIcons::lock(filled);
    case PhoneTab::settings: break;
    }
    return ShellIcons::tune(filled);
}

// Closed falls through to the plain line colour, but paintContent() draws no line for a closed
// link, so that colour does not show in the bar.
QColor signalColor(const Qm& t, LinkState state)
{
    switch (state) {
    case LinkState::connected: return t.colors.success;
    case LinkState::connecting:
    case LinkState::reconnecting: return t.colors.warning;
    case LinkState::offline: return t.colors.inkMuted;
    case LinkState::failed: return t.colors.danger;
    case LinkState::closed: break;
    }
    return t.colors.line;
}

} // namespace

TerminalSessionPtr phoneCurrentSession(const ShellNavState& nav, const std::vector<TerminalSessionPtr>& sessions)
{
    if (nav.target != NavTargetKind::session && !nav.lastSessionId) {
        return nullptr;
    }
    // The active id wins and there is no second try: with active "a" not in the list and last "b"
    // in it, the result is null, not "b".
    const std::optional<QString> id = nav.activeSessionId ? nav.activeSessionId : nav.lastSessionId;
    if (!id) {
        return nullptr;
    }
    for (const TerminalSessionPtr& session : sessions) {
        if (session->id() == *id) {
            return session;
        }
    }
    return nullptr;
}

PhoneNavEntry::PhoneNavEntry(PhoneTab tab, QWidget* parent) : QmInteractive(parent), tab_(tab)
{
    setObjectName(QStringLiteral("phone-nav-") + enumNameQ(tab));
    setIsButton(true);
    setSemanticLabel(label());
    setShowFocusRing(true);
}

QString PhoneNavEntry::label() const
{
    const AppLocalizations& l10n = kitL10n(this);
    switch (tab_) {
    case PhoneTab::sessions: return l10n.navSessions();
    case PhoneTab::parc: return l10n.navParc();
    case PhoneTab::vault: return l10n.navVault();
    case PhoneTab::settings: break;
    }
    return l10n.navSettings();
}

void PhoneNavEntry::setSignal(std::optional<LinkState> state)
{
    if (signal_ != state) {
        signal_ = state;
        update();
    }
}

QSize PhoneNavEntry::sizeHint() const
{
    return QSize(80, kEntryHeight);
}

void PhoneNavEntry::paintContent(QPainter& p, const QmInteractionState& state)
{
    const Qm t = qm(this);
    if (state.pressed) {
        p.fillRect(rect(), t.colors.pressed());
    } else if (state.hovered) {
        p.fillRect(rect(), t.colors.hover());
    }
    const bool selected = isSelected();
    const QColor color = selected ? t.colors.ink : t.colors.inkMuted;
    const QmTextStyle style = t.type.ui(11, std::nullopt, 1.2, selected ? 600 : 500);
    const int top = 7;
    tabIcon(tab_, selected).paint(p, QRectF((width() - kIconSide) / 2.0, top, kIconSide, kIconSide), color);
    // Icon from 7 to 29, label from 32, then a gap of 3 and a line of 2: the label's line height
    // may be at most 19 for the signal line to fit into the 56 of the entry.
    const double labelTop = top + kIconSide + 3;
    paintElidedText(p, QRectF(4, labelTop, width() - 8, style.lineHeightPx()), style, color, label(), Qt::AlignCenter);
    if (signal_ && *signal_ != LinkState::closed) {
        const double y = labelTop + style.lineHeightPx() + 3;
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(signalColor(t, *signal_));
        p.drawRoundedRect(QRectF((width() - kSignalWidth) / 2.0, y, kSignalWidth, 2), 1, 1);
    }
}

PhoneNav::PhoneNav(providers::ProviderContainer& container, QWidget* parent) : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("phone-nav"));
    for (PhoneTab tab : {PhoneTab::sessions, PhoneTab::parc, PhoneTab::vault, PhoneTab::settings}) {
        auto* entry = new PhoneNavEntry(tab, this);
        entry->setOnTap([this, tab] { container_.read(shellNavigationProvider)->setPhoneTab(tab); });
        entries_.append(entry);
    }
    nav_ = container_.listen(shellNavStateProvider, [this](const auto&, const auto&) { refresh(); });
    sessions_ = container_.listen(sessionsProvider, [this](const auto&, const auto&) { refresh(); });
    refresh();
}

PhoneNavEntry* PhoneNav::entry(PhoneTab tab) const
{
    for (PhoneNavEntry* e : entries_) {
        if (e->tab() == tab) {
            return e;
        }
    }
    return nullptr;
}

QSize PhoneNav::sizeHint() const
{
    return QSize(360, kEntryHeight + 1);
}

void PhoneNav::refresh()
{
    const ShellNavState nav = container_.read(shellNavStateProvider);
    // Focus in the bar follows the chosen tab, so that its ring never marks another one.
    auto* focused = qobject_cast<PhoneNavEntry*>(QApplication::focusWidget());
    const bool focusInBar = focused != nullptr && entries_.contains(focused);
    for (PhoneNavEntry* e : entries_) {
        e->setSelected(e->tab() == nav.phoneTab);
        if (focusInBar && e != focused && e->tab() == nav.phoneTab) {
            e->setFocus(Qt::OtherFocusReason);
        }
    }
    TerminalSessionPtr next = phoneCurrentSession(nav, container_.read(sessionsProvider));
    // Compares session objects, so a change of tab alone keeps the link subscription. A new
    // session replaces it, and no session leaves an empty one.
    if (next != current_) {
        current_ = next;
        link_ = current_ ? current_->link().subscribe([this](const LinkStatus&) { followLink(); }) : Subscription();
    }
    // Runs even when the session stayed the same, since the subscription reports later changes and
    // the first state has to be read here.
    followLink();
}

void PhoneNav::followLink()
{
    entry(PhoneTab::sessions)->setSignal(current_ ? std::optional(current_->link().value().state) : std::nullopt);
}

void PhoneNav::resizeEvent(QResizeEvent*)
{
    setFixedHeight(kEntryHeight + 1);
    const int n = static_cast<int>(entries_.size());
    // Both edges come from the same formula, so rounding leaves no gap: a width of 361 gives edges
    // at 0, 90, 180, 270 and 361, the last entry being one wider. The entries start at 1 to leave
    // the top line visible.
    for (int i = 0; i < n; ++i) {
        const int left = width() * i / n;
        const int right = width() * (i + 1) / n;
        entries_[i]->setGeometry(left, 1, right - left, kEntryHeight);
    }
}

void PhoneNav::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const Qm t = qm(this);
    p.fillRect(rect(), t.colors.surface);
    p.fillRect(QRect(0, 0, width(), 1), t.colors.line);
}

} // namespace qm
