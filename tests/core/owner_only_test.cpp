#include "core/owner_only.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace qm {
namespace {

unsigned modeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
}

TEST(OwnerOnly, ReplacesAnOldFileWithAFreshPrivateOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vault.json.tmp"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old content");
    old.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);

    const int fd = createOwnerOnly(path);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(QFile(path).size(), 0);
    EXPECT_EQ(modeOf(path), 0600u);
    // Written through the descriptor it answers.
    EXPECT_EQ(::write(fd, "new", 3), 3);
    ::close(fd);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("new"));
}

TEST(OwnerOnly, AtomicWriteLeavesOnlyTheTarget)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file.json"));
    writeOwnerOnlyAtomically(path, path + QStringLiteral(".tmp"), "one");
    writeOwnerOnlyAtomically(path, path + QStringLiteral(".tmp"), "two");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("two"));
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("file.json")});
}

TEST(OwnerOnly, AFailedWriteKeepsTheOldFileAndNoTemporary)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file.json"));
    writeOwnerOnlyAtomically(path, path + QStringLiteral(".tmp"), "kept");
    // The target is a folder now: the rename must fail.
    const QString folder = dir.filePath(QStringLiteral("folder"));
    QDir().mkpath(folder + QStringLiteral("/inside"));
    EXPECT_THROW(writeOwnerOnlyAtomically(folder, path + QStringLiteral(".tmp"), "new"), std::system_error);
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".tmp")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("kept"));
}

} // namespace
} // namespace qm
