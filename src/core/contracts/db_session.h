#pragma once

// The database client's records and its live sessions, as the screens see them: one session per
// stored connection, kept by the manager for the life of the interface.

#include "core/coded_exception.h"
#include "core/contracts/vault_items.h"
#include "core/error_codes.h"
#include "core/observable.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qm {

// "MySQL", "MariaDB", "PostgreSQL".
QString dbEngineDisplayName(DbEngine engine);
// 5432 for PostgreSQL, 3306 for the others.
int dbDefaultPort(DbEngine engine);

// A failure of the database client. The code is the message the screens branch on ("server",
// "client", "network", "closed"); the detail is the server's code, ": " and its text
// ("SQLSTATE: text" on PostgreSQL, "errno: text" on MySQL/MariaDB), or the library's text.
class DbException : public TypedCodedException<DbError> {
public:
    explicit DbException(DbError code, std::optional<QString> detail = std::nullopt)
        : TypedCodedException(code, detail.value_or(QString())), detail_(std::move(detail))
    {
    }
    const char* className() const noexcept override { return "DbException"; }
    const std::optional<QString>& detail() const noexcept { return detail_; }
    // What a screen shows: the detail when there is one, else the code.
    QString shown() const { return detail_ ? *detail_ : code(); }
    // The code, and ": " and the detail when there is one.
    QString describe() const { return detail_ ? code() + QStringLiteral(": ") + *detail_ : code(); }

private:
    std::optional<QString> detail_;
};

// A number in the server's own text form: exact whatever its precision, shown right-aligned.
struct DbNumber {
    QString text;
    bool operator==(const DbNumber&) const = default;
};

} // namespace qm

// Relocatable like the string it wraps, so a variant keeps it inline: a page holds thousands and
// would otherwise make an allocation for each.
Q_DECLARE_TYPEINFO(qm::DbNumber, Q_RELOCATABLE_TYPE);
Q_DECLARE_METATYPE(qm::DbNumber)

namespace qm {

// One value of a result row: null (a null QVariant), text in the server's own form (dates and
// times included, so precision and era survive), a 64-bit integer, a `DbNumber`, a bool, bytes
// (QByteArray: binary columns) or an unsigned integer (bit columns).
using DbValue = QVariant;
DbValue dbText(QString text);
DbValue dbNumber(QString text);
bool isDbNumber(const DbValue& value);
// The text form of a value: bytes as "0x" and upper-case hex, "true"/"false" for bools, ISO 8601
// for dates and date-times; none for null.
std::optional<QString> dbValueText(const DbValue& value);
// "0x…" (or PostgreSQL's "\\x…") hex digits, an even count; none for anything else.
std::optional<QByteArray> dbParseHex(const QString& text);
// A bit value typed as a decimal number or as b'0101'; none for anything else.
std::optional<quint64> dbParseBits(const QString& text);

// How a cell of a result is kept until it is read: the server's bytes as they came, turned into a
// value only when a view or a caller asks for it (a page holds tens of thousands of cells, and a
// screen reads a few hundred of them).
enum class DbCellForm : quint8 {
    null,    // no bytes
    text,    // UTF-8
    number,  // a DbNumber's text, Latin-1
    integer, // a 64-bit integer's decimal digits; read as text when they are not one
    boolean, // one byte, 0 or 1
    bytes,   // the bytes themselves
    bits,    // an unsigned integer's bits, big-endian
    held,    // a value given whole (built by hand, or written by an edit)
};

class DbRows;

// Walks what `Owner` hands out by place, one value at a time.
template <typename Owner, typename Value>
class DbPlaceIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Value;
    DbPlaceIterator(const Owner* owner, std::size_t at) : owner_(owner), at_(at) {}
    Value operator*() const { return (*owner_)[at_]; }
    DbPlaceIterator& operator++()
    {
        ++at_;
        return *this;
    }
    bool operator==(const DbPlaceIterator& other) const { return at_ == other.at_; }

private:
    const Owner* owner_;
    std::size_t at_;
};

// One row of a `DbRows`, read cell by cell; valid while the rows are there and unchanged in shape.
class DbRow {
public:
    using Iterator = DbPlaceIterator<DbRow, DbValue>;

    DbRow(const DbRows* rows, std::size_t row) : rows_(rows), row_(row) {}
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    // Null past the row's end.
    DbValue operator[](std::size_t column) const;
    // Raises std::out_of_range past the row's end.
    DbValue at(std::size_t column) const;
    DbValue front() const { return at(0); }
    std::vector<DbValue> values() const;
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, size()); }
    bool operator==(const std::vector<DbValue>& other) const { return values() == other; }

private:
    const DbRows* rows_;
    std::size_t row_;
};

// A library's own result, read in place: a page the library has already laid out is then not
// copied at all. It never changes; it is freed on whichever thread lets the last rows go.
class DbCellSource {
public:
    virtual ~DbCellSource() = default;
    virtual std::size_t rowCount() const = 0;
    virtual std::size_t columnCount() const = 0;
    virtual DbValue value(std::size_t row, std::size_t column) const = 0;
    // Every cell, appended to `rows` in a form of their own (before an edit).
    virtual void copyInto(DbRows& rows) const = 0;
};

