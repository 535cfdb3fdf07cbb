/*
 * Draws text, icon and link buttons, and arranges widgets so that they wrap or stack when room
 * runs out. The text and icon buttons turn the interaction state handed to their paint method into
 * colours, while the link button asks for the state itself to decide on its underline. Size hints
 * and painting use the same paddings and gaps, so a number changed in one must be changed in the
 * other. Both layouts run one routine for measuring and for placing, switched by a flag, which
 * keeps the height they report equal to the height they fill. The action row hands its actions to
 * the wrap layout's routine once it is stacked.
 */
#include "ui/kit/qm_button.h"

#include "ui/kit/qm.h"
#include "ui/kit/qm_kit.h"

#include <QPainter>

namespace qm {

QString toString(QmButtonVariant variant)
{
    return QStringLiteral("QmButtonVariant.") + enumNameQ(variant);
}

// --- QmButton ---

QmButton::QmButton(const QString& label, QmButtonVariant variant, QWidget* parent)
    : QmInteractive(parent), label_(label), variant_(variant)
{
    // Applies the label, size policy and tap handler right away, so a button that never sees a
    // setter is complete.
    refresh();
}

void QmButton::setLabel(const QString& label)
{
    label_ = label;
    refresh();
}

void QmButton::setOnPressed(Callback onPressed)
{
    onPressed_ = std::move(onPressed);
    refresh();
}

// The variant affects colours only, never the height or the text width, so a repaint is enough and
// the layout is left alone.
void QmButton::setVariant(QmButtonVariant variant)
{
    variant_ = variant;
    update();
}

void QmButton::setIcon(QmIcon icon)
{
    icon_ = std::move(icon);
    refresh();
}

void QmButton::setSmall(bool small)
{
    small_ = small;
    refresh();
}

void QmButton::setBusy(bool busy)
{
    busy_ = busy;
    refresh();
}

void QmButton::setExpand(bool expand)
{
    expand_ = expand;
    refresh();
}

// The ellipsis is for the eye only and makes the button wider, which is why the busy setter goes
// through refresh() and its geometry update.
QString QmButton::shownText() const
{
    return busy_ ? label_ + QStringLiteral("…") : label_;
}

// Brings the base class and the layout in line with the fields. A setter must store its value
// before calling this, because the handler, the label and the size policy are all derived from the
// fields here.
void QmButton::refresh()
{
    // An empty callback takes the handler away while there is no action, so a stored onPressed_
    // survives and comes back at a later refresh.
    setOnTap(hasAction() ? onPressed_ : Callback{});
    // The plain label, not shownText(): the spoken name stays the same while the button is busy.
    setSemanticLabel(label_);
    // Maximum lets a layout squeeze the button below its size hint, down to minimumSizeHint(), but
    // not stretch it; Expanding lets it take spare width too.
    setSizePolicy(expand_ ? QSizePolicy::Expanding : QSizePolicy::Maximum, QSizePolicy::Fixed);
    updateGeometry();
    update();
}

int QmButton::controlHeight() const
{
    const QmSpace space = qm(this).space;
    return small_ ? space.controlSmall() : space.control();
}

// Picks colours by variant and state first, then overrides them for a disabled button. A border
// that is never assigned stays an invalid colour, and that is how paintContent() knows to draw
// none.
QmButton::Colors QmButton::colorsFor(const QmInteractionState& state) const
{
    const QmColors c = qm(this).colors;
    const bool enabled = isEnabledButton();
    Colors out;
    switch (variant_) {
    case QmButtonVariant::primary:
        out.text = c.onAccent;
        out.fill = state.pressed   ? lerpColor(c.accent, c.background, 0.18)
                   : state.hovered ? lerpColor(c.accent, c.background, 0.08)
                                   : c.accent;
        break;
    case QmButtonVariant::secondary:
    case QmButtonVariant::ghost:
        out.text = c.ink;
        out.fill = state.pressed ? c.pressed() : state.hovered ? c.hover() : QColor(Qt::transparent);
        if (variant_ == QmButtonVariant::secondary) {
            out.border = c.lineStrong();
        }
        break;
    case QmButtonVariant::danger:
        out.text = c.danger;
        out.fill = state.pressed   ? withAlpha(c.danger, 0.18)
                   : state.hovered ? withAlpha(c.danger, 0.10)
                                   : QColor(Qt::transparent);
        out.border = withAlpha(c.danger, 0.60);
        break;
    }
    // Runs after the switch so that it wins over the variant's colours. Only the primary variant
    // has its fill replaced here, since its resting fill is opaque accent; the others keep the
    // fill chosen above.
    if (!enabled) {
        if (variant_ == QmButtonVariant::primary) {
            out.text = withAlpha(c.onAccent, 0.60);
            out.fill = withAlpha(c.accent, 0.45);
        } else {
            out.text = c.inkDisabled();
        }
        // Dims a border only where the variant has one; setting it unconditionally would give the
        // primary and ghost variants an outline.
        if (out.border.isValid()) {
            out.border = c.line;
        }
    }
    return out;
}

QSize QmButton::sizeHint() const
{
    const Qm t = qm(this);
    const int h = controlHeight();
    const QmTextStyle style = small_ ? t.type.smallStrong() : t.type.bodyStrong();
    // A small button with an icon and text 40 wide asks for 2 * 10 + 40 + 14 + 6 = 80.
    int w = 2 * (small_ ? 10 : 12) + textWidth(style, shownText());
    if (!icon_.isNull()) {
        w += (small_ ? 14 : 16) + 6;
    }
    // A very short label still gives a button at least as wide as it is high.
    return {std::max(w, h), h};
}

// A square of the control height is the floor; between it and the size hint the text is elided.
QSize QmButton::minimumSizeHint() const
{
    const int h = controlHeight();
    return {h, h};
}

void QmButton::paintContent(QPainter& p, const QmInteractionState& state)
{
    const Qm t = qm(this);
    const Colors colors = colorsFor(state);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    if (colors.border.isValid()) {
        p.setPen(QPen(colors.border, 1));
        p.setBrush(colors.fill);
        // A pen 1 wide is centred on its path, so the path is inset by half a pixel to keep the
        // stroke inside the widget. The radius shrinks by the same half, which leaves the outer
        // corner at 6 as in the borderless case.
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 5.5, 5.5);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(colors.fill);
        p.drawRoundedRect(box, 6, 6);
    }

