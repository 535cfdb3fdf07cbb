// The files pane's actions over the in-memory host: menus of one entry, several and folders, the
// selection bar, create, rename (never over another entry), moves that count what moved, duplicate,
// copy path, permissions and owner, downloads, the trash with its fallback, deleting for good, and
// drags of rows and of desktop files.
#include "dialog_answers.h"
#include "files_fixture.h"

#include "core/file_modes.h"
#include "ui/kit/qm_clipboard.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"
#include "ui/screens/common/name_dialogs.h"
#include "ui/screens/files/file_dialogs.h"
#include "support/outside_names.h"

#include <QDragEnterEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QVariantAnimation>

namespace qm {
namespace {

using test::waitForTask;
using test::waitUntil;

// Runs the pane's actions against the in-memory host, with the editor, the clipboard and the
// desktop drop source replaced by recorders and fakes. A typical test starts an action, answers
// its dialog, waits for the task, then reads the toast and asks the host what really changed.
class FilesActionsTest : public test::FilesTest {
protected:
    void SetUp() override
    {
        // The base set-up goes first; the container with the overrides is then put in place before
        // a test calls makePane().
        test::FilesTest::SetUp();
        // Opening something in the editor just adds a line to opened: the bare path for a file
        // alone, " +folder" behind it when the folder is to open too, and " tree" for a folder.
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            openInEditorProvider.overrideWithValue(OpenInEditor([this](TerminalSessionPtr, QString path, bool fileOnly) {
                opened.append(path + (fileOnly ? QString() : QStringLiteral(" +folder")));
            })),
            openFolderInEditorProvider.overrideWithValue(
                OpenFolderInEditor([this](QString path, TerminalSessionPtr) { opened.append(path + QStringLiteral(" tree")); })),
            filesFileDropProvider.overrideWithValue(std::static_pointer_cast<FileDropSource>(drops))});
        // The kit's clipboard is shared by the whole process, so the one in use is kept and put
        // back in TearDown(); later tests would otherwise copy into this fake.
        previousClipboard = kitClipboard();
        setKitClipboard(clipboard);
    }
    void TearDown() override
    {
        setKitClipboard(previousClipboard);
        test::FilesTest::TearDown();
    }

