/*
 * Exercises the vault's transfer section: encrypted export and import, and ssh_config in both
 * directions. SetUp() stores one snippet and one host, and the item counts in the tests build on
 * these two. File dialogs are answered from lists in `pickers`, which a test fills before the
 * click that opens the dialog. The work runs asynchronously, so each step waits for a dialog, a
 * status line or a toast before the next one. Exported bytes are judged by importing them into a
 * second vault, not by their form.
 */
#include "ui/kit/qm_strength_meter.h"
#include "ui/kit/qm_tabs.h"
#include "vault/codecs.h"
#include "vault/ssh_config_codec.h"
#include "vault_screens_fixture.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <sys/stat.h>

namespace qm {
namespace {

using test::waitForTask;
using test::waitUntil;

class TransferSectionTest : public test::VaultScreensTest {
protected:
    void SetUp() override
    {
        VaultScreensTest::SetUp();
        SnippetItem snippet;
        snippet.id = vault->newId();
        snippet.label = QStringLiteral("disk usage");
        snippet.script = QStringLiteral("df -h");
        waitForTask(vault->upsert(VaultItem(snippet)));
        HostItem host;
        host.id = vault->newId();
        host.label = QStringLiteral("build box");
        host.address = QStringLiteral("10.0.0.5");
        // Not the usual SSH port 22, so the exported Host block has a Port line to check.
        host.port = 2222;
        host.username = QStringLiteral("ci");
        waitForTask(vault->upsert(VaultItem(host)));
        auto* layout = new QVBoxLayout(window.get());
        section = new TransferSection(*container, window.get());
        layout->addWidget(section);
        // The stretch takes the spare height, which keeps the section at the top of the window at
        // its natural size.
        layout->addStretch(1);
        // Handles the pending layout events now, so the widgets have their places before a test
        // clicks on them.
        QCoreApplication::processEvents();
    }