    const int pad = small_ ? 10 : 12;
    const int iconSide = small_ ? 14 : 16;
    const QmTextStyle style = small_ ? t.type.smallStrong() : t.type.bodyStrong();
    const int iconPart = icon_.isNull() ? 0 : iconSide + 6;
    // Clamped at zero because a button squeezed to its minimum may have less room than the padding
    // and icon need.
    const int available = std::max(0, width() - 2 * pad - iconPart);
    const int textW = std::min(textWidth(style, shownText()), available);
    // Icon and text are centred as one group. At width 100 with an icon and text 40 wide, the
    // group is 22 + 40 = 62, so the icon starts at 19 and the text at 41.
    const qreal left = (width() - (iconPart + textW)) / 2.0;
    if (!icon_.isNull()) {
        icon_.paint(p, QRectF(left, (height() - iconSide) / 2.0, iconSide, iconSide), colors.text);
    }
    paintElidedText(p, QRectF(left + iconPart, 0, textW + 1, height()), style, colors.text,
                    shownText(), Qt::AlignLeft | Qt::AlignVCenter);
}

// --- QmIconButton ---

QmIconButton::QmIconButton(QmIcon icon, const QString& tooltip, QWidget* parent)
    : QmInteractive(parent), icon_(std::move(icon))
{
    setIconTooltip(tooltip);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void QmIconButton::setIcon(QmIcon icon)
{
    icon_ = std::move(icon);
    update();
}

void QmIconButton::setOnPressed(Callback onPressed)
{
    // Must be read before the move below, which leaves the callback in an unspecified state.
    // iconColor() uses the flag to grey the icon.
    hasAction_ = static_cast<bool>(onPressed);
    setOnTap(std::move(onPressed));
}

void QmIconButton::setSize(std::optional<int> size)
{
    size_ = size;
    updateGeometry();
    update();
}

// The button's side does not depend on the icon's, so no new geometry is needed.
void QmIconButton::setIconSize(std::optional<int> size)
{
    iconSize_ = size;
    update();
}

void QmIconButton::setDanger(bool danger)
{
    danger_ = danger;
    update();
}

void QmIconButton::setIconTooltip(const QString& tooltip)
{
    setTooltip(tooltip);
    setSemanticLabel(tooltip);
}

int QmIconButton::side() const
{
    return size_.value_or(qm(this).space.control());
}

int QmIconButton::iconSide() const
{
    return iconSize_.value_or(qm(this).touch() ? 20 : 17);
}

// The first match wins: a button without an action looks disabled even when it is marked as
// dangerous, and a dangerous one keeps its colour whether or not it is hovered or selected.
QColor QmIconButton::iconColor(const QmInteractionState& state) const
{
    const QmColors c = qm(this).colors;
    if (!hasAction_ || !isSurfaceSwitchedOn()) {
        return c.inkDisabled();
    }
    if (danger_) {
        return c.danger;
    }
    return isSelected() || state.hovered ? c.ink : c.inkMuted;
}

// Selection comes first, so a selected button does not change its fill under the pointer or while
// pressed.
QColor QmIconButton::fill(const QmInteractionState& state) const
{
    const QmColors c = qm(this).colors;
    if (isSelected()) {
        return c.selection();
    }
    if (state.pressed) {
        return c.pressed();
    }
    if (state.hovered) {
        return c.hover();
    }
    return Qt::transparent;
}

QSize QmIconButton::sizeHint() const
{
    return {side(), side()};
}

void QmIconButton::paintContent(QPainter& p, const QmInteractionState& state)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill(state));
    p.drawRoundedRect(QRectF(rect()), 6, 6);
    const qreal s = iconSide();
    icon_.paint(p, QRectF((width() - s) / 2.0, (height() - s) / 2.0, s, s), iconColor(state));
}

