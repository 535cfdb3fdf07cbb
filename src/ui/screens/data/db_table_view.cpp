#include "ui/screens/data/db_table_view.h"

#include "core/background_release.h"
#include "l10n/generated/app_localizations.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_clipboard.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_route.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"
#include "ui/kit/settled.h"
#include "ui/screens/data/db_failure.h"
#include "ui/screens/data/db_grid.h"
#include "ui/screens/data/db_icons.h"
#include "ui/screens/data/db_table_rows.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace qm {

namespace {

QWidget* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFixedWidth(1);
    line->setFixedHeight(18);
    return line;
}

} // namespace

DbTableView::DbTableView(DbSessionPtr session, DbTableRef table, QWidget* parent)
    : QWidget(parent), session_(std::move(session)), table_(std::move(table))
{
    setObjectName(QStringLiteral("data-table-") + table_.database + QLatin1Char('-') + table_.table);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* toolbar = new QWidget(this);
    toolbarLayout_ = new QBoxLayout(QBoxLayout::LeftToRight, toolbar);
    toolbarLayout_->setContentsMargins(8, 6, 8, 6);
    toolbarLayout_->setSpacing(6);
    auto* actions = new QWidget(toolbar);
    auto* bar = new QHBoxLayout(actions);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(6);
    where_ = new QmTextField(true, false, toolbar);
    filterText_ = new QmTextController(QString(), this);
    where_->setController(filterText_);
    where_->setObjectName(QStringLiteral("data-where"));
    where_->setHint(l10n.dataFilterWhere());
    where_->setAccessibleName(l10n.dataFilterWhere());
    where_->setSmall(true);
    where_->setPrefix(dbGlyph(dbFilterIcon(), toolbar));
    clear_ = new QmIconButton(QmIcons::close(), l10n.actionClear(), toolbar);
    clear_->setObjectName(QStringLiteral("data-where-clear"));
    clear_->setOnPressed([this] {
        filterText_->setText(QString());
        applyFilter(QString());
    });
    where_->setSuffix(clear_);
    where_->setOnChanged([this](const QString&) { refresh(); });
    where_->setOnSubmitted([this](const QString& text) { applyFilter(text); });
    toolbarLayout_->addWidget(where_, 1);
    toolbarLayout_->addWidget(actions);

    // Each toolbar button keeps its action; refresh() switches it off while the state rules it out.
    refresh_ = new QmIconButton(dbRefreshIcon(), l10n.actionRefresh(), toolbar);
    refresh_->setObjectName(QStringLiteral("data-refresh"));
    refresh_->setOnPressed([this] { reload(true); });
    bar->addWidget(refresh_);
    add_ = new QmIconButton(QmIcons::plus(), l10n.dataAddRow(), toolbar);
    add_->setObjectName(QStringLiteral("data-add-row"));
    add_->setOnPressed([this] { addRow(); });
    bar->addWidget(add_);
    delete_ = new QmIconButton(QmIcons::bin(), l10n.dataDeleteRow(), toolbar);
    delete_->setObjectName(QStringLiteral("data-delete-row"));
    delete_->setDanger(true);
    delete_->setOnPressed([this] {
        if (selected_) {
            deleteRow(*selected_);
        }
    });
    bar->addWidget(delete_);
    bar->addWidget(divider(toolbar));

    QList<QmMenuItem<int>> sizes;
    for (const int size : kPageSizes) {
        QmMenuEntry entry;
        entry.label = QString::number(size);
        sizes.append(QmMenuItem<int>{size, entry});
    }
    auto* pageSizes = new QmSelect<int>(pageSize_, sizes, [this](const int& size) { setPageSize(size); }, true, toolbar);
    pageSizes->setObjectName(QStringLiteral("data-page-size"));
    pageSizes->setAccessibleName(QString::number(pageSize_));
    pageSizes_ = pageSizes;
    pageSizes_->setMinimumWidth(76);
    bar->addWidget(pageSizes_);
    previous_ = new QmIconButton(dbChevronLeftIcon(), l10n.actionBack(), toolbar);
    previous_->setObjectName(QStringLiteral("data-prev"));
    previous_->setOnPressed([this] { previousPage(); });
    bar->addWidget(previous_);
    range_ = new QLabel(toolbar);
    range_->setObjectName(QStringLiteral("data-range"));
    range_->setTextFormat(Qt::PlainText);
    bar->addWidget(range_);
    next_ = new QmIconButton(dbChevronRightIcon(), l10n.actionContinue(), toolbar);
    next_->setObjectName(QStringLiteral("data-next"));
    next_->setOnPressed([this] { nextPage(); });
    bar->addWidget(next_);
    layout->addWidget(toolbar);

    readOnly_ = new QmBanner(l10n.dataNoPrimaryKey(), dbLockIcon(), QmBannerTone::neutral, std::nullopt, {}, this);
    readOnly_->setObjectName(QStringLiteral("data-read-only"));
    readOnly_->hide();
    layout->addWidget(readOnly_);

    progress_ = new QProgressBar(this);
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(2);
    progress_->setStyleSheet(QStringLiteral("QProgressBar { border: 0; background: transparent; } QProgressBar::chunk { background: %1; }")
                                 .arg(qm(this).colors.accent.name()));
    layout->addWidget(progress_);

    errorLabel_ = new QLabel(this);
    errorLabel_->setObjectName(QStringLiteral("data-error"));
    // The server's words, never markup.
    errorLabel_->setTextFormat(Qt::PlainText);
    errorLabel_->setWordWrap(true);
    errorLabel_->setAlignment(Qt::AlignCenter);
    errorLabel_->hide();
    layout->addWidget(errorLabel_, 1);

    grid_ = new DbGrid(this);
    grid_->setObjectName(QStringLiteral("data-grid"));
    grid_->setAccessibleName(table_.database + QLatin1Char('.') + table_.table);
    grid_->hide();
    connect(grid_, &DbGrid::rowMenuRequested, this, &DbTableView::openRowMenu);
    connect(grid_, &DbGrid::sortRequested, this, &DbTableView::sortBy);
    connect(grid_, &DbGrid::selectRequested, this, [this](std::optional<int> row) {
        selected_ = row;
        refresh();
    });
    // The grid only hands the write over: the view shows how it ends.
    connect(grid_, &DbGrid::cellEdited, this, [this](int row, const QString& column, const std::optional<QString>& value) {
        writeCell(row, column, value);
    });
    layout->addWidget(grid_, 1);

    refresh();
    reload(true);
}

