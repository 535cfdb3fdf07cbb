/*
 * Shows one shared result as a table and turns clicks, keys and edits into signals. The grid and
 * its model hold the same result pointer, while the header and the delegate read sort, selection
 * and hover from the grid as they paint. An edit passes from the grid's edit gate to the
 * delegate's line editor and then to commit, which compares and emits but writes nothing. The new
 * value reaches the rows when the owner calls setCell, which goes through the model so that the
 * views repaint.
 */
#include "ui/screens/data/db_grid.h"

#include "l10n/generated/app_localizations.h"
#include "ui/kit/qm.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QKeyEvent>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>

namespace qm {

namespace {

constexpr double kCharWidth = 7.4;
constexpr double kWidthPadding = 20;
constexpr double kMinWidth = 72;
constexpr double kMaxWidth = 340;
const QString kNull = QStringLiteral("NULL");

// Read from the page's bytes each time it is asked for: a view asks for the few cells it shows.
DbValue valueAt(const DbResult& result, int row, int column)
{
    return result.rows.value(std::size_t(row), std::size_t(column));
}

} // namespace

class DbGridModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // A full reset makes the view drop its open editor and invalidates persistent indexes,
    // including the cell the grid remembers for the keyboard.
    void reset(std::shared_ptr<DbResult> result)
    {
        beginResetModel();
        result_ = std::move(result);
        endResetModel();
    }
    // Same shape: the rows change in place, an open editor stays.
    void refresh(std::shared_ptr<DbResult> result)
    {
        result_ = std::move(result);
        // An empty table has no valid corner indexes to announce.
        if (rowCount() > 0 && columnCount() > 0) {
            Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
        }
    }
    const DbResult* result() const { return result_.get(); }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // Cells have no children, so a valid parent counts zero rows; without a result the table
        // is simply empty.
        return parent.isValid() || !result_ ? 0 : int(result_->rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() || !result_ ? 0 : int(result_->columns.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!result_ || !index.isValid()) {
            return {};
        }
        const DbValue value = valueAt(*result_, index.row(), index.column());
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return DbGrid::cellText(value);
        case Qt::EditRole:
            // The editor gets the raw text: line feeds stay line feeds, and NULL opens as empty
            // text rather than the word shown in the cell.
            return dbValueText(value).value_or(QString());
        default:
            return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (!result_ || orientation != Qt::Horizontal || section >= result_->columns.size()) {
            return {};
        }
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
            return result_->columns.at(section);
        }
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // Each valid cell claims to be editable; whether editing is allowed now is decided in
        // DbGrid::edit. The selectable flag is absent because the selected row is the grid's own
        // state, not the selection model's.
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsEditable : Qt::NoItemFlags;
    }
    // The owner's value for a cell once it is written: it goes into the rows the owner shares
    // with the grid, and the views are told.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override
    {
        // The index check turns a row or column outside the result into false, which setCell
        // relies on for its own answer.
        if (!result_ || role != Qt::EditRole || !checkIndex(index, CheckIndexOption::IndexIsValid)) {
            return false;
        }
        result_->rows.set(std::size_t(index.row()), std::size_t(index.column()), value);
        Q_EMIT dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole, Qt::AccessibleTextRole});
        return true;
    }

private:
    std::shared_ptr<DbResult> result_;
};

