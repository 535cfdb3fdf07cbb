// A new host saved through its form while the data folder's disk is full, in a container composed
// as the program composes it: the save fails with the disk's reason, the form stays open with the
// user's text, and the host is listed nowhere (the file does not hold it). Once there is room, the
// same form saves it.

#include "ui/app/full_disk_fixture.h"
#include "parc_fixture.h"

#include "support/english.h"
#include "ui/kit/qm_toasts.h"
#include "ui/screens/parc/access_paths_editor.h"
#include "ui/screens/parc/parc_toolbar.h"

namespace qm::test {
namespace {

// The disk comes first: it outlives the vault and the container kept on it.
class HostSaveFullDiskTest : protected DataFolderOnSmallDisk, public ParcVaultTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        if (!mountDataFolder()) {
            GTEST_SKIP() << "cannot mount a small file system here";
        }
        vault = createVaultInFolder();
        makeContainer(programBundleWith(vault));
    }

    void makeContainer(EngineServices services) override { container = programContainer({engineProvider.overrideWithValue(services)}); }

    // Host rows in the section's list (its group headers are not).
    int hostRowsListed() const
    {
        QCoreApplication::processEvents();
        int rows = 0;
        for (const auto& entry : section->list()->entries()) {
            rows += entry.isGroup ? 0 : 1;
        }
        return rows;
    }

    QString toastText() const
    {
        QWidget* toast = QmToasts::current();
        return toast ? toast->accessibleName() : QString();
    }
};

TEST_F(HostSaveFullDiskTest, TheFormStaysOpenWithTheErrorAndTheHostIsNotListed)
{
    openSection(WidthClass::wide, {1400, 800});
    press(section->toolbar()->actions().last()); // "New host"
    ASSERT_NE(section->editor(), nullptr);
    HostEditor* form = section->editor();
    typeInto(form->nameField(), QStringLiteral("build box"));
    typeInto(form->pathsSection()->rows()[0]->addressField(), QStringLiteral("build.example.org"));
    ASSERT_TRUE(disk.fillLeaving(0));

    press(form->footer()->saveButton());
    const QString words = en().vaultDiskFull(QDir::toNativeSeparators(folder));
    ASSERT_TRUE(waitUntil([&] { return toastText() == words; }, 5000)) << toastText().toStdString();
    EXPECT_EQ(section->editor(), form);
    EXPECT_TRUE(form->isNew());
    EXPECT_EQ(form->nameField()->controller()->text(), QStringLiteral("build box"));
    EXPECT_EQ(form->pathsSection()->rows()[0]->addressField()->controller()->text(), QStringLiteral("build.example.org"));
    EXPECT_TRUE(hosts().empty());
    EXPECT_FALSE(waitUntil([&] { return hostRowsListed() > 0; }, 500)) << "the list follows the vault";

    QmToasts::dismiss();
    ASSERT_TRUE(disk.freeSpace());
    press(form->footer()->saveButton());
    ASSERT_TRUE(waitUntil([&] { return hosts().size() == 1; }, 5000));
    EXPECT_EQ(hosts().front().label, QStringLiteral("build box"));
    EXPECT_TRUE(waitUntil([&] { return hostRowsListed() == 1; }, 5000));
}

} // namespace
} // namespace qm::test
