#pragma once

// The runtime of the generated catalogues: each language is a table of compiled messages, and
// these routines build a text from a message and its arguments (plural forms through ICU's CLDR
// rules, grouped integers through ICU's decimal pattern of the catalogue's locale).

#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <initializer_list>
#include <variant>

namespace qm::l10n {

// Kinds of compiled ops; the generator (src/l10n/tools/gen_l10n.py) writes the same numbers.
enum class OpKind : std::uint8_t {
    Text,   // pool text: pos, len
    Arg,    // argument `arg` as given (integers in plain digits)
    Number, // integer argument `arg` in the locale's decimal pattern
    Plural, // plural on integer argument `arg`; `len` Form ops follow
    Form,   // form `arg` (PluralForm); its body is the next `pos` ops
    Select, // select on text argument `arg`; `len` Case ops follow
    Case,   // case named by pool text pos, len; its body is the next `arg` ops
    Count,  // the count of the enclosing plural, in plain digits
};

enum class PluralForm : std::uint8_t { Zero, One, Two, Few, Many, Other };

struct Op {
    std::uint8_t kind;
    std::uint8_t arg;
    std::uint16_t len;
    std::uint32_t pos;
};

// Where one message's ops lie in the op list.
struct Span {
    std::uint32_t first;
    std::uint32_t count;
};

struct Table {
    const char16_t* pool;
    const Op* ops;
    const Span* spans;
    std::uint32_t messageCount;
};

// One argument of a message: an integer or a text.
class Arg {
public:
    Arg(qint64 value) : value_(value) {}
    Arg(const QString& value) : value_(value) {}

    bool isInteger() const { return std::holds_alternative<qint64>(value_); }
    qint64 integer() const { return isInteger() ? std::get<qint64>(value_) : 0; }
    // The argument as it is inserted into a text.
    QString text() const;

private:
    std::variant<qint64, QString> value_;
};

// The text of a plain message: a view of the table's constant text, nothing allocated.
QString plainText(const Table& table, std::uint32_t message);

// Builds a message with its arguments, in parameter order.
QString formatMessage(const Table& table, const QString& localeName, std::uint32_t message,
                      std::initializer_list<Arg> args);

// As formatMessage, stopping after the first full stop (U+002E) of the message's own text that
// follows every argument: neither an argument ("10.0.0.5") nor a full stop before the arguments
// ends the sentence. Without such a full stop, the whole message.
QString formatFirstSentence(const Table& table, const QString& localeName, std::uint32_t message,
                            std::initializer_list<Arg> args);

// The plural form that a count takes in a message offering `available` forms (bit per
// PluralForm), under the CLDR rules of `localeName`: an exact 0, 1 or 2 takes its own form when
// given; otherwise the count's category decides, falling back to the other form.
PluralForm choosePluralForm(const QString& localeName, qint64 count, unsigned available);

// `value` in the decimal pattern of `localeName` (digit grouping, locale minus sign).
QString formatGroupedInteger(const QString& localeName, qint64 value);

// The select case that `value` picks among `names`: the case of that name, else the case named by
// the part after its last full stop, else -1 (the caller takes "other").
int chooseSelectCase(const QString& value, const QList<QStringView>& names);

} // namespace qm::l10n
