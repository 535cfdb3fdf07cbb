#pragma once

// What a paired CLI machine may reach and run: its command policy and the small vocabularies
// that travel with CLI machines. Rules are stored, edited and sent; this program never matches a
// command against them itself.

#include "core/enum_names.h"
#include "core/json.h"

#include <QHashFunctions>
#include <QString>
#include <QStringList>

#include <set>
#include <variant>
#include <vector>

namespace qm {

enum class RelayCommandMatch { exact, prefix, glob };

struct RelayCommandRule {
    QString pattern;
    RelayCommandMatch match = RelayCommandMatch::exact;

    friend bool operator==(const RelayCommandRule&, const RelayCommandRule&) = default;
};

struct CliPolicyDataChanges;

struct CliPolicyData {
    QStringList hostIds;
    QStringList snippetIds;
    std::vector<RelayCommandRule> commands;
    bool allowAnyCommand = false;
    int maxTimeoutSeconds = 60; // 1..3600

    CliPolicyData copyWith(const CliPolicyDataChanges& changes) const;

    friend bool operator==(const CliPolicyData&, const CliPolicyData&) = default;
};

struct CliPolicyDataChanges {
    std::optional<QStringList> hostIds;
    std::optional<QStringList> snippetIds;
    std::optional<std::vector<RelayCommandRule>> commands;
    std::optional<bool> allowAnyCommand;
    std::optional<int> maxTimeoutSeconds;
};

size_t qHash(const RelayCommandRule& rule, size_t seed = 0) noexcept;
size_t qHash(const CliPolicyData& policy, size_t seed = 0) noexcept;

// What a machine may reach, in this order.
enum class CliScope { hosts, snippets, sessions, mcp };
using CliScopes = std::set<CliScope>;

enum class CliAccess { read, full };
enum class CliMachineKind { machine, setup };
// What became of a command a machine asked to run.
enum class RelayDecision { allowed, denied, confirmed, refused };

// "full" gives full access; anything else read access.
CliAccess cliAccessFromText(const QString& text);
// "setup" gives a setup machine; anything else a machine.
CliMachineKind cliMachineKindFromText(const QString& text);
// The member of that name; anything else is denied.
RelayDecision relayDecisionFromText(const QString& text);

// Scope names in member order.
Json encodeCliScopes(const CliScopes& scopes);
// The known scope names of a JSON array; anything that is not an array gives the empty set.
CliScopes parseCliScopes(const Json& value);
// A change widens when it adds a scope or raises read access to full; it then needs a second
// factor.
bool cliScopeWidens(CliAccess currentAccess, const CliScopes& currentScopes, CliAccess newAccess,
                    const CliScopes& newScopes);

// Second-factor proofs given when a machine's activation, scopes or access are approved. Their
// text forms never show the code or the credential.
struct CliTotpFactor {
    QString code;
    Json toJson() const; // {"totp": code without whitespace}
    QString toString() const { return QStringLiteral("CliTotpFactor(redacted)"); }
};

struct CliPasskeyFactor {
    QString ticket;
    Json credential; // as the platform authenticator returned it
    Json toJson() const; // {"passkey": {"ticket", "credential"}}
    QString toString() const { return QStringLiteral("CliPasskeyFactor(redacted)"); }
};

using CliSecondFactor = std::variant<CliTotpFactor, CliPasskeyFactor>;
Json toJson(const CliSecondFactor& factor);
QString toString(const CliSecondFactor& factor);

} // namespace qm

QM_ENUM_NAMES(qm::RelayCommandMatch, {qm::RelayCommandMatch::exact, "exact"}, {qm::RelayCommandMatch::prefix, "prefix"},
              {qm::RelayCommandMatch::glob, "glob"});
QM_ENUM_NAMES(qm::CliScope, {qm::CliScope::hosts, "hosts"}, {qm::CliScope::snippets, "snippets"},
              {qm::CliScope::sessions, "sessions"}, {qm::CliScope::mcp, "mcp"});
QM_ENUM_NAMES(qm::CliAccess, {qm::CliAccess::read, "read"}, {qm::CliAccess::full, "full"});
QM_ENUM_NAMES(qm::CliMachineKind, {qm::CliMachineKind::machine, "machine"}, {qm::CliMachineKind::setup, "setup"});
QM_ENUM_NAMES(qm::RelayDecision, {qm::RelayDecision::allowed, "allowed"}, {qm::RelayDecision::denied, "denied"},
              {qm::RelayDecision::confirmed, "confirmed"}, {qm::RelayDecision::refused, "refused"});