// Draws the header cells: raised surface, thin separators, the name and the sort arrow.
class DbGridHeader : public QHeaderView {
public:
    explicit DbGridHeader(DbGrid* grid) : QHeaderView(Qt::Horizontal, grid), grid_(grid)
    {
        // A header view does not report clicks by default; without this sectionClicked would not
        // fire and no sort could be requested.
        setSectionsClickable(true);
        setHighlightSections(false);
        setFixedHeight(DbGrid::kHeaderHeight);
        // Widths come from applyWidths, so the user cannot drag them.
        setSectionResizeMode(QHeaderView::Fixed);
        setMinimumSectionSize(int(kMinWidth));
    }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        const Qm tokens = qm(this);
        painter->save();
        painter->fillRect(rect, tokens.colors.raised);
        painter->setPen(tokens.colors.line);
        painter->drawLine(rect.topRight(), rect.bottomRight());
        painter->drawLine(rect.bottomLeft(), rect.bottomRight());
        const QString name = model()->headerData(logicalIndex, Qt::Horizontal, Qt::DisplayRole).toString();
        const QmTextStyle style = tokens.type.ui(tokens.type.sizeSm(), tokens.colors.ink, std::nullopt, 500);
        painter->setFont(style.font);
        const QRect inner = rect.adjusted(8, 0, -8, 0);
        // The sort is matched by name: with no sort column set nothing matches, and two columns of
        // the same name would both carry the arrow.
        const bool sorted = grid_->sortColumn() == name;
        const QString arrow = grid_->ascending() ? QStringLiteral(" ↑") : QStringLiteral(" ↓");
        const int arrowWidth = sorted ? painter->fontMetrics().horizontalAdvance(arrow) : 0;
        // The arrow's width is set aside before the name is shortened, so a long name cannot push
        // it out. In a section 100 wide the inner part is 84; with an arrow of 14 the name gets
        // 70.
        const QString shown = painter->fontMetrics().elidedText(name, Qt::ElideRight, std::max(0, inner.width() - arrowWidth));
        painter->setPen(style.color);
        painter->drawText(inner, Qt::AlignVCenter | Qt::AlignLeft, shown);
        if (sorted) {
            // Measured on the shortened name, so the arrow follows directly after what is drawn.
            const int nameWidth = painter->fontMetrics().horizontalAdvance(shown);
            painter->setPen(tokens.colors.accent);
            painter->drawText(inner.adjusted(nameWidth, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, arrow);
        }
        painter->restore();
    }

private:
    DbGrid* grid_;
};

// Paints rows and cells, and runs the cell editor.
class DbGridDelegate : public QStyledItemDelegate {
public:
    explicit DbGridDelegate(DbGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const Qm tokens = qm(grid_);
        const int row = index.row();
        QColor background;
        // One background per row, the first match winning: selected, then hovered, then the stripe
        // of odd rows. A selected row under the pointer gets just the 0.08 tint, and a plain even
        // row leaves the colour invalid and is not filled.
        if (grid_->selectedRow() == row) {
            background = withAlpha(tokens.colors.ink, 0.08);
        } else if (grid_->hoveredRow() == row) {
            background = withAlpha(tokens.colors.ink, 0.05);
        } else if (row % 2 == 1) {
            background = withAlpha(tokens.colors.raised, 0.5);
        }
        painter->save();
        if (background.isValid()) {
            painter->fillRect(option.rect, background);
        }
        painter->setPen(tokens.colors.line);
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->drawLine(option.rect.topRight(), option.rect.bottomRight());

        // The cast holds while the grid's model is a DbGridModel itself; a proxy model in between
        // would break it. The result can be dereferenced because the model has no cells without
        // one.
        const auto* model = static_cast<const DbGridModel*>(index.model());
        const DbValue value = valueAt(*model->result(), row, index.column());
        QmTextStyle style = tokens.type.monoSmall();
        QColor ink = tokens.colors.ink;
        // Italic and muted ink tell a real NULL from a text that happens to read "NULL".
        if (value.isNull()) {
            style.font.setItalic(true);
            ink = tokens.colors.inkMuted;
        }
        painter->setFont(style.font);
        painter->setPen(ink);
        const QRect inner = option.rect.adjusted(8, 0, -8, 0);
        const QString text = painter->fontMetrics().elidedText(DbGrid::cellText(value), Qt::ElideRight, inner.width());
        const Qt::Alignment alignment = DbGrid::isNumber(value) ? Qt::AlignRight : Qt::AlignLeft;
        painter->drawText(inner, int(alignment | Qt::AlignVCenter), text);
        painter->restore();
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        auto* editor = new QLineEdit(parent);
        editor->setObjectName(QStringLiteral("db-cell-editor"));
        // Read as the cell's column; the grid's own name says which grid.
        const std::shared_ptr<const DbResult> shown = grid_->result();
        editor->setAccessibleName(shown && index.column() < shown->columns.size() ? shown->columns.at(index.column())
                                                                                  : grid_->accessibleName());
        editor->setAccessibleDescription(grid_->accessibleName());
        const Qm tokens = qm(grid_);
        editor->setFont(tokens.type.monoSmall().font);
        editor->setStyleSheet(QStringLiteral("QLineEdit { border: 1.5px solid %1; border-radius: 0; padding: 0 6px; background: %2; color: %3; }")
                                  .arg(tokens.colors.accent.name(), tokens.colors.surface.name(), tokens.colors.ink.name()));
        return editor;
    }

