// The in-memory file tree behind the browser contract: its seeding, links, every operation's
// failures, the delay before each call and what close does to calls still waiting.
#include "files/memory_sftp_browser.h"
#include "support/sftp_failure.h"
#include "support/wait_task.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::chrono_literals;

// One day past the reference time that a new browser's own folders carry. The fixture uses it both
// for its seeded files and as its clock, so a time stamped by a call can be told from the
// reference time.
UtcTime later()
{
    return MemorySftpBrowser::referenceTime() + std::chrono::hours(24);
}

// The tree that the TEST_F cases start from, built anew for each of them. Every operation returns
// a task, and test::waitForTask drives it to its result or rethrows its failure.
class MemoryBrowserTest : public ::testing::Test {
protected:
    // A delay of 0ms keeps these tests quick. The clock is passed in, so the modified time after a
    // mkdir or an upload can be compared exactly.
    MemoryBrowserTest() : browser(std::make_shared<MemorySftpBrowser>(QStringLiteral("/home/demo"), 0ms, [] { return later(); }))
    {
        browser->addFile(QStringLiteral("/srv/www/index.html"), QStringLiteral("<p>hi</p>"), later());
        // Owner, group and mode (33, 33, 0600) all differ from the 1000, 1000 and 0644 seen
        // elsewhere, so a test can tell kept values from fresh defaults.
        browser->addFile(QStringLiteral("/srv/www/Beta.txt"), QByteArray("b"), later(), 33u, 33u, 0600u);
        browser->addDir(QStringLiteral("/srv/www/assets"));
        // A relative target is resolved against the link's own folder: "www" in /srv means
        // /srv/www, and "gone" below means /srv/gone, which is never made. The link between them
        // has an absolute target.
        browser->addSymlink(QStringLiteral("/srv/site"), QStringLiteral("www"));
        browser->addSymlink(QStringLiteral("/srv/index"), QStringLiteral("/srv/www/index.html"));
        browser->addSymlink(QStringLiteral("/srv/dangling"), QStringLiteral("gone"));
    }

    // Returns the names in the order the listing gives them, without sorting, so the comparisons
    // check the order too. A failed listing throws out of here.
    QStringList names(const QString& folder)
    {
        QStringList out;
        for (const SftpEntry& e : test::waitForTask(browser->list(folder))) {
            out << e.name;
        }
        return out;
    }
    // Asks about the entry itself, not what a link leads to. A dangling link therefore counts as
    // present, and removing a link can be told from removing its target.
    bool has(const QString& path) { return test::waitForTask(browser->stat(path, false)).has_value(); }

    std::shared_ptr<MemorySftpBrowser> browser;
};

TEST(MemoryBrowser, ANewBrowserHasItsHomeAndWaitsBeforeEveryCall)
{
    MemorySftpBrowser browser(QStringLiteral("/home/demo"));
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(test::waitForTask(browser.home()), QStringLiteral("/home/demo"));
    // Only a lower bound is checked: a busy machine can make the call take longer, but the delay
    // must not be skipped.
    EXPECT_GE(timer.elapsed(), 38);
    for (const char* path : {"/", "/home", "/home/demo"}) {
        // The parents of the home folder must exist as well, not just the home itself, since mkdir
        // and upload refuse a path whose folder is missing.
        const std::optional<SftpEntry> e = test::waitForTask(browser.stat(QString::fromUtf8(path)));
        ASSERT_TRUE(e.has_value()) << path;
        EXPECT_TRUE(e->isDirectory);
        EXPECT_EQ(e->mode, std::optional<quint32>(0755));
        EXPECT_EQ(e->uid, std::optional<quint32>(1000));
        EXPECT_EQ(e->gid, std::optional<quint32>(1000));
        EXPECT_EQ(e->modified, std::optional<UtcTime>(MemorySftpBrowser::referenceTime()));
        EXPECT_EQ(e->size, std::optional<quint64>(4096));
    }
    // Pins the reference time as text. The comparison in the loop uses referenceTime() on its
    // expected side, so it alone would hold for whatever value that function returned.
    EXPECT_EQ(formatIsoUtc(MemorySftpBrowser::referenceTime()), QStringLiteral("2026-09-21T10:00:00.000Z"));
}

