/*
 * Shows a pop-up menu inside the window and draws the select box that displays a current choice.
 * openQmMenu works out the panel the menu should stay in and creates a QmMenuRoute, which puts a
 * QmMenuList on a surface, places it and gives it the keyboard. The list turns a click, a key or
 * an assistive press into picked(index), and the route closes with that index as its result.
 * Indexes count separators too, which are the empty optionals in the entry list. Measuring and
 * painting repeat the same insets, gaps and icon sizes, so a change to one must be made in the
 * other.
 */
#include "ui/kit/qm_menu.h"

#include "ui/kit/qm.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_panels.h"

#include <QKeyEvent>
#include <QPainter>

#include <cmath>

namespace qm {
namespace {

constexpr int insetX = 12;
// Both limits are whole multiples of widthStep, 2 and 5 times 56, so a clamped width still lies on
// a step.
constexpr int minMenuWidth = 112;
constexpr int maxMenuWidth = 280;
constexpr int widthStep = 56;
constexpr int screenPadding = 8;

// The detail style also serves the shortcut. Sizing and painting both take their styles from
// stylesFor, so text is drawn in the font it was measured with.
struct EntryStyles {
    QmTextStyle label;
    QmTextStyle detail;
};

EntryStyles stylesFor(const Qm& t)
{
    return {t.type.ui(t.type.sizeBase()), t.type.monoStyle(t.type.sizeSm(), t.colors.inkMuted)};
}

// An entry with an icon colour of its own gets the smaller icon. The select box uses this too, so
// the chosen entry looks the same there as in the menu.
int iconSideOf(const QmMenuEntry& e)
{
    return e.iconColor ? 10 : 16;
}

} // namespace

// --- list ---

QmMenuList::QmMenuList(QList<std::optional<QmMenuEntry>> entries, QWidget* parent)
    : QWidget(parent), entries_(std::move(entries))
{
    // Without tracking, Qt reports moves only while a button is held, and the highlight would not
    // follow a hovering pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setObjectName(QStringLiteral("qm-menu"));
    installAccessibleItemsFactory();
}

QmAccessibleItem QmMenuList::accessibleItem(int index) const
{
    QmAccessibleItem item;
    // An index out of range yields an empty optional here, so it is described as a separator with
    // an empty rectangle rather than read past the list.
    const auto& e = entries_.value(index);
    item.rect = entryRect(index);
    if (!e) {
        item.role = QAccessible::Separator;
        item.pressable = false;
        return item;
    }
    item.role = QAccessible::MenuItem;
    item.name = e->label;
    item.description = e->detail.value_or(QString());
    item.focused = index == highlighted_;
    return item;
}

// Takes the same way out as a click. Separators and indexes out of range do nothing.
void QmMenuList::pressAccessibleItem(int index)
{
    if (index >= 0 && index < entries_.size() && entries_[index]) {
        Q_EMIT picked(index);
    }
}

int QmMenuList::entryHeight() const
{
    return qm(this).touch() ? 52 : 36;
}

// Adds up the heights above the entry, since separators and entries differ in height. For entry,
// separator, entry with a mouse, the last one starts at verticalPadding + 36 + separatorHeight. An
// index out of range gives an empty rectangle.
QRect QmMenuList::entryRect(int index) const
{
    int y = verticalPadding;
    for (int i = 0; i < entries_.size(); ++i) {
        const int h = entries_[i] ? entryHeight() : separatorHeight;
        if (i == index) {
            return {0, y, width(), h};
        }
        y += h;
    }
    return {};
}

QSize QmMenuList::sizeHint() const
{
    const Qm t = qm(this);
    const EntryStyles s = stylesFor(t);
    int natural = 0;
    int h = 2 * verticalPadding;
    for (const auto& e : entries_) {
        if (!e) {
            h += separatorHeight;
            continue;
        }
        h += entryHeight();
        int w = 2 * insetX;
        if (!e->icon.isNull()) {
            w += iconSideOf(*e) + 8;
        }
        if (e->detail) {
            // Label and detail share the free width 3:2, so each must fit its own share.
            const double share = std::max(textWidth(s.label, e->label) / 3.0, textWidth(s.detail, *e->detail) / 2.0);
            // A label of 90 and a detail of 40 give shares of 30 and 20; the larger one times 5
            // reserves 150, of which the label's three fifths are 90 and the detail's two fifths
            // 60. Adding the plain widths, 130, would leave the label only 78 and cut it.
            w += 12 + static_cast<int>(std::ceil(share * 5));
        } else {
            w += textWidth(s.label, e->label);
        }
        if (e->shortcut) {
            w += 12 + textWidth(s.detail, *e->shortcut);
        }
        natural = std::max(natural, w);
    }
    // Rounds up to the next step: 130 is 2.3 steps, so it becomes 168. A natural width of 300
    // becomes 336 and is then held to 280, where paintEvent elides what does not fit.
    const int stepped = static_cast<int>(std::ceil(natural / double(widthStep))) * widthStep;
    return {std::clamp(stepped, minMenuWidth, maxMenuWidth), h};
}

void QmMenuList::paintEvent(QPaintEvent*)
{
    const Qm t = qm(this);
    const EntryStyles s = stylesFor(t);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < entries_.size(); ++i) {
        const QRect r = entryRect(i);
        const auto& e = entries_[i];
        if (!e) {
            p.fillRect(QRect(0, r.center().y(), width(), 1), t.colors.line);
            continue;
        }
        if (i == highlighted_) {
            p.fillRect(r, t.colors.hover());
        }
        qreal x = r.left() + insetX;
        // QRect::right() is the last pixel inside, one less than the edge, hence the 1. In a list
        // 224 wide the content ends at 212.
        const qreal right = r.right() + 1 - insetX;
        if (!e->icon.isNull()) {
            const int side = iconSideOf(*e);
            // Danger overrides the entry's own colour, which in turn overrides the muted default.
            const QColor color = e->danger ? t.colors.danger : e->iconColor ? *e->iconColor : t.colors.inkMuted;
            e->icon.paint(p, QRectF(x, r.top() + (r.height() - side) / 2.0, side, side), color);
            x += side + 8;
        }
        qreal end = right;
        // The shortcut is placed first, from the right, at its full width; label and detail divide
        // what remains.
        if (e->shortcut) {
            const int w = textWidth(s.detail, *e->shortcut);
            paintElidedText(p, QRectF(end - w, r.top(), w + 1, r.height()), s.detail, s.detail.color, *e->shortcut,
                            Qt::AlignRight | Qt::AlignVCenter);
            end -= w + 12;
        }
        const qreal free = std::max<qreal>(0, end - x);
        const qreal labelWidth = e->detail ? free - 12 : free;
        // Must keep the 3:2 split that sizeHint reserved. In a list 224 wide without icon or
        // shortcut, free is 200; less the gap of 12 that leaves 188, so the label gets 112.8 and
        // the detail 75.2.
        const qreal labelShare = e->detail ? labelWidth * 3 / 5 : labelWidth;
        paintElidedText(p, QRectF(x, r.top(), labelShare, r.height()), s.label,
                        e->danger ? t.colors.danger : t.colors.ink, e->label, Qt::AlignLeft | Qt::AlignVCenter);
        if (e->detail) {
            const qreal dx = x + labelShare + 12;
            paintElidedText(p, QRectF(dx, r.top(), end - dx, r.height()), s.detail, s.detail.color, *e->detail,
                            Qt::AlignRight | Qt::AlignVCenter);
        }
    }
}

