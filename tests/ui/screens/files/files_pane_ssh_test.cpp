// The files pane over the real pane adapter on the real sshd fixture: start in the home folder,
// walk into a folder, filter, show hidden files, sort, follow a reveal request and use the trash;
// then every entry action through its dialog, drags and a desktop drop.
#include "dialog_answers.h"
#include "files/engine_sftp_browser.h"
#include "ui/kit/qm_interactive.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_toasts.h"
#include "support/fake_terminal_session.h"
#include "support/sftp_host_fixture.h"
#include "support/wait.h"
#include "ui/kit/kit_fixture.h"
#include "ui/screens/files/files_pane.h"
#include "ui/screens/files/trash_view.h"
#include "ui/kit/qm_dense_list.h"
#include "ui/state/nav_state.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>

namespace qm {
namespace {

using test::waitForTask;
using test::waitUntil;

// Downloads land in memory instead of a save dialog.
class SshTestLocalFiles : public LocalFiles {
public:
    QCoro::Task<std::vector<LocalPickedFile>> pick() override
    {
        // Hands the picks out once: the exchange leaves the list empty, so a second call gives no
        // files.
        const std::vector<LocalPickedFile> picked = std::exchange(picks, {});
        co_return picked;
    }
    std::vector<LocalPickedFile> picks;
    // Keeps the bytes under the suggested name and reports success; a second save under the same
    // name replaces the first.
    QCoro::Task<bool> save(QString name, QByteArray bytes) override
    {
        saved[name] = bytes;
        co_return true;
    }
    std::map<QString, QByteArray> saved;
};

class FilesPaneSshTest : public test::SftpHostFixture {
protected:
    FilesPaneSshTest() : SftpHostFixture(QStringLiteral("files-pane")) {}

    void SetUp() override
    {
        SftpHostFixture::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(560, 480);
        // The tests compare toast texts word for word, so the language is fixed to English before
        // any pane exists.
        installL10nScope(window.get(), lookupAppLocalizations(AppLocale(QStringLiteral("en"))));
        QmThemeHost::setScopedTheme(window.get(), test::kitTheme());
        window->show();
        // Has no overrides. A test that needs some replaces this container before it builds its
        // pane, since the pane is given a reference to it.
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{});
    }
    void TearDown() override
    {
        // The current toast is reached through static calls and not through the window, so it is
        // cleared here to keep one test's message out of the next.
        QmToasts::dismiss();
        // Deleted ahead of its parent window and of the container it refers to. The QPointer
        // clears itself, so nothing is left dangling.
        delete pane;
        window.reset();
        container.reset();
        SftpHostFixture::TearDown();
    }
    // The pane over the host's browser with `local` for this computer's files, at `folder`.
    bool showPaneIn(std::shared_ptr<LocalFiles> local, const QString& folder)
    {
        auto adapter = std::make_unique<EngineSftpBrowser>(std::static_pointer_cast<SftpBrowser>(browser), std::move(local));
        pane = new FilesPane(*container, std::make_shared<test::FakeTerminalSession>(), std::move(adapter), window.get());
        pane->setGeometry(0, 0, 560, 480);
        pane->show();
        // The pane begins by loading the home folder. That load is waited out before moving on,
        // and a timeout gives false so that the caller's ASSERT ends the test.
        if (!settled()) {
            return false;
        }
        waitForTask(pane->folder().go(folder));
        return true;
    }
    bool settled()
    {
        // The limit is far more generous than a local host would need, because each listing here
        // goes through a real server. Any state other than loading ends the wait, errors included.
        return waitUntil([&] { return pane->listing() != FilesPane::Listing::loading; }, 15000);
    }
    QStringList rowNames() const
    {
        QStringList names;
        for (const auto& e : pane->list()->entries()) {
            if (!e.isGroup) {
                names.append(pane->list()->itemOf(e).name);
            }
        }
        return names;
    }