TEST(MemoryBrowser, CloseFailsEveryCallAndOnesStillWaiting)
{
    MemorySftpBrowser browser(QStringLiteral("/home/demo"), 30ms);
    // A QCoro task starts running when the function is called, so this call is already inside its
    // 30ms wait when close() runs. The delay leaves room for close() to come first.
    QCoro::Task<QString> waiting = browser.home();
    browser.close();
    EXPECT_TRUE(browser.isClosed());
    for (int i = 0; i < 2; ++i) {
        try {
            // The first round takes the call begun before close(), the second makes a new call on
            // the closed browser. Both must fail alike. A task can only be moved, and only the
            // chosen branch is evaluated, so waiting is given up once.
            test::waitForTask(i == 0 ? std::move(waiting) : browser.home());
            ADD_FAILURE() << "no failure";
        } catch (const SftpFailure& f) {
            EXPECT_EQ(f.kind(), SftpFailureKind::other);
            EXPECT_EQ(f.message(), QStringLiteral("SFTP closed"));
            // The failure concerns the whole session and not one file, so it carries no path.
            EXPECT_FALSE(f.path().has_value());
        }
    }
    // Closing a second time must be harmless: it neither throws nor crashes.
    browser.close();
}

TEST_F(MemoryBrowserTest, ListingsSortFoldersFirstAndFollowALinkToAFolder)
{
    EXPECT_EQ(names(QStringLiteral("/srv/www")), (QStringList{"assets", "Beta.txt", "index.html"}));
    // Listing accepts a trailing slash and a link to a folder. The entries carry the path of the
    // real folder, /srv/www/assets and not /srv/site/assets, so later calls on them no longer pass
    // through the link.
    const std::vector<SftpEntry> through = test::waitForTask(browser->list(QStringLiteral("/srv/site/")));
    ASSERT_EQ(through.size(), 3u);
    EXPECT_EQ(through[0].path, QStringLiteral("/srv/www/assets"));
    EXPECT_EQ(names(QStringLiteral("/")), (QStringList{"home", "srv"}));

    // Listing a file is a different failure from listing nothing: the kind here is other, and only
    // the message says that the path is no folder.
    const SftpFailure file = test::sftpFailureOf(browser->list(QStringLiteral("/srv/www/Beta.txt")));
    EXPECT_EQ(file.kind(), SftpFailureKind::other);
    EXPECT_EQ(file.message(), QStringLiteral("Not a directory: /srv/www/Beta.txt"));
    EXPECT_EQ(test::sftpFailureOf(browser->list(QStringLiteral("/nowhere"))).message(), QStringLiteral("No such file: /nowhere"));
}

