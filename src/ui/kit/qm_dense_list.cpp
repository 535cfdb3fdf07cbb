/*
 * Shows grouped, sortable rows of one fixed height by painting them straight onto the viewport,
 * with real child widgets only for the column titles. Groups and items are flattened into one
 * cached list of entries, and painting, hit testing, keyboard moves, scrolling and accessibility
 * all address rows by their index in it. Changes to columns, sort or collapsed groups drop that
 * cache through invalidateEntries(). Mouse and keys move the cursor and the range anchor here, but
 * a new selection is only reported through a callback; it shows once the owner hands it back with
 * setSelected(). Cursor, anchor and selection are kept as ids, so they survive a rebuild that
 * moves the rows.
 */
#include "ui/kit/qm_dense_list.h"

#include "ui/kit/qm.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_kit.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace qm {

// Negative when `a` goes first. An absent key counts as greater than a present one, and descending
// negates the whole result, so absent keys come last when ascending and first when descending.
int compareSortKeys(const QVariant& a, const QVariant& b, bool ascending)
{
    int c = 0;
    if (!a.isValid() && !b.isValid()) {
        c = 0;
    } else if (!a.isValid()) {
        c = 1;
    } else if (!b.isValid()) {
        c = -1;
    } else if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString) {
        c = a.toString().compare(b.toString());
    } else {
        const QPartialOrdering order = QVariant::compare(a, b);
        // Values that cannot be ordered against each other count as equal, which leaves them in
        // their existing order under a stable sort.
        c = order == QPartialOrdering::Less ? -1 : order == QPartialOrdering::Greater ? 1 : 0;
    }
    return ascending ? c : -c;
}

namespace {

// The keys of one sort, pulled out of their QVariants once: the comparisons then touch only these.
template <typename K>
void sortTyped(std::vector<int>& order, const std::vector<K>& typed, const std::vector<bool>& present, bool ascending,
               auto compare)
{
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const auto ia = static_cast<std::size_t>(a);
        const auto ib = static_cast<std::size_t>(b);
        int c = 0;
        if (!present[ia] || !present[ib]) {
            // An absent key after a present one, the whole order turned round when descending.
            c = present[ia] == present[ib] ? 0 : (present[ia] ? -1 : 1);
        } else {
            c = compare(typed[ia], typed[ib]);
        }
        // Descending flips the sign of the comparison instead of reversing the result, which would
        // also reverse the ties.
        return (ascending ? c : -c) < 0;
    });
}

bool isWholeNumber(int typeId)
{
    return typeId == QMetaType::LongLong || typeId == QMetaType::Int;
}

} // namespace

// Picks one comparison for the whole sort: strings, whole numbers, or the general
// compareSortKeys() for mixed and other types. Each index in `order` must be valid for `keys`. The
// outcome follows the same rules as compareSortKeys(); the typed paths just avoid looking into a
// QVariant at each comparison.
void sortByKeys(std::vector<int>& order, const std::vector<QVariant>& keys, bool ascending)
{
    bool allStrings = true;
    bool allNumbers = true;
    for (const QVariant& k : keys) {
        // Absent keys do not decide the type. When all of them are absent the string path is
        // taken, and its null pointers are never followed because `present` is checked first.
        if (!k.isValid()) {
            continue;
        }
        allStrings = allStrings && k.typeId() == QMetaType::QString;
        allNumbers = allNumbers && isWholeNumber(k.typeId());
    }
    std::vector<bool> present(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        present[i] = keys[i].isValid();
    }
    if (allStrings) {
        // Pointers into the keys' own storage: no string is copied.
        std::vector<const QString*> typed(keys.size(), nullptr);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (present[i]) {
                // Valid only while `keys` is unchanged, which holds for the length of this call.
                // constData() gives the stored QString because the type was checked above.
                typed[i] = static_cast<const QString*>(keys[i].constData());
            }
        }
        sortTyped(order, typed, present, ascending, [](const QString* a, const QString* b) { return a->compare(*b); });
    } else if (allNumbers) {
        std::vector<qint64> typed(keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (present[i]) {
                // Int and LongLong keys may be mixed in one column; both widen to 64 bits here.
                typed[i] = keys[i].toLongLong();
            }
        }
        sortTyped(order, typed, present, ascending, [](qint64 a, qint64 b) { return a < b ? -1 : (a > b ? 1 : 0); });
    } else {
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return compareSortKeys(keys[static_cast<std::size_t>(a)], keys[static_cast<std::size_t>(b)], ascending) < 0;
        });
    }
}

namespace {

constexpr int cellPadRight = QmDenseListBase::cellPadRight;
constexpr int leadingWidth = 32;

QmIcon sortArrow(bool ascending)
{
    return ascending ? QmIcons::arrowUp() : QmIcons::arrowDown();
}

} // namespace

// --- header ---

class QmDenseListBase::Header : public QWidget {
public:
    explicit Header(QmDenseListBase* list) : QWidget(list), list_(list) {}

    // One title per visible column: the column's index and its surface.
    QList<std::pair<int, QmInteractive*>> titles;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const Qm t = qm(this);
        p.fillRect(rect(), t.colors.background);
        p.fillRect(QRect(0, height() - 1, width(), 1), t.colors.line);
    }