DbTableView::~DbTableView() = default;

void DbTableView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Too narrow for one row: the filter takes a row of its own above the actions.
    toolbarLayout_->setDirection(width() < kOneRowToolbarWidth ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

void DbTableView::toast(const QString& text)
{
    QmToasts::show(this, text);
}

QString DbTableView::rangeText() const
{
    const qsizetype rows = result_ ? qsizetype(result_->rows.size()) : 0;
    if (rows <= 0) {
        return QStringLiteral("0");
    }
    return AppLocalizations::of(this).dataRowsRange(offset_ + 1, offset_ + rows);
}

void DbTableView::refresh()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool keyed = !primaryKey_.isEmpty();
    const qsizetype rows = result_ ? qsizetype(result_->rows.size()) : 0;
    clear_->setVisible(!where_->text().isEmpty() || !filter_.isEmpty());
    refresh_->setSurfaceEnabled(!loading_);
    add_->setSurfaceEnabled(keyed);
    add_->setIconTooltip(keyed ? l10n.dataAddRow() : readOnlyText());
    delete_->setSurfaceEnabled(keyed && selected_);
    delete_->setIconTooltip(keyed ? l10n.dataDeleteRow() : readOnlyText());
    previous_->setSurfaceEnabled(offset_ >= 1 && !loading_);
    next_->setSurfaceEnabled(rows >= pageSize_ && !loading_);
    range_->setText(rangeText());
    range_->setAccessibleName(rangeText());
    // Monospaced digits: the range keeps its width while paging.
    range_->setFont(qm(this).type.monoSmall().font);
    if (readOnly_->messageView()->text() != readOnlyText()) {
        readOnly_->messageView()->setText(readOnlyText());
        readOnly_->updateGeometry();
    }
    readOnly_->setVisible(result_ && !keyed);
    progress_->setVisible(loading_);
    if (error_) {
        QPalette palette = errorLabel_->palette();
        palette.setColor(QPalette::WindowText, qm(this).colors.danger);
        errorLabel_->setPalette(palette);
        errorLabel_->setText(*error_);
    }
    errorLabel_->setVisible(error_.has_value());
    grid_->setVisible(!error_ && result_);
    if (result_) {
        grid_->setResult(result_, keepWidths_);
        grid_->setEditable(keyed);
        grid_->setSort(sortColumn_, ascending_);
        grid_->setSelectedRow(selected_);
    }
}

