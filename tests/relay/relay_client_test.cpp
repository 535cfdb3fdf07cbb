// The relay-machines client against the fake account server over real HTTP, with a real vault
// and a CLI machine's key pair made with libsodium, as the command-line tool makes it.

#include "api/account_test_device.h"
#include "core/contracts/json_fields.h"
#include "core/crypto/sealed_blob.h"
#include "relay/cli_copy_freshness.h"
#include "support/cli_tool_reader.h"
#include "support/wait.h"
#include "relay/relay_machines_client.h"
#include "vault/cli_machine_key.h"
#include "vault/vault_ids.h"

#include <QCryptographicHash>

#include <sodium.h>

#include <gtest/gtest.h>

namespace qm::test {
namespace {

// The tool's opening of its machine key from the approval's body.
QByteArray openMachineKeyAsTheTool(const Json& approveBody, const unsigned char* cliSecret,
                                   const unsigned char* cliPublic, const QString& machineId)
{
    return openAsTheTool(jsonString(approveBody["sealed_machine_key"]), jsonString(approveBody["approver_public_key"]),
                         cliSecret, cliPublic, machineId);
}

// A platform authenticator that answers as the test says.
class ScriptedPasskeys final : public PasskeyPlatform {
public:
    std::optional<Json> answer;
    std::optional<PasskeyPlatformError> failure;
    QCoro::Task<std::optional<Json>> registerCredential(Json) override { co_return std::nullopt; }
    QCoro::Task<std::optional<Json>> authenticate(Json) override
    {
        if (failure) {
            throw PasskeyPlatformException(*failure, QStringLiteral("detail"));
        }
        co_return answer;
    }
};

class RelayClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GE(sodium_init(), 0);
        registerAndVerify(device);
        server.enableTotp(kEmail);
        crypto_box_keypair(cliPublic, cliSecret);
        passkeys = std::make_shared<ScriptedPasskeys>();
        RelayMachinesClient::Services services;
        // Short time-outs, so that a lost answer fails fast.
        auto api = std::make_shared<ApiClient>(server.baseUrl().toString(), device.http, QStringLiteral("de-DE"),
                                               device.store, ApiTimeouts{std::chrono::milliseconds(400),
                                                                         std::chrono::milliseconds(400)});
        services.api = std::make_shared<HttpRelayMachinesApi>(api);
        services.vault = device.vault;
        std::weak_ptr<AccountServiceImpl> account = device.account;
        services.syncNow = [account]() -> QCoro::Task<> {
            if (const auto held = account.lock()) {
                co_await held->syncNow();
            }
        };
        std::weak_ptr<LocalVault> vault = device.vault;
        services.verifyMasterPassword = [vault](QString password) -> QCoro::Task<bool> {
            const auto held = vault.lock();
            if (!held) {
                co_return false;
            }
            const bool ok = co_await held->verifyMasterPassword(std::move(password));
            co_return ok;
        };
        services.passkeys = passkeys;
        services.clock = device.clock;
        // The client may still be writing copies when the fixture goes: its clock is shared.
        services.now = [cell = nowCell] { return *cell; };
        client = std::make_shared<RelayMachinesClient>(std::move(services));
        addItems();
    }

    void TearDown() override { device.settle(); }

    template <typename Item>
    void put(Item item)
    {
        waitForTask(device.vault->upsert(VaultItem(std::move(item))));
    }

    void addItems()
    {
        SshKeyItem key;
        key.id = keyId;
        key.label = "k";
        key.privateKey = "-----BEGIN OPENSSH PRIVATE KEY-----x";
        key.publicKey = "ssh-ed25519 AAAA k";
        put(key);
        SshKeyItem identityKey = key;
        identityKey.id = identityKeyId;
        put(identityKey);
        IdentityItem identity;
        identity.id = identityId;
        identity.label = "deploy";
        identity.username = "deploy";
        identity.sshKeyId = identityKeyId;
        put(identity);
        GroupItem group;
        group.id = groupId;
        group.label = "prod";
        group.parentId = QStringLiteral("parent-group");
        group.color = GroupColor::teal;
        put(group);
        HostItem host;
        host.id = hostId;
        host.label = "web";
        host.address = "10.0.0.5";
        host.port = 22;
        host.groupId = groupId;
        host.sshKeyId = keyId;
        host.identityId = identityId;
        host.password = QStringLiteral("pw");
        host.terminalPaletteId = QStringLiteral("dracula");
        put(host);
        HostItem other = host;
        other.id = otherHostId;
        other.label = "db";
        other.address = "10.0.0.6";
        other.groupId.reset();
        other.identityId.reset();
        put(other);
        KnownHostItem pinned;
        pinned.id = pinnedId;
        pinned.address = "10.0.0.5";
        pinned.port = 22;
        pinned.keyType = "ssh-ed25519";
        pinned.fingerprintSha256 = "SHA256:x";
        put(pinned);
        KnownHostItem otherPort = pinned;
        otherPort.id = otherPortId;
        otherPort.port = 2222;
        put(otherPort);
        put(snippet(snippetId));
    }

