// A sync whose data folder has no room (or is read-only): another device pushed items, this one
// pulls them and cannot write its vault file. The run ends in error with the vault's own code
// (never "syncing" for good), takes back what it pulled (what is listed is what the file holds,
// as a restart would show), is retried, and once the disk is mended the next run saves everything.

#include "account_test_device.h"

#include "support/small_disk.h"
#include "support/wait.h"

namespace qm::test {
namespace {

QString snippetId(int n)
{
    return QStringLiteral("7a0c4e1a-7f3d-4c2a-9e61-%1").arg(n, 12, 10, QLatin1Char('0'));
}

enum class Fault { full, readOnly };

struct Case {
    const char* name;
    Fault fault;
    const char* code;
};

class SyncFullDiskTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        if (!disk.mounted()) {
            GTEST_SKIP() << "cannot mount a small file system here";
        }
        here.emplace(server, QStringLiteral("desk"), disk.folder(QStringLiteral("quillmere")));
        joinOneAccount(other, {&*here});
        syncIdle(*here);
    }
    void TearDown() override
    {
        if (here) {
            here->settle();
        }
        if (disk.mounted()) {
            disk.setReadOnly(false);
        }
    }

    int snippetsListed() const { return static_cast<int>(here->vault->allOf<SnippetItem>().size()); }

    // The rows and the sync cursor in memory are those of the vault file.
    void expectMemoryIsTheFile()
    {
        const std::optional<VaultDocument> file = waitForTask(FileVaultStore(here->folder).load());
        ASSERT_TRUE(file);
        const VaultDocument& memory = *here->vault->document();
        EXPECT_EQ(memory.syncCursor, file->syncCursor);
        EXPECT_EQ(memory.lastSyncedAt, file->lastSyncedAt);
        std::vector<StoredItem> inMemory;
        std::vector<StoredItem> inFile;
        for (const auto& [id, row] : memory.items) {
            inMemory.push_back(row);
        }
        for (const auto& [id, row] : file->items) {
            inFile.push_back(row);
        }
        EXPECT_EQ(inMemory, inFile);
    }

    SmallDisk disk{2 * 1024 * 1024};
    FakeAccountServer server;
    TestDevice other{server, QStringLiteral("laptop")};
    std::optional<TestDevice> here;
};

TEST_P(SyncFullDiskTest, TheRunFailsWithTheVaultsReasonAndTheNextOneSavesEverything)
{
    const Case& param = GetParam();
    for (int n = 0; n < 60; ++n) {
        waitForTask(other.vault->upsert(std::make_shared<const VaultItem>(
            snippet(snippetId(n), QStringLiteral("item %1").arg(n), QString(400, QLatin1Char('x'))))));
    }
    syncIdle(other);
    if (param.fault == Fault::full) {
        ASSERT_TRUE(disk.fillLeaving(32 * 1024));
    } else {
        ASSERT_TRUE(disk.setReadOnly(true));
    }

    waitForTask(here->account->syncNow());
    const QString code = QString::fromLatin1(param.code);
    EXPECT_EQ(here->account->syncStatus().value(), SyncStatus::error);
    EXPECT_EQ(here->account->syncErrorCode().value(), std::optional<QString>(code));
    EXPECT_TRUE(here->account->syncErrorDetail().value().value_or(QString()).startsWith(
        QStringLiteral("[vault:") + code + QStringLiteral("] VaultException")))
        << here->account->syncErrorDetail().value().value_or(QString()).toStdString();
    EXPECT_EQ(snippetsListed(), 0);
    expectMemoryIsTheFile();

    if (param.fault == Fault::full) {
        ASSERT_TRUE(disk.freeSpace());
    } else {
        ASSERT_TRUE(disk.setReadOnly(false));
    }
    // Retried like a server failure: a mended disk is found without the user.
    here->clock->advanceBy(std::chrono::seconds(5));
    ASSERT_TRUE(waitUntil([&] { return here->account->syncStatus().value() == SyncStatus::idle; }, 10000))
        << here->account->syncErrorDetail().value().value_or(QString()).toStdString();
    here->settle();
    EXPECT_EQ(snippetsListed(), 60);
    here->restart(kPassword);
    EXPECT_EQ(snippetsListed(), 60);
}

INSTANTIATE_TEST_SUITE_P(Disks, SyncFullDiskTest,
                         ::testing::Values(Case{"Full", Fault::full, "disk_full"},
                                           Case{"ReadOnly", Fault::readOnly, "folder_read_only"}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
} // namespace qm::test
