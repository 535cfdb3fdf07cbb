/*
 * Turns the stored and received text of CLI machine settings into typed values and back, and gives
 * policies copying and hashing. Unknown text is never an error here: the parsers fall back to the
 * lesser right or leave the entry out. Scopes pass through parseCliScopes and encodeCliScopes as
 * JSON, and cliScopeWidens compares two such sets.
 */
#include "core/contracts/cli_policy.h"

#include "core/contracts/copy_with.h"

#include <QHash>

#include <algorithm>

namespace qm {

// An absent change keeps the field, while a present but empty list clears it.
CliPolicyData CliPolicyData::copyWith(const CliPolicyDataChanges& c) const
{
    CliPolicyData out = *this;
    detail::applyIf(out.hostIds, c.hostIds);
    detail::applyIf(out.snippetIds, c.snippetIds);
    detail::applyIf(out.commands, c.commands);
    detail::applyIf(out.allowAnyCommand, c.allowAnyCommand);
    detail::applyIf(out.maxTimeoutSeconds, c.maxTimeoutSeconds);
    return out;
}

size_t qHash(const RelayCommandRule& rule, size_t seed) noexcept
{
    return qHashMulti(seed, rule.pattern, static_cast<int>(rule.match));
}

size_t qHash(const CliPolicyData& p, size_t seed) noexcept
{
    // The rules are hashed on top of h, in order, because equality compares the command vector in
    // order too.
    size_t h = qHashMulti(seed, p.hostIds, p.snippetIds, p.allowAnyCommand, p.maxTimeoutSeconds);
    return qHashRange(p.commands.begin(), p.commands.end(), h);
}

CliAccess cliAccessFromText(const QString& text)
{
    return text == QLatin1String("full") ? CliAccess::full : CliAccess::read;
}

CliMachineKind cliMachineKindFromText(const QString& text)
{
    return text == QLatin1String("setup") ? CliMachineKind::setup : CliMachineKind::machine;
}

RelayDecision relayDecisionFromText(const QString& text)
{
    return enumFromName<RelayDecision>(text).value_or(RelayDecision::denied);
}

Json encodeCliScopes(const CliScopes& scopes)
{
    Json out = Json::array();
    for (const CliScope s : scopes) { // std::set keeps member order
        out.push_back(std::string(enumName(s)));
    }
    return out;
}

// Duplicates collapse, and unknown names and non-strings are skipped: ["mcp", "hosts", "x", 3]
// gives {hosts, mcp}.
CliScopes parseCliScopes(const Json& value)
{
    CliScopes out;
    if (!value.is_array()) {
        return out;
    }
    for (const auto& e : value) {
        if (e.is_string()) {
            if (const auto s = enumFromName<CliScope>(std::string_view(e.get_ref<const std::string&>()))) {
                out.insert(*s);
            }
        }
    }
    return out;
}

bool cliScopeWidens(CliAccess currentAccess, const CliScopes& currentScopes, CliAccess newAccess,
                    const CliScopes& newScopes)
{
    // Sizes are not compared, since swapping hosts for mcp keeps the count at one and still
    // widens.
    const bool addsScope = std::any_of(newScopes.begin(), newScopes.end(),
                                       [&](CliScope s) { return currentScopes.count(s) == 0; });
    return addsScope || (currentAccess == CliAccess::read && newAccess == CliAccess::full);
}

Json CliTotpFactor::toJson() const
{
    // Whitespace anywhere goes, so a code typed as "123 456" is sent as "123456".
    QString compact;
    compact.reserve(code.size());
    for (const QChar c : code) {
        if (!c.isSpace()) {
            compact.append(c);
        }
    }
    return Json{{"totp", compact}};
}

Json CliPasskeyFactor::toJson() const
{
    return Json{{"passkey", Json{{"ticket", ticket}, {"credential", credential}}}};
}

Json toJson(const CliSecondFactor& factor)
{
    return std::visit([](const auto& f) { return f.toJson(); }, factor);
}

QString toString(const CliSecondFactor& factor)
{
    return std::visit([](const auto& f) { return f.toString(); }, factor);
}

} // namespace qm
