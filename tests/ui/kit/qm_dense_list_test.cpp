/*
 * Drives a grouped, sortable list with mouse, keyboard and accessibility input and reads back its
 * flattened entries. The list proposes a new selection, sort or group toggle through a callback,
 * and the fixture records it and passes the result back through a setter, which closes the loop.
 * Tests that need other data call build again, which replaces the list but keeps what the fixture
 * has recorded so far. The last test needs no widget and compares the sorting function with a
 * plain stable sort.
 */
#include "ui/kit/qm_dense_list.h"

#include "ui/kit/kit_fixture.h"
#include "ui/kit/qm_panels.h"

#include <QAccessible>
#include <QScrollBar>

#include <algorithm>
#include <vector>

namespace qm {
namespace {

struct Host {
    QString id;
    QString name;
    // May be absent, which gives the row no sort key in the port column.
    std::optional<int> port;
};

// A list whose caller keeps selection, sort and collapsed groups the way a screen does.
class DenseListTest : public test::KitTest {
protected:
    void SetUp() override
    {
        test::KitTest::SetUp();
        // Flattened, this is #g1, a, b, c, #g2, d, e at indexes 0 to 6, which the tests below
        // count on. Only b lacks a port.
        build({{"g1", "Production", {{"a", "alpha", 22}, {"b", "bravo", std::nullopt}, {"c", "charlie", 2222}}},
               {"g2", "Staging", {{"d", "delta", 80}, {"e", "echo", 443}}}});
    }

    void build(QList<QmListGroup<Host>> groups, bool multi = true)
    {
        // The old list must be either alive or null here. If its window has already been
        // destroyed, the pointer has to be cleared before calling build.
        delete list;
        list = new QmDenseList<Host>([](const Host& h) { return h.id; }, window.get());
        // The columns differ in what they support: name paints and sorts, port sorts but can
        // return an invalid key, and note has no sort key and needs a list at least 700 wide.
        list->setColumns({
            {"name", "NAME", [this](QPainter& p, const QRectF& r, const Host& h, const QmCellState&) {
                 paintCellText(p, r, list, h.name, false, false);
             }, std::nullopt, 1, [](const Host& h) { return QVariant(h.name); }},
            {"port", "PORT", {}, 80, 1,
             [](const Host& h) { return h.port ? QVariant(*h.port) : QVariant(); }, true},
            {"note", "NOTE", {}, std::nullopt, 1, {}, false, 700},
        });
        list->setGroups(std::move(groups));
        list->setMultiSelect(multi);
        list->setOnSelectionChanged([this](const QSet<QString>& next) {
            // Counted separately, because a selection set again to the same value cannot be seen
            // in the set itself.
            ++selectionCalls;
            selection = next;
            list->setSelected(next);
        });
        list->setOnSort([this](const QString& column, bool ascending) {
            sorts.append({column, ascending});
            list->setSort(column, ascending);
        });
        list->setOnToggleGroup([this](const QString& id) {
            // The list reports only which group was hit; working out the new set, adding the id or
            // removing it, is up to the caller.
            collapsed = collapsed.contains(id) ? collapsed - QSet<QString>{id} : collapsed + QSet<QString>{id};
            list->setCollapsedGroups(collapsed);
        });
        list->setOnOpen([this](const Host& h) { opened.append(h.id); });
        list->setSemanticLabelOf([](const Host& h) { return h.name; });
        // 760 is above the limit of the note column, so all three columns are visible at first.
        list->setGeometry(0, 0, 760, 500);
        list->show();
        QCoreApplication::processEvents();
    }

    QStringList rowIds() const
    {
        // Group headers get a # prefix, so one string can address a header or a row. Rows of a
        // collapsed group are not among the entries, and looking one up gives -1.
        QStringList out;
        for (const auto& e : list->entries()) {
            out.append(e.isGroup ? QStringLiteral("#") + e.id : e.id);
        }
        return out;
    }
    int indexOf(const QString& id) const { return static_cast<int>(rowIds().indexOf(id)); }
    QPoint rowPoint(const QString& id) const
    {
        // Entry rectangles are in viewport coordinates, while the click goes to the top-level
        // window. The row must be scrolled into view for the point to hit it.
        return list->viewport()->mapTo(window.get(), list->entryRect(indexOf(id)).center());
    }
    void click(const QString& id, Qt::KeyboardModifiers mods = {}, Qt::MouseButton button = Qt::LeftButton)
    {
        // Sent to the native window, so Qt finds the receiving widget itself, as it would for a
        // real click.
        QTest::mouseClick(window->windowHandle(), button, mods, rowPoint(id));
        QCoreApplication::processEvents();
    }
    void key(int k, Qt::KeyboardModifiers mods = {})
    {
        QTest::keyClick(list, static_cast<Qt::Key>(k), mods);
    }

