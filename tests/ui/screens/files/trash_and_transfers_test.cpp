// The transfers footer over the pane adapter's transfer list, and the trash view over the
// in-memory host's trash.
#include "files_fixture.h"

#include "ui/kit/format.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_toasts.h"
#include "ui/screens/files/transfers_footer.h"
#include "ui/screens/files/trash_view.h"

#include <QLabel>

namespace qm {
namespace {

using test::waitForTask;
using test::waitUntil;

// Two views are checked here: a footer fed with made-up transfers through the adapter, and a trash
// view working on the host's trash. The footer tests set the list and read the rows at once, with
// no wait. The trash tests use either the pane's own view or a separate one on the same browser,
// whose trashChanged signal they count. Deleting for good and emptying ask first, so those tests
// hold on to the task, press a dialog button and only then wait for the task to end.
SftpTransfer transfer(int n, quint64 done, quint64 total, std::optional<QString> error = std::nullopt)
{
    return {QStringLiteral("t%1").arg(n), QStringLiteral("file%1.bin").arg(n), SftpTransferDirection::download, total,
            done, std::move(error)};
}

class TransfersFooterTest : public test::FilesTest {};

TEST_F(TransfersFooterTest, ShowsTheNewestFourNewestOnTop)
{
    makePane();
    TransfersFooter* footer = pane->footer();
    EXPECT_FALSE(footer->isVisible()) << "no transfer: no footer";
    std::vector<SftpTransfer> list;
    for (int i = 0; i < 5; ++i) {
        list.push_back(transfer(i, 10, 10));
    }
    // The list runs from oldest to newest, t0 to t4. The footer takes the last four and turns them
    // round, so t0 drops out.
    adapter_->transfers().set(list);
    EXPECT_TRUE(footer->isVisible());
    QStringList ids;
    for (TransferRow* row : footer->rows()) {
        ids.append(row->transfer().id);
    }
    EXPECT_EQ(ids, (QStringList{"t4", "t3", "t2", "t1"}));
}

TEST_F(TransfersFooterTest, RowsShowProgressSizesAndCancelOnlyWhileRunning)
{
    makePane();
    adapter_->transfers().set({transfer(0, 2048, 10000), transfer(1, 10, 10), transfer(2, 0, 0)});
    const QList<TransferRow*> rows = pane->footer()->rows();
    ASSERT_EQ(rows.size(), 3);
    // Rows are in reverse order of the list, so transfer 0 is the last of the three rows.
    TransferRow* running = rows[2];
    EXPECT_DOUBLE_EQ(TransferRow::fractionOf(running->transfer()), 0.2048);
    EXPECT_EQ(running->statusText(), humanSize(2048) + QStringLiteral(" / ") + humanSize(10000));
    EXPECT_TRUE(running->cancelButton()->isVisibleTo(running));
    EXPECT_FALSE(rows[1]->cancelButton()->isVisibleTo(rows[1])) << "complete";
    EXPECT_DOUBLE_EQ(rows[1]->shownFraction(), 1.0);
    // With a total of 0 the fraction is defined as 0.0, which avoids dividing by zero.
    EXPECT_DOUBLE_EQ(TransferRow::fractionOf(rows[0]->transfer()), 0.0) << "no total";

    running->cancelButton()->activate();
    // The rows are fetched again because cancelling may rebuild them; the old pointers should not
    // be used after it.
    const QList<TransferRow*> after = pane->footer()->rows();
    ASSERT_EQ(after.size(), 3);
    TransferRow* cancelled = after[2];
    EXPECT_EQ(cancelled->statusText(), QStringLiteral("cancelled"));
    EXPECT_EQ(cancelled->barColor(), qm(cancelled).colors.danger);
    EXPECT_FALSE(cancelled->cancelButton()->isVisibleTo(cancelled));
}

class TrashViewTest : public test::FilesTest {
protected:
    // Leaves two entries in the trash, a file and a folder with content. Needs a pane, since the
    // trashing goes through its browser.
    void fillTrash()
    {
        host->addDir(QStringLiteral("/home/me/old"));
        host->addFile(QStringLiteral("/home/me/old/a.txt"), QByteArray(3000, 'a'), MemorySftpBrowser::referenceTime());
        waitForTask(pane->folder().browser().trash(QStringLiteral("/home/me/notes.txt")));
        waitForTask(pane->folder().browser().trash(QStringLiteral("/home/me/old")));
    }
    // Shows the trash in the pane and waits until it has loaded. EXPECT is used because ASSERT
    // cannot be used in a function that returns a value; on a timeout the view is still returned.
    TrashView* open()
    {
        pane->setTrashShown(true);
        TrashView* view = pane->trashView();
        EXPECT_TRUE(waitUntil([&] { return view->body() != TrashView::Body::loading; }));
        return view;
    }
    // Null while no such button exists, which lets the tests poll it until the dialog has opened.
    QmButton* dialogButton(const char* name) { return window->findChild<QmButton*>(QString::fromLatin1(name)); }
    QString toast() const { return QmToasts::current() ? QmToasts::current()->accessibleName() : QString(); }
};

TEST_F(TrashViewTest, AnEmptyTrashHasNoCountAndNoEmptyAction)
{
    makePane();
    TrashView* view = open();
    EXPECT_EQ(view->body(), TrashView::Body::empty);
    EXPECT_FALSE(view->emptyButton()->hasOnTap());
    EXPECT_TRUE(view->countLabel()->text().isEmpty());
    window->findChild<QmIconButton*>(QStringLiteral("trash-back"))->activate();
    ASSERT_TRUE(waitUntil([&] { return !pane->trashShown(); }));
}

TEST_F(TrashViewTest, ListsItemsAndHidesTheDeletedColumnWhenNarrow)
{
    makePane();
    fillTrash();
    TrashView* view = open();
    ASSERT_EQ(view->body(), TrashView::Body::list);
    EXPECT_EQ(view->countLabel()->text(), QStringLiteral("2 in the trash"));
    EXPECT_TRUE(view->emptyButton()->hasOnTap());
    ASSERT_EQ(view->items()->size(), 2u);
    // The button names are built from the item's id, so ids have to be unique within the trash for
    // a lookup to reach the right row.
    for (const TrashItem& item : *view->items()) {
        EXPECT_NE(window->findChild<QWidget*>(QStringLiteral("trash-restore-") + item.id), nullptr);
        EXPECT_NE(window->findChild<QWidget*>(QStringLiteral("trash-forever-") + item.id), nullptr);
    }
    // Folders and links count in the total even though their size cell is empty.
    TrashItem file{.id = QStringLiteral("1-a"), .size = 100};
    TrashItem folder{.id = QStringLiteral("2-b"), .size = 4096, .kind = TrashKind::directory};
    TrashItem link{.id = QStringLiteral("3-c"), .size = 7, .kind = TrashKind::symlink};
    // 100 + 4096 + 7 = 4203: a folder adds its own recorded size.
    EXPECT_EQ(TrashView::totalSize({file, folder, link}), 4203u);

    const auto columns = [&](int width) {
        view->list()->setFixedWidth(width);
        QCoreApplication::processEvents();
        return view->list()->visibleColumns();
    };
    EXPECT_EQ(columns(440), (QList<int>{0, 1, 2, 3}));
    // Only index 2 goes, and the last column stays. The switch lies above 400 and no higher than
    // 440.
    EXPECT_EQ(columns(400), (QList<int>{0, 1, 3}));
}

TEST_F(TrashViewTest, OnlyRestoreAndEmptyTellThePaneToReload)
{
    makePane();
    fillTrash();
    int changed = 0;
    // A separate view on the pane's browser, so its signal can be counted apart from the pane's
    // own trash view.
    auto view = std::make_unique<TrashView>(pane->folder().sharedBrowser(), window.get());
    QObject::connect(view.get(), &TrashView::trashChanged, view.get(), [&] { ++changed; });
    view->setGeometry(0, 0, 520, 400);
    view->show();
    ASSERT_TRUE(waitUntil([&] { return view->body() == TrashView::Body::list; }));
    // A copy, because deleting reloads the view and replaces the list that items() points to.
    const std::vector<TrashItem> items = *view->items();

    // Deleting one for good: confirmed, the list reloads, the pane does not.
    auto forever = view->deleteItem(items[0]);
    ASSERT_TRUE(waitUntil([&] { return dialogButton("confirm-ok") != nullptr; }));
    dialogButton("confirm-ok")->activate();
    waitForTask(std::move(forever));
    // The reload may finish after the delete task, so the new size is polled.
    ASSERT_TRUE(waitUntil([&] { return view->items() && view->items()->size() == 1; }));
    EXPECT_EQ(changed, 0);

    // A cancelled confirmation changes nothing.
    auto cancelled = view->emptyAll();
    ASSERT_TRUE(waitUntil([&] { return dialogButton("confirm-cancel") != nullptr; }));
    dialogButton("confirm-cancel")->activate();
    waitForTask(std::move(cancelled));
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(view->items()->size(), 1u);

    // Restoring asks for no confirmation, so the task can be waited for directly.
    waitForTask(view->restoreItem(view->items()->front()));
    EXPECT_EQ(changed, 1);
    ASSERT_TRUE(waitUntil([&] { return view->body() == TrashView::Body::empty; }));

    waitForTask(pane->folder().browser().trash(QStringLiteral("/home/me/syslog")));
    // The file was trashed behind the view's back; without this load the view would still be in
    // its empty state.
    waitForTask(view->load());
    auto empty = view->emptyAll();
    ASSERT_TRUE(waitUntil([&] { return dialogButton("confirm-ok") != nullptr; }));
    dialogButton("confirm-ok")->activate();
    waitForTask(std::move(empty));
    // One signal from the restore and one from the emptying; the deletion and the cancelled dialog
    // added none.
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(view->body(), TrashView::Body::empty);
}

TEST_F(TrashViewTest, AFailedRestoreKeepsTheListAndCallsNothingBack)
{
    makePane();
    fillTrash();
    int changed = 0;
    auto view = std::make_unique<TrashView>(pane->folder().sharedBrowser(), window.get());
    QObject::connect(view.get(), &TrashView::trashChanged, view.get(), [&] { ++changed; });
    ASSERT_TRUE(waitUntil([&] { return view->body() == TrashView::Body::list; }));
    TrashItem ghost = view->items()->front();
    // A real item with an id the host does not know, so the restore is refused while everything
    // else about the item is valid.
    ghost.id = QStringLiteral("nope");
    waitForTask(view->restoreItem(ghost));
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(view->items()->size(), 2u);
    EXPECT_EQ(toast(), QStringLiteral("Not in the trash: nope"));

    // The toast names where the entry went, or says that its origin was unknown.
    TrashItem known = view->items()->front();
    waitForTask(view->restoreItem(known));
    EXPECT_EQ(toast(), QStringLiteral("Restored to ") + *known.originalPath);
    // Waits for the reload so that front() is the entry that is left and not the one just
    // restored.
    ASSERT_TRUE(waitUntil([&] { return view->items() && view->items()->size() == 1; }));
    TrashItem unknown = view->items()->front();
    // Only this copy loses its path. The id is still one the host knows, so the restore succeeds
    // and just the wording of the toast changes.
    unknown.originalPath.reset();
    waitForTask(view->restoreItem(unknown));
    EXPECT_EQ(toast(), QStringLiteral("Unknown origin: restored to the home directory"));
    // The two restores that worked each sent the signal; the refused one did not.
    EXPECT_EQ(changed, 2);
}

} // namespace
} // namespace qm
