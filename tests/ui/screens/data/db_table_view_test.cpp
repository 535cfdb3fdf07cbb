// The Data tab against a real MariaDB: paging, page sizes, sorting, the user's filter, cells
// edited in place, rows added, deleted and copied, and a table without a primary key; screenshots
// at three widths in two themes.

#include "ui/screens/data/db_table_view.h"

#include "db/db_session_impl.h"
#include "platform/clipboard.h"
#include "support/db_servers.h"
#include "support/screen_checks.h"
#include "ui/kit/fonts.h"
#include "ui/kit/kit_fixture.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_clipboard.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"
#include "ui/screens/data/db_grid.h"

#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>

namespace qm::test {
namespace {

// Empty text stands for both no toast and a hidden one, so the tests can poll this inside
// waitUntil without checking for null.
QString toastText()
{
    QWidget* toast = QmToasts::current();
    return toast != nullptr && toast->isVisible() ? toast->accessibleName() : QString();
}

// Each test gets its own server start, session and clipboard, so rows changed by one test do not
// show in the next.
class DbTableViewTest : public KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        QString error;
        ASSERT_TRUE(server.start(error)) << error.toStdString();
        // seq_1_to_100 is a virtual table of MariaDB's sequence engine, and USE gives it a
        // database to be resolved in. It yields ids 1 to 100 with names p001 to p100; the zero
        // padding makes text order equal number order. Every tenth note is NULL, ten in all.
        // `loose` has no primary key on purpose: the read-only test depends on it.
        ASSERT_TRUE(server.adminSql(QStringLiteral(
            "USE qm_data; CREATE TABLE qm_data.people (id INT PRIMARY KEY, name VARCHAR(40), note VARCHAR(40) NULL);"
            "INSERT INTO qm_data.people SELECT seq, CONCAT('p', LPAD(seq, 3, '0')), IF(seq % 10 = 0, NULL, 'x') FROM seq_1_to_100;"
            "CREATE TABLE qm_data.loose (a INT, b VARCHAR(10)); INSERT INTO qm_data.loose VALUES (1, 'one'), (2, 'two');")));
        session = std::make_shared<DbSessionImpl>(server.item(), &clientFor, DbTunnelOpener{});
        waitForTask(session->open());
        ASSERT_EQ(session->state(), DbSessionState::ready);
        // The fake is shared with the kit, so a test can read what was copied from
        // `clipboard->text`.
        clipboard = std::make_shared<FakeClipboard>();
        setKitClipboard(clipboard);
    }

    void TearDown() override
    {
        // A test that copied a row leaves a clear pending. It is run while the fake clipboard is
        // still installed; after the next line there would be none for it to act on.
        runPendingSecretClipboardClear();
        setKitClipboard(nullptr);
        KitTest::TearDown();
    }

    // Returns once the first page has been read. The window is the view's parent and so deletes
    // it; tests keep only a plain pointer.
    DbTableView* makeView(const QString& table, QSize size = {900, 480})
    {
        auto* view = new DbTableView(session, DbTableRef{QStringLiteral("qm_data"), table}, window.get());
        view->setGeometry(QRect(QPoint(0, 0), size));
        view->show();
        settle(view);
        return view;
    }

    // A view of the table made by `sql`, its page sorted by the key column k.
    DbTableView* makeKeyedView(const QString& sql, const QString& table)
    {
        EXPECT_TRUE(server.adminSql(sql)) << sql.toStdString();
        DbTableView* view = makeView(table);
        view->sortBy(QStringLiteral("k"));
        settle(view);
        return view;
    }

    // Call this after each action that starts a load, or the checks that follow read the old page.
    // The wait lasts at most ten seconds, and one round of events then delivers what the load has
    // queued. ASSERT_TRUE leaves only this function on a timeout, so the calling test goes on with
    // the failure recorded.
    void settle(DbTableView* view)
    {
        ASSERT_TRUE(waitUntil([&] { return !view->loading(); }, 10000));
        QCoreApplication::processEvents();
    }

