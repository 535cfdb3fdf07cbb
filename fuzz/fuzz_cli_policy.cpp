// CLI machine items and their policies: read, write, read again.
#include "core/contracts/cli_policy.h"
#include "fuzz_support.h"
#include "vault/cli_policy_codec.h"

#include <exception>

// Offers one parsed JSON value to three decoders in turn, each in its own try block so that a
// refusal by one still lets the next run. Only the machine item is decoded again after encoding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto json = qm::fuzz::json(data, size);
    if (!json) {
        return 0;
    }
    try {
        (void)qm::parseCliScopes(*json);
    } catch (const std::exception&) {
    }
    try {
        const qm::CliPolicyData policy = qm::CliPolicyCodec::decodePolicy(*json);
        const qm::Json written = qm::CliPolicyCodec::encodePolicy(QStringLiteral("machine-1"), policy);
        (void)written;
    } catch (const std::exception&) {
    }
    try {
        const qm::CliMachineItem machine = qm::CliPolicyCodec::decodeMachine(QStringLiteral("m"), qm::epochUtc(), *json);
        const qm::Json written = qm::CliPolicyCodec::encodeMachine(machine);
        // This inner try tells a failed read-back from a refused input: the outer catch would
        // swallow both.
        try {
            (void)qm::CliPolicyCodec::decodeMachine(QStringLiteral("m"), qm::epochUtc(), written);
        } catch (const std::exception&) {
            qm::fuzz::broken("a machine it wrote does not read back");
        }
    } catch (const std::exception&) {
    }
    return 0;
}
