/*
 * Saves pictures of the settings page in place of checking its look. One container serves all the
 * rounds, so the state set before the loops is in every picture, while each round makes a new
 * window with its own theme and size. The assertions only guard the steps needed to get a picture.
 * Files go to a folder under the current directory, with the width and theme in their names.
 */
#include "settings_fixture.h"

#include "ui/kit/fonts.h"
#include "ui/screens/settings/shortcuts_section.h"

#include <QDir>
#include <QImage>
#include <QScrollBar>

namespace qm {
namespace {

using test::waitForTask;
using test::waitUntil;

// The whole page at three widths in a dark and a light theme, and the recorder, for review by eye.
class SettingsScreenshotTest : public test::SettingsTest {
protected:
    void SetUp() override
    {
        // Done before the base set-up, so that the fonts are known before any widget of the test
        // is laid out.
        registerShippedFonts();
        SettingsTest::SetUp();
        out = QDir(QDir::current().filePath(QStringLiteral("settings_screenshots")));
        ASSERT_TRUE(QDir().mkpath(out.path()));
    }

    QDir out;
};

TEST_F(SettingsScreenshotTest, PageAtThreeWidthsInTwoThemes)
{
    // A shared machine, one active session and a signed-in account bring the parts that depend on
    // state into the pictures.
    LocalShareInfo info;
    info.state = LocalShareState::shared;
    info.multiplexer = ActivePersistence::none;
    share->info().set(info);
    remote->activeSessions().set(1);
    signIn(true);
    waitForTask(container->notifier(deviceSettingsProvider).setShortcut("split", ""));
    const QList<std::pair<QString, QSize>> widths{{QStringLiteral("wide"), {1280, 900}},
                                                  {QStringLiteral("medium"), {760, 900}},
                                                  {QStringLiteral("narrow"), {400, 900}}};
    for (const char* theme : {"graphite", "papier"}) {
        for (const auto& [width, size] : widths) {
            // Six rounds give seven pictures each: the top, the full column and five places. The
            // medium width adds the recorder, once per theme.
            const QString suffix = QStringLiteral("_%1_%2").arg(width, QString::fromLatin1(theme));
            makeWindow(test::kitTheme(theme), size);
            window->setAutoFillBackground(true);
            show();
            saveShot(out, QStringLiteral("settings") + suffix);
            // The whole column, as it scrolls.
            QWidget* column = screen->scrollArea()->widget();
            const QString file = out.filePath(QStringLiteral("settings_full") + suffix + QStringLiteral(".png"));
            ASSERT_TRUE(column->grab().toImage().save(file));
            // And a window's worth at a few places down the page.
            for (const char* place : {"settings-terminal-section", "settings-security", "settings-close-behavior", "settings-shortcuts",
                                      "settings-licenses"}) {
                QWidget* target = find(QLatin1String(place));
                ASSERT_NE(target, nullptr) << place;
                // Leaves 40 pixels above the target. The scroll bar keeps to its own range, so a
                // target at 20 gives 0 and not -20.
                screen->scrollArea()->verticalScrollBar()->setValue(target->mapTo(column, QPoint()).y() - 40);
                saveShot(out, QStringLiteral("settings_at_") + QLatin1String(place) + suffix);
            }
            screen->scrollArea()->verticalScrollBar()->setValue(0);
            if (width == QStringLiteral("medium")) {
                find<ShortcutRow>("shortcut-palette")->activate();
                ASSERT_TRUE(waitUntil([&] { return find("shortcut-record") != nullptr; }));
                QTest::keyPress(QApplication::focusWidget(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
                saveShot(out, QStringLiteral("recorder") + suffix);
                closeRoutes();
            }
            // The screen belongs to the window that the next round replaces. Without this, show()
            // would try to hide and delete a screen of the old window.
            screen = nullptr;
        }
    }
}

} // namespace
} // namespace qm