    // The texts of one column over the loaded page, top to bottom, with NULL spelled out. A cell
    // holding the word NULL would look the same, so the test data avoids it.
    QStringList column(DbTableView* view, int c)
    {
        QStringList out;
        for (const auto& row : view->grid()->result()->rows) {
            out << dbValueText(row.at(std::size_t(c))).value_or(QStringLiteral("NULL"));
        }
        return out;
    }

    // Null when no button has that object name; the callers dereference the result directly, so a
    // renamed button crashes the test instead of failing it.
    QmIconButton* button(DbTableView* view, const char* key)
    {
        return view->findChild<QmIconButton*>(QString::fromLatin1(key));
    }

    // Double-clicks the cell, types `text` over its value and presses Enter.
    void typeIntoCell(DbGrid* grid, int row, int column, const QString& text)
    {
        // An editor closed by an earlier call may still be waiting for its deferred deletion,
        // which processEvents does not always carry out. Left alive, it could be the one findChild
        // returns below, since both have the same name, and the typing would go to a dead editor.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The cell's rectangle is in viewport coordinates, so the cell has to be scrolled into
        // view for the click to hit it.
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->visualRect(grid->model()->index(row, column)).center());
        QCoreApplication::processEvents();
        auto* editor = grid->findChild<QLineEdit*>(QStringLiteral("db-cell-editor"));
        ASSERT_NE(editor, nullptr);
        // The editor opens with the cell's value; selecting it makes the first key replace it
        // instead of adding to it.
        editor->selectAll();
        QTest::keyClicks(editor, text);
        // Enter only starts the save. Callers wait for the toast before they look at the server or
        // the grid.
        QTest::keyClick(editor, Qt::Key_Return);
    }

    // Asks the server directly, past the view, so a test sees what was really stored. Several rows
    // come back as one string with a newline between them.
    QString fetch(const QString& sql)
    {
        QString out;
        EXPECT_TRUE(server.adminSql(sql, &out));
        return out;
    }

    DbServer server{DbEngine::mariadb};
    std::shared_ptr<DbSessionImpl> session;
    std::shared_ptr<FakeClipboard> clipboard;
};

TEST_F(DbTableViewTest, PagesSortsAndFilters)
{
    DbTableView* view = makeView(QStringLiteral("people"));
    ASSERT_EQ(view->errorText(), std::nullopt);
    EXPECT_EQ(view->rangeText(), QStringLiteral("1 to 100"));
    // A full page of 100 leaves Next enabled although the table ends exactly there.
    EXPECT_TRUE(button(view, "data-next")->isSurfaceEnabled());
    EXPECT_FALSE(button(view, "data-prev")->isSurfaceEnabled());
    // The second page starts at offset 100 and is empty: the range reads "0", Next goes off and
    // Prev is the way back.
    view->nextPage();
    settle(view);
    EXPECT_EQ(view->offset(), 100);
    EXPECT_EQ(view->rangeText(), QStringLiteral("0"));
    EXPECT_FALSE(button(view, "data-next")->isSurfaceEnabled());
    EXPECT_TRUE(button(view, "data-prev")->isSurfaceEnabled());
    // A new page size starts over at the first row; offset 100 would lie past the data again.
    view->setPageSize(50);
    settle(view);
    EXPECT_EQ(view->offset(), 0);
    EXPECT_EQ(view->rangeText(), QStringLiteral("1 to 50"));

    view->sortBy(QStringLiteral("name"));
    settle(view);
    EXPECT_EQ(column(view, 1).first(), QStringLiteral("p001"));
    // Moves off the first page so that the return to offset 0 can be seen when the sort changes.
    view->nextPage();
    settle(view);
    // Sorting by the column already sorted by reverses the direction, so p100 comes first where
    // p001 did.
    view->sortBy(QStringLiteral("name"));
    settle(view);
    EXPECT_FALSE(view->ascending());
    EXPECT_EQ(view->offset(), 0);
    EXPECT_EQ(column(view, 1).first(), QStringLiteral("p100"));

    // A filter of blanks counts as none: it is stored as empty and the page is full again.
    view->applyFilter(QStringLiteral("   "));
    settle(view);
    EXPECT_EQ(view->appliedFilter(), QString());
    EXPECT_EQ(view->grid()->result()->rows.size(), 50u);
    // Ids 10, 20 and so on to 100 have a NULL note, which makes ten rows. The spaces around the
    // condition do no harm.
    view->applyFilter(QStringLiteral("  note IS NULL "));
    settle(view);
    EXPECT_EQ(view->rangeText(), QStringLiteral("1 to 10"));
    // 1054 is the server's code for an unknown column. The message leads with it and the grid is
    // hidden, so old rows are not taken for the filter's result.
    view->applyFilter(QStringLiteral("nosuch = 1"));
    settle(view);
    ASSERT_TRUE(view->errorText().has_value());
    EXPECT_TRUE(view->errorText()->startsWith(QStringLiteral("1054: "))) << view->errorText()->toStdString();
    EXPECT_FALSE(view->grid()->isVisible());
    // Clearing the filter must also clear the error and bring the grid back.
    view->applyFilter(QString());
    settle(view);
    EXPECT_EQ(view->errorText(), std::nullopt);
    EXPECT_TRUE(view->grid()->isVisible());
}