private:
    QmDenseListBase* list_;
};

// --- list ---

QmDenseListBase::QmDenseListBase(QWidget* parent) : QAbstractScrollArea(parent)
{
    installAccessibleItemsFactory();
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    header_ = new Header(this);
    longPressTimer_.setSingleShot(true);
    longPressTimer_.setInterval(QmInteractive::longPressMs);
    // Fires when the left button has rested on a row long enough. The press may be out of date by
    // then, so the index is checked against the current entries before it is used.
    connect(&longPressTimer_, &QTimer::timeout, this, [this] {
        if (pressEntry_ < 0 || pressButton_ != Qt::LeftButton) {
            return;
        }
        const std::vector<Entry>& list = entries();
        if (pressEntry_ >= static_cast<int>(list.size()) || list[pressEntry_].isGroup) {
            return;
        }
        // A copy, because select() runs the owner's callback, which may rebuild the entries before
        // longPress() needs the group and item.
        const Entry e = list[pressEntry_];
        if (hasOnLongPress()) {
            // Set before the callbacks run; it makes the release that follows do nothing, so a
            // long press is not also a tap.
            longPressFired_ = true;
            // A row inside the current selection keeps that selection, so the action can apply to
            // all the selected rows.
            if (!selected_.contains(e.id)) {
                select(pressEntry_, false, false);
            }
            longPress(e.group, e.item, pressGlobal_);
        } else if (multiSelect_ && qm(this).touch()) {
            longPressFired_ = true;
            select(pressEntry_, false, true);
        }
    });
}

QmDenseListBase::~QmDenseListBase() = default;

// Takes the selection from the owner and does not call onSelectionChanged_, so an owner that
// passes each reported set back here causes no loop. An equal set returns early, without a repaint
// or an announcement.
void QmDenseListBase::setSelected(QSet<QString> selected)
{
    if (selected == selected_) {
        return;
    }
    selected_ = std::move(selected);
    viewport()->update();
    // The entry index of the one selected row; it stays -1 when none or several are selected, or
    // when the row is hidden in a collapsed group.
    int only = -1;
    if (selected_.size() == 1) {
        const std::vector<Entry>& list = entries();
        for (std::size_t k = 0; k < list.size(); ++k) {
            if (!list[k].isGroup && selected_.contains(list[k].id)) {
                only = static_cast<int>(k);
                break;
            }
        }
    }
    notifyAccessibleSelection(this, only);
}

void QmDenseListBase::setMultiSelect(bool multiSelect)
{
    multiSelect_ = multiSelect;
}

// Stores the sort without calling onSort_. The header has to be rebuilt because each title's tap
// handler captured the old column and direction.
void QmDenseListBase::setSort(std::optional<QString> column, bool ascending)
{
    sortColumn_ = std::move(column);
    sortAscending_ = ascending;
    rebuildHeader();
    invalidateEntries();
}

void QmDenseListBase::setCollapsedGroups(QSet<QString> collapsed)
{
    collapsed_ = std::move(collapsed);
    invalidateEntries();
}

void QmDenseListBase::setHorizontalPadding(std::optional<std::pair<int, int>> padding)
{
    padding_ = padding;
    layoutHeader();
    viewport()->update();
}

void QmDenseListBase::setOnSelectionChanged(std::function<void(const QSet<QString>&)> callback)
{
    onSelectionChanged_ = std::move(callback);
}

// Titles get a tap handler only if onSort_ is set while they are built, hence the rebuild.
void QmDenseListBase::setOnSort(std::function<void(const QString&, bool)> callback)
{
    onSort_ = std::move(callback);
    rebuildHeader();
}

void QmDenseListBase::setOnToggleGroup(std::function<void(const QString&)> callback)
{
    onToggleGroup_ = std::move(callback);
}

// The entries go too, since the sort column is looked up in the new columns and may have moved,
// vanished or stopped being sortable.
void QmDenseListBase::setColumnInfo(QList<ColumnInfo> columns)
{
    columns_ = std::move(columns);
    rebuildHeader();
    invalidateEntries();
}

// To be called after any change that affects which entries exist or their order. The entries are
// built again at once, by the hover check, so the data behind them must already be in its new
// state.
void QmDenseListBase::invalidateEntries()
{
    entriesValid_ = false;
    // Hover is held by index, unlike cursor and selection, so it is dropped when the list has
    // become shorter than it.
    if (hoveredIndex_ >= static_cast<int>(entries().size())) {
        hoveredIndex_ = -1;
    }
    updateScrollRange();
    viewport()->update();
}

int QmDenseListBase::entryHeight() const
{
    return qm(this).touch() ? 52 : 36;
}

int QmDenseListBase::headerHeight() const
{
    return qm(this).touch() ? 36 : 28;
}

// A single group with an empty title is shown as a plain list, without a group row.
bool QmDenseListBase::ungrouped() const
{
    return groupCount() == 1 && groupTitle(0).isEmpty();
}

