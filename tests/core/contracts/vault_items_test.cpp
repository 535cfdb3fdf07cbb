/*
 * Checks the vault item records: how a host orders its endpoints, how copies treat named and
 * cleared fields, when presence and live sessions count as current, and how items are printed,
 * hashed and filtered by kind. Rules with boundaries are tested through tables whose rows sit on
 * and just past the limit. Time is passed in as a fixed value, so results do not depend on the
 * clock. Each test builds its own records and shares no state with the others.
 */
#include "core/contracts/vault_items.h"

#include <QSet>

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::chrono_literals;

// Port 22 is the default here, so a row spells out the port where it matters.
HostPath path(const char* label, const char* address, int port = 22)
{
    return HostPath{QString::fromUtf8(label), QString::fromUtf8(address), port};
}

TEST(HostItem, AccessPathsPutThePrimaryEndpointFirst)
{
    struct Case {
        const char* name;
        const char* address;
        int port;
        std::vector<HostPath> paths;
        std::vector<HostPath> expected;
    };
    // An endpoint is address plus port. A stored path that matches the primary moves to the front
    // with its label, so [B, A] with primary a:22 becomes [A, B]. If none matches, an unlabelled
    // path is put in front. With A1 and A2 both at a:22, the first one stays and the second is
    // dropped.
    const std::vector<Case> cases = {
        {"no paths, empty address", "", 22, {}, {path("", "")}},
        {"no paths", "a", 2222, {}, {path("", "a", 2222)}},
        {"stored [B, A] with A primary", "a", 22, {path("B", "b"), path("A", "a")}, {path("A", "a"), path("B", "b")}},
        {"primary first stays as stored", "a", 22, {path("A", "a"), path("B", "b")}, {path("A", "a"), path("B", "b")}},
        {"primary missing", "a", 22, {path("B", "b"), path("C", "c")}, {path("", "a"), path("B", "b"), path("C", "c")}},
        {"same address other port is another endpoint", "a", 22, {path("B", "a", 2222)},
         {path("", "a"), path("B", "a", 2222)}},
        {"repeated primary only once", "a", 22, {path("B", "b"), path("A1", "a"), path("A2", "a")},
         {path("A1", "a"), path("B", "b")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostItem h;
        h.address = QString::fromUtf8(c.address);
        h.port = c.port;
        h.paths = c.paths;
        EXPECT_EQ(h.accessPaths(), c.expected);
        // This follows the computed list, not the stored one: a single stored path a:2222 beside
        // primary a:22 already counts as multiple.
        EXPECT_EQ(h.hasMultiplePaths(), c.expected.size() > 1);
    }
}

TEST(HostItem, PathByKeyFindsThePrimaryWithoutStoredPaths)
{
    HostItem h;
    h.address = QStringLiteral("10.0.0.5");
    h.port = 22;
    // No paths are stored yet, so the match comes from the host's own address and port.
    EXPECT_EQ(h.pathByKey(QStringLiteral("10.0.0.5:22")), path("", "10.0.0.5"));
    EXPECT_EQ(h.pathByKey(QStringLiteral("10.0.0.5:2222")), std::nullopt);
    h.paths = {path("vpn", "100.64.0.1", 2200)};
    EXPECT_EQ(h.pathByKey(QStringLiteral("100.64.0.1:2200")), path("vpn", "100.64.0.1", 2200));
}

TEST(HostItem, CopyWithKeepsUnnamedFieldsAndClearFlagsWin)
{
    HostItem h;
    h.id = QStringLiteral("h1");
    h.label = QStringLiteral("web");
    h.groupId = QStringLiteral("g1");
    h.sshKeyId = QStringLiteral("k1");
    h.identityId = QStringLiteral("i1");
    h.password = QStringLiteral("pw");
    h.tags = {QStringLiteral("t")};
    h.startupSnippetId = QStringLiteral("s1");

    // groupId gets both a new value and its clear flag, and the flag wins. sshKeyId gets a value
    // alone and takes it. The fields checked below were not named and must survive, the password
    // and tags among them.
    const HostItem moved = h.copyWith({.groupId = QStringLiteral("g2"), .clearGroup = true, .sshKeyId = QStringLiteral("k2")});
    EXPECT_EQ(moved.groupId, std::nullopt);
    EXPECT_EQ(moved.sshKeyId, QStringLiteral("k2"));
    EXPECT_EQ(moved.identityId, h.identityId);
    EXPECT_EQ(moved.password, h.password);
    EXPECT_EQ(moved.tags, h.tags);
    EXPECT_EQ(moved.startupSnippetId, h.startupSnippetId);

    const HostItem relabelled = h.copyWith({.label = QStringLiteral("api"), .clearSshKey = true});
    EXPECT_EQ(relabelled.label, QStringLiteral("api"));
    EXPECT_EQ(relabelled.groupId, QStringLiteral("g1"));
    EXPECT_EQ(relabelled.sshKeyId, std::nullopt);
    EXPECT_EQ(relabelled.id, QStringLiteral("h1"));
}

TEST(GroupAndSettingsItems, CopyWith)
{
    const UtcTime t = fromMillisSinceEpoch(1000);
    GroupItem g;
    g.label = QStringLiteral("prod");
    g.parentId = QStringLiteral("p");
    g.color = GroupColor::rose;
    // The group copy takes the update time as its first argument, apart from the optional changes,
    // and stamps it on the copy.
    const GroupItem cleared = g.copyWith(t, {.color = GroupColor::blue, .clearColor = true, .sortOrder = 4});
    EXPECT_EQ(cleared.color, std::nullopt);
    EXPECT_EQ(cleared.sortOrder, 4);
    EXPECT_EQ(cleared.updatedAt, t);
    EXPECT_EQ(cleared.parentId, QStringLiteral("p"));
    EXPECT_EQ(g.copyWith(t).color, GroupColor::rose);

    SettingsItem s;
    s.autoLockMinutes = 5;
    // Without a time argument the settings copy keeps the old updatedAt; the last check passes one
    // and gets it back.
    const SettingsItem on = s.copyWith(QuickUnlockMode::automatic);
    EXPECT_EQ(on.quickUnlockMode, QuickUnlockMode::automatic);
    EXPECT_EQ(on.autoLockMinutes, 5);
    EXPECT_EQ(on.updatedAt, s.updatedAt);
    EXPECT_EQ(s.copyWith(QuickUnlockMode::off, t).updatedAt, t);
}

TEST(DevicePresenceItem, StaleAfterMoreThan150Seconds)
{
    struct Case {
        std::chrono::seconds ago;
        bool online;
        bool stale;
        bool reachable;
    };
    // Exactly 150 s is still fresh and 151 s is stale. Reachable needs both online and fresh, so
    // the offline row at 150 s fails although it is not stale. An age of -10 s is a last-seen time
    // ahead of now, as when two clocks differ, and counts as fresh.
    const std::vector<Case> cases = {
        {0s, true, false, true},    {150s, true, false, true},  {151s, true, true, false},
        {150s, false, false, false}, {-10s, true, false, true},
    };
    const UtcTime now = fromMillisSinceEpoch(1'800'000'000'000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ago.count());
        DevicePresenceItem p;
        p.online = c.online;
        p.lastSeenAt = now - c.ago;
        EXPECT_EQ(p.isStale(now), c.stale);
        EXPECT_EQ(p.reachableAt(now), c.reachable);
    }
    // One microsecond past the limit is already stale, so the age must not be cut to whole seconds
    // before the comparison.
    DevicePresenceItem p;
    p.lastSeenAt = now - 150s - 1us;
    EXPECT_TRUE(p.isStale(now));
}

TEST(LiveSessionItem, VisibleKeepsRecentOrDetachedNewestFirstOncePerSession)
{
    const UtcTime now = fromMillisSinceEpoch(1'800'000'000'000);
    // A detached record gets the same instant for detachedAt and lastSeenAt; the others leave
    // detachedAt unset.
    auto live = [&](const char* device, const char* session, std::chrono::minutes ago, bool detached, const char* title) {
        LiveSessionItem l;
        l.deviceId = QString::fromUtf8(device);
        l.sessionId = QString::fromUtf8(session);
        l.lastSeenAt = now - ago;
        l.title = QString::fromUtf8(title);
        if (detached) {
            l.detachedAt = now - ago;
        }
        return l;
    };
    // A session is identified by device and session id together, so s1 on d1, d2 and d3 are three
    // sessions. For d1/s1 the record from 2 minutes ago replaces the one from 5. At 31 minutes
    // d1/s2 is dropped, while 30 minutes is still inside the limit and the detached d2/s2 stays at
    // 120. The two d3/s1 records tie, and the earlier one in the input wins.
    const std::vector<LiveSessionItem> items = {
        live("d1", "s1", 5min, false, "older record"),
        live("d1", "s1", 2min, false, "newer record"),
        live("d1", "s2", 31min, false, "stale"),
        live("d2", "s2", 120min, true, "detached"),
        live("d2", "s1", 30min, false, "exactly 30 min"),
        live("d3", "s1", 1min, false, "first at equal time"),
        live("d3", "s1", 1min, false, "second at equal time"),
    };
    QStringList titles;
    for (const auto& l : LiveSessionItem::visible(items, now)) {
        titles << l.title;
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("first at equal time"), QStringLiteral("newer record"),
                                   QStringLiteral("exactly 30 min"), QStringLiteral("detached")}));
}

