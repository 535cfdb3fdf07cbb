/*
 * Checks which vault items are copied for a command-line machine, and what must be uploaded or
 * deleted to bring the server's copies up to date. The first step turns a lookup, known hosts, a
 * policy and scopes into an ordered set of copies, each with a stamp; the second compares those
 * stamps with the stored ones and, if given, with the server's list. The fixture mixes in
 * duplicates, wrong kinds and a dead reference to show that these are dropped quietly.
 */
#include "relay/cli_copies.h"
#include "vault/vault_ids.h"

#include <gtest/gtest.h>

#include <map>

namespace qm {
namespace {

const UtcTime kT = *parseIsoTime(u"2026-03-01T10:00:00Z");

struct Items {
    std::map<QString, VaultRepository::ItemPtr> byId;

    template <typename Item>
    void add(Item item)
    {
        item.updatedAt = kT;
        // The id is copied first because the item is moved away on the next line.
        const QString id = item.id;
        byId[id] = std::make_shared<const VaultItem>(std::move(item));
    }
    // The returned function refers back to this object, which must outlive it. An unknown id gives
    // a null pointer, as for a deleted item.
    CliCopies::Lookup lookup() const
    {
        return [this](const QString& id) {
            const auto found = byId.find(id);
            return found == byId.end() ? nullptr : found->second;
        };
    }
};

QStringList idsOf(const CliCopyMap& map)
{
    QStringList out;
    for (const auto& c : map.list()) {
        out << c.id;
    }
    return out;
}

QStringList idsOf(const std::vector<CliCopy>& copies)
{
    QStringList out;
    for (const auto& c : copies) {
        out << c.id;
    }
    return out;
}

class CliCopiesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SshKeyItem key;
        key.id = "k1";
        items.add(key);
        IdentityItem identity;
        identity.id = "i1";
        identity.sshKeyId = "k1"; // the host's own key too: copied once
        items.add(identity);
        HostItem host;
        host.id = "h1";
        host.address = "10.0.0.5";
        host.sshKeyId = "k1";
        host.identityId = "i1";
        // Points at nothing: the host must still be copied, with no copy for the group.
        host.groupId = "missing-group";
        host.paths = {{"", "10.0.0.5", 22}, {"vpn", "172.16.0.5", 2200}};
        items.add(host);
        SnippetItem snippet;
        snippet.id = "s1";
        items.add(snippet);
        known.push_back(KnownHostItem{.id = "kh-vpn", .address = "172.16.0.5", .port = 2200});
        known.push_back(KnownHostItem{.id = "kh-other-port", .address = "10.0.0.5", .port = 2222});
        for (auto& k : known) {
            k.updatedAt = kT;
        }
        policy.hostIds = {"h1", "s1"}; // a snippet listed as a host is no host
        policy.snippetIds = {"s1", "h1"};
    }

    Items items;
    std::vector<KnownHostItem> known;
    CliPolicyData policy;
};

TEST_F(CliCopiesTest, DesiredCopiesFollowTheScopes)
{
    const CliCopyMap all = CliCopies::desired(items.lookup(), known, "m1", kT, policy, {CliScope::hosts, CliScope::snippets});
    // The order is part of the check: the host, then its key, identity and pinned key, then the
    // snippet and finally the policy. The key k1 appears once although host and identity both use
    // it.
    EXPECT_EQ(idsOf(all), (QStringList{"h1", "k1", "i1", "kh-vpn", "s1", VaultIds::cliPolicy("m1")}));

    // Without the scopes: no host, key, identity or pinned key, and empty lists in the policy.
    const CliCopyMap none = CliCopies::desired(items.lookup(), known, "m1", kT, policy, {CliScope::sessions});
    // The policy copy is made even when no scope calls for hosts or snippets.
    ASSERT_EQ(idsOf(none), (QStringList{VaultIds::cliPolicy("m1")}));
    const Json& data = none.list()[0].envelope["data"];
    EXPECT_EQ(data["hosts"], Json::array());
    EXPECT_EQ(data["snippets"], Json::array());

    // The stamp ignores the time the copy was made, and follows the policy's content.
    const CliCopyMap later = CliCopies::desired(items.lookup(), known, "m1", kT + std::chrono::hours(1), policy,
                                                {CliScope::sessions});
    // If the time counted, each run would see a changed policy and upload it again.
    EXPECT_EQ(later.list()[0].stamp, none.list()[0].stamp);
    EXPECT_NE(later.list()[0].envelope["updated_at"], none.list()[0].envelope["updated_at"]);
    CliPolicyData other = policy;
    other.maxTimeoutSeconds = 9999; // clamped to 3600 on the wire
    const CliCopyMap clamped = CliCopies::desired(items.lookup(), known, "m1", kT, other, {CliScope::sessions});
    EXPECT_EQ(clamped.list()[0].envelope["data"]["max_timeout_seconds"], 3600);
    // The clamped timeout still differs from the default one, so the stamp changes and the policy
    // would go up again.
    EXPECT_NE(clamped.list()[0].stamp, none.list()[0].stamp);
}