    RelayActivationInfo lookedUp(CliMachineKind kind = CliMachineKind::machine)
    {
        Json lookup = Json::object();
        lookup["id"] = machineId;
        lookup["public_key"] = bytesOf(cliPublic, 32).toBase64().toStdString();
        lookup["name"] = "build box";
        lookup["kind"] = std::string(enumName(kind));
        lookup["requested_scopes"] = Json::array({"hosts", "snippets"});
        server.addRelayActivation(QStringLiteral("ABCD-EFGH"), lookup);
        return waitForTask(client->lookupActivation(QStringLiteral("abcd efgh")));
    }

    CliPolicyData policy() const
    {
        CliPolicyData p;
        p.hostIds = {hostId, QStringLiteral("missing-host"), otherHostId};
        p.snippetIds = {snippetId};
        p.commands = {{QStringLiteral("uptime"), RelayCommandMatch::exact}};
        return p;
    }

    CliTotpFactor totp() const
    {
        const QString code = server.totpCode(kEmail);
        return CliTotpFactor{code.left(3) + QStringLiteral(" \t") + code.mid(3)};
    }

    // Pairs the machine with both scopes and the test's policy.
    void pair()
    {
        const RelayActivationInfo info = lookedUp();
        waitForTask(client->approveActivation(info, CliAccess::read, std::nullopt, policy(),
                                              {CliScope::hosts, CliScope::snippets}, totp()));
    }

    std::shared_ptr<const CliMachineItem> item() const
    {
        return device.vault->byId<CliMachineItem>(VaultIds::cliMachine(machineId));
    }

    RelayMachine listed()
    {
        const auto list = waitForTask(client->machines());
        for (const auto& m : list) {
            if (m.id == machineId) {
                return m;
            }
        }
        ADD_FAILURE() << "machine not listed";
        return {};
    }

    // The machine's path on the server, its id percent-encoded.
    QString machinePath() const { return "/relay-machines/" + QString::fromLatin1(QUrl::toPercentEncoding(machineId)); }

    // The ids of the copies the last items request uploaded, in order.
    QStringList uploadedIds() const
    {
        const auto puts = server.requestsTo("PUT", machinePath() + "/items");
        QStringList ids;
        if (!puts.empty()) {
            const Json body = puts.back().json();
            for (const auto& i : body["items"]) {
                ids << QString::fromStdString(i["id"].get<std::string>());
            }
        }
        return ids;
    }

    FakeAccountServer server;
    TestDevice device{server, QStringLiteral("desk")};
    unsigned char cliPublic[32];
    unsigned char cliSecret[32];
    std::shared_ptr<ScriptedPasskeys> passkeys;
    std::shared_ptr<RelayMachinesClient> client;
    std::shared_ptr<UtcTime> nowCell = std::make_shared<UtcTime>(*parseIsoTime(u"2026-03-01T10:00:00Z"));
    UtcTime& now = *nowCell;
    const QString machineId = QStringLiteral("act-7f/1");
    const QString hostId = QStringLiteral("h-web");
    const QString otherHostId = QStringLiteral("h-db");
    const QString groupId = QStringLiteral("g-prod");
    const QString keyId = QStringLiteral("k-shared");
    const QString identityKeyId = QStringLiteral("k-identity");
    const QString identityId = QStringLiteral("i-deploy");
    const QString pinnedId = QStringLiteral("kh-22");
    const QString otherPortId = QStringLiteral("kh-2222");
    const QString snippetId = QStringLiteral("s-uptime");
};