// Returns -1 over a separator or the padding. As moveHighlight skips separators too, highlighted_
// is either -1 or a real entry, and the key handler can emit it without checking.
int QmMenuList::entryAt(const QPoint& pos) const
{
    for (int i = 0; i < entries_.size(); ++i) {
        if (entries_[i] && entryRect(i).contains(pos)) {
            return i;
        }
    }
    return -1;
}

void QmMenuList::mouseMoveEvent(QMouseEvent* event)
{
    const int at = entryAt(event->position().toPoint());
    if (at != highlighted_) {
        highlighted_ = at;
        update();
    }
}

void QmMenuList::mousePressEvent(QMouseEvent* event)
{
    // An ignored mouse event travels on to the parent widget; accepting it keeps presses on
    // separators and padding within the menu.
    event->accept();
}

void QmMenuList::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // The entry under the pointer at release counts, not the one pressed. Dragging to another
    // entry picks that one, and releasing on a separator or outside picks nothing.
    const int at = entryAt(event->position().toPoint());
    if (at >= 0) {
        Q_EMIT picked(at);
    }
}

void QmMenuList::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // Pointer and keyboard share this one highlight, so after the pointer leaves, Down starts
    // again at the first entry and Up at the last.
    highlighted_ = -1;
    update();
}

// Steps to the next real entry and wraps at both ends. With nothing highlighted it enters from the
// end that suits the direction. In a list of entry, separator, entry, a step down from 0 passes 1
// and stops at 2, and the next one gives (2 + 1 + 3) % 3 = 0. The loop makes at most n tries, so a
// list of separators alone ends with the highlight unchanged.
void QmMenuList::moveHighlight(int step)
{
    const int n = static_cast<int>(entries_.size());
    if (n == 0) {
        return;
    }
    int i = highlighted_;
    for (int tries = 0; tries < n; ++tries) {
        // Adding n keeps the remainder from going negative: up from 0 in a list of 4 gives (0 - 1
        // + 4) % 4 = 3.
        i = i < 0 ? (step > 0 ? 0 : n - 1) : (i + step + n) % n;
        if (entries_[i]) {
            highlighted_ = i;
            update();
            // Only keyboard moves are announced; hovering changes the highlight silently.
            notifyAccessibleItemFocus(this, i);
            return;
        }
    }
}