// Paths that sort between a folder's children ("a.txt" and "a0" around "a/…") and names that differ
// only in case: a listing holds the folder's own children alone, those alike in the order made,
// and a folder counts as full only for what is inside it.
TEST_F(MemoryBrowserTest, AListingHoldsOnlyTheFoldersChildrenInTheOrderMadeWhereNamesSortAlike)
{
    // In byte order '-' and '.' come before '/', and '0' comes after it. So /d/a.txt sorts ahead
    // of /d/a/deep/x and /d/a0 behind it, and a scan over sorted paths meets strangers next to a's
    // own content. /e/a/x has a folder of the same name elsewhere.
    for (const char* path : {"/d/a/deep/x", "/d/a.txt", "/d/a0", "/d/b/c", "/d/README", "/d/readme", "/e/a/x"}) {
        browser->addFile(QString::fromLatin1(path), QByteArray("x"), later());
    }
    browser->addDir(QStringLiteral("/d/a-empty"));
    browser->addFile(QStringLiteral("/d/Readme"), QByteArray("x"), later());
    // Folders come first and by name: a-empty was made after b but stands before it. The three
    // spellings of readme compare equal, so they keep the order README, readme, Readme in which
    // they were made.
    EXPECT_EQ(names(QStringLiteral("/d")), (QStringList{"a", "a-empty", "b", "a.txt", "a0", "README", "readme", "Readme"}));
    EXPECT_EQ(names(QStringLiteral("/d/a")), (QStringList{"deep"}));

    // Made again under another name, a file comes after those it sorted alike with.
    test::waitForTask(browser->rename(QStringLiteral("/d/README"), QStringLiteral("/d/ReadMe")));
    EXPECT_EQ(names(QStringLiteral("/d")), (QStringList{"a", "a-empty", "b", "a.txt", "a0", "readme", "Readme", "ReadMe"}));

    test::waitForTask(browser->remove(QStringLiteral("/d/a-empty")));
    EXPECT_FALSE(has(QStringLiteral("/d/a-empty")));
    // The entry deep makes /d/a full, while a-empty beside it could be removed.
    EXPECT_EQ(test::sftpFailureOf(browser->remove(QStringLiteral("/d/a"))).kind(), SftpFailureKind::notEmpty);
    // Renaming a folder moves everything below it: /d/a/deep/x becomes /d/z/deep/x and the old
    // path is gone. The folder /e/a must not be touched by it.
    test::waitForTask(browser->rename(QStringLiteral("/d/a"), QStringLiteral("/d/z")));
    EXPECT_EQ(names(QStringLiteral("/d/z/deep")), (QStringList{"x"}));
    EXPECT_EQ(names(QStringLiteral("/e/a")), (QStringList{"x"}));
    EXPECT_FALSE(has(QStringLiteral("/d/a/deep/x")));
}

TEST_F(MemoryBrowserTest, StatFollowsALinkUnderItsOwnNameOrDescribesTheLink)
{
    // Following is the default. The answer mixes two entries: name and path are those of the link
    // that was asked for, while size and mode come from the target, here the 9 bytes of
    // "<p>hi</p>".
    const std::optional<SftpEntry> followed = test::waitForTask(browser->stat(QStringLiteral("/srv/index")));
    ASSERT_TRUE(followed.has_value());
    EXPECT_FALSE(followed->isLink);
    EXPECT_EQ(followed->name, QStringLiteral("index"));
    EXPECT_EQ(followed->path, QStringLiteral("/srv/index"));
    EXPECT_EQ(followed->size, std::optional<quint64>(9));
    EXPECT_EQ(followed->mode, std::optional<quint32>(0644));

    const std::optional<SftpEntry> itself = test::waitForTask(browser->stat(QStringLiteral("/srv/index"), false));
    ASSERT_TRUE(itself.has_value());
    EXPECT_TRUE(itself->isLink);
    EXPECT_EQ(itself->mode, std::optional<quint32>(0777));
    // A link's size is the length of its target text, 19 for /srv/www/index.html, and not the 9
    // bytes of the file it leads to.
    EXPECT_EQ(itself->size, std::optional<quint64>(QStringLiteral("/srv/www/index.html").size()));

    // A link to nothing is no failure for stat, which answers with an empty optional. Download
    // must have bytes to return, so it throws, and its message names the resolved target instead
    // of the link.
    EXPECT_FALSE(test::waitForTask(browser->stat(QStringLiteral("/srv/dangling"))).has_value());
    EXPECT_TRUE(has(QStringLiteral("/srv/dangling")));
    const SftpFailure dangling = test::sftpFailureOf(browser->download(QStringLiteral("/srv/dangling")));
    EXPECT_EQ(dangling.kind(), SftpFailureKind::notFound);
    EXPECT_EQ(dangling.message(), QStringLiteral("No such file: /srv/gone"));
    // Only a path's last component is followed.
    EXPECT_FALSE(test::waitForTask(browser->stat(QStringLiteral("/srv/site/index.html"))).has_value());
}

