#include "core/json.h"

namespace qm {

Json parseJson(const QByteArray& utf8)
{
    return Json::parse(utf8.constBegin(), utf8.constEnd());
}

std::optional<Json> tryParseJson(const QByteArray& utf8)
{
    auto value = Json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

QByteArray dumpJson(const Json& value, int indent)
{
    // Replace invalid UTF-8 rather than throw: a dump must never fail on odd text.
    return QByteArray::fromStdString(value.dump(indent, ' ', false, Json::error_handler_t::replace));
}

} // namespace qm