    // Gives a copy, which stays usable when an action reloads the listing. The folder must be
    // loaded, as entries() is dereferenced unchecked. An unknown name fails the test but returns a
    // blank entry, and the test runs on.
    PaneSftpEntry entry(const QString& name) const
    {
        for (const PaneSftpEntry& e : *pane->folder().entries()) {
            if (e.name == name) {
                return e;
            }
        }
        ADD_FAILURE() << "no entry " << name.toStdString();
        return {};
    }
    // No toast reads as an empty string. A test that expects none has to dismiss the previous one
    // first, or it would read that.
    QString toast() const { return QmToasts::current() ? QmToasts::current()->accessibleName() : QString(); }
    template <typename W = QWidget>
    W* shown(const QString& name) const
    {
        return test::shownIn<W>(window.get(), name);
    }
    // A failed ASSERT leaves this helper but not the test that called it, so later steps still run
    // after a missing dialog.
    void answerName(const char* field, const QString& text, const char* ok) const
    {
        ASSERT_TRUE(test::answerField(window.get(), QString::fromLatin1(field), text, QString::fromLatin1(ok)));
    }
    // Answers the question that is open now; waiting for the button also covers an action that
    // hasn't asked yet.
    void confirm(bool yes) const
    {
        QmButton* b = shown<QmButton>(QString::fromLatin1(yes ? "confirm-ok" : "confirm-cancel"));
        ASSERT_NE(b, nullptr);
        b->activate();
    }
    // Gives a global position, since entryRect() is in viewport coordinates. Group headings have
    // no item and are skipped. The point is good until the rows move, so take it again after a
    // reload.
    QPoint rowCentre(const QString& name) const
    {
        const auto& rows = pane->list()->entries();
        for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
            if (!rows[i].isGroup && pane->list()->itemOf(rows[i]).name == name) {
                return pane->list()->viewport()->mapToGlobal(pane->list()->entryRect(i).center());
            }
        }
        ADD_FAILURE() << "no row " << name.toStdString();
        return {};
    }
    // Imitates a row drag without running a real one: the paths go newline-separated under the
    // pane's own MIME type. The enter event precedes the drop, as in a real drag, and sendEvent()
    // returns after delivery, so the data on the stack outlives both.
    void sendDrop(QWidget* target, QPoint local, const QStringList& paths) const
    {
        QMimeData data;
        data.setData(QString::fromLatin1(filesDragMimeType), paths.join(QLatin1Char('\n')).toUtf8());
        QDragEnterEvent enter(local, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent drop(QPointF(local), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
    }

    // Shared, so that the test can steer the drop source and read the clipboard while the pane and
    // the kit hold the same objects.
    std::shared_ptr<FakeFileDropSource> drops = std::make_shared<FakeFileDropSource>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<Clipboard> previousClipboard;
};

TEST_F(FilesActionsTest, MenusOfOneEntrySeveralAndFolders)
{
    const PaneSftpEntry file{.name = "a", .path = "/a"};
    const PaneSftpEntry folder{.name = "d", .path = "/d", .isDirectory = true};
    struct Case {
        std::vector<PaneSftpEntry> targets;
        QStringList values;
    };
    // "-" stands for a separator. Download appears for several entries as soon as one is a file.
    // Separators stay even where their group is empty, so two folders give a leading "-" and two
    // in a row; code that shows the menu has to expect that.
    for (const Case& c : {
             Case{{folder}, {"open", "edit_folder", "-", "rename", "move", "duplicate", "copy_path", "-", "perm", "owner", "-", "trash", "forever"}},
             Case{{file}, {"edit", "edit_with_folder", "download", "-", "rename", "move", "duplicate", "copy_path", "-", "perm", "owner", "-", "trash", "forever"}},
             Case{{folder, file, folder}, {"download", "-", "move", "-", "-", "trash", "forever"}},
             Case{{folder, folder}, {"-", "move", "-", "-", "trash", "forever"}},
         }) {
        EXPECT_EQ(FilesActions::contextMenuValues(c.targets), c.values);
    }
}

TEST_F(FilesActionsTest, TargetsFollowTheSelectionAndTheBarActsOnIt)
{
    // A second folder, so that a selection of folders alone can be made further down.
    host->addDir(QStringLiteral("/home/me/Mail"), MemorySftpBrowser::referenceTime());
    makePane();
    EXPECT_FALSE(pane->selectionBar()->isVisible());
    const QSet<QString> three{"/home/me/Logs", "/home/me/syslog", "/home/me/notes.txt"};
    pane->folder().select(three);
    // A row inside the selection stands for all of it, 3 entries here; a row outside stands for
    // itself, and asking doesn't change the selection.
    EXPECT_EQ(pane->folder().targetsOf(entry(QStringLiteral("syslog"))).size(), 3u);
    EXPECT_EQ(pane->folder().targetsOf(entry(QStringLiteral("big.bin"))).size(), 1u) << "an unselected row alone";
    EXPECT_EQ(pane->folder().selection(), three) << "a menu leaves the selection alone";
    // Drags follow the same rule as menus.
    EXPECT_EQ(pane->folder().dragPathsFor(entry(QStringLiteral("syslog"))).size(), 3);
    EXPECT_EQ(pane->folder().dragPathsFor(entry(QStringLiteral("big.bin"))), QStringList{"/home/me/big.bin"});
    ASSERT_TRUE(pane->selectionBar()->isVisible());
    EXPECT_EQ(pane->selectionBar()->accessibleName(), QStringLiteral("3 selected"));
    // The button is looked up once and read again after the selection changes: the bar updates it
    // in place. Its tap handler tells whether it can be used.
    auto* download = window->findChild<QmIconButton*>(QStringLiteral("files-selection-download"));
    EXPECT_TRUE(download->hasOnTap());

    pane->folder().select({"/home/me/Logs", "/home/me/Mail"});
    EXPECT_FALSE(download->hasOnTap()) << "only folders: nothing to download";
    window->findChild<QmIconButton*>(QStringLiteral("files-selection-clear"))->activate();
    EXPECT_TRUE(pane->folder().selection().isEmpty());
    EXPECT_FALSE(pane->selectionBar()->isVisible());

    // The bar's trash button acts on the selection.
    pane->folder().select({"/home/me/syslog"});
    // Moving to the trash asks nothing when it works, so the toast is the next thing to wait for.
    window->findChild<QmIconButton*>(QStringLiteral("files-selection-trash"))->activate();
    ASSERT_TRUE(waitUntil([&] { return toast() == QStringLiteral("“syslog” moved to the trash"); }));
}

TEST_F(FilesActionsTest, NewFolderNewFileAndRenameThatNeverReplaces)
{
    makePane();
    shown<QmIconButton>(QStringLiteral("files-new-folder"))->activate();
    answerName("entry-name", QStringLiteral("reports"), "entry-name-ok");
    // The listing is checked before the names are read, because the pane reloads after creating
    // the folder.
    ASSERT_TRUE(waitUntil([&] { return pane->folder().entries() && rowNames().contains(QStringLiteral("reports")); }));

    shown<QmIconButton>(QStringLiteral("files-new-file"))->activate();
    // The whole name goes into the name field and the extension stays empty. The new file is then
    // opened by itself, without " +folder".
    answerName("file-name", QStringLiteral("todo.md"), "file-name-ok");
    ASSERT_TRUE(waitUntil([&] { return opened.contains(QStringLiteral("/home/me/todo.md")); }));
    EXPECT_TRUE(rowNames().contains(QStringLiteral("todo.md")));

    // A new file over an existing name is refused by the browser and reported.
    auto again = pane->actions().newFile();
    answerName("file-name", QStringLiteral("todo.md"), "file-name-ok");
    // The refusal is reported before the task ends, so the toast can be read at once, without
    // polling.
    waitForTask(std::move(again));
    EXPECT_EQ(toast(), QStringLiteral("Already exists: /home/me/todo.md"));

    // The rename aims at a name that is taken. The toast alone wouldn't prove that the target
    // survived, so its bytes are read back from the host too.
    auto onto = pane->actions().rename(entry(QStringLiteral("notes.txt")));
    answerName("entry-name", QStringLiteral("syslog"), "entry-name-ok");
    waitForTask(std::move(onto));
    EXPECT_EQ(toast(), QStringLiteral("Already exists: /home/me/syslog"));
    EXPECT_EQ(waitForTask(host->download(QStringLiteral("/home/me/syslog"))), QByteArray("0123456789")) << "not replaced";

    auto renamed = pane->actions().rename(entry(QStringLiteral("notes.txt")));
    answerName("entry-name", QStringLiteral("notes-old.txt"), "entry-name-ok");
    waitForTask(std::move(renamed));
    // The rows show the new name after the reload, so they are read once the pane has settled.
    ASSERT_TRUE(settled());
    EXPECT_TRUE(rowNames().contains(QStringLiteral("notes-old.txt")));
    EXPECT_FALSE(rowNames().contains(QStringLiteral("notes.txt")));
}

TEST_F(FilesActionsTest, MovesSkipWhatIsThereAndCountOnlyWhatMoved)
{
    makePane();
    // The expected sentences come from the English catalogue, so its counting rules aren't
    // repeated here. The handle is kept in a variable because l10n refers into it.
    const auto catalogue = lookupAppLocalizations(AppLocale(QStringLiteral("en")));
    const AppLocalizations& l10n = *catalogue;
    // Clears what is on screen, so that the empty toast below says something about this move.
    QmToasts::dismiss();
    waitForTask(pane->actions().moveInto({QStringLiteral("/home/me/notes.txt")}, QStringLiteral("/home/me")));
    EXPECT_EQ(toast(), QString()) << "already there: no toast";

    // Logs now holds a syslog of its own: of the two entries moved next, notes.txt gets through
    // and syslog clashes.
    host->addFile(QStringLiteral("/home/me/Logs/syslog"), QStringLiteral("older"), MemorySftpBrowser::referenceTime());
    waitForTask(pane->actions().moveInto({QStringLiteral("/home/me/notes.txt"), QStringLiteral("/home/me/syslog")}, QStringLiteral("/home/me/Logs")));
    EXPECT_EQ(toast(), l10n.filesMoved(l10n.filesCount(1), QStringLiteral("/home/me/Logs"))) << "one of two moved";
    EXPECT_TRUE(waitForTask(host->stat(QStringLiteral("/home/me/Logs/notes.txt"))));
    EXPECT_TRUE(waitForTask(host->stat(QStringLiteral("/home/me/syslog")))) << "the clash stayed where it was";

    waitForTask(pane->actions().moveInto({QStringLiteral("/home/me/big.bin")}, QStringLiteral("/home/me/Logs")));
    // A move of one entry names it. The move before names a count even though one entry arrived,
    // because two were asked for.
    EXPECT_EQ(toast(), l10n.filesMoved(QStringLiteral("big.bin"), QStringLiteral("/home/me/Logs")));

    // Through the dialog: its folder comes back and the entry moves there.
    auto moving = pane->actions().moveTo({QStringLiteral("/home/me/syslog")});
    shown<QmInteractive>(QStringLiteral("move-dir-Logs"))->activate();
    // Waits until the dialog has walked into Logs; pressed earlier, the button would still stand
    // for the folder the dialog opened at.
    ASSERT_TRUE(waitUntil([&] { return window->findChild<QmTextField*>(QStringLiteral("move-path"))->text() == QStringLiteral("/home/me/Logs"); }));
    shown<QmButton>(QStringLiteral("move-here"))->activate();
    waitForTask(std::move(moving));
    // The syslog put into Logs earlier is still there. A clash in that very folder shows that the
    // dialog's answer reached the move.
    EXPECT_TRUE(toast().startsWith(QStringLiteral("Already exists: "))) << toast().toStdString();
}

TEST_F(FilesActionsTest, DuplicateCopyPathPermissionsAndOwner)
{
    makePane();
    waitForTask(pane->actions().duplicate(entry(QStringLiteral("notes.txt"))));
    // The mark goes between stem and extension, so the copy keeps its file type.
    EXPECT_EQ(toast(), QStringLiteral("Copy created: notes (copie).txt"));
    ASSERT_TRUE(settled());
    EXPECT_TRUE(rowNames().contains(QStringLiteral("notes (copie).txt")));

    waitForTask(pane->actions().copyPath(entry(QStringLiteral("syslog"))));
    EXPECT_EQ(clipboard->text, QStringLiteral("/home/me/syslog"));
    EXPECT_EQ(toast(), QStringLiteral("Path copied"));

    pane->list()->setSelected({QStringLiteral("/home/me/syslog")});
    auto perm = pane->actions().permissions(entry(QStringLiteral("syslog")));
    // Three digits make a whole mode, so the grid and the value applied follow at once. The host
    // is asked afterwards, since the toast alone would show what was requested, not what was set.
    test::retype(shown<QmTextField>(QStringLiteral("perm-octal")), QStringLiteral("750"));
    shown<QmButton>(QStringLiteral("perm-apply"))->activate();
    waitForTask(std::move(perm));
    EXPECT_EQ(toast(), QStringLiteral("Permissions applied: ") + FileModes::octalText(0750));
    EXPECT_EQ(waitForTask(host->stat(QStringLiteral("/home/me/syslog")))->mode, 0750u);

    auto own = pane->actions().owner(entry(QStringLiteral("syslog")));
    // Just the group is retyped; the owner field keeps the 1000 it opened with, which is why the
    // toast reads 1000:33.
    test::retype(shown<QmTextField>(QStringLiteral("owner-gid")), QStringLiteral("33"));
    shown<QmButton>(QStringLiteral("owner-apply"))->activate();
    waitForTask(std::move(own));
    EXPECT_EQ(toast(), QStringLiteral("Owner applied: 1000:33"));
    EXPECT_EQ(waitForTask(host->stat(QStringLiteral("/home/me/syslog")))->gid, 33u);

    // Nothing in either field: nothing is changed.
    QmToasts::dismiss();
    auto none = pane->actions().owner(entry(QStringLiteral("notes.txt")));
    // Retyping with an empty text just clears the field. With both ids missing, applying ends
    // without a toast.
    for (const char* key : {"owner-uid", "owner-gid"}) {
        test::retype(shown<QmTextField>(QString::fromLatin1(key)), QString());
    }
    shown<QmButton>(QStringLiteral("owner-apply"))->activate();
    waitForTask(std::move(none));
    EXPECT_EQ(toast(), QString());
}

TEST_F(FilesActionsTest, TrashFallsBackToDeletingForGoodAndCountsOnlyWhatWentIn)
{
    makePane();
    // One entry is named in the toast, several are counted.
    waitForTask(pane->actions().toTrash({entry(QStringLiteral("notes.txt"))}));
    EXPECT_EQ(toast(), QStringLiteral("“notes.txt” moved to the trash"));
    // entry() reads the current listing, so the pane has to settle before the next lookups.
    ASSERT_TRUE(settled());
    waitForTask(pane->actions().toTrash({entry(QStringLiteral("syslog")), entry(QStringLiteral("big.bin"))}));
    EXPECT_EQ(toast(), QStringLiteral("2 items moved to the trash"));
    ASSERT_TRUE(settled());

    // A trash folder the server cannot move into (a file stands in its place): the offer to
    // delete for good instead.
    host->addFile(QStringLiteral("/home/me/keep.txt"), QStringLiteral("k"), MemorySftpBrowser::referenceTime());
    host->addFile(QStringLiteral("/home/me/drop.txt"), QStringLiteral("d"), MemorySftpBrowser::referenceTime());
    // The trash is emptied entry by entry, then removed, to make room for a file of the same name.
    // Moving into that path fails from then on.
    for (const SftpEntry& e : waitForTask(host->list(QStringLiteral("/home/me/.quillmere/trash")))) {
        waitForTask(host->remove(e.path));
    }
    waitForTask(host->remove(QStringLiteral("/home/me/.quillmere/trash")));
    host->addFile(QStringLiteral("/home/me/.quillmere/trash"), QStringLiteral("not a folder"), MemorySftpBrowser::referenceTime());
    // The two files were put on the host directly, so the pane has to load again before entry()
    // can find them.
    waitForTask(pane->folder().load());
    QmToasts::dismiss();
    auto trashing = pane->actions().toTrash({entry(QStringLiteral("keep.txt")), entry(QStringLiteral("drop.txt"))});
    // The entries are asked about one at a time in the order given: this answer is for keep.txt,
    // the next for drop.txt. The wait in between keeps the second answer from going to the first
    // dialog.
    confirm(false);
    ASSERT_TRUE(waitUntil([&] { return routes().isEmpty(); }));
    confirm(true);
    waitForTask(std::move(trashing));
    EXPECT_TRUE(waitForTask(host->stat(QStringLiteral("/home/me/keep.txt")))) << "cancelled: kept";
    EXPECT_FALSE(waitForTask(host->stat(QStringLiteral("/home/me/drop.txt")))) << "confirmed: deleted for good";
    // Deleting for good doesn't count as trashing, so a run in which nothing reached the trash
    // shows no toast although drop.txt is gone.
    EXPECT_EQ(toast(), QString()) << "nothing reached the trash";
}

TEST_F(FilesActionsTest, DeleteForeverAsksAndLeavesWhatALinkPointsTo)
{
    // The link leads to a folder with a file in it, so a deletion that followed the link would be
    // noticed.
    host->addSymlink(QStringLiteral("/home/me/logs-link"), QStringLiteral("/home/me/Logs"));
    host->addFile(QStringLiteral("/home/me/Logs/today.log"), QStringLiteral("t"), MemorySftpBrowser::referenceTime());
    makePane();
    auto cancelled = pane->actions().deleteForever({entry(QStringLiteral("notes.txt"))});
    ASSERT_NE(shown<QWidget>(QStringLiteral("confirm-ok")), nullptr);
    confirm(false);
    waitForTask(std::move(cancelled));
    EXPECT_TRUE(waitForTask(host->stat(QStringLiteral("/home/me/notes.txt"))));

    // One question covers both entries, unlike the trash fallback, which asks for each.
    auto gone = pane->actions().deleteForever({entry(QStringLiteral("notes.txt")), entry(QStringLiteral("logs-link"))});
    confirm(true);
    waitForTask(std::move(gone));
    EXPECT_FALSE(waitForTask(host->stat(QStringLiteral("/home/me/notes.txt"))));
    EXPECT_FALSE(waitForTask(host->stat(QStringLiteral("/home/me/logs-link"), false)));
    // The file behind the link is the proof: it would be gone if deleting had walked through the
    // link into Logs.
    EXPECT_TRUE(waitForTask(host->stat(QStringLiteral("/home/me/Logs/today.log")))) << "the link went alone";
}

TEST_F(FilesActionsTest, ARemoteFileNameShowsAsWrittenInTheQuestion)
{
    // The same string names the file on the host, finds it in the listing and goes into the
    // question, so the comparison below is exact.
    const QString name = test::plantedName(QStringLiteral("notes"));
    host->addFile(QStringLiteral("/home/me/") + name, QStringLiteral("t"), MemorySftpBrowser::referenceTime());
    makePane();
    // entry() doesn't wait, so the listing must hold the name first.
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(pane->folder().entries()->begin(), pane->folder().entries()->end(), [&](const PaneSftpEntry& e) { return e.name == name; });
    }));
    auto asking = pane->actions().deleteForever({entry(name)});
    ASSERT_NE(shown<QWidget>(QStringLiteral("confirm-ok")), nullptr);
    QString question;
    // Reads what the labels draw, not what they were given: a QLabel left to itself may take a
    // text that looks like markup for rich text. The "|" keeps the texts of neighbouring labels
    // from running together.
    for (auto* label : shown<QWidget>(QStringLiteral("confirm-dialog"))->findChildren<QLabel*>()) {
        question += test::drawnText(label) + QLatin1Char('|');
    }
    EXPECT_TRUE(test::showsPlain(question));
    // Cancelling ends the task, which would otherwise still be waiting for its answer.
    confirm(false);
    waitForTask(std::move(asking));
}

