/*
 * Exercises the text, icon and link buttons and the row that lays buttons out, in the window and
 * theme supplied by the kit fixture. Colours are asked for with a made-up interaction state, so no
 * pointer has to move, while clicks, keys and accessible actions go through the real input path. A
 * control is usable only if it has an action and is not switched off, and a text button must also
 * not be busy; the tests vary these conditions separately. Sizes and colours depend on the theme
 * in force, so a test that changes the theme builds its buttons afterwards.
 */
#include "ui/kit/qm_button.h"

#include "ui/kit/kit_fixture.h"

#include <QAccessible>
#include <QImage>
#include <QPixmap>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <QLabel>
#include <QVBoxLayout>

namespace qm {
namespace {

class ButtonTest : public test::KitTest {};

// The second member stays false, so colours checked through this helper depend on hover and press
// alone.
QmInteractionState at(bool hovered, bool pressed)
{
    return {hovered, false, pressed};
}

TEST_F(ButtonTest, VariantColoursByState)
{
    const QmColors c = tokens().colors;
    // Transparent is a valid colour with alpha 0, unlike the default QColor, which is invalid. The
    // table uses the first for an empty fill and the second for no border.
    const QColor none = QColor(Qt::transparent);
    struct Case {
        QmButtonVariant variant;
        bool enabled;
        QmInteractionState state;
        QColor text;
        QColor fill;
        QColor border;
    };
    const Case cases[] = {
        {QmButtonVariant::primary, true, at(false, false), c.onAccent, c.accent, {}},
        {QmButtonVariant::primary, true, at(true, false), c.onAccent, lerpColor(c.accent, c.background, 0.08), {}},
        // Pressed wins over hovered.
        {QmButtonVariant::primary, true, at(true, true), c.onAccent, lerpColor(c.accent, c.background, 0.18), {}},
        {QmButtonVariant::primary, false, at(true, false), withAlpha(c.onAccent, 0.6), withAlpha(c.accent, 0.45), {}},
        {QmButtonVariant::secondary, true, at(false, false), c.ink, none, c.lineStrong()},
        {QmButtonVariant::secondary, true, at(true, false), c.ink, c.hover(), c.lineStrong()},
        {QmButtonVariant::secondary, true, at(false, true), c.ink, c.pressed(), c.lineStrong()},
        // A disabled button keeps the hover fill of its variant and a plain border.
        {QmButtonVariant::secondary, false, at(true, false), c.inkDisabled(), c.hover(), c.line},
        {QmButtonVariant::ghost, true, at(true, false), c.ink, c.hover(), {}},
        {QmButtonVariant::ghost, false, at(false, false), c.inkDisabled(), none, {}},
        {QmButtonVariant::danger, true, at(false, false), c.danger, none, withAlpha(c.danger, 0.6)},
        {QmButtonVariant::danger, true, at(true, false), c.danger, withAlpha(c.danger, 0.10), withAlpha(c.danger, 0.6)},
        {QmButtonVariant::danger, true, at(true, true), c.danger, withAlpha(c.danger, 0.18), withAlpha(c.danger, 0.6)},
        {QmButtonVariant::danger, false, at(false, false), c.inkDisabled(), none, c.line},
    };
    for (const Case& k : cases) {
        QmButton button(QStringLiteral("Go"), k.variant, window.get());
        // Leaving the action out is what disables the button here; setSurfaceEnabled is not
        // involved.
        if (k.enabled) {
            button.setOnPressed([] {});
        }
        const QmButton::Colors got = button.colorsFor(k.state);
        // All cases share one loop, so the message has to name the variant that failed.
        const std::string what = toString(k.variant).toStdString() + (k.enabled ? "" : " disabled");
        EXPECT_EQ(got.text, k.text) << what;
        // Compared as 8-bit channels, because QColor equality also looks at the colour spec and at
        // 16-bit components, which blending can leave slightly different.
        EXPECT_EQ(got.fill.rgba(), k.fill.rgba()) << what;
        // Whether there is a border is settled first; the colour is compared only where one is
        // expected.
        EXPECT_EQ(got.border.isValid(), k.border.isValid()) << what;
        if (k.border.isValid()) {
            EXPECT_EQ(got.border, k.border) << what;
        }
    }
    EXPECT_EQ(toString(QmButtonVariant::ghost), QStringLiteral("QmButtonVariant.ghost"));
}

TEST_F(ButtonTest, BusyAppendsEllipsisAndDisables)
{
    int pressed = 0;
    auto* button = new QmButton(QStringLiteral("Save"), QmButtonVariant::primary, window.get());
    button->setOnPressed([&] { ++pressed; });
    button->show();
    // Taken while idle, since the ellipsis added by setBusy must make the size hint grow.
    const int idleWidth = button->sizeHint().width();
    button->setBusy(true);
    EXPECT_EQ(button->shownText(), QStringLiteral("Save…"));
    EXPECT_GT(button->sizeHint().width(), idleWidth);
    EXPECT_FALSE(button->isSurfaceEnabled());
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
    button->setFocus();
    // The keys name the button as their target, so they test that a busy button refuses them even
    // if focus were to reach it.
    key(button, QEvent::KeyPress, Qt::Key_Return);
    key(button, QEvent::KeyRelease, Qt::Key_Return);
    EXPECT_EQ(pressed, 0);
    // Busy uses the same 0.45 accent fill as a primary button without an action.
    EXPECT_EQ(button->colorsFor({}).fill.rgba(), withAlpha(tokens().colors.accent, 0.45).rgba());

    button->setBusy(false);
    // The action was kept while busy, so it needs no second setOnPressed. A count of exactly 1
    // also shows that the refused click and Return were dropped, not queued.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(pressed, 1);
}

TEST_F(ButtonTest, SizesFollowSmallAndDensity)
{
  {
    // The braces end these stack buttons before makeWindow replaces the window below, because a
    // parent widget deletes its remaining children and must not find these among them.
    QmButton normal(QString(), QmButtonVariant::ghost, window.get());
    EXPECT_EQ(normal.sizeHint().height(), 30);
    EXPECT_EQ(normal.sizeHint().width(), 30) << "never narrower than tall";
    QmButton small(QStringLiteral("A"), QmButtonVariant::ghost, window.get());
    small.setSmall(true);
    EXPECT_EQ(small.sizeHint().height(), 24);

    // The button without an icon lives only inside this lambda; its width is the baseline for the
    // one with an icon.
    const int textOnly = [&] {
        QmButton b(QStringLiteral("Connect now"), QmButtonVariant::ghost, window.get());
        b.setSmall(true);
        return b.sizeHint().width();
    }();
    QmButton withIcon(QStringLiteral("Connect now"), QmButtonVariant::ghost, window.get());
    withIcon.setSmall(true);
    withIcon.setIcon(QmIcons::copy());
    // The icon adds a fixed 20 to the width, so both buttons need the same text, variant and small
    // setting for the sum to hold.
    EXPECT_EQ(withIcon.sizeHint().width(), textOnly + 14 + 6);
  }

    // Touch density raises the normal height from 30 to 44 and the small one from 24 to 36.
    makeWindow(test::kitTheme("graphite", true, QmDensity::touch));
    QmButton touch(QStringLiteral("A"), QmButtonVariant::ghost, window.get());
    EXPECT_EQ(touch.sizeHint().height(), 44);
    touch.setSmall(true);
    EXPECT_EQ(touch.sizeHint().height(), 36);
}

TEST_F(ButtonTest, ExpandFillsTheWidth)
{
    QWidget host(window.get());
    host.resize(800, 100);
    auto* column = new QVBoxLayout(&host);
    // Created without a parent; addWidget gives it to host, which then deletes it.
    auto* button = new QmButton(QStringLiteral("Continue"), QmButtonVariant::primary);
    button->setExpand(true);
    button->setOnPressed([] {});
    column->addWidget(button);
    column->addStretch();
    // Default layout margins would take their share of the 800 and leave the button narrower than
    // its host.
    column->setContentsMargins(0, 0, 0, 0);
    host.show();
    // Applies the layout at once instead of waiting for the event loop, so the width can be read
    // on the next line.
    column->activate();
    EXPECT_EQ(button->width(), 800);
}

TEST_F(ButtonTest, IconButtonColours)
{
    const QmColors c = tokens().colors;
    QmIconButton b(QmIcons::close(), QStringLiteral("Close"), window.get());
    EXPECT_EQ(b.toolTip(), QStringLiteral("Close"));
    EXPECT_EQ(b.semanticLabel(), QStringLiteral("Close"));
    // Without an action: disabled ink even when selected or danger; the selected fill stays.
    b.setSelected(true);
    b.setDanger(true);
    EXPECT_EQ(b.iconColor({}), c.inkDisabled());
    EXPECT_EQ(b.fill({}), c.selection());
    b.setOnPressed([] {});
    // Both flags are still set, so this shows danger outranking selected for the icon colour.
    EXPECT_EQ(b.iconColor({}), c.danger);
    b.setDanger(false);
    EXPECT_EQ(b.iconColor({}), c.ink);
    b.setSelected(false);
    // With neither flag the icon is muted at rest and takes full ink only under the pointer.
    EXPECT_EQ(b.iconColor({}), c.inkMuted);
    EXPECT_EQ(b.iconColor(at(true, false)), c.ink);
    // Both inputs are true here, and the pressed fill is the one expected.
    EXPECT_EQ(b.fill(at(true, true)), c.pressed());
    EXPECT_EQ(b.fill(at(true, false)), c.hover());
    EXPECT_EQ(b.sizeHint(), QSize(30, 30));
    EXPECT_EQ(b.iconSide(), 17);
}

// A control switched off keeps its action but neither runs it nor looks or reads as usable; switched
// on again it works as before.
TEST_F(ButtonTest, SwitchedOffControlKeepsItsActionButDoesNotRunIt)
{
    const QmColors c = tokens().colors;
    // One type of control under test. The factory passes the callback through that type's own
    // setter and returns a heap widget parented to the window.
    struct Kind {
        const char* name;
        std::function<QmInteractive*(QWidget*, QmInteractive::Callback)> make;
        // How the control draws itself greyed out; none where it has no disabled look.
        std::function<bool(QmInteractive*)> looksDisabled;
    };
    const Kind kinds[] = {
        {"surface",
         [](QWidget* parent, QmInteractive::Callback onTap) {
             auto* w = new QmInteractive(parent);
             w->setOnTap(std::move(onTap));
             return w;
         },
         {}},
        {"text button",
         [](QWidget* parent, QmInteractive::Callback onTap) {
             auto* w = new QmButton(QStringLiteral("Save"), QmButtonVariant::ghost, parent);
             w->setOnPressed(std::move(onTap));
             return w;
         },
         [&c](QmInteractive* w) {
             // The cast holds because a check is only ever run on a widget made by the same table
             // entry.
             auto* b = static_cast<QmButton*>(w);
             return !b->isEnabledButton() && b->colorsFor({}).text == c.inkDisabled();
         }},
        {"icon button",
         [](QWidget* parent, QmInteractive::Callback onTap) {
             auto* w = new QmIconButton(QmIcons::plus(), QStringLiteral("Add"), parent);
             w->setOnPressed(std::move(onTap));
             return w;
         },
         [&c](QmInteractive* w) { return static_cast<QmIconButton*>(w)->iconColor({}) == c.inkDisabled(); }},
        {"link button",
         [](QWidget* parent, QmInteractive::Callback onTap) {
             auto* w = new QmLinkButton(QStringLiteral("More"), parent);
             w->setOnPressed(std::move(onTap));
             return w;
         },
         {}},
    };
    // One way a user can trigger a control. Each is tried both while the control is off and after
    // it is on again.
    struct Way {
        const char* name;
        std::function<void(QmInteractive*)> run;
    };
    const auto keyed = [](int k) {
        // The key code is captured by value, since the returned function outlives this call. Press
        // and release are both sent, so it does not matter which of the two activates the control.
        return [k](QmInteractive* w) {
            w->setFocus();
            key(w, QEvent::KeyPress, k);
            key(w, QEvent::KeyRelease, k);
        };
    };
    const Way ways[] = {
        {"click", [](QmInteractive* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, 5)); }},
        {"Space", keyed(Qt::Key_Space)},
        {"Return", keyed(Qt::Key_Return)},
        {"accessible press",
         [](QmInteractive* w) {
             // An accessible press arrives as a direct call, not as a mouse or key event, so
             // guards placed only in the event handlers would not stop it.
             QAccessible::queryAccessibleInterface(w)->actionInterface()->doAction(
                 QAccessibleActionInterface::pressAction());
         }},
    };
    // Four kinds by four ways gives 16 runs, each with a fresh widget and its own counter, so
    // nothing carries over between them.
    for (const Kind& kind : kinds) {
        for (const Way& way : ways) {
            const std::string what = std::string(kind.name) + " by " + way.name;
            int taps = 0;
            QmInteractive* w = kind.make(window.get(), [&] { ++taps; });
            w->setGeometry(10, 10, 80, 30);
            w->show();
            // Fetched once and reused across both switches, so the interface must report the
            // current state instead of a copy from when it was made.
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);

            w->setSurfaceEnabled(false);
            way.run(w);
            EXPECT_EQ(taps, 0) << what;
            EXPECT_FALSE(w->isSurfaceEnabled()) << what;
            // Reads as no action although the callback is still stored: it answers whether a tap
            // would run something now. Code that needs to know whether an action was ever set
            // cannot rely on it.
            EXPECT_FALSE(w->hasOnTap()) << what;
            EXPECT_EQ(w->focusPolicy(), Qt::NoFocus) << what;
            // Qt sets this attribute when a widget has a cursor of its own, so false means the
            // cursor was unset and the parent's shows through.
            EXPECT_FALSE(w->testAttribute(Qt::WA_SetCursor)) << what;
            EXPECT_TRUE(iface->state().disabled) << what;
            EXPECT_TRUE(iface->actionInterface()->actionNames().isEmpty()) << what;
            // An empty std::function tests false, and calling it would throw, so kinds without a
            // disabled look skip this check.
            if (kind.looksDisabled) {
                EXPECT_TRUE(kind.looksDisabled(w)) << what;
            }

            w->setSurfaceEnabled(true);
            EXPECT_TRUE(w->isSurfaceEnabled()) << what;
            EXPECT_NE(w->focusPolicy(), Qt::NoFocus) << what;
            EXPECT_FALSE(iface->state().disabled) << what;
            EXPECT_EQ(iface->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()})
                << what;
            if (kind.looksDisabled) {
                EXPECT_FALSE(kind.looksDisabled(w)) << what;
            }
            way.run(w);
            // One and not two: the attempt made while the control was off must not be replayed
            // when it comes back.
            EXPECT_EQ(taps, 1) << what;
            // Removed by hand so the next control does not lie over it at the same position, and
            // while the counter its callback refers to is still alive.
            delete w;
        }
    }
}