TEST_F(RelayClientTest, LookupRefusesBadCodesAndKeys)
{
    server.clearRequests();
    EXPECT_EQ(accountFailureOf(client->lookupActivation(QStringLiteral("abc123")))->code(), "not_found");
    EXPECT_EQ(server.count("POST", "/relay-machines/activations/lookup"), 0);

    struct Case {
        const char* code;
        std::optional<Json> key;
        const char* message;
    };
    const Case cases[] = {
        {"AAAA-0001", std::nullopt, "public_key missing"},
        {"AAAA-0002", Json(""), "public_key missing"},
        {"AAAA-0003", Json(QByteArray(31, 'k').toBase64().toStdString()), "bad public_key"},
    };
    for (const auto& c : cases) {
        Json lookup = Json{{"name", "x"}};
        if (c.key) {
            lookup["public_key"] = *c.key;
        }
        server.addRelayActivation(QString::fromLatin1(c.code), lookup);
        const auto failure = accountFailureOf(client->lookupActivation(QString::fromLatin1(c.code).toLower()));
        ASSERT_TRUE(failure) << c.code;
        EXPECT_EQ(failure->code(), "protocol") << c.code;
        EXPECT_EQ(failure->message(), c.message) << c.code;
    }

    const RelayActivationInfo info = lookedUp();
    EXPECT_EQ(info.id, machineId);
    EXPECT_EQ(info.name, "build box");
    EXPECT_EQ(info.fingerprint, CliMachineKey::relayFingerprint(bytesOf(cliPublic, 32)));
    EXPECT_EQ(info.requestedScopes, (CliScopes{CliScope::hosts, CliScope::snippets}));
    EXPECT_EQ(jsonString(server.requestsTo("POST", "/relay-machines/activations/lookup").back().json()["user_code"]),
              "ABCD-EFGH");
}

TEST_F(RelayClientTest, ApprovalSealsTheKeyForTheToolAndSendsTheFirstCopies)
{
    const long secretsBefore = liveSecretBuffers();
    pair();
    EXPECT_EQ(liveSecretBuffers(), secretsBefore);

    const auto approvals = server.requestsTo("POST", "/relay-machines/activations/" +
                                                         QString::fromLatin1(QUrl::toPercentEncoding(machineId)) + "/approve");
    ASSERT_EQ(approvals.size(), 1u);
    const Json body = approvals[0].json();
    QStringList keys;
    for (const auto& [key, value] : body.items()) {
        keys << QString::fromStdString(key);
    }
    EXPECT_EQ(keys, (QStringList{"sealed_machine_key", "approver_public_key", "scopes", "access", "expires_at", "items",
                                 "second_factor"}));
    EXPECT_EQ(body["scopes"], Json::array({"hosts", "snippets"}));
    EXPECT_EQ(body["access"], "read");
    EXPECT_TRUE(body["expires_at"].is_null());
    EXPECT_EQ(body["second_factor"]["totp"], server.totpCode(kEmail).toStdString());

    const QByteArray machineKey = openMachineKeyAsTheTool(body, cliSecret, cliPublic, machineId);
    ASSERT_EQ(machineKey.size(), 32);
    const auto stored = item();
    ASSERT_TRUE(stored);
    EXPECT_EQ(QByteArray::fromBase64(stored->machineKey.toLatin1()), machineKey);
    EXPECT_TRUE(stored->policyKnown);

    // The policy's hosts with what reaches them, each once; the pinned key of another port and the
    // missing host are left out; the policy copy comes last.
    QStringList ids;
    std::map<QString, Json> opened;
    for (const auto& element : body["items"]) {
        const QString id = jsonString(element["id"]);
        ids << id;
        const QByteArray plain = openBlob(reinterpret_cast<const unsigned char*>(machineKey.constData()),
                                          jsonString(element["blob"]),
                                          "quillmere/cli-item/v1|" + machineId.toUtf8() + "|" + id.toUtf8());
        ASSERT_FALSE(plain.isEmpty()) << id.toStdString();
        opened[id] = parseJson(plain);
    }
    const QString policyId = VaultIds::cliPolicy(machineId);
    EXPECT_EQ(ids, (QStringList{hostId, groupId, keyId, identityId, identityKeyId, pinnedId, otherHostId, snippetId, policyId}));
    const Json& host = opened[hostId]["data"];
    EXPECT_FALSE(host.contains("terminal_palette_id"));
    EXPECT_FALSE(host.contains("persistence"));
    EXPECT_EQ(host["password"], "pw");
    EXPECT_FALSE(opened[groupId]["data"].contains("parent_id"));
    EXPECT_FALSE(opened[groupId]["data"].contains("color"));
    const Json& policyData = opened[policyId]["data"];
    EXPECT_EQ(policyData["hosts"], Json::array({hostId.toStdString(), otherHostId.toStdString()}));
    EXPECT_EQ(dumpJson(policyData),
              QByteArray(R"({"machine_id":"act-7f/1","hosts":["h-web","h-db"],"snippets":["s-uptime"],)"
                         R"("commands":[{"pattern":"uptime","match":"exact"}],"allow_any_command":false,)"
                         R"("max_timeout_seconds":60,"confirm_destructive":true})"));
    EXPECT_EQ(stored->copies.at(policyId),
              QString::fromLatin1(QCryptographicHash::hash(dumpJson(policyData), QCryptographicHash::Sha256).toHex()));
    EXPECT_FALSE(client->listFresh());
    EXPECT_TRUE(client->policyOf(machineId) == policy());
}