    std::unique_ptr<QWidget> window;
    std::unique_ptr<providers::ProviderContainer> container;
    QPointer<FilesPane> pane;
};

TEST_F(FilesPaneSshTest, BrowsesARealHost)
{
    sh(QStringLiteral("cd '%1' && mkdir -p app/logs && printf 0123456789 > app/syslog && printf x > app/notes.txt && "
                      "printf y > app/.env && printf zz > app/logs/today.log")
           .arg(root));
    auto adapter = std::make_unique<EngineSftpBrowser>(std::static_pointer_cast<SftpBrowser>(browser));
    pane = new FilesPane(*container, std::make_shared<test::FakeTerminalSession>(), std::move(adapter), window.get());
    pane->setGeometry(0, 0, 560, 480);
    pane->show();
    ASSERT_TRUE(settled());
    EXPECT_EQ(pane->folder().path(), sshd.homeDir());
    EXPECT_EQ(pane->listing(), FilesPane::Listing::list) << pane->errorText().toStdString();

    waitForTask(pane->folder().go(at("app")));
    // The .env file exists on the host but stays out of the rows until hidden files are turned on.
    EXPECT_EQ(rowNames(), (QStringList{"logs", "notes.txt", "syslog"}));
    pane->setShowHidden(true);
    EXPECT_EQ(rowNames(), (QStringList{".env", "logs", "notes.txt", "syslog"}));
    // The leading space and the capitals are deliberate: " LOG" must still match logs and syslog,
    // which shows that the filter trims its text and ignores case.
    pane->setFilterText(QStringLiteral(" LOG"));
    EXPECT_EQ(rowNames(), (QStringList{"logs", "syslog"}));
    pane->setFilterText(QString());
    pane->setSort(QStringLiteral("size"), false);
    // Largest first puts syslog (10 bytes) ahead of notes.txt (1 byte). Only these two are
    // compared, so the place of the folder and of .env does not matter.
    EXPECT_LT(rowNames().indexOf(QStringLiteral("syslog")), rowNames().indexOf(QStringLiteral("notes.txt")));
    pane->setSort(QStringLiteral("name"), true);

    // Goes through the navigation state and not through the pane, so it passes only if the pane
    // follows that state by itself.
    container->notifier(navProvider).revealInFiles(at("app/logs/today.log"));
    // Both conditions are needed. The listing was already in the list state for the app folder, so
    // the state alone would pass before the pane had moved.
    ASSERT_TRUE(waitUntil([&] { return pane->folder().path() == at("app/logs") && pane->listing() == FilesPane::Listing::list; }, 15000));
    EXPECT_EQ(pane->folder().selection(), QSet<QString>{at("app/logs/today.log")});

    // Calls the browser directly, past the pane's own actions, which is why an explicit load
    // follows. The folder held just this one file, so it then lists as empty.
    waitForTask(pane->folder().browser().trash(at("app/logs/today.log")));
    waitForTask(pane->folder().load());
    EXPECT_EQ(pane->listing(), FilesPane::Listing::empty);
    // The count is polled, since the load that was just awaited need not have brought it up to
    // date.
    ASSERT_TRUE(waitUntil([&] { return pane->folder().trashCount() >= 1; }, 15000));
    pane->setTrashShown(true);
    ASSERT_TRUE(waitUntil([&] { return pane->trashView()->body() == TrashView::Body::list; }, 15000));
    waitForTask(pane->trashView()->restoreItem(pane->trashView()->items()->front()));
    ASSERT_TRUE(settled());
    EXPECT_EQ(rowNames(), QStringList{"today.log"}) << "the restore reloaded the listing";
}

// A file uploaded with the header's button is listed once its transfer ends, without a Refresh.
TEST_F(FilesPaneSshTest, AnUploadFromTheHeaderShowsInTheListing)
{
    sh(QStringLiteral("mkdir -p '%1/work'").arg(root));
    container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{});
    auto local = std::make_shared<SshTestLocalFiles>();
    local->picks.push_back(LocalPickedFile{QStringLiteral("uploaded.txt"), QByteArray("data")});
    ASSERT_TRUE(showPaneIn(local, at("work")));
    auto* upload = window->findChild<QmInteractive*>(QStringLiteral("files-upload"));
    ASSERT_NE(upload, nullptr);
    // The button gives back no task to wait on, so the test polls the rows. It never calls load
    // itself, so the new row can only come from the pane refreshing its listing.
    upload->activate();
    EXPECT_TRUE(waitUntil([&] { return rowNames().contains(QStringLiteral("uploaded.txt")); }, 15000));
    EXPECT_EQ(sh(QStringLiteral("cat '%1'").arg(at("work/uploaded.txt"))).stdoutText, QStringLiteral("data"));
}