    // Owned by the window through Qt's parent link; nothing here deletes it.
    TransferSection* section = nullptr;
};

TEST_F(TransferSectionTest, EncryptedExportRefusesWeakOrDifferentEntriesAndSavesUnderTheChosenExtension)
{
    click("export-encrypted");
    ASSERT_TRUE(waitUntil([&] { return find("export-dialog") != nullptr; }));
    auto* confirm = find<QmTextField>("export-passphrase-confirm");
    // One button does both steps: it exports first, and once the bytes are ready it is relabelled
    // and only saves them.
    auto* run = find<QmButton>("export-run");

    // Weak even when both entries match; then a strong one typed differently.
    type("export-passphrase", QStringLiteral("password1234"));
    type("export-passphrase-confirm", QStringLiteral("password1234"));
    click("export-run");
    // Both refusals, for a weak passphrase and for two different entries, show on the confirmation
    // field.
    EXPECT_TRUE(confirm->hasError());
    auto* meter = window->findChild<QmStrengthMeter*>();
    EXPECT_EQ(meter->shownLabel(), QStringLiteral("Weak"));
    EXPECT_EQ(meter->filled(), 1);
    // Typed keys add to what a field already holds, so both are emptied before the next entry.
    find<QmTextField>("export-passphrase")->controller()->setText(QString());
    confirm->controller()->setText(QString());
    type("export-passphrase", test::kExportPassphrase);
    EXPECT_EQ(meter->filled(), 4);
    type("export-passphrase-confirm", test::kExportPassphrase + QLatin1Char('!'));
    click("export-run");
    EXPECT_TRUE(confirm->hasError());
    // No proposed name means that the save dialog never opened in either refused round.
    EXPECT_TRUE(pickers->proposedNames.isEmpty());

    // Right: exported, then the save dialog at once; cancelled, the bytes stay for a later save.
    confirm->controller()->setText(QString());
    type("export-passphrase-confirm", test::kExportPassphrase);
    // An answer without a path stands for a cancelled save dialog.
    pickers->saveAnswers.append(std::nullopt);
    click("export-run");
    // The export has to finish before the save dialog is asked for, hence the long limit on this
    // wait.
    ASSERT_TRUE(waitUntil([&] { return pickers->proposedNames.size() == 1; }, 20000));
    const QString date = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(pickers->proposedNames[0], QStringLiteral("quillmere-%1.qe").arg(date));
    ASSERT_TRUE(waitUntil([&] { return run->label() == QStringLiteral("Save the file"); }));
    EXPECT_FALSE(confirm->hasError());
    EXPECT_TRUE(find("export-ready")->isVisible());
    EXPECT_TRUE(qobject_cast<QLabel*>(find("export-ready"))->text().startsWith(QStringLiteral("File ready (")));

    // The extension may change before saving again.
    find<QmSegmented<QString>>("export-extension")->segment(1)->activate();
    pickers->saveAnswers.append(QStringLiteral("/tmp/chosen.quillmere"));
    click("export-run");
    ASSERT_TRUE(waitForToast(QStringLiteral("File saved")));
    EXPECT_EQ(pickers->proposedNames[1], QStringLiteral("quillmere-%1.quillmere").arg(date));
    EXPECT_TRUE(waitUntil([&] { return routes().isEmpty(); }));

    // What was saved opens in another vault.
    QTemporaryDir otherDir;
    // This vault has its own folder and was created separately, so the import shows that the file
    // needs nothing but its passphrase.
    auto other = test::makeLocalVault(otherDir.path());
    waitForTask(other->create(test::kMasterPassword));
    // Two names were proposed but one file was saved: the cancelled round left no file.
    ASSERT_EQ(pickers->saved.size(), 1);
    // The snippet and the host from SetUp().
    EXPECT_EQ(waitForTask(other->importEncrypted(pickers->saved[0].bytes, test::kExportPassphrase)), 2);
}

TEST_F(TransferSectionTest, EncryptedImportFromPasteOrFile)
{
    // An export of this very vault, taken before anything is imported, so reading it back at the
    // end has nothing to add.
    const QByteArray file = waitForTask(vault->exportEncrypted(test::kExportPassphrase));
    QTemporaryDir otherDir;
    auto other = test::makeLocalVault(otherDir.path());
    waitForTask(other->create(test::kMasterPassword));
    HostItem extra;
    // The id comes from the other vault, so finding it in `vault` later proves that the import
    // took place.
    extra.id = other->newId();
    extra.label = QStringLiteral("from the other vault");
    extra.address = QStringLiteral("10.9.9.9");
    waitForTask(other->upsert(VaultItem(extra)));
    const QByteArray otherFile = waitForTask(other->exportEncrypted(test::kExportPassphrase));

    click("import-encrypted");
    ASSERT_TRUE(waitUntil([&] { return find("import-encrypted-dialog") != nullptr; }));
    auto* passphrase = find<QmTextField>("import-passphrase");
    auto* paste = find<QmTextField>("import-paste");
    auto* status = find<QmElidedLabel>("import-file-status");

    // Nothing to import.
    click("import-run");
    // The empty form is reported on the passphrase field.
    EXPECT_TRUE(passphrase->hasError());

    // A file that is no export is refused before any passphrase; the paste field stays.
    pickers->pickAnswers.append(QList<PickedFile>{PickedFile{QStringLiteral("notes.json"), QString(), QByteArray("[1]")}});
    click("import-choose-file");
    ASSERT_TRUE(waitUntil([&] { return status->text() == QStringLiteral("This file is not a Quillmere export."); }));
    EXPECT_TRUE(paste->isVisible());
    EXPECT_EQ(pickers->pickRequests.last().extensions,
              (QStringList{"qe", "quillmere", "tessivar", "corvisel", "json"}));

    // An export file: chosen, the paste field hidden; a wrong passphrase keeps the dialog open.
    pickers->pickAnswers.append(QList<PickedFile>{PickedFile{QStringLiteral("other.qe"), QString(), otherFile}});
    click("import-choose-file");
    ASSERT_TRUE(waitUntil([&] { return status->text() == QStringLiteral("File: other.qe"); }));
    // Checked on a worker thread (a large export parses for seconds): busy until then.
    ASSERT_TRUE(waitUntil([&] { return !find<QmButton>("import-run")->isBusy(); }));
    // Read again after the check has ended: a refusal would have replaced the file name, as it did
    // for notes.json.
    EXPECT_EQ(status->text(), QStringLiteral("File: other.qe"));
    EXPECT_FALSE(paste->isVisible());
    type("import-passphrase", QStringLiteral("not the passphrase"));
    click("import-run");
    ASSERT_TRUE(waitUntil([&] { return passphrase->hasError(); }, 20000));
    EXPECT_FALSE(find<QmButton>("import-run")->isBusy());
    // A failed decryption must leave the vault as it was.
    EXPECT_FALSE(vault->byId<HostItem>(extra.id));

    // The chosen file is kept after the failure, so only the passphrase is entered again.
    passphrase->controller()->setText(QString());
    type("import-passphrase", test::kExportPassphrase);
    click("import-run");
    // The other vault's settings-free items: its host only is new here.
    ASSERT_TRUE(waitForToast(QStringLiteral("1 item imported")));
    EXPECT_TRUE(vault->byId<HostItem>(extra.id));
    EXPECT_TRUE(waitUntil([&] { return routes().isEmpty(); }));

    // Pasted text works as well (nothing newer in it now).
    click("import-encrypted");
    ASSERT_TRUE(waitUntil([&] { return find("import-encrypted-dialog") != nullptr; }));
    // The export is plain text, so it survives the way through a QString and a text field.
    find<QmTextField>("import-paste")->controller()->setText(QString::fromUtf8(file));
    type("import-passphrase", test::kExportPassphrase);
    click("import-run");
    ASSERT_TRUE(waitForToast(QStringLiteral("0 items imported")));
}

TEST_F(TransferSectionTest, SshConfigCopySaveAndImport)
{
    click("ssh-config-copy");
    ASSERT_TRUE(waitForToast(QStringLiteral("Copied, cleared in 30 s")));
    ASSERT_TRUE(clipboard->text);
    // The label "build box" becomes the alias "build-box", because a space in a Host line
    // separates two patterns.
    EXPECT_TRUE(clipboard->text->contains(QStringLiteral("Host build-box\n    HostName 10.0.0.5\n    User ci\n    Port 2222\n")));

    // The toast of the copy has to go first, or the check for no toast after the cancelled save
    // would find it.
    QmToasts::dismiss();
    pickers->saveAnswers.append(std::nullopt);
    click("ssh-config-save");
    ASSERT_TRUE(waitUntil([&] { return pickers->proposedNames.size() == 1; }));
    EXPECT_EQ(pickers->proposedNames[0], QStringLiteral("ssh_config"));
    // There is no event to wait for when nothing should happen, so a late toast gets 50 ms to show
    // up.
    QTest::qWait(50);
    EXPECT_EQ(QmToasts::current(), nullptr);
    pickers->saveAnswers.append(QStringLiteral("/tmp/ssh_config"));
    click("ssh-config-save");
    ASSERT_TRUE(waitForToast(QStringLiteral("File saved")));
    // Copying and saving must produce the same text, byte for byte.
    EXPECT_EQ(pickers->saved.last().bytes, clipboard->text->toUtf8());

    click("import-ssh-config");
    ASSERT_TRUE(waitUntil([&] { return find("import-ssh-config-dialog") != nullptr; }));
    // Four blocks for four outcomes: "Host *" only supplies defaults, build-box matches the stored
    // host, db lacks a user of its own, and spaced has a user name with a blank in it.
    pickers->pickAnswers.append(QList<PickedFile>{PickedFile{
        QStringLiteral("config"), QString(),
        QByteArray("Host *\n  User nobody\nHost build-box\n  HostName 10.0.0.5\n  User ci\n  Port 2222\n"
                   "Host db\n  HostName 10.0.0.9\nHost spaced\n  User \"a b\"\n")}});
    click("ssh-config-choose-file");
    // Choosing a file only fills the text field; the import starts with its own button.
    ASSERT_TRUE(waitUntil([&] { return find<QmTextField>("ssh-config-text")->text().contains(QStringLiteral("Host db")); }));
    click("ssh-config-import-run");
    // db takes its user from "Host *" in OpenSSH: stored without it, and the dialog says so; the
    // host left out is named with its reason.
    ASSERT_TRUE(waitUntil([&] { return find("ssh-config-gaps-summary") != nullptr; }));
    EXPECT_EQ(find<QLabel>("ssh-config-gaps-summary")->text(),
              QStringLiteral("Hosts imported: 1. Some hosts were left out, or came in without part of what OpenSSH uses "
                             "for them:"));
    const auto gapLines = find("ssh-config-gaps")->findChildren<QLabel*>(QStringLiteral("ssh-config-gap"));
    // Only db and spaced are listed, in the order of the file; build-box and "Host *" are not
    // reported as losses.
    ASSERT_EQ(gapLines.size(), 2);
    EXPECT_EQ(gapLines[0]->text(), QStringLiteral("db: imported without the values it takes from other Host blocks"));
    EXPECT_EQ(gapLines[1]->text(),
              QStringLiteral("spaced: not imported: its user name holds characters other than letters, digits and . _ @ -"));
    // The host names come from the imported text. With its default format QLabel could take markup
    // in them for rich text, so plain text is required.
    EXPECT_EQ(gapLines[0]->textFormat(), Qt::PlainText);
    // The stored build box and the new db; the matching build-box block added no second copy.
    EXPECT_EQ(vault->allOf<HostItem>().size(), 2u);
    auto* close = find<QmButton>("ssh-config-import-close");
    ASSERT_NE(close, nullptr);
    EXPECT_FALSE(close->accessibleName().isEmpty());
    // The result replaces a form the user was working in, so the focus must land on a button the
    // keyboard can use at once.
    EXPECT_TRUE(close->hasFocus());
    click("ssh-config-import-close");
    ASSERT_TRUE(waitUntil([&] { return find("import-ssh-config-dialog") == nullptr; }));

    // Nothing lost on the way: a plain block imports with the toast alone.
    click("import-ssh-config");
    ASSERT_TRUE(waitUntil([&] { return find("import-ssh-config-dialog") != nullptr; }));
    // No User line here either, as with db, but without a "Host *" block there is no inherited
    // value to lose.
    find<QmTextField>("ssh-config-text")->controller()->setText(QStringLiteral("Host web\n  HostName 10.0.0.10\n"));
    click("ssh-config-import-run");
    ASSERT_TRUE(waitForToast(QStringLiteral("1 item imported")));
    // build box, db and web.
    EXPECT_EQ(vault->allOf<HostItem>().size(), 3u);
}

TEST_F(TransferSectionTest, PickedFilesThatAreNoRegularFileOrTooLargeAreRefusedWithoutHanging)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe.qe"));
    // Opening a pipe that has no writer blocks the reader, so the dialog must refuse it before a
    // plain open.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = dir.filePath(QStringLiteral("zero.qe"));
    // The link leads to a device that never reaches its end; reading it whole would not finish.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    const QString huge = dir.filePath(QStringLiteral("huge.qe"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 8LL << 30 is 8,589,934,592 bytes, or 8 GiB, and needs the 64-bit literal. resize() only
        // sets the length, so a file system with sparse files stores next to nothing.
        ASSERT_TRUE(file.resize(8LL << 30));
    }
    // Gives a path and no bytes, so the dialog has to read the file itself, unlike the other
    // tests, which hand over the content.
    const auto pick = [&](const QString& path) {
        pickers->pickAnswers.append(QList<PickedFile>{PickedFile{QFileInfo(path).fileName(), path, std::nullopt}});
    };

