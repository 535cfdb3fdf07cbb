// The SSH-backed file browser against the real sshd fixture: listings, stats of files, links and
// dangling links, the changes and their refusals as typed failures, and whole-file transfers with
// their progress.
#include "ssh/sys_sftp_browser.h"
#include "support/sftp_host_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <libssh/sftp.h>

#include <chrono>
#include <sys/stat.h>

namespace qm {
namespace {

using namespace std::chrono_literals;

// The server's own words win as the message. When they are empty the text becomes "SFTP error" and
// the status number, so an unsupported operation, status 8, reads "SFTP error 8". The exception's
// third argument, "library text", shows up in no expected message. The path is the one handed to
// failureOf, since the status exception carries none here.
TEST(SysSftpFailures, StatusCodesMapToKindsAndAnEmptyMessageNamesTheCode)
{
    struct Case {
        int status;
        const char* server;
        SftpFailureKind kind;
        const char* message;
    };
    // Three statuses have a kind of their own; a plain failure, end of file and even "file already
    // exists" fall to other, so callers cannot learn from this mapping that a target exists.
    for (const Case& c : {Case{SSH_FX_NO_SUCH_FILE, "No such file", SftpFailureKind::notFound, "No such file"},
                          Case{SSH_FX_PERMISSION_DENIED, "Permission denied", SftpFailureKind::permissionDenied,
                               "Permission denied"},
                          Case{SSH_FX_OP_UNSUPPORTED, "", SftpFailureKind::unsupported, "SFTP error 8"},
                          Case{SSH_FX_FAILURE, "Failure", SftpFailureKind::other, "Failure"},
                          Case{SSH_FX_EOF, "", SftpFailureKind::other, "SFTP error 1"},
                          Case{SSH_FX_FILE_ALREADY_EXISTS, "", SftpFailureKind::other, "SFTP error 11"}}) {
        const SftpFailure f = SysSftpBrowser::failureOf(
            SftpStatusException(c.status, QString::fromUtf8(c.server), QStringLiteral("library text")),
            QStringLiteral("/srv/x"));
        EXPECT_EQ(f.kind(), c.kind) << c.status;
        EXPECT_EQ(f.message(), QString::fromUtf8(c.message)) << c.status;
        EXPECT_EQ(printedError(f), f.message());
        EXPECT_EQ(QString::fromUtf8(f.what()), f.message());
        EXPECT_EQ(f.path(), std::optional<QString>(QStringLiteral("/srv/x")));
    }
}

// The server runs on this machine, so a test can prepare files with sh() and check the browser's
// answers against QFileInfo and QFile on the same paths.
class SysSftpBrowserTest : public test::SftpHostFixture {
protected:
    SysSftpBrowserTest() : SftpHostFixture(QStringLiteral("browse")) {}
};

// Folders come first, then the rest, each group ordered without regard to case: Alpha, zeta, then
// alpha, Beta, gamma, link. The link points to the folder zeta but sorts among the files, because
// a listing describes the link and not its target. Alpha and alpha together need a file system
// that tells case apart.
TEST_F(SysSftpBrowserTest, ListingsGiveFoldersFirstThenNamesWithoutCaseAndNeverDotEntries)
{
    sh(QStringLiteral("cd '%1' && mkdir zeta Alpha && printf 12345 > gamma && : > Beta && : > alpha && "
                      "ln -s zeta link && chmod 4754 gamma")
           .arg(root));
    const QString groupName = sh(QStringLiteral("id -gn")).stdoutText.trimmed();
    // The second round asks with a trailing slash; joining naively would give "root//gamma".
    for (const QString& folder : {root, root + QLatin1Char('/')}) {
        const std::vector<SftpEntry> entries = test::waitForTask(browser->list(folder));
        QStringList names;
        for (const SftpEntry& e : entries) {
            names << e.name;
            EXPECT_EQ(e.path, root + QLatin1Char('/') + e.name) << "no doubled slash for " << folder.toStdString();
            // Owners come with the listing, by number and by the names of the server's long listing.
            EXPECT_EQ(e.uid, std::optional<quint32>(QFileInfo(e.path).ownerId()));
            EXPECT_EQ(e.gid, std::optional<quint32>(QFileInfo(e.path).groupId()));
            EXPECT_EQ(e.ownerName, sshd.user());
            EXPECT_EQ(e.groupName, groupName);
            ASSERT_TRUE(e.mode.has_value());
            // The mode holds the 12 permission bits without the file type. For gamma the system's
            // 0104754 becomes 04754, with the set-user-ID bit kept.
            EXPECT_EQ(*e.mode & ~07777u, 0u);
            EXPECT_TRUE(e.modified.has_value());
        }
        EXPECT_EQ(names, (QStringList{"Alpha", "zeta", "alpha", "Beta", "gamma", "link"}));
        // Indexes 4 and 5 follow from the order just compared: two folders, then alpha, Beta,
        // gamma and link.
        const SftpEntry& gamma = entries[4];
        EXPECT_EQ(gamma.mode, std::optional<quint32>(04754));
        EXPECT_EQ(gamma.size, std::optional<quint64>(5));
        EXPECT_FALSE(gamma.isDirectory);
        // A listed link is the link itself.
        EXPECT_TRUE(entries[5].isLink);
        EXPECT_FALSE(entries[5].isDirectory);
    }
}

// An SFTP server hands out a large folder in many replies, so the listing has to go on reading
// until the end is signalled. Padding the numbers to five digits makes name order equal to number
// order, which is why f00001 must be first and f10000 last.
TEST_F(SysSftpBrowserTest, AFolderOfTenThousandEntriesListsWhole)
{
    sh(QStringLiteral("mkdir '%1/many' && cd '%1/many' && seq -f 'f%05g' 1 10000 | xargs touch").arg(root));
    const std::vector<SftpEntry> entries = test::waitForTask(browser->list(at("many")));
    ASSERT_EQ(entries.size(), 10000u);
    EXPECT_EQ(entries.front().name, QStringLiteral("f00001"));
    EXPECT_EQ(entries.back().path, at("many") + QStringLiteral("/f10000"));
}

// stat() follows links unless its second argument is false. A missing path gives an empty optional
// and no failure, and a dangling link counts as missing when followed, yet is found when asked for
// itself.
TEST_F(SysSftpBrowserTest, StatsFollowLinksOrNotAndAMissingPathIsNothing)
{
    sh(QStringLiteral("cd '%1' && mkdir dir && printf abc > file && ln -s dir dirlink && ln -s nowhere dangling")
           .arg(root));
    const std::optional<SftpEntry> file = test::waitForTask(browser->stat(at("file")));
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->name, QStringLiteral("file"));
    EXPECT_EQ(file->path, at("file"));
    EXPECT_EQ(file->size, std::optional<quint64>(3));
    EXPECT_EQ(file->uid, std::optional<quint32>(QFileInfo(at("file")).ownerId()));
    EXPECT_EQ(file->gid, std::optional<quint32>(QFileInfo(at("file")).groupId()));
    EXPECT_EQ(file->toString(), QStringLiteral("SftpEntry(") + at("file") + QLatin1Char(')'));

