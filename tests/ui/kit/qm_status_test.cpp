/*
 * Exercises the small display and form widgets: switch, banner, tag, skeleton rows, key-value row,
 * editor footer, badge and key hint. Each test builds widgets on the fixture's window, sizes them
 * by their own height-for-width or size hint where layout matters, then sends clicks or keys and
 * reads state, colours and geometry through getters. Colours are compared with the current theme's
 * tokens rather than fixed values. A recurring rule is that a control without a callback is drawn
 * but does not react.
 */
#include "ui/kit/qm_status.h"

#include "ui/kit/kit_fixture.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_kit.h"

#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace qm {
namespace {

class StatusTest : public test::KitTest {};

TEST_F(StatusTest, SwitchTogglesFromLabelDescriptionOrTrackAndFromKeys)
{
    bool value = false;
    QmSwitch sw(value, {}, QStringLiteral("Keep alive"), QStringLiteral("Sends a ping every 30 s"), window.get());
    // The callback gets the wanted value and hands it back through setValue, so the next click
    // starts from the new state.
    sw.setOnChanged([&](bool v) {
        value = v;
        sw.setValue(v);
    });
    sw.resize(400, sw.heightForWidth(400));
    sw.show();
    // The event goes to the switch itself at the label's position, not to the label, so it is the
    // row's own click handling that is tested.
    QTest::mouseClick(&sw, Qt::LeftButton, {}, sw.labelView()->geometry().center());
    EXPECT_TRUE(value);
    QTest::mouseClick(&sw, Qt::LeftButton, {}, sw.descriptionView()->geometry().center());
    EXPECT_FALSE(value);
    // The steps build on each other: on by label, off by description, on by track, off by Space,
    // on by Return. The checks at the end rely on it being on.
    QTest::mouseClick(sw.track(), Qt::LeftButton);
    EXPECT_TRUE(value);
    EXPECT_EQ(sw.focusPolicy(), Qt::NoFocus) << "only the track takes focus";
    sw.track()->setFocus();
    press(Qt::Key_Space);
    EXPECT_FALSE(value);
    press(Qt::Key_Return);
    EXPECT_TRUE(value);
    EXPECT_TRUE(sw.track()->isSelected());
    EXPECT_EQ(sw.track()->semanticLabel(), QStringLiteral("Keep alive"));
    EXPECT_EQ(sw.track()->size(), QSize(32, 20));
    // 1.0 is the knob's place when on; it is reached at once, with no wait in the test.
    EXPECT_EQ(sw.knobPosition(), 1.0) << "reduced motion: no animation";
}

TEST_F(StatusTest, DisabledSwitchShowsItsStateAndIgnoresClicks)
{
    // The empty callback alone makes this switch disabled; nothing switches it off explicitly.
    QmSwitch on(true, {}, QStringLiteral("Locked on"), std::nullopt, window.get());
    on.resize(300, on.heightForWidth(300));
    on.show();
    const QmColors c = tokens().colors;
    EXPECT_EQ(on.trackFill(), withAlpha(c.accent, 0.40));
    EXPECT_EQ(on.knobColor(), c.onAccent);
    QTest::mouseClick(&on, Qt::LeftButton, {}, on.labelView()->geometry().center());
    EXPECT_TRUE(on.value());
    EXPECT_EQ(on.track()->focusPolicy(), Qt::NoFocus);

    QmSwitch off(false, {}, QStringLiteral("Off"), std::nullopt, window.get());
    // This switch is never shown: the getters answer from state and theme, without painting.
    EXPECT_EQ(off.trackBorder(), c.line);
    EXPECT_EQ(off.knobColor(), withAlpha(c.inkMuted, 0.55));
    // The same off state with a callback gets the stronger border, which tells an enabled switch
    // from a disabled one.
    QmSwitch offEnabled(false, [](bool) {}, QStringLiteral("Off"), std::nullopt, window.get());
    EXPECT_EQ(offEnabled.trackBorder(), c.lineStrong());
    EXPECT_EQ(offEnabled.trackFill(), QColor(Qt::transparent));
}

// Greyed out with its handler kept: drawn as without one, deaf to clicks and keys, out of the
// focus chain; switched on again it toggles as before.
TEST_F(StatusTest, SwitchedOffSwitchKeepsItsHandlerButDoesNotToggle)
{
    bool value = true;
    QmSwitch sw(value, {}, QStringLiteral("Product e-mails"), std::nullopt, window.get());
    sw.setOnChanged([&](bool v) {
        value = v;
        sw.setValue(v);
    });
    sw.resize(300, sw.heightForWidth(300));
    sw.show();
    const QmColors c = tokens().colors;
    sw.setSwitchEnabled(false);
    EXPECT_FALSE(sw.isSwitchEnabled());
    EXPECT_EQ(sw.trackFill(), withAlpha(c.accent, 0.40));
    EXPECT_EQ(sw.track()->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(&sw, Qt::LeftButton, {}, sw.labelView()->geometry().center());
    QTest::mouseClick(sw.track(), Qt::LeftButton);
    // The key is sent straight to the track although it cannot take focus, so deafness to keys is
    // tested apart from the focus policy.
    QTest::keyClick(sw.track(), Qt::Key_Space);
    EXPECT_TRUE(value);
    EXPECT_TRUE(sw.value());

    sw.setSwitchEnabled(true);
    EXPECT_TRUE(sw.isSwitchEnabled());
    EXPECT_EQ(sw.trackFill(), c.accent);
    EXPECT_NE(sw.track()->focusPolicy(), Qt::NoFocus);
    // One click turns on to off through the callback set before the switch was disabled, which
    // shows that it was kept.
    QTest::mouseClick(sw.track(), Qt::LeftButton);
    EXPECT_FALSE(value);
}

TEST_F(StatusTest, BannerActionWithoutHandlerDoesNotReact)
{
    QmBanner banner(QStringLiteral("Sync paused"), QmIcons::info(), QmBannerTone::warn, QStringLiteral("Resume"), {},
                    window.get());
    banner.resize(500, banner.heightForWidth(500));
    banner.show();
    // The label alone creates the action, so it exists here without a callback, but disabled and
    // out of the Tab order.
    ASSERT_NE(banner.action(), nullptr);
    EXPECT_FALSE(banner.action()->isSurfaceEnabled());
    EXPECT_EQ(banner.action()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(banner.iconColor(), tokens().colors.warning);

    int resumed = 0;
    QmBanner live(QStringLiteral("Sync paused"), QmIcons::info(), QmBannerTone::bad, QStringLiteral("Resume"),
                  [&] { ++resumed; }, window.get());
    live.resize(500, live.heightForWidth(500));
    live.show();
    QTest::mouseClick(live.action(), Qt::LeftButton);
    EXPECT_EQ(resumed, 1);
    EXPECT_EQ(live.iconColor(), tokens().colors.danger);
}

TEST_F(StatusTest, TagInsetsDependOnTheRemoveButton)
{
    QmTag plain(QStringLiteral("prod"), {}, window.get());
    // The pair holds the left and right insets: 6 on both sides without a remove button, 2 on the
    // right with one.
    EXPECT_EQ(plain.insets(), std::make_pair(6, 6));
    EXPECT_EQ(plain.removeButton(), nullptr);
    int removed = 0;
    QmTag removable(QStringLiteral("prod"), [&] { ++removed; }, window.get());
    // The tag is laid out and shown first, so that the click lands on a button with real geometry.
    removable.resize(removable.sizeHint());
    removable.show();
    EXPECT_EQ(removable.insets(), std::make_pair(6, 2));
    QTest::mouseClick(removable.removeButton(), Qt::LeftButton);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(removable.height(), 20);
}

TEST_F(StatusTest, SkeletonRowsRepeatTheirFirstBarWidths)
{
    QList<qreal> widths;
    for (int i = 0; i < 6; ++i) {
        widths.append(QmSkeletonRows::barsOfRow(i, 36).first().width());
    }
    // The first bar repeats every three rows: row 4 has 4 % 3 = 1 and so the 144 of row 1.
    EXPECT_EQ(widths, QList<qreal>({120, 144, 168, 120, 144, 168}));
    const QList<QRectF> bars = QmSkeletonRows::barsOfRow(0, 36);
    // These are QRectF edges, where right() is left plus width, so the difference is the gap
    // itself with no extra pixel to take off.
    EXPECT_EQ(bars[1].left() - bars[0].right(), 24);
    EXPECT_EQ(bars[2].width(), 80);
    QmSkeletonRows rows(5, QStringLiteral("Loading"), window.get());
    EXPECT_EQ(rows.sizeHint().height(), 5 * 36);
    EXPECT_EQ(rows.accessibleName(), QStringLiteral("Loading"));
}

TEST_F(StatusTest, KeyValueCutsLongValuesUnlessSelectable)
{
    // Twenty words of 40 letters and a space make 820 characters, far more than three lines at
    // this width, yet with places to wrap.
    const QString longText = QString(40, u'x').append(u' ').repeated(20);
    QmKeyValue cut(QStringLiteral("FINGERPRINT"), longText, true, false, window.get());
    cut.resize(400, 200);
    cut.show();
    // The last flag decides the kind of view: a clamped label that cuts after three lines, or
    // selectable text that keeps the whole value.
    auto* clamped = qobject_cast<QmClampedLabel*>(cut.valueView());
    ASSERT_NE(clamped, nullptr);
    const QStringList lines = clamped->shownLines(clamped->width());
    EXPECT_EQ(lines.size(), 3);
    // The last line ends in an ellipsis, so the cut is visible to the reader.
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026)));
    QmKeyValue selectable(QStringLiteral("FINGERPRINT"), longText, true, true, window.get());
    auto* text = qobject_cast<QmSelectableText*>(selectable.valueView());
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(text->text(), longText);
}

