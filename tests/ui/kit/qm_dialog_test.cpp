/*
 * Opens modal dialogs and sheets in the fixture's window and checks what they answer, where they
 * sit and how they shield the screen beneath. Each opening call returns a task at once, while the
 * shown route can be reached through routes(). A test then acts on that route or sends input, and
 * reads the answer by moving the task into waitForTask. A route that closes without a value gives
 * an empty optional, which confirmQm turns into false. A route has to be popped or dismissed
 * before its task is waited for, or there is no answer to read.
 */
#include "ui/kit/qm_dialog.h"

#include "ui/kit/kit_fixture.h"
#include "ui/kit/qm_button.h"

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QVBoxLayout>

namespace qm {
namespace {

class DialogTest : public test::KitTest {
protected:
    // Searches the whole child tree of the window by object name and gives null when nothing
    // matches, so it finds dialog buttons only while their route is a descendant of the window.
    QmButton* button(const QString& name) const
    {
        return window->findChild<QmButton*>(name);
    }
    // A click on the barrier, away from the card.
    void clickBarrier() const
    {
        // The point lies in the top left corner, so this works only while the card or sheet leaves
        // that corner free.
        clickAt(QPoint(4, 4));
    }
};

TEST_F(DialogTest, ConfirmAnswers)
{
    // A failed case prints the position in this list as a number, from 0 for confirmClick to 5 for
    // barrier, so a new act is best added at the end.
    enum class Act { confirmClick, cancelClick, enter, space, escape, barrier };
    struct Case {
        Act act;
        bool expected;
    };
    // Each way of closing the dialog is tried on a fresh one. Only the confirm button and the two
    // activation keys answer true; backing out by any of the other three answers false.
    for (const Case k : {Case{Act::confirmClick, true}, Case{Act::cancelClick, false}, Case{Act::enter, true},
                         Case{Act::space, true}, Case{Act::escape, false}, Case{Act::barrier, false}}) {
        // The danger argument is left out here, and the default gives the confirm button its
        // danger variant, as checked below.
        auto task = confirmQm(window.get(), QStringLiteral("Cancel"), QStringLiteral("Delete"),
                              QStringLiteral("Delete host?"), QStringLiteral("This cannot be undone."));
        ASSERT_EQ(routes().size(), 1);
        QmButton* ok = button(QStringLiteral("confirm-ok"));
        ASSERT_NE(ok, nullptr);
        // The Enter and Space cases depend on this: they name no target and reach the confirm
        // button through its focus.
        EXPECT_TRUE(ok->hasFocus()) << "the confirm button takes focus";
        EXPECT_EQ(ok->variant(), QmButtonVariant::danger);
        EXPECT_EQ(button(QStringLiteral("confirm-cancel"))->variant(), QmButtonVariant::ghost);
        switch (k.act) {
        case Act::confirmClick:
            clickOn(ok);
            break;
        case Act::cancelClick:
            clickOn(button(QStringLiteral("confirm-cancel")));
            break;
        case Act::enter:
            press(Qt::Key_Return);
            break;
        case Act::space:
            press(Qt::Key_Space);
            break;
        case Act::escape:
            press(Qt::Key_Escape);
            break;
        case Act::barrier:
                clickBarrier();
            break;
        }
        // The task is moved because a QCoro task cannot be copied; it must not be used after this
        // line.
        EXPECT_EQ(test::waitForTask(std::move(task)), k.expected) << static_cast<int>(k.act);
        EXPECT_TRUE(routes().isEmpty());
        // Destroys whatever is still queued by deleteLater, so that button() in the next round
        // cannot find a leftover button with the same name.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(DialogTest, ConfirmWithoutDangerIsPrimaryAndCardIs420Wide)
{
    // Here there is no body text, and the last argument turns danger off, which makes the confirm
    // button primary.
    auto task = confirmQm(window.get(), QStringLiteral("Cancel"), QStringLiteral("Go"), QStringLiteral("Go on?"),
                          std::nullopt, false);
    QmRoute* route = routes().value(0);
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(button(QStringLiteral("confirm-ok"))->variant(), QmButtonVariant::primary);
    EXPECT_EQ(route->surface()->width(), 420);
    EXPECT_EQ(route->surface()->geometry().center().x(), window->rect().center().x());
    // Dismissing from code carries no value, so the confirmation answers false just as Escape
    // does.
    route->dismiss();
    EXPECT_FALSE(test::waitForTask(std::move(task)));
}

TEST_F(DialogTest, DialogYieldsThePoppedValueOrNothing)
{
    // The button belongs to the dialog's content and may be destroyed with it. QPointer then
    // becomes null instead of dangling, and each run of the builder sets it anew.
    QPointer<QmButton> pick;
    auto builder = [&](QmRoute&) {
        auto* content = new QWidget();
        auto* column = new QVBoxLayout(content);
        pick = new QmButton(QStringLiteral("Pick"), QmButtonVariant::primary);
        // The callback holds the button's plain pointer, not a reference to pick, and popFrom
        // starts from that button to reach the route around it. The popped value is a QString, the
        // same type the dialog is opened for.
        pick->setOnPressed([b = pick.data()] { QmRoute::popFrom(b, QStringLiteral("picked")); });
        column->addWidget(pick);
        return content;
    };
    auto picked = showQmDialog<QString>(window.get(), builder);
    clickOn(pick);
    EXPECT_EQ(test::waitForTask(std::move(picked)), QStringLiteral("picked"));

    // The same builder runs a second time and makes new content, so nothing is shared with the
    // dialog that has closed.
    auto dismissed = showQmDialog<QString>(window.get(), builder);
    clickBarrier();
    EXPECT_EQ(test::waitForTask(std::move(dismissed)), std::nullopt);

    // Opening without a window yields nothing at once.
    EXPECT_EQ(test::waitForTask(showQmDialog<QString>(nullptr, builder)), std::nullopt);
}

TEST_F(DialogTest, NonDismissibleIgnoresBarrierAndEscape)
{
    // With dismissible off, only code can close the route.
    auto task = showQmDialog<int>(
        window.get(), [](QmRoute&) { return new QLabel(QStringLiteral("Working")); },
        {.dismissible = false, .maxWidth = 300});
    QmRoute* route = routes().value(0);
    ASSERT_NE(route, nullptr);
    clickBarrier();
    press(Qt::Key_Escape);
    // Lets queued events run first, so a dismissal that was merely delayed would show up in the
    // two checks below.
    QCoreApplication::processEvents();
    EXPECT_EQ(routes().size(), 1);
    EXPECT_FALSE(task.isReady());
    // Popping from code still works on a route that ignores the user, and its value arrives as the
    // answer.
    route->pop(7);
    EXPECT_EQ(test::waitForTask(std::move(task)), 7);
}

TEST_F(DialogTest, BarrierShadesByBrightnessAndBlocksTheScreenBeneath)
{
    int beneath = 0;
    auto* under = new QmButton(QStringLiteral("Under"), QmButtonVariant::primary, window.get());
    // Covers the point (10, 10) that is clicked below, so the count would rise if the barrier let
    // the click through.
    under->setGeometry(0, 0, 100, 30);
    under->setOnPressed([&] { ++beneath; });
    under->show();

    auto dark = showQmDialog<int>(window.get(), [](QmRoute&) { return new QLabel(QStringLiteral("x")); });
    EXPECT_NEAR(routes().value(0)->barrierColor().alphaF(), 0.60, 0.01);
    // This click does two jobs: it must not reach the button beneath, and it dismisses the dialog,
    // which is why the task can be waited for without a call to dismiss().
    clickAt(QPoint(10, 10));
    EXPECT_EQ(beneath, 0);
    test::waitForTask(std::move(dark));

    // The second theme expects a weaker shade, 0.35 instead of 0.60. The first task has ended by
    // now, so no route is open when the window is replaced.
    makeWindow(test::kitTheme("papier"));
    auto light = showQmSheet<int>(window.get(), [](QmRoute&) { return new QLabel(QStringLiteral("x")); });
    EXPECT_NEAR(routes().value(0)->barrierColor().alphaF(), 0.35, 0.01);
    routes().value(0)->dismiss();
    test::waitForTask(std::move(light));
}

TEST_F(DialogTest, TabStaysInsideTheDialog)
{
    // Gives Tab a place to go outside the dialog; without it the test could pass for lack of any
    // other target.
    auto* outside = new QmButton(QStringLiteral("Outside"), QmButtonVariant::primary, window.get());
    outside->setOnPressed([] {});
    outside->show();
    auto task = confirmQm(window.get(), QStringLiteral("Cancel"), QStringLiteral("OK"), QStringLiteral("Sure?"));
    QmRoute* route = routes().value(0);
    // Five presses are more than the dialog's two buttons, so focus has to wrap around inside the
    // route. Every press goes to the widget that has focus at that moment.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(route->isAncestorOf(QApplication::focusWidget()));
    }
    route->dismiss();
    test::waitForTask(std::move(task));
}

TEST_F(DialogTest, RightSheetWidthClamps)
{
    struct Case {
        int asked;
        int window;
        int width;
    };
    // The sheet leaves 24 free, so 600 in a window of 500 becomes 476. A request of 200 is raised
    // to 280, and 400 in 1280 stays as asked. In a window of 300 the free space wins over the
    // minimum: 300 - 24 = 276, although that is below 280.
    for (const Case k : {Case{600, 500, 476}, Case{200, 500, 280}, Case{400, 1280, 400}, Case{420, 300, 276}}) {
        EXPECT_EQ(QmSheetRoute::rightSheetWidth(k.asked, k.window), k.width) << k.asked << " in " << k.window;
    }
    makeWindow(test::kitTheme(), QSize(500, 400));
    auto task = showQmSheet<int>(window.get(), [](QmRoute&) { return new QLabel(QStringLiteral("x")); },
                                 {.dismissible = true, .side = QmSheetSide::right, .width = 600});
    QmRoute* route = routes().value(0);
    // The first case again, now on a real sheet: 476 wide in a window of 500 starts at x = 24 and
    // takes the full height of 400.
    EXPECT_EQ(route->surface()->geometry(), QRect(24, 0, 476, 400));
    route->dismiss();
    test::waitForTask(std::move(task));
}

TEST_F(DialogTest, BottomSheetIsLimitedTo92Percent)
{
    auto task = showQmSheet<int>(
        window.get(),
        [](QmRoute&) {
            auto* tall = new QWidget();
            // Far taller than the window, so the height of the sheet comes from its limit and not
            // from its content.
            tall->setMinimumSize(300, 2000);
            return tall;
        },
        {.dismissible = true, .side = QmSheetSide::bottom, .width = 400});
    QmRoute* route = routes().value(0);
    const QRect g = route->surface()->geometry();
    // 92 percent of the window height of 600 is 552. QRect::bottom() is the last row inside, so a
    // sheet that touches the lower edge ends at 599.
    EXPECT_EQ(g.height(), 552);
    EXPECT_EQ(g.bottom(), 599);
    EXPECT_EQ(g.center().x(), window->rect().center().x());
    route->dismiss();
    test::waitForTask(std::move(task));
}

TEST_F(DialogTest, EntranceAnimatesUnlessMotionIsReduced)
{
    // The second argument says whether motion is reduced: false here, true for the second half.
    makeWindow(test::kitTheme("graphite", false));
    auto task = showQmDialog<int>(window.get(), [](QmRoute&) { return new QLabel(QStringLiteral("x")); });
    QmRoute* route = routes().value(0);
    EXPECT_NE(route->surface()->graphicsEffect(), nullptr) << "fades in";
    // The effect must also be gone once the entrance is over; the wait allows two seconds for
    // that.
    ASSERT_TRUE(test::waitUntil([&] { return route->surface()->graphicsEffect() == nullptr; }, 2000));
    route->dismiss();
    test::waitForTask(std::move(task));

    makeWindow(test::kitTheme("graphite", true));
    auto instant = showQmDialog<int>(window.get(), [](QmRoute&) { return new QLabel(QStringLiteral("x")); });
    EXPECT_EQ(routes().value(0)->surface()->graphicsEffect(), nullptr) << "in place at once";
    routes().value(0)->dismiss();
    test::waitForTask(std::move(instant));
}

TEST_F(DialogTest, SheetHeaderCloseButtonOnlyWithOnClose)
{
    int closed = 0;
    auto* action = new QmButton(QStringLiteral("Save"), QmButtonVariant::primary);
    // The header lives on the stack although it has a parent. It is destroyed at the end of the
    // test, before the fixture's window, and so takes itself out of the window's children in time.
    QmSheetHeader with(QStringLiteral("Host"), QStringLiteral("root@10.0.0.5"), [&] { ++closed; }, {action},
                       window.get());
    with.show();
    ASSERT_NE(with.closeButton(), nullptr);
    EXPECT_EQ(with.closeButton()->toolTip(), QStringLiteral("Close"));
    EXPECT_EQ(with.height(), 48);
    EXPECT_LT(action->x(), with.closeButton()->x());
    QTest::mouseClick(with.closeButton(), Qt::LeftButton);
    EXPECT_EQ(closed, 1);

    // An empty callback means there is nothing to close, so no button is made and closeButton() is
    // null.
    QmSheetHeader without(QStringLiteral("Host"), std::nullopt, {}, {}, window.get());
    EXPECT_EQ(without.closeButton(), nullptr);
}

} // namespace
} // namespace qm