TEST_F(RelayClientTest, FailedApprovalDropsTheItemOnlyWhenTheServerRefused)
{
    const RelayActivationInfo info = lookedUp();
    const QString approvePath =
        "/relay-machines/activations/" + QString::fromLatin1(QUrl::toPercentEncoding(machineId)) + "/approve";
    const long secretsBefore = liveSecretBuffers();
    const auto refused = accountFailureOf(client->approveActivation(info, CliAccess::read, std::nullopt, policy(),
                                                                    {CliScope::hosts}, CliTotpFactor{"000000"}));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), "second_factor_required");
    EXPECT_FALSE(item());
    EXPECT_EQ(liveSecretBuffers(), secretsBefore);

    // The answer is lost: the item stays, and the machine list decides. Not listed: dropped.
    server.inject(approvePath, FakeAccountFault::stalledHead());
    const auto lost = accountFailureOf(
        client->approveActivation(info, CliAccess::read, std::nullopt, policy(), {CliScope::hosts}, totp()));
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->code(), "network");
    EXPECT_TRUE(item());
    EXPECT_EQ(liveSecretBuffers(), secretsBefore);
    EXPECT_EQ(waitForTask(client->refreshCopies()), 0);
    EXPECT_FALSE(item());

    // Lost again, but this time the server had approved: the machine key stays and the copies go up.
    server.inject(approvePath, FakeAccountFault::stalledHead());
    EXPECT_TRUE(accountFailureOf(
        client->approveActivation(info, CliAccess::read, std::nullopt, policy(), {CliScope::hosts}, totp())));
    FakeAccountServer::RelayMachineRecord approved;
    approved.machine = Json{{"id", machineId}, {"name", "build box"}, {"scopes", Json::array({"hosts"})}, {"access", "read"}};
    server.relay.machines[machineId] = approved;
    EXPECT_EQ(waitForTask(client->refreshCopies()), 1);
    ASSERT_TRUE(item());
    EXPECT_FALSE(server.relay.machines[machineId].items.empty());
}

TEST_F(RelayClientTest, SetupMachinesNeedAnExpiryWithinTheLimit)
{
    const RelayActivationInfo info = lookedUp(CliMachineKind::setup);
    const UtcTime limit = now + RelayMachinesClient::kSetupExpiryLimit;
    for (const auto& expiry : {std::optional<UtcTime>(), std::optional<UtcTime>(limit + std::chrono::seconds(1))}) {
        server.clearRequests();
        const auto failure = accountFailureOf(
            client->approveActivation(info, CliAccess::read, expiry, policy(), {CliScope::hosts}, totp()));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->code(), "validation_failed");
        EXPECT_EQ(failure->message(), "setup expiry");
        EXPECT_TRUE(server.requests().empty());
        EXPECT_FALSE(item());
    }
    waitForTask(client->approveActivation(info, CliAccess::read, limit, policy(), {CliScope::hosts}, totp()));
    EXPECT_EQ(listed().expiresAt, limit);
}

TEST_F(RelayClientTest, ScopeChangesSendAFactorOnlyWhenTheyWiden)
{
    pair();
    RelayMachine machine = listed();
    server.clearRequests();
    const QString path = machinePath();

    // Adding the sessions scope without a factor sends nothing.
    EXPECT_EQ(accountFailureOf(client->updateScope(machine, CliAccess::read, policy(),
                                                   {CliScope::hosts, CliScope::snippets, CliScope::sessions}))
                  ->code(),
              "second_factor_required");
    EXPECT_TRUE(server.requests().empty());

    // Narrowing: no factor; the snippet copy goes and the policy copy changes.
    waitForTask(client->updateScope(machine, CliAccess::read, policy(), {CliScope::hosts}));
    auto patches = server.requestsTo("PATCH", path);
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches[0].json(), (Json{{"scopes", Json::array({"hosts"})}, {"access", "read"}}));
    auto puts = server.requestsTo("PUT", path + "/items");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].json()["delete"], Json::array({snippetId.toStdString()}));

    // Widening with a factor.
    machine = listed();
    waitForTask(client->updateScope(machine, CliAccess::full, policy(), {CliScope::hosts}, CliSecondFactor(totp())));
    patches = server.requestsTo("PATCH", path);
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_TRUE(patches[1].json().contains("second_factor"));
    EXPECT_EQ(listed().access, CliAccess::full);

    // The policy alone: no PATCH, the policy copy alone is uploaded.
    machine = listed();
    server.clearRequests();
    CliPolicyData changed = policy();
    changed.allowAnyCommand = true;
    waitForTask(client->updateScope(machine, CliAccess::full, changed, {CliScope::hosts}));
    EXPECT_EQ(server.count("PATCH", path), 0);
    EXPECT_EQ(uploadedIds(), (QStringList{VaultIds::cliPolicy(machineId)}));
    EXPECT_TRUE(item()->policy.allowAnyCommand);

    // A policy change that gives the same copy uploads nothing, yet the item keeps the policy.
    server.clearRequests();
    CliPolicyData same = changed;
    same.hostIds << QStringLiteral("not-in-vault");
    waitForTask(client->updateScope(listed(), CliAccess::full, same, {CliScope::hosts}));
    EXPECT_EQ(server.count("PUT", path + "/items"), 0);
    EXPECT_TRUE(item()->policy.hostIds.contains("not-in-vault"));
}

