// The demo's CLI machines: the real relay-machines client over the in-memory server. Pairing
// seals a real machine key for the pending machine; the server keeps its codes, second factors,
// scope rules, command log and alert settings.
#include "core/contracts/exceptions.h"
#include "core/contracts/json_fields.h"
#include "core/crypto/bytes.h"
#include "core/crypto/kdf.h"
#include "core/crypto/sealed_blob.h"
#include "demo/fake_relay_machines.h"
#include "support/memory_vault.h"
#include "support/wait_task.h"
#include "coded_failure.h"
#include "vault/vault_ids.h"

#include <gtest/gtest.h>

#include <sodium.h>

namespace qm {
namespace {

using namespace std::chrono_literals;

// Answers every assertion with a credential of its own.
class SignedPasskeys final : public PasskeyPlatform {
public:
    // Returns no credential, so a test that needs registration to succeed cannot use this class.
    QCoro::Task<std::optional<Json>> registerCredential(Json) override { co_return std::nullopt; }
    // Keeps the options it was called with, so a test can check what the client demanded of the
    // platform, and answers with an object that holds just an id.
    QCoro::Task<std::optional<Json>> authenticate(Json options) override
    {
        asked = options;
        Json credential = Json::object();
        credential["id"] = "demo-credential";
        co_return credential;
    }
    // Holds the options of the latest authenticate call; each call overwrites it.
    Json asked;
};

using test::codeOf;

// Builds a request body that holds a typed code and nothing else, for example {"second_factor":
// {"totp": "123456"}}. Tests add the fields they want to change to the same object.
Json factor(const char* code)
{
    Json body = Json::object();
    Json totp = Json::object();
    totp["totp"] = code;
    body["second_factor"] = totp;
    return body;
}

// Builds one item copy as a request carries it. The blob is plain text and not sealed, so these
// copies suit checks on ids, types and scopes, not on decryption.
Json item(const char* id, const char* type)
{
    Json element = Json::object();
    element["id"] = id;
    element["type"] = type;
    element["blob"] = "sealed";
    return element;
}

// Wires a client and a server together over a vault in memory. Tests call the client to cover the
// whole path including the vault, and the server directly to check its own rules and error codes.
class FakeRelayMachinesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeRelayMachinesServices services;
        services.vault = vault;
        services.isMasterPassword = [](const QString& text) { return text == QStringLiteral("marigolds-vex"); };
        // Seeded items land in the fixture's own vault, which is where the tests look for the
        // pairing. The callback captures this, so it must not be called after the fixture is gone.
        services.seedItem = [this](VaultItem seeded) { vault->put(std::move(seeded)); };
        services.passkeys = passkeys;
        // The services have to be complete before this call, since seeding goes through them.
        parts = makeFakeRelayMachines(services);
    }
    FakeRelayMachinesServer& server() { return *parts.server; }
    RelayMachinesClient& client() { return *parts.client; }

    // The vault and the passkeys are shared with the services, so a test sees what the client
    // wrote or asked for. Both are declared before parts and are therefore destroyed after it.
    std::shared_ptr<test::MemoryVault> vault = std::make_shared<test::MemoryVault>();
    std::shared_ptr<SignedPasskeys> passkeys = std::make_shared<SignedPasskeys>();
    FakeRelayMachinesParts parts;
};

TEST_F(FakeRelayMachinesTest, SeedingListsTwoMachinesAndPairsThisDeviceWithTheFirst)
{
    const std::vector<RelayMachine> machines = test::waitForTask(client().machines());
    ASSERT_EQ(machines.size(), 2u);
    EXPECT_EQ(machines[0].name, QStringLiteral("ci-runner-01"));
    EXPECT_TRUE(machines[0].online);
    EXPECT_EQ(machines[0].sessions.size(), 1u);
    EXPECT_EQ(machines[1].kind, CliMachineKind::setup);
    // The vault item's id is derived from the machine id, so the pairing of a machine can be found
    // without a search.
    const auto paired = vault->byId<CliMachineItem>(VaultIds::cliMachine(FakeRelayMachinesServer::kFirstMachineId));
    ASSERT_TRUE(paired);
    // The key is stored as Base64 text. Its decoded length is checked, because 32 bytes become 44
    // characters when encoded.
    EXPECT_EQ(QByteArray::fromBase64(paired->machineKey.toLatin1()).size(), 32);
    EXPECT_EQ(client().policyOf(FakeRelayMachinesServer::kFirstMachineId)->hostIds,
              (QStringList{QStringLiteral("h-app-par-01"), QStringLiteral("h-app-par-02")}));
    EXPECT_TRUE(test::waitForTask(client().verifyMasterPassword(QStringLiteral("marigolds-vex"))));
    // The beginning of the password is not enough: the comparison is on the whole text.
    EXPECT_FALSE(test::waitForTask(client().verifyMasterPassword(QStringLiteral("marigolds"))));
}