    // Owned by the window, so this pointer dangles once the window is replaced.
    QmDenseList<Host>* list = nullptr;
    QSet<QString> selection;
    int selectionCalls = 0;
    QSet<QString> collapsed;
    QList<std::pair<QString, bool>> sorts;
    QStringList opened;
};

TEST_F(DenseListTest, UntitledSingleGroupHasNoHeaderAndCannotCollapse)
{
    build({{"only", "", {{"a", "alpha", 1}, {"b", "bravo", 2}}}});
    // Without a header there would be nothing to click to open the group again, so the request has
    // no effect.
    list->setCollapsedGroups({"only"});
    EXPECT_EQ(rowIds(), QStringList({"a", "b"}));

    build({{"only", "Titled", {{"a", "alpha", 1}}}});
    EXPECT_EQ(rowIds(), QStringList({"#only", "a"}));
}

TEST_F(DenseListTest, CollapsedGroupsAreSkippedByArrowsAndSelectAll)
{
    click("#g1");
    EXPECT_EQ(collapsed, QSet<QString>{"g1"});
    // The header stays and only its rows disappear from the entries.
    EXPECT_EQ(rowIds(), QStringList({"#g1", "#g2", "d", "e"}));
    EXPECT_TRUE(list->entries()[0].collapsed);

    list->setFocus();
    // The cursor passes over both headers, #g1 and #g2, as only rows can be selected.
    key(Qt::Key_Down);
    EXPECT_EQ(selection, QSet<QString>{"d"}) << "the first row after the collapsed group";
    key(Qt::Key_A, Qt::ControlModifier);
    // The hidden rows a, b and c are left out, so an action on the selection cannot touch rows the
    // user does not see.
    EXPECT_EQ(selection, QSet<QString>({"d", "e"}));
}

TEST_F(DenseListTest, ItemsWithoutASortKeySortLastAscendingAndFirstDescending)
{
    list->setSort(QStringLiteral("port"), true);
    // mid(1, 3) skips the header and takes the rows of the first group. With ports 22, none and
    // 2222 the ascending order is a, c, b, and descending is its exact reverse.
    EXPECT_EQ(rowIds().mid(1, 3), QStringList({"a", "c", "b"}));
    list->setSort(QStringLiteral("port"), false);
    EXPECT_EQ(rowIds().mid(1, 3), QStringList({"b", "c", "a"}));
    // A column without a sort key sorts nothing.
    list->setSort(QStringLiteral("note"), true);
    // The rows are back in the order they were given, so each sort starts from the source data and
    // not from the previous result.
    EXPECT_EQ(rowIds().mid(1, 3), QStringList({"a", "b", "c"}));
}

TEST_F(DenseListTest, HeaderTitlesAskForTheSortAndOnlySortableOnesTakeFocus)
{
    // Starts with name ascending, so that a click on that title has a direction to flip.
    list->setSort(QStringLiteral("name"), true);
    QmInteractive* name = list->headerTitle("name");
    ASSERT_NE(name, nullptr);
    QTest::mouseClick(name, Qt::LeftButton);
    QTest::mouseClick(list->headerTitle("port"), Qt::LeftButton);
    ASSERT_EQ(sorts.size(), 2);
    EXPECT_EQ(sorts[0], std::make_pair(QStringLiteral("name"), false)) << "the sort column flips";
    EXPECT_EQ(sorts[1], std::make_pair(QStringLiteral("port"), true)) << "another column starts ascending";
    QmInteractive* note = list->headerTitle("note");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(note->hasOnTap());
}

TEST_F(DenseListTest, NarrowListHidesColumnsBelowTheirMinimumWidth)
{
    EXPECT_EQ(list->visibleColumns(), QList<int>({0, 1, 2}));
    // One less than the 700 the note column asks for, which is enough to hide it.
    list->resize(699, 400);
    QCoreApplication::processEvents();
    EXPECT_EQ(list->visibleColumns(), QList<int>({0, 1}));
    // A hidden column has no title widget, so callers must expect null.
    EXPECT_EQ(list->headerTitle("note"), nullptr);
}

TEST_F(DenseListTest, RowsAreThirtySixHighOnDesktopAndFiftyTwoOnTouch)
{
    EXPECT_EQ(list->entryRect(1).height(), 36);
    // The tops of neighbouring rows lie exactly one row height apart, so there is no gap between
    // them.
    EXPECT_EQ(list->entryRect(2).top() - list->entryRect(1).top(), 36);
    makeWindow(test::kitTheme("graphite", true, QmDensity::touch));
    // The old window took its list with it; without this line build would delete the list a second
    // time.
    list = nullptr;
    build({{"g1", "Production", {{"a", "alpha", 22}}}});
    EXPECT_EQ(list->entryHeight(), 52);
    EXPECT_EQ(list->headerHeight(), 36);
}

TEST_F(DenseListTest, ASecondTapWithinThreeHundredMillisecondsOpensOnce)
{
    click("a");
    // The first click selects and the second opens. Opening uses up the pair, so four quick clicks
    // open twice and not three times.
    click("a");
    EXPECT_EQ(opened, QStringList({"a"}));
    click("a");  // a third quick click starts a new pair
    EXPECT_EQ(opened, QStringList({"a"}));
    click("a");
    EXPECT_EQ(opened, QStringList({"a", "a"}));
    // Slower than the double-tap time: two selections, no opening.
    click("c");
    // Waits 50 ms past the limit, so the next click can only start a new pair.
    QTest::qWait(QmDenseListBase::doubleTapMs + 50);
    click("c");
    EXPECT_EQ(opened, QStringList({"a", "a"}));
    EXPECT_EQ(selection, QSet<QString>{"c"});
    EXPECT_TRUE(list->hasFocus()) << "a tap focuses the list";
}

TEST_F(DenseListTest, PlainToggleAndRangeSelection)
{
    // Shift-click without an anchor selects just that row and anchors there.
    click("b", Qt::ShiftModifier);
    EXPECT_EQ(selection, QSet<QString>{"b"});
    EXPECT_EQ(list->anchorId(), QStringLiteral("b"));
    // The anchor is still b, so the range runs from b to e and leaves out the header between c and
    // d.
    click("e", Qt::ShiftModifier);
    EXPECT_EQ(selection, QSet<QString>({"b", "c", "d", "e"})) << "ranges cross group headers";
    click("a", Qt::ControlModifier);
    EXPECT_EQ(selection, QSet<QString>({"a", "b", "c", "d", "e"}));
    // Ctrl-click toggles: the one on a added a row, this one removes c and keeps the rest.
    click("c", Qt::ControlModifier);
    EXPECT_EQ(selection, QSet<QString>({"a", "b", "d", "e"}));
    // A plain click replaces the whole selection, however it was built up.
    click("d");
    EXPECT_EQ(selection, QSet<QString>{"d"});

    // A single-selection list ignores the modifiers.
    build({{"g1", "Production", {{"a", "alpha", 1}, {"b", "bravo", 2}}}}, false);
    click("a");
    click("b", Qt::ControlModifier);
    // With multi-selection on, Ctrl would have given a and b together.
    EXPECT_EQ(selection, QSet<QString>{"b"});
    click("a", Qt::ShiftModifier);
    EXPECT_EQ(selection, QSet<QString>{"a"});
}

TEST_F(DenseListTest, RightClickInsideAMultiSelectionKeepsIt)
{
    QStringList menus;
    QPoint at;
    list->setOnContextMenu([&](const Host& h, QPoint pos) {
        menus.append(h.id);
        at = pos;
    });
    click("a");
    click("c", Qt::ShiftModifier);
    // Remembered so the test can show that the right click did not call back at all, not even with
    // an equal set.
    const int calls = selectionCalls;
    click("b", {}, Qt::RightButton);
    EXPECT_EQ(selection, QSet<QString>({"a", "b", "c"}));
    EXPECT_EQ(selectionCalls, calls);
    EXPECT_EQ(menus, QStringList({"b"}));
    // The menu position is in global coordinates, ready for showing a popup there.
    EXPECT_EQ(at, window->mapToGlobal(rowPoint("b")));
    // Outside the selection it selects the row first.
    click("e", {}, Qt::RightButton);
    EXPECT_EQ(selection, QSet<QString>{"e"});
}

TEST_F(DenseListTest, KeyboardMovesTheCursorAndLeavesUnhandledKeysToTheParent)
{
    list->setFocus();
    key(Qt::Key_Up);
    EXPECT_EQ(selection, QSet<QString>{"a"}) << "without a cursor Up selects the first row";
    key(Qt::Key_End);
    EXPECT_EQ(selection, QSet<QString>{"e"});
    // End put both anchor and cursor on e. Shift moves only the cursor, to d, so the range is d to
    // e.
    key(Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(selection, QSet<QString>({"d", "e"})) << "Shift extends from the anchor";
    key(Qt::Key_Home);
    // From the first row one page goes beyond the five rows, so the cursor stops at e.
    key(Qt::Key_PageDown);
    EXPECT_EQ(selection, QSet<QString>{"e"}) << "clamped to the last row";
    key(Qt::Key_Return);
    EXPECT_EQ(opened, QStringList({"e"}));
    key(Qt::Key_Space);
    EXPECT_EQ(selection, QSet<QString>()) << "Space toggles the cursor row";
    // Deselecting leaves the cursor in place, so a second Space selects the same row again.
    key(Qt::Key_Space);
    EXPECT_EQ(selection, QSet<QString>{"e"});
    key(Qt::Key_Escape);
    EXPECT_TRUE(selection.isEmpty());

    // Escape with nothing selected, Enter without onOpen and Space in a single-selection list
    // reach the parent.
    build({{"g1", "Production", {{"a", "alpha", 1}}}}, false);
    list->setOnOpen({});
    list->setFocus();
    key(Qt::Key_Down);
    // The selection is emptied but the cursor stays on the row, so Enter and Space do have a row
    // to act on and are refused for the reasons given above.
    list->setSelected({});
    for (const int k : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Space}) {
        QKeyEvent event(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(list, &event);
        // A new key event starts out accepted, so false means the key was expressly ignored, which
        // is how Qt passes it on to the parent.
        EXPECT_FALSE(event.isAccepted()) << k;
    }
}

TEST_F(DenseListTest, KeyboardScrollsTheCursorRowIntoView)
{
    QList<Host> many;
    for (int i = 0; i < 200; ++i) {
        many.append({QString::number(i), QStringLiteral("host %1").arg(i), i});
    }
    build({{"all", "", many}});
    list->setFocus();
    key(Qt::Key_End);
    const int h = list->entryHeight();
    // The untitled group has no header, so the last row ends at 200 * h, and End scrolls just far
    // enough to show it.
    EXPECT_EQ(list->verticalScrollBar()->value(), 200 * h - list->viewport()->height());
    key(Qt::Key_Home);
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
    // The scroll range also holds trailingSpace below the last row, so End stops that much short
    // of the maximum.
    EXPECT_EQ(list->verticalScrollBar()->maximum(), 200 * h + QmDenseListBase::trailingSpace - list->viewport()->height());
}

TEST_F(DenseListTest, CursorRingAndSelectionFillArePainted)
{
    // The click gives the list its focus and makes b the cursor row, and the ring needs both.
    click("b");
    QCoreApplication::processEvents();
    const QImage image = list->viewport()->grab().toImage();
    const QRect row = list->entryRect(indexOf("b"));
    // One pixel inside the left edge at mid height lies on the ring and away from the text.
    EXPECT_EQ(image.pixelColor(row.left() + 1, row.center().y()).rgb(), tokens().colors.accent.rgb()) << "cursor ring";
    list->clearFocus();
    QCoreApplication::processEvents();
    const QImage unfocused = list->viewport()->grab().toImage();
    EXPECT_NE(unfocused.pixelColor(row.left() + 1, row.center().y()).rgb(), tokens().colors.accent.rgb())
        << "the ring shows only while the list has focus";
}

TEST_F(DenseListTest, RowsAreAccessibleChildrenThatCanBeSelected)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::List);
    // The seven rows, then the header row with the column titles.
    ASSERT_EQ(iface->childCount(), 8);
    QAccessibleInterface* header = iface->child(7);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(iface->indexOfChild(header), 7);
    // The title row must lead back to the list, or a screen reader walking up from it would lose
    // its place.
    EXPECT_EQ(header->parent()->object(), list);
    QStringList titles;
    for (int k = 0; k < header->childCount(); ++k) {
        EXPECT_EQ(header->child(k)->role(), QAccessible::ColumnHeader);
        titles << header->child(k)->text(QAccessible::Name);
    }
    EXPECT_EQ(titles, (QStringList{"NAME", "PORT", "NOTE"}));
    QAccessibleInterface* bravo = iface->child(indexOf("b"));
    ASSERT_NE(bravo, nullptr);
    EXPECT_EQ(bravo->text(QAccessible::Name), QStringLiteral("bravo"));
    EXPECT_EQ(iface->child(0)->text(QAccessible::Name), QStringLiteral("Production"));
    EXPECT_FALSE(bravo->state().selected);
    // The press goes through the same selection callback as a click, which is why the fixture's
    // own copy changes too.
    bravo->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(selection, QSet<QString>{"b"});
    EXPECT_TRUE(bravo->state().selected);

