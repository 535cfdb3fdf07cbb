// A form holds an item as it read it; another device's version arrives by a pull while the form is
// open; then the form saves. Three devices on the fake account server, through the real account
// service: the edit and the other device's version must both survive on every device.

#include "account_test_device.h"

#include <map>

namespace qm::test {
namespace {

UtcTime at(int seconds)
{
    return *parseIsoTime(u"2026-03-01T10:00:00Z") + std::chrono::seconds(seconds);
}

bool isVaultPush(const FakeAccountRequest& request)
{
    return request.method == "POST" && request.path == QLatin1String("/vault/items");
}

bool isVaultPull(const FakeAccountRequest& request)
{
    return request.method == "GET" && request.path == QLatin1String("/vault/items");
}

VaultItem relabelled(const VaultRepository::ItemPtr& item, const QString& label)
{
    return VaultItemCopies::withIdAndLabel(*item, itemId(*item), label);
}

// When the form saves, relative to the pull that brings the other device's version.
enum class SaveAt {
    afterTheRun,    // the run that pulled has ended
    duringThePush,  // the run has pulled and is pushing another change
    duringThePull,  // the pull is on the server: the version arrives after the save
};

struct Case {
    const char* name;
    VaultItemType kind;
    SaveAt saveAt;
};

class EditOverPullBase : public ::testing::Test {
protected:
    void SetUp() override { joinOneAccount(a, {&b, &c}); }

    void TearDown() override { server.onRequest = nullptr; }

    static void sync(TestDevice& device) { syncIdle(device); }