// Gives -1 for no sort, for an id that matches no column and for a column that is not sortable;
// itemOrder() then receives -1 as its sort column.
int QmDenseListBase::sortColumnIndex() const
{
    if (!sortColumn_) {
        return -1;
    }
    for (int i = 0; i < columns_.size(); ++i) {
        if (columns_[i].id == *sortColumn_) {
            return columns_[i].sortable ? i : -1;
        }
    }
    return -1;
}

// Builds the flat list on demand and caches it. A collapsed group adds just its own row. The
// reference points at the cache, and the next rebuild overwrites its contents, so callers copy an
// Entry they still need after running a callback.
const std::vector<QmDenseListBase::Entry>& QmDenseListBase::entries() const
{
    if (entriesValid_) {
        return entries_;
    }
    entries_.clear();
    const bool flat = ungrouped();
    const int sortIndex = sortColumnIndex();
    for (int g = 0; g < groupCount(); ++g) {
        if (!flat) {
            const bool collapsed = collapsed_.contains(groupId(g));
            entries_.push_back({true, g, -1, collapsed, groupId(g)});
            if (collapsed) {
                continue;
            }
        }
        for (const int i : itemOrder(g, sortIndex, sortAscending_)) {
            entries_.push_back({false, g, i, false, itemId(g, i)});
        }
    }
    entriesValid_ = true;
    return entries_;
}

// Entry indices of the item rows, skipping group rows. For the entries group, row, row, group, row
// it gives 1, 2, 4. Range selection and the arrow keys count in positions of this list, so they
// step over group rows.
std::vector<int> QmDenseListBase::rowPositions() const
{
    std::vector<int> rows;
    const std::vector<Entry>& list = entries();
    rows.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!list[i].isGroup) {
            rows.push_back(static_cast<int>(i));
        }
    }
    return rows;
}

QList<int> QmDenseListBase::visibleColumns() const
{
    QList<int> out;
    for (int i = 0; i < columns_.size(); ++i) {
        // Compared with the width of the whole list, not of the viewport, so a scroll bar
        // appearing does not change the set of columns.
        if (!columns_[i].minListWidth || *columns_[i].minListWidth <= width()) {
            out.append(i);
        }
    }
    return out;
}

// Horizontal spans of the visible columns, in the order of visibleColumns(); the top and height
// are 0 and callers fill them in. Fixed widths are taken first and the rest is shared by flex.
// With a row width of 600, padding 16 and 16, no leading part, and columns of fixed 100, flex 2
// and flex 1, 468 remains: widths 100, 312 and 156, starting at 16, 116 and 428.
QList<QRectF> QmDenseListBase::cellRects(int rowWidth) const
{
    const auto [padL, padR] = padding_.value_or(std::pair{16, 16});
    const QList<int> shown = visibleColumns();
    qreal x = padL + (hasLeading() ? leadingWidth : 0);
    const qreal available = std::max<qreal>(0, rowWidth - padR - x);
    qreal fixed = 0;
    int flexTotal = 0;
    for (const int c : shown) {
        if (columns_[c].width) {
            fixed += *columns_[c].width;
        } else {
            flexTotal += std::max(1, columns_[c].flex);
        }
    }
    // When the fixed columns need more than there is, flexible ones get width 0 and the fixed ones
    // run past the right edge.
    const qreal remaining = std::max<qreal>(0, available - fixed);
    QList<QRectF> out;
    for (const int c : shown) {
        const qreal w = columns_[c].width ? *columns_[c].width
                                          : (flexTotal > 0 ? remaining * std::max(1, columns_[c].flex) / flexTotal : 0);
        out.append(QRectF(x, 0, w, 0));
        x += w;
    }
    return out;
}

// In viewport coordinates, so it moves with scrolling: entry 5 at height 36, scrolled by 100, has
// its top at 80. It may lie outside the visible area.
QRect QmDenseListBase::entryRect(int index) const
{
    const int h = entryHeight();
    return {0, index * h - verticalScrollBar()->value(), viewport()->width(), h};
}

// The inverse of entryRect(); -1 beside the viewport or below the last entry. At height 36 and
// scrolled by 100, y = 90 gives 190 / 36, entry 5.
int QmDenseListBase::entryAt(QPoint pos) const
{
    const int h = entryHeight();
    const int y = pos.y() + verticalScrollBar()->value();
    // A negative y must be caught before the division, which rounds towards zero and would turn -5
    // into entry 0.
    if (y < 0 || pos.x() < 0 || pos.x() >= viewport()->width()) {
        return -1;
    }
    const int index = y / h;
    return index < static_cast<int>(entries().size()) ? index : -1;
}

QWidget* QmDenseListBase::header() const
{
    return header_;
}

QmInteractive* QmDenseListBase::headerTitle(const QString& columnId) const
{
    for (const auto& [column, title] : header_->titles) {
        if (columns_[column].id == columnId) {
            return title;
        }
    }
    return nullptr;
}