// Letter case, the dash and a space make no difference, so "w3px l8nb" finds the same activation
// as "W3PX-L8NB". Any other character still counts, as the last lookup with a changed final letter
// shows.
TEST_F(FakeRelayMachinesTest, ThePairingCodeMatchesInAnyCaseAndWithoutItsDash)
{
    for (const char* typed : {"W3PX-L8NB", "w3px-l8nb", "W3PXL8NB", "w3px l8nb"}) {
        // Names the spelling in the failure message, since the loop runs the same checks for each
        // one.
        SCOPED_TRACE(typed);
        const Json found = test::waitForTask(server().lookup(QString::fromLatin1(typed)));
        EXPECT_EQ(json::text(found, "id"), FakeRelayMachinesServer::kActivationId);
        EXPECT_EQ(json::text(found, "requested_access"), QStringLiteral("read"));
    }
    EXPECT_EQ(codeOf([&] { test::waitForTask(server().lookup(QStringLiteral("W3PX-L8NC"))); }), QStringLiteral("not_found"));
    const RelayActivationInfo info = test::waitForTask(client().lookupActivation(QStringLiteral("w3px-l8nb")));
    EXPECT_EQ(info.name, QStringLiteral("build-server"));
    EXPECT_EQ(info.requestedScopes, (CliScopes{CliScope::hosts, CliScope::snippets}));
    EXPECT_EQ(info.fingerprint.size(), 9);
}

// The test takes the part of the pending machine: it uses the machine's secret key to open what
// the client sealed, and compares the result with the key kept in the vault.
TEST_F(FakeRelayMachinesTest, ApprovalSealsTheMachineKeyForThePendingMachine)
{
    const RelayActivationInfo info = test::waitForTask(client().lookupActivation(QStringLiteral("W3PX-L8NB")));
    // The code is typed with a space in the middle and the approval still goes through. Just the
    // hosts scope is granted, although the machine asked for hosts and snippets.
    test::waitForTask(client().approveActivation(info, CliAccess::read, nowUtc() + 24h, CliPolicyData{},
                                                 CliScopes{CliScope::hosts}, CliTotpFactor{QStringLiteral("804 915")}));
    const Json body = *server().lastApproval();
    const QByteArray approver = QByteArray::fromBase64(json::text(body, "approver_public_key")->toLatin1());
    const QByteArray machinePublic = QByteArray::fromBase64(FakeRelayMachinesServer::activationPublicKey().toLatin1());
    const QByteArray machineSecret = FakeRelayMachinesServer::activationSecretKey();
    ASSERT_EQ(approver.size(), 32);
    SecretBytes shared(crypto_scalarmult_BYTES);
    // Key agreement gives both sides the same secret: the machine's secret key with the approver's
    // public key equals the approver's secret key with the machine's public key. A non-zero result
    // means no usable secret was produced.
    ASSERT_EQ(crypto_scalarmult(shared.data(), reinterpret_cast<const unsigned char*>(machineSecret.constData()),
                                reinterpret_cast<const unsigned char*>(approver.constData())),
              0);
    // The order of the two public keys matters: approver first, then machine. Swapping them
    // derives a different wrap key, and the sealed key would not open.
    const SecretBytes wrap = hkdfSha256(shared, HkdfLabels::cliMachineKey, concatBytes({approver, machinePublic}));
    // Wrap key and associated data both have to match what the client used when sealing. The
    // associated data is built from the activation id.
    const SecretBytes opened =
        SealedBlob::open(wrap, *json::text(body, "sealed_machine_key"), SealAad::cliMachineKey(info.id));
    // The approved machine keeps the activation's id, which is why the vault item is looked up
    // with it.
    const auto stored = vault->byId<CliMachineItem>(VaultIds::cliMachine(info.id));
    ASSERT_TRUE(stored);
    EXPECT_EQ(opened.toByteArray(), QByteArray::fromBase64(stored->machineKey.toLatin1()))
        << "the machine opens the key this desktop keeps";

    const std::vector<RelayMachine> machines = test::waitForTask(client().machines());
    // The new machine joins the two seeded ones and is listed first.
    ASSERT_EQ(machines.size(), 3u);
    EXPECT_EQ(machines[0].name, QStringLiteral("build-server"));
    // The scopes chosen at approval decide, not the ones the machine requested.
    EXPECT_EQ(machines[0].scopes, CliScopes{CliScope::hosts});
    EXPECT_EQ(machines[0].access, CliAccess::read);
    EXPECT_TRUE(machines[0].expiresAt.has_value());
    EXPECT_EQ(codeOf([&] { test::waitForTask(server().lookup(FakeRelayMachinesServer::kPairingCode)); }),
              QStringLiteral("not_found"))
        << "a decided activation is found no more";
}

