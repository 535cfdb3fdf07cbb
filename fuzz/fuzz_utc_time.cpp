// The time reader: every time it reads is written and read back to the same time.
#include "core/utc_time.h"
#include "fuzz_support.h"

#include <cstdlib>
#include <ctime>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("TZ", "UTC", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto time = qm::parseIsoTime(qm::fuzz::text(data, size));
    if (!time) {
        return 0;
    }
    const QString written = qm::formatIsoUtc(*time);
    const auto again = qm::parseIsoTime(written);
    if (!again || *again != *time) {
        qm::fuzz::broken("a time read does not survive writing");
    }
    return 0;
}