// Replaces all the titles with new widgets for the columns visible now. The handlers capture the
// sort state as it is here, so a change of sort, columns or onSort_ has to come through this
// function again.
void QmDenseListBase::rebuildHeader()
{
    for (auto& [column, title] : header_->titles) {
        Q_UNUSED(column);
        // Out of the header at once (assistive technology reads its children); deleted later, as
        // its own tap may be what rebuilds the header.
        title->hide();
        title->setParent(nullptr);
        title->deleteLater();
    }
    header_->titles.clear();
    const int sortIndex = sortColumnIndex();
    for (const int c : visibleColumns()) {
        const ColumnInfo info = columns_[c];
        auto* title = new QmInteractive(header_);
        title->setBorderRadius(4);
        title->setSemanticLabel(info.title);
        title->setAnnouncedRole(QAccessible::ColumnHeader);
        const bool isSort = c == sortIndex;
        const bool ascending = sortAscending_;
        title->setSelected(isSort);
        if (info.sortable && onSort_) {
            title->setOnTap([this, id = info.id, isSort, ascending] {
                // Called through a copy, as the callback may replace onSort_ while it runs.
                const auto callback = onSort_;
                // A tap on the sorted column flips its direction; a tap on another one starts
                // ascending.
                callback(id, isSort ? !ascending : true);
            });
        }
        // Down leaves the titles for the rows, as it does in a table.
        title->setOnKey([this](QKeyEvent* event) {
            if (event->type() != QEvent::KeyPress || event->key() != Qt::Key_Down || event->modifiers() != Qt::NoModifier) {
                return QmKeyResult::ignored;
            }
            const std::vector<int> rows = rowPositions();
            if (rows.empty()) {
                return QmKeyResult::ignored;
            }
            const std::vector<Entry>& list = entries();
            // Returns to the row the cursor was on if it is still shown, or else goes to the first
            // row.
            const bool listed = cursorId_ && std::any_of(rows.begin(), rows.end(), [&](int k) {
                return list[static_cast<std::size_t>(k)].id == *cursorId_;
            });
            focusRow(listed ? *cursorId_ : list[static_cast<std::size_t>(rows.front())].id);
            return QmKeyResult::handled;
        });
        title->setBuilder([info, isSort, ascending, title](QPainter& p, const QRectF& r, const QmInteractionState& s) {
            const Qm t = qm(title);
            const QmTextStyle style = t.type.label();
            const QColor color = isSort || s.hovered ? t.colors.ink : t.colors.inkMuted;
            // The arrow takes 11 pixels after a gap of 2. layoutHeader() reserves the same 13, and
            // the two must agree or the sorted title is cut short.
            const qreal arrow = isSort ? 2 + 11 : 0;
            const qreal textW = std::min<qreal>(textWidth(style, info.title), std::max<qreal>(0, r.width() - arrow));
            const qreal left = info.alignEnd ? r.right() - textW - arrow : r.left();
            p.setRenderHint(QPainter::Antialiasing);
            paintElidedText(p, QRectF(left, r.top(), textW + 1, r.height()), style, color, info.title,
                            Qt::AlignLeft | Qt::AlignVCenter);
            if (isSort) {
                sortArrow(ascending).paint(p, QRectF(left + textW + 2, r.center().y() - 5.5, 11, 11), t.colors.ink);
            }
        });
        title->show();
        header_->titles.append({c, title});
    }
    layoutHeader();
}

// Places the existing titles without creating any. Each one is only as wide as its text, limited
// to its cell, so the empty rest of a header cell does not react to a tap.
void QmDenseListBase::layoutHeader()
{
    const int hh = headerHeight();
    setViewportMargins(0, hh, 0, 0);
    header_->setGeometry(0, 0, width(), hh);
    const QList<QRectF> cells = cellRects(viewport()->width());
    const QList<int> shown = visibleColumns();
    const Qm t = qm(this);
    const QmTextStyle style = t.type.label();
    const int lineH = static_cast<int>(std::ceil(style.lineHeightPx())) + 4;
    for (const auto& [column, title] : header_->titles) {
        const int at = static_cast<int>(shown.indexOf(column));
        // A title whose column is no longer visible has no cell to take a position from.
        if (at < 0) {
            title->hide();
            continue;
        }
        const QRectF cell = cells[at];
        const qreal box = std::max<qreal>(0, cell.width() - cellPadRight);
        const bool isSort = title->isSelected();
        const qreal natural = textWidth(style, columns_[column].title) + (isSort ? 13 : 0);
        const qreal w = std::min(box, natural);
        // For a column aligned to the end, a box of 100 and a title of 60 move the title 40 to the
        // right of the cell's start.
        const qreal left = columns_[column].alignEnd ? cell.left() + box - w : cell.left();
        title->setGeometry(QRect(static_cast<int>(std::floor(left)), (hh - lineH) / 2,
                                 static_cast<int>(std::ceil(w)), lineH));
    }
}

// The range depends on the number of entries, their height and the viewport's height. 20 entries
// of 36 make 720; with a viewport 400 high the maximum is 320 plus `trailingSpace`.
void QmDenseListBase::updateScrollRange()
{
    const int content = static_cast<int>(entries().size()) * entryHeight() + trailingSpace;
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, std::max(0, content - viewport()->height()));
    bar->setPageStep(viewport()->height());
    bar->setSingleStep(entryHeight());
}

void QmDenseListBase::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The set of columns depends on the width.
    QList<int> shown;
    for (const auto& [column, title] : header_->titles) {
        Q_UNUSED(title);
        shown.append(column);
    }
    // Titles are rebuilt only when a column appears or disappears; otherwise moving them is enough
    // and the widgets keep their state.
    if (shown != visibleColumns()) {
        rebuildHeader();
    } else {
        layoutHeader();
    }
    updateScrollRange();
}