TEST_F(FilesActionsTest, MenuValuesOpenFilesAndFoldersInTheEditor)
{
    makePane();
    waitForTask(pane->actions().runMenuValue(QStringLiteral("edit"), entry(QStringLiteral("syslog")), {}));
    waitForTask(pane->actions().runMenuValue(QStringLiteral("edit_with_folder"), entry(QStringLiteral("syslog")), {}));
    waitForTask(pane->actions().runMenuValue(QStringLiteral("edit_folder"), entry(QStringLiteral("Logs")), {}));
    // The three values in order: the file alone, the file with its folder, and the folder as a
    // tree through the other opener.
    EXPECT_EQ(opened, (QStringList{"/home/me/syslog", "/home/me/syslog +folder", "/home/me/Logs tree"}));
    // Opening a folder walks the pane into it and adds nothing to opened. It comes last because
    // entry() looks names up in the folder shown.
    waitForTask(pane->actions().runMenuValue(QStringLiteral("open"), entry(QStringLiteral("Logs")), {}));
    EXPECT_EQ(pane->folder().path(), QStringLiteral("/home/me/Logs"));
}

TEST_F(FilesActionsTest, RowsDraggedOntoFoldersAndCrumbsMoveThere)
{
    // One unfit path refuses the whole drag: "/srv/b" alone could go into "/srv/a", but "/srv/a"
    // can't go into itself.
    EXPECT_FALSE(FilesDragDrop::folderAccepts("/srv/a", {"/srv/a", "/srv/b"})) << "a folder into itself";
    EXPECT_FALSE(FilesDragDrop::folderAccepts("/srv/a/x", {"/srv/a"})) << "into something below it";
    EXPECT_TRUE(FilesDragDrop::folderAccepts("/srv/b", {"/srv/a"}));
    EXPECT_FALSE(FilesDragDrop::crumbAccepts("/srv/a/x", {"/srv/a"}));
    // A crumb takes entries that already sit directly in its folder. The move then skips them,
    // which is what the drop on the /home/me crumb below relies on.
    EXPECT_TRUE(FilesDragDrop::crumbAccepts("/srv", {"/srv/a"}));

    makePane();
    // With nothing selected, a dragged row travels alone.
    pane->list()->setSelected({});
    EXPECT_EQ(pane->folder().dragPathsFor(entry(QStringLiteral("syslog"))), QStringList{"/home/me/syslog"});

    // Dropped on the Logs row: moved into it.
    QWidget* viewport = pane->list()->viewport();
    // rowCentre() is global while a drop event carries the position inside its target, so the
    // point is mapped back.
    sendDrop(viewport, viewport->mapFromGlobal(rowCentre(QStringLiteral("Logs"))), {QStringLiteral("/home/me/syslog")});
    ASSERT_TRUE(waitUntil([&] { return waitForTask(host->stat(QStringLiteral("/home/me/Logs/syslog"))).has_value(); }));
    // The row has left the listing; the next drop starts from the reloaded pane.
    ASSERT_TRUE(settled());

    // Dropped on a crumb: moved there; onto its own folder's crumb: nothing moves.
    QWidget* crumb = shown<QWidget>(QStringLiteral("crumb-/home"));
    ASSERT_NE(crumb, nullptr);
    // The crumb itself is the target, so a point near its corner will do.
    sendDrop(crumb, QPoint(3, 3), {QStringLiteral("/home/me/notes.txt")});
    ASSERT_TRUE(waitUntil([&] { return waitForTask(host->stat(QStringLiteral("/home/notes.txt"))).has_value(); }));
    ASSERT_TRUE(settled());
    QmToasts::dismiss();
    sendDrop(shown<QWidget>(QStringLiteral("crumb-/home/me")), QPoint(3, 3), {QStringLiteral("/home/me/big.bin")});
    // Gives a wrongly started move the chance to begin; without this pass, finding nothing changed
    // would prove little.
    QCoreApplication::processEvents();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(waitForTask(host->stat(QStringLiteral("/home/me/big.bin"))));
    EXPECT_EQ(toast(), QString());
}