TEST_F(CliCopiesTest, PlanUploadsStaleCopiesAndDeletesWhatIsNoLongerDesired)
{
    const CliCopyMap desired = CliCopies::desired(items.lookup(), known, "m1", kT, policy, {CliScope::hosts});
    std::map<QString, QString> stamps;
    for (const auto& c : desired.list()) {
        stamps[c.id] = c.stamp;
    }
    // The stamps start out equal to the desired ones; then one is added for a copy no longer
    // wanted, and the host's is made stale.
    stamps["zz-gone"] = "old";
    stamps["h1"] = "older";

    struct Case {
        const char* name;
        // Without a server list the stamps alone decide; with one, a copy also has to be on the
        // server to count as present.
        std::optional<QStringList> server;
        QStringList upload;
        QStringList deleted;
    };
    const QString policyId = VaultIds::cliPolicy("m1");
    const Case cases[] = {
        {"stamps only", std::nullopt, {"h1"}, {"zz-gone"}},
        // A fresh copy the server lost goes up again; what the server holds beyond the plan goes.
        {"server list", QStringList{"h1", "k1", "i1", policyId, "b-extra", "a-extra"}, {"h1", "kh-vpn"},
         {"a-extra", "b-extra", "zz-gone"}},
    };
    for (const auto& c : cases) {
        const CliCopyPlan plan = CliCopies::plan(desired, stamps, c.server);
        EXPECT_EQ(idsOf(plan.upload), c.upload) << c.name;
        // Deletions come out sorted: the server lists b-extra before a-extra, the plan the other
        // way round. An id known just from the stamps, zz-gone, is deleted too.
        EXPECT_EQ(plan.deleteIds, c.deleted) << c.name;
        // The plan carries a stamp for each desired copy, not merely for the uploaded ones, so it
        // can replace the stored set.
        EXPECT_EQ(plan.stamps.size(), desired.list().size()) << c.name;
        EXPECT_FALSE(plan.stamps.contains("zz-gone")) << c.name;
    }
    std::map<QString, QString> fresh;
    for (const auto& c : desired.list()) {
        fresh[c.id] = c.stamp;
    }
    EXPECT_TRUE(CliCopies::plan(desired, fresh).isEmpty());
}

TEST_F(CliCopiesTest, SourcesOfCopiesOnlyKindsAMachineUses)
{
    DeviceKeyItem device;
    device.id = "dk1";
    items.add(device);
    // The repeated s1 is taken once, the device key and the missing id are skipped, and the rest
    // keep the order they were asked in.
    const CliCopyMap sources = CliCopies::sourcesOf(items.lookup(), {"s1", "dk1", "missing", "h1", "s1"});
    EXPECT_EQ(idsOf(sources), (QStringList{"s1", "h1"}));
    ASSERT_EQ(sources.list()[1].type, "host");
    EXPECT_EQ(sources.list()[1].toString(), "CliCopy(host h1)");
    const Json& data = sources.list()[1].envelope["data"];
    EXPECT_FALSE(data.contains("persistence"));
    EXPECT_FALSE(data.contains("startup_snippet_id"));
    // Fields without a value are left out of the envelope, not written as null.
    for (const auto& [key, value] : data.items()) {
        EXPECT_FALSE(value.is_null()) << key;
    }
    // An item's stamp is its update time, unlike the policy's, which follows the content.
    EXPECT_EQ(sources.list()[1].stamp, formatIsoUtc(kT));
}

} // namespace
} // namespace qm