TEST_F(FakeRelayMachinesTest, ApprovalNeedsTheFixedCodeOrThePasskeyTicket)
{
    // A missing factor and a wrong one give different codes, so the client can tell "ask for it"
    // from "ask again". The refusals leave the activation pending: the approval at the end uses
    // the same id and succeeds.
    EXPECT_EQ(codeOf([&] { test::waitForTask(server().approve(FakeRelayMachinesServer::kActivationId, Json::object())); }),
              QStringLiteral("second_factor_required"));
    EXPECT_EQ(codeOf([&] { test::waitForTask(server().approve(FakeRelayMachinesServer::kActivationId, factor("123456"))); }),
              QStringLiteral("second_factor_invalid"));
    EXPECT_EQ(codeOf([&] { test::waitForTask(server().approve(QStringLiteral("other"), factor("804915"))); }),
              QStringLiteral("not_found"));

    // The client asks the passkey platform for an assertion and gets back a ticket, which then
    // takes the place of the typed code in the approval body.
    const std::optional<CliPasskeyFactor> passkey = test::waitForTask(client().passkeySecondFactor());
    ASSERT_TRUE(passkey.has_value());
    EXPECT_EQ(passkey->ticket, QStringLiteral("moss-harbor"));
    EXPECT_EQ(json::text(passkeys->asked, "userVerification"), QStringLiteral("required"));
    Json body = Json::object();
    // Wrapping the ticket in CliSecondFactor sends it through the same JSON conversion that serves
    // either kind of factor.
    body["second_factor"] = toJson(CliSecondFactor(*passkey));
    // Items sent with the approval become the machine's copies at once, and itemIds lists them in
    // the order sent.
    body["items"] = Json::array({item("h-1", "host"), item("s-1", "snippet")});
    test::waitForTask(server().approve(FakeRelayMachinesServer::kActivationId, body));
    EXPECT_EQ(server().copiesOf(FakeRelayMachinesServer::kActivationId).size(), 2u);
    EXPECT_EQ(test::waitForTask(server().machines()).front().itemIds, (QStringList{QStringLiteral("h-1"), QStringLiteral("s-1")}));
}

// The patches go straight to the server, so the rule is checked there and does not depend on what
// the client would add to a request.
TEST_F(FakeRelayMachinesTest, OnlyAWideningChangeNeedsASecondFactor)
{
    const QString second = FakeRelayMachinesServer::kSecondMachineId;
    Json full = Json::object();
    full["access"] = "full";
    EXPECT_EQ(codeOf([&] { test::waitForTask(server().patch(second, full)); }), QStringLiteral("second_factor_required"));
    // The factor travels in the same body as the fields to change. A wrong one refuses the patch
    // with its own code.
    Json wrong = factor("000000");
    wrong["access"] = "full";
    EXPECT_EQ(codeOf([&] { test::waitForTask(server().patch(second, wrong)); }), QStringLiteral("second_factor_invalid"));
    // A new name and an empty scope list give the machine no more than it had, so this patch
    // passes without a factor.
    Json rename = Json::object();
    rename["name"] = "gha";
    rename["scopes"] = Json::array();
    test::waitForTask(server().patch(second, rename));
    const std::vector<RelayMachine> machines = test::waitForTask(server().machines());
    EXPECT_EQ(machines[1].name, QStringLiteral("gha"));
    EXPECT_TRUE(machines[1].scopes.empty());
    // A null expires_at is a value in its own right: it clears the expiry.
    Json noExpiry = Json::object();
    noExpiry["expires_at"] = nullptr;
    test::waitForTask(server().patch(second, noExpiry));
    EXPECT_FALSE(test::waitForTask(server().machines())[1].expiresAt.has_value());
}