// The folder under a drag lights up with an eased fade of 160 ms, and the one it left fades out;
// with reduced motion both change at once.
TEST_F(FilesActionsTest, TheFolderUnderADragFadesInAndTheOneLeftFadesOut)
{
    // The second argument is reduced motion: off here so that the fades run, on for the last part.
    QmThemeHost::setScopedTheme(window.get(), test::kitTheme("graphite", false));
    makePane();
    const QString logs = QStringLiteral("/home/me/Logs");
    // A point 10 pixels above the bottom edge, below the last row as long as the rows don't fill
    // the view, so no folder is under it.
    const QPoint freeSpace = pane->list()->viewport()->mapToGlobal(QPoint(20, pane->list()->viewport()->height() - 10));
    drops->enter(freeSpace);
    EXPECT_EQ(pane->dragDrop().folderHighlight(logs), 0.0);

    drops->move(rowCentre(QStringLiteral("Logs")));
    // Looked up by object name right after the move, while the fade is running.
    const auto* in = pane->findChild<QVariantAnimation*>(QStringLiteral("files-folder-fade-in"));
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->duration(), 160);
    EXPECT_EQ(in->easingCurve().type(), QEasingCurve::OutCubic);
    EXPECT_EQ(in->endValue().toReal(), 1.0);
    // Read before the event loop has run again, so the fade can't have reached its end yet.
    EXPECT_LT(pane->dragDrop().folderHighlight(logs), 1.0) << "the row is not lit at once";
    ASSERT_TRUE(waitUntil([&] { return pane->dragDrop().folderHighlight(logs) == 1.0; }));

    drops->move(freeSpace);
    // Leaving the row starts an animation of its own, from lit down to 0, under another name.
    const auto* out = pane->findChild<QVariantAnimation*>(QStringLiteral("files-folder-fade-out"));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->duration(), 160);
    EXPECT_EQ(out->endValue().toReal(), 0.0);
    EXPECT_GT(pane->dragDrop().folderHighlight(logs), 0.0) << "the row left is not dark at once";
    ASSERT_TRUE(waitUntil([&] { return pane->dragDrop().folderHighlight(logs) == 0.0; }));

    QmThemeHost::setScopedTheme(window.get(), test::kitTheme("graphite", true));
    drops->move(rowCentre(QStringLiteral("Logs")));
    // No wait here on purpose: with reduced motion the value has to be final as soon as the move
    // returns.
    EXPECT_EQ(pane->dragDrop().folderHighlight(logs), 1.0);
    drops->move(freeSpace);
    EXPECT_EQ(pane->dragDrop().folderHighlight(logs), 0.0);
    // Ends the drag, so that no hover is left over when the fixture is taken down.
    drops->exit();
}