TEST_F(MemoryBrowserTest, ALinkChainStopsAfterEightHops)
{
    // Builds l0 -> l1 up to l8 -> l9, each target relative to /chain. With a limit of eight hops,
    // the two starting points l1 and l0 lie on either side of it.
    for (int i = 0; i < 9; ++i) {
        browser->addSymlink(QStringLiteral("/chain/l%1").arg(i), QStringLiteral("l%1").arg(i + 1));
    }
    // The folder is added after its links and must not drop them, as both checks below still go
    // through them.
    browser->addDir(QStringLiteral("/chain"));
    browser->addFile(QStringLiteral("/chain/l9"), QByteArray("end"), later());
    // l1 reaches l9 in eight hops; l0 stops at the link l8.
    EXPECT_EQ(test::waitForTask(browser->download(QStringLiteral("/chain/l1"))), QByteArray("end"));
    const std::optional<SftpEntry> stopped = test::waitForTask(browser->stat(QStringLiteral("/chain/l0")));
    // Running out of hops does not throw and does not read as a missing file: stat describes the
    // link it stopped at. The limit also gives links that point in a circle an end.
    ASSERT_TRUE(stopped.has_value());
    EXPECT_TRUE(stopped->isLink);
}

TEST_F(MemoryBrowserTest, MkdirRenameAndRemoveRefuseWhatCannotBeDone)
{
    test::waitForTask(browser->mkdir(QStringLiteral("/srv/www/new")));
    const std::optional<SftpEntry> made = test::waitForTask(browser->stat(QStringLiteral("/srv/www/new")));
    // The time comes from the clock handed to the constructor, so it equals later() and not the
    // reference time.
    EXPECT_EQ(made->modified, std::optional<UtcTime>(later()));

    // Holds a started call with the failure it should end in. Since all of these calls must fail,
    // none can change the tree for another one, and it does not matter which finishes first.
    struct Case {
        QCoro::Task<void> task;
        SftpFailureKind kind;
        const char* message;
    };
    std::vector<Case> cases;
    cases.push_back({browser->mkdir(QStringLiteral("/srv/www/Beta.txt")), SftpFailureKind::exists,
                     "Already exists: /srv/www/Beta.txt"});
    cases.push_back({browser->mkdir(QStringLiteral("/none/x")), SftpFailureKind::notFound, "No such directory: /none"});
    // A plain rename may replace a file, but not a folder. The next case shows that a folder
    // renamed to its own path is refused for the same reason.
    cases.push_back({browser->rename(QStringLiteral("/srv/www/Beta.txt"), QStringLiteral("/srv/www/assets")),
                     SftpFailureKind::exists, "Already exists: /srv/www/assets"});
    cases.push_back({browser->rename(QStringLiteral("/srv/www/assets"), QStringLiteral("/srv/www/assets")),
                     SftpFailureKind::exists, "Already exists: /srv/www/assets"});
    cases.push_back({browser->rename(QStringLiteral("/srv/nothing"), QStringLiteral("/srv/x")), SftpFailureKind::notFound,
                     "No such file: /srv/nothing"});
    // The source exists here, so the failure must name the missing target folder, /none, rather
    // than either of the two paths passed in.
    cases.push_back({browser->rename(QStringLiteral("/srv/index"), QStringLiteral("/none/x")), SftpFailureKind::notFound,
                     "No such directory: /none"});
    // The same pair of files that a plain rename accepts in
    // RenameReplacesAFileAndMovesAWholeFolder. Only this call refuses an existing file as target.
    cases.push_back({browser->renameNoReplace(QStringLiteral("/srv/www/Beta.txt"), QStringLiteral("/srv/www/index.html")),
                     SftpFailureKind::exists, "Already exists: /srv/www/index.html"});
    cases.push_back({browser->renameNoReplace(QStringLiteral("/srv/nothing"), QStringLiteral("/srv/x")),
                     SftpFailureKind::notFound, "No such file: /srv/nothing"});
    cases.push_back({browser->remove(QStringLiteral("/srv/www")), SftpFailureKind::notEmpty,
                     "Directory not empty: /srv/www"});
    cases.push_back({browser->remove(QStringLiteral("/srv/nothing")), SftpFailureKind::notFound,
                     "No such file: /srv/nothing"});
    cases.push_back({browser->chmod(QStringLiteral("/srv/nothing"), 0644), SftpFailureKind::notFound,
                     "No such file: /srv/nothing"});
    for (Case& c : cases) {
        // The task is moved out of its case, which is why the loop takes a non-const reference.
        const SftpFailure f = test::sftpFailureOf(std::move(c.task));
        EXPECT_EQ(f.kind(), c.kind) << c.message;
        EXPECT_EQ(f.message(), QString::fromUtf8(c.message));
    }
    // Nothing changed by the failures.
    EXPECT_EQ(names(QStringLiteral("/srv/www")), (QStringList{"assets", "new", "Beta.txt", "index.html"}));

    test::waitForTask(browser->remove(QStringLiteral("/srv/www/new")));
    // Removes the link alone. /srv/www is not empty, so following the link would have failed with
    // notEmpty.
    test::waitForTask(browser->remove(QStringLiteral("/srv/site")));
    EXPECT_TRUE(has(QStringLiteral("/srv/www")));
    EXPECT_FALSE(has(QStringLiteral("/srv/site")));
}