// Runs as one long scenario in which later steps use what earlier ones left behind: renamed.txt is
// dragged into dest, dest is then deleted, and the restored clash.txt is the file the desktop drop
// collides with. Moving or removing a step can break those after it.
TEST_F(FilesPaneSshTest, ActsOnARealHostThroughItsDialogs)
{
    sh(QStringLiteral("cd '%1' && mkdir -p work/dest/inner && printf hello > work/notes.txt && printf 0123 > work/run.sh && "
                      "printf old > work/clash.txt && chmod 644 work/run.sh")
           .arg(root));
    auto drops = std::make_shared<FakeFileDropSource>();
    // Replaces the container from SetUp so that the pane gets the fake drop source. This has to
    // happen before the pane is built.
    container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
        filesFileDropProvider.overrideWithValue(std::static_pointer_cast<FileDropSource>(drops))});
    auto local = std::make_shared<SshTestLocalFiles>();
    ASSERT_TRUE(showPaneIn(local, at("work")));
    // Reads the pane's loaded entries and not the host, so a step that changed the folder must let
    // the listing settle before the next lookup. A missing name records a failure and yields a
    // blank entry, as a lambda that returns a value cannot use ASSERT.
    const auto entry = [&](const QString& name) {
        for (const PaneSftpEntry& e : *pane->folder().entries()) {
            if (e.name == name) {
                return e;
            }
        }
        ADD_FAILURE() << "no entry " << name.toStdString();
        return PaneSftpEntry{};
    };
    // Gives an empty string when no toast is up, so comparisons fail cleanly instead of reading
    // through null.
    const auto toast = [] { return QmToasts::current() ? QmToasts::current()->accessibleName() : QString(); };
    // Asks the host's own shell, so the checks do not depend on what the pane believes. The output
    // is trimmed because echo ends it with a newline.
    const auto exists = [&](const QString& p) {
        return sh(QStringLiteral("test -e '%1' && echo y || echo n").arg(p)).stdoutText.trimmed() == QStringLiteral("y");
    };
    QWidget* w = window.get();

    // Create a folder and a file.
    auto folder = pane->actions().newFolder();
    // The pattern for each dialog below: start the action and keep its task, answer the dialog,
    // then wait for the task. Waiting first would hang, since the task cannot finish until the
    // dialog is answered.
    ASSERT_TRUE(test::answerField(w, "entry-name", "made", "entry-name-ok"));
    waitForTask(std::move(folder));
    EXPECT_TRUE(exists(at("work/made")));
    auto file = pane->actions().newFile();
    ASSERT_TRUE(test::answerField(w, "file-name", "fresh.txt", "file-name-ok"));
    waitForTask(std::move(file));
    EXPECT_TRUE(exists(at("work/fresh.txt")));
    // The rename below looks fresh.txt up in the listing, so the reload has to be over first.
    ASSERT_TRUE(settled());

    // Rename: onto another entry refused, else done.
    auto clash = pane->actions().rename(entry("fresh.txt"));
    ASSERT_TRUE(test::answerField(w, "entry-name", "clash.txt", "entry-name-ok"));
    waitForTask(std::move(clash));
    EXPECT_EQ(toast(), QStringLiteral("Already exists: ") + at("work/clash.txt"));
    // The toast alone would not prove that the target survived, so its content is read back as
    // well. The source must also still be there, because the next rename uses it.
    EXPECT_EQ(sh(QStringLiteral("cat '%1'").arg(at("work/clash.txt"))).stdoutText.trimmed(), QStringLiteral("old"));
    auto renamed = pane->actions().rename(entry("fresh.txt"));
    ASSERT_TRUE(test::answerField(w, "entry-name", "renamed.txt", "entry-name-ok"));
    waitForTask(std::move(renamed));
    EXPECT_TRUE(exists(at("work/renamed.txt")));
    ASSERT_TRUE(settled());

    // Duplicate, move by the dialog and by a drag onto a folder row.
    waitForTask(pane->actions().duplicate(entry("notes.txt")));
    // The suffix goes before the extension, and it reads "copie" although the window's texts are
    // English.
    EXPECT_TRUE(exists(at("work/notes (copie).txt")));
    ASSERT_TRUE(settled());
    auto moving = pane->actions().moveTo({at("work/notes (copie).txt")});
    ASSERT_TRUE(test::press(w, "move-dir-dest"));
    // Entering a folder in the dialog takes a trip to the host. Until the path field shows dest,
    // move-here would act on the folder that was open before.
    ASSERT_TRUE(waitUntil([&] {
        auto* f = test::shownIn<QmTextField>(w, "move-path");
        return f && f->text() == at("work/dest");
    }, 15000));
    ASSERT_TRUE(test::press(w, "move-here"));
    waitForTask(std::move(moving));
    EXPECT_TRUE(exists(at("work/dest/notes (copie).txt")));
    ASSERT_TRUE(settled());
    // Finds the row by name, because its position depends on the sort order and on the files made
    // above. The rectangle's centre is used as a viewport position, which is why both events go to
    // the viewport.
    const auto& rows = pane->list()->entries();
    QPoint destRow;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        if (!rows[i].isGroup && pane->list()->itemOf(rows[i]).name == QStringLiteral("dest")) {
            destRow = pane->list()->entryRect(i).center();
        }
    }
    QMimeData data;
    // The payload is the path of the dragged entry as UTF-8, under the pane's own drag type and
    // not as a URL list.
    data.setData(QString::fromLatin1(filesDragMimeType), at("work/renamed.txt").toUtf8());
    // The enter event comes first, as it does in a real drag, and both carry the same data and
    // position. They are sent directly, so no mouse or window system drag is involved.
    QDragEnterEvent enter(destRow, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pane->list()->viewport(), &enter);
    QDropEvent drop(QPointF(destRow), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pane->list()->viewport(), &drop);
    // The drop starts the move without handing back a task, so the host is polled until the file
    // arrives.
    ASSERT_TRUE(waitUntil([&] { return exists(at("work/dest/renamed.txt")); }, 15000));
    ASSERT_TRUE(settled());

    // Download, then permissions by the grid and by the octal field, then the owner.
    waitForTask(pane->transfers().download({entry("notes.txt"), entry("dest")}));
    EXPECT_EQ(local->saved.size(), 1u) << "folders are skipped";
    EXPECT_EQ(local->saved[QStringLiteral("notes.txt")], QByteArray("hello"));
    auto grid = pane->actions().permissions(entry("run.sh"));
    // The file starts at 644 (rw-r--r--). Ticking execute for the owner adds 100, which gives 744.
    ASSERT_TRUE(test::press(w, "perm-u-x"));
    ASSERT_TRUE(test::press(w, "perm-apply"));
    waitForTask(std::move(grid));
    EXPECT_EQ(sh(QStringLiteral("stat -c %a '%1'").arg(at("work/run.sh"))).stdoutText.trimmed(), QStringLiteral("744"));
    ASSERT_TRUE(settled());
    auto octal = pane->actions().permissions(entry("run.sh"));
    ASSERT_TRUE(test::answerField(w, "perm-octal", "750", "perm-apply"));
    waitForTask(std::move(octal));
    EXPECT_EQ(sh(QStringLiteral("stat -c %a '%1'").arg(at("work/run.sh"))).stdoutText.trimmed(), QStringLiteral("750"));
    ASSERT_TRUE(settled());
    // Holds the ids as "uid:gid". With "1000:1000", section(':', 1) returns the part after the
    // colon, "1000".
    const QString ids = sh(QStringLiteral("stat -c %u:%g '%1'").arg(at("work/run.sh"))).stdoutText.trimmed();
    auto owner = pane->actions().owner(entry("run.sh"));
    // Types the group the file already has, so an ordinary account is allowed to apply it. The
    // user id is left alone and must come from the entry.
    ASSERT_TRUE(test::answerField(w, "owner-gid", ids.section(QLatin1Char(':'), 1), "owner-apply"));
    waitForTask(std::move(owner));
    // Listed entries carry the owner ids: the dialog starts from them.
    EXPECT_EQ(toast(), QStringLiteral("Owner applied: ") + ids);
    EXPECT_EQ(sh(QStringLiteral("stat -c %u:%g '%1'").arg(at("work/run.sh"))).stdoutText.trimmed(), ids);
    ASSERT_TRUE(settled());

    // Trash, restore, delete for good.
    waitForTask(pane->actions().toTrash({entry("clash.txt")}));
    EXPECT_EQ(toast(), QStringLiteral("“clash.txt” moved to the trash"));
    EXPECT_FALSE(exists(at("work/clash.txt")));
    pane->setTrashShown(true);
    // The view is tested for null first, as it may not exist until the trash has been shown.
    ASSERT_TRUE(waitUntil([&] { return pane->trashView() && pane->trashView()->body() == TrashView::Body::list; }, 15000));
    // Takes the front item, which has to be clash.txt. The desktop drop at the end needs that file
    // back in the folder with its old content.
    waitForTask(pane->trashView()->restoreItem(pane->trashView()->items()->front()));
    EXPECT_TRUE(exists(at("work/clash.txt")));
    pane->setTrashShown(false);
    ASSERT_TRUE(settled());
    // By now dest holds the inner folder and the two files moved into it, so this also covers
    // deleting a folder that is not empty.
    auto gone = pane->actions().deleteForever({entry("dest")});
    ASSERT_TRUE(test::press(w, "confirm-ok"));
    waitForTask(std::move(gone));
    EXPECT_FALSE(exists(at("work/dest")));
    ASSERT_TRUE(settled());

    // Three desktop files, one clashing: asked, two sent, one skipped.
    QTemporaryDir desk;
    QList<DroppedFile> files;
    // Each file holds "new " and its own name, so what arrives can be told apart from the "old"
    // already in clash.txt. The QFile closes at the end of each pass, which puts the bytes on disk
    // before the drop.
    for (const char* name : {"a.txt", "clash.txt", "b.txt"}) {
        QFile f(desk.path() + QLatin1Char('/') + QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("new ") + name);
        files.append(DroppedFile{f.fileName(), std::nullopt, std::nullopt});
    }
    // A point 10 pixels in and 6 above the bottom edge lies below the few rows left, so the drop
    // is meant for the open folder and not for the made folder's row. The drop source is given
    // global coordinates, hence the mapping.
    const QPoint free = pane->list()->viewport()->mapToGlobal(QPoint(10, pane->list()->viewport()->height() - 6));
    drops->enter(free);
    drops->drop(files, free);
    auto* send = test::shownIn<QmButton>(w, "drop-send");
    ASSERT_NE(send, nullptr);
    // Sending is possible straight away, with no choice made for the clashing file; left like
    // that, it is skipped.
    EXPECT_TRUE(send->isEnabledButton());
    send->activate();
    // The summary toast marks the end of the batch: three dropped, two sent, one skipped. The
    // contents are read only after it.
    ASSERT_TRUE(waitUntil([&] { return toast() == QStringLiteral("1 file(s) already there, skipped."); }, 15000));
    EXPECT_EQ(sh(QStringLiteral("cat '%1'").arg(at("work/a.txt"))).stdoutText, QStringLiteral("new a.txt"));
    EXPECT_EQ(sh(QStringLiteral("cat '%1'").arg(at("work/b.txt"))).stdoutText, QStringLiteral("new b.txt"));
    EXPECT_EQ(sh(QStringLiteral("cat '%1'").arg(at("work/clash.txt"))).stdoutText, QStringLiteral("old"));
}

} // namespace
} // namespace qm