void QmMenuList::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Down:
        moveHighlight(1);
        break;
    case Qt::Key_Up:
        moveHighlight(-1);
        break;
    case Qt::Key_Home:
        // Forgetting the highlight makes moveHighlight enter from the top, which also skips a
        // leading separator. End does the same from the bottom.
        highlighted_ = -1;
        moveHighlight(1);
        break;
    case Qt::Key_End:
        highlighted_ = -1;
        moveHighlight(-1);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // A key held down sends repeated presses; these are swallowed without picking.
        if (highlighted_ >= 0 && !event->isAutoRepeat()) {
            Q_EMIT picked(highlighted_);
        }
        break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        moveHighlight(event->key() == Qt::Key_Tab ? 1 : -1);
        break;
    default:
        // Escape and the rest go to the route.
        QWidget::keyPressEvent(event);
        // Leaves before the accept below, because an accepted key event would not reach the
        // parent.
        return;
    }
    event->accept();
}

// --- route ---

QmMenuRoute::QmMenuRoute(QWidget* window, QList<std::optional<QmMenuEntry>> entries, QPoint globalPosition,
                         QRect bounds, QRect box)
    : QmRoute(window, true, Qt::transparent, qm(window).motion.duration(transitionMs)),
      anchor_(window->mapFromGlobal(globalPosition)), bounds_(bounds),
      box_(box.isValid() ? QRect(window->mapFromGlobal(box.topLeft()), box.size()) : QRect())
{
    list_ = new QmMenuList(std::move(entries));
    // The picked index becomes the route's result.
    connect(list_, &QmMenuList::picked, this, [this](int index) { pop(index); });
    open(new QmRouteSurface(list_, 10, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge, true, this));
    // The list needs the focus for its arrow keys to work at once; keys it does not use travel up
    // from it to the route.
    list_->setFocus(Qt::PopupFocusReason);
}

