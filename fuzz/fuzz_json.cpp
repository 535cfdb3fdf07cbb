// The JSON reader: what it accepts is nested at most 256 levels deep, it writes back, and the text
// written reads back the same.
#include "fuzz_support.h"

#include <algorithm>

namespace {

int depthOf(const qm::Json& value)
{
    int deepest = 0;
    if (value.is_structured()) {
        for (const auto& child : value) {
            deepest = std::max(deepest, depthOf(child));
        }
        return deepest + 1;
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto value = qm::fuzz::json(data, size);
    if (!value) {
        return 0;
    }
    if (depthOf(*value) > 256) {
        qm::fuzz::broken("JSON deeper than 256 levels accepted");
    }
    const QByteArray written = qm::dumpJson(*value);
    const auto again = qm::tryParseJson(written);
    if (!again || *again != *value) {
        // NaN cannot be written, and numbers may round: compare the texts instead.
        if (!again || qm::dumpJson(*again) != written) {
            qm::fuzz::broken("written JSON does not read back");
        }
    }
    return 0;
}
