#pragma once

#include "ui/kit/qm_accessible.h"
#include "ui/kit/qm_interactive.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QList>
#include <QSet>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

namespace qm {

struct Qm;

// What a cell painter is told about the row it draws.
struct QmCellState {
    bool selected = false;
    bool hovered = false;
    const QWidget* list = nullptr;  // for the tokens and the catalogue
};

// Draws a cell's content inside `rect` (already inside the cell's padding).
template <typename T>
using QmCellPainter = std::function<void(QPainter&, const QRectF&, const T&, const QmCellState&)>;

// A view drawn at a fixed width inside a row or group header (a colour dot, a count badge).
struct QmListDecoration {
    int width = 0;
    std::function<void(QPainter&, const QRectF&)> paint;

    explicit operator bool() const { return width > 0 && paint; }
};

// One column of a dense list.
template <typename T>
struct QmColumn {
    QString id;
    QString title;
    QmCellPainter<T> cell;
    std::optional<int> width;  // fixed; absent: a flexible share
    int flex = 1;
    // Makes the column sortable; an invalid QVariant means the item has no key.
    std::function<QVariant(const T&)> sortKey;
    bool alignEnd = false;
    std::optional<int> minListWidth;  // shown only while the list is at least this wide
};

template <typename T>
struct QmListGroup {
    QString id;
    QString title;
    QList<T> items;
    QmListDecoration leading;
    QmListDecoration trailing;
};

// Compares two sort keys: both absent equal, an absent key after a present one, else their own
// order; descending negates the result.
int compareSortKeys(const QVariant& a, const QVariant& b, bool ascending);

// Orders `order` (indices into `keys`) stably by compareSortKeys. Keys that are all strings or all
// whole numbers (absent ones aside) are compared as such, without going through QVariant per
// comparison; any other mix takes the general comparison.
void sortByKeys(std::vector<int>& order, const std::vector<QVariant>& keys, bool ascending);

// The type-independent part of QmDenseList: entries, layout, painting, pointer and keys.
class QmDenseListBase : public QAbstractScrollArea, public QmAccessibleItemSource {
    Q_OBJECT
public:
    explicit QmDenseListBase(QWidget* parent = nullptr);
    ~QmDenseListBase() override;

    struct Entry {
        bool isGroup = false;
        int group = 0;
        int item = -1;  // index into the group's items; -1 for a group header
        bool collapsed = false;
        QString id;     // the row id, or the group id for a header
    };

    // Parameters owned by the caller, set again whenever they change.
    void setSelected(QSet<QString> selected);
    void setMultiSelect(bool multiSelect);
    void setSort(std::optional<QString> column, bool ascending);
    void setCollapsedGroups(QSet<QString> collapsed);
    // Horizontal padding of header, group and item rows; 16 unless set.
    void setHorizontalPadding(std::optional<std::pair<int, int>> padding);
    void setOnSelectionChanged(std::function<void(const QSet<QString>&)> callback);
    void setOnSort(std::function<void(const QString&, bool)> callback);
    void setOnToggleGroup(std::function<void(const QString&)> callback);

    // Puts the keyboard on row `id`, scrolled into view, as after arrowing to it (the selection
    // stays the caller's). False while no such row is listed.
    bool focusRow(const QString& id);

    QSet<QString> selected() const { return selected_; }
    std::optional<QString> cursorId() const { return cursorId_; }
    std::optional<QString> anchorId() const { return anchorId_; }
    int hoveredIndex() const { return hoveredIndex_; }
    // The display entries, group headers included.
    const std::vector<Entry>& entries() const;
    int entryHeight() const;
    int headerHeight() const;
    // The columns shown at the current width, by index into the columns.
    QList<int> visibleColumns() const;
    // Rectangle of entry `index` in the viewport's coordinates.
    QRect entryRect(int index) const;
    // Rectangles of the visible columns' cells (padding included) across a row of this width.
    QList<QRectF> cellRects(int width) const;
    QWidget* header() const;
    // The header title surface of a column, or null when the column is hidden.
    QmInteractive* headerTitle(const QString& columnId) const;

    QAccessible::Role accessibleRole() const override { return QAccessible::List; }
    int accessibleItemCount() const override;
    QmAccessibleItem accessibleItem(int index) const override;
    void pressAccessibleItem(int index) override;
    void showAccessibleItemMenu(int index) override;
    QList<QWidget*> accessibleWidgetChildren() const override;
    // A group header's own menu (its "…"), opened from the keyboard or by assistive technology at
    // the header's end; without one, group headers have no menu.
    void setOnGroupMenu(std::function<void(const QString& groupId, QPoint globalPos)> callback);

