// The result grid: widths measured from the first rows, the last column filling the view, cell
// texts, the cell editor's keys and what it reports, selection, sorting, the row menu and the
// empty texts; screenshots at three widths in two themes.

#include "ui/screens/data/db_grid.h"

#include "support/screen_checks.h"
#include "ui/kit/fonts.h"
#include "ui/kit/kit_fixture.h"
#include "ui/kit/qm_button.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace qm::test {
namespace {

// Rows are taken as given: one with fewer values than there are columns is not padded, and several
// cases pass such a row on purpose. The result is shared, so a test that keeps its pointer can
// look at the same rows the grid works on.
std::shared_ptr<DbResult> resultOf(QStringList columns, std::vector<std::vector<DbValue>> rows)
{
    auto result = std::make_shared<DbResult>();
    result->columns = std::move(columns);
    result->rows = std::move(rows);
    return result;
}

// Fixture for the cases that need a live grid in the window of KitTest. Edits reported by a grid
// from makeGrid pile up in one list in the order they arrive, so a test can compare the whole
// sequence and notice a report too many as well as one missing.
class DbGridTest : public KitTest {
protected:
    // One cellEdited report. An empty optional stands for NULL and an optional holding an empty
    // string for the empty text; the defaulted comparison keeps these two apart, which the editor
    // tests depend on.
    struct Edit {
        int row;
        QString column;
        std::optional<QString> value;
        bool operator==(const Edit&) const = default;
    };

    // The window is the grid's parent and so owns it. The grid is also the context object of the
    // connection, which therefore ends with the grid. Events are processed before returning so
    // that the layout has settled when a test asks for cell rectangles or column widths.
    DbGrid* makeGrid(std::shared_ptr<DbResult> result, bool editable, QSize size = {600, 300})
    {
        auto* grid = new DbGrid(window.get());
        grid->setAccessibleName(QStringLiteral("rows"));
        grid->setGeometry(QRect(QPoint(0, 0), size));
        grid->setResult(std::move(result));
        grid->setEditable(editable);
        QObject::connect(grid, &DbGrid::cellEdited, grid, [this](int row, const QString& column, const std::optional<QString>& value) {
            edits.push_back(Edit{row, column, value});
        });
        grid->show();
        QCoreApplication::processEvents();
        return grid;
    }

    // The point is in viewport coordinates, as visualRect gives them, so mouse events that use it
    // must be sent to the viewport and not to the grid itself.
    QPoint cellCentre(DbGrid* grid, int row, int column)
    {
        return grid->visualRect(grid->model()->index(row, column)).center();
    }

    // Double-clicks the cell and looks the editor up by its object name; the result is null when
    // no editor opened. Since the lookup is by name alone, a closed editor still waiting for
    // deletion could be found in place of the new one, hence the flush of deferred deletions
    // first.
    QLineEdit* openEditor(DbGrid* grid, int row, int column)
    {
        // Editors closed before are only left for deletion.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(grid, row, column));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return grid->findChild<QLineEdit*>(QStringLiteral("db-cell-editor"));
    }

