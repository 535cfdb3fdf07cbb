#include "core/contracts/json_fields.h"

#include "core/whole_number.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace qm::json {

const Json* find(const Json& object, const char* key)
{
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<QString> text(const Json& object, const char* key)
{
    const Json* v = find(object, key);
    if (v == nullptr || !v->is_string()) {
        return std::nullopt;
    }
    return jsonString(*v);
}

// Times with four-digit years only: the writer has no other form, and an expanded year far outside
// the time type's range must not reach the parser's arithmetic.
std::optional<UtcTime> parseTime(const QString& text)
{
    const QStringView t = QStringView(text).trimmed();
    if (!t.isEmpty() && (t.front() == QLatin1Char('+') || t.front() == QLatin1Char('-'))) {
        bool ok = false;
        const int year = t.mid(1, 6).toInt(&ok);
        if (!ok || year > 9999 || (t.front() == QLatin1Char('-') && year != 0)) {
            return std::nullopt;
        }
    }
    const auto parsed = parseIsoTime(t);
    if (!parsed) {
        return std::nullopt;
    }
    const int year = static_cast<int>(std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(*parsed)).year());
    if (year < 0 || year > 9999) {
        return std::nullopt;
    }
    return parsed;
}

namespace {

template <std::integral T>
std::optional<T> wholeValue(const Json& v)
{
    if (v.is_number_unsigned()) {
        const auto n = v.get<std::uint64_t>();
        return n <= static_cast<std::uint64_t>(std::numeric_limits<T>::max()) ? std::optional<T>(static_cast<T>(n)) : std::nullopt;
    }
    if (v.is_number_integer()) {
        const auto n = v.get<std::int64_t>();
        return n >= std::numeric_limits<T>::min() && n <= std::numeric_limits<T>::max()
            ? std::optional<T>(static_cast<T>(n))
            : std::nullopt;
    }
    if (v.is_number_float()) {
        return truncatedWhole<T>(v.get<double>());
    }
    return std::nullopt;
}

} // namespace

std::optional<int> integerValue(const Json& v)
{
    return wholeValue<int>(v);
}

std::optional<int> integer(const Json& object, const char* key)
{
    const Json* v = find(object, key);
    return v == nullptr ? std::nullopt : integerValue(*v);
}

std::optional<qint64> integer64Value(const Json& v)
{
    return wholeValue<qint64>(v);
}

std::optional<qint64> integer64(const Json& object, const char* key)
{
    const Json* v = find(object, key);
    return v == nullptr ? std::nullopt : integer64Value(*v);
}

std::optional<UtcTime> time(const Json& object, const char* key)
{
    const auto t = text(object, key);
    return t ? parseTime(*t) : std::nullopt;
}

bool trueOnly(const Json& object, const char* key)
{
    const Json* v = find(object, key);
    return v != nullptr && v->is_boolean() && v->get<bool>();
}

bool trueUnlessFalse(const Json& object, const char* key)
{
    const Json* v = find(object, key);
    return !(v != nullptr && v->is_boolean() && !v->get<bool>());
}

QStringList textListValue(const Json& v)
{
    QStringList out;
    if (!v.is_array()) {
        return out;
    }
    for (const auto& e : v) {
        if (e.is_string()) {
            out.push_back(jsonString(e));
        }
    }
    return out;
}

QStringList textList(const Json& object, const char* key)
{
    const Json* v = find(object, key);
    return v == nullptr ? QStringList{} : textListValue(*v);
}

bool nestedDeeperThan(const Json& value, int limit)
{
    std::vector<std::pair<const Json*, int>> pending{{&value, 0}};
    while (!pending.empty()) {
        const auto [v, depth] = pending.back();
        pending.pop_back();
        if (!v->is_structured()) {
            continue;
        }
        if (depth + 1 > limit) {
            return true;
        }
        for (const auto& child : *v) {
            pending.emplace_back(&child, depth + 1);
        }
    }
    return false;
}

void throwTypeError(const std::string& what)
{
    throw Json::type_error::create(302, what, nullptr);
}

std::optional<QString> strictText(const Json& object, const char* key)
{
    const Json* v = find(object, key);
    if (v == nullptr || v->is_null()) {
        return std::nullopt;
    }
    if (!v->is_string()) {
        throwTypeError(std::string("\"") + key + "\" must be a string, not " + v->type_name());
    }
    return jsonString(*v);
}

std::optional<UtcTime> strictTime(const Json& object, const char* key)
{
    const auto t = strictText(object, key);
    return t ? parseTime(*t) : std::nullopt;
}

} // namespace qm::json