void DbTableView::reload(bool columns)
{
    load(columns);
}

QCoro::Task<> DbTableView::load(bool withColumns)
{
    const QPointer<DbTableView> self(this);
    loading_ = true;
    error_.reset();
    refresh();
    const DbSessionPtr session = session_;
    const DbTableRef table = table_;
    const auto failed = [this](const Failure& failure) {
        error_ = dbFailureWords(failure);
        loading_ = false;
        keepWidths_ = false;
        refresh();
    };
    if (withColumns) {
        bool read = false;
        auto reading = settle(self, session->columns(table.database, table.table),
                              [this, &read](std::vector<DbColumnInfo> columns) {
                                  columns_ = std::move(columns);
                                  setKeyFromColumns();
                                  read = true;
                              },
                              failed);
        const bool there = co_await reading;
        if (!there || !read) {
            co_return;
        }
    }
    const std::optional<QString> where = filter_.isEmpty() ? std::nullopt : std::optional<QString>(filter_);
    auto paging = settle(self, session->page(table.database, table.table, ascending_, pageSize_, offset_, sortColumn_, where),
                         [this](DbResult page) {
                             loading_ = false;
                             result_ = sharedReleasedInBackground(std::move(page));
                             if (selected_ && *selected_ >= int(result_->rows.size())) {
                                 selected_.reset();
                             }
                             refresh();
                             keepWidths_ = false;
                         },
                         failed);
    co_await paging;
}

void DbTableView::setKeyFromColumns()
{
    primaryKey_ = primaryKeyColumns(columns_);
    inexactKey_ = std::any_of(columns_.begin(), columns_.end(), [this](const DbColumnInfo& column) {
        return isPrimaryColumn(column) && session_->isInexactKeyColumn(column);
    });
    // Such a key reaches no row at all, so the table is read only, and says why.
    if (inexactKey_) {
        primaryKey_.clear();
    }
}

QString DbTableView::readOnlyText() const
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    return inexactKey_ ? l10n.dataInexactKey() : l10n.dataNoPrimaryKey();
}

const DbColumnInfo* DbTableView::columnInfo(const QString& name) const
{
    const auto found = std::find_if(columns_.begin(), columns_.end(), [&name](const DbColumnInfo& c) { return c.name == name; });
    return found == columns_.end() ? nullptr : &*found;
}

void DbTableView::applyFilter(const QString& text)
{
    filter_ = text.trimmed();
    offset_ = 0;
    reload(false);
}

void DbTableView::setPageSize(int size)
{
    pageSize_ = size;
    offset_ = 0;
    pageSizes_->setAccessibleName(QString::number(size));
    static_cast<QmSelect<int>*>(pageSizes_)->setValue(size);
    reload(false);
}

void DbTableView::nextPage()
{
    offset_ += pageSize_;
    reload(false);
}

void DbTableView::previousPage()
{
    offset_ = std::max(offset_ - pageSize_, 0);
    reload(false);
}

void DbTableView::sortBy(const QString& column)
{
    if (sortColumn_ == column) {
        ascending_ = !ascending_;
    } else {
        sortColumn_ = column;
        ascending_ = true;
    }
    // The same columns in another order: the headers stay where the pointer is.
    keepWidths_ = true;
    offset_ = 0;
    reload(false);
}

std::optional<DbRowKey> DbTableView::exactRowKey(int row)
{
    if (primaryKey_.isEmpty() || !result_) {
        return std::nullopt;
    }
    std::optional<DbRowKey> key = rowKey(*result_, std::size_t(row), primaryKey_);
    if (!key) {
        return std::nullopt;
    }
    for (const auto& [column, value] : *key) {
        const DbColumnInfo* info = columnInfo(column);
        if (info && !session_->isExactKeyValue(*info, value)) {
            // Sent anyway, the server would convert it and might reach another row.
            toast(AppLocalizations::of(this).dataKeyNotExact());
            return std::nullopt;
        }
    }
    return key;
}

