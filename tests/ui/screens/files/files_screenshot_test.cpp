// Screenshots of the files pane, its trash view and its transfers at three widths in two themes,
// for review by eye.
#include "files_fixture.h"

#include "support/settle.h"
#include "ui/kit/fonts.h"
#include "ui/screens/files/trash_view.h"

#include <QDir>

namespace qm {
namespace {

using test::waitForTask;
using test::waitUntil;

class FilesScreenshots : public test::FilesTest {
protected:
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
        for (int i = 0; i < 14; ++i) {
            host->addFile(QStringLiteral("/home/me/src/module_%1.cpp").arg(i, 2, 10, QLatin1Char('0')),
                          QByteArray(300 * (i + 1), 'c'), MemorySftpBrowser::referenceTime() - std::chrono::hours(i));
        }
        host->addFile(QStringLiteral("/home/me/deploy.sh"), QStringLiteral("#!/bin/sh"), MemorySftpBrowser::referenceTime(),
                      {}, {}, 0755);
        host->addFile(QStringLiteral("/home/me/logo.svg"), QStringLiteral("<svg/>"), MemorySftpBrowser::referenceTime());
        host->addFile(QStringLiteral("/home/me/backup.tar.gz"), QByteArray(90000, 'z'), MemorySftpBrowser::referenceTime());
    }

    void save(const QString& name)
    {
        QCoreApplication::processEvents();
        ASSERT_TRUE(test::waitForAnimations(*window));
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
            delete pane;
            QmToasts::dismiss();
            window.reset();
            seed();
            makeWindow(std::make_shared<AppTheme>(buildAppTheme(colorsForThemeId(QString::fromLatin1(theme.name), theme.brightness),
                                                                QmDensity::desktop, true, true, QStringLiteral("Geist"))),
                       QSize(width, 520));
            makePane(QSize(width, 520));
            const QString tag = QStringLiteral("_%1_%2").arg(QString::fromLatin1(theme.name)).arg(width);
            waitForTask(pane->browser().trash(QStringLiteral("/home/me/notes.txt")));
            waitForTask(pane->load());
            ASSERT_TRUE(waitUntil([&] { return pane->trashCount() > 0; }));
            pane->setShowHidden(true);
            pane->list()->setSelected({QStringLiteral("/home/me/syslog")});
            adapter_->transfers().set({{QStringLiteral("t0"), QStringLiteral("release.tar.gz"), SftpTransferDirection::download, 10000, 2048, {}},
                                      {QStringLiteral("t1"), QStringLiteral("photo-of-the-server-room.jpg"), SftpTransferDirection::upload, 500, 500, {}},
                                      {QStringLiteral("t2"), QStringLiteral("dump.sql"), SftpTransferDirection::download, 800, 100, QStringLiteral("cancelled")}});
            save(QStringLiteral("files_list") + tag);

            pane->setEditingPath(true);
            pane->setFilterText(QStringLiteral("mod"));
            save(QStringLiteral("files_path_field_filter") + tag);
            pane->setEditingPath(false);
            pane->setFilterText(QString());

            waitForTask(pane->go(QStringLiteral("/missing")));
            save(QStringLiteral("files_error") + tag);

            pane->setTrashShown(true);
            ASSERT_TRUE(waitUntil([&] { return pane->trashView()->body() != TrashView::Body::loading; }));
            save(QStringLiteral("files_trash") + tag);
            pane->setTrashShown(false);
        }
    }
}

} // namespace
} // namespace qm
