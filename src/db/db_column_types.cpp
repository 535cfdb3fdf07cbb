/*
 * Works out from a column's declared type how its cells are handled, and turns text or values
 * already read into parameters that fit the column. For MySQL, the declaration is parsed into a
 * kind, and the conversions branch on that kind. PostgreSQL needs a test for bytea alone, and its
 * key values pass unchanged. Throughout, an empty optional means that no suitable value could be
 * made, while a filled one may hold a database null.
 */
#include "db/db_column_types.h"

#include <charconv>
#include <cmath>

namespace qm {

namespace {

// A MySQL/MariaDB column type as its values compare: the declared type's first word, its
// UNSIGNED mark and, for DECIMAL, its precision and scale.
struct MySqlColumnType {
    enum class Kind { integer, decimal, binaryDouble, binaryFloat, bits, bytes, text };
    // A declaration whose first word is not recognised stays text.
    Kind kind = Kind::text;
    bool isUnsigned = false;
    // Precision 10 and scale 0 are what MySQL assumes for a DECIMAL declared without sizes.
    int precision = 10;
    int scale = 0;
};

MySqlColumnType mysqlColumnType(const DbColumnInfo& column)
{
    using Kind = MySqlColumnType::Kind;
    const QString type = column.type.trimmed().toLower();
    // Cutting at the parenthesis and then at the space leaves the first word: "decimal(10,2)
    // unsigned" gives "decimal", "int unsigned" gives "int".
    const QString base = type.section(QLatin1Char('('), 0, 0).section(QLatin1Char(' '), 0, 0);
    MySqlColumnType parsed;
    static const QStringList integers = {QStringLiteral("tinyint"), QStringLiteral("smallint"), QStringLiteral("mediumint"),
                                         QStringLiteral("int"),     QStringLiteral("integer"),  QStringLiteral("bigint"),
                                         QStringLiteral("bool"),    QStringLiteral("boolean")};
    static const QStringList decimals = {QStringLiteral("decimal"), QStringLiteral("numeric"), QStringLiteral("dec"),
                                         QStringLiteral("fixed")};
    static const QStringList binary = {QStringLiteral("binary"), QStringLiteral("varbinary"), QStringLiteral("tinyblob"),
                                       QStringLiteral("blob"), QStringLiteral("mediumblob"), QStringLiteral("longblob")};
    if (integers.contains(base)) {
        parsed.kind = Kind::integer;
        parsed.isUnsigned = type.contains(QStringLiteral(" unsigned"));
    } else if (decimals.contains(base)) {
        parsed.kind = Kind::decimal;
        // "decimal(12,4)" yields 12 and 4, and "decimal(12)" a scale of 0. Without parentheses the
        // number fails to parse and the defaults stay.
        const QStringList sizes = type.section(QLatin1Char('('), 1).section(QLatin1Char(')'), 0, 0).split(QLatin1Char(','));
        bool ok = false;
        if (const int precision = sizes.value(0).trimmed().toInt(&ok); ok) {
            parsed.precision = precision;
            parsed.scale = sizes.size() > 1 ? sizes.at(1).trimmed().toInt() : 0;
        }
    } else if (base == QStringLiteral("double") || base == QStringLiteral("real")) {
        // "double precision" arrives here too, since just its first word is compared.
        parsed.kind = Kind::binaryDouble;
    } else if (base == QStringLiteral("float")) {
        parsed.kind = Kind::binaryFloat;
    } else if (base == QStringLiteral("bit")) {
        parsed.kind = Kind::bits;
    } else if (binary.contains(base)) {
        parsed.kind = Kind::bytes;
    }
    return parsed;
}

// The entire text has to be one number, which may also be a double: "12abc" stops early and is
// refused, as are an empty text and a value outside the range of Number. An unsigned Number
// refuses a minus sign.
template <typename Number>
std::optional<Number> wholeNumber(const QByteArray& text)
{
    Number number{};
    const auto [end, error] = std::from_chars(text.constData(), text.constData() + text.size(), number);
    if (error != std::errc() || end != text.constData() + text.size() || text.isEmpty()) {
        return std::nullopt;
    }
    return number;
}

// Digits the column holds as they are: a DECIMAL parameter the column cannot hold is rounded by
// the server first, and would then match a row it does not name.
bool fitsDecimal(const QString& text, int precision, int scale)
{
    QString digits = text.startsWith(QLatin1Char('-')) ? text.mid(1) : text;
    const qsizetype point = digits.indexOf(QLatin1Char('.'));
    QString whole = point < 0 ? digits : digits.left(point);
    QString fraction = point < 0 ? QString() : digits.mid(point + 1);
    // Digits are needed before the point, and after it when there is one: ".5" and "5." are
    // refused.
    if (whole.isEmpty() || (point >= 0 && fraction.isEmpty())) {
        return false;
    }
    for (const QString& part : {whole, fraction}) {
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                return false;
            }
        }
    }
    // Leading zeros and trailing fraction zeros take no room in the column: "007.50" is measured
    // as "7.5" and fits DECIMAL(3,1).
    while (whole.size() > 1 && whole.startsWith(QLatin1Char('0'))) {
        whole.remove(0, 1);
    }
    while (fraction.endsWith(QLatin1Char('0'))) {
        fraction.chop(1);
    }
    // A lone zero counts as no digit, so "0.25" fits DECIMAL(2,2), which has no place before the
    // point.
    const qsizetype wholeDigits = whole == QStringLiteral("0") ? 0 : whole.size();
    // For DECIMAL(5,2), "123.45" fits, but "1234.5" has four whole digits where three are allowed.
    return wholeDigits <= precision - scale && fraction.size() <= scale;
}

