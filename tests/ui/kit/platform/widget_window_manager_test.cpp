/*
 * Drives a real top-level QWidget through WidgetWindowManager and compares what the manager
 * reports with what the window does. One test follows a close attempt with prevention on and off,
 * the other the limits on size and position.
 */
#include "ui/kit/platform/widget_window_manager.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(WidgetWindowManager, CloseButtonIsReportedAndHeldOnlyWhilePrevented)
{
    QWidget window;
    WidgetWindowManager manager(&window);
    // The spy is never cleared, so the expected counts are running totals.
    QSignalSpy closes(&manager, &WindowManager::closeRequested);
    manager.show();
    ASSERT_TRUE(manager.isVisible());

    manager.setPreventClose(true);
    window.close();
    EXPECT_TRUE(manager.isVisible());
    EXPECT_EQ(closes.size(), 1);

    // Hiding is not closing.
    manager.hide();
    EXPECT_FALSE(manager.isVisible());
    EXPECT_EQ(closes.size(), 1);
    manager.show();

    manager.setPreventClose(false);
    window.close();
    EXPECT_FALSE(manager.isVisible());
    EXPECT_EQ(closes.size(), 2);

    // Destroying closes whatever prevent-close says, without reporting a close request.
    manager.show();
    manager.setPreventClose(true);
    manager.destroy();
    EXPECT_FALSE(manager.isVisible());
    EXPECT_EQ(closes.size(), 2);
}

TEST(WidgetWindowManager, SizeRespectsTheMinimumAndCentringUsesTheScreen)
{
    QWidget window;
    WidgetWindowManager manager(&window);
    manager.setMinimumSize(QSize(1024, 680));
    // 800x600 is under the minimum both ways and becomes 1024x680, while 1440x900 passes
    // unchanged.
    manager.setSize(QSize(800, 600));
    EXPECT_EQ(manager.size(), QSize(1024, 680));
    manager.setSize(QSize(1440, 900));
    EXPECT_EQ(manager.size(), QSize(1440, 900));

    manager.show();
    manager.center();
    const QRect available = window.screen()->availableGeometry();
    // QRect::center rounds for even sizes, so a small offset is tolerated.
    EXPECT_LE((window.frameGeometry().center() - available.center()).manhattanLength(), 2);
}

} // namespace
} // namespace qm