    const std::optional<SftpEntry> followed = test::waitForTask(browser->stat(at("dirlink")));
    ASSERT_TRUE(followed.has_value());
    EXPECT_TRUE(followed->isDirectory);
    EXPECT_FALSE(followed->isLink);
    // The name comes from the path asked for, even though the other attributes are those of the
    // target folder.
    EXPECT_EQ(followed->name, QStringLiteral("dirlink"));
    // The text form marks a folder with a slash after its path, so it ends in "/)" where a file's
    // ends in ")".
    EXPECT_TRUE(followed->toString().endsWith(QStringLiteral("/)")));
    const std::optional<SftpEntry> itself = test::waitForTask(browser->stat(at("dirlink"), false));
    ASSERT_TRUE(itself.has_value());
    EXPECT_TRUE(itself->isLink);
    EXPECT_FALSE(itself->isDirectory);

    EXPECT_FALSE(test::waitForTask(browser->stat(at("dangling"))).has_value());
    const std::optional<SftpEntry> dangling = test::waitForTask(browser->stat(at("dangling"), false));
    ASSERT_TRUE(dangling.has_value());
    EXPECT_TRUE(dangling->isLink);
    EXPECT_FALSE(test::waitForTask(browser->stat(at("missing"))).has_value());

    const std::optional<SftpEntry> top = test::waitForTask(browser->stat(QStringLiteral("/")));
    ASSERT_TRUE(top.has_value());
    // The root is a special case: its name is "/". Any other path is named by what follows its
    // last slash, so "dir/" has an empty name.
    EXPECT_EQ(top->name, QStringLiteral("/"));
    EXPECT_EQ(test::waitForTask(browser->stat(at("dir") + QLatin1Char('/')))->name, QString());
}

// Mode 000 stops an ordinary owner but not root, so the refusals depend on the server's login
// being unprivileged.
TEST_F(SysSftpBrowserTest, APathTheUserMayNotReadIsRefusedWithTheServersWords)
{
    sh(QStringLiteral("cd '%1' && mkdir locked && : > locked/inside && printf x > secret && chmod 000 locked secret")
           .arg(root));
    // The file exists, but its folder may not be searched. That must surface as a failure: an
    // empty optional would tell the caller that the path is missing.
    const SftpFailure refused = test::sftpFailureOf(browser->stat(at("locked/inside")));
    EXPECT_EQ(refused.kind(), SftpFailureKind::permissionDenied);
    EXPECT_EQ(refused.message(), QStringLiteral("Permission denied"));
    EXPECT_EQ(refused.path(), std::optional<QString>(at("locked/inside")));
    // Listing and transfers pass the client's own error on.
    EXPECT_THROW(test::waitForTask(browser->list(at("locked"))), SftpStatusException);
    EXPECT_THROW(test::waitForTask(browser->download(at("secret"))), SshChannelException);
    EXPECT_THROW(test::waitForTask(browser->upload(at("locked/new"), "x")), SshChannelException);
}

TEST_F(SysSftpBrowserTest, ChangesAndTheirRefusals)
{
    sh(QStringLiteral("cd '%1' && mkdir dir full && : > full/x && printf old > a && printf new > b && ln -s dir dirlink")
           .arg(root));
    test::waitForTask(browser->mkdir(at("made")));
    EXPECT_TRUE(QFileInfo(at("made")).isDir());
    // An existing folder gives the general kind other, so mkdir's failure kind does not tell a
    // caller that the name is taken.
    EXPECT_EQ(test::sftpFailureOf(browser->mkdir(at("made"))).kind(), SftpFailureKind::other);
    const SftpFailure noParent = test::sftpFailureOf(browser->mkdir(at("none/made")));
    EXPECT_EQ(noParent.kind(), SftpFailureKind::notFound);
    // The failure names the folder that was asked for, not the parent that is missing.
    EXPECT_EQ(noParent.path(), std::optional<QString>(at("none/made")));

    // A rename replaces an existing target in one step.
    test::waitForTask(browser->rename(at("b"), at("a")));
    QFile a(at("a"));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), QByteArray("new"));
    EXPECT_FALSE(QFile::exists(at("b")));
    const SftpFailure gone = test::sftpFailureOf(browser->rename(at("b"), at("c")));
    EXPECT_EQ(gone.kind(), SftpFailureKind::notFound);
    // Of the two paths of a rename, the failure carries the source.
    EXPECT_EQ(gone.path(), std::optional<QString>(at("b")));

    // A link to a folder goes itself; the folder stays.
    test::waitForTask(browser->remove(at("dirlink")));
    EXPECT_FALSE(QFileInfo(at("dirlink")).isSymLink());
    EXPECT_TRUE(QFileInfo(at("dir")).isDir());
    test::waitForTask(browser->remove(at("dir")));
    EXPECT_FALSE(QFileInfo::exists(at("dir")));
    // remove() takes links and empty folders alike but does not descend: a folder with content is
    // refused and keeps it.
    EXPECT_EQ(test::sftpFailureOf(browser->remove(at("full"))).kind(), SftpFailureKind::other);
    EXPECT_EQ(test::sftpFailureOf(browser->remove(at("missing"))).kind(), SftpFailureKind::notFound);

    // Only the 12 permission bits are sent.
    test::waitForTask(browser->chmod(at("a"), 010644));
    // 010644 has a bit above the permission range; masked with 07777 it leaves 0644. The next
    // case, 02750, shows that the set-group-ID bit lies inside the range and survives.
    EXPECT_EQ(test::waitForTask(browser->stat(at("a")))->mode, std::optional<quint32>(0644));
    test::waitForTask(browser->chmod(at("a"), 02750));
    EXPECT_EQ(test::waitForTask(browser->stat(at("a")))->mode, std::optional<quint32>(02750));
    EXPECT_EQ(test::sftpFailureOf(browser->chmod(at("missing"), 0644)).kind(), SftpFailureKind::notFound);
}