// Converts a value read from a key column into one that can be compared with that column. Bytes,
// bits and text are settled in the first switch; the numeric kinds leave it and are parsed from
// their text in the second.
std::optional<DbValue> mysqlKeyParameter(const DbColumnInfo& column, const DbValue& value)
{
    using Kind = MySqlColumnType::Kind;
    if (value.isNull()) {
        return value;
    }
    const MySqlColumnType type = mysqlColumnType(column);
    switch (type.kind) {
    case Kind::binaryFloat:
        // MySQL prints a FLOAT with few significant digits, so the text read may differ from the
        // stored number and could miss its row.
        return std::nullopt;
    case Kind::bytes:
        if (value.typeId() == QMetaType::QByteArray) {
            return value;
        }
        // A value that is not yet a byte array is taken as hex text; if that does not parse, there
        // is no parameter.
        if (const std::optional<QByteArray> bytes = dbParseHex(dbValueText(value).value_or(QString()))) {
            return DbValue(*bytes);
        }
        return std::nullopt;
    case Kind::bits:
        if (value.typeId() == QMetaType::ULongLong) {
            return value;
        }
        if (const std::optional<quint64> bits = dbParseBits(dbValueText(value).value_or(QString()))) {
            return DbValue(qulonglong(*bits));
        }
        return std::nullopt;
    case Kind::text:
        return value.typeId() == QMetaType::QString ? value : DbValue(dbValueText(value).value_or(QString()));
    case Kind::integer:
    case Kind::decimal:
    case Kind::binaryDouble:
        break;
    }
    const QString text = dbValueText(value).value_or(QString());
    const QByteArray latin1 = text.toLatin1();
    switch (type.kind) {
    case Kind::integer:
        if (type.isUnsigned) {
            // BIGINT UNSIGNED reaches 18446744073709551615, about twice what the signed branch can
            // hold.
            const std::optional<unsigned long long> number = wholeNumber<unsigned long long>(latin1);
            return number ? std::optional<DbValue>(DbValue(qulonglong(*number))) : std::nullopt;
        } else {
            const std::optional<long long> number = wholeNumber<long long>(latin1);
            return number ? std::optional<DbValue>(DbValue(qlonglong(*number))) : std::nullopt;
        }
    case Kind::decimal:
        // The digits are passed on as text, without a detour through a double that could round
        // them.
        return fitsDecimal(text, type.precision, type.scale) ? std::optional<DbValue>(dbNumber(text)) : std::nullopt;
    case Kind::binaryDouble: {
        // The server prints the shortest text that reads back as the same double: read back, it is.
        const std::optional<double> number = wholeNumber<double>(latin1);
        // from_chars also reads "inf" and "nan", which the finite test turns away.
        return number && std::isfinite(*number) ? std::optional<DbValue>(DbValue(*number)) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

DbCellKind cellKind(DbDialect dialect, const DbColumnInfo& column)
{
    if (dialect == DbDialect::postgres) {
        return column.type.trimmed().toLower() == QStringLiteral("bytea") ? DbCellKind::bytes : DbCellKind::text;
    }
    switch (mysqlColumnType(column).kind) {
    case MySqlColumnType::Kind::bits:
        return DbCellKind::bits;
    case MySqlColumnType::Kind::bytes:
        return DbCellKind::bytes;
    default:
        return DbCellKind::text;
    }
}

std::optional<DbValue> typedCellValue(DbDialect dialect, const DbColumnInfo& column, const std::optional<QString>& text)
{
    if (!text) {
        // No text means a null cell, returned as a filled optional. An empty string is not null
        // and goes on to the conversion.
        return DbValue();
    }
    switch (cellKind(dialect, column)) {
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
    // Numbers and dates in text cells are passed on as typed, without a check here against the
    // column's type.
    return DbValue(*text);
}

bool isInexactKeyColumn(DbDialect dialect, const DbColumnInfo& column)
{
    // This is the kind for which mysqlKeyParameter refuses every value but null, so the two must
    // change together.
    return dialect == DbDialect::mysql && mysqlColumnType(column).kind == MySqlColumnType::Kind::binaryFloat;
}

std::optional<DbValue> keyParameter(DbDialect dialect, const DbColumnInfo& column, const DbValue& value)
{
    if (dialect == DbDialect::postgres) {
        return value;
    }
    return mysqlKeyParameter(column, value);
}

} // namespace qm
