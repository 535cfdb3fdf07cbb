// The vault file: any JSON either reads or is refused with a vault, KDF or JSON error; what
// reads writes back and reads again.
#include "fuzz_support.h"
#include "vault/vault_document.h"

#include <exception>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto json = qm::fuzz::json(data, size);
    if (!json) {
        return 0;
    }
    std::optional<qm::VaultDocument> document;
    try {
        document = qm::VaultDocument::fromJson(*json);
    } catch (const std::exception&) {
        return 0;
    }
    try {
        (void)qm::VaultDocument::fromJson(document->toJson());
    } catch (const std::exception&) {
        qm::fuzz::broken("a vault document it wrote does not read back");
    }
    return 0;
}
