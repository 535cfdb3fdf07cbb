/*
 * Converts database cells between the server's bytes, typed values and the text a user reads or
 * types, and holds the rows of a result. DbRows keeps the bytes of its cells back to back in one
 * buffer, with a word per cell for its form and end, so a cell starts where the one before it
 * ends. Reading goes from DbRow through DbRows::value to valueOf, which builds the value at that
 * moment. Rows backed by a DbCellSource are read through it until own() copies them in, which has
 * to happen before anything is appended or edited. Values given whole lie in held_, and their
 * cells store just an index.
 */
#include "core/contracts/db_session.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

#include <cctype>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace qm {

// The switch has no default, so a compiler can warn when an engine is added without a name; the
// empty string is for values outside the enum.
QString dbEngineDisplayName(DbEngine engine)
{
    switch (engine) {
    case DbEngine::mysql:
        return QStringLiteral("MySQL");
    case DbEngine::mariadb:
        return QStringLiteral("MariaDB");
    case DbEngine::postgres:
        return QStringLiteral("PostgreSQL");
    }
    return QString();
}

int dbDefaultPort(DbEngine engine)
{
    return engine == DbEngine::postgres ? 5432 : 3306;
}

namespace {

// Moved into the variant's own space rather than copied: a copy costs the string's count an
// atomic step up and one down, and the variant's constructor two calls, for each of a page's
// thousands of values.
template <typename T>
DbValue adopted(T value)
{
    // Building the value in place is valid only for a type that QVariant stores inline; a larger
    // one would need QVariant's shared allocation. This leans on Qt's private layout, so check it
    // when Qt is upgraded.
    static_assert(QVariant::Private::CanUseInternalSpace<T>);
    DbValue variant;
    QVariant::Private& held = variant.data_ptr();
    // The type record is assigned first because the assignment overwrites the whole record, data
    // included; the value is then constructed inside it.
    held = QVariant::Private(QMetaType::fromType<T>());
    new (&held.data.data) T(std::move(value));
    return variant;
}

} // namespace

DbValue dbText(QString text)
{
    return adopted(std::move(text));
}

DbValue dbNumber(QString text)
{
    // The static makes the registration run once, at the first number built. It lets QVariant turn
    // a DbNumber into a QString.
    static const bool registered = QMetaType::registerConverter<DbNumber, QString>([](const DbNumber& number) {
        return number.text;
    });
    Q_UNUSED(registered);
    return adopted(DbNumber{std::move(text)});
}

bool isDbNumber(const DbValue& value)
{
    return value.typeId() == qMetaTypeId<DbNumber>();
}

std::optional<QString> dbValueText(const DbValue& value)
{
    if (value.isNull()) {
        return std::nullopt;
    }
    // Tested before the switch because the type id of DbNumber is given out at run time and cannot
    // be a case label.
    if (isDbNumber(value)) {
        return value.value<DbNumber>().text;
    }
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        return QStringLiteral("0x") + QString::fromLatin1(value.toByteArray().toHex().toUpper());
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QDateTime:
        return value.toDateTime().toString(Qt::ISODateWithMs);
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate);
    default:
        return value.toString();
    }
}

} // namespace qm

namespace qm {

std::optional<QByteArray> dbParseHex(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) && !trimmed.startsWith(QLatin1String("\\x"))) {
        return std::nullopt;
    }
    // Both accepted prefixes are two characters long. "0x" alone leaves no digits and gives an
    // empty array, not none.
    const QString digits = trimmed.mid(2);
    if (digits.size() % 2 != 0) {
        return std::nullopt;
    }
    for (const QChar c : digits) {
        if (!isxdigit(c.unicode()) || c.unicode() > 127) {
            return std::nullopt;
        }
    }
    // fromHex skips characters that are not hex digits and accepts an odd count, so mistyped text
    // has to be refused before this call.
    return QByteArray::fromHex(digits.toLatin1());
}

std::optional<quint64> dbParseBits(const QString& text)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    if (trimmed.size() >= 3 && (trimmed.startsWith(QLatin1String("b'"), Qt::CaseInsensitive)) && trimmed.endsWith(QLatin1Char('\''))) {
        // Drops b' in front and the closing quote: b'0101' has 7 characters, so 4 are taken from
        // position 2, and the result is 5.
        const QString bits = trimmed.mid(2, trimmed.size() - 3);
        if (bits.isEmpty() || bits.size() > 64) {
            return std::nullopt;
        }
        for (const QChar c : bits) {
            if (c != QLatin1Char('0') && c != QLatin1Char('1')) {
                return std::nullopt;
            }
        }
        const quint64 value = bits.toULongLong(&ok, 2);
        return ok ? std::optional<quint64>(value) : std::nullopt;
    }
    // Plain digits only, so a sign is refused here. Empty text passes the loop but fails the
    // conversion, as does a number above 64 bits.
    for (const QChar c : trimmed) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    const quint64 value = trimmed.toULongLong(&ok, 10);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

} // namespace qm

