#include "vault/codecs.h"
#include "core/group_ops.h"
#include "vault/vault_ids.h"

#include "support/memory_vault.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

namespace qm {
namespace {

using test::MemoryVault;

GroupItem group(const char* id, const char* label, std::optional<int> order = std::nullopt)
{
    GroupItem g;
    g.id = QString::fromLatin1(id);
    g.label = QString::fromLatin1(label);
    g.sortOrder = order;
    return g;
}

QStringList labels(const std::vector<GroupItem>& groups)
{
    QStringList out;
    for (const auto& g : groups) {
        out << g.label;
    }
    return out;
}

TEST(GroupOps, DisplayOrder)
{
    struct Case {
        const char* name;
        std::vector<GroupItem> groups;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"orders first, then unordered", {group("a", "one", 1), group("b", "none"), group("c", "zero", 0)},
         {QStringLiteral("zero"), QStringLiteral("one"), QStringLiteral("none")}},
        {"labels without case", {group("a", "beta"), group("b", "Alpha")}, {QStringLiteral("Alpha"), QStringLiteral("beta")}},
        {"equal orders fall back to labels", {group("a", "b", 2), group("b", "A", 2), group("c", "c", 1)},
         {QStringLiteral("c"), QStringLiteral("A"), QStringLiteral("b")}},
        {"negative orders come first", {group("a", "pos", 3), group("b", "neg", -1)}, {QStringLiteral("neg"), QStringLiteral("pos")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryVault vault;
        for (const auto& g : c.groups) {
            vault.put(g);
        }
        vault.put(HostItem{.id = QStringLiteral("h")}); // other kinds are ignored
        EXPECT_EQ(labels(GroupOps::sortedGroups(vault)), c.expected);
    }
}

TEST(GroupOps, CreateRenameRecolor)
{
    MemoryVault vault;
    const GroupItem created = QCoro::waitFor(GroupOps::createGroup(vault, QStringLiteral("  Prod  "), GroupColor::teal));
    EXPECT_TRUE(VaultIds::isUuid(created.id));
    EXPECT_EQ(created.label, QStringLiteral("Prod"));
    EXPECT_EQ(created.color, GroupColor::teal);
    EXPECT_EQ(created.parentId, std::nullopt);
    EXPECT_EQ(created.sortOrder, std::nullopt);
    ASSERT_EQ(vault.all().size(), 1u);

    const GroupItem renamed = QCoro::waitFor(GroupOps::renameGroup(vault, created, QStringLiteral(" Staging\t")));
    EXPECT_EQ(renamed.label, QStringLiteral("Staging"));
    EXPECT_EQ(renamed.color, GroupColor::teal);
    EXPECT_GE(renamed.updatedAt, created.updatedAt);

    const GroupItem plain = QCoro::waitFor(GroupOps::recolorGroup(vault, renamed, std::nullopt));
    EXPECT_EQ(plain.color, std::nullopt);
    const auto stored = vault.byId<GroupItem>(created.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->label, QStringLiteral("Staging"));
    EXPECT_FALSE(VaultItemCodec::encodeData(*stored).contains("color"));
    EXPECT_EQ(vault.writeLog().size(), 3u);
}

TEST(GroupOps, ReorderWritesOnlyGroupsThatMove)
{
    MemoryVault vault;
    const std::vector<GroupItem> numbered = {group("a", "a", 0), group("b", "b", 1), group("c", "c", 2)};
    QCoro::waitFor(GroupOps::reorderGroups(vault, numbered));
    EXPECT_TRUE(vault.writeLog().empty());

    QCoro::waitFor(GroupOps::reorderGroups(vault, {group("c", "c", 2), group("b", "b", 1), group("a", "a", 0), group("d", "d")}));
    EXPECT_EQ(vault.writeLog(), (std::vector<QString>{QStringLiteral("upsert:c"), QStringLiteral("upsert:a"), QStringLiteral("upsert:d")}));
    EXPECT_EQ(vault.byId<GroupItem>(QStringLiteral("c"))->sortOrder, 0);
    EXPECT_EQ(vault.byId<GroupItem>(QStringLiteral("d"))->sortOrder, 3);
}

TEST(GroupOps, DeleteTakesHostsOutAndKeepsTheirOtherFields)
{
    MemoryVault vault;
    vault.put(group("g1", "prod"));
    GroupItem child = group("g2", "child");
    child.parentId = QStringLiteral("g1");
    vault.put(child);
    for (int i = 0; i < 3; ++i) {
        HostItem h;
        h.id = QStringLiteral("h%1").arg(i);
        h.address = QStringLiteral("a");
        h.paths = {{QStringLiteral("lan"), QStringLiteral("a"), 22}, {QString(), QStringLiteral("b"), 2222}};
        h.tags = {QStringLiteral("t%1").arg(i)};
        h.groupId = QStringLiteral("g1");
        h.password = QStringLiteral("pw");
        vault.put(h);
    }
    vault.put(HostItem{.id = QStringLiteral("other"), .groupId = QStringLiteral("g2")});

    const auto before = vault.allOf<HostItem>();
    EXPECT_EQ(QCoro::waitFor(GroupOps::deleteGroup(vault, QStringLiteral("g1"))), 3);
    EXPECT_EQ(vault.writeLog().back(), QStringLiteral("remove:g1"));
    EXPECT_EQ(vault.find(QStringLiteral("g1")), nullptr);
    EXPECT_EQ(vault.byId<GroupItem>(QStringLiteral("g2"))->parentId, QStringLiteral("g1"));
    for (int i = 0; i < 3; ++i) {
        const auto h = vault.byId<HostItem>(QStringLiteral("h%1").arg(i));
        ASSERT_TRUE(h);
        EXPECT_EQ(h->groupId, std::nullopt);
        EXPECT_EQ(h->paths, before[static_cast<std::size_t>(i)]->paths);
        EXPECT_EQ(h->tags, before[static_cast<std::size_t>(i)]->tags);
        EXPECT_EQ(h->password, QStringLiteral("pw"));
    }
    EXPECT_EQ(vault.byId<HostItem>(QStringLiteral("other"))->groupId, QStringLiteral("g2"));
}

} // namespace
} // namespace qm
