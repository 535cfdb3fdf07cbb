#include "vault/codecs.h"
#include "vault/group_ops.h"
#include "vault/vault_ids.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <stdexcept>

namespace qm {
namespace {

// An unlocked vault held in memory: the item table and a log of the writes. Only what group
// operations use is implemented.
class MemoryVault final : public VaultRepository {
public:
    std::vector<ItemPtr> items;
    std::vector<QString> writes; // "upsert:<id>" and "remove:<id>", in order

    void put(VaultItem item) { items.push_back(std::make_shared<const VaultItem>(std::move(item))); }

    Observable<VaultStatus>& status() override { return status_; }
    Observable<qint64>& revision() override { return revision_; }
    std::shared_ptr<const SettingsItem> settings() const override { return nullptr; }
    QString newId() override { return VaultIds::random(); }
    std::vector<ItemPtr> all() const override { return items; }
    ItemPtr find(const QString& id) const override
    {
        for (const auto& i : items) {
            if (itemId(*i) == id) {
                return i;
            }
        }
        return nullptr;
    }
    QCoro::Task<> upsert(ItemPtr item) override
    {
        writes.push_back(QStringLiteral("upsert:") + itemId(*item));
        for (auto& i : items) {
            if (itemId(*i) == itemId(*item)) {
                i = item;
                co_return;
            }
        }
        items.push_back(item);
    }
    QCoro::Task<> remove(const QString& id) override
    {
        writes.push_back(QStringLiteral("remove:") + id);
        std::erase_if(items, [&](const ItemPtr& i) { return itemId(*i) == id; });
        co_return;
    }
    QCoro::Task<QString> create(const QString&) override { unused(); }
    QCoro::Task<> unlock(const QString&) override { unused(); }
    QCoro::Task<> unlockWithRecoveryKey(const QString&) override { unused(); }
    QCoro::Task<bool> unlockWithBiometrics() override { unused(); }
    QCoro::Task<bool> unlockAutomatically() override { unused(); }
    QCoro::Task<> lock() override { unused(); }
    QCoro::Task<QuickUnlockInfo> quickUnlockInfo() override { unused(); }
    QCoro::Task<bool> setQuickUnlockMode(QuickUnlockMode) override { unused(); }
    QCoro::Task<> changeMasterPassword(const QString&, const QString&, PasswordChangeOptions) override { unused(); }
    QCoro::Task<> resetMasterPasswordAfterRecovery(const QString&) override { unused(); }
    QCoro::Task<QString> rotateRecoveryKey() override { unused(); }
    QCoro::Task<QByteArray> exportEncrypted(const QString&) override { unused(); }
    QCoro::Task<int> importEncrypted(const QByteArray&, const QString&) override { unused(); }
    QString exportSshConfig() override { unused(); }
    QCoro::Task<int> importSshConfig(const QString&) override { unused(); }
    QCoro::Task<std::shared_ptr<const SshKeyItem>> generateSshKey(SshKeyAlgorithm, const QString&) override { unused(); }
    QCoro::Task<std::shared_ptr<const SshKeyItem>> importSshKey(const QString&, const QString&,
                                                                std::optional<QString>) override
    {
        unused();
    }

private:
    [[noreturn]] static void unused() { throw std::logic_error("not used by group operations"); }

    Observable<VaultStatus> status_{VaultStatus::unlocked};
    Observable<qint64> revision_{0};
};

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
    ASSERT_EQ(vault.items.size(), 1u);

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
    EXPECT_EQ(vault.writes.size(), 3u);
}

TEST(GroupOps, ReorderWritesOnlyGroupsThatMove)
{
    MemoryVault vault;
    const std::vector<GroupItem> numbered = {group("a", "a", 0), group("b", "b", 1), group("c", "c", 2)};
    QCoro::waitFor(GroupOps::reorderGroups(vault, numbered));
    EXPECT_TRUE(vault.writes.empty());

    QCoro::waitFor(GroupOps::reorderGroups(vault, {group("c", "c", 2), group("b", "b", 1), group("a", "a", 0), group("d", "d")}));
    EXPECT_EQ(vault.writes, (std::vector<QString>{QStringLiteral("upsert:c"), QStringLiteral("upsert:a"), QStringLiteral("upsert:d")}));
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
    EXPECT_EQ(vault.writes.back(), QStringLiteral("remove:g1"));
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