// Works in the window's coordinates: the constructor maps the anchor and the box from global ones,
// while bounds must arrive already mapped. Without a box the menu opens toward the roomier side:
// between edges 8 and 792, an anchor at 700 has 692 to its left and 92 to its right, so a menu 224
// wide starts at 476. The argument is unused, so the place does not depend on it.
QRect QmMenuRoute::surfaceGeometry(double) const
{
    const QSize hint = surface()->sizeHint();
    const QRect window = rect().adjusted(screenPadding, screenPadding, -screenPadding, -screenPadding);
    // A drop-down is at least as wide as its box, so its entries read as they do in the box.
    const int wanted = box_.isValid() ? std::max(hint.width(), box_.width()) : hint.width();
    const int w = std::min(wanted, std::max(0, window.width()));
    const int h = std::min(hint.height(), std::max(0, window.height()));
    // The panel where the menu fits in it, along each axis on its own; else the window.
    const QRect panel = bounds_.intersected(window);
    // A menu of 224 by 260 in a panel of 300 by 200 is kept within the panel across, but may use
    // the whole window down.
    const bool fitsAcross = !panel.isEmpty() && w <= panel.width();
    const bool fitsDown = !panel.isEmpty() && h <= panel.height();
    const int left = fitsAcross ? panel.left() : window.left();
    const int right = fitsAcross ? panel.left() + panel.width() : window.left() + window.width();
    const int top = fitsDown ? panel.top() : window.top();
    const int bottom = fitsDown ? panel.top() + panel.height() : window.top() + window.height();
    // Opens to the side of the anchor with more room (a drop-down: from its start), then stays inside.
    int x = !box_.isValid() && anchor_.x() - left > right - anchor_.x() ? anchor_.x() - w : anchor_.x();
    int y = anchor_.y();
    // A drop-down without room below opens above its box rather than over it.
    if (box_.isValid() && y + h > bottom && box_.top() - 2 - top >= h) {
        // Leaves a gap of 2 pixels. With the box top at 560 and a height of 116, the menu starts
        // at 442. If there is too little room above as well, this is skipped and the clamp below
        // slides the menu up, even over the box.
        y = box_.top() - 2 - h;
    }
    // std::clamp requires its upper bound not to be below the lower one; the inner max guarantees
    // that, and the left and top edges win if space runs out.
    x = std::clamp(x, left, std::max(left, right - w));
    y = std::clamp(y, top, std::max(top, bottom - h));
    return {x, y, w, h};
}

// Climbs from the widget itself to the nearest inspector or route surface, stopping at the window
// if there is none. Only a null widget gives an empty rectangle, since a widget without a parent
// is a window.
QRect qmPanelGlobalRect(const QWidget* widget)
{
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        const bool panel = qobject_cast<const QmInspector*>(w) != nullptr || qobject_cast<const QmRouteSurface*>(w) != nullptr;
        if (panel || w->isWindow()) {
            return {w->mapToGlobal(QPoint(0, 0)), w->size()};
        }
    }
    return {};
}

// Returns null without a context, so callers must check before using the route. The position and
// the box are in global coordinates.
QmMenuRoute* openQmMenu(QWidget* context, QList<std::optional<QmMenuEntry>> entries, QPoint globalPosition,
                        QRect box)
{
    if (context == nullptr || context->window() == nullptr) {
        return nullptr;
    }
    QWidget* window = context->window();
    const QRect panel = qmPanelGlobalRect(context);
    const QRect bounds(window->mapFromGlobal(panel.topLeft()), panel.size());
    auto* route = new QmMenuRoute(window, std::move(entries), globalPosition, bounds, box);
    // Read as the menu of what it was opened from: the dropdown, the row, else plain actions.
    QString name = context->accessibleName();
    // A context that describes its rows, as QmMenuList does, gives the menu the name of its
    // focused row in place of its own. If that name is empty, the general one below is used.
    if (const auto* source = dynamic_cast<const QmAccessibleItemSource*>(context)) {
        for (int i = 0; i < source->accessibleItemCount(); ++i) {
            if (const QmAccessibleItem item = source->accessibleItem(i); item.focused) {
                name = item.name;
                break;
            }
        }
    }
    route->list()->setAccessibleName(name.isEmpty() ? kitL10n(context).commandGroupActions() : name);
    return route;
}

// --- select ---

QmSelectBase::QmSelectBase(bool small, QWidget* parent) : QmInteractive(parent), small_(small)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Run once here so that even a select without entries has its role, name and tap action; the
    // setters for text, entries and enabling run it again.
    refresh();
}

void QmSelectBase::setPlaceholder(const QString& placeholder)
{
    placeholder_ = placeholder;
    refresh();
}

void QmSelectBase::setLabel(const QString& label)
{
    label_ = label;
    refresh();
}

void QmSelectBase::setSelectEnabled(bool enabled)
{
    enabled_ = enabled;
    refresh();
}

void QmSelectBase::setMono(bool mono)
{
    mono_ = mono;
    update();
}