TEST_F(FilesActionsTest, DesktopDropsAskFirstUploadAndCountOnlyWhatFinished)
{
    QTemporaryDir local;
    // Writes a real file and gives its full path. The QFile closes as the helper returns, which
    // puts the bytes on disk before an upload reads them.
    const auto file = [&](const QString& name, const QByteArray& bytes) {
        QFile f(local.path() + QLatin1Char('/') + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    // Just "/" separates folders, so the backslash stays part of the name.
    EXPECT_EQ(FilesTransfers::droppedName(QStringLiteral("/tmp/a\\b.txt")), QStringLiteral("a\\b.txt"));
    makePane();
    const QPoint freeSpace = pane->list()->viewport()->mapToGlobal(QPoint(20, pane->list()->viewport()->height() - 10));

    drops->enter(freeSpace);
    EXPECT_TRUE(pane->dragDrop().dragging());
    EXPECT_TRUE(pane->dragDrop().dropHint()->isVisible());
    EXPECT_EQ(pane->dragDrop().dropHint()->property("text").toString(), QStringLiteral("Drop to upload into /home/me"));
    // Over a folder row the drop is bound for that folder; back on free space there is no drop
    // folder, and the files go into the folder shown.
    drops->move(rowCentre(QStringLiteral("Logs")));
    EXPECT_EQ(pane->dragDrop().dropFolder(), QStringLiteral("/home/me/Logs"));
    EXPECT_FALSE(pane->dragDrop().dropHint()->isVisible()) << "over a folder row the row is lit instead";
    drops->move(freeSpace);
    EXPECT_FALSE(pane->dragDrop().dropFolder());

    // Three files on free space, one clashing, overwrite off: two go, one is skipped.
    const QList<DroppedFile> three{{file("a.txt", "aa"), std::nullopt, std::nullopt},
                                   {file("syslog", "new"), std::nullopt, std::nullopt},
                                   {QStringLiteral("/virtual/b.txt"), 3, QByteArray("bbb")}};
    // The third file exists just as bytes: nothing lies at its path, and 3 is the length of "bbb".
    // Its content has to come from memory while the other two are read from disk.
    drops->drop(three, freeSpace);
    // The drag is over as soon as the files are dropped, even though the question is still open.
    EXPECT_FALSE(pane->dragDrop().dragging());
    auto* send = shown<QmButton>(QStringLiteral("drop-send"));
    ASSERT_NE(send, nullptr);
    send->activate();
    // The notice about skipped files is the last toast of this run. The host then shows both free
    // names uploaded and syslog with its old bytes.
    ASSERT_TRUE(waitUntil([&] { return toast() == QStringLiteral("1 file(s) already there, skipped."); }));
    EXPECT_EQ(waitForTask(host->download(QStringLiteral("/home/me/a.txt"))), QByteArray("aa"));
    EXPECT_EQ(waitForTask(host->download(QStringLiteral("/home/me/b.txt"))), QByteArray("bbb"));
    EXPECT_EQ(waitForTask(host->download(QStringLiteral("/home/me/syslog"))), QByteArray("0123456789"));

    // Onto the Logs row, overwriting: a file named like a folder fails, only the other counts.
    ASSERT_TRUE(settled());
    host->addDir(QStringLiteral("/home/me/Logs/old"), MemorySftpBrowser::referenceTime());
    // The row's place is worked out afresh, since the uploads added rows to the listing.
    drops->enter(rowCentre(QStringLiteral("Logs")));
    drops->drop({{file("old", "x"), std::nullopt, std::nullopt}, {file("c.txt", "c"), std::nullopt, std::nullopt}},
                rowCentre(QStringLiteral("Logs")));
    auto* overwrite = shown<QmSwitch>(QStringLiteral("drop-overwrite"));
    // The switch lets "old" go ahead in spite of the folder of that name. Its upload then fails on
    // the host, so the count stays at 1.
    overwrite->activate();
    shown<QmButton>(QStringLiteral("drop-send"))->activate();
    // Waits for the beginning of the sentence and compares the whole afterwards, so a wrong folder
    // shows up as a clear mismatch and not as a wait that runs out.
    ASSERT_TRUE(waitUntil([&] { return toast().startsWith(QStringLiteral("1 file uploaded")); }))
        << toast().toStdString();
    EXPECT_EQ(toast(), QStringLiteral("1 file uploaded into /home/me/Logs"));
    EXPECT_EQ(waitForTask(host->download(QStringLiteral("/home/me/Logs/c.txt"))), QByteArray("c"));

    // Cancelled: nothing goes.
    ASSERT_TRUE(settled());
    // The last dialog has to be gone before the next drag starts.
    ASSERT_TRUE(waitUntil([&] { return routes().isEmpty(); }));
    // The transfers footer took room at the bottom: free space is found again.
    const QPoint stillFree = pane->list()->viewport()->mapToGlobal(QPoint(20, pane->list()->viewport()->height() - 10));
    drops->enter(stillFree);
    EXPECT_TRUE(pane->dragDrop().dragging());
    drops->drop({{file("d.txt", "d"), std::nullopt, std::nullopt}}, stillFree);
    ASSERT_NE(shown<QmButton>(QStringLiteral("drop-send")), nullptr);
    // Closing the question is the cancel: the task ends without a choice and d.txt doesn't reach
    // the host.
    closeRoutes();
    QCoreApplication::processEvents();
    EXPECT_FALSE(waitForTask(host->stat(QStringLiteral("/home/me/d.txt"))));

    // Over the trash, which covers the listing, nothing is dropped.
    ASSERT_TRUE(waitUntil([&] { return routes().isEmpty(); }));
    // The same point started a drag a moment ago, so the trash view alone accounts for the
    // refusal.
    pane->setTrashShown(true);
    drops->enter(stillFree);
    EXPECT_FALSE(pane->dragDrop().dragging());
    drops->exit();
}

} // namespace
} // namespace qm
