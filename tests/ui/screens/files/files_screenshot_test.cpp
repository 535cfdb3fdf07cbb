// Screenshots of the files pane, its trash view and its transfers at three widths in two themes,
// for review by eye.
#include "files_fixture.h"

#include "editor/editor_languages.h"
#include "support/settle.h"
#include "ui/kit/fonts.h"
#include "ui/screens/common/name_dialogs.h"
#include "ui/screens/files/file_dialogs.h"
#include "ui/screens/files/trash_view.h"

#include <QDir>

namespace qm {
namespace {

using test::waitForTask;
using test::waitUntil;

// Both tests run through two themes and three widths, and rebuild host, window and pane for each
// of the six combinations. In a pass they put the pane into one state after another and call
// save(), which writes the window to a PNG named after the state, theme and width. The assertions
// cover only that a state was reached and an image written; no pixels are compared. A state has to
// be undone before the next one is set, or it shows up in the following picture.
class FilesScreenshots : public test::FilesTest {
protected:
    // The base set-up comes first. mkpath also succeeds when the folder is already there, so
    // repeated runs write into the same place.
    void SetUp() override
    {
        FilesTest::SetUp();
        registerShippedFonts();
        out = QDir(QDir::current().filePath(QStringLiteral("files_screenshots")));
        ASSERT_TRUE(QDir().mkpath(out.path()));
    }
    void seed() override
    {
        FilesTest::seed();
        // Makes module_00.cpp to module_13.cpp, padded to two digits. Size and age grow with i:
        // module_00 has 300 bytes at the reference time, module_13 has 4200 bytes and is 13 hours
        // older.
        for (int i = 0; i < 14; ++i) {
            host->addFile(QStringLiteral("/home/me/src/module_%1.cpp").arg(i, 2, 10, QLatin1Char('0')),
                          QByteArray(300 * (i + 1), 'c'), MemorySftpBrowser::referenceTime() - std::chrono::hours(i));
        }
        // The mode is octal: 0755 is rwxr-xr-x, so this entry differs from the plain files in the
        // mode column.
        host->addFile(QStringLiteral("/home/me/deploy.sh"), QStringLiteral("#!/bin/sh"), MemorySftpBrowser::referenceTime(),
                      {}, {}, 0755);
        host->addFile(QStringLiteral("/home/me/logo.svg"), QStringLiteral("<svg/>"), MemorySftpBrowser::referenceTime());
        host->addFile(QStringLiteral("/home/me/backup.tar.gz"), QByteArray(90000, 'z'), MemorySftpBrowser::referenceTime());
    }

    // Lets pending events and animations finish before the grab, so that the picture shows a
    // resting state. A failed ASSERT here leaves only this helper; the calling test is marked as
    // failed but goes on to its next picture.
    void save(const QString& name)
    {
        QCoreApplication::processEvents();
        ASSERT_TRUE(test::waitForAnimations(*window));
        // The window is grabbed and not the pane, so that whatever lies over the pane is in the
        // picture too.
        const QImage image = window->grab().toImage();
        ASSERT_TRUE(image.save(out.filePath(name + QStringLiteral(".png"))));
    }