// An SFTP version 3 request carries owner and group as a pair, so the id left out has to be read
// first and sent back unchanged. Asking with the link's present group must therefore leave both
// ids as they were.
TEST_F(SysSftpBrowserTest, ChownKeepsTheIdNotGivenAndARefusedOneIsPermissionDenied)
{
    sh(QStringLiteral("cd '%1' && : > f && ln -s f flink").arg(root));
    const std::optional<SftpEntry> before = test::waitForTask(browser->stat(at("flink"), false));
    ASSERT_TRUE(before && before->uid && before->gid);
    // The same group again, only the group given: the owner comes from the link itself.
    test::waitForTask(browser->chown(at("flink"), std::nullopt, before->gid));
    const std::optional<SftpEntry> after = test::waitForTask(browser->stat(at("flink"), false));
    EXPECT_EQ(after->uid, before->uid);
    EXPECT_EQ(after->gid, before->gid);

    // Giving a file to uid 0 takes privileges the login lacks, so the server refuses.
    const SftpFailure refused = test::sftpFailureOf(browser->chown(at("f"), 0u, std::nullopt));
    EXPECT_EQ(refused.kind(), SftpFailureKind::permissionDenied);
    EXPECT_EQ(refused.path(), std::optional<QString>(at("f")));
    EXPECT_EQ(test::sftpFailureOf(browser->chown(at("missing"), std::nullopt, 0u)).kind(), SftpFailureKind::notFound);
}

