// Vault item envelopes and their stored rows: read, write, read again.
#include "fuzz_support.h"
#include "vault/codecs.h"
#include "vault/stored_item.h"

#include <exception>

// Feeds one fuzzed JSON value to two independent checks, first the item codec and then the stored
// row, so a refusal by one does not skip the other. An exception on first reading is an accepted
// refusal, while an item that was written must decode again and a row must come back equal.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto json = qm::fuzz::json(data, size);
    if (!json) {
        return 0;
    }
    try {
        const qm::VaultItem item = qm::VaultItemCodec::decode(QStringLiteral("item-1"), *json);
        const qm::Json written = qm::VaultItemCodec::encode(item);
        (void)qm::VaultItemCodec::labelOf(item);
        try {
            (void)qm::VaultItemCodec::decode(QStringLiteral("item-1"), written);
        } catch (const std::exception&) {
            qm::fuzz::broken("an item it wrote does not read back");
        }
    } catch (const std::exception&) {
    }
    try {
        const qm::StoredItem row = qm::StoredItem::fromJson(*json);
        if (qm::StoredItem::fromJson(row.toJson()) != row) {
            qm::fuzz::broken("a stored row does not survive a round trip");
        }
    } catch (const std::exception&) {
    }
    return 0;
}
