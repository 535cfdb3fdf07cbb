// What assistive technology and the eye see of the kit: accessible names, roles and children,
// and the drawing details a review found wrong.
#include "ui/kit/kit_fixture.h"
#include "ui/kit/brand_marks.h"
#include "ui/kit/file_kind_icons.h"
#include "ui/kit/group_colors.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"

#include <QAccessible>
#include <QImage>

namespace qm {
namespace {

// Opens kit widgets in a real window and checks them through the QAccessible interface a screen
// reader would query, or through drawn pixels and size hints. The menu tests open a menu, take its
// route from openMenu() and query the interface of the route's list; other widgets are queried
// directly. Widgets built on the stack with the window as parent are destroyed when the test body
// ends, before TearDown resets the window, so the window does not delete them a second time.
class KitAccessibilityTest : public test::KitTest {
protected:
    // Hides the fixture's method of the same name, which waits for a list. This one looks once,
    // takes the newest route, and returns null when nothing is open or the newest route is not a
    // menu.
    QmMenuRoute* openMenu() const
    {
        const QList<QmRoute*> open = routes();
        return open.isEmpty() ? nullptr : qobject_cast<QmMenuRoute*>(open.last());
    }
};

QmMenuEntry entry(const QString& label, std::optional<QString> detail = std::nullopt)
{
    QmMenuEntry e;
    e.label = label;
    e.detail = std::move(detail);
    return e;
}

TEST_F(KitAccessibilityTest, MenuEntriesAreAccessibleChildrenThatCanBePicked)
{
    const QmMenuItems<int> items{QmMenuItem<int>{1, entry("Open")}, std::nullopt,
                                 QmMenuItem<int>{2, entry("Copy address", "root@10.0.0.5")}};
    // The task stays pending while the menu is open, so the checks run against a live menu and the
    // picked value is collected at the end.
    auto task = showQmMenu(window.get(), items, window->mapToGlobal(QPoint(100, 100)));
    ASSERT_NE(openMenu(), nullptr);
    QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(openMenu()->list());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->role(), QAccessible::PopupMenu);
    // The nullopt between the two items counts as a child of its own, which puts "Copy address" at
    // index 2.
    ASSERT_EQ(menu->childCount(), 3);
    EXPECT_EQ(menu->child(0)->role(), QAccessible::MenuItem);
    EXPECT_EQ(menu->child(0)->text(QAccessible::Name), QStringLiteral("Open"));
    EXPECT_EQ(menu->child(1)->role(), QAccessible::Separator);
    QAccessibleInterface* copy = menu->child(2);
    EXPECT_EQ(copy->text(QAccessible::Name), QStringLiteral("Copy address"));
    EXPECT_EQ(copy->text(QAccessible::Description), QStringLiteral("root@10.0.0.5"));
    EXPECT_EQ(menu->indexOfChild(copy), 2);
    EXPECT_TRUE(menu->child(1)->actionInterface()->actionNames().isEmpty());
    // Pressing through the accessible action has to end the menu as a real pick does. The 2
    // expected from the task is the value stored in the item, not its child index.
    copy->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(test::waitForTask(std::move(task)), 2);
}

TEST_F(KitAccessibilityTest, SelectEntriesAreReadFromTheOpenMenu)
{
    QmSelect<int> select(1, {{1, entry("ed25519")}, {2, entry("rsa")}}, [](const int&) {}, false, window.get());
    select.resize(200, 30);
    select.show();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&select)->text(QAccessible::Name), QStringLiteral("ed25519"));
    // Before this call the select shows its chosen entry alone; the full list can be read once the
    // menu is open as a route.
    select.activate();
    ASSERT_NE(openMenu(), nullptr);
    QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(openMenu()->list());
    ASSERT_EQ(menu->childCount(), 2);
    EXPECT_EQ(menu->child(1)->text(QAccessible::Name), QStringLiteral("rsa"));
    press(Qt::Key_Escape);
}

TEST_F(KitAccessibilityTest, LinkButtonIsNamedByItsLabel)
{
    QmLinkButton link(QStringLiteral("Learn more"), window.get());
    link.setOnPressed([] {});
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&link);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Learn more"));
    EXPECT_EQ(iface->role(), QAccessible::Button);
    // The interface fetched earlier is asked again, so the name has to follow the label instead of
    // being fixed when the interface was made.
    link.setLabel(QStringLiteral("Privacy"));
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Privacy"));
}