QCoro::Task<> DbTableView::writeCell(int row, QString column, std::optional<QString> text)
{
    const std::optional<DbRowKey> key = exactRowKey(row);
    if (!key) {
        co_return;
    }
    const DbColumnInfo* info = columnInfo(column);
    const DbCellKind kind = info ? session_->cellKind(*info) : DbCellKind::text;
    const std::optional<DbValue> typed = info ? session_->typedCellValue(*info, text)
                                              : std::optional<DbValue>(text ? DbValue(*text) : DbValue());
    if (!typed) {
        // Nothing is sent: a mistyped hex or bit value would land as the text of its digits.
        const AppLocalizations& l10n = AppLocalizations::of(this);
        toast(kind == DbCellKind::bits ? l10n.dataBitsExpected() : l10n.dataHexExpected());
        co_return;
    }
    const DbValue value = *typed;
    const QPointer<DbTableView> self(this);
    const std::shared_ptr<DbResult> shown = result_;
    auto writing = settle(self, session_->updateCell(table_.database, table_.table, column, *key, value),
                          [this, shown, row, column, value](qint64 affected) {
                              if (!reportedMiss(affected)) {
                                  return;
                              }
                              // The value as it was sent, so a key edited here addresses its row next
                              // time; a page read meanwhile holds what the server has.
                              if (grid_->result() == shown) {
                                  grid_->setCell(row, column, value);
                              }
                              toast(AppLocalizations::of(this).dataCellUpdated());
                              refresh();
                          },
                          [this](const Failure& failure) { toast(dbFailureWords(failure)); });
    co_await writing;
}

bool DbTableView::reportedMiss(qint64 affected)
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    if (affected == 0) {
        // Gone or changed meanwhile: say so and show what is there now.
        toast(l10n.dataRowNotFound());
        reload(false);
        return false;
    }
    if (affected > 1) {
        // The engine undid it.
        toast(l10n.dataRowsNotUnique());
        return false;
    }
    return true;
}

void DbTableView::deleteRow(int row)
{
    removeRow(row);
}