// The rows of a result: every cell's bytes in one buffer, and one word per cell saying where its
// bytes end and in what form they are kept; or a source read in place until the first edit.
// Rows may differ in length (a short row reads as null past its end).
class DbRows {
public:
    using Iterator = DbPlaceIterator<DbRows, DbRow>;

    DbRows() = default;
    DbRows(std::initializer_list<std::vector<DbValue>> rows);
    DbRows(const std::vector<std::vector<DbValue>>& rows);

    // Rows read from `source` in place.
    explicit DbRows(std::shared_ptr<const DbCellSource> source);

    std::size_t size() const { return source_ ? sourceRows_ : rowEnds_.size(); }
    bool empty() const { return size() == 0; }
    DbRow operator[](std::size_t row) const { return DbRow(this, row); }
    // Raises std::out_of_range past the last row.
    DbRow at(std::size_t row) const;
    DbRow back() const { return at(size() - 1); }
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, size()); }

    // The cells of row `row`.
    std::size_t cellCount(std::size_t row) const { return source_ ? sourceColumns_ : rowEnds_[row] - rowStart(row); }
    // Null past the row's end.
    DbValue value(std::size_t row, std::size_t column) const;
    // The value of a cell's bytes kept in `form` (not `held`).
    static DbValue valueOf(DbCellForm form, const char* data, qsizetype length);

    // Room for this many more rows, cells and bytes of cells.
    void reserve(std::size_t rows, std::size_t cells, std::size_t bytes);
    // A cell of the row being built, its bytes in `form`; `endRow` closes the row. Rows read from
    // a source are `own`ed first.
    void appendCell(DbCellForm form, const char* data, std::size_t length)
    {
        Q_ASSERT(!source_);
        bytes_.append(data, length);
        cells_.push_back(word(form, bytes_.size()));
    }
    void appendNull()
    {
        Q_ASSERT(!source_);
        cells_.push_back(word(DbCellForm::null, bytes_.size()));
    }
    // A whole row at once: `count` cells, each in its form, its bytes (null: a null cell) and their
    // length; the row is ended.
    void appendRow(const DbCellForm* forms, const char* const* cells, const unsigned long* lengths, std::size_t count);
    void appendValue(const DbValue& value);
    void endRow()
    {
        Q_ASSERT(!source_);
        rowEnds_.push_back(cells_.size());
    }
    void push_back(const std::vector<DbValue>& row);

    // An edit's value into one cell; a short row grows to reach it.
    void set(std::size_t row, std::size_t column, const DbValue& value);

private:
    // The source's rows become cells of their own, for an edit or more rows.
    void own();
    static constexpr int kFormShift = 56;
    static constexpr quint64 kEndMask = (quint64(1) << kFormShift) - 1;
    static quint64 word(DbCellForm form, std::size_t end) { return (quint64(form) << kFormShift) | quint64(end); }
    static DbCellForm formOf(quint64 word) { return DbCellForm(word >> kFormShift); }
    std::size_t rowStart(std::size_t row) const { return row == 0 ? 0 : rowEnds_[row - 1]; }
    std::size_t cellStart(std::size_t cell) const { return cell == 0 ? 0 : std::size_t(cells_[cell - 1] & kEndMask); }
    // The bytes of cell `cell` become `bytes`, in `form`; the cells after it move with them.
    void replaceCell(std::size_t cell, DbCellForm form, const char* bytes, std::size_t length);

    std::shared_ptr<const DbCellSource> source_;
    std::size_t sourceRows_ = 0;
    std::size_t sourceColumns_ = 0;
    std::string bytes_;
    std::vector<quint64> cells_;
    std::vector<std::size_t> rowEnds_;
    // The values of `held` cells, whose bytes are their place here.
    std::vector<DbValue> held_;
};

struct DbResult {
    QStringList columns;
    DbRows rows;
    qint64 affectedRows = 0;
    std::chrono::microseconds elapsed{0};
};

struct DbTable {
    QString name;
    std::optional<qint64> rows; // the engine's estimate
    bool operator==(const DbTable&) const = default;
};

struct DbUser {
    QString name;
    std::optional<QString> host; // MySQL/MariaDB accounts only
    bool superuser = false;
    // name@host, or the name alone.
    QString display() const { return host ? name + QLatin1Char('@') + *host : name; }
    bool operator==(const DbUser&) const = default;
};

struct DbColumnInfo {
    QString name;
    QString type;
    bool nullable = false;
    QString key; // "PRI", "UNI", "MUL" or empty
    std::optional<QString> defaultValue;
    QString extra; // "auto_increment", … or empty
    bool operator==(const DbColumnInfo&) const = default;
};

// How a cell's typed text becomes its value: binary columns take hex, bit columns a number, every
// other column the text itself (the server converts it).
enum class DbCellKind { text, bytes, bits };

// Column name → value (null for NULL), in the order given.
using DbRowValues = std::vector<std::pair<QString, DbValue>>;
// The primary-key columns of a row with their values: they address the row in edits.
using DbRowKey = std::vector<std::pair<QString, DbValue>>;