// --- QmLinkButton ---

QmLinkButton::QmLinkButton(const QString& label, QWidget* parent) : QmInteractive(parent), label_(label)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A link is read by its text.
    setSemanticLabel(label);
}

void QmLinkButton::setLabel(const QString& label)
{
    label_ = label;
    setSemanticLabel(label);
    updateGeometry();
    update();
}

void QmLinkButton::setOnPressed(Callback onPressed)
{
    setOnTap(std::move(onPressed));
}

void QmLinkButton::setMuted(bool muted)
{
    muted_ = muted;
    update();
}

bool QmLinkButton::isUnderlined() const
{
    const QmInteractionState s = interactionState();
    return s.hovered || s.focused;
}

QSize QmLinkButton::sizeHint() const
{
    const QmType type = qm(this).type;
    const QmTextStyle style = muted_ ? type.smallMuted() : type.small();
    // The extra 4 and 8 are the margins of 2 at each side and 4 above and below that
    // paintContent() takes off again.
    return {textWidth(style, label_) + 4, static_cast<int>(std::ceil(style.lineHeightPx())) + 8};
}

void QmLinkButton::paintContent(QPainter& p, const QmInteractionState&)
{
    const Qm t = qm(this);
    // The font draws no underline of its own: the one underline is drawn below, in `ink`.
    const QmTextStyle style = muted_ ? t.type.smallMuted() : t.type.small();
    paintElidedText(p, QRectF(rect()).adjusted(2, 4, -2, -4), style, style.color, label_,
                    Qt::AlignLeft | Qt::AlignVCenter);
    if (isUnderlined()) {
        // The underline is in `ink` whatever the text colour.
        const QFontMetricsF m(style.font);
        // The text is centred vertically, so its baseline lies at (height + ascent - descent) / 2:
        // with height 24, ascent 12 and descent 4 that is 16. The font's underline offset is
        // counted from there.
        const qreal y = (height() + m.ascent() - m.descent()) / 2.0 + m.underlinePos();
        p.setPen(QPen(t.colors.ink, std::max<qreal>(1.0, m.lineWidth())));
        // Stops at the text's right margin when the label is wider than the button and gets
        // elided.
        p.drawLine(QPointF(2, y), QPointF(2 + std::min<qreal>(m.horizontalAdvance(label_), width() - 4), y));
    }
}

// --- QmWrapLayout ---

namespace {

// A size hint may be smaller than the item's minimum, so the larger of the two counts in each
// direction.
QSize itemSize(QLayoutItem* item)
{
    return item->sizeHint().expandedTo(item->minimumSize());
}

int itemHeight(QLayoutItem* item, int width)
{
    return item->hasHeightForWidth() ? item->heightForWidth(width) : itemSize(item).height();
}

} // namespace