namespace qm {

std::size_t DbRow::size() const
{
    return rows_->cellCount(row_);
}

DbValue DbRow::operator[](std::size_t column) const
{
    return rows_->value(row_, column);
}

DbValue DbRow::at(std::size_t column) const
{
    if (column >= size()) {
        throw std::out_of_range("DbRow::at");
    }
    return rows_->value(row_, column);
}

std::vector<DbValue> DbRow::values() const
{
    std::vector<DbValue> out;
    out.reserve(size());
    for (std::size_t c = 0; c < size(); ++c) {
        out.push_back(rows_->value(row_, c));
    }
    return out;
}

// Values given this way become held or null cells, so they are read back with the type they came
// with.
DbRows::DbRows(std::initializer_list<std::vector<DbValue>> rows)
{
    for (const auto& row : rows) {
        push_back(row);
    }
}

DbRows::DbRows(const std::vector<std::vector<DbValue>>& rows)
{
    for (const auto& row : rows) {
        push_back(row);
    }
}

DbRow DbRows::at(std::size_t row) const
{
    // This also catches back() on an empty result, where size() - 1 wraps round to the largest
    // index.
    if (row >= size()) {
        throw std::out_of_range("DbRows::at");
    }
    return DbRow(this, row);
}

// The source must not be null. Its counts are read once and kept, which relies on a source never
// changing.
DbRows::DbRows(std::shared_ptr<const DbCellSource> source)
    : source_(std::move(source)), sourceRows_(source_->rowCount()), sourceColumns_(source_->columnCount())
{
}

void DbRows::own()
{
    if (!source_) {
        return;
    }
    // source_ is cleared before the copy because copyInto appends to these same rows: the append
    // methods assert that there is no source, and reserve would call own() again. The local
    // pointer keeps the source alive until the copy is done.
    const std::shared_ptr<const DbCellSource> source = std::exchange(source_, nullptr);
    sourceRows_ = 0;
    sourceColumns_ = 0;
    source->copyInto(*this);
}

DbValue DbRows::valueOf(DbCellForm form, const char* data, qsizetype length)
{
    switch (form) {
    case DbCellForm::null:
    // A held cell's bytes are an index into held_, which a static method cannot reach; value()
    // resolves that form itself.
    case DbCellForm::held:
        return DbValue();
    case DbCellForm::text:
        return dbText(QString::fromUtf8(data, length));
    case DbCellForm::number:
        return dbNumber(QString::fromLatin1(data, length));
    case DbCellForm::integer: {
        qlonglong number = 0;
        const auto [end, error] = std::from_chars(data, data + length, number);
        // The whole cell must parse and fit: "42" becomes an integer, while "9223372036854775808",
        // one past the signed 64-bit range, stays text and loses nothing.
        return error == std::errc() && end == data + length ? DbValue(number) : dbText(QString::fromUtf8(data, length));
    }
    case DbCellForm::boolean:
        return DbValue(length == 1 && data[0] != 0);
    case DbCellForm::bytes:
        return DbValue(QByteArray(data, length));
    case DbCellForm::bits: {
        quint64 bits = 0;
        for (qsizetype i = 0; i < length; ++i) {
            // The first byte ends up highest: 0x01 0x02 gives 1 * 256 + 2 = 258. The cast to
            // unsigned char keeps bytes from 0x80 up from being sign-extended.
            bits = (bits << 8) | quint64(static_cast<unsigned char>(data[i]));
        }
        return DbValue(qulonglong(bits));
    }
    }
    return DbValue();
}

DbValue DbRows::value(std::size_t row, std::size_t column) const
{
    if (column >= cellCount(row)) {
        return DbValue();
    }
    if (source_) {
        return source_->value(row, column);
    }
    // Columns count from the row's first cell, but cells are numbered across the whole result:
    // with rows of 2 and 3 cells, row 1 column 1 is cell 3.
    const std::size_t cell = rowStart(row) + column;
    const std::size_t start = cellStart(cell);
    const char* data = bytes_.data() + start;
    const auto length = qsizetype(std::size_t(cells_[cell] & kEndMask) - start);
    const DbCellForm form = formOf(cells_[cell]);
    if (form != DbCellForm::held) {
        return valueOf(form, data, length);
    }
    quint32 place = 0;
    // Copied out with memcpy because the index can lie at any, even unaligned, place in the byte
    // buffer.
    std::memcpy(&place, data, sizeof place);
    return held_[place];
}

void DbRows::reserve(std::size_t rows, std::size_t cells, std::size_t bytes)
{
    // Rows read from a source become owned here, so a caller may go on with appendCell or
    // appendRow, which do not do this themselves.
    own();
    rowEnds_.reserve(rowEnds_.size() + rows);
    cells_.reserve(cells_.size() + cells);
    bytes_.reserve(bytes_.size() + bytes);
}

void DbRows::appendRow(const DbCellForm* forms, const char* const* cells, const unsigned long* lengths, std::size_t count)
{
    Q_ASSERT(!source_);
    // The buffers grow once a row, not once a cell.
    std::size_t total = 0;
    for (std::size_t c = 0; c < count; ++c) {
        total += cells[c] ? lengths[c] : 0;
    }
    std::size_t end = bytes_.size();
    bytes_.resize(end + total);
    char* out = bytes_.data();
    const std::size_t first = cells_.size();
    cells_.resize(first + count);
    quint64* words = cells_.data() + first;
    for (std::size_t c = 0; c < count; ++c) {
        if (!cells[c]) {
            // A null cell takes no bytes but still records the current end, as the next cell's
            // start is read from it. With the buffer at 10, the cells "ab", null, "c" end at 12,
            // 12 and 13.
            words[c] = word(DbCellForm::null, end);
            continue;
        }
        std::memcpy(out + end, cells[c], lengths[c]);
        end += lengths[c];
        words[c] = word(forms[c], end);
    }
    rowEnds_.push_back(cells_.size());
}

void DbRows::appendValue(const DbValue& value)
{
    own();
    // Only an invalid QVariant becomes a null cell; one that has a type is held, whatever it
    // contains.
    if (!value.isValid()) {
        appendNull();
        return;
    }
    const auto place = quint32(held_.size());
    held_.push_back(value);
    appendCell(DbCellForm::held, reinterpret_cast<const char*>(&place), sizeof place);
}

void DbRows::push_back(const std::vector<DbValue>& row)
{
    for (const DbValue& value : row) {
        appendValue(value);
    }
    // Ends the row even when it has no values, so an empty vector still counts as a row.
    endRow();
}

void DbRows::replaceCell(std::size_t cell, DbCellForm form, const char* bytes, std::size_t length)
{
    const std::size_t start = cellStart(cell);
    const std::size_t end = std::size_t(cells_[cell] & kEndMask);
    // The old end has to be read before this point, since the cell's word is rewritten next and
    // the shift is worked out from it.
    bytes_.replace(start, end - start, bytes, length);
    cells_[cell] = word(form, start + length);
    const auto shift = qint64(length) - qint64(end - start);
    if (shift != 0) {
        // Ends are absolute, so a changed length moves every later cell: replacing "abc" by "x"
        // takes 2 from each later end. Forms stay as they were.
        for (std::size_t later = cell + 1; later < cells_.size(); ++later) {
            cells_[later] = word(formOf(cells_[later]), std::size_t(qint64(cells_[later] & kEndMask) + shift));
        }
    }
}

// The row must exist; only the column may lie past the end.
void DbRows::set(std::size_t row, std::size_t column, const DbValue& value)
{
    own();
    const std::size_t count = cellCount(row);
    if (column >= count) {
        // Null cells up to the one written, each ending where the row ends.
        const std::size_t missing = column + 1 - count;
        // Writing column 4 of a row with 2 cells adds 3 null cells at its end. They take no bytes,
        // so byte positions stay put, but the ends of this row and the later ones grow by 3 cells.
        const std::size_t at = rowEnds_[row];
        cells_.insert(cells_.begin() + std::ptrdiff_t(at), missing, word(DbCellForm::null, cellStart(at)));
        for (std::size_t later = row; later < rowEnds_.size(); ++later) {
            rowEnds_[later] += missing;
        }
    }
    const std::size_t cell = rowStart(row) + column;
    if (!value.isValid()) {
        replaceCell(cell, DbCellForm::null, "", 0);
        return;
    }
    // A cell already held keeps its index and swaps the value behind it, so editing it again moves
    // no bytes and adds no entry to held_.
    if (formOf(cells_[cell]) == DbCellForm::held) {
        quint32 place = 0;
        std::memcpy(&place, bytes_.data() + cellStart(cell), sizeof place);
        held_[place] = value;
        return;
    }
    const auto place = quint32(held_.size());
    held_.push_back(value);
    replaceCell(cell, DbCellForm::held, reinterpret_cast<const char*>(&place), sizeof place);
}

} // namespace qm