    // Fills the editor from the edit role. The focus step is queued with the editor as its
    // context, so it is dropped if the editor is destroyed first.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* line = static_cast<QLineEdit*>(editor);
        line->setText(index.data(Qt::EditRole).toString());
        // Once it has the focus, the whole text is selected: typing replaces it.
        QTimer::singleShot(0, line, [line] {
            line->setFocus(Qt::OtherFocusReason);
            line->selectAll();
        });
    }

    // Leaves the model untouched and hands the text to the grid's commit, since the owner has to
    // write the value first.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        auto* line = static_cast<QLineEdit*>(editor);
        // Set by the event filter on Shift+Delete; on any other commit the property is missing and
        // reads as false.
        const bool asNull = line->property("dbNull").toBool();
        grid_->commit(index.row(), index.column(), asNull ? std::nullopt : std::optional<QString>(line->text()));
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        editor->setGeometry(option.rect);
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Shift+Delete writes NULL, which typed text cannot express. The mark has to be set
            // before commitData, because that signal leads to setModelData, which reads it.
            // Returning true keeps the key from the line edit; other keys, such as Return and
            // Escape, keep the base class's handling.
            if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::ShiftModifier) {
                auto* editor = static_cast<QWidget*>(object);
                editor->setProperty("dbNull", true);
                Q_EMIT commitData(editor);
                Q_EMIT closeEditor(editor, QAbstractItemDelegate::NoHint);
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    DbGrid* grid_;
};

DbGrid::DbGrid(QWidget* parent) : QTableView(parent), model_(new DbGridModel(this))
{
    setModel(model_);
    setHorizontalHeader(new DbGridHeader(this));
    setItemDelegate(new DbGridDelegate(this));
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    verticalHeader()->setMinimumSectionSize(kRowHeight);
    setShowGrid(false);
    // The view's own selection is off; the selected row lives in selected_ and is painted by the
    // delegate.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWordWrap(false);
    // Move events must arrive without a pressed button, or hover would not follow the pointer.
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // The arrows move between cells; Tab leaves the grid instead of wrapping inside it.
    setTabKeyNavigation(false);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        // The column is reported by name; the grid does not sort or move its arrow until the owner
        // answers through the setters.
        if (result_ && section < result_->columns.size()) {
            Q_EMIT sortRequested(result_->columns.at(section));
        }
    });
}

DbGrid::~DbGrid() = default;

std::vector<double> DbGrid::measureWidths(const DbResult& result)
{
    std::vector<double> widths;
    // A longer value below the measured rows does not widen its column; it is elided when painted.
    const int rows = std::min<int>(kMeasuredRows, int(result.rows.size()));
    for (int c = 0; c < result.columns.size(); ++c) {
        qsizetype n = result.columns.at(c).size() + 2;
        for (int r = 0; r < rows; ++r) {
            const DbValue value = valueAt(result, r, c);
            const qsizetype length = value.isNull() ? 4 : dbValueText(value).value_or(QString()).size();
            n = std::max(n, length);
        }
        // A longest text of 12 units gives 12 × 7.4 + 20 = 108.8. With 7 units the 71.8 is raised
        // to 72, and with 44 the 345.6 is cut to 340.
        widths.push_back(std::clamp(double(n) * kCharWidth + kWidthPadding, kMinWidth, kMaxWidth));
    }
    return widths;
}

QString DbGrid::cellText(const DbValue& value)
{
    if (value.isNull()) {
        return kNull;
    }
    QString text = dbValueText(value).value_or(QString());
    // One character replaces one, so "a⏎b" is as long as the raw text that measureWidths counted,
    // and the row stays on one line.
    text.replace(QLatin1Char('\n'), QChar(0x23CE));
    return text;
}

// Decides the side a cell's text is aligned to: numbers right, the rest left. Types not listed
// here are left to isDbNumber.
bool DbGrid::isNumber(const DbValue& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return isDbNumber(value);
    }
}