// Switching a control off ends what was under way on it; switching one on gives it no action.
TEST_F(ButtonTest, SwitchingOffEndsAPressAndSwitchingOnAddsNoAction)
{
    int taps = 0;
    auto* button = new QmButton(QStringLiteral("Save"), QmButtonVariant::primary, window.get());
    button->setOnPressed([&] { ++taps; });
    button->show();
    button->setFocus();
    ASSERT_TRUE(button->hasFocus());
    // The button is held down and not released, so there is a press under way to cancel.
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(button->interactionState().pressed);
    button->setSurfaceEnabled(false);
    EXPECT_FALSE(button->interactionState().pressed);
    EXPECT_FALSE(button->hasFocus()) << "a greyed-out control gives the keyboard up";
    // The press begun before does not finish as a tap once it is on again.
    button->setSurfaceEnabled(true);
    // At this moment the control is enabled and the pointer is over it, so the cancelled press is
    // the only thing that keeps the release from counting as a tap.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(taps, 0);

    // Busy and switched off are two reasons: either one keeps it disabled.
    button->setBusy(true);
    button->setSurfaceEnabled(false);
    // If one shared flag stood for both reasons, clearing busy here would wrongly enable the
    // button.
    button->setBusy(false);
    EXPECT_FALSE(button->isSurfaceEnabled());
    button->setSurfaceEnabled(true);
    EXPECT_TRUE(button->isSurfaceEnabled());

    auto* bare = new QmIconButton(QmIcons::plus(), QStringLiteral("Add"), window.get());
    bare->setSurfaceEnabled(false);
    // Switching on lifts only the switched-off condition; with no action the control remains
    // disabled and keeps its disabled ink.
    bare->setSurfaceEnabled(true);
    EXPECT_FALSE(bare->isSurfaceEnabled()) << "still without an action";
    EXPECT_EQ(bare->iconColor({}), tokens().colors.inkDisabled());
}