TEST(VaultItemRecords, TextFormsEqualityAndHash)
{
    EXPECT_EQ(path("", "10.0.0.5").toString(), QStringLiteral("HostPath(10.0.0.5:22)"));
    EXPECT_EQ(path("lan", "10.0.0.5", 2222).toString(), QStringLiteral("HostPath(lan, 10.0.0.5:2222)"));
    EXPECT_EQ(path("lan", "a").key(), QStringLiteral("a:22"));
    // sameEndpoint ignores the label but equality does not, so the set below keeps two of its
    // three entries.
    EXPECT_TRUE(path("x", "a").sameEndpoint(path("y", "a")));
    EXPECT_FALSE(path("x", "a") == path("y", "a"));
    EXPECT_EQ(QSet<HostPath>({path("x", "a"), path("x", "a"), path("y", "a")}).size(), 2);

    const EditorFavorite f{QStringLiteral("h1"), QStringLiteral("/etc/hosts")};
    EXPECT_EQ(f.key(), QStringLiteral("h1:/etc/hosts"));
    EXPECT_EQ(f.toString(), QStringLiteral("EditorFavorite(h1:/etc/hosts)"));
    // Equal values must hash alike, or lookups in a QSet or QHash would miss them.
    EXPECT_EQ(qHash(f), qHash(EditorFavorite{QStringLiteral("h1"), QStringLiteral("/etc/hosts")}));

    CliMachineItem m;
    m.machineId = QStringLiteral("m1");
    m.machineKey = QStringLiteral("c2VjcmV0");
    // The text form must not show the machine key, since such strings tend to end up in logs.
    EXPECT_EQ(m.toString(), QStringLiteral("CliMachineItem(m1, key: redacted)"));
    const CliMachineItem renamed = m.copyWith({.name = QStringLiteral("ci"), .policyKnown = true});
    EXPECT_EQ(renamed.name, QStringLiteral("ci"));
    EXPECT_TRUE(renamed.policyKnown);
    EXPECT_EQ(renamed.machineKey, m.machineKey);
}

TEST(VaultItem, CommonFieldsAndKindFilter)
{
    HostItem h;
    h.id = QStringLiteral("h1");
    h.updatedAt = fromMillisSinceEpoch(5);
    GroupItem g;
    g.id = QStringLiteral("g1");
    // One list holds items of different kinds; the helpers below read the common fields without
    // the caller naming the kind.
    const std::vector<VaultItem> items = {h, g, HostItem{.id = QStringLiteral("h2")}};
    EXPECT_EQ(itemId(items[1]), QStringLiteral("g1"));
    EXPECT_EQ(itemUpdatedAt(items[0]), fromMillisSinceEpoch(5));
    EXPECT_EQ(itemType(items[1]), VaultItemType::group);
    // The filter keeps list order, so h2 comes second once the group between the hosts is gone.
    const auto hosts = itemsOf<HostItem>(items);
    ASSERT_EQ(hosts.size(), 2u);
    EXPECT_EQ(hosts[1].id, QStringLiteral("h2"));
    // The text is "auto" while the enumerator is automatic, because auto is a C++ keyword and
    // cannot be an enumerator name.
    EXPECT_EQ(enumName(SessionPersistence::automatic), "auto");
}

} // namespace
} // namespace qm
