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

DbCellKind cellKind(DbEngine engine, const DbColumnInfo& column)
{
    const QString type = column.type.trimmed().toLower();
    if (engine == DbEngine::postgres) {
        return type == QStringLiteral("bytea") ? DbCellKind::bytes : DbCellKind::text;
    }
    if (type.startsWith(QStringLiteral("bit"))) {
        return DbCellKind::bits;
    }
    static const QStringList binary = {QStringLiteral("binary"), QStringLiteral("varbinary"), QStringLiteral("tinyblob"),
                                       QStringLiteral("blob"), QStringLiteral("mediumblob"), QStringLiteral("longblob")};
    const QString base = type.section(QLatin1Char('('), 0, 0).section(QLatin1Char(' '), 0, 0);
    return binary.contains(base) ? DbCellKind::bytes : DbCellKind::text;
}

bool isInexactKeyColumn(DbEngine engine, const DbColumnInfo& column)
{
    if (engine == DbEngine::postgres) {
        return false;
    }
    const QString base = column.type.trimmed().toLower().section(QLatin1Char('('), 0, 0).section(QLatin1Char(' '), 0, 0);
    return base == QStringLiteral("float");
}

std::optional<DbValue> typedCellValue(DbCellKind kind, const std::optional<QString>& text)
{
    if (!text) {
        return DbValue();
    }
    switch (kind) {
    case DbCellKind::bytes: {
        const std::optional<QByteArray> bytes = dbParseHex(*text);
        return bytes ? std::optional<DbValue>(DbValue(*bytes)) : std::nullopt;
    }
    case DbCellKind::bits: {
        const std::optional<quint64> bits = dbParseBits(*text);
        return bits ? std::optional<DbValue>(DbValue(qulonglong(*bits))) : std::nullopt;
    }
    case DbCellKind::text:
        break;
    }
    return DbValue(*text);
}

std::optional<DbRowValues> newRowValues(DbEngine engine, const std::vector<DbColumnInfo>& columns,
                                        const std::map<QString, QString>& typed, QString* badColumn)
{
    DbRowValues values;
    for (const DbColumnInfo& column : columns) {
        const auto found = typed.find(column.name);
        const QString text = found == typed.end() ? QString() : found->second;
        if (!text.isEmpty()) {
            const std::optional<DbValue> value = typedCellValue(cellKind(engine, column), text);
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

} // namespace qm