    click("import-encrypted");
    ASSERT_TRUE(waitUntil([&] { return find("import-encrypted-dialog") != nullptr; }));
    auto* status = find<QmElidedLabel>("import-file-status");
    const QString unreadable = QStringLiteral("This file could not be read.");
    for (const QString& path : {fifo, zero}) {
        SCOPED_TRACE(path.toStdString());
        pick(path);
        click("import-choose-file");
        ASSERT_TRUE(waitUntil([&] { return status->text() == unreadable; }));
        // Both files give the same message; without the reset the second wait would be met by the
        // text of the first.
        status->setText(QString());
    }
    pick(huge);
    click("import-choose-file");
    ASSERT_TRUE(waitUntil([&] { return status->text().startsWith(QStringLiteral("This file is larger than ")); }));
    // Any widget inside the dialog can name the route to close. `status` goes with it and is not
    // used afterwards.
    QmRoute::popFrom(status);
    ASSERT_TRUE(waitUntil([&] { return routes().isEmpty(); }));

    // The ssh_config picker is bounded too, and a text beyond the host cap imports nothing.
    click("import-ssh-config");
    ASSERT_TRUE(waitUntil([&] { return find("import-ssh-config-dialog") != nullptr; }));
    auto* line = find<QmElidedLabel>("ssh-config-file-status");
    const auto fileLine = [&] { return line->text(); };
    pick(zero);
    click("ssh-config-choose-file");
    ASSERT_TRUE(waitUntil([&] { return fileLine() == unreadable; }));
    // This message differs from the one before it, so the line needs no reset between the two
    // picks.
    pick(huge);
    click("ssh-config-choose-file");
    ASSERT_TRUE(waitUntil([&] { return fileLine().startsWith(QStringLiteral("This file is larger than ")); }));
    QString many;
    // The <= writes one block more than the cap: at the 10,000 named in the message these are h0
    // to h10000, or 10,001 hosts.
    for (std::size_t i = 0; i <= SshConfigCodec::maxHosts; ++i) {
        many += QStringLiteral("Host h%1\n").arg(i);
    }
    find<QmTextField>("ssh-config-text")->controller()->setText(many);
    click("ssh-config-import-run");
    ASSERT_TRUE(waitUntil([&] { return fileLine().startsWith(QStringLiteral("Nothing was imported: this ssh_config holds more than 10,000 hosts")); }))
        << fileLine().toStdString();
    // All or nothing: not even the hosts below the cap were stored, and only the one from SetUp()
    // remains.
    EXPECT_EQ(vault->allOf<HostItem>().size(), 1u);
}

} // namespace
} // namespace qm
