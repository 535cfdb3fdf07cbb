/*
 * Paints and drives a list of equal-height rows, and supplies the small widgets, text styles and
 * icons the tool views are put together from. The list keeps no row data: its owner sets a count
 * and callbacks, and painting, hit testing and scrolling are worked out from that count, the row
 * height, the padding and the scroll bar's value. Mouse, keyboard and accessibility presses share
 * one activation step. The current row and the anchor span the selection, with -1 meaning none.
 * Callbacks get any row below the count, so an owner whose data shrinks must lower the count
 * before the next paint.
 */
#include "ui/screens/browser/browser_devtools_parts.h"

#include "ui/kit/qm_button.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace qm::devview {

RowList::RowList(int rowHeight, QWidget* parent) : QAbstractScrollArea(parent), rowHeight_(rowHeight)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(rowHeight_);
    installAccessibleItemsFactory();
}

QmAccessibleItem RowList::accessibleItem(int index) const
{
    QmAccessibleItem item;
    item.name = rowText_ ? rowText_(index) : QString();
    // rowRect answers in viewport coordinates; adding the viewport's position turns them into
    // coordinates of the list widget.
    item.rect = rowRect(index).translated(viewport()->pos());
    item.focused = hasFocus() && index == current_;
    item.pressable = pressable_;
    return item;
}

// Takes the same route as a left click once the row is current, but leaves the selection's anchor
// where it was.
void RowList::pressAccessibleItem(int index)
{
    current_ = index;
    activate(index, Qt::LeftButton);
}

// Indexes past the new end are repaired before the next paint: the current row falls back to the
// last row, or to -1 in an empty list, while the anchor and the hovered row are dropped. With row
// 9 current, a new count of 4 makes row 3 current.
void RowList::setRowCount(int count)
{
    count_ = std::max(0, count);
    if (current_ >= count_) {
        current_ = count_ - 1;
    }
    if (anchor_ >= count_) {
        anchor_ = -1;
    }
    if (hovered_ >= count_) {
        hovered_ = -1;
    }
    updateScrollRange();
    viewport()->update();
}

void RowList::setPadding(int padding)
{
    padding_ = padding;
    updateScrollRange();
}

QRect RowList::rowRect(int row) const
{
    // With rows 26 high, no padding and the bar at 52, row 3 starts at 78 - 52 = 26. Rows out of
    // sight get a rectangle too, which keyPressEvent uses to see how far to scroll.
    return QRect(0, padding_ + row * rowHeight_ - verticalScrollBar()->value(), viewport()->width(), rowHeight_);
}

int RowList::maxScroll() const
{
    return verticalScrollBar()->maximum();
}

