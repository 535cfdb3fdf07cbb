#include "core/json.h"

namespace qm {

namespace {

// Copying, comparing and writing JSON recurse; outside input nested deeper than any format we
// read is refused at parse time so that nothing later can run out of stack.
constexpr int kMaxDepth = 256;

// The deepest nesting of arrays and objects in the text, in one pass: brackets inside strings do
// not count. The parser's own per-value callback would do the same, but it made parsing
// quadratic in the number of values. Text that is not JSON may be counted wrongly; the parser
// refuses it anyway.
bool nestedTooDeeply(const char* begin, const char* end)
{
    int depth = 0;
    bool inString = false;
    for (const char* p = begin; p != end; ++p) {
        const char c = *p;
        if (inString) {
            if (c == '\\') {
                if (++p == end) {
                    break;
                }
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) {
                return true;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

[[noreturn]] void throwTooDeep()
{
    throw Json::out_of_range::create(406, "JSON nested too deeply", nullptr);
}

} // namespace

Json parseJson(const QByteArray& utf8)
{
    if (nestedTooDeeply(utf8.constBegin(), utf8.constEnd())) {
        throwTooDeep();
    }
    return Json::parse(utf8.constBegin(), utf8.constEnd());
}

std::optional<Json> tryParseJson(const QByteArray& utf8)
{
    return tryParseJson(utf8.constBegin(), utf8.constEnd());
}

std::optional<Json> tryParseJson(const char* begin, const char* end)
{
    if (nestedTooDeeply(begin, end)) {
        return std::nullopt;
    }
    try {
        auto value = Json::parse(begin, end, nullptr, false);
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
