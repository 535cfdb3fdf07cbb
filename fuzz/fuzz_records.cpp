// Records from the account server and the vault file: account events, security events,
// passkeys, host paths and key-derivation parameters.
#include "core/contracts/account_records.h"
#include "core/contracts/vault_items.h"
#include "core/crypto/kdf.h"
#include "fuzz_support.h"

#include <exception>

// Hands one parsed JSON value to five record readers, whose exceptions count as refusals.
// Key-derivation parameters that are accepted must also come back equal after being written and
// read again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto json = qm::fuzz::json(data, size);
    if (!json) {
        return 0;
    }
    // Catches per reader, so that one refusing the value does not keep the later ones from it.
    // broken() aborts instead of throwing, so its report passes this catch.
    const auto attempt = [](auto&& read) {
        try {
            read();
        } catch (const std::exception&) {
        }
    };
    attempt([&] { (void)qm::SecurityEvent::fromJson(*json, qm::epochUtc()); });
    attempt([&] { (void)qm::AccountEvent::fromJson(*json, qm::epochUtc()); });
    attempt([&] { (void)qm::AccountPasskey::fromJson(*json); });
    attempt([&] { (void)qm::HostPath::fromJson(*json); });
    attempt([&] {
        const qm::KdfParams params = qm::KdfParams::fromJson(*json);
        if (qm::KdfParams::fromJson(params.toJson()) != params) {
            qm::fuzz::broken("KDF parameters do not survive a round trip");
        }
    });
    return 0;
}