// A copy may stay on the server just as long as the machine's scopes cover its type. Narrowing the
// scopes removes copies, and uploading is checked against the scopes in force.
TEST_F(FakeRelayMachinesTest, CopiesFollowTheMachineScopes)
{
    const QString first = FakeRelayMachinesServer::kFirstMachineId;
    // The second argument lists ids to delete and the third the items to store; here nothing is
    // deleted and three copies go in.
    test::waitForTask(server().putItems(first, {}, Json::array({item("h-1", "host"), item("s-1", "snippet"),
                                                                 item("p-1", "cli_policy")})));
    Json narrow = Json::object();
    narrow["scopes"] = Json::array({"hosts", "mcp"});
    test::waitForTask(server().patch(first, narrow));
    std::map<QString, Json> copies = server().copiesOf(first);
    // Of the three copies, "h-1" is covered by the hosts scope and "p-1", the policy, stays as
    // well, which leaves two.
    EXPECT_EQ(copies.size(), 2u);
    EXPECT_FALSE(copies.contains(QStringLiteral("s-1"))) << "the snippet copy goes with its scope";

    // The request asks to delete "h-1" and to add a snippet. The snippet is refused, so the whole
    // request has to fail before the deletion takes effect.
    EXPECT_EQ(codeOf([&] { test::waitForTask(server().putItems(first, {QStringLiteral("h-1")}, Json::array({item("s-2", "snippet")}))); }),
              QStringLiteral("scope_denied"));
    EXPECT_EQ(server().copiesOf(first).size(), 2u) << "a refused request deletes nothing either";
    // The result is the list of ids held afterwards: "h-1" is gone, "p-1" stays and "h-2" comes
    // last. The order is that of storing, not of the alphabet.
    EXPECT_EQ(test::waitForTask(server().putItems(first, {QStringLiteral("h-1")}, Json::array({item("h-2", "host")}))),
              (QStringList{QStringLiteral("p-1"), QStringLiteral("h-2")}));
}

TEST_F(FakeRelayMachinesTest, RevokedMachinesAreHiddenAndSessionsEnd)
{
    const QString first = FakeRelayMachinesServer::kFirstMachineId;
    // The result is the number of sessions ended. The first seeded machine has one session, so the
    // first call gives 1 and the second finds none left.
    EXPECT_EQ(test::waitForTask(server().endAllSessions(std::nullopt)), 1);
    EXPECT_EQ(test::waitForTask(server().endAllSessions(std::nullopt)), 0);
    test::waitForTask(server().revoke(FakeRelayMachinesServer::kSecondMachineId));
    const std::vector<RelayMachine> machines = test::waitForTask(server().machines());
    ASSERT_EQ(machines.size(), 1u);
    EXPECT_EQ(machines[0].id, first);
    // A revoked machine answers like an unknown one, even to an empty patch.
    EXPECT_EQ(codeOf([&] { test::waitForTask(server().patch(FakeRelayMachinesServer::kSecondMachineId, Json::object())); }),
              QStringLiteral("not_found"));
    EXPECT_EQ(codeOf([&] { test::waitForTask(server().endSession(QStringLiteral("nope"), QStringLiteral("sess-1"))); }),
              QStringLiteral("not_found"));
    // This goes through the client because the pairing kept in the vault has to disappear together
    // with the machines on the server.
    test::waitForTask(client().revokeAllMachines());
    EXPECT_TRUE(test::waitForTask(client().machines()).empty());
    EXPECT_TRUE(vault->allOf<CliMachineItem>().empty());
}

