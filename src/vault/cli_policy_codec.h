#pragma once

// JSON of a CLI machine item's data and of the command policy sent to the account server.

#include "core/contracts/cli_policy.h"
#include "core/contracts/vault_items.h"
#include "core/json.h"
#include "core/utc_time.h"

namespace qm {

class CliPolicyCodec {
public:
    // Unknown keys first, as they were; then the machine keys; the policy keys only when the
    // item carries a policy; "copies" when there are copies or a policy.
    static Json encodeMachine(const CliMachineItem& machine);
    // Deepest nesting of arrays and objects a machine's data may hold.
    static constexpr int kMaxNesting = 256;

    // Tolerant: odd values take their defaults. The item carries a policy when "hosts" is present.
    // Data nested deeper than kMaxNesting is refused (VaultException "corrupted").
    static CliMachineItem decodeMachine(const QString& id, UtcTime updatedAt, const Json& data);

    // The five policy keys of `object`.
    static CliPolicyData decodePolicy(const Json& object);
    // {"machine_id", the five policy keys, "confirm_destructive": true}.
    static Json encodePolicy(const QString& machineId, const CliPolicyData& policy);

    // A positive number truncated and clamped to 1..3600; anything else 60.
    static int readTimeout(const Json* value);
};

} // namespace qm