    // A group header offers its own menu only once the list has one.
    QAccessibleInterface* production = iface->child(0);
    EXPECT_FALSE(production->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    QStringList menus;
    // Set after the interface was fetched, so the action names have to be worked out on each
    // request.
    list->setOnGroupMenu([&menus](const QString& id, QPoint) { menus << id; });
    ASSERT_TRUE(production->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    production->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    // Asking a row for the group menu has no effect, so the recorded list holds g1 alone.
    bravo->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_EQ(menus, QStringList{"g1"}) << "rows have no group menu";
}

// The typed sort (all strings, all whole numbers) orders rows exactly as the general comparison of
// the keys does, ties kept in their order, absent keys placed the same way, in both directions.
TEST(DenseListSort, TypedKeysSortAsTheGeneralComparison)
{
    // An invalid QVariant means the key is absent. An empty string is still a key, and the first
    // case holds both so that they are not confused.
    const QVariant none;
    const std::vector<std::pair<const char*, std::vector<QVariant>>> cases{
        {"strings with ties and absent keys",
         {QVariant(QStringLiteral("web")), none, QVariant(QStringLiteral("Web")), QVariant(QStringLiteral("db")),
          QVariant(QStringLiteral("web")), none, QVariant(QString()), QVariant(QStringLiteral("\u00e9t\u00e9")),
          QVariant(QStringLiteral("a10")), QVariant(QStringLiteral("a9"))}},
        {"whole numbers of two widths",
         {QVariant(qint64(5)), QVariant(3), none, QVariant(qint64(-1)), QVariant(5), QVariant(qint64(1) << 40),
          QVariant(qint64(0)), none}},
        {"a mix of kinds",
         {QVariant(QStringLiteral("b")), QVariant(2), none, QVariant(QStringLiteral("a")), QVariant(1.5)}},
        {"only absent keys", {none, none, none}},
        {"nothing", {}},
    };
    for (const auto& [name, keys] : cases) {
        for (const bool ascending : {true, false}) {
            std::vector<int> expected(keys.size());
            for (std::size_t i = 0; i < keys.size(); ++i) {
                expected[i] = static_cast<int>(i);
            }
            // Copied before either sort, so both start from the same order and ties can be
            // compared.
            std::vector<int> actual = expected;
            std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
                // The direction goes into the comparison. Reversing an ascending result instead
                // would also turn equal keys around, and ties must keep their order both ways.
                return compareSortKeys(keys[static_cast<std::size_t>(a)], keys[static_cast<std::size_t>(b)], ascending) < 0;
            });
            // Sorts row indexes and leaves the keys where they are, so each index still finds its
            // key.
            sortByKeys(actual, keys, ascending);
            EXPECT_EQ(actual, expected) << name << (ascending ? " ascending" : " descending");
        }
    }
}

} // namespace
} // namespace qm
