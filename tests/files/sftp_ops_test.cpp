// File operations over any browser: over the in-memory tree, and over a real host where the
// server's own refusals (a read-only folder, a rename onto a full folder) shape what happens.
#include "files/memory_sftp_browser.h"
#include "files/sftp_ops.h"
#include "support/sftp_host_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::chrono_literals;

class SftpOpsMemory : public ::testing::Test {
protected:
    SftpOpsMemory()
    {
        tree->addFile(QStringLiteral("/w/src/a.txt"), QByteArray("A"), MemorySftpBrowser::referenceTime(), {}, {}, 0640u);
        tree->addFile(QStringLiteral("/w/src/sub/b.sh"), QByteArray("B"), MemorySftpBrowser::referenceTime(), {}, {}, 0755u);
        tree->addDir(QStringLiteral("/w/src/ro"), MemorySftpBrowser::referenceTime(), {}, {}, 0555u);
        tree->addSymlink(QStringLiteral("/w/src/link"), QStringLiteral("sub"));
        tree->addSymlink(QStringLiteral("/w/dangling"), QStringLiteral("nowhere"));
        tree->addSymlink(QStringLiteral("/w/alink"), QStringLiteral("/w/src"));
        tree->addFile(QStringLiteral("/w/file"), QByteArray("f"), MemorySftpBrowser::referenceTime());
    }
    std::optional<SftpEntry> stat(const QString& path, bool follow = false)
    {
        return test::waitForTask(tree->stat(path, follow));
    }

    std::shared_ptr<MemorySftpBrowser> tree = std::make_shared<MemorySftpBrowser>(QStringLiteral("/w"), 0ms);
};

TEST_F(SftpOpsMemory, ExistsTouchAndCopyOfTreesFilesAndLinks)
{
    EXPECT_TRUE(test::waitForTask(SftpOps::exists(tree, QStringLiteral("/w/dangling"))));
    EXPECT_TRUE(test::waitForTask(SftpOps::exists(tree, QStringLiteral("/w/src"))));
    EXPECT_FALSE(test::waitForTask(SftpOps::exists(tree, QStringLiteral("/w/none"))));
    test::waitForTask(SftpOps::touch(tree, QStringLiteral("/w/file")));
    EXPECT_EQ(stat(QStringLiteral("/w/file"))->size, std::optional<quint64>(0));

    test::waitForTask(SftpOps::copy(tree, QStringLiteral("/w/src"), QStringLiteral("/w/dst")));
    EXPECT_EQ(test::waitForTask(tree->download(QStringLiteral("/w/dst/sub/b.sh"))), QByteArray("B"));
    EXPECT_EQ(stat(QStringLiteral("/w/dst/a.txt"))->mode, std::optional<quint32>(0640));
    EXPECT_EQ(stat(QStringLiteral("/w/dst/sub/b.sh"))->mode, std::optional<quint32>(0755));
    EXPECT_EQ(stat(QStringLiteral("/w/dst/ro"))->mode, std::optional<quint32>(0555));
    // A link to a folder inside the tree becomes a copy of that folder.
    const std::optional<SftpEntry> link = stat(QStringLiteral("/w/dst/link"));
    ASSERT_TRUE(link.has_value());
    EXPECT_FALSE(link->isLink);
    EXPECT_TRUE(link->isDirectory);
    EXPECT_EQ(test::waitForTask(tree->download(QStringLiteral("/w/dst/link/b.sh"))), QByteArray("B"));

    // A file copied through a link takes its target's bits, not the link's 0777.
    tree->addSymlink(QStringLiteral("/w/tolink"), QStringLiteral("src/a.txt"));
    test::waitForTask(SftpOps::copy(tree, QStringLiteral("/w/tolink"), QStringLiteral("/w/copied")));
    EXPECT_EQ(stat(QStringLiteral("/w/copied"))->mode, std::optional<quint32>(0640));
    EXPECT_FALSE(stat(QStringLiteral("/w/copied"))->isLink);

    // Onto an existing folder, a copy merges.
    test::waitForTask(SftpOps::copy(tree, QStringLiteral("/w/src/sub"), QStringLiteral("/w/dst")));
    EXPECT_TRUE(stat(QStringLiteral("/w/dst/b.sh")).has_value());
    EXPECT_TRUE(stat(QStringLiteral("/w/dst/a.txt")).has_value());

    // A dangling link copies nothing and does not fail; a missing source does.
    test::waitForTask(SftpOps::copy(tree, QStringLiteral("/w/dangling"), QStringLiteral("/w/d2")));
    EXPECT_FALSE(stat(QStringLiteral("/w/d2")).has_value());
    const SftpFailure missing = test::sftpFailureOf(SftpOps::copy(tree, QStringLiteral("/w/none"), QStringLiteral("/w/x")));
    EXPECT_EQ(missing.kind(), SftpFailureKind::notFound);
    EXPECT_EQ(missing.message(), QStringLiteral("No such file: /w/none"));
}