    QDir out;
};

TEST_F(FilesScreenshots, PaneTrashAndTransfers)
{
    struct Theme {
        const char* name;
        Brightness brightness;
    };
    for (const Theme theme : {Theme{"graphite", Brightness::dark}, Theme{"papier", Brightness::light}}) {
        for (const int width : {900, 560, 380}) {
            // The pane goes before its window, and seed() has to come after both: a pane closes
            // its host's browser when it goes, and the next one would start in the error state on
            // the old host.
            delete pane;
            QmToasts::dismiss();
            window.reset();
            seed();
            makeWindow(std::make_shared<AppTheme>(buildAppTheme(colorsForThemeId(QString::fromLatin1(theme.name), theme.brightness),
                                                                QmDensity::desktop, true, true, QStringLiteral("Geist"))),
                       QSize(width, 520));
            makePane(QSize(width, 520));
            // For the first pass this gives "_graphite_900", so the first file is
            // files_list_graphite_900.png. Without the tag the passes would overwrite one another.
            const QString tag = QStringLiteral("_%1_%2").arg(QString::fromLatin1(theme.name)).arg(width);
            // Gives the badge a count to show in the list picture and the trash view an entry
            // further down.
            waitForTask(pane->folder().browser().trash(QStringLiteral("/home/me/notes.txt")));
            waitForTask(pane->folder().load());
            ASSERT_TRUE(waitUntil([&] { return pane->folder().trashCount() > 0; }));
            pane->setShowHidden(true);
            pane->list()->setSelected({QStringLiteral("/home/me/syslog")});
            // The numbers are total, then bytes done: one transfer is running at 2048 of 10000,
            // one is complete at 500 of 500 and one stopped at 100 of 800 with an error text.
            adapter_->transfers().set({{QStringLiteral("t0"), QStringLiteral("release.tar.gz"), SftpTransferDirection::download, 10000, 2048, {}},
                                      {QStringLiteral("t1"), QStringLiteral("photo-of-the-server-room.jpg"), SftpTransferDirection::upload, 500, 500, {}},
                                      {QStringLiteral("t2"), QStringLiteral("dump.sql"), SftpTransferDirection::download, 800, 100, QStringLiteral("cancelled")}});
            save(QStringLiteral("files_list") + tag);

            pane->setEditingPath(true);
            pane->setFilterText(QStringLiteral("mod"));
            save(QStringLiteral("files_path_field_filter") + tag);
            // The path field and the filter are put back so that neither carries over into the
            // error picture.
            pane->setEditingPath(false);
            pane->setFilterText(QString());

            waitForTask(pane->folder().go(QStringLiteral("/missing")));
            save(QStringLiteral("files_error") + tag);

            pane->setTrashShown(true);
            // The trash view loads on its own after it is shown; grabbing at once would catch its
            // loading state.
            ASSERT_TRUE(waitUntil([&] { return pane->trashView()->body() != TrashView::Body::loading; }));
            save(QStringLiteral("files_trash") + tag);
            pane->setTrashShown(false);
        }
    }
}

TEST_F(FilesScreenshots, SelectionMenusDialogsAndDrops)
{
    struct Theme {
        const char* name;
        Brightness brightness;
    };
    // One drop source serves all passes; the test keeps this pointer to play enter and exit on it.
    const auto drops = std::make_shared<FakeFileDropSource>();
    for (const Theme theme : {Theme{"graphite", Brightness::dark}, Theme{"papier", Brightness::light}}) {
        for (const int width : {900, 560, 380}) {
            delete pane;
            QmToasts::dismiss();
            window.reset();
            seed();
            // The container is replaced before makePane(), so the new pane finds the fake drop
            // source, and after the old pane is gone, so no pane outlives the container it used.
            container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
                filesFileDropProvider.overrideWithValue(std::static_pointer_cast<FileDropSource>(drops))});
            makeWindow(std::make_shared<AppTheme>(buildAppTheme(colorsForThemeId(QString::fromLatin1(theme.name), theme.brightness),
                                                                QmDensity::desktop, true, true, QStringLiteral("Geist"))),
                       QSize(width, 560));
            makePane(QSize(width, 560));
            const QString tag = QStringLiteral("_%1_%2").arg(QString::fromLatin1(theme.name)).arg(width);
            pane->folder().select({QStringLiteral("/home/me/syslog"), QStringLiteral("/home/me/Logs"), QStringLiteral("/home/me/notes.txt")});
            PaneSftpEntry syslog;
            // Copies the entry the menu is opened for. This relies on the listing being loaded, as
            // entries() is dereferenced without a check.
            for (const PaneSftpEntry& e : *pane->folder().entries()) {
                if (e.name == QStringLiteral("syslog")) {
                    syslog = e;
                }
            }
            // The x position is held back on narrow windows: at width 380 it is min(160, 200) =
            // 160, at 560 and 900 it is 200. The task is kept while the menu is open,
            // closeRoutes() ends the menu, and only then is the task waited for. The dialogs below
            // follow the same order.
            auto menu = pane->actions().contextMenu(syslog, pane->mapToGlobal(QPoint(std::min(width - 220, 200), 140)));
            save(QStringLiteral("files_selection_menu") + tag);
            closeRoutes();
            waitForTask(std::move(menu));
            pane->folder().select({});

            // Ten pixels above the lower edge of the viewport, converted to global coordinates for
            // the drop source.
            const QPoint free = pane->list()->viewport()->mapToGlobal(QPoint(20, pane->list()->viewport()->height() - 10));
            drops->enter(free);
            save(QStringLiteral("files_drop_hint") + tag);
            // Ends the drag, so the hint is gone before the first dialog is pictured.
            drops->exit();

            // A long name puts the title under pressure at 380 pixels. Mode 04755 is rwxr-xr-x
            // with the set-user-ID bit, so a special bit is shown as well.
            auto perm = showPermissionsDialog(window.get(), PaneSftpEntry{.name = QStringLiteral("a-rather-long-folder-name-for-the-title"),
                                                                           .isDirectory = true, .mode = 04755});
            save(QStringLiteral("files_dialog_permissions") + tag);
            closeRoutes();
            waitForTask(std::move(perm));
            auto move = showMoveDialog(window.get(), pane->folder().sharedBrowser(), 2, {QStringLiteral("/home/me/Logs")}, QStringLiteral("/home/me"));
            // The dialog lists folders asynchronously; the row for src shows that they have
            // arrived.
            ASSERT_TRUE(waitUntil([&] { return window->findChild<QWidget*>(QStringLiteral("move-dir-src")) != nullptr; }));
            save(QStringLiteral("files_dialog_move") + tag);
            closeRoutes();
            waitForTask(std::move(move));
            // "syslog" is in both lists while the other two files are only in the second, so the
            // picture holds both cases.
            auto drop = showDropConfirmDialog(window.get(), QStringLiteral("/home/me"), {QStringLiteral("syslog")},
                                              {{QStringLiteral("syslog"), 2000}, {QStringLiteral("photo-of-the-server-room.jpg"), 3400000},
                                               {QStringLiteral("notes.md"), 120}});
            save(QStringLiteral("files_dialog_drop") + tag);
            closeRoutes();
            waitForTask(std::move(drop));
            auto name = askFileName(window.get(), QStringLiteral("New file"),
                                    {.initial = QStringLiteral("deploy.sh"), .languages = std::make_shared<const EditorLanguagesImpl>()});
            save(QStringLiteral("files_dialog_new_file") + tag);
            closeRoutes();
            waitForTask(std::move(name));
        }
    }
}

} // namespace
} // namespace qm
