// The screens' file browser over an in-memory tree: entries as the screens see them, guarded
// moves and copies, recursive changes, transfers with their ids, progress, cancels and the save
// dialog, and the trash and documents reached through it.
#include "files/engine_sftp_browser.h"
#include "files/memory_sftp_browser.h"
#include "platform/file_pickers.h"
#include "ssh/sys_sftp_browser.h"
#include "support/fake_terminal_session.h"
#include "support/sftp_failure.h"
#include "support/wait_task.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::chrono_literals;

// The file dialogs of this computer, answered as a test sets them.
class DialogLocalFiles final : public LocalFiles {
public:
    // The list is copied before it is handed out, so picks stays as the test set it and a second
    // pick gives the same files again.
    QCoro::Task<std::vector<LocalPickedFile>> pick() override
    {
        std::vector<LocalPickedFile> files = picks;
        co_return files;
    }
    QCoro::Task<bool> save(QString name, QByteArray bytes) override
    {
        // The offer is recorded before the answer is given, so a dismissed dialog leaves an entry
        // here too. Counting saved therefore counts how often the dialog was reached, not how
        // often a file was kept.
        saved.emplace_back(name, bytes);
        const bool answer = accept;
        co_return answer;
    }

    std::vector<LocalPickedFile> picks;
    std::vector<std::pair<QString, QByteArray>> saved;
    bool accept = true;
};

// The pane under test and the test itself share one tree with no latency, so a test can prepare
// files behind the pane's back and read the outcome without going through the pane.
class PaneBrowserTest : public ::testing::Test {
protected:
    PaneBrowserTest()
    {
        // The file that sorts last is added first, so the order checked in the listing test cannot
        // come from the order of insertion.
        tree->addFile(QStringLiteral("/home/u/zeta.txt"), QByteArray("z"), MemorySftpBrowser::referenceTime());
        tree->addFile(QStringLiteral("/home/u/notes.txt"), QByteArray("notes"), MemorySftpBrowser::referenceTime());
        tree->addFile(QStringLiteral("/home/u/www/index.html"), QByteArray("<p>"), MemorySftpBrowser::referenceTime());
        tree->addDir(QStringLiteral("/home/u/Alpha"));
        tree->addSymlink(QStringLiteral("/home/u/wwwlink"), QStringLiteral("www"));
    }
    // Asks the tree and not the pane, so the answer does not depend on the code being tested.
    bool has(const QString& path) { return test::waitForTask(tree->stat(path, false)).has_value(); }

    // Members are built in the order they are declared, and pane takes tree and local, so both
    // have to stay above it. The files are added afterwards in the constructor's body and reach
    // the pane through the shared tree.
    std::shared_ptr<MemorySftpBrowser> tree = std::make_shared<MemorySftpBrowser>(QStringLiteral("/home/u"), 0ms);
    std::shared_ptr<DialogLocalFiles> local = std::make_shared<DialogLocalFiles>();
    // The function supplies the word for a restored file whose old path is taken, as in "notes
    // (restored).txt".
    EngineSftpBrowser pane{EngineSftpBrowser::over(tree), local, [] { return QStringLiteral("restored"); }};
};

TEST_F(PaneBrowserTest, EntriesCarryModeAndOwnerTextsAndSortFoldersFirst)
{
    EXPECT_EQ(test::waitForTask(pane.resolveInitialPath()), QStringLiteral("/home/u"));
    const std::vector<PaneSftpEntry> entries = test::waitForTask(pane.list(QStringLiteral("/home/u")));
    QStringList names;
    for (const PaneSftpEntry& e : entries) {
        names << e.name;
    }
    EXPECT_EQ(names, (QStringList{"Alpha", "www", "notes.txt", "wwwlink", "zeta.txt"}));
    EXPECT_EQ(entries[0].modeText, QStringLiteral("drwxr-xr-x"));
    EXPECT_EQ(entries[2].ownerText(), QStringLiteral("1000:1000"));
    const std::optional<PaneSftpEntry> link = test::waitForTask(pane.stat(QStringLiteral("/home/u/wwwlink")));
    ASSERT_TRUE(link.has_value());
    EXPECT_TRUE(link->isLink);
    EXPECT_EQ(link->modeText, QStringLiteral("lrwxrwxrwx"));

    // The names are empty unless a row gives them, so the first four rows show the numeric texts
    // alone.
    struct Case {
        std::optional<quint32> owner;
        std::optional<quint32> group;
        const char* text;
        const char* ownerName = "";
        const char* groupName = "";
    };
    // The two sides are worked out apart from each other: a missing id becomes a question mark,
    // and a known name replaces its number. So 1000 without a name beside 33 with one gives
    // "1000:www-data". Only when both sides are missing is the whole text empty.
    for (const Case& c : {Case{1000, 1000, "1000:1000"}, Case{std::nullopt, 33, "?:33"}, Case{0, std::nullopt, "0:?"},
                          Case{std::nullopt, std::nullopt, ""}, Case{0, 33, "root:www-data", "root", "www-data"},
                          Case{1000, 33, "1000:www-data", "", "www-data"}}) {
        SftpEntry listed;
        listed.uid = c.owner;
        listed.gid = c.group;
        listed.ownerName = QString::fromUtf8(c.ownerName);
        listed.groupName = QString::fromUtf8(c.groupName);
        EXPECT_EQ(EngineSftpBrowser::paneEntry(listed).ownerText(), QString::fromUtf8(c.text));
    }
    // An entry with nothing but a name still maps to plain values the screens can show: size 0,
    // the epoch as its time and ten dashes for the mode.
    SftpEntry bare;
    bare.name = QStringLiteral("x");
    const PaneSftpEntry mapped = EngineSftpBrowser::paneEntry(bare);
    EXPECT_EQ(mapped.size, 0u);
    EXPECT_EQ(mapped.modified, epochUtc());
    EXPECT_EQ(mapped.modeText, QStringLiteral("----------"));
}