TEST_F(SftpOpsMemory, DeleteRecursiveLeavesWhatALinkPointsTo)
{
    tree->addSymlink(QStringLiteral("/w/src/sub/up"), QStringLiteral("/w"));
    test::waitForTask(SftpOps::deleteRecursive(tree, QStringLiteral("/w/alink")));
    EXPECT_FALSE(stat(QStringLiteral("/w/alink")).has_value());
    EXPECT_TRUE(stat(QStringLiteral("/w/src/a.txt")).has_value());

    test::waitForTask(SftpOps::deleteRecursive(tree, QStringLiteral("/w/src")));
    EXPECT_FALSE(stat(QStringLiteral("/w/src")).has_value());
    EXPECT_TRUE(stat(QStringLiteral("/w/file")).has_value());
    test::waitForTask(SftpOps::deleteRecursive(tree, QStringLiteral("/w/none")));
}

TEST_F(SftpOpsMemory, MkdirsGoesThroughLinksAndStopsAtAFile)
{
    test::waitForTask(SftpOps::mkdirs(tree, QStringLiteral("/w/new/deeper/deepest")));
    EXPECT_TRUE(stat(QStringLiteral("/w/new/deeper/deepest"))->isDirectory);
    test::waitForTask(SftpOps::mkdirs(tree, QStringLiteral("/w/new/deeper")));
    test::waitForTask(SftpOps::mkdirs(tree, QStringLiteral("/w/alink")));

    const SftpFailure file = test::sftpFailureOf(SftpOps::mkdirs(tree, QStringLiteral("/w/file/b/c")));
    EXPECT_EQ(file.kind(), SftpFailureKind::exists);
    EXPECT_EQ(file.message(), QStringLiteral("Not a directory: /w/file"));
    EXPECT_FALSE(stat(QStringLiteral("/w/file/b")).has_value());
}

TEST_F(SftpOpsMemory, MoveRenamesAndAMissingSourceIsRaisedAsItCame)
{
    EXPECT_EQ(test::waitForTask(SftpOps::move(tree, QStringLiteral("/w/src/a.txt"), QStringLiteral("/w/a.txt"))),
              (SftpMoveResult{QStringLiteral("/w/a.txt"), false}));
    EXPECT_FALSE(stat(QStringLiteral("/w/src/a.txt")).has_value());
    const SftpFailure missing = test::sftpFailureOf(SftpOps::move(tree, QStringLiteral("/w/none"), QStringLiteral("/w/n2")));
    EXPECT_EQ(missing.kind(), SftpFailureKind::notFound);
    EXPECT_EQ(missing.message(), QStringLiteral("No such file: /w/none"));
    EXPECT_FALSE(stat(QStringLiteral("/w/n2")).has_value());
}