// The log holds 130 entries: a full page of 100, then a page of 30.
TEST_F(FakeRelayMachinesTest, TheCommandLogComesInPagesOf100AndAsCsv)
{
    const RelayLogPage first = test::waitForTask(client().log(QStringLiteral("any"), std::nullopt));
    ASSERT_EQ(first.entries.size(), 100u);
    EXPECT_TRUE(first.hasMore);
    // The next page is asked for with the time of the last entry shown. That entry is not
    // repeated: the pages add up to 130, the same number as the rows of the export.
    EXPECT_EQ(first.nextTo, std::optional<UtcTime>(first.entries.back().at));
    EXPECT_EQ(first.entries[0].at, *parseIsoTime(u"2026-11-09T18:00:00Z"));
    EXPECT_EQ(first.entries[5].decision, RelayDecision::denied);
    EXPECT_EQ(first.entries[10].decision, RelayDecision::confirmed);
    EXPECT_EQ(first.entries[4].tool, QStringLiteral("snippet"));
    EXPECT_EQ(first.entries[8].tool, QStringLiteral("mcp:list_hosts"));
    EXPECT_EQ(first.entries[3].exitCode, std::optional<int>(3));
    const RelayLogPage rest = test::waitForTask(client().log(QStringLiteral("any"), first.nextTo));
    EXPECT_EQ(rest.entries.size(), 30u);
    EXPECT_FALSE(rest.hasMore);
    EXPECT_FALSE(rest.nextTo.has_value());

    const QString csv = test::waitForTask(client().exportLogCsv(QStringLiteral("any")));
    EXPECT_TRUE(csv.endsWith(QLatin1Char('\n')));
    const QStringList lines = csv.split(QLatin1Char('\n'));
    // Header and 130 entries make 131 lines. The final line break adds one empty piece when the
    // text is split, hence 132.
    EXPECT_EQ(lines.size(), 132) << "131 lines, each ended by a line break";
    EXPECT_EQ(lines[0], QStringLiteral("at,tool,decision,host_label,command,exit_code,duration_ms"));
    EXPECT_EQ(lines[1], QStringLiteral("2026-11-09T18:00:00.000Z,run,allowed,app-par-01,systemctl status nginx,0,120"));
    EXPECT_EQ(lines[6], QStringLiteral("2026-11-09T17:25:00.000Z,run,denied,db-par-01,rm -rf /var/www,,"));
}

TEST_F(FakeRelayMachinesTest, TelegramNeedsAChatIdOfDigitsAndABot)
{
    // "42" consists of digits and is refused all the same, while "123" is accepted below, so
    // length counts too. A lone "-" has no digits at all.
    for (const char* bad : {"42", "12a45", "", "-"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(codeOf([&] { test::waitForTask(client().setTelegram(std::nullopt, QString::fromLatin1(bad))); }),
                  QStringLiteral("validation_failed"));
    }
    // The refused ids have linked nothing, so there is no chat to send a test message to.
    EXPECT_EQ(codeOf([&] { test::waitForTask(client().testTelegram()); }), QStringLiteral("telegram_failed"));
    // Spaces around the id are dropped and a leading minus is accepted. Without a bot token the
    // link uses the shared bot, so ownBot is false; the later call passes a token and turns it
    // true.
    const TelegramAlerts shared = test::waitForTask(client().setTelegram(std::nullopt, QStringLiteral(" -1001234567890 ")));
    EXPECT_TRUE(shared.linked);
    EXPECT_FALSE(shared.ownBot);
    test::waitForTask(client().testTelegram());
    EXPECT_TRUE(test::waitForTask(client().setTelegram(QStringLiteral("123:abc"), QStringLiteral("123"))).ownBot);
    test::waitForTask(client().removeTelegram());
    EXPECT_FALSE(test::waitForTask(client().telegram()).linked);
    EXPECT_EQ(codeOf([&] { test::waitForTask(client().testTelegram()); }), QStringLiteral("telegram_failed"));
}

TEST_F(FakeRelayMachinesTest, ConfirmationsMustBePending)
{
    // Puts the entries straight into the server's own list, to which pendingConfirmations() gives
    // write access.
    server().pendingConfirmations().push_back(CliConfirmation{QStringLiteral("c-1"), QStringLiteral("ci"), std::nullopt,
                                                              std::nullopt, QStringLiteral("ls"), std::nullopt,
                                                              nowUtc() + 1h});
    // Expired an hour ago, so the list below counts one confirmation instead of two.
    server().pendingConfirmations().push_back(CliConfirmation{QStringLiteral("c-old"), QStringLiteral("ci"), std::nullopt,
                                                              std::nullopt, QStringLiteral("ls"), std::nullopt,
                                                              nowUtc() - 1h});
    EXPECT_EQ(test::waitForTask(server().confirmations()).size(), 1u);
    test::waitForTask(server().approveConfirmation(QStringLiteral("c-1")));
    // Approving has already decided "c-1". A second decision is refused with "conflict", even
    // though it is the opposite one.
    EXPECT_EQ(codeOf([&] { test::waitForTask(server().denyConfirmation(QStringLiteral("c-1"))); }), QStringLiteral("conflict"));
}

} // namespace
} // namespace qm