// The rows are painted at the scroll offset and are not child widgets, so scrolling is just a
// repaint.
void QmDenseListBase::scrollContentsBy(int, int)
{
    viewport()->update();
}

void QmDenseListBase::paintEvent(QPaintEvent* event)
{
    QPainter p(viewport());
    const Qm t = qm(this);
    const QmColors& c = t.colors;
    const std::vector<Entry>& list = entries();
    const int h = entryHeight();
    const int offset = verticalScrollBar()->value();
    // Only entries touching the dirty area are painted, which keeps the cost independent of the
    // list's length. With height 36, offset 100 and a dirty area from 0 to 399, these are entries
    // 2 to 13. An empty list gives a `last` of -1 and the loop does not run.
    const int first = std::max(0, (event->rect().top() + offset) / h);
    const int last = std::min(static_cast<int>(list.size()) - 1, (event->rect().bottom() + offset) / h);
    const int w = viewport()->width();
    const auto [padL, padR] = padding_.value_or(std::pair{16, 16});
    const QList<QRectF> cells = cellRects(w);
    const QList<int> shown = visibleColumns();
    const QmTextStyle titleStyle = t.type.ui(t.type.sizeBase(), c.ink, std::nullopt, 600);
    const QmTextStyle countStyle = t.type.monoStyle(t.type.sizeSm(), c.inkMuted);
    const bool focused = hasFocus();
    const QColor rowLine = withAlpha(c.line, c.line.alphaF() * 0.6);
    p.setRenderHint(QPainter::Antialiasing);
    for (int index = first; index <= last; ++index) {
        const Entry& e = list[static_cast<std::size_t>(index)];
        const QRect r(0, index * h - offset, w, h);
        const bool hovered = index == hoveredIndex_;
        if (e.isGroup) {
            if (hovered) {
                p.fillRect(r, c.hover());
            }
            qreal x = padL;
            const QmIcon chevron = e.collapsed ? QmIcons::chevronRight() : QmIcons::chevronDown();
            chevron.paint(p, QRectF(x, r.top() + (h - 16) / 2.0, 16, 16), c.inkMuted);
            x += 16 + 6;
            if (const QmListDecoration& lead = groupLeading(e.group)) {
                // The decoration's own painting may change the painter, so its state is put back
                // for the rest of the row.
                p.save();
                lead.paint(p, QRectF(x, r.top(), lead.width, h));
                p.restore();
                x += lead.width + 8;
            }
            const QmListDecoration& trail = groupTrailing(e.group);
            // Where the title and count must stop: the right padding, or 8 pixels before the
            // trailing decoration if there is one.
            const qreal end = w - padR - (trail ? trail.width + 8 : 0);
            const QString count = QString::number(itemCount(e.group));
            const int countW = textWidth(countStyle, count);
            // The title yields first: it is elided to leave room for the gap of 8 and the whole
            // count.
            const qreal titleW = std::min<qreal>(textWidth(titleStyle, groupTitle(e.group)),
                                                 std::max<qreal>(0, end - x - 8 - countW));
            paintElidedText(p, QRectF(x, r.top(), titleW + 1, h), titleStyle, titleStyle.color, groupTitle(e.group),
                            Qt::AlignLeft | Qt::AlignVCenter);
            x += titleW + 8;
            paintElidedText(p, QRectF(x, r.top(), std::max<qreal>(0, end - x), h), countStyle, countStyle.color,
                            count, Qt::AlignLeft | Qt::AlignVCenter);
            if (trail) {
                p.save();
                trail.paint(p, QRectF(w - padR - trail.width, r.top(), trail.width, h));
                p.restore();
            }
            continue;
        }
        const bool selected = selected_.contains(e.id);
        // The selection colour takes the place of the hover colour; the two are not laid over each
        // other.
        if (selected) {
            p.fillRect(r, c.selection());
        } else if (hovered) {
            p.fillRect(r, c.hover());
        }
        p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), rowLine);
        const QmCellState state{selected, hovered, this};
        if (hasLeading()) {
            p.save();
            paintLeading(p, e.group, e.item, QRectF(padL, r.top(), leadingWidth, h), state);
            p.restore();
        }
        for (int k = 0; k < shown.size(); ++k) {
            const QRectF cell(cells[k].left(), r.top(), std::max<qreal>(0, cells[k].width() - cellPadRight), h);
            p.save();
            // Keeps a cell's content out of its neighbour and out of the padding at its right.
            p.setClipRect(cell);
            paintCell(p, shown[k], e.group, e.item, cell, state);
            p.restore();
        }
        // The cursor row gets its frame only while the list has focus. The rectangle is drawn in
        // by 1 so that the pen, 2 wide and centred on it, stays inside the row and is not painted
        // over by the next one.
        if (focused && cursorId_ && *cursorId_ == e.id) {
            p.setPen(QPen(c.accent, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(r).adjusted(1, 1, -1, -1));
        }
    }
}

