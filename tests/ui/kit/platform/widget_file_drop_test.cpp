/*
 * Checks how drag and drop events on a widget become file drop signals. The fixture sends Qt
 * events straight to its window, where a WidgetFileDropSource made by the test picks them up, and
 * signal spies record what it reports. A drag has to enter with local files before its drop
 * counts, and leaving ends it.
 */
#include "ui/kit/platform/widget_file_drop.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace qm {
namespace {

class WidgetFileDropTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(400, 300);
        window.show();
        // The file object closes at the end of SetUp(), which writes its 5 bytes out before a test
        // asks for the size.
        QFile file(dir.filePath(QStringLiteral("notes.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("12345");
    }

    // Delivers one event and returns whether it was accepted. Delivery is direct, so the signals
    // have been sent by the time this returns. `mime` may be null only for a leave, which carries
    // no data; a type other than leave, drop or enter is sent as a move.
    bool send(QEvent::Type type, const QMimeData* mime, QPointF at = {20, 30})
    {
        if (type == QEvent::DragLeave) {
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(&window, &leave);
            return leave.isAccepted();
        }
        if (type == QEvent::Drop) {
            QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&window, &drop);
            return drop.isAccepted();
        }
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        if (type == QEvent::DragEnter) {
            QCoreApplication::sendEvent(&window, &enter);
            return enter.isAccepted();
        }
        QDragMoveEvent move(at.toPoint(), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &move);
        return move.isAccepted();
    }

    QTemporaryDir dir;
    QWidget window;
};

TEST_F(WidgetFileDropTest, LocalFilesAreReportedWithScreenPositionsAndSizes)
{
    WidgetFileDropSource source(&window);
    QSignalSpy entered(&source, &FileDropSource::dragEntered);
    QSignalSpy moved(&source, &FileDropSource::dragMoved);
    QSignalSpy dropped(&source, &FileDropSource::dropped);

    QMimeData mime;
    // A mixed drag: a file that exists, a web address, and a local path where no file was made.
    mime.setUrls({QUrl::fromLocalFile(dir.filePath(QStringLiteral("notes.txt"))),
                  QUrl(QStringLiteral("https://example.org/page")),
                  QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.txt")))});
    EXPECT_TRUE(send(QEvent::DragEnter, &mime));
    EXPECT_TRUE(send(QEvent::DragMove, &mime, {50, 60}));
    EXPECT_TRUE(send(QEvent::Drop, &mime, {50, 60}));

    ASSERT_EQ(entered.size(), 1);
    // Events carry positions within the window, while the signals give them on the screen.
    EXPECT_EQ(entered.at(0).at(0).toPointF(), QPointF(window.mapToGlobal(QPointF(20, 30))));
    ASSERT_EQ(moved.size(), 1);
    ASSERT_EQ(dropped.size(), 1);
    const auto files = dropped.at(0).at(0).value<QList<DroppedFile>>();
    ASSERT_EQ(files.size(), 2); // the web address is not a file
    EXPECT_EQ(files.at(0).path, dir.filePath(QStringLiteral("notes.txt")));
    EXPECT_EQ(files.at(0).size, 5);
    // A local path without a file is still reported, with no size rather than 0.
    EXPECT_EQ(files.at(1).size, std::nullopt);
    EXPECT_EQ(dropped.at(0).at(1).toPointF(), QPointF(window.mapToGlobal(QPointF(50, 60))));
}

TEST_F(WidgetFileDropTest, DragsWithoutLocalFilesAreLeftToTheWindow)
{
    WidgetFileDropSource source(&window);
    QSignalSpy entered(&source, &FileDropSource::dragEntered);
    QSignalSpy exited(&source, &FileDropSource::dragExited);
    QSignalSpy dropped(&source, &FileDropSource::dropped);

    QMimeData text;
    text.setText(QStringLiteral("just text"));
    EXPECT_FALSE(send(QEvent::DragEnter, &text));
    // The answer is not checked, as only the missing signal matters here.
    send(QEvent::Drop, &text);
    EXPECT_EQ(entered.size(), 0);
    EXPECT_EQ(dropped.size(), 0);

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(dir.filePath(QStringLiteral("notes.txt")))});
    EXPECT_TRUE(send(QEvent::DragEnter, &files));
    // Leaving ends the drag, so the drop below goes unreported although it carries the same local
    // file that was accepted on entering.
    send(QEvent::DragLeave, nullptr);
    EXPECT_EQ(exited.size(), 1);
    send(QEvent::Drop, &files); // a drop after the drag left is not ours
    EXPECT_EQ(dropped.size(), 0);
}

} // namespace
} // namespace qm
