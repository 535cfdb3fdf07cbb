// The vault on a disk that fills up or turns read-only: a save that cannot be written says which
// (naming the folder), leaves the file as it was, and takes the change back out of the vault, so
// that what is listed is what a restart finds. Once there is room again, saves go through.

#include "local_vault_fixture.h"

#include "support/small_disk.h"

#include <QDir>

#include <gtest/gtest.h>

#include <map>

namespace qm {
namespace {

using test::snippet;
using test::waitForTask;

const QString kKept = QStringLiteral("5b0c4e1a-7f3d-4c2a-9e61-000000000001");
const QString kNew = QStringLiteral("5b0c4e1a-7f3d-4c2a-9e61-000000000002");

enum class Fault { full, readOnly };

struct Case {
    const char* name;
    Fault fault;
    const char* code;
};

class VaultFullDiskTest : public test::LocalVaultFixture, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        LocalVaultFixture::SetUp();
        if (!disk.mounted()) {
            GTEST_SKIP() << "cannot mount a small file system here";
        }
        dataFolder = disk.folder(QStringLiteral("quillmere"));
    }

    void TearDown() override
    {
        if (disk.mounted()) {
            disk.setReadOnly(false);
        }
    }

    void breakDisk(Fault fault)
    {
        if (fault == Fault::full) {
            ASSERT_TRUE(disk.fillLeaving(0));
        } else {
            ASSERT_TRUE(disk.setReadOnly(true));
        }
    }
    void mendDisk(Fault fault)
    {
        if (fault == Fault::full) {
            ASSERT_TRUE(disk.freeSpace());
        } else {
            ASSERT_TRUE(disk.setReadOnly(false));
        }
    }

    static std::map<QString, QString> labelsOf(const LocalVault& vault)
    {
        std::map<QString, QString> labels;
        for (const auto& item : vault.allOf<SnippetItem>()) {
            labels[item->id] = item->label;
        }
        return labels;
    }

    test::SmallDisk disk{1024 * 1024};
};

TEST_P(VaultFullDiskTest, AFailedSaveSaysWhyAndTakesTheChangeBack)
{
    const Case& param = GetParam();
    auto vault = created();
    waitForTask(vault->upsert(std::make_shared<const VaultItem>(snippet(kKept, QStringLiteral("kept")))));
    const std::map<QString, QString> before{{kKept, QStringLiteral("kept")}};
    breakDisk(param.fault);
    const QString folder = QDir::toNativeSeparators(dataFolder);

    // A new item, an edit and a deletion: each fails with the disk's own reason and changes nothing.
    const std::vector<std::function<void()>> changes{
        [&] { waitForTask(vault->upsert(std::make_shared<const VaultItem>(snippet(kNew, QStringLiteral("new"))))); },
        [&] { waitForTask(vault->upsert(std::make_shared<const VaultItem>(snippet(kKept, QStringLiteral("edited"))))); },
        [&] { waitForTask(vault->remove(kKept)); },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        const int revision = vault->revision().value();
        test::expectVaultError(changes[i], QString::fromLatin1(param.code), folder);
        EXPECT_EQ(labelsOf(*vault), before);
        // Screens that showed the change while it was written list the vault again.
        EXPECT_GT(vault->revision().value(), revision);
    }
    mendDisk(param.fault);
    EXPECT_EQ(labelsOnDisk(), before);

    // With room again the same change is saved.
    waitForTask(vault->upsert(std::make_shared<const VaultItem>(snippet(kNew, QStringLiteral("new")))));
    const std::map<QString, QString> after{{kKept, QStringLiteral("kept")}, {kNew, QStringLiteral("new")}};
    EXPECT_EQ(labelsOf(*vault), after);
    EXPECT_EQ(labelsOnDisk(), after);
}

INSTANTIATE_TEST_SUITE_P(Disks, VaultFullDiskTest,
                         ::testing::Values(Case{"Full", Fault::full, "disk_full"},
                                           Case{"ReadOnly", Fault::readOnly, "folder_read_only"}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
} // namespace qm