TEST_F(PaneBrowserTest, MovesAreGuardedAndDuplicatesTakeAFreeName)
{
    // The folder is the one the file already lies in, so the destination works out to the source
    // path. That counts as done, with the path unchanged, and not as a clash with an existing
    // file.
    EXPECT_EQ(test::waitForTask(pane.move(QStringLiteral("/home/u/notes.txt"), QStringLiteral("/home/u/"))),
              (SftpPlacement{QStringLiteral("/home/u/notes.txt"), false}));
    // The sub folder does not exist, yet the failure is about moving into itself: the destination
    // lies below the source, and that is the reason reported.
    const SftpFailure into = test::sftpFailureOf(pane.move(QStringLiteral("/home/u/www"), QStringLiteral("/home/u/www/sub")));
    EXPECT_EQ(into.message(), QStringLiteral("Cannot move a folder into itself: /home/u/www"));
    // A different file under the same name in the target folder makes the next move a clash. The
    // message names the full destination, not the folder that was passed.
    tree->addFile(QStringLiteral("/home/u/Alpha/notes.txt"), QByteArray("other"), MemorySftpBrowser::referenceTime());
    const SftpFailure taken = test::sftpFailureOf(pane.move(QStringLiteral("/home/u/notes.txt"), QStringLiteral("/home/u/Alpha")));
    EXPECT_EQ(taken.kind(), SftpFailureKind::exists);
    EXPECT_EQ(taken.message(), QStringLiteral("Already exists: /home/u/Alpha/notes.txt"));
    EXPECT_EQ(test::waitForTask(pane.move(QStringLiteral("/home/u/zeta.txt"), QStringLiteral("/home/u/Alpha"))),
              (SftpPlacement{QStringLiteral("/home/u/Alpha/zeta.txt"), false}));

    // The addition goes before the extension. The second call finds "(copie)" taken and goes on
    // with "(copie 2)".
    EXPECT_EQ(test::waitForTask(pane.duplicate(QStringLiteral("/home/u/notes.txt"))).path,
              QStringLiteral("/home/u/notes (copie).txt"));
    // The second field is true for this changed name and false for the moves above, which kept the
    // file's own name.
    EXPECT_EQ(test::waitForTask(pane.duplicate(QStringLiteral("/home/u/notes.txt"))),
              (SftpPlacement{QStringLiteral("/home/u/notes (copie 2).txt"), true}));
    EXPECT_EQ(test::waitForTask(tree->download(QStringLiteral("/home/u/notes (copie 2).txt"))), QByteArray("notes"));

    // Creating a file over an existing one is refused, so notes.txt keeps its content.
    EXPECT_EQ(test::sftpFailureOf(pane.createFile(QStringLiteral("/home/u/notes.txt"))).message(),
              QStringLiteral("Already exists: /home/u/notes.txt"));
    test::waitForTask(pane.createFile(QStringLiteral("/home/u/new.txt")));
    EXPECT_TRUE(has(QStringLiteral("/home/u/new.txt")));
}

