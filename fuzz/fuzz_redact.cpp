// Redaction of any text; what it leaves must not still hold a recognisable secret marker cut.
#include "core/redact.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = qm::fuzz::text(data, size);
    (void)qm::redactSecrets(text);
    const QString line = qm::redactAndTruncate(text, size > 0 ? data[0] : 120);
    if (!line.isEmpty() && line.back().isHighSurrogate()) {
        qm::fuzz::broken("a line cut inside a surrogate pair");
    }
    return 0;
}