TEST_F(ButtonTest, LinkButtonUnderlinesOnHoverOrFocus)
{
    int pressed = 0;
    auto* link = new QmLinkButton(QStringLiteral("Learn more"), window.get());
    link->setOnPressed([&] { ++pressed; });
    link->move(10, 10);
    link->show();
    EXPECT_FALSE(link->isUnderlined());
    // Focus alone brings the underline, as the pointer is never moved onto the link.
    link->setFocus();
    EXPECT_TRUE(link->isUnderlined());
    press(Qt::Key_Space);
    EXPECT_EQ(pressed, 1);
}

TEST_F(ButtonTest, ActionRowStacksBelowTheBreakpoint)
{
    auto* content = new QWidget();
    content->setMinimumHeight(20);
    auto* a = new QmButton(QStringLiteral("One"), QmButtonVariant::secondary);
    auto* b = new QmButton(QStringLiteral("Two"), QmButtonVariant::primary);
    // The row is side by side at widths of 440 and more, and stacked below that.
    QmActionRow row(content, {a, b}, 440, Qt::AlignVCenter, window.get());
    row.show();

    // The height is asked for again at every width, because stacking and wrapping change how much
    // the row needs.
    row.resize(440, row.heightForWidth(440));
    EXPECT_FALSE(row.isStacked());
    EXPECT_EQ(a->y(), b->y());
    // QRect::right() is left + width - 1, so a button flush with the end of a 440 wide row reports
    // 439. The same off-by-one explains the - 1 in the gaps below, 12 before the first button and
    // 8 between buttons.
    EXPECT_EQ(b->geometry().right(), 439);
    EXPECT_EQ(a->x() - content->geometry().right() - 1, 12);
    EXPECT_EQ(b->x() - a->geometry().right() - 1, 8);

    row.resize(439, row.heightForWidth(439));
    EXPECT_TRUE(row.isStacked());
    EXPECT_EQ(content->width(), 439);
    // bottom() + 1 is the first line under the content, and the gap of 8 starts there.
    EXPECT_EQ(a->y(), content->geometry().bottom() + 1 + 8);
    EXPECT_EQ(b->geometry().right(), 438) << "aligned to the end";
    // Content, gap and one line of buttons: with content 20 high that is 20 + 8 + 30 = 58.
    EXPECT_EQ(row.heightForWidth(439), content->height() + 8 + 30);

    // Too narrow for both on one line: they wrap, 8 apart.
    const int narrow = std::max(a->sizeHint().width(), b->sizeHint().width()) + 4;
    row.resize(narrow, row.heightForWidth(narrow));
    EXPECT_EQ(b->y(), a->y() + 30 + 8);

    QmActionRow alone(new QLabel(QStringLiteral("x")), {}, 440, Qt::AlignTop, window.get());
    // The first layout item is the content. With an empty action list its height is the whole
    // height of the row.
    const int h = alone.layout()->itemAt(0)->sizeHint().height();
    EXPECT_EQ(alone.heightForWidth(300), h) << "no gap without actions";
}