// An upload reports one time, at its end, with done equal to total, and does so even for no bytes,
// as 0 of 0. A download reports as pieces arrive, so an empty file gives no report at all.
TEST_F(SysSftpBrowserTest, UploadsReportOnceAndKeepTheTargetsModeDownloadsReportPerPiece)
{
    std::vector<std::pair<quint64, quint64>> reports;
    const SftpBrowser::Progress record = [&](quint64 done, quint64 total) { reports.emplace_back(done, total); };

    test::waitForTask(browser->upload(at("empty"), QByteArray(), record));
    EXPECT_EQ(reports, (std::vector<std::pair<quint64, quint64>>{{0, 0}}));
    EXPECT_EQ(QFileInfo(at("empty")).size(), 0);

    // The size is 9437187 bytes; the odd 3 keep it from being a multiple of any even piece size,
    // so such a transfer ends with a short piece.
    const QByteArray big(9 * 1024 * 1024 + 3, 'z');
    // Mode 600 is set beforehand to show that replacing the content does not reset it to a default
    // for new files.
    sh(QStringLiteral("printf old > '%1' && chmod 600 '%1'").arg(at("kept")));
    reports.clear();
    test::waitForTask(browser->upload(at("kept"), big, record));
    EXPECT_EQ(reports, (std::vector<std::pair<quint64, quint64>>{{big.size(), big.size()}}));
    EXPECT_EQ(test::waitForTask(browser->stat(at("kept")))->mode, std::optional<quint32>(0600));
    // Hidden files are listed too, so a leftover partial file would be found even under a dot
    // name.
    EXPECT_EQ(QDir(root).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".part")), QStringList());

    reports.clear();
    EXPECT_EQ(test::waitForTask(browser->download(at("kept"), record)), big);
    ASSERT_FALSE(reports.empty());
    // The number of pieces is left open. What counts is that the last report is the full size and
    // that the done counts strictly rise, with no value repeated.
    EXPECT_EQ(reports.back(), (std::pair<quint64, quint64>(big.size(), big.size())));
    for (size_t i = 1; i < reports.size(); ++i) {
        EXPECT_GT(reports[i].first, reports[i - 1].first);
    }
    reports.clear();
    EXPECT_EQ(test::waitForTask(browser->download(at("empty"), record)), QByteArray());
    EXPECT_TRUE(reports.empty());
}