bool QmDenseListBase::viewportEvent(QEvent* event)
{
    // Leaving brings no further move event, so hover and a running long press are ended here.
    if (event->type() == QEvent::Leave) {
        if (hoveredIndex_ != -1) {
            hoveredIndex_ = -1;
            viewport()->update();
        }
        longPressTimer_.stop();
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void QmDenseListBase::mouseMoveEvent(QMouseEvent* event)
{
    const int at = entryAt(event->position().toPoint());
    if (at != hoveredIndex_) {
        hoveredIndex_ = at;
        viewport()->update();
    }
    // Moving off the pressed row cancels the long press for good, but not the press: coming back
    // and releasing there still counts as a tap.
    if (pressEntry_ >= 0 && at != pressEntry_) {
        longPressTimer_.stop();
    }
}

// Only records the press; selecting, toggling a group and opening the menu wait for the release.
// The long-press timer starts for the left button on an item row, and only if holding would do
// something.
void QmDenseListBase::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    pressEntry_ = entryAt(event->position().toPoint());
    pressButton_ = event->button();
    pressGlobal_ = event->globalPosition().toPoint();
    longPressFired_ = false;
    if (pressEntry_ >= 0 && event->button() == Qt::LeftButton && !entries()[pressEntry_].isGroup &&
        (hasOnLongPress() || (multiSelect_ && qm(this).touch()))) {
        longPressTimer_.start();
    }
}

void QmDenseListBase::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second click of a double click is a tap of its own; the list tells them apart by time.
    mousePressEvent(event);
}

// Acts only if the button was pressed and released on the same entry and no long press has fired
// in between.
void QmDenseListBase::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    longPressTimer_.stop();
    const int pressed = pressEntry_;
    const Qt::MouseButton button = pressButton_;
    // Cleared before any callback runs, so nothing called from here sees a press still in
    // progress.
    pressEntry_ = -1;
    pressButton_ = Qt::NoButton;
    const int at = entryAt(event->position().toPoint());
    if (pressed < 0 || at != pressed || button != event->button() || longPressFired_) {
        return;
    }
    const Entry e = entries()[static_cast<std::size_t>(at)];
    if (e.isGroup) {
        if (button == Qt::LeftButton && onToggleGroup_) {
            const auto callback = onToggleGroup_;
            callback(e.id);
        }
        return;
    }
    if (button == Qt::LeftButton) {
        tapRow(at, event->modifiers());
    } else if (button == Qt::RightButton && hasOnContextMenu()) {
        // A right click inside the selection keeps it for the menu; elsewhere the clicked row
        // becomes the selection first.
        if (!selected_.contains(e.id)) {
            select(at, false, false);
        }
        contextMenu(e.group, e.item, event->globalPosition().toPoint());
    }
}

// Every tap selects; the second one on the same row within `doubleTapMs` also opens it. Taps are
// matched by id, so a row that has moved between them is still recognised.
void QmDenseListBase::tapRow(int entryIndex, Qt::KeyboardModifiers modifiers)
{
    // One monotonic clock shared by all lists; changes to the system time do not affect it.
    static QElapsedTimer clock;
    if (!clock.isValid()) {
        clock.start();
    }
    const qint64 now = clock.elapsed();
    // Copied before select(), whose callback may rebuild the entries.
    const Entry e = entries()[static_cast<std::size_t>(entryIndex)];
    setFocus(Qt::MouseFocusReason);
    select(entryIndex, modifiers & Qt::ShiftModifier,
           (modifiers & Qt::ControlModifier) || (modifiers & Qt::MetaModifier));
    if (!hasOnOpen()) {
        return;
    }
    if (lastTapValid_ && lastTapId_ == e.id && now - lastTapMs_ < doubleTapMs) {
        // The pair is used up, so a quick third tap starts a new one instead of opening the row
        // again.
        lastTapValid_ = false;
        open(e.group, e.item);
        return;
    }
    lastTapValid_ = true;
    lastTapId_ = e.id;
    lastTapMs_ = now;
}

// Moves the cursor to an entry, which must be a valid index, and reports the selection that
// follows from it. `selected_` itself stays as it is until the owner calls setSelected(). `range`
// wins over `toggle`, and both are ignored without multiple selection.
void QmDenseListBase::select(int entryIndex, bool range, bool toggle)
{
    const std::vector<Entry>& list = entries();
    const QString id = list[static_cast<std::size_t>(entryIndex)].id;
    const bool moved = !cursorId_ || *cursorId_ != id;
    cursorId_ = id;
    viewport()->update();
    if (moved) {
        notifyAccessibleItemFocus(this, entryIndex);
    }
    const auto emitSelection = [this](const QSet<QString>& next) {
        if (onSelectionChanged_) {
            const auto callback = onSelectionChanged_;
            callback(next);
        }
    };
    if (multiSelect_) {
        // A range replaces the selection with the rows between anchor and target, in either
        // direction. The anchor stays put, so the next Shift step stretches or shrinks the same
        // range. With rows at entries 1, 2, 3 and 5, anchor 2 and target 5 select 2, 3 and 5,
        // leaving out the group row at 4.
        if (range && anchorId_) {
            int anchorAt = -1;
            int entryAt = -1;
            const std::vector<int> rows = rowPositions();
            for (std::size_t k = 0; k < rows.size(); ++k) {
                const QString& rowId = list[static_cast<std::size_t>(rows[k])].id;
                if (rowId == *anchorId_ && anchorAt < 0) {
                    anchorAt = static_cast<int>(k);
                }
                if (rows[k] == entryIndex) {
                    entryAt = static_cast<int>(k);
                }
            }
            // If the anchor's row is no longer shown, this falls through to a toggle or a single
            // selection, which sets a new anchor.
            if (anchorAt >= 0 && entryAt >= 0) {
                QSet<QString> next;
                for (int k = std::min(anchorAt, entryAt); k <= std::max(anchorAt, entryAt); ++k) {
                    next.insert(list[static_cast<std::size_t>(rows[static_cast<std::size_t>(k)])].id);
                }
                emitSelection(next);
                return;
            }
        }
        if (toggle) {
            QSet<QString> next = selected_;
            // remove() returns false when the id was not in the set, so this one test does both
            // halves of the toggle.
            if (!next.remove(id)) {
                next.insert(id);
            }
            anchorId_ = id;
            emitSelection(next);
            return;
        }
    }
    anchorId_ = id;
    emitSelection({id});
}

