#include "ui/screens/data/db_table_rows.h"

namespace qm {

bool isGeneratedColumn(const DbColumnInfo& column)
{
    return column.extra.contains(QStringLiteral("auto_increment"), Qt::CaseInsensitive);
}

QStringList primaryKeyColumns(const std::vector<DbColumnInfo>& columns)
{
    QStringList keys;
    for (const DbColumnInfo& column : columns) {
        if (isPrimaryColumn(column)) {
            keys << column.name;
        }
    }
    return keys;
}

std::optional<DbRowKey> rowKey(const DbResult& page, std::size_t row, const QStringList& keyColumns)
{
    if (keyColumns.isEmpty() || row >= page.rows.size()) {
        return std::nullopt;
    }
    DbRowKey key;
    for (const QString& column : keyColumns) {
        const qsizetype at = page.columns.indexOf(column);
        if (at < 0 || std::size_t(at) >= page.rows[row].size()) {
            return std::nullopt;
        }
        key.emplace_back(column, page.rows[row][std::size_t(at)]);
    }
    return key;
}

std::optional<DbRowValues> newRowValues(const DbSession& session, const std::vector<DbColumnInfo>& columns,
                                        const std::map<QString, QString>& typed, QString* badColumn)
{
    DbRowValues values;
    for (const DbColumnInfo& column : columns) {
        const auto found = typed.find(column.name);
        const QString text = found == typed.end() ? QString() : found->second;
        if (!text.isEmpty()) {
            const std::optional<DbValue> value = session.typedCellValue(column, text);
            if (!value) {
                if (badColumn) {
                    *badColumn = column.name;
                }
                return std::nullopt;
            }
            values.emplace_back(column.name, *value);
        } else if (column.nullable && !column.defaultValue && !isGeneratedColumn(column)) {
            values.emplace_back(column.name, DbValue());
        }
    }
    return values;
}

QString rowCopyText(const std::vector<DbValue>& row)
{
    QStringList cells;
    for (const DbValue& value : row) {
        cells << dbValueText(value).value_or(QString());
    }
    return cells.join(QLatin1Char('\t'));
}

QString rowCopyText(const DbRow& row)
{
    return rowCopyText(row.values());
}

} // namespace qm