TEST_F(RelayClientTest, RefreshUploadsWhatChangedAndDropsWhatTheServerForgot)
{
    pair();
    (void)listed();
    const QString path = machinePath();

    // Nothing changed and the list is fresh: no request at all.
    server.clearRequests();
    EXPECT_EQ(waitForTask(client->refreshCopies()), 0);
    EXPECT_TRUE(server.requests().empty());

    // One listed host edited: only its copy goes up.
    device.vaultNow = device.vaultNow + std::chrono::minutes(1);
    HostItem host = *device.vault->byId<HostItem>(hostId);
    host.label = "web-2";
    put(host);
    server.clearRequests();
    EXPECT_EQ(waitForTask(client->refreshCopies()), 1);
    EXPECT_EQ(uploadedIds(), (QStringList{hostId}));

    // A listed host deleted: its id is dropped and the policy copy changes, in one request.
    waitForTask(device.vault->remove(otherHostId));
    server.clearRequests();
    EXPECT_EQ(waitForTask(client->refreshCopies()), 1);
    ASSERT_EQ(server.count("PUT", path + "/items"), 1);
    EXPECT_EQ(uploadedIds(), (QStringList{VaultIds::cliPolicy(machineId)}));
    EXPECT_EQ(server.requestsTo("PUT", path + "/items")[0].json()["delete"], Json::array({otherHostId.toStdString()}));

    // A copy the server lost is uploaded again.
    server.relay.machines[machineId].items.erase(snippetId);
    device.clock->advanceBy(std::chrono::seconds(301));
    server.clearRequests();
    EXPECT_EQ(waitForTask(client->refreshCopies()), 1);
    EXPECT_EQ(uploadedIds(), (QStringList{snippetId}));

    // Expired machines are left alone; machines the server no longer lists lose their item.
    server.relay.machines[machineId].machine["expires_at"] = "2020-01-01T00:00:00Z";
    server.relay.machines[machineId].items.erase(snippetId);
    device.clock->advanceBy(std::chrono::seconds(301));
    server.clearRequests();
    EXPECT_EQ(waitForTask(client->refreshCopies()), 0);
    EXPECT_EQ(server.count("PUT", path + "/items"), 0);
    EXPECT_TRUE(item());
    server.relay.machines.clear();
    device.clock->advanceBy(std::chrono::seconds(301));
    EXPECT_EQ(waitForTask(client->refreshCopies()), 0);
    EXPECT_FALSE(item());
}

TEST_F(RelayClientTest, ARefreshKeepsARenameAndAPolicyChangeSavedDuringItsUpload)
{
    pair();
    (void)listed();
    const QString before = item()->copies.at(hostId);
    device.vaultNow = device.vaultNow + std::chrono::minutes(1);
    HostItem host = *device.vault->byId<HostItem>(hostId);
    host.label = "web-2";
    put(host);

    // While the copies go up, the user renames the machine and lets it run any command.
    std::optional<QCoro::Task<>> meanwhile;
    server.onRequest = [&](const FakeAccountRequest& request) {
        if (request.method == "PUT" && request.path == machinePath() + "/items" && !meanwhile) {
            CliPolicyData changed = item()->policy;
            changed.allowAnyCommand = true;
            CliMachineItemChanges changes;
            changes.name = QStringLiteral("renamed");
            changes.policy = changed;
            meanwhile = device.vault->upsert(VaultItem(item()->copyWith(changes)));
        }
    };
    EXPECT_EQ(waitForTask(client->refreshCopies()), 1);
    server.onRequest = {};
    ASSERT_TRUE(meanwhile);
    waitForTask(std::move(*meanwhile));
    EXPECT_EQ(item()->name, QStringLiteral("renamed"));
    EXPECT_TRUE(item()->policy.allowAnyCommand);
    EXPECT_NE(item()->copies.at(hostId), before) << "the refresh's own stamps are kept";

    // A machine revoked during the upload is not brought back.
    host.label = "web-3";
    put(host);
    std::optional<QCoro::Task<>> removing;
    server.onRequest = [&](const FakeAccountRequest& request) {
        if (request.method == "PUT" && request.path == machinePath() + "/items" && !removing) {
            removing = device.vault->remove(item()->id);
        }
    };
    device.clock->advanceBy(std::chrono::seconds(301));
    EXPECT_EQ(waitForTask(client->refreshCopies()), 1);
    server.onRequest = {};
    ASSERT_TRUE(removing);
    waitForTask(std::move(*removing));
    EXPECT_FALSE(item());
}

