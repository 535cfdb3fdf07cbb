/*
 * Checks which entries the path menu marks and what it returns for each way of closing it. The
 * marking tests turn the entries into plain strings, with the mark recognised by painting the
 * icon, while the others drive the open menu by keyboard and wait for its task.
 */
#include "ui/screens/common/path_menu.h"

#include "ui/kit/kit_fixture.h"
#include "ui/kit/qm_kit.h"

#include <QPainter>

namespace qm {
namespace {

class PathMenuTest : public test::KitTest {
protected:
    // Label, whether marked, and trailing hint of every entry; "—" for a separator.
    QStringList describe(const QmMenuItems<HostPath>& items) const
    {
        QStringList out;
        for (const auto& item : items) {
            if (!item) {
                out.append(QStringLiteral("—"));
                continue;
            }
            const bool marked = !item->entry.icon.isNull() && isCheck(item->entry.icon);
            out.append(item->entry.label + (marked ? QStringLiteral(" ✓") : QString()) +
                       (item->entry.shortcut ? QStringLiteral(" [") + *item->entry.shortcut + u']' : QString()));
        }
        return out;
    }
    // A check mark draws something; the placeholder of an unmarked entry draws nothing.
    static bool isCheck(const QmIcon& icon)
    {
        QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
        // The image starts fully transparent, so a pixel with any alpha must come from the icon.
        image.fill(Qt::transparent);
        QPainter p(&image);
        icon.paint(p, QRectF(0, 0, 16, 16), Qt::black);
        // Painting has to be finished before the pixels are read.
        p.end();
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                if (image.pixelColor(x, y).alpha() > 0) {
                    return true;
                }
            }
        }
        return false;
    }

    const HostPath lan{QStringLiteral("LAN"), QStringLiteral("10.0.0.5"), 22};
    // A blank label makes the menu show the endpoint as the entry's name, with no hint after it.
    const HostPath vpn{QStringLiteral("  "), QStringLiteral("100.64.0.7"), 2222};
    // Same address and port as lan under another name. Marks compare endpoints, not labels, so
    // forcing lan marks both.
    const HostPath office{QStringLiteral("Office"), QStringLiteral("10.0.0.5"), 22};
};

TEST_F(PathMenuTest, MarksTheForcedPathElseThePathInUse)
{
    const AppLocalizations& l = kitL10n(window.get());
    EXPECT_EQ(describe(pathMenuItems(l, vpn, lan, {lan, vpn, office}, true)),
              QStringList({"Automatic", "—", "LAN ✓ [10.0.0.5:22]", "100.64.0.7:2222", "Office ✓ [10.0.0.5:22]"}))
        << "forced: only its endpoint is marked, the automatic entry is not";
    // With nothing forced, two entries are marked: Automatic, as the choice in effect, and the
    // path it is using.
    EXPECT_EQ(describe(pathMenuItems(l, vpn, std::nullopt, {lan, vpn}, true)),
              QStringList({"Automatic ✓", "—", "LAN [10.0.0.5:22]", "100.64.0.7:2222 ✓"}));
    EXPECT_EQ(describe(pathMenuItems(l, std::nullopt, std::nullopt, {lan}, false)), QStringList({"LAN [10.0.0.5:22]"}));
}

TEST_F(PathMenuTest, AutomaticDismissAndAPathGiveDifferentAnswers)
{
    const QPoint at = window->mapToGlobal(QPoint(100, 100));
    auto automatic = showPathMenu(window.get(), lan, lan, {lan, vpn}, at, true);
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    // The answer has two levels: a PathChoice holding no path means automatic, while no PathChoice
    // at all means the menu was dismissed. Merging them would turn Escape into a switch to
    // automatic.
    EXPECT_EQ(test::waitForTask(std::move(automatic)), PathChoice{std::nullopt});

    auto dismissed = showPathMenu(window.get(), lan, std::nullopt, {lan, vpn}, at, true);
    press(Qt::Key_Escape);
    EXPECT_EQ(test::waitForTask(std::move(dismissed)), std::nullopt);

    auto picked = showPathMenu(window.get(), lan, std::nullopt, {lan, vpn}, at);
    press(Qt::Key_End);
    press(Qt::Key_Return);
    EXPECT_EQ(test::waitForTask(std::move(picked)), PathChoice{vpn});
}

} // namespace
} // namespace qm