enum class DbSessionState { idle, connecting, ready, failed, closed };

// One console statement: a success has rows and elapsed, a failure only the error.
struct DbQueryRecord {
    QString sql;
    std::optional<qint64> rows;
    std::optional<QString> error;
    std::optional<std::chrono::microseconds> elapsed;
    bool operator==(const DbQueryRecord&) const = default;
};

// The live side of one stored connection. Every operation but `open`, `close`, `quote` and a
// cached `loadTables` raises DbException "closed" unless the session is ready.
class DbSession {
public:
    static constexpr int kHistoryLimit = 100;

    virtual ~DbSession() = default;

    virtual const DbConnectionItem& item() const = 0;
    virtual DbSessionState state() const = 0;
    // Why the last open failed.
    virtual const std::optional<QString>& error() const = 0;
    virtual const QStringList& databases() const = 0;
    virtual const std::map<QString, std::vector<DbTable>>& tableCache() const = 0;
    // Newest first, at most kHistoryLimit.
    virtual const std::vector<DbQueryRecord>& history() const = 0;
    // Called after every change of state, databases, tables or history.
    [[nodiscard]] virtual Subscription onChange(std::function<void()> listener) = 0;

    // Never raises: the outcome shows in state and error. Does nothing while connecting or ready.
    virtual QCoro::Task<> open() = 0;
    virtual QCoro::Task<> close() = 0;

    virtual QCoro::Task<std::vector<DbTable>> loadTables(QString database) = 0;
    // The user's statement, sent unchanged; recorded in the history.
    virtual QCoro::Task<DbResult> query(QString sql) = 0;
    // The identifier quoted by the engine's rule.
    virtual QString quote(const QString& identifier) const = 0;

    // What the engine makes of a column's type, by the rules its statements are written with;
    // these never raise, whatever the state.
    virtual DbCellKind cellKind(const DbColumnInfo& column) const = 0;
    // The value of a cell typed as `text` (none: NULL); none when the text is not written the way
    // the column's kind wants.
    virtual std::optional<DbValue> typedCellValue(const DbColumnInfo& column, const std::optional<QString>& text) const = 0;
    // A key column none of whose values can pick out one row exactly: the table is read only.
    virtual bool isInexactKeyColumn(const DbColumnInfo& column) const = 0;
    // Whether `value`, as a value of key column `column`, is matched exactly by the server: an
    // edit or delete addressed by a key value that is not is refused.
    virtual bool isExactKeyValue(const DbColumnInfo& column, const DbValue& value) const = 0;

    virtual QCoro::Task<std::vector<DbColumnInfo>> columns(QString database, QString table) = 0;
    // `where` is the user's own condition (blank for none); `orderBy` a column name.
    virtual QCoro::Task<DbResult> page(QString database, QString table, bool ascending, int limit, int offset,
                                       std::optional<QString> orderBy, std::optional<QString> where) = 0;
    // Affected rows.
    virtual QCoro::Task<qint64> insertRow(QString database, QString table, DbRowValues values) = 0;
    // Addressed by every key column, each value bound as its column's type; a key that cannot be
    // matched exactly raises DbException "client". A change that touches more than one row is
    // rolled back and its count returned.
    virtual QCoro::Task<qint64> updateCell(QString database, QString table, QString column, DbRowKey key,
                                           DbValue value) = 0;
    virtual QCoro::Task<qint64> deleteRow(QString database, QString table, DbRowKey key) = 0;
    virtual QCoro::Task<std::vector<DbUser>> users() = 0;
    virtual QCoro::Task<> createUser(std::optional<QString> database, QString host, QString name, QString password) = 0;
    virtual QCoro::Task<> dropUser(std::optional<QString> host, QString name) = 0;
};

using DbSessionPtr = std::shared_ptr<DbSession>;

// At most one session per connection id, for the life of the interface.
class DbManager {
public:
    virtual ~DbManager() = default;
    // The session of the item's id, made when missing; an existing one takes the given item.
    virtual DbSessionPtr sessionFor(const DbConnectionItem& item) = 0;
    virtual DbSessionPtr sessionOf(const QString& connectionId) const = 0;
    // Closes and forgets the session; an unknown id does nothing.
    virtual QCoro::Task<> closeSession(QString connectionId) = 0;
    // A throw-away session outside the manager (the connection editor's test).
    virtual DbSessionPtr detachedSession(const DbConnectionItem& item) = 0;
    // Called when a session is added or closed, or one of them changed.
    [[nodiscard]] virtual Subscription onChange(std::function<void()> listener) = 0;
    // Disposes every session; the manager then holds none. Run when its container goes.
    virtual void dispose() = 0;
};

} // namespace qm

QM_ENUM_NAMES(qm::DbSessionState, {qm::DbSessionState::idle, "idle"}, {qm::DbSessionState::connecting, "connecting"},
              {qm::DbSessionState::ready, "ready"}, {qm::DbSessionState::failed, "failed"},
              {qm::DbSessionState::closed, "closed"});