void RowList::scrollToOffset(int offset, bool animate)
{
    const int target = std::clamp(offset, 0, maxScroll());
    if (!animate || qm(this).motion.reduced) {
        verticalScrollBar()->setValue(target);
        return;
    }
    // Without a start value the animation sets out from wherever the bar stands, and it frees
    // itself once stopped.
    auto* animation = new QPropertyAnimation(verticalScrollBar(), "value", this);
    animation->setDuration(150);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void RowList::scrollToEnd()
{
    verticalScrollBar()->setValue(maxScroll());
}

void RowList::refresh()
{
    viewport()->update();
}

void RowList::updateScrollRange()
{
    // Ten rows of 26 with a padding of 4 make 268, so in a viewport 200 high the bar runs from 0
    // to 68. Content that fits gives a range of 0.
    const int content = count_ * rowHeight_ + 2 * padding_;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
}

int RowList::rowAt(QPoint viewportPos) const
{
    const int y = viewportPos.y() + verticalScrollBar()->value() - padding_;
    // Tested before the division, which rounds towards zero: a y of -3 in the top padding would
    // otherwise come out as row 0.
    if (y < 0) {
        return -1;
    }
    const int row = y / rowHeight_;
    return row < count_ ? row : -1;
}

void RowList::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    if (!painter_ || count_ == 0) {
        return;
    }
    // Negative while the top padding is in sight, hence the floor of 0 for the first row. With the
    // bar at 60, rows of 26, no padding and a viewport 100 high, rows 60 / 26 = 2 to 160 / 26 = 6
    // are drawn.
    const int top = verticalScrollBar()->value() - padding_;
    const int first = std::max(0, top / rowHeight_);
    const int last = std::min(count_ - 1, (top + viewport()->height()) / rowHeight_);
    const auto selected = selection();
    for (int row = first; row <= last; ++row) {
        const RowState state{hoverable_ && row == hovered_, hasFocus() && row == current_};
        if (selected && row >= selected->first && row <= selected->second) {
            // Laid down before the callback runs, so that the row's text ends up on top of the
            // tint.
            painter.fillRect(rowRect(row), withAlpha(qm(this).colors.accent, 0.14));
        }
        // The callback may change the pen, the font or the clip; restoring afterwards keeps that
        // out of the frame below and the next row.
        painter.save();
        painter_(painter, rowRect(row), row, state);
        painter.restore();
        if (state.current) {
            painter.setPen(QPen(qm(this).colors.accent, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(rowRect(row).adjusted(0, 0, -1, -1));
        }
    }
}

void RowList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void RowList::mouseMoveEvent(QMouseEvent* event)
{
    const int row = rowAt(event->position().toPoint());
    if (row != hovered_) {
        hovered_ = row;
        viewport()->setCursor(row >= 0 && pressable_ && hoverable_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
        viewport()->update();
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void RowList::leaveEvent(QEvent* event)
{
    hovered_ = -1;
    viewport()->update();
    QAbstractScrollArea::leaveEvent(event);
}

std::optional<std::pair<int, int>> RowList::selection() const
{
    if (!copyable_ || anchor_ < 0 || current_ < 0 || anchor_ >= count_ || current_ >= count_) {
        return std::nullopt;
    }
    return std::make_pair(std::min(anchor_, current_), std::max(anchor_, current_));
}

void RowList::mouseReleaseEvent(QMouseEvent* event)
{
    const int row = rowAt(event->position().toPoint());
    if (row >= 0) {
        // A plain click starts a new range here. With Shift the anchor stays and only the current
        // row moves, unless there is no anchor yet.
        if (copyable_ && (!(event->modifiers() & Qt::ShiftModifier) || anchor_ < 0)) {
            anchor_ = row;
        }
        current_ = row;
        viewport()->update();
        activate(row, event->button());
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void RowList::activate(int row, Qt::MouseButton button)
{
    if (!pressable_ || row < 0 || row >= count_) {
        return;
    }
    const QRect r = rowRect(row);
    // An empty rectangle, as in a viewport without width, gives a null point, so a receiver can
    // tell that no position is known.
    const QPoint corner = r.isEmpty() ? QPoint() : viewport()->mapToGlobal(r.bottomLeft());
    Q_EMIT activated(row, corner, button);
}

void RowList::keyPressEvent(QKeyEvent* event)
{
    if (count_ == 0) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    if (event->matches(QKeySequence::Copy) && copyable_) {
        // The shortcut is consumed even when nothing is selected.
        if (const auto rows = selection()) {
            Q_EMIT copyPressed(rows->first, rows->second);
        }
        return;
    }
    int next = current_;
    switch (event->key()) {
    // From -1, no current row, both Down and Up lead to row 0.
    case Qt::Key_Down: next = std::min(count_ - 1, current_ + 1); break;
    case Qt::Key_Up: next = std::max(0, current_ - 1); break;
    case Qt::Key_Home: next = 0; break;
    case Qt::Key_End: next = count_ - 1; break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        activate(std::max(0, current_), Qt::LeftButton);
        return;
    case Qt::Key_Menu:
        activate(std::max(0, current_), Qt::RightButton);
        return;
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    current_ = std::max(0, next);
    if (copyable_ && (!(event->modifiers() & Qt::ShiftModifier) || anchor_ < 0)) {
        anchor_ = current_;
    }
    const QRect r = rowRect(current_);
    // A top of -10 moves the bar back by 10. QRect's bottom is the last pixel inside, hence the
    // added 1: a row from 190 to 215 in a viewport 200 high moves the bar by 16 and then ends at
    // pixel 199.
    if (r.top() < 0) {
        verticalScrollBar()->setValue(verticalScrollBar()->value() + r.top());
    } else if (r.bottom() > viewport()->height()) {
        verticalScrollBar()->setValue(verticalScrollBar()->value() + r.bottom() - viewport()->height() + 1);
    }
    viewport()->update();
}

void RowList::focusInEvent(QFocusEvent* event)
{
    // Gives the arrow keys a starting point: the row at the viewport's top, or row 0 where the
    // padding makes rowAt answer -1.
    if (current_ < 0 && count_ > 0) {
        current_ = std::max(0, rowAt(QPoint(0, 0)));
    }
    viewport()->update();
    QAbstractScrollArea::focusInEvent(event);
}

void RowList::focusOutEvent(QFocusEvent* event)
{
    viewport()->update();
    QAbstractScrollArea::focusOutEvent(event);
}

QScrollArea* makeScrollColumn(const QString& key, QVBoxLayout** column, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(key);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made without a parent because setWidget hands its ownership to the scroll area.
    auto* body = new QWidget;
    body->setObjectName(key + QStringLiteral("-body"));
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    scroll->setWidget(body);
    // setWidget turns on the background fill, which could show another theme's colour.
    body->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    *column = layout;
    return scroll;
}

QWidget* centredNote(const QString& text, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addStretch(1);
    auto* label = new QmWrappedLabel(text, [](const Qm& t) { return t.type.bodyMuted(); }, box);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    layout->addStretch(1);
    return box;
}

void clearLayout(QLayout* layout)
{
    // takeAt passes the item to the caller, so it is deleted here, and for a nested layout that
    // deletes the layout itself. Its widgets must be cleared first, as a layout does not own them.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clearLayout(inner);
        }
        delete item;
    }
}

void EndLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QmTextStyle style = textStyle();
    paintElidedText(p, QRectF(rect()), style, style.color, text(), Qt::AlignRight | Qt::AlignVCenter);
}

LineRule::LineRule(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(1);
}

void LineRule::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), qm(this).colors.line);
}

void fitSegments(QWidget* segments, int width)
{
    segments->setFixedWidth(std::max(width, segments->sizeHint().width()));
}

QmElidedLabel* styledLabel(const QString& text, QmStyleRole role, QWidget* parent)
{
    return new QmElidedLabel(text, std::move(role), parent);
}

QmStyleRole mutedUi(double size)
{
    // Only the size is captured; the colour is read from the theme passed in at each call.
    return [size](const Qm& t) { return t.type.ui(size, t.colors.inkMuted); };
}

QmStyleRole monoSmallRole()
{
    return [](const Qm& t) { return t.type.monoSmall(); };
}

QmStyleRole mutedMonoSmall()
{
    return [](const Qm& t) { return t.type.monoStyle(t.type.sizeSm(), t.colors.inkMuted); };
}

QmStyleRole captionRole()
{
    return [](const Qm& t) { return t.type.caption(); };
}

QmIconButton* devIconButton(QmIcon icon, const QString& tooltip, std::function<void()> onPressed, int size, int iconSize,
                            QWidget* parent)
{
    auto* button = new QmIconButton(std::move(icon), tooltip, parent);
    button->setSize(size);
    button->setIconSize(iconSize);
    button->setOnPressed(std::move(onPressed));
    return button;
}

namespace DevtoolsIcons {

namespace {
// QLatin1String does not copy its characters, so the data has to outlive its use; the callers pass
// string literals, which last as long as the program.
QmIcon stroked(const char* data)
{
    return QmIcon::stroked(QLatin1String(data));
}
} // namespace

QmIcon pin()
{
    static const QmIcon icon = stroked("M9 4h6l-1 5 3 3v2H7v-2l3-3zM12 14v6");
    return icon;
}
QmIcon link()
{
    static const QmIcon icon = stroked("M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1M14 10a4 4 0 0 0-5.7 0l-3 3"
                                       "a4 4 0 0 0 5.7 5.7l1-1");
    return icon;
}
QmIcon openInNew()
{
    static const QmIcon icon = stroked("M14 4h6v6M20 4l-9 9M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5");
    return icon;
}
QmIcon pause()
{
    static const QmIcon icon = stroked("M8 5v14M16 5v14");
    return icon;
}
QmIcon play()
{
    static const QmIcon icon = stroked("M7 5l12 7-12 7z");
    return icon;
}
QmIcon replay()
{
    static const QmIcon icon = stroked("M4 12a8 8 0 1 0 2.3-5.7M4 4v4h4");
    return icon;
}

} // namespace DevtoolsIcons

} // namespace qm::devview