TEST_F(DbTableViewTest, EditsCellsByKeyAndSaysWhenTheRowIsGone)
{
    DbTableView* view = makeView(QStringLiteral("people"));
    DbGrid* grid = view->grid();
    const auto editCell = [&](int row, int column, const QString& text) { typeIntoCell(grid, row, column, text); };
    // Row 1 is id 2, as the page comes in id order. The apostrophe would end a quoted SQL text
    // early if it were pasted in unescaped, so this value shows that it travels as data.
    editCell(1, 2, QStringLiteral("O'Brien"));
    ASSERT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("Cell saved"); }));
    EXPECT_EQ(fetch(QStringLiteral("SELECT note FROM qm_data.people WHERE id = 2")), QStringLiteral("O'Brien"));
    EXPECT_EQ(column(view, 2).at(1), QStringLiteral("O'Brien"));

    // The row is deleted behind the view's back while the grid still shows it at index 2. The
    // update then finds no row with id 3, which must be reported and not taken for a success.
    ASSERT_TRUE(server.adminSql(QStringLiteral("DELETE FROM qm_data.people WHERE id = 3")));
    editCell(2, 2, QStringLiteral("late"));
    ASSERT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("That row is no longer there; the table was read again."); }));
    // After the second read id 4 has moved up to index 2, where id 3 was.
    settle(view);
    EXPECT_EQ(column(view, 0).at(2), QStringLiteral("4")) << "the page was read again";
}

