#pragma once

// The Data tab: one table a page at a time, with the user's own filter, sorting by a column,
// page sizes, paging, cells edited in place, rows added, deleted and copied. A table without a
// primary key is read only. Rows are addressed by every key column.

#include <QWidget>

#include "core/contracts/db_session.h"
#include "ui/screens/data/db_schema_tree.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <vector>

class QBoxLayout;
class QLabel;
class QProgressBar;

namespace qm {

class DbGrid;
class QmBanner;
class QmButton;
class QmIconButton;
class QmSelectBase;
class QmTextController;
class QmTextField;

class DbTableView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageSizes[] = {50, 100, 500, 1000};
    static constexpr int kOneRowToolbarWidth = 640;

    DbTableView(DbSessionPtr session, DbTableRef table, QWidget* parent = nullptr);
    ~DbTableView() override;

    // Loads the page again (and the columns too with `columns`).
    void reload(bool columns);
    void applyFilter(const QString& text);
    void setPageSize(int size);
    void nextPage();
    void previousPage();
    void sortBy(const QString& column);
    // Asks, then deletes row `row` of the page.
    void deleteRow(int row);
    void openRowMenu(int row, QPoint globalPosition);
    void addRow();
    void copyRow(int row);

    bool loading() const { return loading_; }
    int offset() const { return offset_; }
    int pageSize() const { return pageSize_; }
    const std::optional<QString>& sortColumn() const { return sortColumn_; }
    bool ascending() const { return ascending_; }
    const QString& appliedFilter() const { return filter_; }
    std::optional<int> selectedRow() const { return selected_; }
    const std::optional<QString>& errorText() const { return error_; }
    const QStringList& primaryKey() const { return primaryKey_; }
    const std::vector<DbColumnInfo>& columns() const { return columns_; }
    QString rangeText() const;
    DbGrid* grid() const { return grid_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<> load(bool columns);
    QCoro::Task<> writeCell(int row, QString column, std::optional<QString> text);
    QCoro::Task<> removeRow(int row);
    QCoro::Task<> insertRow();
    QCoro::Task<> rowMenu(int row, QPoint globalPosition);
    void refresh();
    // The key that addresses rows, from the columns: none when the table has none or one that
    // cannot address a row exactly.
    void setKeyFromColumns();
    QString readOnlyText() const;
    // The key of row `row` of the page; none, with a toast, when one of its values cannot be
    // matched exactly (a value typed here that the server stored otherwise).
    std::optional<DbRowKey> exactRowKey(int row);
    const DbColumnInfo* columnInfo(const QString& name) const;
    // False, with the toast, when an edit reached no row or (undone) more than one.
    bool reportedMiss(qint64 affected);
    void toast(const QString& text);

    DbSessionPtr session_;
    DbTableRef table_;
    std::shared_ptr<DbResult> result_;
    std::vector<DbColumnInfo> columns_;
    QStringList primaryKey_;
    bool inexactKey_ = false;
    std::optional<QString> error_;
    bool loading_ = true;
    int offset_ = 0;
    int pageSize_ = 100;
    std::optional<QString> sortColumn_;
    bool ascending_ = true;
    QString filter_;
    std::optional<int> selected_;
    bool keepWidths_ = false;

    QBoxLayout* toolbarLayout_ = nullptr;
    QmTextField* where_ = nullptr;
    QmTextController* filterText_ = nullptr;
    QmIconButton* clear_ = nullptr;
    QmIconButton* refresh_ = nullptr;
    QmIconButton* add_ = nullptr;
    QmIconButton* delete_ = nullptr;
    QmSelectBase* pageSizes_ = nullptr;
    QmIconButton* previous_ = nullptr;
    QLabel* range_ = nullptr;
    QmIconButton* next_ = nullptr;
    QmBanner* readOnly_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    DbGrid* grid_ = nullptr;
};

// The new-row dialog's content: one field per column; Save pops the row's values.
class DbNewRowForm : public QWidget {
    Q_OBJECT
public:
    DbNewRowForm(DbSessionPtr session, std::vector<DbColumnInfo> columns, QWidget* parent = nullptr);
    // The values Save gives: see newRowValues.
    std::optional<DbRowValues> values(QString* badColumn = nullptr) const;
    void save();

private:
    DbSessionPtr session_;
    std::vector<DbColumnInfo> columns_;
    std::vector<QmTextField*> fields_;
};

} // namespace qm
