/*
 * Drives one interactive surface with keys, mouse and focus, and checks when it counts as a tap,
 * what state it reports and how the focus ring is drawn. A tap takes a press and a matching
 * release on the same surface; auto-repeat, leaving while held, a long press or a key handler that
 * claims the key prevents it. Which callbacks are set decides whether the surface is enabled at
 * all. Most tests count taps in a local variable that the callback holds by reference, so the
 * surface must not be activated after that variable is gone.
 */
#include "ui/kit/qm_interactive.h"

#include "ui/kit/kit_fixture.h"

#include <QImage>
#include <QPainter>

namespace qm {
namespace {

class InteractiveTest : public test::KitTest {
protected:
    // Without an argument the surface gets an empty tap callback, which leaves it disabled until a
    // test sets a real one. The window owns the surface.
    QmInteractive* surface(QmInteractive::Callback onTap = {})
    {
        auto* s = new QmInteractive(window.get());
        s->setGeometry(40, 40, 120, 40);
        s->setOnTap(std::move(onTap));
        s->show();
        return s;
    }
};

TEST_F(InteractiveTest, ActivationKeysFireOnReleaseOnceNeverOnAutoRepeat)
{
    // Return and the keypad's Enter are separate key codes in Qt, so both are tried beside Space.
    for (const int k : {int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Space)}) {
        int taps = 0;
        QmInteractive* s = surface([&] { ++taps; });
        s->setFocus();
        ASSERT_TRUE(s->hasFocus());
        key(s, QEvent::KeyPress, k);
        EXPECT_TRUE(s->interactionState().pressed);
        EXPECT_EQ(taps, 0) << "key down alone must not activate";
        // Held down: the auto-repeat pairs do nothing.
        for (int i = 0; i < 3; ++i) {
            // A held key repeats as release and press pairs marked as auto-repeat. Neither half
            // may tap or end the press that began above.
            key(s, QEvent::KeyRelease, k, true);
            key(s, QEvent::KeyPress, k, true);
        }
        EXPECT_EQ(taps, 0);
        // The first release not marked as auto-repeat is the real one, and it taps exactly once.
        key(s, QEvent::KeyRelease, k);
        EXPECT_EQ(taps, 1) << k;
        EXPECT_FALSE(s->interactionState().pressed);
        // The callback refers to taps, which ends with this round, and the next surface takes the
        // same place in the window.
        delete s;
    }
}

TEST_F(InteractiveTest, OtherKeysAndAStrayReleaseDoNothing)
{
    int taps = 0;
    QmInteractive* s = surface([&] { ++taps; });
    s->setFocus();
    // A full press and release of a key that does not activate, sent while the surface has focus.
    key(s, QEvent::KeyPress, Qt::Key_A);
    key(s, QEvent::KeyRelease, Qt::Key_A);
    // A release whose press went elsewhere (the key that opened a dialog) is not an activation.
    key(s, QEvent::KeyRelease, Qt::Key_Return);
    EXPECT_EQ(taps, 0);
}

TEST_F(InteractiveTest, SurfaceWithoutCallbacksCannotTakeFocusNorActivate)
{
    QmInteractive* s = surface();
    EXPECT_FALSE(s->isSurfaceEnabled());
    EXPECT_EQ(s->focusPolicy(), Qt::NoFocus);
    // Tab passes it by.
    auto* before = new QmInteractive(window.get());
    // The callback is what lets this surface take focus, so that Tab has a place to start from.
    before->setOnTap([] {});
    before->show();
    // Puts the disabled surface right after the first one, so Tab would land on it if it accepted
    // focus.
    QWidget::setTabOrder(before, s);
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_FALSE(s->hasFocus());
    EXPECT_FALSE(s->testAttribute(Qt::WA_SetCursor)) << "shows the cursor of what lies beneath";
    QTest::mousePress(s, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(s->interactionState().pressed);
    QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(10, 10));
    // Hover is tracked all the same.
    QTest::mouseMove(s, QPoint(20, 20));
    EXPECT_TRUE(test::waitUntil([&] { return s->interactionState().hovered; }, 1000));

    // A callback set later enables the surface at once: it can take focus and shows the pointing
    // hand.
    s->setOnTap([] {});
    EXPECT_NE(s->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(s->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(InteractiveTest, OnlySecondaryTapIsEnabledButKeysDoNothing)
{
    int secondary = 0;
    QmInteractive* s = surface();
    // A secondary tap is enough to enable the surface, so it takes focus and shows a left press.
    // The left button and the keys still have no tap to fire, and only the right button reaches
    // this callback.
    s->setOnSecondaryTap([&] { ++secondary; });
    EXPECT_TRUE(s->isSurfaceEnabled());
    s->setFocus();
    EXPECT_TRUE(s->hasFocus());
    QTest::mousePress(s, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(s->interactionState().pressed);
    QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(10, 10));
    press(Qt::Key_Return);
    press(Qt::Key_Space);
    EXPECT_EQ(secondary, 0);
    QTest::mouseClick(s, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_EQ(secondary, 1);
}

TEST_F(InteractiveTest, ClickTapsAndLeavingWhileHeldCancels)
{
    int taps = 0;
    QmInteractive* s = surface([&] { ++taps; });
    QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(s->hasFocus()) << "a click does not take keyboard focus";

    QTest::mousePress(s, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(s->interactionState().pressed);
    // Built by hand so that the move reports the left button as still held. The point (300, 300)
    // is in the surface's own coordinates and far outside its 120 by 40.
    QMouseEvent away(QEvent::MouseMove, QPointF(300, 300), s->mapToGlobal(QPointF(300, 300)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(s, &away);
    EXPECT_FALSE(s->interactionState().pressed);
    EXPECT_FALSE(s->interactionState().hovered);
    // The release comes back inside, but the press was cancelled on leaving, so the count stays at
    // 1.
    QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(taps, 1);
}

TEST_F(InteractiveTest, OnKeyHandlesFirst)
{
    int taps = 0;
    QmInteractive* s = surface([&] { ++taps; });
    // The handler sees a key before the surface does. Handled stops Return from tapping, while
    // ignored lets Space go on to activate as usual.
    s->setOnKey([](QKeyEvent* e) { return e->key() == Qt::Key_Return ? QmKeyResult::handled : QmKeyResult::ignored; });
    s->setFocus();
    press(Qt::Key_Return);
    EXPECT_EQ(taps, 0);
    press(Qt::Key_Space);
    EXPECT_EQ(taps, 1);
}

TEST_F(InteractiveTest, LongPressEndsTheTap)
{
    int taps = 0;
    int longPresses = 0;
    QmInteractive* s = surface([&] { ++taps; });
    s->setOnLongPress([&] { ++longPresses; });
    QTest::mousePress(s, Qt::LeftButton, {}, QPoint(10, 10));
    // The button stays down during the wait; the long press fires by time alone and clears the
    // pressed state.
    ASSERT_TRUE(test::waitUntil([&] { return longPresses == 1; }, 2000));
    EXPECT_FALSE(s->interactionState().pressed);
    // The release after a long press must not count as a tap as well.
    QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(taps, 0);
}

TEST_F(InteractiveTest, FocusRingIsTwoPixelsOfAccentThenTwoOfBackgroundInFront)
{
    QmInteractive* s = surface([] {});
    const QColor fill(Qt::magenta);
    // The surface and the child above it are painted in the same colour, so any pixel that differs
    // must come from the ring.
    s->setBuilder([&](QPainter& p, const QRectF& r, const QmInteractionState&) { p.fillRect(r, fill); });
    // A child widget filling the surface must not hide the ring.
    auto* child = new QWidget(s);
    child->setAutoFillBackground(true);
    QPalette pal = child->palette();
    pal.setColor(QPalette::Window, fill);
    child->setPalette(pal);
    child->setGeometry(s->rect());
    child->show();
    s->setBorderRadius(0);

    // Renders the surface with its children into a new image on every call, so a pixel shows the
    // state at that moment. The black ground keeps an unpainted spot from passing as the fill.
    const auto pixel = [&](int x, int y) {
        QImage image(s->size(), QImage::Format_ARGB32);
        image.fill(Qt::black);
        s->render(&image);
        return image.pixelColor(x, y);
    };
    EXPECT_EQ(pixel(0, 20), fill);
    s->setFocus();
    ASSERT_TRUE(s->interactionState().focused);
    const QColor accent = tokens().colors.accent;
    const QColor background = tokens().colors.background;
    // Read inwards from the left edge at half height: columns 0 and 1 are accent, 2 and 3
    // background, and from 4 on the fill is untouched.
    EXPECT_EQ(pixel(0, 20).rgb(), accent.rgb());
    EXPECT_EQ(pixel(1, 20).rgb(), accent.rgb());
    EXPECT_EQ(pixel(2, 20).rgb(), background.rgb());
    EXPECT_EQ(pixel(3, 20).rgb(), background.rgb());
    EXPECT_EQ(pixel(4, 20), fill);
    EXPECT_EQ(pixel(60, 20), fill);
    // The surface still has focus here, so the setting alone removes the ring.
    s->setShowFocusRing(false);
    EXPECT_EQ(pixel(0, 20), fill);
}

TEST(PrimaryModifierTest, CtrlOnThisPlatform)
{
    // Holds only on builds for platforms other than Apple's; the expected label depends on it.
    EXPECT_FALSE(isApplePlatform());
    EXPECT_EQ(primaryModifierLabel(), QStringLiteral("Ctrl"));
}

} // namespace
} // namespace qm
