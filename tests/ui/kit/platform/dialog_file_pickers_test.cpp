#include "ui/kit/platform/dialog_file_pickers.h"

#include "support/wait_task.h"
#include "support/test_files.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace qm {
namespace {

// Types a name into the dialog's name field. selectFile() leaves that field alone once it has the
// keyboard, which it gets as the dialog comes up, so it cannot stand for the user here.
void typeName(QFileDialog* dialog, const QString& path)
{
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(field, nullptr);
    field->setText(path);
}

// Answers the next file dialog that opens, as the user would.
void answerNextDialog(std::function<void(QFileDialog*)> answer)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            if (dialog && dialog->isVisible()) {
                timer->deleteLater();
                answer(dialog);
                return;
            }
        }
    });
    timer->start();
}

TEST(DialogFilePickers, SaveWritesTheBytesWhereTheUserChoseAndCancelWritesNothing)
{
    QTemporaryDir dir;
    DialogFilePickers pickers;
    const QString target = dir.filePath(QStringLiteral("chosen.qe"));

    answerNextDialog([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->selectedFiles().value(0), dir.filePath(QStringLiteral("quillmere-2026-03-01.qe")));
        typeName(dialog, target);
        static_cast<QDialog*>(dialog)->accept();
    });
    const auto saved = test::waitForTask(pickers.saveFile(QStringLiteral("Export"), QStringLiteral("quillmere-2026-03-01.qe"),
                                                      QByteArray("sealed bytes"), dir.path()));
    EXPECT_EQ(saved, target);
    EXPECT_EQ(test::readAll(target), QByteArray("sealed bytes"));
    // An export is sealed by a passphrase only: no one else may read a copy to guess at it, even
    // where an older file of the same name was readable by all.
    EXPECT_EQ(QFile::permissions(target), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    ASSERT_TRUE(QFile::setPermissions(target, QFile::permissions(target) | QFile::ReadOther | QFile::ReadGroup));
    answerNextDialog([&](QFileDialog* dialog) {
        typeName(dialog, target);
        // Past the question whether to replace the file.
        dialog->QDialog::accept();
    });
    EXPECT_EQ(test::waitForTask(pickers.saveFile(QString(), QStringLiteral("x.qe"), QByteArray("again"), dir.path())), target);
    EXPECT_EQ(test::readAll(target), QByteArray("again"));
    EXPECT_EQ(QFile::permissions(target), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("chosen.qe")});

    answerNextDialog([](QFileDialog* dialog) { dialog->reject(); });
    EXPECT_EQ(test::waitForTask(pickers.saveFile(QStringLiteral("Export"), QStringLiteral("other.qe"), QByteArray("x"),
                                             dir.path())),
              std::nullopt);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("other.qe"))));
}

TEST(DialogFilePickers, PickedFilesComeBackByNameAndPath)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hosts.qe"));
    QFile(path).open(QIODevice::WriteOnly);
    DialogFilePickers pickers;

    answerNextDialog([&](QFileDialog* dialog) {
        typeName(dialog, path);
        static_cast<QDialog*>(dialog)->accept();
    });
    OpenFileOptions options;
    options.extensions = {QStringLiteral("qe"), QStringLiteral("quillmere")};
    options.initialFolder = dir.path();
    const auto picked = test::waitForTask(pickers.pickFiles(options));
    ASSERT_TRUE(picked.has_value());
    ASSERT_EQ(picked->size(), 1);
    EXPECT_EQ(picked->at(0).name, QStringLiteral("hosts.qe"));
    EXPECT_EQ(picked->at(0).path, path);
}

// However the dialog ends, and whether the pickers were given the window or not, the window is
// active again with the keyboard on the control that opened the dialog: its shortcuts work at once.
TEST(DialogFilePickers, TheWindowGetsTheKeyboardBackOnTheControlThatOpenedTheDialog)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notes.txt"));
    QFile(path).open(QIODevice::WriteOnly);
    QWidget window;
    auto* opener = new QLineEdit(&window);
    new QLineEdit(&window);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    DialogFilePickers given(&window);
    DialogFilePickers loose;
    struct Case {
        const char* what;
        DialogFilePickers* pickers;
        bool folder;
        bool accept;
    };
    for (const Case& c : {Case{"files, cancelled", &given, false, false}, Case{"files, chosen", &loose, false, true},
                          Case{"folder, chosen", &given, true, true}, Case{"folder, cancelled", &loose, true, false}}) {
        opener->setFocus();
        answerNextDialog([&](QFileDialog* dialog) {
            // Over the window, holding its keys until it closes.
            EXPECT_EQ(dialog->parentWidget(), &window) << c.what;
            if (!c.accept) {
                dialog->reject();
                return;
            }
            typeName(dialog, c.folder ? dir.path() : path);
            static_cast<QDialog*>(dialog)->accept();
        });
        if (c.folder) {
            EXPECT_EQ(test::waitForTask(c.pickers->pickFolder(QString(), dir.path())).has_value(), c.accept) << c.what;
        } else {
            OpenFileOptions options;
            options.initialFolder = dir.path();
            EXPECT_EQ(test::waitForTask(c.pickers->pickFiles(options)).has_value(), c.accept) << c.what;
        }
        EXPECT_EQ(QApplication::activeWindow(), &window) << c.what;
        EXPECT_EQ(QApplication::focusWidget(), opener) << c.what;
    }
}

TEST(DialogFilePickers, FilterFollowsExtensionsThenMediaElseEveryFile)
{
    OpenFileOptions options;
    EXPECT_EQ(DialogFilePickers::filterFor(options), QString());
    options.type = PickedFileType::media;
    EXPECT_TRUE(DialogFilePickers::filterFor(options).contains(QStringLiteral("*.jpg")));
    options.extensions = {QStringLiteral("qe"), QStringLiteral("json")};
    EXPECT_EQ(DialogFilePickers::filterFor(options), QStringLiteral("(*.qe *.json)"));
}

} // namespace
} // namespace qm