TEST_F(RelayClientTest, FreshnessRefreshesOnceThreeSecondsAfterTheLastChange)
{
    int refreshes = 0;
    AccountStatus signedIn = device.account->status().value();
    ASSERT_EQ(signedIn, AccountStatus::signedIn);
    auto freshness = std::make_shared<CliCopyFreshness>(
        device.vault->revision(), device.vault->status(), device.account->status(),
        [&refreshes]() -> QCoro::Task<int> {
            ++refreshes;
            co_return 0;
        },
        device.clock);
    freshness->start();
    freshness->start();
    for (int i = 0; i < 3; ++i) {
        device.clock->advanceBy(std::chrono::seconds(2));
        put(snippet(QStringLiteral("s-%1").arg(i)));
    }
    device.clock->advanceBy(std::chrono::milliseconds(2999));
    EXPECT_EQ(refreshes, 0);
    device.clock->advanceBy(std::chrono::milliseconds(1));
    EXPECT_EQ(refreshes, 1);

    // Locking cancels a waiting refresh and keeps it from running.
    put(snippet(QStringLiteral("s-late")));
    EXPECT_TRUE(freshness->pending());
    waitForTask(device.vault->lock());
    EXPECT_FALSE(freshness->pending());
    device.clock->advanceBy(std::chrono::seconds(10));
    EXPECT_EQ(refreshes, 1);
}

TEST_F(RelayClientTest, RenameRevokeAndTheOtherEndpoints)
{
    pair();
    const QString path = machinePath();
    const UtcTime stamped = item()->updatedAt;
    waitForTask(client->renameMachine(machineId, QStringLiteral("  build box ")));
    EXPECT_EQ(server.requestsTo("PATCH", path).back().json(), (Json{{"name", "build box"}}));
    EXPECT_EQ(item()->updatedAt, stamped);

    waitForTask(client->setMachineExpiry(machineId, std::nullopt));
    EXPECT_TRUE(server.requestsTo("PATCH", path).back().json()["expires_at"].is_null());

    server.clearRequests();
    (void)waitForTask(client->log(machineId, std::nullopt));
    auto query = server.requestsTo("GET", path + "/log").back().query;
    EXPECT_FALSE(query.hasQueryItem("to"));
    EXPECT_EQ(query.queryItemValue("limit"), "100");
    EXPECT_EQ(query.queryItemValue("format"), "json");

    server.inject(path + "/log", FakeAccountFault::raw(200, "at,command\n1,é\n", "text/csv"));
    EXPECT_EQ(waitForTask(client->exportLogCsv(machineId)), QStringLiteral("at,command\n1,é\n"));

    EXPECT_EQ(waitForTask(client->endAllSessions(std::nullopt)), 0);
    server.inject("/relay-machines/sessions", FakeAccountFault::raw(200, "{}", "application/json"));
    EXPECT_EQ(waitForTask(client->endAllSessions(std::nullopt)), 0);
    server.inject("/relay-machines/sessions", FakeAccountFault::raw(200, R"({"ended":"2"})", "application/json"));
    EXPECT_TRUE(accountFailureOf(client->endAllSessions(std::nullopt)));

    waitForTask(client->setTelegram(QStringLiteral("   "), QStringLiteral(" 42 ")));
    EXPECT_EQ(server.requestsTo("PUT", "/account/telegram").back().json(), (Json{{"chat_id", "42"}}));
    waitForTask(client->testTelegram());
    server.inject("/account/telegram/test", FakeAccountFault::raw(200, "{}", "application/json"));
    waitForTask(client->testTelegram());
    server.relay.telegramSends = false;
    EXPECT_EQ(accountFailureOf(client->testTelegram())->code(), "telegram_failed");

    waitForTask(client->revokeMachine(machineId));
    EXPECT_FALSE(item());
    EXPECT_TRUE(server.relay.machines.empty());
}

TEST_F(RelayClientTest, RevokeAllWithALockedVaultLeavesTheItemsForTheNextRefresh)
{
    pair();
    waitForTask(device.vault->lock());
    waitForTask(client->revokeAllMachines());
    EXPECT_TRUE(server.relay.machines.empty());
    waitForTask(device.vault->unlock(kPassword));
    ASSERT_TRUE(item());
    EXPECT_EQ(waitForTask(client->refreshCopies()), 0);
    EXPECT_FALSE(item());
}