// Keyboard focus shows on every variant in every theme, including a primary button filled with
// the very accent the ring is drawn in.
TEST_F(ButtonTest, FocusRingStandsOutOnEveryVariantInEveryTheme)
{
    // The largest difference in a single channel, so a change of hue counts even at equal
    // brightness: (10, 20, 30) against (10, 90, 40) gives 70, which passes the threshold of 64
    // used below.
    const auto distance = [](QRgb a, QRgb b) {
        return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
    };
    for (const QmColors& colors : appThemes()) {
        // The theme is scoped to the window, so it is set before the buttons that are to inherit
        // it are created.
        QmThemeHost::setScopedTheme(window.get(), std::make_shared<AppTheme>(buildAppTheme(
                                                      colors, QmDensity::desktop, true, true, QStringLiteral("Geist"))));
        for (const auto variant :
             {QmButtonVariant::primary, QmButtonVariant::secondary, QmButtonVariant::ghost, QmButtonVariant::danger}) {
            QmButton button(QStringLiteral("Save"), variant, window.get());
            button.setOnPressed([] {});
            button.adjustSize();
            button.show();
            QCoreApplication::processEvents();
            // Both grabs are converted to one opaque format, so the channels can be compared
            // without regard to alpha.
            const QImage plain = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
            // Focus is given as if by Tab, because the ring is a cue for keyboard users.
            button.setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(button.hasFocus());
            const QImage focused = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
            // The loops index both images with the same x and y, so a differing size would read
            // outside one of them.
            ASSERT_EQ(plain.size(), focused.size());
            // The whole outline changes clearly, not a faint shift of a few pixels.
            int changed = 0;
            for (int y = 0; y < plain.height(); ++y) {
                for (int x = 0; x < plain.width(); ++x) {
                    changed += distance(plain.pixel(x, y), focused.pixel(x, y)) >= 64 ? 1 : 0;
                }
            }
            // Roughly a ring one pixel thick around the image: at 60 by 30 at least 180 pixels
            // must change clearly.
            EXPECT_GE(changed, 2 * (plain.width() + plain.height()))
                << colors.id.toStdString() << " " << toString(variant).toStdString();
            button.clearFocus();
        }
    }
}

} // namespace
} // namespace qm