    // Filled by the connection made in makeGrid. A test with several phases clears it between
    // them, otherwise the earlier reports would show up in the next comparison.
    std::vector<Edit> edits;
};

// The expected widths follow 7.4 per character plus 20, held between 72 and 340. Four characters
// give 49.6 and are raised to 72, ten give 94, and 500 would give 3720 and are cut to 340.
// measureWidths is static, so no window or fixture is needed.
TEST(DbGridWidths, MeasuredFromTheNameAndTheFirstSixtyRows)
{
    // 61 rows is one more than is measured. The long text at index 0 lies inside the measured part
    // and widens the column; in the second set it sits at index 60, the 61st row, and must have no
    // effect.
    std::vector<std::vector<DbValue>> long61(61, {DbValue(QStringLiteral("x"))});
    long61[0][0] = DbValue(QString(500, QLatin1Char('a')));
    std::vector<std::vector<DbValue>> late(61, {DbValue(QStringLiteral("x"))});
    late[60][0] = DbValue(QString(500, QLatin1Char('a')));
    struct Case {
        const char* name;
        std::shared_ptr<DbResult> result;
        double width;
    };
    const std::vector<Case> cases = {
        {"short name and values", resultOf({QStringLiteral("id")}, {{DbValue(QStringLiteral("abcd"))}}), 72},
        {"only nulls", resultOf({QStringLiteral("n")}, {{DbValue()}, {DbValue()}}), 72},
        {"ten characters", resultOf({QStringLiteral("label")}, {{DbValue(QStringLiteral("0123456789"))}}), 10 * 7.4 + 20},
        {"a long first value", resultOf({QStringLiteral("t")}, long61), 340},
        {"a long value in row 61 only", resultOf({QStringLiteral("t")}, late), 72},
        {"a number's text form", resultOf({QStringLiteral("n")}, {{DbValue(qlonglong(12345678901234LL))}}), 14 * 7.4 + 20},
        {"a short row counts as null", resultOf({QStringLiteral("a"), QStringLiteral("bb")}, {{DbValue(QStringLiteral("x"))}}), 72},
        // UTF-16 code units: one emoji counts two.
        {"code units", resultOf({QStringLiteral("e")}, {{DbValue(QString(12, QChar(0x263A)) + QStringLiteral("\U0001F600"))}}), 14 * 7.4 + 20},
    };
    for (const Case& c : cases) {
        // A plain vector of widths comes back, and the expected value of a case is compared with
        // the first column.
        const std::vector<double> widths = DbGrid::measureWidths(*c.result);
        ASSERT_FALSE(widths.empty()) << c.name;
        EXPECT_DOUBLE_EQ(widths[0], c.width) << c.name;
    }
}

// NULL and the empty text must stay distinguishable on screen: a value holding nothing reads NULL,
// while a value holding a null QString is still a text and shows as empty. A line break becomes a
// visible sign so that the cell stays on one line. isNumber goes by the held type, so the text "3"
// is not a number, and neither is a bool.
TEST(DbGridCells, OneLineTextsAndNumbersToTheRight)
{
    EXPECT_EQ(DbGrid::cellText(DbValue()), QStringLiteral("NULL"));
    EXPECT_EQ(DbGrid::cellText(DbValue(QStringLiteral("a\nb"))), QStringLiteral("a\u23CEb"));
    EXPECT_EQ(DbGrid::cellText(DbValue(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC))), QStringLiteral("2024-05-06T07:08:09.000Z"));
    EXPECT_EQ(DbGrid::cellText(DbValue(QString())), QString());
    EXPECT_TRUE(DbGrid::isNumber(DbValue(qlonglong(3))));
    EXPECT_TRUE(DbGrid::isNumber(DbValue(2.5)));
    EXPECT_FALSE(DbGrid::isNumber(DbValue(QStringLiteral("3"))));
    EXPECT_FALSE(DbGrid::isNumber(DbValue(true)));
}