TEST_F(SftpOpsMemory, UniqueNamesNeverNumberOneAndRunOutAfter999)
{
    struct Case {
        const char* name;
        const char* free;
    };
    tree->addFile(QStringLiteral("/w/report.txt"), QByteArray(), MemorySftpBrowser::referenceTime());
    tree->addFile(QStringLiteral("/w/archive.tar.gz"), QByteArray(), MemorySftpBrowser::referenceTime());
    tree->addFile(QStringLiteral("/w/.bashrc"), QByteArray(), MemorySftpBrowser::referenceTime());
    tree->addDir(QStringLiteral("/w/build"));
    tree->addFile(QStringLiteral("/w/archive."), QByteArray(), MemorySftpBrowser::referenceTime());
    for (const Case& c : {Case{"report.txt", "report (copy).txt"}, Case{"archive.tar.gz", "archive.tar (copy).gz"},
                          Case{".bashrc", ".bashrc (copy)"}, Case{"build", "build (copy)"},
                          Case{"archive.", "archive (copy)."}, Case{"fresh.txt", "fresh.txt"}}) {
        EXPECT_EQ(test::waitForTask(SftpOps::uniqueName(tree, QStringLiteral("/w"), QString::fromUtf8(c.name),
                                                        QStringLiteral("copy"))),
                  QString::fromUtf8(c.free));
    }
    tree->addFile(QStringLiteral("/w/report (copy).txt"), QByteArray(), MemorySftpBrowser::referenceTime());
    EXPECT_EQ(test::waitForTask(SftpOps::uniqueName(tree, QStringLiteral("/w/"), QStringLiteral("report.txt"),
                                                    QStringLiteral("copy"))),
              QStringLiteral("report (copy 2).txt"));
    for (int n = 2; n <= 999; ++n) {
        tree->addFile(QStringLiteral("/w/report (copy %1).txt").arg(n), QByteArray(), MemorySftpBrowser::referenceTime());
    }
    const SftpFailure full = test::sftpFailureOf(
        SftpOps::uniqueName(tree, QStringLiteral("/w"), QStringLiteral("report.txt"), QStringLiteral("copy")));
    EXPECT_EQ(full.kind(), SftpFailureKind::exists);
    EXPECT_EQ(full.message(), QStringLiteral("No free name for report.txt"));
    EXPECT_EQ(full.path(), std::optional<QString>(QStringLiteral("/w/report.txt")));
}

// Over a real host, where the server enforces what the in-memory tree does not.
class SftpOpsOnHost : public test::SftpHostFixture {
protected:
    SftpOpsOnHost() : SftpHostFixture(QStringLiteral("ops")) {}
};

TEST_F(SftpOpsOnHost, AReadOnlyFolderIsCopiedWithItsChildrenBeforeItsBits)
{
    sh(QStringLiteral("cd '%1' && mkdir -p tree/ro/inner && printf data > tree/ro/inner/f && printf x > tree/ro/g && "
                      "chmod 555 tree/ro/inner tree/ro")
           .arg(root));
    test::waitForTask(SftpOps::copy(browser, at("tree"), at("copy")));
    QFile f(at("copy/ro/inner/f"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("data"));
    EXPECT_TRUE(QFileInfo::exists(at("copy/ro/g")));
    EXPECT_EQ(test::waitForTask(browser->stat(at("copy/ro")))->mode, std::optional<quint32>(0555));
    EXPECT_EQ(test::waitForTask(browser->stat(at("copy/ro/inner")))->mode, std::optional<quint32>(0555));
}

TEST_F(SftpOpsOnHost, ARefusedRenameCopiesAndDeletesButAMissingSourceIsRaised)
{
    // The server will not rename a folder onto a folder that holds something.
    sh(QStringLiteral("cd '%1' && mkdir -p from/sub into/old && printf one > from/sub/f && printf keep > into/old/k")
           .arg(root));
    const SftpMoveResult moved = test::waitForTask(SftpOps::move(browser, at("from"), at("into")));
    EXPECT_EQ(moved, (SftpMoveResult{at("into"), true}));
    EXPECT_FALSE(QFileInfo::exists(at("from")));
    EXPECT_TRUE(QFileInfo::exists(at("into/sub/f")));
    EXPECT_TRUE(QFileInfo::exists(at("into/old/k")));

    EXPECT_EQ(test::waitForTask(SftpOps::move(browser, at("into/sub/f"), at("f"))), (SftpMoveResult{at("f"), false}));
    try {
        test::waitForTask(SftpOps::move(browser, at("none"), at("none2")));
        ADD_FAILURE() << "no failure";
    } catch (const SftpFailure& f) {
        EXPECT_EQ(f.kind(), SftpFailureKind::notFound);
    }
    EXPECT_FALSE(QFileInfo::exists(at("none2")));
}

TEST_F(SftpOpsOnHost, DeleteRecursiveAndMkdirsOnAHost)
{
    sh(QStringLiteral("cd '%1' && mkdir -p t/a/b keep && : > t/a/b/f && : > keep/k && ln -s ../keep t/a/link").arg(root));
    test::waitForTask(SftpOps::deleteRecursive(browser, at("t")));
    EXPECT_FALSE(QFileInfo::exists(at("t")));
    EXPECT_TRUE(QFileInfo::exists(at("keep/k")));

    test::waitForTask(SftpOps::mkdirs(browser, at("m/n/o")));
    EXPECT_TRUE(QFileInfo(at("m/n/o")).isDir());
}

} // namespace
} // namespace qm