TEST_F(StatusTest, ASelectableValueWithoutSpacesWrapsInsideItsRow)
{
    // With no space to break at, the text has to be broken inside the word or it would run out of
    // the row.
    const QString fingerprint = QStringLiteral("SHA256:Xq3b1vTz0pW9kYd2mN7cR4sL8uE6hJ5gA1fB0oI2xVwXq3b1vTz0pW9kYd2");
    auto* holder = new QWidget(window.get());
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new QmKeyValue(QStringLiteral("FINGERPRINT"), fingerprint, true, true, holder);
    column->addWidget(row);
    // The stretch takes up the spare height, so the row gets the height it asks for rather than
    // the holder's full 300.
    column->addStretch(1);
    for (const int width : {320, 240}) {
        holder->setGeometry(0, 0, width, 300);
        holder->show();
        // A new width only posts a layout request; without delivering it here, the checks below
        // would measure the previous layout.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        EXPECT_LE(row->geometry().right(), holder->rect().right()) << width;
        const QWidget* value = row->valueView();
        EXPECT_LE(value->geometry().right(), row->rect().right()) << width;
        // Every character shown: the lines the wrapped text needs all fit the box.
        const QFontMetricsF metrics(value->font());
        const int valueWidth = value->width();
        // A lower bound on the lines: a text 500 wide in a box of 200 gives 2.5, rounded up to 3.
        const int linesNeeded = static_cast<int>(std::ceil(metrics.horizontalAdvance(fingerprint) / valueWidth));
        EXPECT_GE(linesNeeded, 2) << width;
        EXPECT_GE(value->height(), linesNeeded * metrics.lineSpacing()) << width;
        EXPECT_GE(row->height(), value->geometry().bottom()) << width;
    }
}