TEST_F(DbTableViewTest, DeletesAfterAskingAddsThroughTheFormAndCopies)
{
    DbTableView* view = makeView(QStringLiteral("people"));
    view->deleteRow(0);
    ASSERT_TRUE(waitUntil([&] { return !routes().isEmpty(); }));
    // Closing the dialog without pressing its button counts as a no, so the count stays at 100.
    closeRoutes();
    EXPECT_EQ(fetch(QStringLiteral("SELECT COUNT(*) FROM qm_data.people")), QStringLiteral("100")) << "cancelled: nothing sent";

    view->deleteRow(0);
    ASSERT_TRUE(waitUntil([&] { return !routes().isEmpty(); }));
    QmButton* confirm = nullptr;
    // The dialog's buttons may turn up later than its route, so the search itself is repeated
    // until one named Delete is found.
    ASSERT_TRUE(waitUntil([&] {
        for (QmButton* b : routes().front()->findChildren<QmButton*>()) {
            if (b->accessibleName() == QStringLiteral("Delete")) {
                confirm = b;
            }
        }
        return confirm != nullptr;
    }));
    confirm->activate();
    ASSERT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("Row deleted"); }));
    EXPECT_EQ(fetch(QStringLiteral("SELECT COUNT(*) FROM qm_data.people WHERE id = 1")), QStringLiteral("0"));

    view->addRow();
    // Waits for the form and not just for a route, because the delete dialog's route may still be
    // closing.
    ASSERT_TRUE(waitUntil([&] { return !routes().isEmpty() && routes().front()->findChild<DbNewRowForm*>() != nullptr; }));
    auto* form = routes().front()->findChild<DbNewRowForm*>();
    QTest::keyClicks(form->findChild<QmTextField*>(QStringLiteral("data-new-id"))->editor(), QStringLiteral("500"));
    QTest::keyClicks(form->findChild<QmTextField*>(QStringLiteral("data-new-name"))->editor(), QStringLiteral("added"));
    form->save();
    ASSERT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("Row added"); }));
    // IFNULL tells a NULL note from an empty one: had the untouched field been sent as empty text,
    // the result would be "added/".
    EXPECT_EQ(fetch(QStringLiteral("SELECT CONCAT(name, '/', IFNULL(note, 'NULL')) FROM qm_data.people WHERE id = 500")),
              QStringLiteral("added/NULL"));

    // The checks below need the page as it is after the new row, so the reload has to finish
    // first.
    settle(view);
    const int tenth = 8; // id 10 after id 1 went: its note is NULL
    ASSERT_EQ(column(view, 0).at(tenth), QStringLiteral("10"));
    view->copyRow(tenth);
    ASSERT_TRUE(waitUntil([&] { return clipboard->text.has_value(); }));
    // The NULL note is an empty last field, hence the tab at the end.
    EXPECT_EQ(*clipboard->text, QStringLiteral("10\tp010\t"));
    EXPECT_EQ(pendingSecretClipboardClearCount(), 1) << "the copied row is cleared in 30 s, as the toast says";
}

// What is tapped in the grid reaches the view: a header sorts the page, a row is selected (and
// may be deleted) until it is tapped again, and a row's secondary tap opens its menu on it.
TEST_F(DbTableViewTest, TheGridsTapsSortSelectAndOpenTheRowMenu)
{
    DbTableView* view = makeView(QStringLiteral("people"));
    DbGrid* grid = view->grid();
    QHeaderView* header = grid->horizontalHeader();
    // Section 1 is `name`. Ten pixels in from its left edge lands inside the section, away from
    // the border where a press could start a resize.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(1) + 10, header->height() / 2));
    settle(view);
    EXPECT_EQ(view->sortColumn(), std::optional<QString>(QStringLiteral("name")));
    EXPECT_EQ(grid->sortColumn(), view->sortColumn()) << "the grid shows the sort";

    // Taps the first cell of the row, which is enough to select the whole row.
    const auto tap = [&](Qt::MouseButton which, int row) {
        QTest::mouseClick(grid->viewport(), which, Qt::NoModifier, grid->visualRect(grid->model()->index(row, 0)).center());
    };
    EXPECT_FALSE(button(view, "data-delete-row")->isSurfaceEnabled());
    // The view and the grid each report a selection, and both are checked because they have to
    // agree. The delete button follows it: enabled with a row selected, off again after the second
    // tap.
    tap(Qt::LeftButton, 1);
    EXPECT_EQ(view->selectedRow(), std::optional<int>(1));
    EXPECT_EQ(grid->selectedRow(), std::optional<int>(1));
    EXPECT_TRUE(button(view, "data-delete-row")->isSurfaceEnabled());
    tap(Qt::LeftButton, 1);
    EXPECT_EQ(view->selectedRow(), std::nullopt);
    EXPECT_EQ(grid->selectedRow(), std::nullopt);
    EXPECT_FALSE(button(view, "data-delete-row")->isSurfaceEnabled());

    // The secondary tap selects row 2 as well, so the menu's actions and the highlighted row are
    // the same one.
    tap(Qt::RightButton, 2);
    EXPECT_TRUE(waitUntil([&] { return !routes().isEmpty(); }));
    EXPECT_EQ(view->selectedRow(), std::optional<int>(2));
    closeRoutes();
}

