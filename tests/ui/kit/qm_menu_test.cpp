/*
 * Opens popup menus and drop-down selects, picks from them by mouse and keys, and checks the
 * answer, the drawing and the position. A menu is a route in the window: showQmMenu returns a task
 * that yields the picked value, or nothing when the menu is closed without a pick. A select opens
 * the same kind of menu under its box and reports the pick through a callback. That report can
 * come after the click, so the select tests poll for it. Only one menu is open at a time, and the
 * helpers act on the topmost route.
 */
#include "ui/kit/qm_menu.h"

#include "ui/kit/kit_fixture.h"
#include "ui/kit/qm_panels.h"

#include <QImage>

namespace qm {
namespace {

class MenuTest : public test::KitTest {
protected:
    // Gives null when no route is open or when the topmost one is not a menu, so it also serves to
    // check that a menu has closed.
    QmMenuRoute* openMenu() const
    {
        const QList<QmRoute*> open = routes();
        return open.isEmpty() ? nullptr : qobject_cast<QmMenuRoute*>(open.last());
    }
    // Menus are anchored in screen coordinates, while the tests think in window coordinates.
    QPoint globalAt(QPoint p) const { return window->mapToGlobal(p); }
    // Needs an open menu, as the list is used without a null check. The index counts separators
    // too: with Open, a separator and Delete, Delete is 2.
    void clickEntry(int index) const
    {
        QmMenuList* list = openMenu()->list();
        clickOn(list, list->entryRect(index).center());
    }
};

QmMenuEntry entry(const QString& label)
{
    QmMenuEntry e;
    e.label = label;
    return e;
}

TEST_F(MenuTest, PicksByClickOrKeysAndEscapePicksNothing)
{
    // An empty optional among the items stands for a separator. Delete has the value 2 and also
    // sits at index 2, so the two numbers agree here by coincidence only.
    const QmMenuItems<int> items{QmMenuItem<int>{1, entry("Open")}, std::nullopt, QmMenuItem<int>{2, entry("Delete")}};

    auto clicked = showQmMenu(window.get(), items, globalAt({100, 100}));
    clickEntry(2);
    EXPECT_EQ(test::waitForTask(std::move(clicked)), 2);

    auto keyed = showQmMenu(window.get(), items, globalAt({100, 100}));
    EXPECT_TRUE(openMenu()->list()->hasFocus());
    // Nothing is highlighted at first: the first Down goes to entry 0, the second passes the
    // separator at 1 and lands on 2.
    press(Qt::Key_Down);
    press(Qt::Key_Down);  // skips the separator
    EXPECT_EQ(openMenu()->list()->highlighted(), 2);
    press(Qt::Key_Return);
    EXPECT_EQ(test::waitForTask(std::move(keyed)), 2);

    auto escaped = showQmMenu(window.get(), items, globalAt({100, 100}));
    press(Qt::Key_Escape);
    EXPECT_EQ(test::waitForTask(std::move(escaped)), std::nullopt);

    auto outside = showQmMenu(window.get(), items, globalAt({100, 100}));
    // Well away from the small menu opened at (100, 100), so the click hits the barrier and closes
    // it without a pick.
    clickAt(QPoint(700, 500));
    EXPECT_EQ(test::waitForTask(std::move(outside)), std::nullopt);
}

TEST_F(MenuTest, NoneEntryDrawsASeparator)
{
    const QmMenuItems<int> items{QmMenuItem<int>{1, entry("Open")}, std::nullopt, QmMenuItem<int>{2, entry("Delete")}};
    auto task = showQmMenu(window.get(), items, globalAt({100, 100}));
    QmMenuList* list = openMenu()->list();
    const QRect separator = list->entryRect(1);
    EXPECT_EQ(separator.height(), QmMenuList::separatorHeight);
    EXPECT_EQ(list->entryRect(0).height(), 36);
    QImage image(list->size(), QImage::Format_ARGB32);
    // The list is rendered onto the raised colour, so the line colour found below must have been
    // drawn by the list itself.
    image.fill(tokens().colors.raised);
    list->render(&image);
    // Samples the middle of the separator's rectangle, where the line has to run.
    EXPECT_EQ(image.pixelColor(list->width() / 2, separator.center().y()).rgb(), tokens().colors.line.rgb());
    press(Qt::Key_Escape);
    test::waitForTask(std::move(task));
}

TEST_F(MenuTest, StaysInsideTheWindow)
{
    const QmMenuItems<int> items{QmMenuItem<int>{1, entry("Open")}, QmMenuItem<int>{2, entry("Rename")}};
    // The anchor is so near the lower right corner that the menu cannot open down and to the right
    // of it.
    auto task = showQmMenu(window.get(), items, globalAt({790, 590}));
    const QRect g = openMenu()->surface()->geometry();
    // The menu keeps at least 8 pixels from every edge of the window.
    EXPECT_TRUE(window->rect().adjusted(8, 8, -8, -8).contains(g)) << g.x() << "," << g.y();
    // The anchor is at x = 790 and QRect::right() is the last column inside, so a menu that ends
    // at the anchor has 789 there.
    EXPECT_EQ(g.right(), 789) << "opens to the left of an anchor on the right";
    press(Qt::Key_Escape);
    test::waitForTask(std::move(task));
}

TEST_F(MenuTest, TouchDensityEntriesAre52High)
{
    // Touch density raises an entry from the 36 checked above to 52.
    makeWindow(test::kitTheme("graphite", true, QmDensity::touch));
    auto task = showQmMenu(window.get(), QmMenuItems<int>{QmMenuItem<int>{1, entry("Open")}}, globalAt({10, 10}));
    EXPECT_EQ(openMenu()->list()->entryRect(0).height(), 52);
    press(Qt::Key_Escape);
    test::waitForTask(std::move(task));
}

class SelectTest : public MenuTest {};

TEST_F(SelectTest, NoneValuedItemIsPickedWhileEscapeCallsNothing)
{
    using V = std::optional<QString>;
    QList<V> changes;
    // The first item's value is itself an empty optional. Picking it must call back with that
    // value, while Escape must not call back at all, so the two cannot be treated alike.
    const QList<QmMenuItem<V>> items{{V{}, entry("Any")}, {V{"ed25519"}, entry("Ed25519")}, {V{"rsa"}, entry("RSA")}};
    auto* select = new QmSelect<V>(V{"rsa"}, items, [&](const V& v) { changes << v; }, false, window.get());
    select->setGeometry(20, 20, 200, 30);
    select->show();
    EXPECT_EQ(select->shownText(), QStringLiteral("RSA"));

    clickOn(select);
    ASSERT_NE(openMenu(), nullptr);
    const QRect menu = openMenu()->surface()->geometry();
    // The box starts at y = 20 and is 30 high; with the gap of 2 the menu starts at 52, in line
    // with the box's left edge.
    EXPECT_EQ(menu.topLeft(), QPoint(20, 20 + 30 + 2)) << "opens 2 below the box";
    EXPECT_GE(menu.width(), 200) << "short entries still open as wide as the box";
    clickEntry(0);
    ASSERT_TRUE(test::waitUntil([&] { return changes.size() == 1; }, 1000));
    EXPECT_EQ(changes.first(), std::nullopt);

    clickOn(select);
    press(Qt::Key_Escape);
    // Gives a late callback time to arrive before the count is checked for no change.
    QTest::qWait(50);
    EXPECT_EQ(changes.size(), 1);

    // Picking the current value reports it again: the caller owns the value.
    clickOn(select);
    clickEntry(2);
    ASSERT_TRUE(test::waitUntil([&] { return changes.size() == 2; }, 1000));
    EXPECT_EQ(changes.last(), V{"rsa"});
    // The callback never hands a value back to the select, so it still shows the one it was built
    // with, even after Any was picked.
    EXPECT_EQ(select->shownText(), QStringLiteral("RSA"));
}

TEST_F(SelectTest, OpensInsideTheSidePanelItSitsIn)
{
    // An inspector along the right edge; its drop-downs sit at its start, the far edge and the bottom.
    auto* body = new QWidget;
    body->setMinimumHeight(400);
    auto* panel = new QmInspector(QStringLiteral("Host"), std::nullopt, body, [] {}, {}, nullptr, window.get());
    // The panel takes x from 440 to 799, so a menu that only respected the window's edges could
    // still leave it on the left.
    panel->setGeometry(440, 0, 360, 600);
    panel->show();
    const QList<QmMenuItem<int>> items{{1, entry("A long choice that takes room")}, {2, entry("Another long choice here")},
                                       {3, entry("A third")}, {4, entry("A fourth")}};
    struct Case {
        QRect box;  // in the panel's body
        const char* where;
    };
    // The second box starts at 250 and is 90 wide. Its menu must be at least as wide as the box
    // and still end inside the panel, so it may have to move left.
    for (const Case c : {Case{{16, 20, 200, 30}, "start"}, Case{{250, 20, 90, 30}, "end"}, Case{{16, 360, 200, 30}, "bottom"}}) {
        auto* select = new QmSelect<int>(1, items, [](const int&) {}, false, body);
        select->setGeometry(c.box);
        select->show();
        // Lets pending layout finish, so the click and the rectangles below use final positions.
        QCoreApplication::processEvents();
        clickOn(select);
        ASSERT_NE(openMenu(), nullptr) << c.where;
        // The surface is placed relative to its route and the panel relative to the window, so
        // both are brought to screen coordinates before they are compared.
        const QRect menu(openMenu()->mapToGlobal(openMenu()->surface()->geometry().topLeft()), openMenu()->surface()->size());
        const QRect inside(panel->mapToGlobal(QPoint(0, 0)), panel->size());
        EXPECT_TRUE(inside.contains(menu)) << c.where << ": " << menu.x() << "," << menu.y() << " " << menu.width() << "x"
                                           << menu.height();
        EXPECT_FALSE(menu.intersects(QRect(select->mapToGlobal(QPoint(0, 0)), select->size()))) << c.where << ": beside the box";
        EXPECT_GE(menu.width(), c.box.width()) << c.where;
        press(Qt::Key_Escape);
        // Closing may take a few events. The next round must start without a menu, or openMenu()
        // could return the old one.
        ASSERT_TRUE(test::waitUntil([&] { return openMenu() == nullptr; }, 1000));
        delete select;
    }
}

TEST_F(SelectTest, KeyboardOpensAndDisabledNeitherFocusesNorOpens)
{
    QList<int> changes;
    // No value is chosen yet, so the placeholder is shown, in the muted ink.
    auto* select = new QmSelect<int>(std::nullopt, {{1, entry("One")}, {2, entry("Two")}},
                                     [&](const int& v) { changes << v; }, true, window.get());
    select->setPlaceholder(QStringLiteral("Choose"));
    select->setGeometry(20, 20, 200, 24);
    select->show();
    EXPECT_EQ(select->shownText(), QStringLiteral("Choose"));
    EXPECT_EQ(select->textColor(), tokens().colors.inkMuted);
    EXPECT_EQ(select->sizeHint().height(), 24);

    select->setFocus();
    press(Qt::Key_Space);
    ASSERT_NE(openMenu(), nullptr);
    // With no current value the first Down reaches the first entry, and Return picks its value 1.
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !changes.isEmpty(); }, 1000));
    EXPECT_EQ(changes, QList<int>{1});

    // Disabling takes away focus as well as clicks, and fades the muted ink to an alpha of 0.55.
    select->setSelectEnabled(false);
    EXPECT_EQ(select->focusPolicy(), Qt::NoFocus);
    clickOn(select);
    EXPECT_EQ(openMenu(), nullptr);
    EXPECT_EQ(select->textColor(), withAlpha(tokens().colors.inkMuted, 0.55));
}

TEST_F(SelectTest, RemovedWhileOpenIgnoresThePick)
{
    QList<int> changes;
    auto* select = new QmSelect<int>(1, {{1, entry("One")}, {2, entry("Two")}},
                                     [&](const int& v) { changes << v; }, false, window.get());
    select->setGeometry(20, 20, 200, 30);
    select->show();
    clickOn(select);
    // The menu belongs to its route and stays open without the select, so an entry can still be
    // clicked. The pick must then be dropped, without a call into the deleted select.
    delete select;
    clickEntry(1);
    QTest::qWait(50);
    EXPECT_TRUE(changes.isEmpty());
}

} // namespace
} // namespace qm