TEST_F(StatusTest, EditorFooterOfANewItemStartsWithCancelAndWrapsToTheEnd)
{
    int saved = 0;
    QmEditorFooter footer({.saveLabel = "Save", .cancelLabel = "Cancel", .onSave = [&] { ++saved; },
                           .dirty = false, .dirtyLabel = "Unsaved changes"},
                          window.get());
    footer.resize(400, footer.heightForWidth(400));
    footer.show();
    EXPECT_EQ(footer.deleteButton(), nullptr);
    EXPECT_EQ(footer.dirtyView(), nullptr);
    // right() of a QRect is x plus width minus 1, so the last column of a footer 400 wide is 399.
    EXPECT_EQ(footer.saveButton()->geometry().right(), 399) << "aligned to the end";
    // The extra 1 makes up for that same right() and leaves the true gap of 8 between the buttons.
    EXPECT_EQ(footer.saveButton()->x() - footer.cancelButton()->geometry().right() - 1, 8);
    EXPECT_EQ(footer.saveButton()->height(), 24) << "small on desktop";
    QTest::mouseClick(footer.saveButton(), Qt::LeftButton);
    EXPECT_EQ(saved, 1);

    QmEditorFooter existing({.saveLabel = "Save", .cancelLabel = "Cancel", .deleteLabel = "Delete host",
                             .dirty = true, .dirtyLabel = "Unsaved changes"},
                            window.get());
    // Just 20 more than the Save button's own width, too little for a second button beside it, so
    // the footer has to wrap.
    const int narrow = existing.saveButton()->sizeHint().width() + 20;
    existing.resize(narrow, existing.heightForWidth(narrow));
    existing.show();
    // The options above set no onSave, and the button is still shown, but disabled.
    EXPECT_FALSE(existing.saveButton()->isEnabledButton()) << "no save action: disabled";
    EXPECT_GT(existing.saveButton()->y(), existing.deleteButton()->y()) << "wraps onto further runs";
    EXPECT_EQ(existing.saveButton()->geometry().right(), narrow - 1);
}

TEST_F(StatusTest, BadgesAndKeyHints)
{
    const QmColors c = tokens().colors;
    QmBadge strong(QStringLiteral("NEW"), true, window.get());
    QmBadge faint(QStringLiteral("3"), false, window.get());
    // A strong badge inverts the theme, with ink as ground and background as text; a faint one
    // only tints its ground.
    EXPECT_EQ(strong.fill(), c.ink);
    EXPECT_EQ(strong.textColor(), c.background);
    EXPECT_EQ(faint.fill(), withAlpha(c.ink, 0.08));
    EXPECT_EQ(faint.textColor(), c.inkMuted);
    QmKeyHint hint(QStringLiteral("esc"), window.get());
    EXPECT_GT(hint.sizeHint().width(), 10);
}

} // namespace
} // namespace qm