TEST_F(DbTableViewTest, ATableWithoutAPrimaryKeyIsReadOnly)
{
    DbTableView* view = makeView(QStringLiteral("loose"));
    // Without a key no single row can be addressed, and everything below follows from this empty
    // list: the banner, the disabled buttons and the cells that do not open.
    EXPECT_TRUE(view->primaryKey().isEmpty());
    auto* banner = view->findChild<QmBanner*>(QStringLiteral("data-read-only"));
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_FALSE(button(view, "data-add-row")->isSurfaceEnabled());
    EXPECT_FALSE(button(view, "data-delete-row")->isSurfaceEnabled());
    EXPECT_EQ(button(view, "data-add-row")->toolTip(), QStringLiteral("No primary key: read only"));
    DbGrid* grid = view->grid();
    // The double-click that opens an editor in a table with a key must do nothing here.
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->visualRect(grid->model()->index(0, 1)).center());
    EXPECT_EQ(grid->editingCell(), std::nullopt);
}

TEST_F(DbTableViewTest, BinaryAndBitCellsAreEditedAsTheyAreShownAndAFloatKeySaysWhyItIsReadOnly)
{
    // X'C328' is not valid UTF-8, because C3 announces a second byte that 28 cannot be. b'101' is
    // 5. Both blob keys begin with a zero byte, so a key cut off at the first zero would match
    // neither row.
    ASSERT_TRUE(server.adminSql(QStringLiteral(
        "CREATE TABLE qm_data.blobs (k VARBINARY(4) PRIMARY KEY, b BLOB, bits BIT(8));"
        "INSERT INTO qm_data.blobs VALUES (X'00FF', X'C328', b'101'), (X'00FE', X'00', b'0');"
        "CREATE TABLE qm_data.floats (k FLOAT PRIMARY KEY, note TEXT); INSERT INTO qm_data.floats VALUES (1.1, 'x');")));
    DbTableView* view = makeView(QStringLiteral("blobs"));
    view->sortBy(QStringLiteral("k"));
    settle(view);
    // Bytes that are not UTF-8 as the mariadb client prints them, a bit value as its number.
    EXPECT_EQ(column(view, 0), (QStringList{QStringLiteral("0x00FE"), QStringLiteral("0x00FF")}));
    EXPECT_EQ(column(view, 1), (QStringList{QStringLiteral("0x00"), QStringLiteral("0xC328")}));
    EXPECT_EQ(column(view, 2), (QStringList{QStringLiteral("0"), QStringLiteral("5")}));
    // The bit cell counts as a number to the grid, not as bytes.
    EXPECT_TRUE(DbGrid::isNumber(view->grid()->result()->rows[0][2]));

    DbGrid* grid = view->grid();
    const auto editCell = [&](int row, int column, const QString& text) { typeIntoCell(grid, row, column, text); };
    // One edit of row 1, the toast it must bring and the value the server must hold afterwards.
    struct Case {
        int column;
        QString typed;
        QString toast;
        QString stored; // as the mariadb client prints it
        // An expression that gives printable text: HEX for the bytes, and + 0 to turn a bit value
        // into a number.
        const char* printed;
    };
    // The cases build on each other and cannot be reordered. A refused text leaves the value
    // before it in place: "not hex" leaves C328, and "five" leaves the original 5. Then 6 is
    // stored, and b'11' makes 3, which must still be there after the key has changed.
    for (const Case& c : std::vector<Case>{
             {1, QStringLiteral("not hex"), QStringLiteral("Binary values are written in hex: 0x followed by pairs of digits."),
              QStringLiteral("C328"), "HEX(b)"},
             {1, QStringLiteral("0x00ff10"), QStringLiteral("Cell saved"), QStringLiteral("00FF10"), "HEX(b)"},
             {2, QStringLiteral("five"), QStringLiteral("Bit values are written as a number or as b'0101'."), QStringLiteral("5"), "bits + 0"},
             {2, QStringLiteral("6"), QStringLiteral("Cell saved"), QStringLiteral("6"), "bits + 0"},
             {2, QStringLiteral("b'11'"), QStringLiteral("Cell saved"), QStringLiteral("3"), "bits + 0"},
             // The key itself: the row is then found by its new bytes.
             {0, QStringLiteral("0x0A"), QStringLiteral("Cell saved"), QStringLiteral("3"), "bits + 0"},
         }) {
        // "Cell saved" occurs several times. Without this, the toast of the last case could
        // satisfy the wait before the new edit is done.
        QmToasts::dismiss();
        editCell(1, c.column, c.typed);
        ASSERT_TRUE(waitUntil([&] { return toastText() == c.toast; })) << c.typed.toStdString() << ": " << toastText().toStdString();
        // The last case changes the key from 00FF to 0A, so both are accepted. Only one of them
        // exists at a time, and the query returns a single row.
        EXPECT_EQ(fetch(QStringLiteral("SELECT %1 FROM qm_data.blobs WHERE k IN (X'00FF', X'0A')").arg(QString::fromLatin1(c.printed))),
                  c.stored)
            << c.typed.toStdString();
    }
    QmToasts::dismiss();
    // A further edit after the key has changed: it reaches the row only if the view now addresses
    // it by 0A and no longer by 00FF. The other row keeps its 0.
    editCell(1, 2, QStringLiteral("7"));
    ASSERT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("Cell saved"); }));
    EXPECT_EQ(fetch(QStringLiteral("SELECT bits + 0 FROM qm_data.blobs WHERE k = X'0A'")), QStringLiteral("7"));
    EXPECT_EQ(fetch(QStringLiteral("SELECT bits + 0 FROM qm_data.blobs WHERE k = X'00FE'")), QStringLiteral("0"));

    // A FLOAT holds 1.1 as roughly 1.10000002, so a comparison with 1.1 misses the row. The view
    // therefore reports no key at all, although the table declares one.
    DbTableView* floats = makeView(QStringLiteral("floats"));
    EXPECT_TRUE(floats->primaryKey().isEmpty());
    auto* banner = floats->findChild<QmBanner*>(QStringLiteral("data-read-only"));
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->messageView()->text(),
              QStringLiteral("Its key is a floating-point column, which cannot pick out one row exactly: read only"));
    // The disabled button gives the same reason as the banner, not the general text for a missing
    // key.
    EXPECT_EQ(button(floats, "data-add-row")->toolTip(), banner->messageView()->text());
    QTest::mouseDClick(floats->grid()->viewport(), Qt::LeftButton, Qt::NoModifier,
                       floats->grid()->visualRect(floats->grid()->model()->index(0, 1)).center());
    EXPECT_EQ(floats->grid()->editingCell(), std::nullopt);
}

