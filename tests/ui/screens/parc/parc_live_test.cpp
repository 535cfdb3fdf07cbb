// The keychain, forwards and snippets against real things: keys generated in the sheet and
// installed on the sshd fixture through a live session, then used to log in; files made by
// ssh-keygen imported through the file dialog; a forward from the editor carrying bytes; a snippet
// from the section reaching the shell.

#include "parc_live_fixture.h"
#include "core/key_type_detail.h"

#include "ssh/session_forwards.h"
#include "support/echo_server.h"
#include "support/test_files.h"
#include "ui/screens/parc/forward_editor.h"
#include "ui/screens/parc/forwards_section.h"
#include "ui/screens/parc/key_sheets.h"
#include "ui/screens/parc/keychain_section.h"
#include "ui/screens/parc/snippets_section.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_route.h"
#include "ui/kit/qm_text_field.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QProcess>

namespace qm {
namespace {

using test::ParcLiveTest;

// Gives an empty text when the file is missing or cannot be read, so a check for a key then fails
// instead of the read.
QString authorizedKeys(const test::SshdServer& sshd)
{
    QFile file(sshd.homeDir() + QStringLiteral("/.ssh/authorized_keys"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST_F(ParcLiveTest, GeneratedKeysAreInstalledThroughASessionAndLogIn)
{
    // This session logs in with the fixture's own key and stays open through the loop, because
    // each new key is installed over it.
    TerminalSessionPtr first = openConnected(test::kParcHostId);
    ASSERT_NE(first, nullptr) << log.lines().join('\n').toStdString();

    struct Case {
        SshKeyAlgorithm algorithm;
        QString name;
        QString hostId;
    };
    const Case cases[] = {
        {SshKeyAlgorithm::ed25519, QStringLiteral("laptop ed25519"), QStringLiteral("9a1c0f7e-2b1f-4c55-9d59-0d8f2d3a7a01")},
        {SshKeyAlgorithm::rsa, QStringLiteral("laptop rsa"), QStringLiteral("9a1c0f7e-2b1f-4c55-9d59-0d8f2d3a7a02")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        auto generating = showGenerateKeySheet(window.get(), *container, QmSheetSide::right);
        // The sheet's task ends only when the sheet closes, so it is left pending while the test
        // finds the sheet by name and works in it.
        ASSERT_TRUE(test::waitUntil([&] { return find<GenerateKeySheet>(QStringLiteral("generate-key-sheet")) != nullptr; }, 2000));
        auto* sheet = find<GenerateKeySheet>(QStringLiteral("generate-key-sheet"));
        QTest::keyClicks(sheet->nameField()->editor(), c.name);
        sheet->setAlgorithm(c.algorithm);
        clickOn(find(QStringLiteral("generate-key-run")), {10, 10});
        const SshKeyPtr key = test::waitForTask(std::move(generating));
        ASSERT_NE(key, nullptr) << sheet->errorText().toStdString();
        EXPECT_EQ(key->label, c.name);
        EXPECT_EQ(key->algorithm, c.algorithm);
        EXPECT_EQ(key->fingerprintSha256, test::SshdServer::fingerprintOf(key->publicKey));
        // Deletes the closed sheet now; otherwise the lookup by name in the next round could find
        // this old one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // Installed through the live session by the engine's installer, which reads the host's answer.
        auto installing = showInstallKeySheet(window.get(), *container, key);
        ASSERT_TRUE(test::waitUntil([&] { return find<InstallKeySheet>(QStringLiteral("install-key-sheet")) != nullptr; }, 2000));
        auto* install = find<InstallKeySheet>(QStringLiteral("install-key-sheet"));
        // Nothing in the test picks a session: the sheet has to take the live one by itself.
        ASSERT_EQ(install->chosenSession(), first);
        // Called directly rather than through the button, so the test can wait for the end of the
        // run.
        test::waitForTask(install->run());
        ASSERT_TRUE(install->result().has_value());
        EXPECT_EQ(install->result()->outcome, KeyInstallOutcome::installed) << install->resultText().toStdString();
        EXPECT_EQ(install->resultText(), QStringLiteral("Public key installed on ") + first->title());
        // Buttons replaced after the run may still wait for their deferred deletion, and the
        // lookup of the run button would find them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_NE(find(QStringLiteral("install-key-close")), nullptr);
        EXPECT_EQ(find(QStringLiteral("install-key-run")), nullptr) << "after a success only Close";
        // The first two fields of the line, type and key body, are compared; the comment after
        // them is left out.
        EXPECT_TRUE(authorizedKeys(sshd).contains(key->publicKey.section(QLatin1Char(' '), 0, 1)));

        // A second install changes nothing.
        test::waitForTask(install->run());
        EXPECT_EQ(install->result()->outcome, KeyInstallOutcome::alreadyPresent);
        // Field 1 is the key body alone, and finding it once shows that the second run did not
        // append a duplicate line.
        EXPECT_EQ(authorizedKeys(sshd).count(key->publicKey.section(QLatin1Char(' '), 1, 1)), 1);
        clickOn(find(QStringLiteral("install-key-close")), {10, 10});
        test::waitForTask(std::move(installing));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // A host that offers only the new key logs in.
        addHost(c.hostId, c.name, key->id);
        // The host refers to the new key by its id, so this login works only if the sheet stored
        // the private half and the server accepts the installed public half.
        TerminalSessionPtr second = openConnected(c.hostId);
        ASSERT_NE(second, nullptr) << log.lines().join('\n').toStdString();
        // Closed again so that the first session is the only live one when the next round's
        // install sheet chooses.
        test::waitForTask(second->close());
    }
}

TEST_F(ParcLiveTest, KeysMadeBySshKeygenAreImportedThroughTheFileDialog)
{
    const QString plain = sshd.generateKey(QStringLiteral("plain"), QStringLiteral("ed25519"), {}, false, false);
    const QString locked = sshd.generateKey(QStringLiteral("locked"), QStringLiteral("rsa"), QStringLiteral("s3cret words"), true, false);
    ASSERT_FALSE(plain.isEmpty());
    ASSERT_FALSE(locked.isEmpty());
    auto publicOf = [](const QString& path) {
        QFile file(path + QStringLiteral(".pub"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
    };

    struct Case {
        QString path;
        QString shownName;  // the name the file dialog reports
        QString expectedName;
        QString passphrase;
    };
    // The name is made from what the dialog reports and not from the path: the ending .KEY is
    // dropped, capitals and all, so work.KEY gives work, while .pub is kept.
    const Case cases[] = {
        {plain, QStringLiteral("work.KEY"), QStringLiteral("work"), {}},
        {locked, QStringLiteral("work.pub"), QStringLiteral("work.pub"), QStringLiteral("s3cret words")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shownName.toStdString());
        auto importing = showImportKeySheet(window.get(), *container, QmSheetSide::right);
        ASSERT_TRUE(test::waitUntil([&] { return find<ImportKeySheet>(QStringLiteral("import-key-sheet")) != nullptr; }, 2000));
        auto* sheet = find<ImportKeySheet>(QStringLiteral("import-key-sheet"));
        pickers->pickAnswers.append(QList<PickedFile>{PickedFile{c.shownName, c.path, std::nullopt}});
        test::waitForTask(sheet->pickFile());
        EXPECT_EQ(sheet->nameField()->text(), c.expectedName);
        EXPECT_EQ(sheet->chosenFile(), c.shownName);
        EXPECT_TRUE(sheet->keyField()->text().contains(QStringLiteral("PRIVATE KEY")));
        // A protected key is tried three times, with no passphrase, a wrong one and the right one.
        // Each refusal must leave the sheet open and usable, or the next try could not be made.
        if (!c.passphrase.isEmpty()) {
            test::waitForTask(sheet->run());
            // Said in words, never as the import's code.
            EXPECT_EQ(sheet->errorText(), QStringLiteral("This key is protected: enter its passphrase."));
            EXPECT_FALSE(sheet->isBusy());
            QTest::keyClicks(sheet->passphraseField()->editor(), QStringLiteral("wrong"));
            test::waitForTask(sheet->run());
            EXPECT_EQ(sheet->errorText(), QStringLiteral("This passphrase does not open the key."));
            // Replaces the whole text; typing would only add to the wrong passphrase already
            // there.
            sheet->passphraseField()->controller()->setText(c.passphrase);
        }
        clickOn(find(QStringLiteral("import-key-run")), {10, 10});
        const SshKeyPtr key = test::waitForTask(std::move(importing));
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->label, c.expectedName);
        EXPECT_EQ(key->fingerprintSha256, test::SshdServer::fingerprintOf(publicOf(c.path)));
        EXPECT_EQ(key->passphrase.has_value(), !c.passphrase.isEmpty());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A file the dialog cannot read.
    auto importing = showImportKeySheet(window.get(), *container, QmSheetSide::right);
    ASSERT_TRUE(test::waitUntil([&] { return find<ImportKeySheet>(QStringLiteral("import-key-sheet")) != nullptr; }, 2000));
    auto* sheet = find<ImportKeySheet>(QStringLiteral("import-key-sheet"));
    // Nothing creates this path, so the read fails after the dialog has answered. The sheet stays
    // open and serves the folder checks below.
    pickers->pickAnswers.append(QList<PickedFile>{PickedFile{QStringLiteral("gone.pem"), dir.path() + QStringLiteral("/gone.pem"), std::nullopt}});
    test::waitForTask(sheet->pickFile());
    EXPECT_EQ(sheet->errorText(), QStringLiteral("This file could not be read."));

    // The dialog opens where private keys live, or at home without such a folder.
    const QByteArray home = qgetenv("HOME");
    QTemporaryDir fakeHome;
    // Qt takes the home folder from HOME on Unix, so pointing it at an empty folder keeps the
    // user's real keys out of the check. The old value is put back after the loop.
    qputenv("HOME", fakeHome.path().toUtf8());
    for (const bool withSsh : {true, false}) {
        const QString ssh = fakeHome.filePath(QStringLiteral(".ssh"));
        // The order counts: the first round creates the folder and the second removes it again.
        ASSERT_TRUE(withSsh ? QDir().mkpath(ssh) : QDir(ssh).removeRecursively());
        // An empty answer stands for a dialog that was cancelled; the request is still recorded,
        // and its initial folder is all that matters here.
        pickers->pickAnswers.append(std::nullopt);
        test::waitForTask(sheet->pickFile());
        ASSERT_FALSE(pickers->pickRequests.isEmpty());
        EXPECT_EQ(QDir(pickers->pickRequests.last().initialFolder), QDir(withSsh ? ssh : fakeHome.path())) << withSsh;
    }
    qputenv("HOME", home);
    QmRoute::popFrom(sheet);
    EXPECT_EQ(test::waitForTask(std::move(importing)), nullptr);
}

TEST_F(ParcLiveTest, KeysOfATypeNotUsedHereAreRefusedNamingTheirType)
{
    // Runs a command line tool to its end. Its input is closed at once, so a tool that asks a
    // question gets end of file instead of hanging, and after 60 seconds the wait is given up.
    const auto make = [&](const QString& program, const QStringList& args) {
        QProcess tool;
        tool.start(program, args);
        tool.closeWriteChannel();
        EXPECT_TRUE(tool.waitForFinished(60000));
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    };
    const QString dsa = dir.path() + QStringLiteral("/dsa");
    const QString openssl = dir.path() + QStringLiteral("/ed25519.pem");
    make(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("dsa"), QStringLiteral("-N"),
                                        QString(), QStringLiteral("-f"), dsa});
    // This key is of a type the import supports; only its PKCS#8 container makes it fail, so its
    // message has to differ from the one for DSA.
    make(QStringLiteral("openssl"), {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("ed25519"),
                                     QStringLiteral("-out"), openssl});
    // A key with its certificate after it, as `cat id id-cert.pub` gives them.
    const QString user = dir.path() + QStringLiteral("/user");
    make(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"),
                                        QString(), QStringLiteral("-f"), user});
    // The key signs its own public half, which spares a separate authority; ssh-keygen writes the
    // result next to it as user-cert.pub.
    make(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-s"), user, QStringLiteral("-I"),
                                        QStringLiteral("someone"), user + QStringLiteral(".pub")});
    const QString withCertificate = dir.path() + QStringLiteral("/with-certificate");
    test::writeFile(withCertificate,
                    (test::readText(user) + test::readText(user + QStringLiteral("-cert.pub"))).toUtf8());
    const struct {
        QString path;
        QString message;
    } cases[] = {
        {dsa, QStringLiteral("This key type is not supported: DSA. Use an Ed25519, RSA or ECDSA key.")},
        {openssl, QStringLiteral("This Ed25519 key is in the PKCS#8 container that OpenSSL writes, which cannot be imported "
                                 "(Ed25519 keys themselves are supported). Convert it to the OpenSSH format first, for "
                                 "example with OpenSSL and Python's cryptography package, in the folder of key.pem: ")
                      + pkcs8Ed25519Conversion()},
        {withCertificate, QStringLiteral("Certificates are not imported: paste the private key without its certificate "
                                         "(the line of the -cert.pub file).")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        auto importing = showImportKeySheet(window.get(), *container, QmSheetSide::right);
        ASSERT_TRUE(test::waitUntil([&] { return find<ImportKeySheet>(QStringLiteral("import-key-sheet")) != nullptr; }, 2000));
        auto* sheet = find<ImportKeySheet>(QStringLiteral("import-key-sheet"));
        // All three files are reported under one name, so the type in the message can only come
        // from the content.
        pickers->pickAnswers.append(QList<PickedFile>{PickedFile{QStringLiteral("old.key"), c.path, std::nullopt}});
        test::waitForTask(sheet->pickFile());
        const QString pasted = sheet->keyField()->text();
        test::waitForTask(sheet->run());
        EXPECT_EQ(sheet->errorText(), c.message);
        EXPECT_FALSE(sheet->isBusy());
        EXPECT_EQ(sheet->keyField()->text(), pasted) << "the input stays";
        // A refused import does not close the sheet, so it is popped by hand; a sheet left open
        // would be found by name in the next round.
        QmRoute::popFrom(sheet);
        EXPECT_EQ(test::waitForTask(std::move(importing)), nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(ParcLiveTest, AForwardMadeInTheEditorCarriesBytes)
{
    test::EchoServer echo;
    ASSERT_NE(echo.port(), 0);
    const int bindPort = test::freeLoopbackPort();
    auto* section = mount(new ForwardsSection(*container, widePanel()));
    clickOn(find(QStringLiteral("forwards-new")), {10, 10});
    auto* editor = qobject_cast<ForwardEditor*>(shown.data());
    ASSERT_NE(editor, nullptr);
    // Both addresses start as loopback and are left alone: the echo server is on this machine, and
    // the sshd that opens the far end is too.
    EXPECT_EQ(editor->field(QStringLiteral("bindAddress"))->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(editor->field(QStringLiteral("destAddress"))->text(), QStringLiteral("127.0.0.1"));
    QTest::keyClicks(editor->field(QStringLiteral("label"))->editor(), QStringLiteral("echo"));
    editor->chooseHost(test::kParcHostId);
    QTest::keyClicks(editor->field(QStringLiteral("bindPort"))->editor(), QString::number(bindPort));
    QTest::keyClicks(editor->field(QStringLiteral("destPort"))->editor(), QString::number(echo.port()));
    test::waitForTask(editor->saveNow());
    const auto forwards = vault->allOf<PortForwardItem>();
    ASSERT_EQ(forwards.size(), 1u);
    EXPECT_EQ(forwards[0]->bindPort, bindPort);
    ASSERT_NE(section->list(), nullptr);

    // Opened after the forward is stored, and nothing here starts the forward by hand, so
    // connecting alone has to bring it up.
    TerminalSessionPtr session = openConnected(test::kParcHostId);
    ASSERT_NE(session, nullptr);
    PortForwardManager* opened = manager->forwardsOf(*session);
    ASSERT_NE(opened, nullptr);
    // The listening port comes up some time after the login, so it is awaited before bytes are
    // sent.
    ASSERT_TRUE(test::waitUntil([&] { return opened->boundPorts().size() == 1; }, 10000));
    EXPECT_EQ(test::roundTrip(bindPort, "through the forward"), QByteArray("through the forward"));
}

TEST_F(ParcLiveTest, ASnippetRunFromTheSectionReachesTheShell)
{
    SnippetItem snippet;
    snippet.id = QStringLiteral("3c1c0f7e-2b1f-4c55-9d59-0d8f2d3a7a05");
    snippet.label = QStringLiteral("greet");
    // The shell has to do the sum: the typed line shows $((6*7)) in the terminal, and only its
    // output contains snippet-42-ran, so the echo of the input cannot pass for a result.
    snippet.script = QStringLiteral("echo snippet-$((6*7))-ran");
    test::waitForTask(vault->upsert(VaultItem(snippet)));
    auto* section = mount(new SnippetsSection(*container, widePanel()));

    // Nothing in front: a toast, nothing sent.
    section->run(snippet);
    ASSERT_NE(QmToasts::current(), nullptr);

    TerminalSessionPtr session = openConnected(test::kParcHostId);
    ASSERT_NE(session, nullptr);
    // The session comes to the front and the library then covers it, which is the state in which
    // the section has to remember the last one.
    container->notifier(navProvider).openSession(session->id());
    container->notifier(navProvider).openParc(ParcSection::snippets);
    EXPECT_EQ(section->activeSession(), session) << "the last session in front";
    // Typed until the shell has started and prints the answer.
    bool seen = false;
    // Input sent before the shell is ready may be lost, so the snippet is sent up to ten times
    // with 1.5 seconds of waiting each, 15 seconds at most. Repeats do no harm, as one matching
    // output is enough.
    for (int attempt = 0; attempt < 10 && !seen; ++attempt) {
        section->run(snippet);
        seen = test::waitUntil([&] { return session->terminal().allText().contains(QStringLiteral("snippet-42-ran")); }, 1500);
    }
    EXPECT_TRUE(seen) << session->terminal().allText().toStdString();
    // Running a snippet also brings its session to the front, so the navigation has left the
    // library.
    EXPECT_EQ(container->read(navProvider).target, WorkspaceTarget{SessionTarget{session->id()}});
}

// Every control Tab reaches in the key sheets is one a reader can name: no blank stop between the
// fields (the frame the fields scroll in takes no keyboard).
TEST_F(ParcLiveTest, EveryTabStopOfTheKeySheetsHasAName)
{
    for (const char* name : {"import-key-sheet", "generate-key-sheet"}) {
        auto showing = QLatin1String(name) == QLatin1String("import-key-sheet")
                           ? showImportKeySheet(window.get(), *container, QmSheetSide::right)
                           : showGenerateKeySheet(window.get(), *container, QmSheetSide::right);
        QWidget* sheet = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return (sheet = find<QWidget>(QString::fromLatin1(name))) != nullptr; }, 2000)) << name;
        QCoreApplication::processEvents();
        QStringList blank;
        // The focus chain is a ring through the whole window, so the walk ends when it is back at
        // the sheet and skips widgets that are outside it, hidden or not reached by Tab.
        for (QWidget* w = sheet->nextInFocusChain(); w != sheet; w = w->nextInFocusChain()) {
            if (!sheet->isAncestorOf(w) || !w->isVisible() || (w->focusPolicy() & Qt::TabFocus) == 0) {
                continue;
            }
            QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(w);
            if (reader == nullptr || reader->text(QAccessible::Name).trimmed().isEmpty()) {
                // Class names are gathered rather than failing at the first, so one run lists each
                // blank stop.
                blank << QString::fromLatin1(w->metaObject()->className());
            }
        }
        EXPECT_TRUE(blank.isEmpty()) << name << ": " << blank.join(QStringLiteral(", ")).toStdString();
        QmRoute::popFrom(sheet);
        test::waitForTask(std::move(showing));
    }
}

} // namespace
} // namespace qm