// Puts cursor, anchor and keyboard focus on a row without changing the selection. False, with
// nothing changed, if the id is not shown, for example inside a collapsed group.
bool QmDenseListBase::focusRow(const QString& id)
{
    const std::vector<Entry>& list = entries();
    for (std::size_t k = 0; k < list.size(); ++k) {
        if (list[k].isGroup || list[k].id != id) {
            continue;
        }
        const bool had = hasFocus();
        // Set before setFocus(), because focusInEvent() announces the row that `cursorId_` names.
        cursorId_ = id;
        anchorId_ = id;
        ensureVisible(static_cast<int>(k));
        viewport()->update();
        setFocus(Qt::OtherFocusReason);
        // Arriving, the list says its row itself; already there, the row is told here.
        if (had) {
            notifyAccessibleItemFocus(this, static_cast<int>(k));
        }
        return true;
    }
    return false;
}

// `rowPosition` counts item rows and may lie outside the list; it is clamped to the first or last.
// There must be at least one row, which keyPressEvent() checks before it calls this.
void QmDenseListBase::moveTo(int rowPosition, bool shift)
{
    const std::vector<int> rows = rowPositions();
    const int at = std::clamp(rowPosition, 0, static_cast<int>(rows.size()) - 1);
    const int entryIndex = rows[static_cast<std::size_t>(at)];
    select(entryIndex, shift, false);
    ensureVisible(entryIndex);
    viewport()->update();
}

// Scrolls by the least amount that shows the whole row, and not at all if it is already in view.
// With height 36, a viewport of 400 and offset 0, entry 12 ends at 468, so the offset becomes 68.
void QmDenseListBase::ensureVisible(int entryIndex)
{
    const int h = entryHeight();
    const int top = entryIndex * h;
    QScrollBar* bar = verticalScrollBar();
    const int offset = bar->value();
    const int vh = viewport()->height();
    if (top < offset) {
        bar->setValue(top);
    } else if (top + h > offset + vh) {
        bar->setValue(top + h - vh);
    }
}

// Keys that have no effect here are ignored rather than accepted, so that a parent widget can
// still use them.
void QmDenseListBase::keyPressEvent(QKeyEvent* event)
{
    const std::vector<int> rows = rowPositions();
    if (rows.empty()) {
        event->ignore();
        return;
    }
    const std::vector<Entry>& list = entries();
    // The cursor's position among the item rows; -1 if there is no cursor or its row is not shown
    // now.
    int current = -1;
    if (cursorId_) {
        for (std::size_t k = 0; k < rows.size(); ++k) {
            if (list[static_cast<std::size_t>(rows[k])].id == *cursorId_) {
                current = static_cast<int>(k);
                break;
            }
        }
    }
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool primary = (event->modifiers() & Qt::ControlModifier) || (event->modifiers() & Qt::MetaModifier);
    const int last = static_cast<int>(rows.size()) - 1;
    switch (event->key()) {
    case Qt::Key_Down:
        moveTo(current < 0 ? 0 : current + 1, shift);
        break;
    case Qt::Key_Up:
        moveTo(current < 0 ? 0 : std::max(0, current - 1), shift);
        break;
    case Qt::Key_Home:
        moveTo(0, shift);
        break;
    case Qt::Key_End:
        moveTo(last, shift);
        break;
    case Qt::Key_PageDown:
        // Without a cursor this is -1 + 10, the tenth row; moveTo() limits it when there are
        // fewer.
        moveTo(current + 10, shift);
        break;
    case Qt::Key_PageUp:
        moveTo(current - 10, shift);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (current < 0 || !hasOnOpen()) {
            event->ignore();
            return;
        }
        {
            // A copy, since opening the row may change the entries.
            const Entry e = list[static_cast<std::size_t>(rows[static_cast<std::size_t>(current)])];
            open(e.group, e.item);
        }
        break;
    case Qt::Key_Space:
        if (!multiSelect_ || current < 0) {
            event->ignore();
            return;
        }
        select(rows[static_cast<std::size_t>(current)], false, true);
        break;
    case Qt::Key_A:
        if (!primary || !multiSelect_) {
            event->ignore();
            return;
        }
        if (onSelectionChanged_) {
            // Only the rows shown now: items of collapsed groups are left out.
            QSet<QString> all;
            for (const int r : rows) {
                all.insert(list[static_cast<std::size_t>(r)].id);
            }
            const auto callback = onSelectionChanged_;
            callback(all);
        }
        break;
    case Qt::Key_Menu:
    case Qt::Key_F10:
        // The row's context menu from the keyboard: the Menu key or Shift+F10.
        if (current < 0 || !hasOnContextMenu() || (event->key() == Qt::Key_F10 && !shift)) {
            event->ignore();
            return;
        }
        {
            const int entryIndex = rows[static_cast<std::size_t>(current)];
            const Entry e = list[static_cast<std::size_t>(entryIndex)];
            // As with a right click, a selection that already holds the row is kept for the menu.
            if (!selected_.contains(e.id)) {
                select(entryIndex, false, false);
            }
            const QRect r = entryRect(entryIndex);
            contextMenu(e.group, e.item, viewport()->mapToGlobal(QPoint(r.left() + 24, r.bottom())));
        }
        break;
    case Qt::Key_Escape:
        // With nothing to clear, Escape is passed on, so a surrounding dialog can still close on
        // it.
        if (selected_.isEmpty()) {
            event->ignore();
            return;
        }
        if (onSelectionChanged_) {
            const auto callback = onSelectionChanged_;
            callback({});
        }
        break;
    default:
        event->ignore();
        return;
    }
    event->accept();
}