TEST_F(DbGridTest, TheLastColumnFillsTheViewAndOthersScroll)
{
    const auto narrow = resultOf({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, {{DbValue(1), DbValue(2), DbValue(3)}});
    DbGrid* grid = makeGrid(narrow, false, {600, 200});
    // With the vertical bar off, the viewport has the full 600 of the grid, so the widths below
    // can be exact numbers whatever the style's scroll bar takes.
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QCoreApplication::processEvents();
    ASSERT_EQ(grid->viewport()->width(), 600);
    EXPECT_EQ(grid->columnWidth(0), 72);
    // The first two columns keep the minimum of 72, and the last takes what is left: 600 - 72 - 72
    // = 456. The sum matches the view exactly, so there is nothing to scroll.
    EXPECT_EQ(grid->columnWidth(2), 456);
    EXPECT_EQ(grid->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(grid->horizontalHeader()->height(), DbGrid::kHeaderHeight);
    EXPECT_EQ(grid->rowHeight(0), DbGrid::kRowHeight);

    QStringList wide;
    std::vector<DbValue> row;
    for (int i = 0; i < 5; ++i) {
        wide << QStringLiteral("column_%1").arg(i);
        // Sixty characters ask for 60 * 7.4 + 20 = 464, which is cut to 340. Five such columns
        // need 1700 in a view of 600, so there is no space left for the last one to fill and the
        // horizontal bar gets a range.
        row.push_back(DbValue(QString(60, QLatin1Char('w'))));
    }
    grid->setResult(resultOf(wide, {row}));
    QCoreApplication::processEvents();
    EXPECT_EQ(grid->columnWidth(4), 340) << "a column that does not fit keeps its width";
    EXPECT_GT(grid->horizontalScrollBar()->maximum(), 0);
}

// The arrows move between cells; Tab and Shift+Tab leave the grid, forwards and backwards.
TEST_F(DbGridTest, TabLeavesTheGridBothWays)
{
    // The order of creation matters here: Qt's default tab order follows it, so this button comes
    // before the grid and the other one after it.
    auto* before = new QmButton(QStringLiteral("Before"), QmButtonVariant::ghost, window.get());
    DbGrid* grid = makeGrid(resultOf({QStringLiteral("a"), QStringLiteral("b")},
                                     {{DbValue(1), DbValue(2)}, {DbValue(3), DbValue(4)}}),
                            false);
    auto* after = new QmButton(QStringLiteral("After"), QmButtonVariant::ghost, window.get());
    before->setOnPressed([] {});
    after->setOnPressed([] {});
    before->show();
    after->show();
    window->show();
    // A widget has keyboard focus only while its window is the active one, so without this the
    // hasFocus checks would fail however the grid behaves.
    QApplication::setActiveWindow(window.get());
    grid->setFocus(Qt::TabFocusReason);
    grid->setCurrentIndex(grid->model()->index(0, 0));
    ASSERT_TRUE(grid->hasFocus());
    QTest::keyClick(grid, Qt::Key_Right);
    EXPECT_EQ(grid->currentIndex().column(), 1) << "the arrows move between cells";
    QTest::keyClick(grid, Qt::Key_Tab);
    EXPECT_FALSE(grid->hasFocus()) << "Tab left the grid";
    EXPECT_EQ(QApplication::focusWidget(), after);
    grid->setFocus(Qt::TabFocusReason);
    // Qt delivers Shift+Tab as its own key, Key_Backtab, with the Shift modifier set.
    QTest::keyClick(grid, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), before);
}

// By keyboard: Return edits the current cell (as F2 does), its editor is read as that cell's
// column, and once Tab has left the grid no cell is still told to readers as focused; coming back
// the keyboard is on the cell it left.
TEST_F(DbGridTest, ReturnEditsTheCellAndALeftGridHasNoFocusedCell)
{
    DbGrid* grid = makeGrid(resultOf({QStringLiteral("id"), QStringLiteral("note")},
                                     {{DbValue(qlonglong(1)), DbValue(QStringLiteral("a"))},
                                      {DbValue(qlonglong(2)), DbValue(QStringLiteral("b"))}}),
                            true);
    auto* after = new QmButton(QStringLiteral("After"), QmButtonVariant::ghost, window.get());
    after->setOnPressed([] {});
    // Puts the button below the grid, which is 300 high, so the two do not overlap.
    after->move(0, 320);
    after->show();
    window->show();
    QApplication::setActiveWindow(window.get());
    grid->setFocus(Qt::TabFocusReason);
    grid->setCurrentIndex(grid->model()->index(1, 1));
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_EQ(grid->editingCell(), qMakePair(1, 1));
    // The editing cell is already known right after the key press, but the keyboard focus may
    // reach the editor later. The test waits for it because the following steps address whichever
    // widget has the focus.
    ASSERT_TRUE(waitUntil([] {
        QWidget* focus = QApplication::focusWidget();
        return focus != nullptr && focus->objectName() == QLatin1String("db-cell-editor");
    }));
    QAccessibleInterface* editor = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->role(), QAccessible::EditableText);
    // The accessible name is the column's name, so a screen reader says which field is being
    // edited.
    EXPECT_EQ(editor->text(QAccessible::Name), QStringLiteral("note"));
    EXPECT_TRUE(editor->state().focused);
    // The cell holds "b", and the report below is "c", not "bc": typing replaces the old text.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("c"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(edits, (std::vector<Edit>{{1, QStringLiteral("note"), QStringLiteral("c")}}));
    EXPECT_TRUE(grid->hasFocus()) << "back on the grid after the edit";

    // Counts the cells that the accessibility tree reports as focused. The children of a table
    // also include its headers, so the role is checked as well as the state. A missing interface
    // or child counts as zero.
    const auto focusedCells = [grid] {
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(grid);
        int focused = 0;
        for (int i = 0; table != nullptr && i < table->childCount(); ++i) {
            QAccessibleInterface* cell = table->child(i);
            focused += cell != nullptr && cell->role() == QAccessible::Cell && cell->state().focused ? 1 : 0;
        }
        return focused;
    };
    EXPECT_EQ(focusedCells(), 1);
    QTest::keyClick(grid, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), after);
    EXPECT_EQ(focusedCells(), 0) << "only the button is focused";
    QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(grid->hasFocus());
    // The current cell survives the loss of focus: leaving hides the focused state from readers
    // but keeps the index, so coming back lands on row 1, column 1 again.
    EXPECT_EQ(grid->currentIndex(), grid->model()->index(1, 1));
    EXPECT_EQ(focusedCells(), 1);

    // Read-only, Return edits nothing.
    grid->setEditable(false);
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_EQ(grid->editingCell(), std::nullopt);
}

