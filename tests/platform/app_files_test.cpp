#include "platform/app_files.h"
#include "platform/platform_errors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace qm {
namespace {

constexpr auto ownerFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr auto ownerFile = QFile::ReadOwner | QFile::WriteOwner;

mode_t modeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs with a permissive umask, so that rights come from the code and not from the test runner.
class AppFilesTest : public ::testing::Test {
protected:
    void SetUp() override { oldMask = ::umask(0); }
    void TearDown() override { ::umask(oldMask); }

    QTemporaryDir dir;
    mode_t oldMask = 0;
};

TEST_F(AppFilesTest, DataFolderIsCreatedWithParentsAndKeptOwnerOnly)
{
    const QString support = dir.filePath(QStringLiteral("share/app"));
    const QString folder = ensureDataFolder(support);
    EXPECT_EQ(folder, support + QStringLiteral("/quillmere"));
    EXPECT_EQ(modeOf(folder), 0700u);

    // An existing folder with wider rights is tightened.
    QFile::setPermissions(folder, ownerFolder | QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup);
    EXPECT_EQ(ensureDataFolder(support), folder);
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST_F(AppFilesTest, DataFolderThatCannotBeMadeOrBelongsToAnotherUserIsRefused)
{
    // A file where a folder of the path should be.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        ensureDataFolder(blocker.fileName());
        FAIL();
    } catch (const AppFilesException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("create_failed"));
    }

    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a folder to another user needs root";
    }
    const QString foreign = dir.filePath(QStringLiteral("foreign/quillmere"));
    ASSERT_TRUE(QDir().mkpath(foreign));
    ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    try {
        ensureDataFolder(dir.filePath(QStringLiteral("foreign")));
        FAIL();
    } catch (const AppFilesException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("unsafe_folder"));
    }
}

TEST_F(AppFilesTest, OwnerOnlyWriteReplacesAWiderFileAtomically)
{
    const QString path = dir.filePath(QStringLiteral("vault.json"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    QFile::setPermissions(path, ownerFile | QFile::ReadGroup | QFile::ReadOther);

    writeOwnerOnlyFile(path, "new content");
    EXPECT_EQ(readAll(path), QByteArray("new content"));
    EXPECT_EQ(modeOf(path), 0600u);
    // No temporary file stays behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"vault.json"});

    EXPECT_TRUE(applyOwnerOnly(dir.path()));
    EXPECT_FALSE(applyOwnerOnly(dir.filePath(QStringLiteral("missing"))));
}

TEST_F(AppFilesTest, FailedOwnerOnlyWriteLeavesNoFile)
{
    const QString inMissingFolder = dir.filePath(QStringLiteral("missing/file"));
    EXPECT_THROW(writeOwnerOnlyFile(inMissingFolder, "x"), AppFilesException);
    EXPECT_FALSE(QFile::exists(inMissingFolder));
}

} // namespace
} // namespace qm