// Swaps the shown result, choosing between an in-place refresh and a full reset. A null result
// empties the table, clears the widths and hides the header. The selected row and the sort stay as
// they were until the owner sets them.
void DbGrid::setResult(std::shared_ptr<DbResult> result, bool keepWidths)
{
    if (result == result_) {
        viewport()->update();
        return;
    }
    // Both comparisons need the old result, so they come before the move below.
    const bool sameColumns = result && result_ && result->columns == result_->columns;
    const bool sameShape = sameColumns && result->rows.size() == result_->rows.size();
    result_ = std::move(result);
    // Kept widths hold the headers still under the pointer (a sorted page is the same columns).
    if (!(keepWidths && sameColumns && widths_.size() == std::size_t(result_->columns.size()))) {
        widths_ = result_ ? measureWidths(*result_) : std::vector<double>{};
    }
    // With equal columns and row count every index stays valid, so an open editor and editing_ can
    // remain.
    if (sameShape) {
        model_->refresh(result_);
    } else {
        // The open editor closes without a commit.
        editing_.reset();
        model_->reset(result_);
    }
    horizontalHeader()->setVisible(result_ && !result_->columns.isEmpty());
    // Comes after the model update, because a column width can be set only once the header has
    // that section.
    applyWidths();
    viewport()->update();
}

bool DbGrid::setCell(int row, const QString& column, const DbValue& value)
{
    // Duplicate names resolve to the first column. An unknown name gives -1 and false; a bad row
    // gives an invalid index, which setData refuses.
    const qsizetype at = result_ ? result_->columns.indexOf(column) : -1;
    return at >= 0 && model_->setData(model_->index(row, int(at)), value, Qt::EditRole);
}

void DbGrid::setEditable(bool editable)
{
    // An editor already open is not closed here, but commit checks the flag again and drops its
    // text.
    editable_ = editable;
}

void DbGrid::setSort(std::optional<QString> column, bool ascending)
{
    sortColumn_ = std::move(column);
    ascending_ = ascending;
    // Only the header is repainted: the row order changes when the owner hands over a sorted
    // result.
    horizontalHeader()->viewport()->update();
}

void DbGrid::setSelectedRow(std::optional<int> row)
{
    // The row is not checked against the result; one outside it highlights nothing.
    selected_ = row;
    viewport()->update();
}

void DbGrid::setEmptyText(std::optional<QString> text)
{
    emptyText_ = std::move(text);
    viewport()->update();
}

QString DbGrid::shownEmptyText() const
{
    if (result_ && !result_->columns.isEmpty() && !result_->rows.empty()) {
        return QString();
    }
    // A set but empty text counts as a replacement too, and then nothing is drawn.
    if (emptyText_) {
        return *emptyText_;
    }
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // No result or no columns reads as an empty query; columns without rows read as an empty
    // table.
    return !result_ || result_->columns.isEmpty() ? l10n.dataQueryEmpty() : l10n.dataEmptyTable();
}

void DbGrid::applyWidths()
{
    if (widths_.empty()) {
        return;
    }
    double total = 0;
    for (const double width : widths_) {
        total += width;
    }
    const double available = viewport()->width();
    for (std::size_t i = 0; i < widths_.size(); ++i) {
        double width = widths_[i];
        // The last column takes what is left, so the rows reach the right edge.
        if (i + 1 == widths_.size() && total < available) {
            // Widths of 100 and 150 in a view of 400 leave 150 over, so the last column is drawn
            // at 300. The stored width stays 150, which lets the column shrink again with the
            // view; a total beyond the view is left to scroll.
            width += available - total;
        }
        setColumnWidth(int(i), int(std::lround(width)));
    }
}

void DbGrid::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    // The spare space depends on the viewport's width, so it is shared out again after each
    // resize.
    applyWidths();
}

void DbGrid::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    const QString empty = shownEmptyText();
    if (empty.isEmpty()) {
        return;
    }
    // Opened after the base class has finished painting, so the text lies on top and no second
    // painter is active on the viewport.
    QPainter painter(viewport());
    const Qm tokens = qm(this);
    const QmTextStyle style = tokens.type.smallMuted();
    painter.setFont(style.font);
    painter.setPen(style.color);
    painter.drawText(viewport()->rect(), Qt::AlignCenter, empty);
}

void DbGrid::mousePressEvent(QMouseEvent* event)
{
    // Below the last row rowAt gives -1, and the press goes to the base class alone.
    const int row = rowAt(int(event->position().y()));
    if (row >= 0 && !editing_) {
        if (event->button() == Qt::LeftButton) {
            // A request, not a change: with row 4 selected, a click on 4 asks for none and a click
            // on 5 asks for 5. The highlight moves when the owner calls setSelectedRow.
            Q_EMIT selectRequested(selected_ == row ? std::nullopt : std::optional<int>(row));
        } else if (event->button() == Qt::RightButton) {
            Q_EMIT rowMenuRequested(row, event->globalPosition().toPoint());
        }
    }
    QTableView::mousePressEvent(event);
}

void DbGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double-click edits the cell under the pointer, whatever the view's press tracking saw.
    const QModelIndex index = indexAt(event->position().toPoint());
    // In a grid that is not editable, edit returns false and the base class gets the event.
    if (event->button() == Qt::LeftButton && index.isValid() && edit(index, DoubleClicked, event)) {
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

void DbGrid::mouseMoveEvent(QMouseEvent* event)
{
    const int row = rowAt(int(event->position().y()));
    setHovered(row >= 0 ? std::optional<int>(row) : std::nullopt);
    QTableView::mouseMoveEvent(event);
}

void DbGrid::leaveEvent(QEvent* event)
{
    setHovered(std::nullopt);
    QTableView::leaveEvent(event);
}

void DbGrid::setHovered(std::optional<int> row)
{
    // Moves within one row arrive often and would repaint the view for nothing.
    if (hovered_ != row) {
        hovered_ = row;
        viewport()->update();
    }
}

void DbGrid::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex current = currentIndex();
    // The keyboard's tap and secondary tap on the current row.
    if (current.isValid() && event->modifiers() == Qt::NoModifier) {
        if (event->key() == Qt::Key_Space) {
            Q_EMIT selectRequested(selected_ == current.row() ? std::nullopt : std::optional<int>(current.row()));
            return;
        }
        if (event->key() == Qt::Key_Menu) {
            // visualRect is in viewport coordinates, so the viewport has to do the mapping; the
            // menu is placed at the cell's lower left corner.
            Q_EMIT rowMenuRequested(current.row(), viewport()->mapToGlobal(visualRect(current).bottomLeft()));
            return;
        }
        // Return edits the cell, as F2 does.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && state() != EditingState
            && edit(current, EditKeyPressed, event)) {
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

void DbGrid::focusInEvent(QFocusEvent* event)
{
    // Back in the grid: on the cell the keyboard left.
    if (left_.isValid() && !currentIndex().isValid()) {
        // Runs before the base handler, which may choose a cell itself when none is current.
        // NoUpdate moves the current cell without selecting. After a model reset the remembered
        // index is invalid and nothing is restored.
        selectionModel()->setCurrentIndex(left_, QItemSelectionModel::NoUpdate);
    }
    left_ = QPersistentModelIndex();
    QTableView::focusInEvent(event);
}

void DbGrid::focusOutEvent(QFocusEvent* event)
{
    QTableView::focusOutEvent(event);
    // Readers take the current cell for focused whether the grid has the keyboard or not: once the
    // keyboard is elsewhere (not in the cell's editor) the grid keeps its place without one.
    QWidget* next = QApplication::focusWidget();
    // No focus widget at all, as when the application loses the keyboard, keeps the current cell.
    // The cell editor is a descendant of the grid, so opening it does not count as leaving.
    if (next != nullptr && next != this && !isAncestorOf(next) && currentIndex().isValid()) {
        // Saved before clearing, since afterwards there is no current index to read.
        left_ = currentIndex();
        selectionModel()->clearCurrentIndex();
    }
}

bool DbGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    // The gate for editing: double-click, the edit key and Return all pass through here.
    if (!editable_) {
        return false;
    }
    const bool started = QTableView::edit(index, trigger, event);
    if (started) {
        editing_ = qMakePair(index.row(), index.column());
    }
    return started;
}

void DbGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Cleared before the base call, because a hint to edit the next cell can open a new editor
    // from there, which sets editing_ again. Clearing afterwards would lose that cell.
    editing_.reset();
    QTableView::closeEditor(editor, hint);
}

void DbGrid::commit(int row, int column, std::optional<QString> value)
{
    // The editor is gone before the write ends.
    editing_.reset();
    // The result may have shrunk or editing may have been switched off while the editor was open;
    // such an edit is dropped without a signal.
    if (!result_ || !editable_ || row >= int(result_->rows.size()) || column >= result_->columns.size()) {
        return;
    }
    const std::optional<QString> old = dbValueText(valueAt(*result_, row, column));
    // Compared as text: "42" left as "42" sends nothing. NULL has no text, so it differs from an
    // empty string.
    if (old == value) {
        return;
    }
    // The owner shows what goes wrong; the grid has nothing left to do with it.
    Q_EMIT cellEdited(row, result_->columns.at(column), value);
}

} // namespace qm
