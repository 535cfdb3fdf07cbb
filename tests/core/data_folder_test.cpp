/*
 * Checks that files and folders end up open to their owner alone, whatever rights they had or
 * would get by default. The fixture clears the process umask, so a new file starts at 0666 and a
 * helper that sets no rights is noticed; the tests then read the mode back with stat. Failures are
 * provoked through the file tree, by a file where a folder is needed or a folder where a file
 * should go, and not through missing rights, which would not stop a root user.
 */
#include "core/owner_only.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <system_error>

namespace qm {
namespace {

mode_t modeOf(const QString& path)
{
    struct stat info {};
    // Masks off the file type bits that st_mode also carries, and gives 0 when stat fails, a value
    // no test here expects.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Runs with a permissive umask, so that the rights come from the code and not from the runner.
class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override { oldMask = ::umask(0); }
    // The umask belongs to the whole process, so it is put back, also after a failed ASSERT,
    // before other tests create files.
    void TearDown() override { ::umask(oldMask); }

    QTemporaryDir dir;
    mode_t oldMask = 0;
};

TEST_F(DataFolderTest, DataFolderIsMadeWithItsParentsAndOnlyTheUserMayEnterIt)
{
    const QString folder = QDir(dir.filePath(QStringLiteral("share/app"))).filePath(QStringLiteral("quillmere"));
    ASSERT_TRUE(ensureOwnerOnlyFolder(folder));
    EXPECT_EQ(modeOf(folder), 0700u);

    // A folder left with wider rights is narrowed again.
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                                  | QFile::ExeOther));
    // The folder stands at 0705 here, so the call must correct an existing folder and not only set
    // rights when it makes one.
    ASSERT_TRUE(ensureOwnerOnlyFolder(folder));
    EXPECT_EQ(modeOf(folder), 0700u);

    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    EXPECT_FALSE(ensureOwnerOnlyFolder(blocker.fileName() + QStringLiteral("/quillmere")));
}

TEST_F(DataFolderTest, OwnerOnlyStepNarrowsFilesAndFolders)
{
    const QString file = dir.filePath(QStringLiteral("log.json"));
    QFile(file).open(QIODevice::WriteOnly);
    ASSERT_EQ(modeOf(file), 0666u);
    EXPECT_TRUE(applyOwnerOnly(file));
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_TRUE(applyOwnerOnly(dir.path()));
    EXPECT_EQ(modeOf(dir.path()), 0700u);
    EXPECT_FALSE(applyOwnerOnly(dir.filePath(QStringLiteral("missing"))));
}

TEST_F(DataFolderTest, FilesAreReplacedAtomicallyAndOnlyTheUserMayReadThem)
{
    const QString path = dir.filePath(QStringLiteral("vault.json"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    ASSERT_EQ(modeOf(path), 0666u);

    writeOwnerOnlyAtomically(path, path + QStringLiteral(".tmp"), "new content");
    EXPECT_EQ(test::readAll(path), QByteArray("new content"));
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"vault.json"});

    // A failed replacement keeps the old content and leaves no temporary file.
    const QString blocked = dir.filePath(QStringLiteral("sub"));
    // Holding inner makes sub a folder that is not empty, so a file cannot take its place by a
    // rename.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("sub/inner")));
    EXPECT_THROW(writeOwnerOnlyAtomically(blocked, path + QStringLiteral(".tmp"), "x"), std::system_error);
    EXPECT_EQ(test::readAll(path), QByteArray("new content"));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".tmp")));
}

} // namespace
} // namespace qm
