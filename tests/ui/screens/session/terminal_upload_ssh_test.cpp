// Sending files from the device into a real session on the sshd fixture: the source sheet, the
// (fake) platform picker, the SFTP upload into the host's home folder and the remote paths typed
// at the prompt. Also writes screenshots of the source sheet in two themes.

#include "ssh/resilient_session_fixture.h"

#include "../../app/test_engine.h"
#include "core/contracts/sftp_browser.h"
#include "support/minimal_services.h"
#include "l10n/app_locales.h"
#include "l10n/l10n_scope.h"
#include "platform/file_pickers.h"
#include "files/engine_sftp_browser.h"
#include "ssh/sys_sftp_browser.h"
#include "ui/state/providers.h"
#include "ui/screens/session/phone_key_bar.h"
#include "ui/screens/session/terminal_upload.h"
#include "ui/screens/vault/transfer_section.h"
#include "ui/kit/fonts.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_route.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include "support/settle.h"

namespace qm {
namespace {

// A file that can't be opened yields a marker, so a missing file differs from an empty one and
// shows up plainly in a failed comparison.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

std::shared_ptr<const AppTheme> phoneTheme(const char* id, Brightness brightness)
{
    return std::make_shared<AppTheme>(buildAppTheme(colorsForThemeId(QString::fromLatin1(id), brightness), QmDensity::touch,
                                                    true, true, QStringLiteral("Geist")));
}

// Every toast shown in the window, in order.
class ToastRecorder : public QObject {
public:
    // The filter sits on the window itself, so it sees only events sent to that widget, which
    // covers toasts added as its direct children.
    explicit ToastRecorder(QWidget* window) { window->installEventFilter(this); }
    QStringList shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // ChildPolished arrives after the child has been constructed, when its object name can be
        // read; ChildAdded can come while the constructor is still running.
        if (event->type() == QEvent::ChildPolished) {
            auto* child = static_cast<QChildEvent*>(event)->child();
            if (child->objectName() == QLatin1String("qm-toast")) {
                shown << static_cast<QWidget*>(child)->accessibleName();
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// Joins a live SSH session with a phone-sized window and a provider container. The SFTP browser is
// real while the file pickers are fake, so a test queues the user's picks and then checks real
// files in the host's home folder.
class UploadOnHost : public test::ResilientSessionOnHost {
protected:
    void SetUp() override
    {
        ResilientSessionOnHost::SetUp();
        registerShippedFonts();
        EngineServices services = test::bundleWith(std::make_shared<test::ItemVault>());
        services.sftpFor = std::make_shared<SessionSftpBrowsers>(&SysSftpBrowser::forSession);
        // The container and the test share one pickers object: answers queued in pickAnswers reach
        // the code under test, and its calls can be read back from pickRequests.
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(services),
            filePickersProvider.overrideWithValue(std::static_pointer_cast<FilePickers>(pickers))});
        // Names of this test only: parallel tests may share the login's home.
        tag = QString::number(QRandomGenerator::global()->generate64(), 36);
        makeWindow(phoneTheme("graphite", Brightness::dark));
    }
    // Order matters: open routes are dismissed while their window lives, the recorder goes before
    // the window it filters, and the container outlives the widgets. The files are removed before
    // the base fixture is torn down.
    void TearDown() override
    {
        // The conditional yields a copy of the child list, so a dismissal that changes the
        // window's children can't upset the loop. A window that was never made gives an empty
        // list.
        for (QObject* child : window ? window->children() : QObjectList{}) {
            if (auto* route = qobject_cast<QmRoute*>(child)) {
                route->dismiss();
            }
        }
        recorder.reset();
        window.reset();
        // Outside a running event loop, deferred deletes wait in the queue; this carries them out
        // while the container still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const QString& path : created) {
            QFile::remove(path);
        }
        container.reset();
        ResilientSessionOnHost::TearDown();
    }

    // Replaces the window, so a test can call it again for another theme. The new recorder starts
    // with an empty list, and pointers to widgets in the former window become invalid.
    void makeWindow(std::shared_ptr<const AppTheme> theme)
    {
        recorder.reset();
        window = std::make_unique<QWidget>();
        window->resize(400, 760);
        installL10nScope(window.get(), lookupAppLocalizations(AppLocale(QStringLiteral("en"))));
        QmThemeHost::setScopedTheme(window.get(), std::move(theme));
        window->show();
        // A failed assertion returns from this helper alone and leaves the recorder null.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        recorder = std::make_unique<ToastRecorder>(window.get());
    }

