/*
 * Drives the toast overlay in the window supplied by the KitTest fixture and checks what a user
 * would see: one message at a time, drawn on top, letting clicks through. Toasts are reached
 * through static calls, so each test reads the result back from QmToasts::current() instead of
 * holding an object. Messages are recognised by the toast's accessible name.
 */
#include "ui/kit/qm_toasts.h"

#include "ui/kit/kit_fixture.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"

#include <QElapsedTimer>
#include <QLabel>

namespace qm {
namespace {

class ToastsTest : public test::KitTest {};

// Gives an empty string both when there is no toast and when one exists but is hidden.
QString shownMessage()
{
    QWidget* toast = QmToasts::current();
    return toast != nullptr && toast->isVisible() ? toast->accessibleName() : QString();
}

TEST_F(ToastsTest, OneAtATimeAndANewOneRestartsTheFourSeconds)
{
    QmToasts::show(window.get(), QStringLiteral("First"));
    EXPECT_EQ(shownMessage(), QStringLiteral("First"));
    QTest::qWait(1000);
    QmToasts::show(window.get(), QStringLiteral("Second"));
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    EXPECT_EQ(shownMessage(), QStringLiteral("Second"));
    // A widget released with deleteLater stays among its parent's children until this event is
    // delivered, so deliver it before counting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int toasts = 0;
    for (QObject* child : window->children()) {
        toasts += child->objectName() == QStringLiteral("qm-toast") ? 1 : 0;
    }
    EXPECT_EQ(toasts, 1);
    ASSERT_TRUE(test::waitUntil([] { return QmToasts::current() == nullptr; }, 6000));
    // Had the first toast's timer gone on running, the second would vanish about 1000 ms early,
    // which is below this bound; the 500 ms of slack absorbs timer jitter.
    EXPECT_GE(sinceSecond.elapsed(), QmToasts::durationMs - 500) << "the second call restarted the time";
}

TEST_F(ToastsTest, DismissAndShowWithoutWindow)
{
    QmToasts::dismiss();  // nothing on screen: nothing happens
    QmToasts::show(window.get(), QStringLiteral("Kept"));
    QmToasts::show(nullptr, QStringLiteral("Lost"));
    EXPECT_EQ(shownMessage(), QStringLiteral("Kept"));
    QmToasts::dismiss();
    EXPECT_EQ(QmToasts::current(), nullptr);
}

TEST_F(ToastsTest, DrawnAboveDialogsAndClickedThrough)
{
    auto task = confirmQm(window.get(), QStringLiteral("Cancel"), QStringLiteral("OK"), QStringLiteral("Sure?"));
    QmToasts::show(window.get(), QStringLiteral("Saved"));
    QWidget* toast = QmToasts::current();
    ASSERT_NE(toast, nullptr);
    // Qt paints siblings in the order of the children list, so the last one is on top.
    EXPECT_EQ(window->children().last(), toast) << "stacked above the dialog";
    EXPECT_TRUE(toast->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(toast->focusPolicy(), Qt::NoFocus);

    // The toast covers the window, yet the dialog's button still gets the click.
    auto* ok = window->findChild<QmButton*>(QStringLiteral("confirm-ok"));
    // childAt() passes over widgets that are transparent for mouse events. The point goes through
    // global coordinates because the button may be nested deeper than the window's own children.
    EXPECT_EQ(window->childAt(window->mapFromGlobal(ok->mapToGlobal(QPoint(3, 3)))), ok);
    clickOn(ok);
    EXPECT_TRUE(test::waitForTask(std::move(task)));
}

TEST_F(ToastsTest, CardSitsSixteenAboveTheBottomAndWrapsLongText)
{
    QmToasts::show(window.get(), QStringLiteral("Short"));
    QWidget* card = QmToasts::current()->findChild<QWidget*>();
    ASSERT_NE(card, nullptr);
    // QRect::bottom() is top + height - 1, hence the extra 1: in a window 600 high it is 583,
    // leaving rows 584 to 599 free.
    EXPECT_EQ(card->geometry().bottom(), window->height() - 16 - 1);
    EXPECT_EQ(card->geometry().center().x(), window->rect().center().x());
    const int shortHeight = card->height();
    // Every four letters become three and a space, giving 50 short words in the same 200
    // characters, so the text has places to wrap.
    QmToasts::show(window.get(), QString(200, QLatin1Char('w')).replace(QStringLiteral("wwww"), QStringLiteral("www ")));
    card = QmToasts::current()->findChild<QWidget*>();
    EXPECT_LE(card->width(), 520);
    EXPECT_GT(card->width(), 400);
    EXPECT_GT(card->height(), shortHeight);
}

} // namespace
} // namespace qm