TEST_F(PaneBrowserTest, RecursiveChangesNeverEnterALink)
{
    // The recursive change starts at the link, and the file behind it must keep its 0644.
    test::waitForTask(pane.chmod(QStringLiteral("/home/u/wwwlink"), 0700, true));
    EXPECT_EQ(test::waitForTask(tree->stat(QStringLiteral("/home/u/www/index.html")))->mode, std::optional<quint32>(0644));
    // From the parent the same file is reached through the real folder www, so now it does change.
    // This shows that the link alone held back the first call. The same mode is set on files and
    // folders.
    test::waitForTask(pane.chmod(QStringLiteral("/home/u"), 0700, true));
    EXPECT_EQ(test::waitForTask(tree->stat(QStringLiteral("/home/u/www/index.html")))->mode, std::optional<quint32>(0700));
    // An absent group means leave it alone: the owner becomes 33 while the group stays 1000.
    test::waitForTask(pane.chown(QStringLiteral("/home/u/www"), 33u, std::nullopt, true));
    const std::optional<SftpEntry> owned = test::waitForTask(tree->stat(QStringLiteral("/home/u/www/index.html")));
    EXPECT_EQ(owned->uid, std::optional<quint32>(33));
    EXPECT_EQ(owned->gid, std::optional<quint32>(1000));
    test::waitForTask(pane.remove(QStringLiteral("/home/u/www"), true));
    EXPECT_FALSE(has(QStringLiteral("/home/u/www")));
}

TEST_F(PaneBrowserTest, TransfersCountTheirIdsAndNeverRaise)
{
    // An upload of no bytes reports 1 of 1, so the share done stays defined and reads as complete
    // where 0 of 0 would not.
    const SftpTransfer empty = test::waitForTask(pane.uploadBytes(QStringLiteral("/home/u"), QStringLiteral("e"), QByteArray()));
    EXPECT_EQ(empty.id, QStringLiteral("t0"));
    EXPECT_EQ(empty.total, 1u);
    EXPECT_EQ(empty.done, 1u);
    EXPECT_FALSE(empty.error.has_value());
    // The failure comes back inside the transfer and the wait does not throw. The failed attempt
    // still uses up an id, so the next one is t2.
    const SftpTransfer failed = test::waitForTask(pane.uploadBytes(QStringLiteral("/none"), QStringLiteral("f"), "x"));
    EXPECT_EQ(failed.id, QStringLiteral("t1"));
    EXPECT_EQ(failed.error, std::optional<QString>(QStringLiteral("No such directory: /none")));

    test::waitForTask(pane.download(QStringLiteral("/home/u/notes.txt")));
    ASSERT_EQ(local->saved.size(), 1u);
    EXPECT_EQ(local->saved[0], (std::pair<QString, QByteArray>(QStringLiteral("notes.txt"), QByteArray("notes"))));
    // New transfers go to the end of the list, so the last one is the download just made. Its
    // total of 5 is the length of "notes".
    const SftpTransfer got = pane.transfers().value().back();
    EXPECT_EQ(got.id, QStringLiteral("t2"));
    EXPECT_EQ(got.direction, SftpTransferDirection::download);
    EXPECT_EQ(got.done, 5u);
    EXPECT_EQ(got.total, 5u);

    // A dismissed save dialog is reported as the error "cancelled", the same text as a cancelled
    // transfer. The dialog was shown, so saved grows to two. This transfer takes the id t3.
    local->accept = false;
    test::waitForTask(pane.download(QStringLiteral("/home/u/zeta.txt")));
    EXPECT_EQ(pane.transfers().value().back().error, std::optional<QString>(QStringLiteral("cancelled")));

    // Cancelled while the bytes are on their way: never saved, and later reports leave it cancelled.
    local->accept = true;
    // With no latency the download could be finished before the next line runs. The 20 ms hold it
    // suspended, so there is a running transfer to cancel, and t4 is the fifth id.
    tree->setLatency(20ms);
    QCoro::Task<void> running = pane.download(QStringLiteral("/home/u/notes.txt"));
    pane.cancelTransfer(QStringLiteral("t4"));
    test::waitForTask(std::move(running));
    // The two entries are notes.txt and the dismissed zeta.txt; the cancelled download added none.
    EXPECT_EQ(local->saved.size(), 2u);
    EXPECT_EQ(pane.transfers().value().back().error, std::optional<QString>(QStringLiteral("cancelled")));
    EXPECT_EQ(pane.transfers().value().back().done, 0u);
    // Failed and cancelled transfers stay in the list: t0 to t4 make five.
    ASSERT_EQ(pane.transfers().value().size(), 5u);

    // Two picked files become two transfers, t5 and t6, so the last id also shows that they were
    // not counted as one.
    local->picks = {{QStringLiteral("a.txt"), "A"}, {QStringLiteral("b.txt"), "B"}};
    test::waitForTask(pane.upload(QStringLiteral("/home/u")));
    EXPECT_EQ(test::waitForTask(tree->download(QStringLiteral("/home/u/b.txt"))), QByteArray("B"));
    EXPECT_EQ(pane.transfers().value().back().id, QStringLiteral("t6"));

    // A second browser counts from t0 again.
    EngineSftpBrowser other{std::shared_ptr<SftpBrowser>(tree)};
    // Both browsers work on the same tree and the first has reached t6, so the count belongs to
    // the browser object.
    EXPECT_EQ(test::waitForTask(other.uploadBytes(QStringLiteral("/home/u"), QStringLiteral("c"), "c")).id, QStringLiteral("t0"));
}