TEST_F(MemoryBrowserTest, RenameReplacesAFileAndMovesAWholeFolder)
{
    // The target exists and is replaced: its content becomes the "b" of Beta.txt, and the old name
    // is gone.
    test::waitForTask(browser->rename(QStringLiteral("/srv/www/Beta.txt"), QStringLiteral("/srv/www/index.html")));
    EXPECT_EQ(test::waitForTask(browser->download(QStringLiteral("/srv/www/index.html"))), QByteArray("b"));
    EXPECT_FALSE(has(QStringLiteral("/srv/www/Beta.txt")));

    // Adds a file two levels down, so that the move below has to rewrite paths deeper than the
    // folder's direct children.
    browser->addFile(QStringLiteral("/srv/www/assets/css/site.css"), QByteArray("body{}"), later());
    test::waitForTask(browser->rename(QStringLiteral("/srv/www"), QStringLiteral("/home/demo/site")));
    EXPECT_FALSE(has(QStringLiteral("/srv/www")));
    EXPECT_FALSE(has(QStringLiteral("/srv/www/assets/css/site.css")));
    EXPECT_EQ(test::waitForTask(browser->download(QStringLiteral("/home/demo/site/assets/css/site.css"))),
              QByteArray("body{}"));
    EXPECT_EQ(names(QStringLiteral("/home/demo/site")), (QStringList{"assets", "index.html"}));
}

TEST_F(MemoryBrowserTest, ChmodKeepsTwelveBitsAndChownOnlyWhatIsGiven)
{
    // 0100755 is a mode as stat reports it for a regular file, with the file type in the upper
    // bits. Only the low twelve bits are kept: 0100755 & 07777 = 0755.
    test::waitForTask(browser->chmod(QStringLiteral("/srv/www/Beta.txt"), 0100755));
    EXPECT_EQ(test::waitForTask(browser->stat(QStringLiteral("/srv/www/Beta.txt")))->mode, std::optional<quint32>(0755));
    // No owner is given, so the seeded 33 stays and only the group changes, from 33 to 50.
    test::waitForTask(browser->chown(QStringLiteral("/srv/www/Beta.txt"), std::nullopt, 50u));
    const std::optional<SftpEntry> e = test::waitForTask(browser->stat(QStringLiteral("/srv/www/Beta.txt")));
    EXPECT_EQ(e->uid, std::optional<quint32>(33));
    EXPECT_EQ(e->gid, std::optional<quint32>(50));
}