    static constexpr int doubleTapMs = 300;
    static constexpr int trailingSpace = 24;
    // The gap kept at the right of every cell: a fixed column holds its text plus this.
    static constexpr int cellPadRight = 12;

protected:
    // The typed side: columns, groups, items.
    struct ColumnInfo {
        QString id;
        QString title;
        std::optional<int> width;
        int flex = 1;
        bool sortable = false;
        bool alignEnd = false;
        std::optional<int> minListWidth;
    };
    virtual int groupCount() const = 0;
    virtual QString groupId(int group) const = 0;
    virtual QString groupTitle(int group) const = 0;
    virtual int itemCount(int group) const = 0;
    virtual const QmListDecoration& groupLeading(int group) const = 0;
    virtual const QmListDecoration& groupTrailing(int group) const = 0;
    virtual QString itemId(int group, int item) const = 0;
    // The group's item indices in display order (sorted when a sort applies).
    virtual std::vector<int> itemOrder(int group, int sortColumn, bool ascending) const = 0;
    virtual void paintCell(QPainter& painter, int column, int group, int item, const QRectF& rect,
                           const QmCellState& state) const = 0;
    virtual bool hasLeading() const = 0;
    virtual void paintLeading(QPainter& painter, int group, int item, const QRectF& rect,
                              const QmCellState& state) const = 0;
    virtual QString semanticLabel(int group, int item) const = 0;
    // What a reader is told after the name (a file row: folder or file).
    virtual QString semanticDescription(int group, int item) const = 0;
    virtual bool hasOnOpen() const = 0;
    virtual void open(int group, int item) = 0;
    virtual bool hasOnContextMenu() const = 0;
    virtual void contextMenu(int group, int item, QPoint globalPos) = 0;
    virtual bool hasOnLongPress() const = 0;
    virtual void longPress(int group, int item, QPoint globalPos) = 0;

    // Called by the typed side when columns or groups changed.
    void setColumnInfo(QList<ColumnInfo> columns);
    void invalidateEntries();

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    class Header;

    bool ungrouped() const;
    int sortColumnIndex() const;
    std::vector<int> rowPositions() const;  // entry indices of the rows, in display order
    int entryAt(QPoint viewportPos) const;
    void select(int entryIndex, bool range, bool toggle);
    void moveTo(int rowPosition, bool shift);
    void ensureVisible(int entryIndex);
    void updateScrollRange();
    void rebuildHeader();
    void layoutHeader();
    void tapRow(int entryIndex, Qt::KeyboardModifiers modifiers);

    QList<ColumnInfo> columns_;
    QSet<QString> selected_;
    bool multiSelect_ = false;
    std::optional<QString> sortColumn_;
    bool sortAscending_ = true;
    QSet<QString> collapsed_;
    std::optional<std::pair<int, int>> padding_;
    std::function<void(const QSet<QString>&)> onSelectionChanged_;
    std::function<void(const QString&, bool)> onSort_;
    std::function<void(const QString&)> onToggleGroup_;
    std::function<void(const QString&, QPoint)> onGroupMenu_;

    mutable std::vector<Entry> entries_;
    mutable bool entriesValid_ = false;
    std::optional<QString> cursorId_;
    std::optional<QString> anchorId_;
    int hoveredIndex_ = -1;
    // Double-tap detection: the row last tapped and when.
    QString lastTapId_;
    qint64 lastTapMs_ = 0;
    bool lastTapValid_ = false;
    int pressEntry_ = -1;
    Qt::MouseButton pressButton_ = Qt::NoButton;
    QPoint pressGlobal_;
    bool longPressFired_ = false;
    QTimer longPressTimer_;
    Header* header_ = nullptr;
};

// A table-like list of items in collapsible groups, with sortable columns, a keyboard cursor,
// single or multiple selection and context actions. It never owns selection, sort or collapsed
// groups: it reports each change and shows what the caller sets back.
template <typename T>
class QmDenseList : public QmDenseListBase {
public:
    explicit QmDenseList(std::function<QString(const T&)> idOf, QWidget* parent = nullptr)
        : QmDenseListBase(parent), idOf_(std::move(idOf))
    {
    }