void QmSelectBase::setSmall(bool small)
{
    small_ = small;
    updateGeometry();
    update();
}

// A negative current means nothing is chosen and shows the placeholder. Any other value must be an
// index into entries, because paintContent reads the entry at that position.
void QmSelectBase::setEntries(QList<QmMenuEntry> entries, int current)
{
    entries_ = std::move(entries);
    current_ = current;
    refresh();
}

QString QmSelectBase::shownText() const
{
    if (current_ >= 0 && current_ < entries_.size()) {
        return entries_[current_].label;
    }
    return placeholder_;
}

QColor QmSelectBase::textColor() const
{
    const QmColors c = qm(this).colors;
    if (!enabled_) {
        return withAlpha(c.inkMuted, 0.55);
    }
    return current_ >= 0 ? c.ink : c.inkMuted;
}

// Passes the select's own fields on to the base class. Call it after changing the label,
// placeholder, entries or enabled flag, or assistive technology keeps the old name and value. With
// a label set, that is the name and the choice is only the value; without one the shown text
// serves as both.
void QmSelectBase::refresh()
{
    setAnnouncedRole(QAccessible::ComboBox);
    setSemanticLabel(label_.isEmpty() ? shownText() : label_);
    setAnnouncedValue(shownText());
    // Disabling works by taking the tap action away: a surface with no callback accepts neither
    // focus nor clicks.
    setOnTap(enabled_ ? Callback([this] {
        // Escape from the menu gives the keyboard back here.
        setFocus(Qt::PopupFocusReason);
        open();
    })
                      : Callback{});
    update();
}

QSize QmSelectBase::sizeHint() const
{
    const Qm t = qm(this);
    const int h = small_ ? t.space.controlSmall() : t.space.control();
    const QmTextStyle style = mono_ ? t.type.monoStyle(t.type.sizeBase()) : t.type.ui(t.type.sizeBase());
    int textW = textWidth(style, placeholder_);
    // Measures every entry, not just the current one, so the hint stays the same whichever is
    // chosen.
    for (const QmMenuEntry& e : entries_) {
        textW = std::max(textW, textWidth(style, e.label) + (e.icon.isNull() ? 0 : iconSideOf(e) + 8));
    }
    // Left inset, text, gap, chevron and right inset, as paintContent lays them out. A widest text
    // of 100 gives 144; there the chevron starts at 120 and the text keeps 144 - 8 - 16 - 8 - 12 =
    // 100.
    return {12 + textW + 8 + 16 + 8, h};
}

void QmSelectBase::paintContent(QPainter& p, const QmInteractionState& state)
{
    const Qm t = qm(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(state.hovered && enabled_ ? lerpColor(t.colors.lineStrong(), t.colors.ink, 0.25)
                                            : t.colors.lineStrong(),
                  1));
    p.setBrush(enabled_ ? t.colors.surface : t.colors.background);
    // A pen 1 wide straddles its path, so insetting by half a pixel puts the outline on whole
    // pixels. The radius of 5.5 makes the outer edge 6, the default radius of the focus ring.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5.5, 5.5);

    qreal x = 12;
    const qreal right = width() - 8;
    if (current_ >= 0 && !entries_[current_].icon.isNull()) {
        const QmMenuEntry& e = entries_[current_];
        const int side = iconSideOf(e);
        e.icon.paint(p, QRectF(x, (height() - side) / 2.0, side, side), e.iconColor ? *e.iconColor : t.colors.inkMuted);
        x += side + 8;
    }
    const QmTextStyle style = mono_ ? t.type.monoStyle(t.type.sizeBase()) : t.type.ui(t.type.sizeBase());
    paintElidedText(p, QRectF(x, 0, std::max<qreal>(0, right - 16 - 8 - x), height()), style, textColor(),
                    shownText(), Qt::AlignLeft | Qt::AlignVCenter);
    const QColor chevron = enabled_ ? t.colors.inkMuted : withAlpha(t.colors.inkMuted, 0.55);
    QmIcons::chevronUpDown().paint(p, QRectF(right - 16, (height() - 16) / 2.0, 16, 16), chevron);
}

} // namespace qm