TEST_F(KitAccessibilityTest, GroupDotsAndLabelledMarksAreAnnouncedAsImages)
{
    GroupDot dot(8, window.get());
    dot.setColor(groupColorSwatch("teal"), QStringLiteral("Teal"));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&dot);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Graphic);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Teal"));
    EXPECT_FALSE(iface->state().invisible);
    // This dot never gets a colour or a name, so it must report itself invisible.
    GroupDot none(8, window.get());
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(&none)->state().invisible) << "no colour announces nothing";

    BrandMarkIcon labelled(BrandMark::github, 16, Qt::white, QStringLiteral("GitHub"), window.get());
    QAccessibleInterface* mark = QAccessible::queryAccessibleInterface(&labelled);
    EXPECT_EQ(mark->role(), QAccessible::Graphic);
    EXPECT_EQ(mark->text(QAccessible::Name), QStringLiteral("GitHub"));
    BrandMarkIcon decoration(BrandMark::github, 16, Qt::white, std::nullopt, window.get());
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(&decoration)->state().invisible);

    FileKindIcon folder({QStringLiteral("src"), true}, 14, false, false, window.get());
    QAccessibleInterface* kind = QAccessible::queryAccessibleInterface(&folder);
    EXPECT_EQ(kind->role(), QAccessible::Graphic);
    EXPECT_EQ(kind->text(QAccessible::Name), QStringLiteral("folder"));
}

// Rows of `image` holding a horizontal run of at least `minRun` pixels close to `color`.
QList<int> lineRows(const QImage& image, const QColor& color, int minRun)
{
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        int run = 0;
        int best = 0;
        for (int x = 0; x < image.width(); ++x) {
            const QColor px = image.pixelColor(x, y);
            const int d = std::abs(px.red() - color.red()) + std::abs(px.green() - color.green()) +
                          std::abs(px.blue() - color.blue());
            // The distance sums the differences of three channels, so a pixel off by 9 in each
            // (27) continues the run, while one off by 10 in each (30) resets it to zero.
            run = d < 30 ? run + 1 : 0;
            best = std::max(best, run);
        }
        if (best >= minRun) {
            rows.append(y);
        }
    }
    return rows;
}

TEST_F(KitAccessibilityTest, LinkDrawsOneUnderlineInInkWhileFocused)
{
    // A theme whose accent (the focus ring) differs from its ink.
    makeWindow(test::kitTheme("fjord"));
    const QmColors c = tokens().colors;
    // With equal colours, the horizontal edges of the focus ring would be counted as ink lines and
    // the count below would mean nothing.
    ASSERT_NE(c.accent, c.ink);
    for (const bool muted : {false, true}) {
        QmLinkButton link(QStringLiteral("Learn more about it"), window.get());
        link.setMuted(muted);
        link.setOnPressed([] {});
        link.resize(link.sizeHint());
        link.show();
        link.setFocus();
        QCoreApplication::processEvents();
        ASSERT_TRUE(link.isUnderlined());
        const QImage image = link.grab().toImage();
        // Two thirds of the width is longer than the strokes of single letters, so text is not
        // taken for a line: a link 120 wide needs a run of 80.
        const int minRun = link.width() * 2 / 3;
        // One matching row means the underline is a single pixel row high and is not drawn twice.
        EXPECT_EQ(lineRows(image, c.ink, minRun).size(), 1) << (muted ? "muted" : "plain");
        EXPECT_TRUE(lineRows(image, c.inkMuted, minRun).isEmpty()) << "no underline in the text colour";
        link.clearFocus();
        QCoreApplication::processEvents();
        EXPECT_TRUE(lineRows(link.grab().toImage(), c.ink, minRun).isEmpty()) << "none at rest";
    }
}

TEST_F(KitAccessibilityTest, MenuWidthHonoursTheThreeToTwoSplitOfLabelAndDetail)
{
    QmMenuEntry e = entry("Open", "10.0.0.5:2222");
    QmMenuList list({e});
    const Qm t = tokens();
    const int detailW = textWidth(t.type.monoStyle(t.type.sizeSm()), *e.detail);
    // Insets of 12 each side and the 12 gap; the detail takes two fifths of what is left.
    const qreal detailShare = (list.sizeHint().width() - 24 - 12) * 2.0 / 5.0;
    // For example, a hint of 236 leaves 200 after insets and gap, which gives the detail 80; a
    // detail text wider than that would fail.
    EXPECT_GE(detailShare, detailW) << "the detail fits its share while the menu has room";
}

} // namespace
} // namespace qm