    // Returns a value, so it can't use ASSERT: after a timeout the test is marked failed but goes
    // on with a session that isn't connected.
    std::shared_ptr<ResilientSession> connected()
    {
        auto session = open(SessionPersistence::none);
        session->start();
        EXPECT_TRUE(waitForState(*session, LinkState::connected));
        return session;
    }

    // Polls for up to three seconds, since the sheet opens as part of a running task. The result
    // is null on a timeout, so callers check it before use.
    TerminalUploadSourceSheet* sheet()
    {
        TerminalUploadSourceSheet* found = nullptr;
        test::waitUntil([&] { return (found = window->findChild<TerminalUploadSourceSheet*>()) != nullptr; }, 3000);
        return found;
    }

    // Runs the whole flow, tapping the given row of the source sheet.
    void uploadPicking(const TerminalSessionPtr& session, PhoneSheetRow* (TerminalUploadSourceSheet::*row)() const)
    {
        // The task stays pending while the sheet is open, so it is held here, the tap is made, and
        // only then is it awaited. Awaiting it first would block with nobody to answer the sheet.
        // The assertion below ends only this helper, which is why callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE.
        QCoro::Task<> task = importFileToTerminal(window.get(), *container, session);
        TerminalUploadSourceSheet* source = sheet();
        ASSERT_NE(source, nullptr);
        // The row is a pointer to a member function, so one helper serves both filesRow and
        // photosRow.
        QTest::mouseClick((source->*row)(), Qt::LeftButton);
        test::waitForTask(std::move(task));
    }

    // Besides joining the path, this notes it for removal in TearDown. Asking twice for the same
    // name is harmless, as a second removal just fails and its result is ignored.
    QString remote(const QString& name)
    {
        const QString path = SftpPaths::join(sshd.homeDir(), name);
        created << path;
        return path;
    }

    bool onScreen(const TerminalModel& model, const QString& text)
    {
        return model.allText().contains(text);
    }

    // The empty path goes with bytes that are set; a file picked from disk has a path and no bytes
    // instead.
    PickedFile inMemory(const QString& name, const QByteArray& bytes) { return PickedFile{name, QString(), bytes}; }