TEST_F(RelayClientTest, PasskeyFactor)
{
    EXPECT_TRUE(client->passkeyAvailable());
    client->setPasskeyPlatform(std::make_shared<UnsupportedPasskeyPlatform>());
    EXPECT_FALSE(client->passkeyAvailable());
    client->setPasskeyPlatform(passkeys);

    EXPECT_FALSE(waitForTask(client->passkeySecondFactor())) << "cancelled";
    passkeys->answer = Json{{"id", "cred"}};
    const auto factor = waitForTask(client->passkeySecondFactor());
    ASSERT_TRUE(factor);
    EXPECT_TRUE(server.relay.passkeyTickets.contains(factor->ticket));
    EXPECT_EQ(factor->credential, (Json{{"id", "cred"}}));

    passkeys->failure = PasskeyPlatformError::noCredential;
    const auto failed = accountFailureOf(client->passkeySecondFactor());
    EXPECT_EQ(failed->code(), "passkey_no_credential");

    server.inject("/relay-machines/second-factor/options", FakeAccountFault::raw(200, R"({"options":{}})", "application/json"));
    const auto bad = accountFailureOf(client->passkeySecondFactor());
    EXPECT_EQ(bad->code(), "protocol");
    EXPECT_EQ(bad->message(), "passkey options");

    EXPECT_TRUE(waitForTask(client->verifyMasterPassword(kPassword)));
    EXPECT_FALSE(waitForTask(client->verifyMasterPassword(QStringLiteral("nope"))));
}

TEST_F(RelayClientTest, ARefreshDuringAnApprovalKeepsItsItem)
{
    const RelayActivationInfo info = lookedUp();
    // While the approval waits on the server, a refresh runs against a list without the machine.
    const QString approvePath =
        "/relay-machines/activations/" + QString::fromLatin1(QUrl::toPercentEncoding(machineId)) + "/approve";
    server.inject(approvePath, FakeAccountFault::stalledHead());
    auto approval = client->approveActivation(info, CliAccess::read, std::nullopt, policy(), {CliScope::hosts}, totp());
    ASSERT_TRUE(waitUntil([&] { return server.count("POST", approvePath) == 1; }));
    ASSERT_TRUE(item());
    EXPECT_EQ(waitForTask(client->refreshCopies()), 0);
    EXPECT_TRUE(item()) << "the item of an approval under way stays";
    EXPECT_EQ(accountFailureOf(std::move(approval))->code(), "network");
}

TEST_F(RelayClientTest, AMachineWithoutAKnownPolicyKeepsItsServerCopiesFresh)
{
    pair();
    // As an older version stored it: no policy, stamps of two copies.
    CliMachineItem old = *item();
    old.policyKnown = false;
    old.policy = {};
    old.copies = {{hostId, QStringLiteral("stale")}, {snippetId, formatIsoUtc(device.vaultNow)}};
    put(old);
    ASSERT_FALSE(item()->policyKnown);
    const RelayMachine machine = listed();
    EXPECT_TRUE(machine.itemIds.contains(VaultIds::cliPolicy(machineId)));

    // The default policy: the listed hosts and snippets that the vault has, nothing to run.
    const auto fallback = client->policyOf(machineId);
    ASSERT_TRUE(fallback);
    EXPECT_TRUE(fallback->hostIds.contains(hostId));
    EXPECT_EQ(fallback->snippetIds, (QStringList{snippetId}));
    EXPECT_FALSE(fallback->allowAnyCommand);
    EXPECT_EQ(fallback->maxTimeoutSeconds, 60);

    server.clearRequests();
    EXPECT_EQ(waitForTask(client->refreshCopies()), 1);
    const auto puts = server.requestsTo("PUT", machinePath() + "/items");
    ASSERT_EQ(puts.size(), 1u);
    const QStringList uploaded = uploadedIds();
    EXPECT_TRUE(uploaded.contains(hostId));
    EXPECT_FALSE(uploaded.contains(VaultIds::cliPolicy(machineId)));
    EXPECT_EQ(puts[0].json()["delete"].dump().find(VaultIds::cliPolicy(machineId).toStdString()), std::string::npos);
    EXPECT_TRUE(server.relay.machines[machineId].items.contains(VaultIds::cliPolicy(machineId)));
}

