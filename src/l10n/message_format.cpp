#include "l10n/message_format.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <QList>

#include <map>
#include <memory>
#include <mutex>

namespace qm::l10n {

namespace {

QString fromIcu(const icu::UnicodeString& s)
{
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

icu::Locale icuLocale(const QString& name)
{
    return icu::Locale(name.toLatin1().constData());
}

// ICU objects are immutable after creation and safe to share; one per locale name.
template <typename T, typename Make>
const T* cached(std::map<QString, std::unique_ptr<T>>& cache, std::mutex& mutex,
                const QString& localeName, Make make)
{
    std::lock_guard lock(mutex);
    auto it = cache.find(localeName);
    if (it == cache.end())
        it = cache.emplace(localeName, make()).first;
    return it->second.get();
}

const icu::PluralRules* pluralRules(const QString& localeName)
{
    static std::map<QString, std::unique_ptr<icu::PluralRules>> cache;
    static std::mutex mutex;
    return cached(cache, mutex, localeName, [&] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::PluralRules> rules(
            icu::PluralRules::forLocale(icuLocale(localeName), status));
        return U_SUCCESS(status) ? std::move(rules) : nullptr;
    });
}

const icu::number::LocalizedNumberFormatter* numberFormatter(const QString& localeName)
{
    static std::map<QString, std::unique_ptr<icu::number::LocalizedNumberFormatter>> cache;
    static std::mutex mutex;
    return cached(cache, mutex, localeName, [&] {
        // Thousands are always grouped: the locale's minimum grouping digits would leave
        // Spanish 1234 ungrouped, where the catalogue's texts write 1.234.
        return std::make_unique<icu::number::LocalizedNumberFormatter>(
            icu::number::NumberFormatter::withLocale(icuLocale(localeName)).grouping(UNUM_GROUPING_ON_ALIGNED));
    });
}

PluralForm categoryOf(const QString& localeName, qint64 count)
{
    // ICU classifies a negative count by its absolute value (it would call -1 singular). The
    // rules of the shipped languages take the remainder modulo 100 as the non-negative one, so
    // only the Romanian "few" (a remainder from 1 to 19) can apply: -1 leaves 99, -99 leaves 1.
    if (count < 0) {
        const qint64 remainder = ((count % 100) + 100) % 100;
        if (localeName == u"ro" && remainder >= 1 && remainder <= 19)
            return PluralForm::Few;
        return PluralForm::Other;
    }
    const icu::PluralRules* rules = pluralRules(localeName);
    if (!rules)
        return PluralForm::Other;
    icu::UnicodeString keyword;
    constexpr qint64 exactDoubleLimit = qint64(1) << 53;
    if (count < exactDoubleLimit) {
        keyword = rules->select(static_cast<double>(count));
    } else {
        UErrorCode status = U_ZERO_ERROR;
        auto formatted = numberFormatter(localeName)->formatInt(count, status);
        keyword = U_SUCCESS(status) ? rules->select(formatted, status) : icu::UnicodeString(u"other");
        if (U_FAILURE(status))
            return PluralForm::Other;
    }
    if (keyword == u"zero")
        return PluralForm::Zero;
    if (keyword == u"one")
        return PluralForm::One;
    if (keyword == u"two")
        return PluralForm::Two;
    if (keyword == u"few")
        return PluralForm::Few;
    if (keyword == u"many")
        return PluralForm::Many;
    return PluralForm::Other;
}

unsigned bit(PluralForm f)
{
    return 1u << static_cast<unsigned>(f);
}

struct Formatter {
    const Table& table;
    const QString& localeName;
    const Arg* args;
    std::size_t argCount;
    bool stopAtFullStop;
    QString out;
    bool stopped = false;
    // Arguments written so far (bit per index): a sentence ends only once every argument is in,
    // so a full stop of the text before them ("Attention. The key of …") does not cut them off.
    unsigned written = 0;

    bool allArgumentsWritten() const
    {
        return argCount >= 32 || written == (1u << argCount) - 1;
    }

    QString argText(std::uint8_t index) const
    {
        return index < argCount ? args[index].text() : QString();
    }

    qint64 argInteger(std::uint8_t index) const
    {
        return index < argCount ? args[index].integer() : 0;
    }

    QStringView poolText(const Op& op) const
    {
        return QStringView(table.pool + op.pos, op.len);
    }