// An owner may answer a press by setting the grid's state and wiring it anew (cutting the
// connection that is running): the slot that is running must outlive its own replacement, by mouse
// and by keyboard.
TEST_F(DbGridTest, ACallbackThatInstallsTheNextOneRunsToItsEnd)
{
    // Held by the running slot through a shared pointer, so its destructor runs when the last copy
    // of that slot goes. If this happens while the slot is still between its two flag changes, the
    // destructor records it.
    struct Sentinel {
        const bool* running;
        bool* destroyedWhileRunning;
        ~Sentinel()
        {
            if (*running) {
                *destroyedWhileRunning = true;
            }
        }
    };
    for (const bool byKeyboard : {false, true}) {
        SCOPED_TRACE(byKeyboard ? "Space" : "click");
        DbGrid* grid = makeGrid(resultOf({QStringLiteral("a")}, {{DbValue(1)}, {DbValue(2)}}), false);
        // Each round has its own flags and its own grid. The sentinel reads these flags through
        // pointers when it is destroyed, so they must outlive the slot that holds it.
        bool running = false;
        bool destroyedWhileRunning = false;
        int calls = 0;
        auto sentinel = std::make_shared<Sentinel>(Sentinel{&running, &destroyedWhileRunning});
        // The connection lives in a shared pointer because the slot has to cut it from inside, and
        // the handle is assigned only after the lambda has been built.
        auto wired = std::make_shared<QMetaObject::Connection>();
        *wired = QObject::connect(grid, &DbGrid::selectRequested, grid, [&running, &calls, grid, sentinel, wired](std::optional<int> row) {
            running = true;
            grid->setSelectedRow(row);
            // Cuts the connection that is being served. The lines after this still use captured
            // variables, so they work only if the slot object is kept until the call returns.
            QObject::disconnect(*wired);
            *wired = QObject::connect(grid, &DbGrid::selectRequested, grid, [](std::optional<int>) {});
            ++calls;
            running = false;
        });
        // Drops the test's own reference, leaving the slot as the holder. Otherwise the sentinel
        // would survive the slot and could not notice its early destruction.
        sentinel.reset();
        if (byKeyboard) {
            grid->setFocus(Qt::TabFocusReason);
            grid->setCurrentIndex(grid->model()->index(0, 0));
            QTest::keyClick(grid, Qt::Key_Space);
        } else {
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(grid, 1, 0));
        }
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(destroyedWhileRunning);
        // Deleted here and not left to the window, so that whatever its connections still hold is
        // released while the flags of this round exist.
        delete grid;
    }
}

