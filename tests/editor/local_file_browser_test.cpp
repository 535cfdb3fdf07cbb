// This computer's files behind the browser contract, and the editor's documents over them: the
// same conflict rule as on a host.

#include "editor/files_contract.h"
#include "files/local_file_browser.h"
#include "files/engine_sftp_browser.h"
#include "support/wait_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qm {
namespace {

// Each test gets a fresh temporary folder, removed with the fixture, and a browser on the real
// file system. Tests reach files through at(), which turns a bare name into a path inside that
// folder.
class LocalFiles : public ::testing::Test {
protected:
    QString at(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
    // Replaces the whole content. The QFile closes when the function returns, so the bytes are on
    // disk before the next step reads them. ASSERT_TRUE works here because the function returns
    // void.
    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(at(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // A missing file and an empty one both read as empty bytes.
    QByteArray read(const QString& name) const
    {
        QFile file(at(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    std::shared_ptr<LocalFileBrowser> local = std::make_shared<LocalFileBrowser>();
};

// Runs the call and gives the kind of the SftpFailure it throws; other exception types pass
// through. The final `other` is also a kind that one case below expects, but ADD_FAILURE has by
// then failed the test, so a call that wrongly succeeds cannot slip by.
SftpFailureKind kindOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const SftpFailure& failure) {
        return failure.kind();
    }
    ADD_FAILURE() << "no failure";
    return SftpFailureKind::other;
}

TEST_F(LocalFiles, ListsStatsAndRefusesAsTheContractSays)
{
    write(QStringLiteral("a.txt"), "abc");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    ASSERT_TRUE(QFile::link(at(QStringLiteral("a.txt")), at(QStringLiteral("link"))));

    std::vector<SftpEntry> entries = test::waitForTask(local->list(dir.path()));
    // After sorting, folders come first: "sub" stands ahead of "a.txt" and "link", so the indexes
    // below are fixed.
    sortListing(entries);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, QStringLiteral("sub"));
    EXPECT_TRUE(entries[0].isDirectory);
    EXPECT_EQ(entries[1].name, QStringLiteral("a.txt"));
    EXPECT_EQ(entries[1].size, 3u);
    // A listing describes the link itself, unlike the followed stat below.
    EXPECT_TRUE(entries[2].isLink);
    // Followed, a link describes its target.
    const auto followed = test::waitForTask(local->stat(at(QStringLiteral("link")), true));
    ASSERT_TRUE(followed);
    EXPECT_FALSE(followed->isLink);
    // A missing path is an empty result for stat, while list and remove throw notFound for it.
    EXPECT_FALSE(test::waitForTask(local->stat(at(QStringLiteral("gone")), true)).has_value());

    // The call is stored, not run, so that its exception is thrown inside kindOf.
    struct Case {
        const char* what;
        std::function<void()> call;
        SftpFailureKind kind;
    };
    const std::vector<Case> cases{
        {"mkdir of an existing folder", [&] { test::waitForTask(local->mkdir(at(QStringLiteral("sub")))); }, SftpFailureKind::exists},
        {"mkdir without its parent", [&] { test::waitForTask(local->mkdir(at(QStringLiteral("x/y")))); }, SftpFailureKind::notFound},
        {"exclusive write over a file",
         [&] { test::waitForTask(local->upload(at(QStringLiteral("a.txt")), "z", {}, SftpWrite::exclusive)); },
         SftpFailureKind::exists},
        {"listing a missing folder", [&] { test::waitForTask(local->list(at(QStringLiteral("gone")))); }, SftpFailureKind::notFound},
        {"rename onto a folder",
         [&] { test::waitForTask(local->rename(at(QStringLiteral("a.txt")), at(QStringLiteral("sub")))); },
         SftpFailureKind::other},
        {"removing a missing file", [&] { test::waitForTask(local->remove(at(QStringLiteral("gone")))); }, SftpFailureKind::notFound},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kindOf(c.call), c.kind) << c.what;
    }
    // The refused exclusive write and the refused rename must both leave the file as it was.
    EXPECT_EQ(read(QStringLiteral("a.txt")), QByteArray("abc"));

    // A rename over a file replaces it, as over SFTP.
    write(QStringLiteral("b.txt"), "new");
    test::waitForTask(local->rename(at(QStringLiteral("b.txt")), at(QStringLiteral("a.txt"))));
    EXPECT_EQ(read(QStringLiteral("a.txt")), QByteArray("new"));
    // The link points at a path, so it still resolves after the rename has put another file there.
    EXPECT_EQ(test::waitForTask(local->realPath(at(QStringLiteral("link")))), at(QStringLiteral("a.txt")));
}

TEST_F(LocalFiles, DocumentsSaveAndSeeAChangeMadeOnDiskMeanwhile)
{
    write(QStringLiteral("main.py"), "print(1)\r\nprint(2)\r\n");
    EngineSftpBrowser browser(EngineSftpBrowser::over(local), {}, {}, &editorLanguageOf);
    RemoteDocument document = test::waitForTask(browser.openDocument(at(QStringLiteral("main.py"))));
    EXPECT_EQ(document.language, QStringLiteral("python"));
    EXPECT_EQ(document.lineEnding, LineEnding::crlf);
    // In memory the text has bare "\n"; the CRLF survives in document.lineEnding alone and is
    // needed again on saving.
    EXPECT_EQ(document.text, QStringLiteral("print(1)\nprint(2)\n"));

    SaveOutcome saved = test::waitForTask(browser.saveDocument(document, QStringLiteral("print(3)\n"), false));
    ASSERT_EQ(saved.status, SaveStatus::saved);
    // The file's own line ending is written back.
    EXPECT_EQ(read(QStringLiteral("main.py")), QByteArray("print(3)\r\n"));

    // Another program writes the file meanwhile, within the same second.
    write(QStringLiteral("main.py"), "print(44)\r\n");
    // Saves from the state of the last successful save, so the test's own first write is no
    // conflict. The file has grown from 10 to 11 bytes since then, a difference that shows even if
    // the timestamps are equal.
    SaveOutcome refused = test::waitForTask(browser.saveDocument(*saved.document, QStringLiteral("print(5)\n"), false));
    EXPECT_EQ(refused.status, SaveStatus::conflict);
    EXPECT_EQ(read(QStringLiteral("main.py")), QByteArray("print(44)\r\n"));
    // The same outdated document goes through when the last argument is true: the other program's
    // text is overwritten, still with CRLF.
    SaveOutcome forced = test::waitForTask(browser.saveDocument(*saved.document, QStringLiteral("print(5)\n"), true));
    EXPECT_EQ(forced.status, SaveStatus::saved);
    EXPECT_EQ(read(QStringLiteral("main.py")), QByteArray("print(5)\r\n"));
}

} // namespace
} // namespace qm