    // Runs `count` ops from `at`; returns the index after them.
    std::uint32_t run(std::uint32_t at, std::uint32_t count, qint64 pluralCount)
    {
        const std::uint32_t end = at + count;
        while (at < end && !stopped) {
            const Op& op = table.ops[at];
            switch (static_cast<OpKind>(op.kind)) {
            case OpKind::Text: {
                const QStringView text = poolText(op);
                const qsizetype stop = stopAtFullStop && allArgumentsWritten() ? text.indexOf(u'.') : -1;
                if (stop >= 0) {
                    out += text.first(stop + 1);
                    stopped = true;
                } else {
                    out += text;
                }
                ++at;
                break;
            }
            case OpKind::Arg:
                out += argText(op.arg);
                written |= 1u << (op.arg & 31);
                ++at;
                break;
            case OpKind::Number:
                out += formatGroupedInteger(localeName, argInteger(op.arg));
                written |= 1u << (op.arg & 31);
                ++at;
                break;
            case OpKind::Count:
                out += QString::number(pluralCount);
                ++at;
                break;
            case OpKind::Plural:
                at = runPlural(at, op);
                break;
            case OpKind::Select:
                at = runSelect(at, op);
                break;
            case OpKind::Form:
            case OpKind::Case:
                // Only reached through their plural or select.
                ++at;
                break;
            }
        }
        return stopped ? end : at;
    }

    std::uint32_t runPlural(std::uint32_t at, const Op& op)
    {
        const qint64 n = argInteger(op.arg);
        unsigned available = 0;
        std::uint32_t form = at + 1;
        for (int i = 0; i < op.len; ++i) {
            available |= 1u << table.ops[form].arg;
            form += 1 + table.ops[form].pos;
        }
        const std::uint32_t after = form;
        const PluralForm chosen = choosePluralForm(localeName, n, available);
        form = at + 1;
        for (int i = 0; i < op.len; ++i) {
            const Op& f = table.ops[form];
            if (static_cast<PluralForm>(f.arg) == chosen) {
                run(form + 1, f.pos, n);
                break;
            }
            form += 1 + f.pos;
        }
        return after;
    }

    std::uint32_t runSelect(std::uint32_t at, const Op& op)
    {
        QList<QStringView> names;
        QList<std::uint32_t> starts;
        std::uint32_t c = at + 1;
        int otherIndex = -1;
        for (int i = 0; i < op.len; ++i) {
            const Op& k = table.ops[c];
            names.append(poolText(k));
            starts.append(c);
            if (names.last() == u"other")
                otherIndex = i;
            c += 1 + k.arg;
        }
        const std::uint32_t after = c;
        int chosen = chooseSelectCase(argText(op.arg), names);
        if (chosen < 0)
            chosen = otherIndex;
        if (chosen >= 0) {
            const Op& k = table.ops[starts[chosen]];
            run(starts[chosen] + 1, k.arg, 0);
        }
        return after;
    }
};

QString format(const Table& table, const QString& localeName, std::uint32_t message,
               std::initializer_list<Arg> args, bool firstSentence)
{
    Q_ASSERT(message < table.messageCount);
    const Span span = table.spans[message];
    Formatter f{table, localeName, args.begin(), args.size(), firstSentence, {}};
    f.run(span.first, span.count, 0);
    return f.out;
}

} // namespace

QString Arg::text() const
{
    if (isInteger())
        return QString::number(std::get<qint64>(value_));
    return std::get<QString>(value_);
}

QString plainText(const Table& table, std::uint32_t message)
{
    Q_ASSERT(message < table.messageCount);
    const Span span = table.spans[message];
    if (span.count == 0)
        return QString();
    const Op& op = table.ops[span.first];
    Q_ASSERT(span.count == 1 && static_cast<OpKind>(op.kind) == OpKind::Text);
    return QString::fromRawData(reinterpret_cast<const QChar*>(table.pool + op.pos), op.len);
}

QString formatMessage(const Table& table, const QString& localeName, std::uint32_t message,
                      std::initializer_list<Arg> args)
{
    return format(table, localeName, message, args, false);
}

QString formatFirstSentence(const Table& table, const QString& localeName, std::uint32_t message,
                            std::initializer_list<Arg> args)
{
    return format(table, localeName, message, args, true);
}

PluralForm choosePluralForm(const QString& localeName, qint64 count, unsigned available)
{
    if (count == 0 && (available & bit(PluralForm::Zero)))
        return PluralForm::Zero;
    if (count == 1 && (available & bit(PluralForm::One)))
        return PluralForm::One;
    if (count == 2 && (available & bit(PluralForm::Two)))
        return PluralForm::Two;
    const PluralForm category = categoryOf(localeName, count);
    if (available & bit(category))
        return category;
    if (category == PluralForm::Two && (available & bit(PluralForm::Few)))
        return PluralForm::Few;
    return PluralForm::Other;
}

QString formatGroupedInteger(const QString& localeName, qint64 value)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text =
        numberFormatter(localeName)->formatInt(value, status).toString(status);
    if (U_FAILURE(status))
        return QString::number(value);
    return fromIcu(text);
}

int chooseSelectCase(const QString& value, const QList<QStringView>& names)
{
    const auto find = [&](QStringView v) -> int {
        for (int i = 0; i < names.size(); ++i) {
            if (names[i] == v)
                return i;
        }
        return -1;
    };
    int found = find(value);
    if (found < 0) {
        const qsizetype dot = value.lastIndexOf(u'.');
        if (dot >= 0)
            found = find(QStringView(value).mid(dot + 1));
    }
    return found;
}

} // namespace qm::l10n
