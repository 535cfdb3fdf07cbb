// The JSON reader: what it accepts it writes back, and the text written reads back the same.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto value = qm::fuzz::json(data, size);
    if (!value) {
        return 0;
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
