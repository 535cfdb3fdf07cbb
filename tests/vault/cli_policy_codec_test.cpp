/*
 * Reads and writes the JSON of command-line machines, their policies, scopes and second factors,
 * and compares the results as text, so key order counts. Reading is tolerant: entries of the wrong
 * type are dropped, and unknown words fall back to the narrower choice. Writing gives a fixed key
 * order and keeps values in range. Most tests are tables whose rows pair an input with its exact
 * outcome.
 */
#include "vault/cli_policy_codec.h"

#include <QSet>

#include <gtest/gtest.h>

namespace qm {
namespace {

Json J(const char* text)
{
    return parseJson(QByteArray(text));
}

// The id and time are fixed because they come from outside the data object and play no part in
// these cases.
CliMachineItem read(const char* data)
{
    return CliPolicyCodec::decodeMachine(QStringLiteral("id"), epochUtc(), J(data));
}

TEST(CliPolicyCodec, MachineDataRoundTrips)
{
    struct Case {
        const char* name;
        const char* in;
        const char* out;
        bool policyKnown;
    };
    // The presence of "hosts", even as null, makes the policy known, and then every policy key is
    // written with its default. Without it only the machine's own keys are written, plus any
    // copies. In the copies only text values survive, so "a" stays while 2 and null go. Rules with
    // a blank or non-text pattern, or an unknown match word, are dropped; the kept pattern "  ls
    // -l " retains its blanks.
    const std::vector<Case> cases = {
        {"only a machine id", R"({"machine_id":"m1"})", R"({"machine_id":"m1","name":"","machine_key":""})", false},
        {"copies without a policy", R"({"machine_id":"m1","copies":{"a":"1","b":2,"c":null}})",
         R"({"machine_id":"m1","name":"","machine_key":"","copies":{"a":"1"}})", false},
        {"hosts null is enough for a policy", R"({"machine_id":"m1","hosts":null})",
         R"({"machine_id":"m1","name":"","machine_key":"","hosts":[],"snippets":[],"commands":[],"allow_any_command":false,"max_timeout_seconds":60,"copies":{}})",
         true},
        {"unknown keys come first and survive",
         R"({"name":"ci","zeta":[1,{"a":null}],"machine_id":"m1","alpha":null,"hosts":["h1",3],"allow_any_command":"true"})",
         R"({"zeta":[1,{"a":null}],"alpha":null,"machine_id":"m1","name":"ci","machine_key":"","hosts":["h1"],"snippets":[],"commands":[],"allow_any_command":false,"max_timeout_seconds":60,"copies":{}})",
         true},
        {"rules filtered in order",
         R"({"hosts":[],"commands":[{"pattern":"   ","match":"exact"},{"pattern":"  ls -l ","match":"prefix"},{"pattern":"rm","match":"regex"},"ls",{"pattern":5,"match":"exact"},{"pattern":"git *","match":"glob"},{"pattern":"x","match":"Exact"}]})",
         R"({"machine_id":"","name":"","machine_key":"","hosts":[],"snippets":[],"commands":[{"pattern":"  ls -l ","match":"prefix"},{"pattern":"git *","match":"glob"}],"allow_any_command":false,"max_timeout_seconds":60,"copies":{}})",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliMachineItem m = read(c.in);
        EXPECT_EQ(m.policyKnown, c.policyKnown);
        // The expected text is parsed and dumped again, which removes differences in spacing but
        // keeps the key order.
        EXPECT_EQ(CliPolicyCodec::encodeMachine(m).dump(), J(c.out).dump());
    }
}

TEST(CliPolicyCodec, TimeoutIsClampedOrDefaults)
{
    struct Case {
        const char* value; // JSON, or nullptr for no key
        int seconds;
    };
    // Only positive numbers are used: the fraction is cut off and the result is held between 1 and
    // 3600. So 30.9 gives 30, 0.5 gives 1 and 4000 gives 3600. Zero, negative numbers and other
    // types give the default of 60.
    const std::vector<Case> cases = {
        {nullptr, 60}, {"null", 60},   {"0.5", 1},     {"7200", 3600}, {"4000", 3600}, {"-5", 60},
        {"0", 60},     {"\"30\"", 60}, {"30.9", 30},   {"1", 1},       {"1e300", 3600}, {"18446744073709551615", 3600},
        {"true", 60},  {"[30]", 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "absent");
        Json data = Json::object();
        // The hosts key makes the data count as a policy, so the timeout is read even when its own
        // key is absent.
        data["hosts"] = Json::array();
        if (c.value != nullptr) {
            data["max_timeout_seconds"] = J(c.value);
        }
        const CliMachineItem m = CliPolicyCodec::decodeMachine(QStringLiteral("id"), epochUtc(), data);
        EXPECT_EQ(m.policy.maxTimeoutSeconds, c.seconds);
    }
    // An out-of-range value set in code is clamped when written.
    CliPolicyData p;
    p.maxTimeoutSeconds = 0;
    // Writing turns 0 into the lower bound 1, whereas reading a 0 gives the default 60.
    EXPECT_EQ(CliPolicyCodec::encodePolicy(QStringLiteral("m"), p)["max_timeout_seconds"], 1);
}

TEST(CliPolicyCodec, PolicyForTheServer)
{
    CliPolicyData p;
    p.hostIds = {QStringLiteral("h1")};
    p.commands = {{QStringLiteral("uptime"), RelayCommandMatch::exact}};
    p.allowAnyCommand = true;
    p.maxTimeoutSeconds = 90;
    // The form for the server carries confirm_destructive as true although the policy has no such
    // value set here. It leaves out the name, the machine key and the copies.
    EXPECT_EQ(CliPolicyCodec::encodePolicy(QStringLiteral("m1"), p).dump(),
              J(R"({"machine_id":"m1","hosts":["h1"],"snippets":[],"commands":[{"pattern":"uptime","match":"exact"}],"allow_any_command":true,"max_timeout_seconds":90,"confirm_destructive":true})")
                  .dump());
    EXPECT_EQ(CliPolicyCodec::decodePolicy(CliPolicyCodec::encodePolicy(QStringLiteral("m1"), p)), p);
}

TEST(CliPolicyData, EqualityHashAndCopy)
{
    CliPolicyData a;
    a.hostIds = {QStringLiteral("h1"), QStringLiteral("h2")};
    // 60 is already the default timeout, so this copy equals the original; fields not named in the
    // call keep their values.
    CliPolicyData b = a.copyWith({.maxTimeoutSeconds = 60});
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // The same two hosts in another order make a different policy.
    EXPECT_NE(a, a.copyWith({.hostIds = QStringList{QStringLiteral("h2"), QStringLiteral("h1")}}));
    EXPECT_NE(a, a.copyWith({.commands = std::vector<RelayCommandRule>{{QStringLiteral("ls"), RelayCommandMatch::glob}}}));
    EXPECT_EQ(QSet<CliPolicyData>({a, b}).size(), 1);
}

TEST(CliScope, EncodeParseAndWidening)
{
    // Scopes are written in a fixed order, whatever the order in the initialiser.
    EXPECT_EQ(encodeCliScopes({CliScope::mcp, CliScope::hosts, CliScope::sessions}).dump(),
              R"(["hosts","sessions","mcp"])");
    // Unknown words, non-text entries and repeats are dropped. A value that is not an array gives
    // an empty set, even when it contains the word "hosts".
    EXPECT_EQ(parseCliScopes(J(R"(["mcp","bogus",1,"hosts","mcp"])")), (CliScopes{CliScope::hosts, CliScope::mcp}));
    EXPECT_TRUE(parseCliScopes(J(R"({"hosts":true})")).empty());
    EXPECT_TRUE(parseCliScopes(J(R"("hosts")")).empty());

    using A = CliAccess;
    using S = CliScope;
    struct Case {
        A fromAccess;
        CliScopes from;
        A toAccess;
        CliScopes to;
        bool widens;
    };
    // Going from read to full widens, and so does adding a scope at unchanged access. Removing
    // scopes or going down from full to read does not.
    const std::vector<Case> cases = {
        {A::read, {S::hosts}, A::read, {S::hosts, S::snippets}, true},
        {A::full, {S::hosts, S::snippets}, A::read, {S::hosts}, false},
        {A::read, {S::hosts}, A::full, {S::hosts}, true},
        {A::full, {S::hosts}, A::full, {S::hosts}, false},
        {A::read, {S::hosts, S::mcp}, A::read, {S::mcp}, false},
        {A::full, {}, A::full, {S::sessions}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cliScopeWidens(c.fromAccess, c.from, c.toAccess, c.to), c.widens);
    }
}

TEST(CliVocabulary, ReadFromText)
{
    EXPECT_EQ(cliAccessFromText(QStringLiteral("full")), CliAccess::full);
    // Words are matched with their case. Unknown or empty text gives the lesser choice: read
    // access, an ordinary machine or a denied decision.
    EXPECT_EQ(cliAccessFromText(QStringLiteral("FULL")), CliAccess::read);
    EXPECT_EQ(cliMachineKindFromText(QStringLiteral("setup")), CliMachineKind::setup);
    EXPECT_EQ(cliMachineKindFromText(QString()), CliMachineKind::machine);
    EXPECT_EQ(relayDecisionFromText(QStringLiteral("confirmed")), RelayDecision::confirmed);
    EXPECT_EQ(relayDecisionFromText(QStringLiteral("ok")), RelayDecision::denied);
}

TEST(CliSecondFactor, JsonAndRedactedText)
{
    // The blanks around and inside the code are removed, so " 123 456" with its trailing tab
    // becomes "123456". The text form shows neither the code nor the passkey ticket.
    const CliSecondFactor totp = CliTotpFactor{QStringLiteral(" 123 456\t")};
    EXPECT_EQ(toJson(totp).dump(), R"({"totp":"123456"})");
    EXPECT_EQ(toString(totp), QStringLiteral("CliTotpFactor(redacted)"));
    const CliSecondFactor passkey = CliPasskeyFactor{QStringLiteral("t1"), J(R"({"id":"cred"})")};
    EXPECT_EQ(toJson(passkey).dump(), R"({"passkey":{"ticket":"t1","credential":{"id":"cred"}}})");
    EXPECT_EQ(toString(passkey), QStringLiteral("CliPasskeyFactor(redacted)"));
}

} // namespace
} // namespace qm