    FakeAccountServer server;
    TestDevice a{server, QStringLiteral("desk")};
    TestDevice b{server, QStringLiteral("laptop")};
    TestDevice c{server, QStringLiteral("tablet")};
};

class EditOverPullTest : public EditOverPullBase, public ::testing::WithParamInterface<Case> {};

TEST_P(EditOverPullTest, TheSaveKeepsTheVersionThePullBroughtOnEveryDevice)
{
    const Case& param = GetParam();
    const QString id = QStringLiteral("90000000-0000-4000-8000-0000000000a1");
    a.vaultNow = at(0);
    waitForTask(a.vault->upsert(labelledItem(param.kind, id, QStringLiteral("first"))));
    sync(a);
    sync(b);
    sync(c);

    // The form on the desk opens on the item as it is now.
    const VaultRepository::ItemPtr opened = a.vault->find(id);
    ASSERT_TRUE(opened);

    // Meanwhile the laptop changes it.
    b.vaultNow = at(10);
    waitForTask(b.vault->upsert(relabelled(b.vault->find(id), QStringLiteral("laptop's"))));
    sync(b);

    a.vaultNow = at(20);
    const VaultItem edited = relabelled(opened, QStringLiteral("desk's"));
    std::optional<QCoro::Task<EditSaveResult>> saving;
    EditSaveResult found;
    switch (param.saveAt) {
    case SaveAt::afterTheRun:
        sync(a);
        ASSERT_EQ(VaultItemCodec::labelOf(*a.vault->find(id)), QStringLiteral("laptop's"));
        found = waitForTask(a.vault->saveEdit(edited, VaultItem(*opened)));
        EXPECT_TRUE(found.keptOtherVersion());
        EXPECT_EQ(found.keptCopyLabel, QStringLiteral("laptop's") + kConflictSuffix);
        break;
    case SaveAt::duringThePush:
    case SaveAt::duringThePull: {
        // Another change of the desk's (of a kind not under test), so that its run has something
        // to push.
        ASSERT_NE(param.kind, VaultItemType::identity);
        waitForTask(a.vault->upsert(
            labelledItem(VaultItemType::identity, QStringLiteral("90000000-0000-4000-8000-0000000000b2"), QStringLiteral("x"))));
        const auto when = param.saveAt == SaveAt::duringThePush ? &isVaultPush : &isVaultPull;
        server.onRequest = [&](const FakeAccountRequest& request) {
            if (!saving && when(request)) {
                saving.emplace(a.vault->saveEdit(edited, VaultItem(*opened)));
            }
        };
        sync(a);
        server.onRequest = nullptr;
        ASSERT_TRUE(saving);
        found = waitForTask(std::move(*saving));
        // The pull had brought the laptop's version before the save in the push; in the pull the
        // save came first, and the run keeps the version as a conflict.
        EXPECT_EQ(found.keptOtherVersion(), param.saveAt == SaveAt::duringThePush);
        break;
    }
    }

    // A second save of the same form starts from what it stored: nothing more to keep.
    a.vaultNow = at(30);
    const VaultItem again = relabelled(std::make_shared<const VaultItem>(edited), QStringLiteral("desk's again"));
    EXPECT_FALSE(waitForTask(a.vault->saveEdit(again, edited)).keptOtherVersion());

    for (int pass = 0; pass < 2; ++pass) {
        for (TestDevice* device : {&a, &b, &c}) {
            sync(*device);
        }
    }
    const std::map<QString, int> expected{{QStringLiteral("desk's again"), 1},
                                          {QStringLiteral("laptop's") + kConflictSuffix, 1}};
    for (TestDevice* device : {&a, &b, &c}) {
        EXPECT_EQ(labelCounts(*device, param.kind), expected) << device->name.toStdString();
        ASSERT_TRUE(device->vault->find(id)) << device->name.toStdString();
        EXPECT_EQ(VaultItemCodec::labelOf(*device->vault->find(id)), QStringLiteral("desk's again"))
            << device->name.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, EditOverPullTest,
    ::testing::Values(Case{"SnippetAfterTheRun", VaultItemType::snippet, SaveAt::afterTheRun},
                      Case{"SnippetDuringThePush", VaultItemType::snippet, SaveAt::duringThePush},
                      Case{"SnippetDuringThePull", VaultItemType::snippet, SaveAt::duringThePull},
                      Case{"HostAfterTheRun", VaultItemType::host, SaveAt::afterTheRun},
                      Case{"HostDuringThePush", VaultItemType::host, SaveAt::duringThePush},
                      Case{"GroupAfterTheRun", VaultItemType::group, SaveAt::afterTheRun},
                      Case{"GroupDuringThePush", VaultItemType::group, SaveAt::duringThePush},
                      Case{"IdentityAfterTheRun", VaultItemType::identity, SaveAt::afterTheRun}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Saves that find the version they started from, whatever else happened to the row, keep nothing.
TEST_F(EditOverPullBase, ASaveOverTheVersionItReadKeepsNoCopy)
{
    const QString id = QStringLiteral("90000000-0000-4000-8000-0000000000c3");
    waitForTask(a.vault->upsert(labelledItem(VaultItemType::host, id, QStringLiteral("first"))));
    sync(a);
    const VaultRepository::ItemPtr opened = a.vault->find(id);
    // Its own push acknowledged, a connection recorded, another item pulled: still the same version.
    waitForTask(a.vault->touchHost(id, at(5), std::nullopt));
    waitForTask(b.vault->upsert(snippet(QStringLiteral("90000000-0000-4000-8000-0000000000d4"))));
    sync(b);
    sync(a);
    EXPECT_FALSE(waitForTask(a.vault->saveEdit(relabelled(opened, QStringLiteral("renamed")), VaultItem(*opened)))
                     .keptOtherVersion());
    // A new item has no version to meet.
    EXPECT_FALSE(waitForTask(a.vault->saveEdit(labelledItem(VaultItemType::snippet, a.vault->newId(), QStringLiteral("new")), std::nullopt))
                     .keptOtherVersion());
    sync(a);
    sync(b);
    EXPECT_EQ(labelCounts(b, VaultItemType::host), (std::map<QString, int>{{QStringLiteral("renamed"), 1}}));
}

} // namespace
} // namespace qm::test