// Keys that the server would round if they went as decimals: each edit and delete reaches its own
// row, and an edit the server took reaches the grid's model, whose views are told.
TEST_F(DbTableViewTest, ADoubleKeyEditsAndDeletesItsOwnRowAndTheModelIsTold)
{
    // Written as a decimal with a limited number of places, 1e-300 and -1e-300 both become 0 and
    // would hit the row 'zero' instead of their own.
    DbTableView* view = makeKeyedView(QStringLiteral("CREATE TABLE qm_data.doubles (k DOUBLE PRIMARY KEY, note VARCHAR(20));"
                                                     "INSERT INTO qm_data.doubles VALUES (0, 'zero'), (1e-300, 'tiny'), "
                                                     "(-1e-300, 'negative'), (1e308, 'huge');"),
                                      QStringLiteral("doubles"));
    ASSERT_EQ(column(view, 0), (QStringList{QStringLiteral("-1e-300"), QStringLiteral("0"), QStringLiteral("1e-300"), QStringLiteral("1e308")}));
    DbGrid* grid = view->grid();
    // Attached after the page has loaded, so it records only what the edits cause.
    QSignalSpy changed(grid->model(), &QAbstractItemModel::dataChanged);
    // The notes in key order, so the position of a changed text tells which row was written.
    const auto notes = [&] { return fetch(QStringLiteral("SELECT note FROM qm_data.doubles ORDER BY k")).split(QLatin1Char('\n')); };

    typeIntoCell(grid, 2, 1, QStringLiteral("edited"));
    ASSERT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("Cell saved"); }));
    EXPECT_EQ(notes(), (QStringList{QStringLiteral("negative"), QStringLiteral("zero"), QStringLiteral("edited"), QStringLiteral("huge")}));
    // Other signals may come too, so one match is enough. Both corners must be cell (2, 1), which
    // means exactly the written cell was announced.
    const bool told = std::any_of(changed.begin(), changed.end(), [&](const QList<QVariant>& signal) {
        return signal[0].toModelIndex() == grid->model()->index(2, 1) && signal[1].toModelIndex() == grid->model()->index(2, 1);
    });
    EXPECT_TRUE(told) << "the written cell reached the model";
    EXPECT_EQ(grid->model()->index(2, 1).data(Qt::DisplayRole), QStringLiteral("edited"));

    QmToasts::dismiss();
    // Row 3 has the key 1e308, the other extreme: far too large for a decimal column's range.
    typeIntoCell(grid, 3, 1, QStringLiteral("edited too"));
    ASSERT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("Cell saved"); }));
    EXPECT_EQ(notes(), (QStringList{QStringLiteral("negative"), QStringLiteral("zero"), QStringLiteral("edited"), QStringLiteral("edited too")}));

    view->deleteRow(2);
    QmButton* confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QmButton* b : routes().isEmpty() ? QList<QmButton*>() : routes().front()->findChildren<QmButton*>()) {
            if (b->accessibleName() == QStringLiteral("Delete")) {
                confirm = b;
            }
        }
        return confirm != nullptr;
    }));
    confirm->activate();
    ASSERT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("Row deleted"); }));
    // Only the 1e-300 row has gone; 'zero' and 'negative', its nearest neighbours, are still
    // there.
    EXPECT_EQ(notes(), (QStringList{QStringLiteral("negative"), QStringLiteral("zero"), QStringLiteral("edited too")}));
}

