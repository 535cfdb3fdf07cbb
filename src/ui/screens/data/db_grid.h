#pragma once

// The one result table of the database client: column names over fixed-height rows, widths
// measured from the data, an optional sort arrow, row selection and a row menu, and inline
// editing of single cells (NULL included). It never talks to a database: edits, sorting,
// selection and the menu are signals to its owner, who hands back a written value through
// `setCell` and the sort and selection through their setters.

#include <QHeaderView>
#include <QTableView>

#include "core/contracts/db_session.h"

#include <memory>
#include <optional>
#include <vector>

class QLabel;

namespace qm {

class DbGridModel;

class DbGrid : public QTableView {
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 28;
    static constexpr int kRowHeight = 26;
    static constexpr int kMeasuredRows = 60;

    explicit DbGrid(QWidget* parent = nullptr);
    ~DbGrid() override;

    // A different result object is measured again (unless `keepWidths` and it has the same
    // columns); the same one only redrawn. An edit whose row is gone is dropped without a commit.
    void setResult(std::shared_ptr<DbResult> result, bool keepWidths = false);
    std::shared_ptr<const DbResult> result() const { return result_; }
    // A written value into row `row`'s cell of `column`, through the model (its views are told);
    // false when the result has no such cell.
    bool setCell(int row, const QString& column, const DbValue& value);
    void setEditable(bool editable);
    // What is shown; a tap asks through the signals below.
    void setSort(std::optional<QString> column, bool ascending);
    void setSelectedRow(std::optional<int> row);
    // Replaces both "No result" and "Empty table".
    void setEmptyText(std::optional<QString> text);

    // n = the longest of the name + 2 and the first 60 values (NULL counts 4), in UTF-16 units;
    // width = n × 7.4 + 20 within 72..340.
    static std::vector<double> measureWidths(const DbResult& result);
    // How a value reads in a cell: "NULL", ISO 8601 for dates, line feeds as "⏎".
    static QString cellText(const DbValue& value);
    static bool isNumber(const DbValue& value);

    // The measured widths; the drawn last column may be wider, to fill the view.
    const std::vector<double>& columnWidths() const { return widths_; }
    std::optional<QPair<int, int>> editingCell() const { return editing_; }
    const std::optional<QString>& sortColumn() const { return sortColumn_; }
    bool ascending() const { return ascending_; }
    std::optional<int> selectedRow() const { return selected_; }
    std::optional<int> hoveredRow() const { return hovered_; }
    // The text shown instead of rows or columns, when one is shown.
    QString shownEmptyText() const;

Q_SIGNALS:
    // A changed cell's new text (none for NULL), once its editor closes.
    void cellEdited(int row, const QString& column, const std::optional<QString>& value);
    // A header tapped.
    void sortRequested(const QString& column);
    // A row tapped (or Space on it): that row, or none when it was the selected one.
    void selectRequested(std::optional<int> row);
    // A row's secondary tap (or the Menu key on it).
    void rowMenuRequested(int row, QPoint globalPosition);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    friend class DbGridDelegate;
    void applyWidths();
    void commit(int row, int column, std::optional<QString> value);
    void setHovered(std::optional<int> row);

    std::shared_ptr<DbResult> result_;
    DbGridModel* model_ = nullptr;
    std::vector<double> widths_;
    bool editable_ = false;
    std::optional<QString> sortColumn_;
    bool ascending_ = true;
    std::optional<int> selected_;
    std::optional<QString> emptyText_;
    std::optional<int> hovered_;
    std::optional<QPair<int, int>> editing_;
    // The cell the keyboard was on when it left the grid.
    QPersistentModelIndex left_;
};

} // namespace qm