QmWrapLayout::QmWrapLayout(QWidget* parent, int spacing, Qt::Alignment align)
    : QLayout(parent), gap_(spacing), align_(align)
{
    setContentsMargins(0, 0, 0, 0);
}

QmWrapLayout::~QmWrapLayout()
{
    // A layout owns its items, though not the widgets inside them, which belong to their parent
    // widget.
    qDeleteAll(items_);
}

void QmWrapLayout::addItem(QLayoutItem* item)
{
    items_.append(item);
}

// The caller takes ownership of the item. Null for an index out of range is what ends the usual
// loop that empties a layout.
QLayoutItem* QmWrapLayout::takeAt(int index)
{
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

// Fills lines greedily from the top and returns the height used, without a gap after the last
// line. The height of `rect` is not read, so callers may pass 0. Three items of 40 by 20 with
// spacing 8 in a width of 100 make a line of 88, then a second line, and return 20 + 8 + 20 = 48.
int QmWrapLayout::flow(const QList<QLayoutItem*>& items, const QRect& rect, int spacing,
                       Qt::Alignment align, bool apply)
{
    int y = rect.top();
    int total = 0;
    QList<QLayoutItem*> line;
    int lineWidth = 0;
    int lineHeight = 0;
    const auto finishLine = [&] {
        if (line.isEmpty()) {
            return;
        }
        if (apply) {
            // QRect::right() is the last column inside the rectangle, hence the 1: a line of 88 in
            // a rectangle from 0 with width 100 starts at 12.
            int x = align & Qt::AlignRight ? rect.right() + 1 - lineWidth : rect.left();
            for (QLayoutItem* item : line) {
                const QSize s = itemSize(item);
                const int top = align & Qt::AlignVCenter ? y + (lineHeight - s.height()) / 2 : y;
                item->setGeometry(QRect(QPoint(x, top), QSize(std::min(s.width(), rect.width()), s.height())));
                x += s.width() + spacing;
            }
        }
        total = y - rect.top() + lineHeight;
        y += lineHeight + spacing;
        line.clear();
        lineWidth = 0;
        lineHeight = 0;
    };
    for (QLayoutItem* item : items) {
        // Hidden widgets make empty items; skipping them leaves neither a hole nor a doubled gap.
        if (item->isEmpty()) {
            continue;
        }
        const QSize s = itemSize(item);
        const int extra = line.isEmpty() ? s.width() : spacing + s.width();
        // The first item of a line is accepted however wide it is, so an oversized one gets a line
        // to itself.
        if (!line.isEmpty() && lineWidth + extra > rect.width()) {
            finishLine();
        }
        // Worked out afresh instead of using `extra`, because finishLine() may just have emptied
        // the line and then no gap is due.
        lineWidth += line.isEmpty() ? s.width() : spacing + s.width();
        lineHeight = std::max(lineHeight, s.height());
        line.append(item);
    }
    finishLine();
    return total;
}

int QmWrapLayout::heightForWidth(int width) const
{
    return flow(items_, QRect(0, 0, width, 0), gap_, align_, false);
}

// The size with everything on one line; narrower widths are answered by heightForWidth().
QSize QmWrapLayout::sizeHint() const
{
    int w = 0;
    int h = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) {
            continue;
        }
        const QSize s = itemSize(item);
        w += (w > 0 ? gap_ : 0) + s.width();
        h = std::max(h, s.height());
    }
    return {w, h};
}

QSize QmWrapLayout::minimumSize() const
{
    QSize out;
    for (QLayoutItem* item : items_) {
        // Lines can break between any two items, so the widest item alone sets the minimum width.
        out = out.expandedTo(item->minimumSize());
    }
    return out;
}

void QmWrapLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    flow(items_, rect, gap_, align_, true);
}

// --- QmActionRow ---

namespace {

// Puts one content item beside its actions, or above them when narrower than the breakpoint. The
// first item added is the content and the later ones are actions, so the order of adding matters.
class ActionRowLayout : public QLayout {
public:
    ActionRowLayout(QWidget* parent, int breakpoint, Qt::Alignment crossAxis)
        : QLayout(parent), breakpoint_(breakpoint), crossAxis_(crossAxis)
    {
        setContentsMargins(0, 0, 0, 0);
    }
    ~ActionRowLayout() override { qDeleteAll(items_); }

