#include "platform/folder_lock.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qm {
namespace {

// The lock is the open file's own: a second open of the file is refused while the first holds it,
// even in this process, and a child started meanwhile (a shell, a tool the program runs) gets no
// copy of it: once the holder lets go, the folder is free although the child still runs.
TEST(FolderLock, OneHolderAtATimeAndAChildStartedMeanwhileKeepsNothing)
{
    QTemporaryDir folder;
    const QString name = QStringLiteral("instance.lock");
    QProcess child;
    {
        FolderLock first(folder.path(), name);
        ASSERT_EQ(first.state(), FolderLock::State::held) << first.error().toStdString();
        child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        ASSERT_TRUE(child.waitForStarted());

        FolderLock second(folder.path(), name);
        EXPECT_EQ(second.state(), FolderLock::State::inUse);
    }
    ASSERT_EQ(child.state(), QProcess::Running);
    FolderLock after(folder.path(), name);
    EXPECT_EQ(after.state(), FolderLock::State::held);
    child.kill();
    child.waitForFinished();

    // Made owner-only and left empty: nothing of a holder is written into it.
    const QFileInfo file(folder.filePath(name));
    EXPECT_EQ(file.size(), 0);
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions());
}

} // namespace
} // namespace qm