    void setColumns(QList<QmColumn<T>> columns)
    {
        columns_ = std::move(columns);
        QList<ColumnInfo> info;
        for (const QmColumn<T>& c : columns_) {
            info.append({c.id, c.title, c.width, c.flex, static_cast<bool>(c.sortKey), c.alignEnd, c.minListWidth});
        }
        setColumnInfo(std::move(info));
    }
    void setGroups(QList<QmListGroup<T>> groups)
    {
        groups_ = std::move(groups);
        invalidateEntries();
    }
    void setOnOpen(std::function<void(const T&)> onOpen) { onOpen_ = std::move(onOpen); }
    void setOnContextMenu(std::function<void(const T&, QPoint)> f) { onContextMenu_ = std::move(f); }
    void setOnLongPress(std::function<void(const T&, QPoint)> f) { onLongPress_ = std::move(f); }
    void setLeading(QmCellPainter<T> leading)
    {
        leading_ = std::move(leading);
        invalidateEntries();
    }
    void setSemanticLabelOf(std::function<QString(const T&)> f) { semanticLabelOf_ = std::move(f); }
    void setSemanticDescriptionOf(std::function<QString(const T&)> f) { semanticDescriptionOf_ = std::move(f); }

    const QList<QmListGroup<T>>& groups() const { return groups_; }
    // The item of a row entry.
    const T& itemOf(const Entry& e) const { return groups_[e.group].items[e.item]; }

protected:
    int groupCount() const override { return static_cast<int>(groups_.size()); }
    QString groupId(int g) const override { return groups_[g].id; }
    QString groupTitle(int g) const override { return groups_[g].title; }
    int itemCount(int g) const override { return static_cast<int>(groups_[g].items.size()); }
    const QmListDecoration& groupLeading(int g) const override { return groups_[g].leading; }
    const QmListDecoration& groupTrailing(int g) const override { return groups_[g].trailing; }
    QString itemId(int g, int i) const override { return idOf_(groups_[g].items[i]); }
    std::vector<int> itemOrder(int g, int sortColumn, bool ascending) const override
    {
        const QList<T>& items = groups_[g].items;
        std::vector<int> order(static_cast<std::size_t>(items.size()));
        for (std::size_t i = 0; i < order.size(); ++i) {
            order[i] = static_cast<int>(i);
        }
        if (sortColumn < 0) {
            return order;
        }
        const auto& key = columns_[sortColumn].sortKey;
        std::vector<QVariant> keys;
        keys.reserve(order.size());
        for (const T& item : items) {
            keys.push_back(key(item));
        }
        sortByKeys(order, keys, ascending);
        return order;
    }
    void paintCell(QPainter& p, int column, int g, int i, const QRectF& rect, const QmCellState& state) const override
    {
        if (columns_[column].cell) {
            columns_[column].cell(p, rect, groups_[g].items[i], state);
        }
    }
    bool hasLeading() const override { return static_cast<bool>(leading_); }
    void paintLeading(QPainter& p, int g, int i, const QRectF& rect, const QmCellState& state) const override
    {
        leading_(p, rect, groups_[g].items[i], state);
    }
    QString semanticLabel(int g, int i) const override
    {
        return semanticLabelOf_ ? semanticLabelOf_(groups_[g].items[i]) : QString();
    }
    QString semanticDescription(int g, int i) const override
    {
        return semanticDescriptionOf_ ? semanticDescriptionOf_(groups_[g].items[i]) : QString();
    }
    bool hasOnOpen() const override { return static_cast<bool>(onOpen_); }
    void open(int g, int i) override
    {
        const auto callback = onOpen_;
        callback(groups_[g].items[i]);
    }
    bool hasOnContextMenu() const override { return static_cast<bool>(onContextMenu_); }
    void contextMenu(int g, int i, QPoint pos) override
    {
        const auto callback = onContextMenu_;
        callback(groups_[g].items[i], pos);
    }
    bool hasOnLongPress() const override { return static_cast<bool>(onLongPress_); }
    void longPress(int g, int i, QPoint pos) override
    {
        const auto callback = onLongPress_;
        callback(groups_[g].items[i], pos);
    }

private:
    std::function<QString(const T&)> idOf_;
    QList<QmColumn<T>> columns_;
    QList<QmListGroup<T>> groups_;
    std::function<void(const T&)> onOpen_;
    std::function<void(const T&, QPoint)> onContextMenu_;
    std::function<void(const T&, QPoint)> onLongPress_;
    QmCellPainter<T> leading_;
    std::function<QString(const T&)> semanticLabelOf_;
    std::function<QString(const T&)> semanticDescriptionOf_;
};

} // namespace qm