QCoro::Task<> DbTableView::removeRow(int row)
{
    const std::optional<DbRowKey> key = exactRowKey(row);
    if (!key) {
        co_return;
    }
    const QPointer<DbTableView> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QStringList columns;
    QStringList values;
    for (const auto& [column, value] : *key) {
        columns << column;
        values << dbValueText(value).value_or(QStringLiteral("NULL"));
    }
    const QString body = l10n.dataDeleteRowBody(columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")));
    auto asking = confirmQm(this, l10n.actionCancel(), l10n.actionDelete(), l10n.dataDeleteRow(), body, true);
    const bool confirmed = co_await asking;
    if (!confirmed || !self) {
        co_return;
    }
    auto deleting = settle(self, session_->deleteRow(table_.database, table_.table, *key),
                           [this](qint64 affected) {
                               if (!reportedMiss(affected)) {
                                   return;
                               }
                               toast(AppLocalizations::of(this).dataRowDeleted());
                               selected_.reset();
                               reload(false);
                           },
                           [this](const Failure& failure) { toast(dbFailureWords(failure)); });
    co_await deleting;
}

void DbTableView::openRowMenu(int row, QPoint globalPosition)
{
    rowMenu(row, globalPosition);
}

QCoro::Task<> DbTableView::rowMenu(int row, QPoint globalPosition)
{
    const QPointer<DbTableView> self(this);
    selected_ = row;
    refresh();
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QmMenuItems<QString> items;
    QmMenuEntry copy;
    copy.label = l10n.actionCopy();
    copy.icon = QmIcons::copy();
    items.append(QmMenuItem<QString>{QStringLiteral("copy"), copy});
    if (!primaryKey_.isEmpty()) {
        items.append(std::nullopt);
        QmMenuEntry remove;
        remove.label = l10n.dataDeleteRow();
        remove.icon = QmIcons::bin();
        remove.danger = true;
        items.append(QmMenuItem<QString>{QStringLiteral("delete"), remove});
    }
    auto picking = showQmMenu<QString>(this, items, globalPosition);
    const std::optional<QString> picked = co_await picking;
    if (!self || !picked) {
        co_return;
    }
    if (*picked == QStringLiteral("copy")) {
        copyRow(row);
    } else if (*picked == QStringLiteral("delete")) {
        deleteRow(row);
    }
}

void DbTableView::copyRow(int row)
{
    if (!result_ || row < 0 || std::size_t(row) >= result_->rows.size()) {
        return;
    }
    const QString text = rowCopyText(result_->rows[std::size_t(row)]);
    const QPointer<DbTableView> self(this);
    auto clipboard = kitClipboard();
    [](std::shared_ptr<Clipboard> board, QString copied, QPointer<DbTableView> view) -> QCoro::Task<> {
        co_await board->writeText(copied);
        // The toast says the copy is cleared in 30 s: so it is.
        scheduleSecretClipboardClear(board, copied);
        if (view) {
            view->toast(AppLocalizations::of(view.data()).actionCopied());
        }
    }(clipboard, text, self);
}

void DbTableView::addRow()
{
    insertRow();
}

QCoro::Task<> DbTableView::insertRow()
{
    if (primaryKey_.isEmpty()) {
        co_return;
    }
    const QPointer<DbTableView> self(this);
    const std::vector<DbColumnInfo> columns = columns_;
    const DbSessionPtr session = session_;
    QmRouteBuilder builder = [columns, session](QmRoute& route) -> QWidget* { return new DbNewRowForm(session, columns, &route); };
    QmDialogOptions options;
    options.maxWidth = 460;
    auto asking = showQmDialog<DbRowValues>(this, builder, options);
    const std::optional<DbRowValues> values = co_await asking;
    if (!values || !self) {
        co_return;
    }
    auto inserting = settle(self, session_->insertRow(table_.database, table_.table, *values),
                            [this](qint64) {
                                toast(AppLocalizations::of(this).dataRowInserted());
                                reload(false);
                            },
                            [this](const Failure& failure) { toast(dbFailureWords(failure)); });
    co_await inserting;
}

DbNewRowForm::DbNewRowForm(DbSessionPtr session, std::vector<DbColumnInfo> columns, QWidget* parent)
    : QWidget(parent), session_(std::move(session)), columns_(std::move(columns))
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(12);
    auto* title = new QmElidedLabel(l10n.dataAddRow(), [](const Qm& tokens) { return tokens.type.title(); }, this);
    layout->addWidget(title);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* list = new QWidget;
    auto* fields = new QVBoxLayout(list);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(10);
    for (const DbColumnInfo& column : columns_) {
        auto* field = new QmTextField(true, false, list);
        field->setController(new QmTextController(QString(), field));
        field->setObjectName(QStringLiteral("data-new-") + column.name);
        field->setLabel(column.name);
        field->setAccessibleName(column.name);
        QString note = column.type;
        if (column.nullable) {
            note += QStringLiteral(" · NULL");
        }
        if (column.defaultValue) {
            note += QStringLiteral(" · ") + *column.defaultValue;
        }
        if (!column.extra.isEmpty()) {
            note += QStringLiteral(" · ") + column.extra;
        }
        field->setNote(note);
        field->setFieldEnabled(!isGeneratedColumn(column));
        fields->addWidget(field);
        fields_.push_back(field);
    }
    fields->addStretch();
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QmButton(l10n.actionCancel(), QmButtonVariant::secondary, this);
    cancel->setObjectName(QStringLiteral("data-new-row-cancel"));
    cancel->setOnPressed([this] { QmRoute::popFrom(this); });
    auto* saving = new QmButton(l10n.actionSave(), QmButtonVariant::primary, this);
    saving->setObjectName(QStringLiteral("data-new-row-save"));
    saving->setOnPressed([this] { save(); });
    buttons->addWidget(cancel);
    buttons->addWidget(saving);
    layout->addLayout(buttons);
}

std::optional<DbRowValues> DbNewRowForm::values(QString* badColumn) const
{
    std::map<QString, QString> typed;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        typed[columns_[i].name] = fields_[i]->text();
    }
    return newRowValues(*session_, columns_, typed, badColumn);
}

void DbNewRowForm::save()
{
    QString bad;
    const std::optional<DbRowValues> row = values(&bad);
    if (!row) {
        // The form stays open with what was typed; the field says what it wants.
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            if (columns_[i].name == bad) {
                const AppLocalizations& l10n = AppLocalizations::of(this);
                fields_[i]->setError(session_->cellKind(columns_[i]) == DbCellKind::bits ? l10n.dataBitsExpected()
                                                                                         : l10n.dataHexExpected());
            }
        }
        return;
    }
    QmRoute::popFrom(this, *row);
}

} // namespace qm