// A key typed here that the server stored otherwise (rounded to the column's scale) is not sent.
TEST_F(DbTableViewTest, AKeyTheServerStoredOtherwiseIsNotSent)
{
    DbTableView* view = makeKeyedView(QStringLiteral("CREATE TABLE qm_data.prices (k DECIMAL(5,2) PRIMARY KEY, note VARCHAR(20));"
                                                     "INSERT INTO qm_data.prices VALUES (1.00, 'one'), (2.00, 'two');"),
                                      QStringLiteral("prices"));
    DbGrid* grid = view->grid();
    // The column keeps two decimals, so 1.004 is stored as 1.00 and the server's row does not
    // change. The view goes on holding the typed 1.004 as the row's key.
    typeIntoCell(grid, 0, 0, QStringLiteral("1.004"));
    ASSERT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("Cell saved"); }));
    EXPECT_EQ(column(view, 0).at(0), QStringLiteral("1.004")) << "shown as typed until the next load";
    const QString before = fetch(QStringLiteral("SELECT CONCAT(k, ':', note) FROM qm_data.prices ORDER BY k"));
    EXPECT_EQ(before, QStringLiteral("1.00:one\n2.00:two"));

    QmToasts::dismiss();
    // An update by 1.004 would find no row. The view has to notice this itself and say so, and the
    // comparison with `before` confirms that the table is untouched.
    typeIntoCell(grid, 0, 1, QStringLiteral("changed"));
    ASSERT_TRUE(waitUntil([&] {
        return toastText() == QStringLiteral("This row's key cannot be matched exactly, so nothing was sent. Refresh the table and try again.");
    }));
    EXPECT_EQ(fetch(QStringLiteral("SELECT CONCAT(k, ':', note) FROM qm_data.prices ORDER BY k")), before);
    view->deleteRow(0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(routes().isEmpty()) << "no question for a delete that cannot be sent";

    // Reading the page again replaces 1.004 with the stored 1.00, after which the same edit goes
    // through.
    view->reload(false);
    settle(view);
    QmToasts::dismiss();
    typeIntoCell(grid, 0, 1, QStringLiteral("changed"));
    ASSERT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("Cell saved"); }));
    EXPECT_EQ(fetch(QStringLiteral("SELECT CONCAT(k, ':', note) FROM qm_data.prices ORDER BY k")), QStringLiteral("1.00:changed\n2.00:two"));
}