// A link at the path is replaced, never followed: the file it points to keeps its bytes.
TEST_F(SysSftpBrowserTest, AnUploadOntoALinkReplacesTheLinkAndLeavesItsTarget)
{
    // The link's target is relative and resolves from the folder holding the link, so it names
    // real/rc below the test root.
    sh(QStringLiteral("cd '%1' && mkdir real && printf old > real/rc && ln -s real/rc rc").arg(root));
    test::waitForTask(browser->upload(at("rc"), "new"));
    EXPECT_FALSE(QFileInfo(at("rc")).isSymLink());
    QFile real(at("real/rc"));
    ASSERT_TRUE(real.open(QIODevice::ReadOnly));
    EXPECT_EQ(real.readAll(), QByteArray("old"));
    EXPECT_EQ(test::waitForTask(browser->download(at("rc"))), QByteArray("new"));
}

TEST_F(SysSftpBrowserTest, AnExclusiveUploadWritesOnlyANewFile)
{
    test::waitForTask(browser->upload(at("fresh"), "first", {}, SftpWrite::exclusive));
    const SftpFailure taken = test::sftpFailureOf(browser->upload(at("fresh"), "second", {}, SftpWrite::exclusive));
    // The refusal has its own kind and a message built with the path, unlike the bare "already
    // exists" status, which failureOf maps to other.
    EXPECT_EQ(taken.kind(), SftpFailureKind::exists);
    EXPECT_EQ(taken.message(), QStringLiteral("Already exists: ") + at("fresh"));
    QFile fresh(at("fresh"));
    ASSERT_TRUE(fresh.open(QIODevice::ReadOnly));
    EXPECT_EQ(fresh.readAll(), QByteArray("first"));
    // A missing parent is not mistaken for a taken name: the client's status exception passes
    // through untyped.
    EXPECT_THROW(test::waitForTask(browser->upload(at("none/fresh"), "x", {}, SftpWrite::exclusive)),
                 SftpStatusException);
}

// After close() a call fails with the channel exception and does not reconnect. Closing again must
// be harmless, which the last line checks by simply returning.
TEST_F(SysSftpBrowserTest, CloseMarksTheBrowserAndEndsItsClient)
{
    EXPECT_FALSE(browser->isClosed());
    EXPECT_EQ(test::waitForTask(browser->home()), sshd.homeDir());
    browser->close();
    EXPECT_TRUE(browser->isClosed());
    EXPECT_THROW(test::waitForTask(browser->list(root)), SshChannelException);
    browser->close();
}

} // namespace
} // namespace qm
