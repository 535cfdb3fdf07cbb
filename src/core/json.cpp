#include "core/json.h"

namespace qm {

namespace {

// Copying, comparing and writing JSON recurse; outside input nested deeper than any format we
// read is refused at parse time so that nothing later can run out of stack.
constexpr int kMaxDepth = 256;

const Json::parser_callback_t& depthGuard()
{
    static const Json::parser_callback_t guard = [](int depth, Json::parse_event_t, Json&) {
        if (depth > kMaxDepth) {
            throw Json::out_of_range::create(406, "JSON nested too deeply", nullptr);
        }
        return true;
    };
    return guard;
}

} // namespace

Json parseJson(const QByteArray& utf8)
{
    return Json::parse(utf8.constBegin(), utf8.constEnd(), depthGuard());
}

std::optional<Json> tryParseJson(const QByteArray& utf8)
{
    return tryParseJson(utf8.constBegin(), utf8.constEnd());
}

std::optional<Json> tryParseJson(const char* begin, const char* end)
{
    try {
        auto value = Json::parse(begin, end, depthGuard(), false);
        if (value.is_discarded()) {
            return std::nullopt;
        }
        return value;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

QByteArray dumpJson(const Json& value, int indent)
{
    // Replace invalid UTF-8 rather than throw: a dump must never fail on odd text.
    return QByteArray::fromStdString(value.dump(indent, ' ', false, Json::error_handler_t::replace));
}

} // namespace qm
