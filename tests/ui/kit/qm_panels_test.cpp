/*
 * Checks the static building blocks of a screen: empty states, checkboxes, the inspector panel,
 * section titles, cell text and the signal mark. The tests build a widget directly in the window,
 * show it and compare its geometry, colours or callbacks with fixed numbers. Optional parts follow
 * from the arguments: a label or callback that is not given leaves out its button or makes the
 * widget read-only. Most widgets live on the stack with the window as parent, so they are
 * destroyed before the window is.
 */
#include "ui/kit/qm_panels.h"

#include "ui/kit/kit_fixture.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_kit.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace qm {
namespace {

class PanelsTest : public test::KitTest {};

TEST_F(PanelsTest, EmptyStateShowsOnlyTheButtonsItHasLabelsFor)
{
    int secondary = 0;
    // No primary label is given, so primaryButton() is null and the secondary button stands alone
    // in its row.
    QmEmptyState onlySecondary({.title = "No hosts yet",
                                .body = "Add one to get started.",
                                .secondaryLabel = "Import",
                                .onSecondary = [&] { ++secondary; }},
                               window.get());
    onlySecondary.resize(500, 400);
    onlySecondary.show();
    EXPECT_EQ(onlySecondary.primaryButton(), nullptr);
    ASSERT_NE(onlySecondary.secondaryButton(), nullptr);
    EXPECT_EQ(onlySecondary.secondaryButton()->variant(), QmButtonVariant::secondary);
    // The space between two buttons must not remain when the first is missing, so the lone button
    // starts at 0.
    EXPECT_EQ(onlySecondary.secondaryButton()->x(), 0) << "no space before a lone secondary button";
    QTest::mouseClick(onlySecondary.secondaryButton(), Qt::LeftButton);
    EXPECT_EQ(secondary, 1);
    EXPECT_LE(onlySecondary.content()->width(), QmEmptyState::maxWidth);

    QmEmptyState bare({.title = "Nothing here", .body = "Really nothing."}, window.get());
    QmEmptyState titled({.title = "Nothing here"}, window.get());
    bare.show();
    titled.show();
    // The expected height adds 2 and 16 above the title, the title, a gap of 8 and the body. Any
    // extra space for missing buttons would break the sum. The labels are taken by their order
    // among the children, title first, so a label added before them would shift the lookup.
    EXPECT_EQ(bare.content()->sizeHint().height(),
              2 + 16 + bare.content()->findChildren<QLabel*>().value(0)->sizeHint().height() + 8 +
                  bare.content()->findChildren<QLabel*>().value(1)->sizeHint().height())
        << "no button row and no space under the text";
}

TEST_F(PanelsTest, CheckboxTogglesFromItsLabelAndKeysButNotWhenReadOnly)
{
    bool value = false;
    QmCheckbox box(value, {}, QStringLiteral("Keep sessions alive"), window.get());
    // Set after construction because the callback needs the box itself. It writes the new value
    // back with setValue(), so the next toggle starts from the value the caller holds.
    box.setOnChanged([&](bool v) {
        value = v;
        box.setValue(v);
    });
    // The size must be the hint, since the click below is measured from the right edge and has to
    // hit the label.
    box.resize(box.sizeHint());
    box.show();
    // The label is at the right of the 16-pixel box and 10 pixels of space.
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(box.width() - 4, box.height() / 2));
    EXPECT_TRUE(value);
    EXPECT_TRUE(box.isSelected());
    box.setFocus();
    // The label click left the value true, so Space turns it off and Return turns it on again.
    press(Qt::Key_Space);
    EXPECT_FALSE(value);
    press(Qt::Key_Return);
    EXPECT_TRUE(value);
    EXPECT_EQ(box.semanticLabel(), QStringLiteral("Keep sessions alive"));
    EXPECT_EQ(box.boxRect(), QRectF(0, 5, 16, 16)) << "4 of row padding and 1 below the top";