TEST_F(DbGridTest, TheEditorReportsOnlyChangedValues)
{
    const auto result = resultOf({QStringLiteral("id"), QStringLiteral("note")},
                                 {{DbValue(qlonglong(1)), DbValue()}, {DbValue(qlonglong(2)), DbValue(QStringLiteral("kept"))}});
    DbGrid* grid = makeGrid(result, true);

    // A NULL cell opens empty: Enter reports the empty text, Shift+Delete nothing.
    QLineEdit* editor = openEditor(grid, 0, 1);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QString());
    EXPECT_EQ(grid->editingCell(), qMakePair(0, 1));
    // Going from NULL to the empty text is a change, so Return reports it even though nothing was
    // typed.
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(grid->editingCell(), std::nullopt);
    editor = openEditor(grid, 0, 1);
    ASSERT_NE(editor, nullptr);
    // The earlier report did not write the cell; storing the value is up to the owner. The cell is
    // therefore still NULL here, and setting it to NULL is no change.
    QTest::keyClick(editor, Qt::Key_Delete, Qt::ShiftModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(edits, (std::vector<Edit>{{0, QStringLiteral("note"), QString()}}));

    // Unchanged: nothing; Escape: nothing, the editor gone; typed: the text; Shift+Delete: NULL.
    edits.clear();
    editor = openEditor(grid, 1, 1);
    ASSERT_NE(editor, nullptr);
    // The old text opens fully selected, so the first key typed replaces it. This is why the later
    // edit reports "new" and not "keptnew".
    EXPECT_EQ(editor->selectedText(), QStringLiteral("kept"));
    QTest::keyClick(editor, Qt::Key_Return);
    editor = openEditor(grid, 1, 1);
    QTest::keyClicks(editor, QStringLiteral("thrown away"));
    QTest::keyClick(editor, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(grid->editingCell(), std::nullopt);
    EXPECT_TRUE(edits.empty());
    editor = openEditor(grid, 1, 1);
    QTest::keyClicks(editor, QStringLiteral("new"));
    QTest::keyClick(editor, Qt::Key_Return);
    // A numeric cell can be set to NULL the same way; the report carries an empty optional and no
    // text.
    editor = openEditor(grid, 1, 0);
    QTest::keyClick(editor, Qt::Key_Delete, Qt::ShiftModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(edits, (std::vector<Edit>{{1, QStringLiteral("note"), QStringLiteral("new")}, {1, QStringLiteral("id"), std::nullopt}}));

    // Read-only: a double-click opens nothing.
    grid->setEditable(false);
    EXPECT_EQ(openEditor(grid, 1, 1), nullptr);
}

// What Qt's model checker reports, as failures; it reports through the "qt.modeltest" category.
QStringList modelFailures;
// Qt's message handler is a plain function pointer and cannot capture anything, so the messages go
// into a variable outside the tests. While it is installed, messages of other categories are
// dropped. The category may be null and is checked before it is compared.
void collectModelFailures(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (context.category != nullptr && QByteArray(context.category) == "qt.modeltest") {
        modelFailures << message;
    }
}

TEST_F(DbGridTest, TheModelTakesAWrittenValueAndTellsItsViews)
{
    // The list outlives a single run of the test, so what an earlier run left is removed first.
    modelFailures.clear();
    // The previous handler is kept and put back only after the block below has ended, so anything
    // the checker reports up to its destruction is still collected.
    const QtMessageHandler previous = qInstallMessageHandler(collectModelFailures);
    const auto result = resultOf({QStringLiteral("id"), QStringLiteral("note")},
                                 {{DbValue(qlonglong(1)), DbValue(QStringLiteral("a"))}, {DbValue(qlonglong(2))}});
    DbGrid* grid = makeGrid(result, true);
    {
        // In this mode the checker logs a warning for a broken rule instead of failing through Qt
        // Test, and the installed handler turns these warnings into a list that is checked at the
        // end.
        QAbstractItemModelTester tester(grid->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
        QSignalSpy changed(grid->model(), &QAbstractItemModel::dataChanged);

        // The owner's write lands through the model: its views hear of that one cell.
        EXPECT_TRUE(grid->setCell(0, QStringLiteral("note"), DbValue(QStringLiteral("written"))));
        ASSERT_EQ(changed.size(), 1);
        // The two arguments of dataChanged are the top left and bottom right index; both being the
        // same cell shows that no larger area is announced.
        EXPECT_EQ(changed[0][0].toModelIndex(), grid->model()->index(0, 1));
        EXPECT_EQ(changed[0][1].toModelIndex(), grid->model()->index(0, 1));
        EXPECT_EQ(grid->model()->index(0, 1).data(Qt::DisplayRole), QStringLiteral("written"));
        EXPECT_EQ(result->rows[0][1], DbValue(QStringLiteral("written"))) << "the rows the owner shares";
        // A row shorter than the columns (its cell shown as NULL) takes it too.
        EXPECT_TRUE(grid->setCell(1, QStringLiteral("note"), DbValue()));
        EXPECT_EQ(grid->model()->index(1, 1).data(Qt::DisplayRole), QStringLiteral("NULL"));
        changed.clear();
        // Valid rows are 0 and 1, so row 2 is past the end. An unknown column name and a direct
        // write under the display role are refused too, and none of the three may send a change
        // signal.
        EXPECT_FALSE(grid->setCell(2, QStringLiteral("note"), DbValue(QStringLiteral("x"))));
        EXPECT_FALSE(grid->setCell(0, QStringLiteral("missing"), DbValue(QStringLiteral("x"))));
        EXPECT_FALSE(grid->model()->setData(grid->model()->index(0, 0), QStringLiteral("x"), Qt::DisplayRole));
        EXPECT_EQ(changed.size(), 0);

        // New results of the same shape and of another, under the checker.
        grid->setResult(resultOf({QStringLiteral("id"), QStringLiteral("note")},
                                 {{DbValue(qlonglong(3)), DbValue()}, {DbValue(qlonglong(4)), DbValue()}}));
        // Goes from two columns and two rows to one of each, then to nothing at all. After each
        // step setCell must look the column up in the current result: "v" is accepted while it
        // exists and refused once there are no columns.
        grid->setResult(resultOf({QStringLiteral("v")}, {{DbValue(QStringLiteral("only"))}}));
        EXPECT_TRUE(grid->setCell(0, QStringLiteral("v"), DbValue(QStringLiteral("again"))));
        grid->setResult(resultOf({}, {}));
        EXPECT_FALSE(grid->setCell(0, QStringLiteral("v"), DbValue(QStringLiteral("gone"))));
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(modelFailures.isEmpty()) << modelFailures.join(QLatin1Char('\n')).toStdString();
}

TEST_F(DbGridTest, ANewResultDropsAnEditWhoseRowIsGone)
{
    const auto two = resultOf({QStringLiteral("v")}, {{DbValue(QStringLiteral("a"))}, {DbValue(QStringLiteral("b"))}});
    DbGrid* grid = makeGrid(two, true);
    ASSERT_NE(openEditor(grid, 1, 0), nullptr);
    // Same shape, different values: row 1 and column 0 still exist, so the open editor stays
    // although the value beneath it is now "c" instead of "b".
    grid->setResult(resultOf({QStringLiteral("v")}, {{DbValue(QStringLiteral("b2"))}, {DbValue(QStringLiteral("c"))}}));
    EXPECT_EQ(grid->editingCell(), qMakePair(1, 0)) << "a row that still fits keeps its editor";
    // Now row 0 is the only row, and the editor on row 1 has lost its cell. It must close without
    // reporting, since the edit would otherwise be sent for a row that no longer exists.
    grid->setResult(resultOf({QStringLiteral("v")}, {{DbValue(QStringLiteral("a"))}}));
    QCoreApplication::processEvents();
    EXPECT_EQ(grid->editingCell(), std::nullopt);
    EXPECT_TRUE(edits.empty());
}

TEST_F(DbGridTest, TapsSelectSortAndOpenTheRowMenu)
{
    const auto result = resultOf({QStringLiteral("id"), QStringLiteral("name")},
                                 {{DbValue(1), DbValue(QStringLiteral("a"))}, {DbValue(2), DbValue(QStringLiteral("b"))}});
    DbGrid* grid = makeGrid(result, false);
    std::vector<std::optional<int>> selections;
    // The grid asks and the owner decides: the handler answers by setting the selected row. That
    // answer is what makes the second click, on another cell of the same row, ask for no selection
    // instead of row 1 again.
    QObject::connect(grid, &DbGrid::selectRequested, grid, [&](std::optional<int> row) {
        selections.push_back(row);
        grid->setSelectedRow(row);
    });
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(grid, 1, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(grid, 1, 1));
    EXPECT_EQ(selections, (std::vector<std::optional<int>>{1, std::nullopt}));

    QStringList sorted;
    grid->setSort(QStringLiteral("id"), true);
    QObject::connect(grid, &DbGrid::sortRequested, grid, [&](const QString& column) { sorted << column; });
    QHeaderView* header = grid->horizontalHeader();
    // The click must go to the header's own viewport, and the position is taken from the section,
    // so it hits "name" whatever the width of the first column. The signal carries the clicked
    // column's name; the current sort on "id" plays no part in it.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(1) + 10, header->height() / 2));
    EXPECT_EQ(sorted, QStringList{QStringLiteral("name")});

    std::vector<int> menus;
    QObject::connect(grid, &DbGrid::rowMenuRequested, grid, [&](int row, QPoint) { menus.push_back(row); });
    QTest::mouseClick(grid->viewport(), Qt::RightButton, Qt::NoModifier, cellCentre(grid, 0, 1));
    // The menu key has no pointer position to go by, so the row comes from the current cell. It is
    // set to row 1 to differ from row 0, which was clicked with the right button.
    grid->setCurrentIndex(grid->model()->index(1, 0));
    QTest::keyClick(grid, Qt::Key_Menu);
    EXPECT_EQ(menus, (std::vector<int>{0, 1}));
}

// No columns at all means there is no result, and the header is hidden. Columns without rows are
// an empty table, whose header stays visible. A text set by the owner replaces the default one,
// and as soon as there is a row no empty text is shown, even though the owner's text was set
// before.
TEST_F(DbGridTest, EmptyResultsSayWhatIsMissing)
{
    DbGrid* grid = makeGrid(resultOf({}, {}), false);
    EXPECT_EQ(grid->shownEmptyText(), QStringLiteral("No result"));
    EXPECT_FALSE(grid->horizontalHeader()->isVisible());
    grid->setResult(resultOf({QStringLiteral("id")}, {}));
    EXPECT_EQ(grid->shownEmptyText(), QStringLiteral("Empty table"));
    EXPECT_TRUE(grid->horizontalHeader()->isVisible());
    grid->setEmptyText(QStringLiteral("Nothing matches"));
    EXPECT_EQ(grid->shownEmptyText(), QStringLiteral("Nothing matches"));
    grid->setResult(resultOf({QStringLiteral("id")}, {{DbValue(1)}}));
    EXPECT_EQ(grid->shownEmptyText(), QString());
}

TEST_F(DbGridTest, Screenshots)
{
    registerShippedFonts();
    const QDir out(QDir::current().filePath(QStringLiteral("db_grid_screenshots")));
    ASSERT_TRUE(QDir().mkpath(out.path()));
    std::vector<std::vector<DbValue>> rows;
    for (int i = 0; i < 30; ++i) {
        rows.push_back({DbValue(qlonglong(i + 1)), DbValue(QStringLiteral("customer %1").arg(i + 1)),
                        i % 4 == 0 ? DbValue() : DbValue(QStringLiteral("line one\nline two")), DbValue(19.5 * i),
                        DbValue(QDateTime(QDate(2024, 1, 1 + i % 28), QTime(9, 30), Qt::UTC))});
    }
    const auto result = resultOf({QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("note"), QStringLiteral("total"),
                                  QStringLiteral("created_at")},
                                 rows);
    for (const char* theme : {"graphite", "papier"}) {
        for (const auto& [label, width] : std::vector<std::pair<QString, int>>{
                 {QStringLiteral("wide"), 1200}, {QStringLiteral("medium"), 800}, {QStringLiteral("narrow"), 390}}) {
            // Sets up the window for this theme and width, so it must come before makeGrid, which
            // uses the current window as the parent.
            makeWindow(kitTheme(theme), {width, 420});
            window->setAutoFillBackground(true);
            DbGrid* grid = makeGrid(result, true, {width, 420});
            grid->setSort(QStringLiteral("name"), false);
            grid->setSelectedRow(2);
            const QImage image = grabTo(window.get(), out.filePath(QStringLiteral("db_grid_%1_%2.png").arg(label, QString::fromLatin1(theme))));
            const QmColors colors = qm(grid).colors;
            // Header on the raised surface, the selected row tinted, NULL in the muted ink.
            EXPECT_TRUE(sameColour(image.pixelColor(3, 3), colors.raised)) << theme;
            // visualRect is relative to the viewport while the image is of the whole window, so
            // the header height is added to get from one to the other. Two pixels in from the
            // cell's corner is background, clear of the text.
            const auto pixelOfRow = [&](int row) {
                const QRect cell = grid->visualRect(grid->model()->index(row, 1));
                return image.pixelColor(cell.left() + 2, DbGrid::kHeaderHeight + cell.top() + 2);
            };
            // Row 0 is not selected and gives the plain background. The expected colour is the ink
            // at 8 percent laid over that, so the check follows the theme and needs no fixed
            // colour values.
            EXPECT_TRUE(sameColour(pixelOfRow(2), over(withAlpha(colors.ink, 0.08), pixelOfRow(0))))
                << theme;
        }
    }
}

} // namespace
} // namespace qm::test