TEST_F(DbTableViewTest, SortingKeepsTheColumnWidths)
{
    DbTableView* view = makeView(QStringLiteral("people"));
    // The widths as measured on the first load, while every name was four characters long.
    const std::vector<double> measured = view->grid()->columnWidths();
    // Makes one name far wider than its column, so that any new measurement would give other
    // widths.
    ASSERT_TRUE(server.adminSql(QStringLiteral("UPDATE qm_data.people SET name = REPEAT('w', 40) WHERE id = 100")));
    view->sortBy(QStringLiteral("id"));
    settle(view);
    // The second sort by id turns it to descending and brings id 100 to the top. The check that
    // follows makes sure the long name is really on the page, without which equal widths would
    // prove nothing.
    view->sortBy(QStringLiteral("id"));
    settle(view);
    ASSERT_EQ(dbValueText(view->grid()->result()->rows[0][1]), QString(40, QLatin1Char('w')));
    EXPECT_EQ(view->grid()->columnWidths(), measured) << "the headers stay under the pointer";
    // Unlike a sort, a reload may change the widths, and the long name now counts.
    view->reload(false);
    settle(view);
    EXPECT_NE(view->grid()->columnWidths(), measured) << "a plain reload measures again";
}

// Writes six images, three widths in two themes, to a folder under the working directory. They are
// not compared with anything; what can fail here is the layout check on each pass.
TEST_F(DbTableViewTest, Screenshots)
{
    registerShippedFonts();
    const QDir out(QDir::current().filePath(QStringLiteral("db_table_screenshots")));
    ASSERT_TRUE(QDir().mkpath(out.path()));
    for (const char* theme : {"graphite", "papier"}) {
        for (const auto& [label, width] : std::vector<std::pair<QString, int>>{
                 {QStringLiteral("wide"), 1200}, {QStringLiteral("medium"), 820}, {QStringLiteral("narrow"), 390}}) {
            // Each pass makes a new window, and the view must be made after it, as makeView takes
            // the current window for its parent.
            makeWindow(kitTheme(theme), {width, 420});
            window->setAutoFillBackground(true);
            DbTableView* view = makeView(QStringLiteral("people"), {width, 420});
            view->grid()->setFocus();
            grabTo(window.get(), out.filePath(QStringLiteral("db_table_%1_%2.png").arg(label, QString::fromLatin1(theme))));
            // The filter field and the Next button must lie wholly inside the window, at 390
            // pixels too, where they are the first to be pushed out.
            EXPECT_TRUE(fullyInside(view->findChild<QmTextField*>(QStringLiteral("data-where")), window.get()));
            EXPECT_TRUE(fullyInside(button(view, "data-next"), window.get())) << label.toStdString();
        }
    }
}

} // namespace
} // namespace qm::test
