/*
 * Checks which strings pass as vault ids, how random and derived ids are made, and how a list of
 * items moves from old ids to UUIDs. Items are decoded from JSON or filled in as structs, passed
 * to remap, and then the returned items, the old-to-new id map and the set of changed ids are
 * compared with what is expected. The tests share no state, so they can run in any order. Derived
 * ids are compared with literal values, because a different result would no longer match ids made
 * earlier.
 */
#include "vault/codecs.h"
#include "vault/vault_ids.h"

#include <QSet>

#include <gtest/gtest.h>

namespace qm {
namespace {

// The parse result is dereferenced without a check, so pass a complete, well-formed ISO time.
UtcTime at(const char* iso)
{
    return *parseIsoTime(QString::fromLatin1(iso));
}

TEST(VaultIds, RandomIdsAreVersion4WithTheRfcVariant)
{
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = VaultIds::random();
        // An assert, not an expect: the indexing below needs the full 36 characters.
        ASSERT_TRUE(VaultIds::isUuid(id)) << id.toStdString();
        // Groups of 8 and 4 digits and two dashes come first, so index 14 starts the third group,
        // the version digit. Four more digits and a dash lead to index 19, whose top bits 10 allow
        // just 8, 9, a or b.
        EXPECT_EQ(id[14], QLatin1Char('4'));
        EXPECT_TRUE(QStringLiteral("89ab").contains(id[19])) << id.toStdString();
        seen.insert(id);
    }
    // The set drops duplicates, so a size of 200 means that no id came up twice.
    EXPECT_EQ(seen.size(), 200);
}

TEST(VaultIds, IsUuid)
{
    struct Case {
        const char* text;
        bool uuid;
    };
    // The shape is tested, not the version: the first row has version digit 3 and variant digit c,
    // yet passes. Upper case is refused, which leaves one spelling per id for plain string
    // comparison. The row in braces is 36 characters long with its dashes in the right places, so
    // length and dashes alone would not reject it.
    const std::vector<Case> cases = {
        {"378935a9-ff3f-3433-cf5a-7a045bb70323", true},
        {"378935A9-FF3F-3433-CF5A-7A045BB70323", false},
        {"378935a9ff3f3433cf5a7a045bb70323", false},
        {"378935a9-ff3f-3433-cf5a-7a045bb7032", false},
        {"378935a9-ff3f-3433-cf5a-7a045bb703233", false},
        {"378935a9-ff3f-3433-cf5a_7a045bb70323", false},
        {"378935a9-ff3f-3433-cf5a-7a045bb7032g", false},
        {"{78935a9-ff3f-3433-cf5a-7a045bb7032}", false},
        {"host-1", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VaultIds::isUuid(QString::fromLatin1(c.text)), c.uuid) << c.text;
    }
}

TEST(VaultIds, DerivedIdsAreVersion5InTheFixedNamespace)
{
    // RFC 4122 appendix vector: the DNS namespace and "www.example.com".
    EXPECT_EQ(VaultIds::nameBased(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8"), "www.example.com"),
              QStringLiteral("2ed6657d-e927-568b-95e1-2665a8aea6a2"));
    EXPECT_EQ(VaultIds::devicePresence(QStringLiteral("d1"), QStringLiteral("h1")),
              QStringLiteral("e386deed-2876-545e-8eee-53f07e9ba675"));
    EXPECT_EQ(VaultIds::myDevicesGroupId(), QStringLiteral("35db943d-09d8-545e-8666-d4596ff60116"));
    EXPECT_EQ(VaultIds::cliMachine(QStringLiteral("m1")), QStringLiteral("66392c4f-afd8-5dff-a838-54eddf6ca7dc"));
    EXPECT_EQ(VaultIds::cliPolicy(QStringLiteral("m1")), QStringLiteral("50d825c1-41ad-5fa8-9a83-b38d9c26a9f2"));
    EXPECT_EQ(VaultIds::deviceKey(QStringLiteral("d1")), QStringLiteral("8c6c571f-9138-5c60-a1cc-bad79914471c"));
    // Settings are the exception: the old id does not count, since a vault ends up with a single
    // settings item under one fixed id.
    EXPECT_EQ(VaultIds::replacementFor(VaultItemType::settings, QStringLiteral("old")), VaultIds::settingsId());
    // Derived, so every device migrates an item to the same id; kind and old id both count.
    const QString host = VaultIds::replacementFor(VaultItemType::host, QStringLiteral("h1"));
    EXPECT_TRUE(VaultIds::isUuid(host));
    EXPECT_EQ(host, VaultIds::replacementFor(VaultItemType::host, QStringLiteral("h1")));
    EXPECT_NE(host, VaultIds::replacementFor(VaultItemType::host, QStringLiteral("h2")));
    EXPECT_NE(host, VaultIds::replacementFor(VaultItemType::snippet, QStringLiteral("h1")));
    EXPECT_THROW(VaultIds::nameBased(QStringLiteral("not-a-uuid"), "x"), std::invalid_argument);
}

// The id is given apart from the envelope, so a test can pair any id, UUID or not, with any
// content.
VaultItem fromJson(const char* id, const char* envelope)
{
    return VaultItemCodec::decode(QString::fromLatin1(id), parseJson(QByteArray(envelope)));
}

TEST(VaultIdMigration, AllUuidsComeBackUnchanged)
{
    // The group id "legacy" is no UUID, but no item in the list has it, so there is nothing to map
    // it to and the host stays as it is.
    const std::vector<VaultItem> items = {
        fromJson("0b8f5a4e-0000-4000-8000-000000000001", R"({"type":"host","data":{"address":"a","group_id":"legacy"}})"),
        fromJson("0b8f5a4e-0000-4000-8000-000000000002", R"({"type":"group","data":{"label":"g"}})"),
    };
    const IdRemapResult r = VaultIdMigration::remap(items);
    EXPECT_TRUE(r.idMap.empty());
    EXPECT_TRUE(r.changed.empty());
    ASSERT_EQ(r.items.size(), 2u);
    EXPECT_EQ(VaultItemCodec::encode(r.items[0]), VaultItemCodec::encode(items[0]));
}

TEST(VaultIdMigration, LegacyIdsMoveAndOnlyNamedReferencesFollow)
{
    // These two items already have UUIDs, so just a rewritten reference could put them in the
    // changed set.
    const char* const fwdId = "0b8f5a4e-0000-4000-8000-0000000000f1";
    const char* const dbId = "0b8f5a4e-0000-4000-8000-0000000000d1";
    const std::vector<VaultItem> items = {
        fromJson("host-1", R"({"type":"host","data":{"label":"web","address":"a","group_id":"grp-1","ssh_key_id":"key-1","tags":["host-1"]}})"),
        fromJson(fwdId, R"({"type":"port_forward","data":{"host_id":"host-1"}})"),
        fromJson("grp-1", R"({"type":"group","data":{"label":"g","parent_id":"grp-1"}})"),
        fromJson(dbId, R"({"type":"db_connection","data":{"via_host_id":"host-1"}})"),
        fromJson("m", R"({"type":"cli_machine","data":{"machine_id":"x","hosts":["host-1"]}})"),
    };
    const IdRemapResult r = VaultIdMigration::remap(items);
    ASSERT_EQ(r.items.size(), 5u);
    // The three entries are host-1, grp-1 and m.
    ASSERT_EQ(r.idMap.size(), 3u);
    const QString hostId = r.idMap.at(QStringLiteral("host-1"));
    const QString groupId = r.idMap.at(QStringLiteral("grp-1"));
    EXPECT_TRUE(VaultIds::isUuid(hostId));
    EXPECT_NE(hostId, groupId);

    // Items come back in input order, which is why they can be picked by index here.
    const auto& host = std::get<HostItem>(r.items[0]);
    EXPECT_EQ(host.id, hostId);
    EXPECT_EQ(host.groupId, groupId);
    EXPECT_EQ(host.sshKeyId, QStringLiteral("key-1")); // not a migrated id: kept
    // A tag is free text, so it stays even when it equals an old id.
    EXPECT_EQ(host.tags, QStringList{QStringLiteral("host-1")});
    const auto& fwd = std::get<PortForwardItem>(r.items[1]);
    EXPECT_EQ(fwd.id, QString::fromLatin1(fwdId));
    EXPECT_EQ(fwd.hostId, hostId);
    // The group names itself as parent, so its own reference has to follow its new id.
    EXPECT_EQ(std::get<GroupItem>(r.items[2]).parentId, groupId);
    // The database connection's host and the machine's host list are not rewritten: both still
    // hold the old id.
    EXPECT_EQ(std::get<DbConnectionItem>(r.items[3]).viaHostId, QStringLiteral("host-1"));
    EXPECT_EQ(std::get<CliMachineItem>(r.items[4]).policy.hostIds, QStringList{QStringLiteral("host-1")});

    // The set holds new ids, not old ones. The database connection is absent because neither its
    // id nor its content changed.
    const std::set<QString> changed = {hostId, QString::fromLatin1(fwdId), groupId, r.idMap.at(QStringLiteral("m"))};
    EXPECT_EQ(r.changed, changed);
}

TEST(VaultIdMigration, LatestSettingsItemWinsTheSettingsId)
{
    struct Case {
        const char* name;
        // "S" stands for the real settings id, which is not known as a literal here.
        std::vector<std::pair<const char*, const char*>> items; // id, updated_at
        QString keptStamp;
    };
    const QString s = VaultIds::settingsId();
    const std::vector<Case> cases = {
        {"newer legacy replaces the current one", {{"legacy", "10:00"}, {"S", "09:00"}}, QStringLiteral("10:00")},
        {"older legacy is dropped", {{"legacy", "08:00"}, {"S", "09:00"}}, QStringLiteral("09:00")},
        {"equal times keep the current one", {{"S", "09:00"}, {"legacy", "09:00"}}, QStringLiteral("09:00")},
        {"two legacy items: the later time wins", {{"old-a", "07:00"}, {"old-b", "08:00"}}, QStringLiteral("08:00")},
        {"two legacy items at equal times: the first wins", {{"old-a", "07:00"}, {"old-b", "07:00"}}, QStringLiteral("07:00#0")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<VaultItem> items;
        std::map<QString, QString> expectedMap;
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            SettingsItem item;
            item.id = QString::fromLatin1(c.items[i].first) == QLatin1String("S") ? s : QString::fromLatin1(c.items[i].first);
            item.updatedAt = at((std::string("2026-03-01T") + c.items[i].second + ":00Z").c_str());
            // The theme id serves as a marker of time and position, such as "07:00#0", so the
            // surviving item can be told apart even when times are equal.
            item.appThemeId = QString::fromLatin1(c.items[i].second) + QStringLiteral("#") + QString::number(i);
            items.push_back(item);
            if (item.id != s) {
                expectedMap[item.id] = s; // winner or not, every old id leads to the settings item
            }
        }
        const IdRemapResult r = VaultIdMigration::remap(items);
        ASSERT_EQ(r.items.size(), 1u);
        const auto& kept = std::get<SettingsItem>(r.items[0]);
        EXPECT_EQ(kept.id, s);
        EXPECT_TRUE(kept.appThemeId.startsWith(c.keptStamp)) << kept.appThemeId.toStdString();
        EXPECT_EQ(r.idMap, expectedMap);
    }
}

// Another device already moved the host to its derived id and changed it since: this device's
// old copy loses, but what still names the old id must follow to the surviving item.
TEST(VaultIdMigration, ALosingLegacyItemStillLeadsReferencesToTheWinner)
{
    const QString derived = VaultIds::replacementFor(VaultItemType::host, QStringLiteral("host-1"));
    const char* const fwdId = "0b8f5a4e-0000-4000-8000-0000000000f1";
    std::vector<VaultItem> items = {
        fromJson("host-1", R"({"type":"host","data":{"label":"old","address":"a"},"updated_at":"2026-03-01T08:00:00.000Z"})"),
        fromJson(fwdId, R"({"type":"port_forward","data":{"host_id":"host-1"}})"),
    };
    // This copy already has the derived id and is an hour newer than the old one, so both compete
    // for the same id.
    HostItem winner;
    winner.id = derived;
    winner.label = QStringLiteral("new");
    winner.updatedAt = at("2026-03-01T09:00:00Z");
    items.push_back(winner);

    const IdRemapResult r = VaultIdMigration::remap(items);
    EXPECT_EQ(r.idMap, (std::map<QString, QString>{{QStringLiteral("host-1"), derived}}));
    // The losing host was first in the list; with it gone, the port forward moves to index 0 and
    // the winner to index 1.
    ASSERT_EQ(r.items.size(), 2u);
    EXPECT_EQ(std::get<PortForwardItem>(r.items[0]).hostId, derived);
    EXPECT_EQ(std::get<HostItem>(r.items[1]).label, QStringLiteral("new"));
    // The winner kept both id and content, so the port forward alone counts as changed.
    EXPECT_EQ(r.changed, std::set<QString>{QString::fromLatin1(fwdId)});
}

} // namespace
} // namespace qm