TEST_F(PaneBrowserTest, TrashAndDocumentsGoThroughTheSameBrowser)
{
    const TrashItem item = test::waitForTask(pane.trash(QStringLiteral("/home/u/notes.txt")));
    EXPECT_EQ(test::waitForTask(pane.listTrash()), std::vector<TrashItem>{item});
    // A new file takes the old path while the first one is in the trash. The restore must not
    // overwrite it, so the file comes back under a name with the suffix from the fixture.
    tree->addFile(QStringLiteral("/home/u/notes.txt"), QByteArray("again"), MemorySftpBrowser::referenceTime());
    EXPECT_EQ(test::waitForTask(pane.restore(item.id)), QStringLiteral("/home/u/notes (restored).txt"));
    EXPECT_EQ(pane.restoredSuffix(), QStringLiteral("restored"));
    // The restore took the only item out of the trash, so there is nothing left to count.
    EXPECT_EQ(test::waitForTask(pane.emptyTrash()), 0);

    // The home's owner decides write permission.
    tree->addFile(QStringLiteral("/home/u/theirs.txt"), QByteArray("t"), MemorySftpBrowser::referenceTime(), 0u, 0u, 0644u);
    EXPECT_EQ(test::waitForTask(pane.openDocument(QStringLiteral("/home/u/theirs.txt"))).readOnlyReason,
              ReadOnlyReason::noPermission);
    // This is the file holding "again". The document is kept as it was opened, and reloading it
    // after the save gives "edited", so the text is read afresh and not taken from the object
    // passed in.
    const RemoteDocument mine = test::waitForTask(pane.openDocument(QStringLiteral("/home/u/notes.txt")));
    EXPECT_EQ(test::waitForTask(pane.saveDocument(mine, QStringLiteral("edited"), false)).status, SaveStatus::saved);
    EXPECT_EQ(test::waitForTask(pane.reloadDocument(mine)).text, QStringLiteral("edited"));
}

TEST(EngineSftpFor, OnlyEngineSessionsHaveFiles)
{
    auto fake = std::make_shared<test::FakeTerminalSession>();
    try {
        // The refusal is thrown by the call itself, so there is no task to wait for. A session of
        // another kind is told apart by its type, not by a failed connection.
        SysSftpBrowser::forSession(fake);
        ADD_FAILURE() << "no failure";
    } catch (const std::invalid_argument& refused) {
        EXPECT_STREQ(refused.what(), "SFTP needs an engine session");
    }
}

TEST(FilePickerLocalFiles, PicksManyFilesAndTellsASavedFromADismissedDialog)
{
    auto pickers = std::make_shared<FakeFilePickers>();
    QTemporaryDir dir;
    QFile onDisk(dir.filePath(QStringLiteral("disk.txt")));
    ASSERT_TRUE(onDisk.open(QIODevice::WriteOnly));
    onDisk.write("from disk");
    // Closing writes out what is still buffered, so the picker's read by path finds the whole
    // content.
    onDisk.close();
    // The first answer holds both forms a picked file can take here: one with its bytes and no
    // path, one with a path and no bytes, which has to be read from disk. The second answer, with
    // no list, is a dismissed dialog.
    pickers->pickAnswers = {QList<PickedFile>{{QStringLiteral("given.bin"), {}, QByteArray("given")},
                                              {QStringLiteral("disk.txt"), onDisk.fileName(), std::nullopt}},
                            std::nullopt};
    // The first save gets a path and counts as saved; the second gets none and counts as
    // dismissed.
    pickers->saveAnswers = {QStringLiteral("/tmp/x"), std::nullopt};
    FilePickerLocalFiles local(pickers);
    const std::vector<LocalPickedFile> picked = test::waitForTask(local.pick());
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_EQ(picked[0].bytes, QByteArray("given"));
    EXPECT_EQ(picked[1].bytes, QByteArray("from disk"));
    EXPECT_TRUE(pickers->pickRequests.front().multiple);
    EXPECT_TRUE(test::waitForTask(local.pick()).empty()) << "a cancelled dialog picks nothing";
    EXPECT_TRUE(test::waitForTask(local.save(QStringLiteral("a.txt"), "a")));
    EXPECT_FALSE(test::waitForTask(local.save(QStringLiteral("b.txt"), "b")));
    // The name is proposed for the dismissed dialog as well.
    EXPECT_EQ(pickers->proposedNames, (QStringList{"a.txt", "b.txt"}));
}

} // namespace
} // namespace qm