    void addItem(QLayoutItem* item) override { items_.append(item); }
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override
    {
        return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override
    {
        // At least the breakpoint, so the preferred size is the unstacked one. With breakpoint
        // 480, content 200 wide and actions taking 190, the hint is 480 rather than 390.
        const int w = std::max(breakpoint_, rowActionsWidth() + (items_.isEmpty() ? 0 : itemSize(items_[0]).width()));
        return {w, heightForWidth(w)};
    }
    // Zero lets the row be made narrower than its breakpoint; a minimum taken from the items could
    // keep it from ever stacking.
    QSize minimumSize() const override { return {0, 0}; }
    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        place(rect, true);
    }

    bool stacked(int width) const { return width < breakpoint_; }

private:
    QList<QLayoutItem*> actions() const { return items_.mid(1); }

    int rowActionsWidth() const
    {
        const QList<QLayoutItem*> list = actions();
        if (list.isEmpty()) {
            return 0;
        }
        // The 12 separates content from actions, and 8 separates the actions. Actions of 80 and 90
        // take 12 + 80 + 8 + 90 = 190.
        int w = 12;
        for (int i = 0; i < list.size(); ++i) {
            w += (i > 0 ? 8 : 0) + itemSize(list[i]).width();
        }
        return w;
    }

    // Returns the height needed at the rectangle's width and moves items only when `apply` is set;
    // the rectangle's height is not used, so measuring can pass 0.
    int place(const QRect& rect, bool apply) const
    {
        if (items_.isEmpty()) {
            return 0;
        }
        QLayoutItem* content = items_[0];
        const QList<QLayoutItem*> list = actions();
        if (!stacked(rect.width())) {
            // The actions keep their full width and the content gets what is left: 410 of 600 when
            // the actions take 190, with the first action then at 422 and the last ending at 600.
            const int contentWidth = std::max(0, rect.width() - rowActionsWidth());
            int h = itemHeight(content, contentWidth);
            for (QLayoutItem* a : list) {
                h = std::max(h, itemSize(a).height());
            }
            if (apply) {
                const auto top = [&](int itemH) {
                    return crossAxis_ & Qt::AlignVCenter ? rect.top() + (h - itemH) / 2 : rect.top();
                };
                const int ch = std::min(h, itemHeight(content, contentWidth));
                content->setGeometry(QRect(rect.left(), top(ch), contentWidth, ch));
                int x = rect.left() + contentWidth + 12;
                for (QLayoutItem* a : list) {
                    const QSize s = itemSize(a);
                    a->setGeometry(QRect(QPoint(x, top(s.height())), s));
                    x += s.width() + 8;
                }
            }
            return h;
        }
        const int ch = itemHeight(content, rect.width());
        if (apply) {
            content->setGeometry(QRect(rect.left(), rect.top(), rect.width(), ch));
        }
        if (list.isEmpty()) {
            return ch;
        }
        const QRect actionsRect(rect.left(), rect.top() + ch + 8, rect.width(), 0);
        // Actions that do not fit on one line wrap further, so their height has to come from the
        // flow. Content 40 high and one line of 32 give 40 + 8 + 32 = 80.
        return ch + 8 + QmWrapLayout::flow(list, actionsRect, 8, Qt::AlignRight, apply);
    }

    QList<QLayoutItem*> items_;
    int breakpoint_;
    Qt::Alignment crossAxis_;
};

} // namespace

QmActionRow::QmActionRow(QWidget* content, const QList<QWidget*>& actions, int breakpoint,
                         Qt::Alignment crossAxis, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new ActionRowLayout(this, breakpoint, crossAxis);
    // Must be added before the actions, since the layout treats its first item as the content.
    layout->addWidget(content);
    for (QWidget* action : actions) {
        layout->addWidget(action);
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Stacking and wrapping make the height depend on the width, and the policy tells the
    // surrounding layout so.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

bool QmActionRow::isStacked() const
{
    // The cast relies on the layout set in the constructor, so this widget must not be given
    // another one.
    return static_cast<ActionRowLayout*>(layout())->stacked(width());
}

} // namespace qm
