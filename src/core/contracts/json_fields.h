#pragma once

// Readers of single values in a JSON object, shared by the item codecs and the readers of the
// account server's answers. Tolerant readers give none for a missing or wrongly typed value and
// never throw; strict readers throw a JSON type error for a value of the wrong type.

#include "core/enum_names.h"
#include "core/json.h"
#include "core/utc_time.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>

namespace qm::json {

// The value under `key` when `object` is an object holding it, else null.
const Json* find(const Json& object, const char* key);

// A JSON string as text, else none.
std::optional<QString> text(const Json& object, const char* key);
// A JSON number (a real is truncated toward zero) that fits an int, else none.
std::optional<int> integer(const Json& object, const char* key);
std::optional<int> integerValue(const Json& value);
// The same for a 64-bit integer.
std::optional<qint64> integer64(const Json& object, const char* key);
std::optional<qint64> integer64Value(const Json& value);
// A JSON string that parses as an ISO-8601 date or date-time, converted to UTC, else none.
std::optional<UtcTime> time(const Json& object, const char* key);
// True only for exactly JSON true.
bool trueOnly(const Json& object, const char* key);
// False only for exactly JSON false.
bool trueUnlessFalse(const Json& object, const char* key);
// The string elements of an array, in order; anything else gives an empty list.
QStringList textList(const Json& object, const char* key);
QStringList textListValue(const Json& value);

// The member whose stored name equals the JSON string exactly, else none.
template <typename E>
std::optional<E> member(const Json& object, const char* key)
{
    const Json* v = find(object, key);
    if (v == nullptr || !v->is_string()) {
        return std::nullopt;
    }
    return enumFromName<E>(std::string_view(v->get_ref<const std::string&>()));
}

// ISO-8601 text as a time, with four-digit years only; none when it does not parse.
std::optional<UtcTime> parseTime(const QString& text);

// Whether arrays and objects nest more than `limit` levels deep. Iterative: safe on any depth.
bool nestedDeeperThan(const Json& value, int limit);

// Throws a JSON type error naming the key.
[[noreturn]] void throwTypeError(const std::string& what);

// A string or null/absent; any other type throws.
std::optional<QString> strictText(const Json& object, const char* key);
// Strict text parsed as ISO-8601 and converted to UTC; none when absent or unparsable.
std::optional<UtcTime> strictTime(const Json& object, const char* key);

// Optional values written as JSON null when absent.
inline Json orNull(const std::optional<QString>& v) { return v ? Json(*v) : Json(nullptr); }
inline Json orNull(const std::optional<int>& v) { return v ? Json(*v) : Json(nullptr); }
inline Json orNull(const std::optional<UtcTime>& v) { return v ? Json(formatIsoUtc(*v)) : Json(nullptr); }

} // namespace qm::json
