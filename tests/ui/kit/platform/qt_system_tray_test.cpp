/*
 * Checks the tray's menu and the moment its icon appears. Entries go in as a list and come back as
 * ids in the same order; a triggered action then reports its id and key through a signal. A tray
 * started as held only remembers the icon it was asked for until release() is called.
 */
#include "ui/kit/platform/qt_system_tray.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(QtSystemTray, MenuEntriesGetFreshIdsAndReportTheirKeyWhenTriggered)
{
    QtSystemTray tray;
    // The offscreen platform has no tray: the window must never hide to it.
    EXPECT_FALSE(tray.isAvailable());

    const QList<TrayMenuItem> entries{
        {QStringLiteral("show"), QStringLiteral("Show Quillmere"), true, false},
        {QStringLiteral("sep"), QString(), true, true},
        {QStringLiteral("header"), QStringLiteral("No open session"), false, false},
        {QStringLiteral("quit"), QStringLiteral("Quit Quillmere"), true, false},
    };
    const QList<int> first = tray.setContextMenu(entries);
    // The same entries are set again on purpose: ids are not reused, so an id from the replaced
    // menu matches no entry of the new one.
    const QList<int> second = tray.setContextMenu(entries);
    ASSERT_EQ(first.size(), 4);
    ASSERT_EQ(second.size(), 4);
    for (int id : second) {
        EXPECT_FALSE(first.contains(id));
    }

    const auto actions = tray.menu()->actions();
    // Still four after two calls, so the second menu replaced the first and was not added to it.
    ASSERT_EQ(actions.size(), 4);
    EXPECT_TRUE(actions.at(1)->isSeparator());
    EXPECT_FALSE(actions.at(2)->isEnabled());
    EXPECT_EQ(actions.at(3)->text(), QStringLiteral("Quit Quillmere"));

    QSignalSpy clicks(&tray, &SystemTray::menuItemClicked);
    actions.at(3)->trigger();
    actions.at(2)->trigger(); // disabled: nothing
    ASSERT_EQ(clicks.size(), 1);
    // The id has to come from the latest call, at the place of the triggered entry.
    EXPECT_EQ(clicks.at(0).at(0).toInt(), second.at(3));
    EXPECT_EQ(clicks.at(0).at(1).toString(), QStringLiteral("quit"));
}

// Held, the icon is made only on release, and only if it is still wanted then.
TEST(QtSystemTray, AHeldTrayShowsTheIconAskedForOnlyOnRelease)
{
    struct Case {
        const char* name;
        bool asked;
        bool destroyedBefore;
        bool shown;
    };
    for (const Case c : {Case{"asked", true, false, true}, Case{"asked, then removed", true, true, false},
                         Case{"never asked", false, false, false}}) {
        SCOPED_TRACE(c.name);
        QtSystemTray tray(QtSystemTray::Start::held);
        if (c.asked) {
            tray.setIcon(QStringLiteral(":/missing-icon.png"));
        }
        if (c.destroyedBefore) {
            // Removing the icon while held also drops the request, so release() has nothing left
            // to show.
            tray.destroy();
        }
        EXPECT_FALSE(tray.iconShown());
        tray.release();
        EXPECT_EQ(tray.iconShown(), c.shown);
        // Released, it shows at once.
        tray.setIcon(QStringLiteral(":/missing-icon.png"));
        // This holds after destroy() too: a removed icon can be asked for again.
        EXPECT_TRUE(tray.iconShown());
    }
}

} // namespace
} // namespace qm
