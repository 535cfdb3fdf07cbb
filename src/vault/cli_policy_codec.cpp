/*
 * Translates CLI machine items and their command policy between structs and JSON. Decoding
 * replaces odd policy values with defaults and moves keys it does not know into `extra`; encoding
 * writes those back first and then the fields. The same policy helpers serve the vault item and
 * the object built by encodePolicy, so the two forms stay in step. The key table at the top
 * decides what counts as unknown in both directions.
 */
#include "vault/cli_policy_codec.h"

#include "core/contracts/exceptions.h"
#include "core/contracts/json_fields.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qm {

namespace {

// A key that decodeMachine reads into a field must be listed here. Otherwise it would also land in
// `extra` and be carried there as a second, stale value.
constexpr std::array<const char*, 9> kMachineKeys = {"machine_id",          "name",     "machine_key",
                                                     "hosts",               "snippets", "commands",
                                                     "allow_any_command",   "max_timeout_seconds", "copies"};

bool isMachineKey(const std::string& key)
{
    return std::find_if(kMachineKeys.begin(), kMachineKeys.end(), [&](const char* k) { return key == k; })
           != kMachineKeys.end();
}

// A rule without a usable pattern or match kind is dropped and the rest are kept. Trimming is just
// the blank test: the pattern is stored with its spaces.
std::vector<RelayCommandRule> readRules(const Json* value)
{
    std::vector<RelayCommandRule> rules;
    if (value == nullptr || !value->is_array()) {
        return rules;
    }
    for (const auto& e : *value) {
        const auto pattern = json::text(e, "pattern");
        const auto match = json::member<RelayCommandMatch>(e, "match");
        if (pattern && !pattern->trimmed().isEmpty() && match) {
            rules.push_back({*pattern, *match});
        }
    }
    return rules;
}

void writePolicyKeys(Json& out, const CliPolicyData& policy)
{
    out["hosts"] = policy.hostIds;
    out["snippets"] = policy.snippetIds;
    Json rules = Json::array();
    for (const auto& r : policy.commands) {
        rules.push_back(Json{{"pattern", r.pattern}, {"match", std::string(enumName(r.match))}});
    }
    out["commands"] = std::move(rules);
    out["allow_any_command"] = policy.allowAnyCommand;
    // Clamped on writing as well, since the struct can hold any int: 0 is written as 1 and 7200 as
    // 3600.
    out["max_timeout_seconds"] = std::clamp(policy.maxTimeoutSeconds, 1, 3600);
}

} // namespace

int CliPolicyCodec::readTimeout(const Json* value)
{
    if (value == nullptr || !value->is_number()) {
        return 60;
    }
    const double d = value->get<double>();
    // Written as a negated test so that NaN, for which each comparison is false, also takes the
    // default along with zero and negatives.
    if (!(d > 0)) {
        return 60;
    }
    // The clamp comes before the cast because converting an out-of-range double to int is
    // undefined. 90.9 gives 90, 0.5 truncates to 0 and is raised to 1, and 1e300 gives 3600.
    return static_cast<int>(std::clamp(std::trunc(d), 1.0, 3600.0));
}

CliPolicyData CliPolicyCodec::decodePolicy(const Json& object)
{
    CliPolicyData p;
    p.hostIds = json::textList(object, "hosts");
    p.snippetIds = json::textList(object, "snippets");
    p.commands = readRules(json::find(object, "commands"));
    p.allowAnyCommand = json::trueOnly(object, "allow_any_command");
    p.maxTimeoutSeconds = readTimeout(json::find(object, "max_timeout_seconds"));
    return p;
}

Json CliPolicyCodec::encodePolicy(const QString& machineId, const CliPolicyData& policy)
{
    Json out = Json::object();
    out["machine_id"] = machineId;
    writePolicyKeys(out, policy);
    // A constant, not taken from the policy: CliPolicyData has no say in it here.
    out["confirm_destructive"] = true;
    return out;
}

CliMachineItem CliPolicyCodec::decodeMachine(const QString& id, UtcTime updatedAt, const Json& data)
{
    // Unknown values are kept by copy, and copying and writing JSON recurse: refuse what could
    // exhaust the stack rather than crash on it.
    if (json::nestedDeeperThan(data, kMaxNesting)) {
        throw VaultException(VaultError::corrupted, QStringLiteral("nested too deeply"));
    }
    CliMachineItem m;
    m.id = id;
    m.updatedAt = updatedAt;
    m.machineId = json::text(data, "machine_id").value_or(QString());
    m.name = json::text(data, "name").value_or(QString());
    m.machineKey = json::text(data, "machine_key").value_or(QString());
    // Separates "no policy" from "a policy that allows no hosts": an empty "hosts" array still
    // counts as a policy and is written back.
    m.policyKnown = json::find(data, "hosts") != nullptr;
    m.policy = decodePolicy(data);
    if (const Json* copies = json::find(data, "copies"); copies != nullptr && copies->is_object()) {
        for (const auto& [key, value] : copies->items()) {
            // Copies whose value is not a string are skipped, without failing the machine.
            if (value.is_string()) {
                m.copies[QString::fromStdString(key)] = jsonString(value);
            }
        }
    }
    // Unknown keys are carried along so that reading and rewriting an item does not lose them.
    if (data.is_object()) {
        for (const auto& [key, value] : data.items()) {
            if (!isMachineKey(key)) {
                m.extra[key] = value;
            }
        }
    }
    return m;
}

Json CliPolicyCodec::encodeMachine(const CliMachineItem& m)
{
    Json out = Json::object();
    if (m.extra.is_object()) {
        for (const auto& [key, value] : m.extra.items()) {
            // A known key in `extra` would shadow the field (or fake a policy): fields win.
            if (!isMachineKey(key)) {
                out[key] = value;
            }
        }
    }
    out["machine_id"] = m.machineId;
    out["name"] = m.name;
    out["machine_key"] = m.machineKey;
    if (m.policyKnown) {
        writePolicyKeys(out, m.policy);
    }
    // With a policy, "copies" is written even when empty; without one, an empty map leaves the key
    // out.
    if (!m.copies.empty() || m.policyKnown) {
        Json copies = Json::object();
        for (const auto& [key, value] : m.copies) {
            copies[key.toStdString()] = value;
        }
        out["copies"] = std::move(copies);
    }
    return out;
}

} // namespace qm
