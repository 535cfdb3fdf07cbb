#include "ui/kit/qm_icon_view.h"

#include "kit_fixture.h"

namespace qm::test {
namespace {

using QmIconViewTest = KitTest;

// The colour at the middle of the view as it draws now: a dot covers it whole.
QRgb middle(QWidget& view)
{
    const QImage image = view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    return image.pixel(image.width() / 2, image.height() / 2);
}

TEST_F(QmIconViewTest, DrawsInItsTintReadFromTheThemeWhenItPaints)
{
    auto* view = new QmIconView(QmIcon::dot(), 16, window.get(), qmTint(&QmColors::danger));
    view->show();
    EXPECT_EQ(view->size(), QSize(16, 16));
    const QmColors graphite = qm(view).colors;
    EXPECT_EQ(middle(*view), graphite.danger.rgba());
    // Without a tint it draws in the ink.
    view->setTint({});
    EXPECT_EQ(middle(*view), graphite.ink.rgba());

    // Another theme recolours it without anything told.
    QmThemeHost::setScopedTheme(window.get(), kitTheme("sepia"));
    const QmColors sepia = qm(view).colors;
    ASSERT_NE(sepia.ink, graphite.ink);
    EXPECT_EQ(middle(*view), sepia.ink.rgba());
}

} // namespace
} // namespace qm::test