void QmDenseListBase::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
    // The row the keyboard acts on is what a screen reader says on arrival.
    const std::vector<Entry>& list = entries();
    for (std::size_t k = 0; cursorId_ && k < list.size(); ++k) {
        if (list[k].id == *cursorId_) {
            notifyAccessibleItemFocus(this, static_cast<int>(k));
            break;
        }
    }
}

void QmDenseListBase::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    // Takes away the frame of the cursor row, which is drawn only with focus.
    viewport()->update();
}

int QmDenseListBase::accessibleItemCount() const
{
    return static_cast<int>(entries().size());
}

// Describes one entry to assistive technology by its index in entries(). An index outside the list
// gives a default item, since a client may still hold one from before the list shrank.
QmAccessibleItem QmDenseListBase::accessibleItem(int index) const
{
    QmAccessibleItem item;
    const std::vector<Entry>& list = entries();
    if (index < 0 || index >= static_cast<int>(list.size())) {
        return item;
    }
    const Entry& e = list[static_cast<std::size_t>(index)];
    const QRect r = entryRect(index);
    // Entry rectangles are relative to the viewport, which starts below the header. On desktop,
    // the first entry of an unscrolled list therefore lies at y = 28 in the list's own
    // coordinates.
    item.rect = QRect(viewport()->mapTo(this, r.topLeft()), r.size());
    if (e.isGroup) {
        item.role = QAccessible::TreeItem;
        item.name = groupTitle(e.group);
        // A group offers a press or a menu only while the matching callback is set.
        item.pressable = static_cast<bool>(onToggleGroup_);
        item.hasMenu = static_cast<bool>(onGroupMenu_);
        return item;
    }
    item.role = QAccessible::ListItem;
    item.name = semanticLabel(e.group, e.item);
    item.description = semanticDescription(e.group, e.item);
    item.selectable = true;
    item.selected = selected_.contains(e.id);
    item.focused = cursorId_ && *cursorId_ == e.id;
    return item;
}

// Does what a plain click does: a group is toggled, a row becomes the only selection. It never
// opens a row, as there is no second tap to wait for.
void QmDenseListBase::pressAccessibleItem(int index)
{
    const std::vector<Entry>& list = entries();
    if (index < 0 || index >= static_cast<int>(list.size())) {
        return;
    }
    const Entry e = list[static_cast<std::size_t>(index)];
    if (e.isGroup) {
        if (onToggleGroup_) {
            const auto callback = onToggleGroup_;
            callback(e.id);
        }
        return;
    }
    select(index, false, false);
}

void QmDenseListBase::setOnGroupMenu(std::function<void(const QString&, QPoint)> callback)
{
    onGroupMenu_ = std::move(callback);
}

// Only group rows have a menu on this path; for an item row, a bad index or a missing callback
// nothing happens. The menu's position is near the right end of the row, at its lower edge.
void QmDenseListBase::showAccessibleItemMenu(int index)
{
    const std::vector<Entry>& list = entries();
    if (index < 0 || index >= static_cast<int>(list.size()) || !onGroupMenu_ || !list[static_cast<std::size_t>(index)].isGroup) {
        return;
    }
    const QRect r = entryRect(index);
    const auto callback = onGroupMenu_;
    callback(list[static_cast<std::size_t>(index)].id, viewport()->mapToGlobal(QPoint(r.right() - 40, r.bottom())));
}

QList<QWidget*> QmDenseListBase::accessibleWidgetChildren() const
{
    // The column titles, inside their header row.
    if (header_->isVisible() && !header_->titles.isEmpty()) {
        return {header_};
    }
    return {};
}

} // namespace qm