    std::shared_ptr<FakeFilePickers> pickers = std::make_shared<FakeFilePickers>();
    std::unique_ptr<providers::ProviderContainer> container;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<ToastRecorder> recorder;
    QString tag;
    // Host paths handed out by remote(), whether or not a file was ever made there.
    QStringList created;
};

TEST_F(UploadOnHost, TwoPickedFilesLandInHomeAndTheirPathsAreTyped)
{
    auto session = connected();
    // One of them is read from its local path; the other's name is taken on the host already.
    QTemporaryDir local;
    const QString spaced = QStringLiteral("notes %1.txt").arg(tag);
    const QString quoted = QStringLiteral("it's-%1.bin").arg(tag);
    const QString localPath = local.filePath(spaced);
    QFile file(localPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // At 300 KiB the content repeats every 251 bytes, which divides no power of two, so a block of
    // such a size that was moved or repeated would show in the comparison.
    QByteArray big(300 * 1024, '\0');
    for (qsizetype i = 0; i < big.size(); ++i) {
        big[i] = char(i * 31 % 251);
    }
    file.write(big);
    file.close();
    // The host's home folder is reachable as a local directory, so the clash is set up, and the
    // results are read, with plain file access.
    const QString existing = remote(quoted);
    QFile old(existing);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("keep me");
    old.close();
    // A taken name gets its counter before the extension: "x.bin" becomes "x (1).bin".
    const QString renamed = QStringLiteral("it's-%1 (1).bin").arg(tag);
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end. Between them the two picks cover both sources, path and memory.
    pickers->pickAnswers << QList<PickedFile>{PickedFile{spaced, localPath, std::nullopt},
                                              inMemory(quoted, QByteArray("\x00\x01 two\n", 7))};

    // Whatever was at the prompt stays in front of the typed paths.
    session->sendText(QStringLiteral("printf '<%s>\\n' "));
    ASSERT_NO_FATAL_FAILURE(uploadPicking(session, &TerminalUploadSourceSheet::filesRow));

    ASSERT_EQ(pickers->pickRequests.size(), 1);
    EXPECT_EQ(pickers->pickRequests[0].type, PickedFileType::any);
    EXPECT_TRUE(pickers->pickRequests[0].multiple);
    EXPECT_EQ(readBytes(remote(spaced)), big);
    EXPECT_EQ(readBytes(remote(renamed)), QByteArray("\x00\x01 two\n", 7));
    // The upload must step aside for the file already there, not overwrite it.
    EXPECT_EQ(readBytes(existing), QByteArray("keep me"));
    EXPECT_EQ(recorder->shown, QStringList{QStringLiteral("2 files sent to the home directory")});

    // The typed words are whole shell words, and nothing ran before the user pressed Enter.
    QTest::qWait(300);
    // The echoed command line holds "<%s>", so "<" directly before the home path can only come
    // from printf having run. The wait above gives a premature run time to show.
    EXPECT_FALSE(onScreen(session->terminal(), QStringLiteral("<") + sshd.homeDir()));
    session->sendText(QStringLiteral("\n"));
    // printf reuses its format for each argument, so a path that arrives as one word prints whole
    // between the brackets. One split at its blank or broken by its quote would not.
    const QString first = QStringLiteral("<%1>").arg(remote(spaced));
    const QString second = QStringLiteral("<%1>").arg(remote(renamed));
    // Waits for the second path because printf prints in order: once it is there, the first must
    // be too.
    ASSERT_TRUE(test::waitUntil([&] { return onScreen(session->terminal(), second); }, 15000))
        << session->terminal().allText().toStdString();
    EXPECT_TRUE(onScreen(session->terminal(), first));
}

TEST_F(UploadOnHost, PhotosAskTheMediaPickerAndAnEmptyPickDoesNothing)
{
    auto session = connected();
    // An optional without a value stands for a picker closed with no choice.
    pickers->pickAnswers << std::optional<QList<PickedFile>>{};
    ASSERT_NO_FATAL_FAILURE(uploadPicking(session, &TerminalUploadSourceSheet::photosRow));
    ASSERT_EQ(pickers->pickRequests.size(), 1);
    EXPECT_EQ(pickers->pickRequests[0].type, PickedFileType::media);
    EXPECT_TRUE(recorder->shown.isEmpty());
}

TEST_F(UploadOnHost, DismissingTheSheetDoesNothing)
{
    auto session = connected();
    // Both ways of closing must end the task, and the second round also shows that the sheet can
    // be opened again.
    for (const bool byCloseButton : {true, false}) {
        QCoro::Task<> task = importFileToTerminal(window.get(), *container, session);
        TerminalUploadSourceSheet* source = sheet();
        ASSERT_NE(source, nullptr);
        if (byCloseButton) {
            QmSheetHeader* header = source->findChild<QmSheetHeader*>();
            ASSERT_NE(header, nullptr);
            header->closeButton()->activate();
        } else {
            QTest::keyClick(source, Qt::Key_Escape);
        }
        test::waitForTask(std::move(task));
        // The closed sheet has to be gone before the next round, or sheet() could find it instead
        // of the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(test::waitUntil([&] { return window->findChild<TerminalUploadSourceSheet*>() == nullptr; }, 3000));
    }
    EXPECT_TRUE(pickers->pickRequests.isEmpty());
    EXPECT_TRUE(recorder->shown.isEmpty());
}

TEST_F(UploadOnHost, NotConnectedSessionGetsTheToastAndNoSheet)
{
    // Never started, and one whose host went away: neither is connected.
    auto idle = open(SessionPersistence::none);
    auto lost = connected();
    // The server stops first, so the forced reconnect has nothing to reach and the link leaves the
    // connected state.
    sshd.stop();
    lost->reconnectNow();
    ASSERT_TRUE(test::waitUntil([&] { return lost->link().value().state != LinkState::connected; }, 15000));
    for (const auto& session : {idle, lost}) {
        // Both sessions share one recorder, so without this the second round would also see the
        // first toast.
        recorder->shown.clear();
        // Awaited directly with no tap: a sheet opened here would leave the task waiting for an
        // answer.
        test::waitForTask(importFileToTerminal(window.get(), *container, session));
        EXPECT_EQ(window->findChild<TerminalUploadSourceSheet*>(), nullptr);
        EXPECT_EQ(recorder->shown, QStringList{QStringLiteral("Connect the session before sending a file")});
    }
    EXPECT_TRUE(pickers->pickRequests.isEmpty());
}

TEST_F(UploadOnHost, OneOfThreeFailingTypesTheOtherTwo)
{
    auto session = connected();
    const QString a = QStringLiteral("a-%1.txt").arg(tag);
    const QString c = QStringLiteral("c-%1.txt").arg(tag);
    // Longer than any file name the host's file system takes.
    const QString tooLong = QString(300, QLatin1Char('b'));
    // The failing file is in the middle, so the third one shows that the upload goes on after a
    // failure.
    pickers->pickAnswers << QList<PickedFile>{inMemory(a, "first"), inMemory(tooLong, "second"), inMemory(c, "third")};
    session->sendText(QStringLiteral("printf '<%s>\\n' "));
    ASSERT_NO_FATAL_FAILURE(uploadPicking(session, &TerminalUploadSourceSheet::filesRow));

    EXPECT_EQ(readBytes(remote(a)), QByteArray("first"));
    EXPECT_EQ(readBytes(remote(c)), QByteArray("third"));
    // The failure is reported first, and the closing toast counts only the files that arrived, two
    // of three.
    ASSERT_EQ(recorder->shown.size(), 2) << recorder->shown.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(recorder->shown[0].startsWith(QStringLiteral("Could not send: ")));
    EXPECT_EQ(recorder->shown[1], QStringLiteral("2 files sent to the home directory"));
    // Nothing of the refused file was left behind.
    EXPECT_TRUE(QDir(sshd.homeDir()).entryList({QStringLiteral("bbbbbbbb*")}, QDir::Files | QDir::Hidden).isEmpty());

    session->sendText(QStringLiteral("\n"));
    ASSERT_TRUE(test::waitUntil([&] { return onScreen(session->terminal(), QStringLiteral("<%1>").arg(remote(c))); }, 15000))
        << session->terminal().allText().toStdString();
    EXPECT_TRUE(onScreen(session->terminal(), QStringLiteral("<%1>").arg(remote(a))));
    // A path that was not uploaded must not be typed either.
    EXPECT_FALSE(onScreen(session->terminal(), tooLong));
}

TEST_F(UploadOnHost, ANameHoldingAControlCharacterIsNeitherSentNorTyped)
{
    auto session = connected();
    const QString a = QStringLiteral("a-%1.txt").arg(tag);
    // Typed, the ^C would end the line and the rest would run as a command of its own.
    const QString hostile = QStringLiteral("x-%1\x03touch pwned-%1").arg(tag);
    // The refused name comes first, so the plain one after it shows that the rest of the pick is
    // still handled.
    pickers->pickAnswers << QList<PickedFile>{inMemory(hostile, "evil"), inMemory(a, "first")};
    session->sendText(QStringLiteral("printf '<%s>\\n' "));
    ASSERT_NO_FATAL_FAILURE(uploadPicking(session, &TerminalUploadSourceSheet::filesRow));

    EXPECT_EQ(readBytes(remote(a)), QByteArray("first"));
    // The wildcard also catches a file stored under a cut or altered form of the name.
    EXPECT_TRUE(QDir(sshd.homeDir()).entryList({QStringLiteral("x-%1*").arg(tag)}, QDir::Files | QDir::Hidden).isEmpty());
    ASSERT_EQ(recorder->shown.size(), 2) << recorder->shown.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(recorder->shown[0], QStringLiteral("A file name holds a control character: it was left out"));
    EXPECT_EQ(recorder->shown[1], QStringLiteral("File sent to the home directory"));

    session->sendText(QStringLiteral("\n"));
    ASSERT_TRUE(test::waitUntil([&] { return onScreen(session->terminal(), QStringLiteral("<%1>").arg(remote(a))); }, 15000))
        << session->terminal().allText().toStdString();
    // Checked only after printf's output has appeared, when the shell has run the typed line.
    // remote() also sees to it that the file is removed if it does exist.
    EXPECT_FALSE(QFile::exists(remote(QStringLiteral("pwned-%1").arg(tag))));
}

TEST_F(UploadOnHost, SourceSheetScreenshots)
{
    auto session = connected();
    const std::pair<const char*, Brightness> themes[] = {{"graphite", Brightness::dark}, {"papier", Brightness::light}};
    for (const auto& [theme, brightness] : themes) {
        // Replaces the window made by SetUp or by the previous round, while the session stays
        // connected across both.
        makeWindow(phoneTheme(theme, brightness));
        QCoro::Task<> task = importFileToTerminal(window.get(), *container, session);
        TerminalUploadSourceSheet* source = sheet();
        ASSERT_NE(source, nullptr);
        source->filesRow()->setFocus(Qt::TabFocusReason);
        // The picture must not catch the sheet halfway through its opening animation.
        ASSERT_TRUE(test::waitForAnimations(*window));
        // Pictures go below the working directory of the test run, and mkpath also succeeds when
        // the folder exists.
        QDir out(QDir::current().filePath(QStringLiteral("session_screenshots")));
        ASSERT_TRUE(QDir().mkpath(out.path()));
        const QString file = out.filePath(QStringLiteral("upload_source_sheet_%1.png").arg(QString::fromLatin1(theme)));
        ASSERT_TRUE(window->grab().toImage().save(file)) << file.toStdString();
        EXPECT_EQ(source->photosRow()->height(), 52);
        EXPECT_FALSE(source->photosRow()->accessibleName().isEmpty());
        // The task refers to this window, so it has to finish before the next round destroys it.
        QTest::keyClick(source, Qt::Key_Escape);
        test::waitForTask(std::move(task));
    }
}

} // namespace
} // namespace qm