TEST_F(RelayClientTest, ActivationsConfirmationsSessionsAndAlertsGoToTheirEndpoints)
{
    const RelayActivationInfo info = lookedUp();
    waitForTask(client->denyActivation(info.id));
    EXPECT_TRUE(server.relay.activations.empty());
    EXPECT_EQ(accountFailureOf(client->lookupActivation(QStringLiteral("ABCD-EFGH")))->code(), "not_found");

    (void)lookedUp();
    pair();
    server.relay.machines[machineId].machine["sessions"] =
        Json::array({Json{{"id", "s/1"}, {"kind", "run"}}, Json{{"id", 2}, {"command", "top"}}});
    const RelayMachine machine = listed();
    ASSERT_EQ(machine.sessions.size(), 2u);
    EXPECT_EQ(machine.sessions[1].id, "2");
    waitForTask(client->endSession(machineId, QStringLiteral("s/1")));
    EXPECT_EQ(server.relay.machines[machineId].machine["sessions"].size(), 1u);
    EXPECT_EQ(waitForTask(client->endAllSessions(machineId)), 1);

    const UtcTime before = *parseIsoTime(u"2026-02-01T00:00:00Z");
    for (int i = 0; i < 3; ++i) {
        server.relay.log.push_back(Json{{"id", i}, {"at", QStringLiteral("2026-01-0%1T00:00:00Z").arg(3 - i).toStdString()},
                                        {"decision", "allowed"}});
    }
    const RelayLogPage page = waitForTask(client->log(machineId, before));
    EXPECT_EQ(server.requestsTo("GET", machinePath() + "/log").back().query.queryItemValue("to", QUrl::FullyDecoded),
              "2026-02-01T00:00:00.000Z");
    ASSERT_EQ(page.entries.size(), 3u);
    EXPECT_EQ(page.entries[0].id, "0");
    EXPECT_FALSE(page.hasMore);

    server.relay.confirmations = {Json{{"id", "c1"}, {"machine", Json{{"name", "box"}}}, {"command", "rm -rf /tmp/x"}},
                                  Json{{"id", "c2"}, {"machine_name", "box 2"}, {"command", "ls"}}};
    const auto pending = waitForTask(client->pendingConfirmations());
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].machineName, "box");
    EXPECT_EQ(pending[1].machineName, "box 2");
    waitForTask(client->approveConfirmation(QStringLiteral("c1")));
    waitForTask(client->denyConfirmation(QStringLiteral("c2")));
    EXPECT_EQ(server.relay.answeredConfirmations, (QStringList{"approve:c1", "deny:c2"}));

    const TelegramAlerts set = waitForTask(client->setTelegram(QStringLiteral(" 123:abc "), QStringLiteral("42")));
    EXPECT_EQ(server.requestsTo("PUT", "/account/telegram").back().json(),
              (Json{{"chat_id", "42"}, {"bot_token", "123:abc"}}));
    EXPECT_TRUE(set.linked);
    EXPECT_TRUE(set.ownBot);
    EXPECT_TRUE(waitForTask(client->telegram()).linked);
    waitForTask(client->removeTelegram());
    EXPECT_FALSE(waitForTask(client->telegram()).linked);
}

TEST_F(RelayClientTest, AVaultChangeReachesTheMachineThreeSecondsLaterOnce)
{
    pair();
    (void)listed();
    auto freshness = std::make_shared<CliCopyFreshness>(device.vault->revision(), device.vault->status(),
                                                        device.account->status(),
                                                        CliCopyFreshness::refreshOf(client),
        device.clock);
    freshness->start();
    device.clock->advanceBy(std::chrono::seconds(3)); // the start's own run: nothing to send
    ASSERT_TRUE(waitUntil([&] { return !freshness->pending(); }));

    server.clearRequests();
    device.vaultNow = device.vaultNow + std::chrono::minutes(5);
    HostItem host = *device.vault->byId<HostItem>(hostId);
    host.address = "10.0.0.9";
    put(host);
    host.label = "web, moved";
    put(host);
    device.clock->advanceBy(std::chrono::milliseconds(2900));
    EXPECT_EQ(server.count("PUT", machinePath() + "/items"), 0);
    device.clock->advanceBy(std::chrono::milliseconds(100));
    ASSERT_TRUE(waitUntil([&] { return server.count("PUT", machinePath() + "/items") == 1; }));
    EXPECT_EQ(uploadedIds(), (QStringList{hostId}));
    // The stamps written after the upload schedule one more look, which finds nothing to send.
    device.clock->advanceBy(std::chrono::seconds(3));
    device.settle();
    EXPECT_EQ(server.count("PUT", machinePath() + "/items"), 1);
    // The upload's own refresh may still be writing its stamps: joining it lets it end before the
    // fixture does, and nothing more is sent.
    (void)waitForTask(client->refreshCopies());
    EXPECT_EQ(server.count("PUT", machinePath() + "/items"), 1);
}

} // namespace
} // namespace qm::test