    // An empty callback makes the box read-only: a click changes nothing and it takes no focus.
    QmCheckbox readOnly(true, {}, std::nullopt, window.get());
    readOnly.resize(readOnly.sizeHint());
    readOnly.show();
    QTest::mouseClick(&readOnly, Qt::LeftButton);
    EXPECT_TRUE(readOnly.value());
    EXPECT_EQ(readOnly.focusPolicy(), Qt::NoFocus);
    // It looks the same as an enabled one.
    QmCheckbox enabled(true, [](bool) {}, std::nullopt, window.get());
    // Images of different sizes are never equal, so both boxes get the same size before they are
    // compared pixel by pixel.
    enabled.resize(readOnly.size());
    enabled.show();
    EXPECT_EQ(readOnly.grab().toImage(), enabled.grab().toImage());
}

TEST_F(PanelsTest, InspectorScrollsOnlyItsBody)
{
    auto* tall = new QWidget();
    // Much taller than the panel of 500, so the body has at least 1500 to scroll and the position
    // 800 below is within range.
    tall->setMinimumHeight(2000);
    int closed = 0;
    auto* footer = new QmButton(QStringLiteral("Save"), QmButtonVariant::primary);
    QmInspector inspector(QStringLiteral("build-01"), QStringLiteral("root@10.0.0.5"), tall, [&] { ++closed; }, {},
                          footer, window.get());
    inspector.resize(QmInspector::panelWidth, 500);
    inspector.show();
    // Runs the pending layout, so the positions remembered below are final and a later change
    // could only come from scrolling.
    QCoreApplication::processEvents();
    EXPECT_EQ(inspector.width(), 360);
    EXPECT_EQ(inspector.headerBar()->height(), 44);
    const QPoint headerAt = inspector.headerBar()->pos();
    const QPoint footerAt = inspector.footerBar()->pos();
    inspector.bodyArea()->verticalScrollBar()->setValue(800);
    QCoreApplication::processEvents();
    EXPECT_EQ(inspector.headerBar()->pos(), headerAt);
    EXPECT_EQ(inspector.footerBar()->pos(), footerAt);
    // QRect::bottom() is the last row inside, so a footer that ends flush with a panel of 500 has
    // 499 there.
    EXPECT_EQ(inspector.footerBar()->geometry().bottom(), inspector.height() - 1);
    EXPECT_EQ(inspector.closeButton()->side(), 28);
    EXPECT_EQ(inspector.closeButton()->toolTip(), QStringLiteral("Close"));
    QTest::mouseClick(inspector.closeButton(), Qt::LeftButton);
    EXPECT_EQ(closed, 1);
}

TEST_F(PanelsTest, SectionTitleHasNoSpaceAboveWhenFirst)
{
    QmSectionTitle first(QStringLiteral("CONNECTION"), true, nullptr, window.get());
    QmSectionTitle later(QStringLiteral("CONNECTION"), false, nullptr, window.get());
    // Both titles have the same text, so the difference of 24 is just the space above a title that
    // is not the first.
    EXPECT_EQ(later.sizeHint().height() - first.sizeHint().height(), 24);
    EXPECT_EQ(first.layout()->contentsMargins(), QMargins(0, 0, 0, 10));
}

TEST_F(PanelsTest, CellTextStylesAndSignalMark)
{
    const Qm t = tokens();
    // The first flag picks the size, 12 when set and 13 when not; the second picks the muted
    // colour for either size.
    EXPECT_EQ(cellTextStyle(t, true, true).color, t.colors.inkMuted);
    EXPECT_EQ(cellTextStyle(t, true, false).size(), 12);
    EXPECT_EQ(cellTextStyle(t, false, true).color, t.type.bodyMuted().color);
    EXPECT_EQ(cellTextStyle(t, false, false).size(), 13);

    // No colour is given, so the mark falls back to the theme's success colour.
    SignalMark mark(60, 2, std::nullopt, window.get());
    mark.show();
    EXPECT_EQ(mark.size(), QSize(60, 2));
    EXPECT_EQ(mark.shownColor(), t.colors.success);
    const QImage image = mark.grab().toImage();
    EXPECT_EQ(image.pixelColor(10, 0).rgb(), t.colors.success.rgb());
    // On a width of 60, 58 percent is 34.8 and 66 percent is 39.6, so column 37 lies in the gap.
    // Columns 10 and 50 lie on the parts to either side of it.
    EXPECT_NE(image.pixelColor(37, 0).rgb(), t.colors.success.rgb()) << "the gap between 58 % and 66 %";
    EXPECT_EQ(image.pixelColor(50, 1).rgb(), t.colors.success.rgb());
}

} // namespace
} // namespace qm