TEST_F(MemoryBrowserTest, UploadsAndDownloadsReportOnceAndKeepAnExistingFilesModeAndOwner)
{
    std::vector<std::pair<quint64, quint64>> reports;
    const SftpBrowser::Progress record = [&](quint64 done, quint64 total) { reports.emplace_back(done, total); };

    // Overwriting replaces content and time but keeps the seeded 0600 and owner 33. Falling back
    // to 0644 here would open a private file to others.
    test::waitForTask(browser->upload(QStringLiteral("/srv/www/Beta.txt"), QByteArray("new text"), record));
    const std::optional<SftpEntry> kept = test::waitForTask(browser->stat(QStringLiteral("/srv/www/Beta.txt")));
    EXPECT_EQ(kept->mode, std::optional<quint32>(0600));
    EXPECT_EQ(kept->uid, std::optional<quint32>(33));
    EXPECT_EQ(kept->modified, std::optional<UtcTime>(later()));
    // A new file takes its folder's owner.
    test::waitForTask(browser->upload(QStringLiteral("/home/demo/empty"), QByteArray(), record));
    const std::optional<SftpEntry> fresh = test::waitForTask(browser->stat(QStringLiteral("/home/demo/empty")));
    EXPECT_EQ(fresh->mode, std::optional<quint32>(0644));
    EXPECT_EQ(fresh->size, std::optional<quint64>(0));
    EXPECT_EQ(test::waitForTask(browser->download(QStringLiteral("/home/demo/empty"), record)), QByteArray());
    // One report per transfer, made with the full size: {8, 8} for "new text", then {0, 0} for the
    // empty upload and again for the empty download. An empty transfer still reports, so a
    // progress display gets its end.
    EXPECT_EQ(reports, (std::vector<std::pair<quint64, quint64>>{{8, 8}, {0, 0}, {0, 0}}));

    EXPECT_EQ(test::sftpFailureOf(browser->upload(QStringLiteral("/none/f"), "x")).message(), QStringLiteral("No such directory: /none"));
    EXPECT_EQ(test::sftpFailureOf(browser->upload(QStringLiteral("/srv/www/assets"), "x")).message(),
              QStringLiteral("Is a directory: /srv/www/assets"));
    // The link leads to an existing folder, and the message names the link. For a dangling link it
    // names the target.
    EXPECT_EQ(test::sftpFailureOf(browser->download(QStringLiteral("/srv/site"))).message(), QStringLiteral("Is a directory: /srv/site"));
    // An exclusive write fails if the path is taken. The download afterwards shows that the
    // refused upload left the earlier text whole.
    const SftpFailure taken = test::sftpFailureOf(browser->upload(QStringLiteral("/srv/www/Beta.txt"), "x", {}, SftpWrite::exclusive));
    EXPECT_EQ(taken.kind(), SftpFailureKind::exists);
    EXPECT_EQ(taken.message(), QStringLiteral("Already exists: /srv/www/Beta.txt"));
    EXPECT_EQ(test::waitForTask(browser->download(QStringLiteral("/srv/www/Beta.txt"))), QByteArray("new text"));
}

// A link at the path is replaced by the uploaded file; what it pointed to stays as it was.
TEST_F(MemoryBrowserTest, AnUploadOntoALinkReplacesTheLink)
{
    test::waitForTask(browser->upload(QStringLiteral("/srv/index"), QByteArray("new file")));
    EXPECT_EQ(test::waitForTask(browser->download(QStringLiteral("/srv/index"))), QByteArray("new file"));
    EXPECT_EQ(test::waitForTask(browser->download(QStringLiteral("/srv/www/index.html"))), QByteArray("<p>hi</p>"));
    const std::optional<SftpEntry> replaced = test::waitForTask(browser->stat(QStringLiteral("/srv/index"), false));
    EXPECT_FALSE(replaced->isLink);
    // The new file gets the default 0644 and does not inherit the 0777 of the link it replaced.
    EXPECT_EQ(replaced->mode, std::optional<quint32>(0644));
}

} // namespace
} // namespace qm
