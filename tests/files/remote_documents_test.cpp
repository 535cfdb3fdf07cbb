// Remote text documents: what opening decides (size, binary, encoding, line endings, indent,
// write permission), the conflict test, and the write protocol over the in-memory tree and a
// real host (modes kept, links kept, a refused rename's fallback).
#include "files/memory_sftp_browser.h"
#include "files/remote_documents.h"
#include "files/save_temporaries.h"
#include "support/forwarding_browser.h"
#include "support/sftp_failure.h"
#include "support/sftp_host_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::chrono_literals;
using Ids = std::optional<std::pair<std::optional<quint32>, std::optional<quint32>>>;

// Wraps fixed ids as the lookup that RemoteDocuments calls. The outer optional is empty when
// nothing is known about the user, an inner one when only that id is unknown. The captured ids
// live in the function object, not in the coroutine; they are read before the call returns,
// because a QCoro task starts at once and this body awaits nothing.
RemoteDocuments::OwnerIds idsOf(Ids ids)
{
    return [ids]() -> QCoro::Task<Ids> { co_return ids; };
}

TEST(RemoteDocumentTexts, LineEndingsIndentsAndTheBinaryProbe)
{
    struct Ending {
        const char* text;
        LineEnding ending;
    };
    // The most frequent ending wins, and "\r\n" counts as one ending, not as a "\r" and a "\n".
    // The first text has two CRLF against one LF. The next two are ties of one against one: LF
    // wins over CRLF, and CRLF over CR. Text without any ending is LF.
    for (const Ending& c : {Ending{"a\r\nb\nc\r\n", LineEnding::crlf}, Ending{"a\r\nb\n", LineEnding::lf},
                            Ending{"a\rb\r\nc", LineEnding::crlf}, Ending{"abc", LineEnding::lf},
                            Ending{"a\rb\rc\n", LineEnding::cr}, Ending{"a\r", LineEnding::cr}}) {
        EXPECT_EQ(RemoteDocuments::detectLineEnding(QString::fromUtf8(c.text)), c.ending) << c.text;
    }
    // The editor's text has only "\n". Loading maps both "\r\n" and a lone "\r" to it, and
    // applyLineEnding turns "\n" back into the document's ending when saving.
    EXPECT_EQ(RemoteDocuments::normalizeLineEndings(QStringLiteral("a\r\nb\rc\n")), QStringLiteral("a\nb\nc\n"));
    EXPECT_EQ(RemoteDocuments::applyLineEnding(QStringLiteral("a\nb"), LineEnding::crlf), QStringLiteral("a\r\nb"));
    EXPECT_EQ(RemoteDocuments::applyLineEnding(QStringLiteral("a\nb"), LineEnding::cr), QStringLiteral("a\rb"));

    struct Indent {
        const char* text;
        IndentStyle style;
    };
    // Indents of 2, 6 and 4 spaces give a width of 2, while 2 and 4 give 4. Three lines with tabs
    // outweigh two with spaces. An indent of three spaces and a line of one blank decide nothing,
    // so that text gets the same default of four spaces as the empty one.
    for (const Indent& c : {Indent{"a\n  b\n      c\n    d\n", {false, 2}}, Indent{"\ta\n\tb\n\tc\n    d\n  e\n", {true, 4}},
                            Indent{"  a\n    b\n", {false, 4}}, Indent{"x\n   odd\n \n", {false, 4}}, Indent{"", {false, 4}}}) {
        EXPECT_EQ(RemoteDocuments::detectIndent(QString::fromUtf8(c.text)), c.style) << c.text;
    }
    EXPECT_EQ((IndentStyle{false, 2}).toString(), QStringLiteral("spaces2"));
    EXPECT_EQ((IndentStyle{true, 4}).toString(), QStringLiteral("tabs"));

    QByteArray probe(9000, 'a');
    // Only the first 8000 bytes are probed. Index 8000 is the first one outside, so a zero there
    // goes unnoticed; index 7999 is the last one inside and makes the content binary.
    probe[8000] = '\0';
    EXPECT_FALSE(RemoteDocuments::looksBinary(probe));
    probe[7999] = '\0';
    EXPECT_TRUE(RemoteDocuments::looksBinary(probe));
}

TEST(RemoteDocumentTexts, StampsCompareTimeFirstThenSize)
{
    SftpEntry entry;
    entry.size = 10;
    entry.modified = MemorySftpBrowser::referenceTime();
    const UtcTime other = MemorySftpBrowser::referenceTime() + 1s;
    EXPECT_TRUE((RemoteStamp{10, MemorySftpBrowser::referenceTime()}).matches(entry));
    // A different time is enough for a mismatch even though the size is equal, as after an edit
    // that keeps the length.
    EXPECT_FALSE((RemoteStamp{10, other}).matches(entry));
    EXPECT_FALSE((RemoteStamp{11, MemorySftpBrowser::referenceTime()}).matches(entry));
    // Without a time in the stamp the size alone decides, 11 against 10. A value missing on either
    // side is not compared, so a stamp with neither matches, and so does any size once the entry
    // has none.
    EXPECT_FALSE((RemoteStamp{11, std::nullopt}).matches(entry));
    EXPECT_TRUE((RemoteStamp{std::nullopt, std::nullopt}).matches(entry));
    entry.size.reset();
    EXPECT_TRUE((RemoteStamp{11, std::nullopt}).matches(entry));
}

// Runs the document service over the in-memory tree. Tests change the tree directly to play
// another user, and every service made by docs() sees the same tree.
class DocumentsOnMemory : public ::testing::Test {
protected:
    // Each call builds a new service. By default the user's ids are unknown, which leaves the
    // write permission open. The language function looks at the text's head before the path, so a
    // script without an extension is recognised too.
    RemoteDocuments docs(Ids ids = std::nullopt, qint64 max = RemoteDocuments::kMaxBytes)
    {
        return RemoteDocuments(tree, max, idsOf(ids), [](const QString& path, const QString& head) {
            if (head.startsWith(QStringLiteral("#!/bin/sh"))) {
                return QStringLiteral("bash");
            }
            return path.endsWith(QStringLiteral(".json")) ? QStringLiteral("json") : QStringLiteral("plaintext");
        });
    }
    // Takes the mode before the ids, because tests vary it most, while addFile wants it last. The
    // time is the same for every file put here, and putting a path again replaces the file.
    void put(const char* path, const QByteArray& bytes, quint32 mode = 0644, quint32 uid = 1000, quint32 gid = 1000)
    {
        tree->addFile(QString::fromUtf8(path), bytes, MemorySftpBrowser::referenceTime(), uid, gid, mode);
    }
    QByteArray bytesAt(const char* path) { return test::waitForTask(tree->download(QString::fromUtf8(path))); }

    std::shared_ptr<MemorySftpBrowser> tree = std::make_shared<MemorySftpBrowser>(QStringLiteral("/home/u"), 0ms);
};

TEST_F(DocumentsOnMemory, OpeningDecidesWhatCanBeEdited)
{
    put("/home/u/empty.txt", QByteArray());
    // The service returned by docs() is a temporary that lives until the end of the full
    // expression, so it outlasts the task that waitForTask completes inside it.
    const RemoteDocument empty = test::waitForTask(docs().open(QStringLiteral("/home/u/empty.txt")));
    EXPECT_EQ(empty.text, QString());
    EXPECT_EQ(empty.lineEnding, LineEnding::lf);
    EXPECT_EQ(empty.indent, (IndentStyle{false, 4}));
    EXPECT_EQ(empty.readOnlyReason, ReadOnlyReason::none);
    EXPECT_EQ(empty.encoding, DocumentEncoding::utf8);

    put("/home/u/run", "#!/bin/sh\r\n\techo hi\r\n");
    const RemoteDocument script = test::waitForTask(docs().open(QStringLiteral("/home/u/run")));
    EXPECT_EQ(script.text, QStringLiteral("#!/bin/sh\n\techo hi\n"));
    EXPECT_EQ(script.lineEnding, LineEnding::crlf);
    EXPECT_EQ(script.language, QStringLiteral("bash"));
    EXPECT_EQ(script.indent, (IndentStyle{true, 4}));
    // The stamp counts the bytes on the server: 21 with both "\r\n", although the normalised text
    // has only 19 characters. A stamp taken from the text would report a conflict on the next
    // save.
    EXPECT_EQ(script.stamp, (RemoteStamp{21, MemorySftpBrowser::referenceTime()}));
    EXPECT_EQ(script.mode, std::optional<quint32>(0644));

    // The limit is inclusive: 100 bytes can still be edited, 101 cannot. The larger file opens
    // without its text but is no failure, and its language is still found, from the name alone.
    put("/home/u/exact.txt", QByteArray(100, 'x'));
    put("/home/u/big.json", QByteArray(101, 'x'));
    EXPECT_EQ(test::waitForTask(docs(std::nullopt, 100).open(QStringLiteral("/home/u/exact.txt"))).readOnlyReason,
              ReadOnlyReason::none);
    const RemoteDocument big = test::waitForTask(docs(std::nullopt, 100).open(QStringLiteral("/home/u/big.json")));
    EXPECT_EQ(big.readOnlyReason, ReadOnlyReason::tooLarge);
    EXPECT_EQ(big.text, QString());
    EXPECT_EQ(big.language, QStringLiteral("json"));

    // The length is passed explicitly because the zero byte would otherwise end the literal after
    // "ab".
    put("/home/u/blob", QByteArray("ab\0cd", 5));
    const RemoteDocument blob = test::waitForTask(docs().open(QStringLiteral("/home/u/blob")));
    EXPECT_EQ(blob.readOnlyReason, ReadOnlyReason::binary);
    EXPECT_EQ(blob.rawBytes, std::optional<QByteArray>(QByteArray("ab\0cd", 5)));

    // The name is UTF-8, the content is not: 0xE9 at the end announces a longer UTF-8 sequence
    // that never comes. The bytes are then read as Latin-1, and the document opens read-only, as a
    // save would write UTF-8.
    put("/home/u/caf\xc3\xa9.txt", "caf\xe9");
    const RemoteDocument latin = test::waitForTask(docs().open(QStringLiteral("/home/u/café.txt")));
    EXPECT_EQ(latin.encoding, DocumentEncoding::latin1);
    EXPECT_EQ(latin.readOnlyReason, ReadOnlyReason::latin1);
    EXPECT_EQ(latin.text, QStringLiteral("café"));

    tree->addDir(QStringLiteral("/home/u/dir"));
    // A folder or a missing file makes open throw. The read-only reasons are kept for files that
    // can at least be shown.
    EXPECT_EQ(test::sftpFailureOf(docs().open(QStringLiteral("/home/u/dir"))).message(), QStringLiteral("Is a directory: /home/u/dir"));
    const SftpFailure missing = test::sftpFailureOf(docs().open(QStringLiteral("/home/u/none")));
    EXPECT_EQ(missing.kind(), SftpFailureKind::notFound);
    EXPECT_EQ(missing.message(), QStringLiteral("No such file: /home/u/none"));
}

TEST_F(DocumentsOnMemory, WritePermissionFollowsOwnerGroupAndOthers)
{
    struct Case {
        quint32 mode;
        quint32 uid;
        quint32 gid;
        Ids ids;
        ReadOnlyReason reason;
    };
    using P = std::pair<std::optional<quint32>, std::optional<quint32>>;
    // One class of bits decides, as on POSIX: owner if the uid matches, else group, else others.
    // With 0646 a user in the file's group is refused, since the group's 4 lacks the write bit,
    // even though others have it. With an unknown group the others' 6 applies. The uid 0 may
    // always write, and unknown ids count as allowed.
    for (const Case& c : {Case{0644, 2000, 2000, P{1000, 1000}, ReadOnlyReason::noPermission},
                          Case{0644, 2000, 2000, P{0, 0}, ReadOnlyReason::none},
                          Case{0644, 2000, 2000, std::nullopt, ReadOnlyReason::none},
                          Case{0444, 1000, 1000, P{1000, 1000}, ReadOnlyReason::noPermission},
                          Case{0644, 1000, 2000, P{1000, 1000}, ReadOnlyReason::none},
                          Case{0664, 2000, 1000, P{1000, 1000}, ReadOnlyReason::none},
                          Case{0646, 2000, 1000, P{1000, 1000}, ReadOnlyReason::noPermission},
                          Case{0646, 2000, 3000, P{1000, std::nullopt}, ReadOnlyReason::none}}) {
        put("/home/u/f", "x", c.mode, c.uid, c.gid);
        EXPECT_EQ(test::waitForTask(docs(c.ids).open(QStringLiteral("/home/u/f"))).readOnlyReason, c.reason)
            << std::oct << c.mode << " " << std::dec << c.uid << ":" << c.gid;
    }
}

TEST_F(DocumentsOnMemory, SavesDetectConflictsAndKeepLineEndingsAndMode)
{
    put("/home/u/n.txt", "one\r\ntwo\r\n", 0600);
    // One service is kept for the whole test, as each save starts from the document returned by an
    // earlier one.
    RemoteDocuments d = docs();
    const RemoteDocument opened = test::waitForTask(d.open(QStringLiteral("/home/u/n.txt")));
    // The edited text has "\n" only. The save puts back the "\r\n" recorded at opening, and the
    // new stamp holds the 12 bytes written, ready for the next save.
    const SaveOutcome saved = test::waitForTask(d.save(opened, QStringLiteral("one\nthree\n")));
    ASSERT_EQ(saved.status, SaveStatus::saved);
    EXPECT_EQ(bytesAt("/home/u/n.txt"), QByteArray("one\r\nthree\r\n"));
    EXPECT_EQ(test::waitForTask(tree->stat(QStringLiteral("/home/u/n.txt")))->mode, std::optional<quint32>(0600));
    EXPECT_EQ(saved.document->text, QStringLiteral("one\nthree\n"));
    EXPECT_EQ(saved.document->stamp.size, std::optional<quint64>(12));
    EXPECT_EQ(test::waitForTask(tree->list(QStringLiteral("/home/u"))).size(), 1u) << "no temporary file left";

    // Changed on the server meanwhile (same time, other size): a conflict, unless forced.
    put("/home/u/n.txt", "changed elsewhere", 0600);
    tree->addFile(QStringLiteral("/home/u/n.txt"), QByteArray("changed elsewhere"), *saved.document->stamp.modified, 1000u,
                  1000u, 0600u);
    // The document's stamp says 12 bytes and the server now has 17. With equal times only the size
    // gives the change away, and the save must leave the other text alone.
    const SaveOutcome conflict = test::waitForTask(d.save(*saved.document, QStringLiteral("mine")));
    EXPECT_EQ(conflict.status, SaveStatus::conflict);
    EXPECT_EQ(conflict.serverEntry->size, std::optional<quint64>(17));
    EXPECT_EQ(bytesAt("/home/u/n.txt"), QByteArray("changed elsewhere"));
    EXPECT_EQ(test::waitForTask(d.save(*saved.document, QStringLiteral("mine"), true)).status, SaveStatus::saved);

    // A file deleted on the server is written again; a draft never conflicts.
    test::waitForTask(tree->remove(QStringLiteral("/home/u/n.txt")));
    // The stamp is long out of date, but with no file at the path there is nothing to overwrite,
    // so no conflict is reported.
    EXPECT_EQ(test::waitForTask(d.save(*saved.document, QStringLiteral("back"))).status, SaveStatus::saved);
    // A draft was never read from the server and so has no state to compare. Here it replaces the
    // "back" just saved at the same path. Its indent is two spaces, not the four detected for an
    // empty file.
    const RemoteDocument draft = RemoteDocuments::draftDocument(QStringLiteral("/home/u/n.txt"));
    EXPECT_EQ(draft.indent, (IndentStyle{false, 2}));
    EXPECT_EQ(test::waitForTask(d.save(draft, QStringLiteral("draft"))).status, SaveStatus::saved);
    EXPECT_EQ(bytesAt("/home/u/n.txt"), QByteArray("draft"));
}

TEST_F(DocumentsOnMemory, ReadOnlyDocumentsAndSaveAs)
{
    put("/home/u/latin.txt", "caf\xe9\n");
    put("/home/u/taken.json", "{}");
    RemoteDocuments d = docs();
    const RemoteDocument latin = test::waitForTask(d.open(QStringLiteral("/home/u/latin.txt")));
    EXPECT_EQ(test::waitForTask(d.save(latin, QStringLiteral("x"))).status, SaveStatus::readOnly);
    // Save-as is open to a Latin-1 document because it writes a new UTF-8 file and leaves the
    // original alone. An existing target is a conflict until the caller forces it, which the next
    // call does.
    const SaveOutcome taken = test::waitForTask(d.saveAs(latin, QStringLiteral("/home/u/taken.json"), latin.text));
    EXPECT_EQ(taken.status, SaveStatus::conflict);
    EXPECT_EQ(taken.serverEntry->path, QStringLiteral("/home/u/taken.json"));
    const SaveOutcome replaced = test::waitForTask(d.saveAs(latin, QStringLiteral("/home/u/taken.json"), latin.text, true));
    ASSERT_EQ(replaced.status, SaveStatus::saved);
    EXPECT_EQ(bytesAt("/home/u/taken.json"), QByteArray("caf\xc3\xa9\n")) << "written as UTF-8";
    EXPECT_EQ(replaced.document->language, QStringLiteral("json"));
    // The document returned describes the new file: its language follows the new name, and the
    // read-only state of the Latin-1 source is gone.
    EXPECT_EQ(replaced.document->readOnlyReason, ReadOnlyReason::none);

    put("/home/u/blob", QByteArray("\0", 1));
    const RemoteDocument blob = test::waitForTask(d.open(QStringLiteral("/home/u/blob")));
    // Binary content has no text to write, so even save-as is refused. Otherwise an empty file
    // would be made under the new name.
    EXPECT_EQ(test::waitForTask(d.saveAs(blob, QStringLiteral("/home/u/blob2"), QString())).status, SaveStatus::readOnly);
}

// A side that passes every call on to another one; tests override what they watch or break.
// A side whose rename refuses an existing target, as a plain SFTP rename does.
class NoReplaceRename final : public test::ForwardingBrowser {
public:
    using test::ForwardingBrowser::ForwardingBrowser;
    // The parameters are taken by value, since a coroutine can outlive its caller's arguments
    // while it is suspended.
    QCoro::Task<void> rename(QString from, QString to) override
    {
        // Looks at the entry itself, so that a link at the target counts as taken, even a dangling
        // one.
        const std::optional<SftpEntry> there = co_await inner_->stat(to, false);
        if (there) {
            ++refused;
            // The kind is other and not exists, so the caller cannot learn from the kind why the
            // rename was refused and has to try its fallback.
            throw SftpFailure(SftpFailureKind::other, QStringLiteral("Failure"), from);
        }
        co_await inner_->rename(from, to);
    }

    int refused = 0;
};

// A side that looks at the save's temporary after each upload (its mode while it holds text),
// can run something on the host then, and can fail the chmod that follows.
class WatchedSaves final : public test::ForwardingBrowser {
public:
    using test::ForwardingBrowser::ForwardingBrowser;
    QCoro::Task<void> upload(QString p, QByteArray b, Progress o, SftpWrite w) override
    {
        // The upload goes through first: the temporary must exist before its mode can be read, and
        // afterText must run after the text has arrived but before the caller goes on.
        co_await inner_->upload(p, b, o, w);
        if (!p.contains(QStringLiteral(".quillmere-tmp-"))) {
            co_return;
        }
        const std::optional<SftpEntry> temporary = co_await inner_->stat(p, false);
        // A temporary that is still empty gives nothing away, so its mode is not recorded. Only
        // the modes seen while text is in it matter.
        if (temporary && temporary->size.value_or(0) > 0 && temporary->mode) {
            modesWithText.append(*temporary->mode & 0777);
        }
        // Runs after every upload of text to a temporary until it is cleared or replaced. An empty
        // upload does not trigger it.
        if (!b.isEmpty() && afterText) {
            afterText();
        }
    }
    QCoro::Task<void> chmod(QString p, quint32 m) override
    {
        // Fails only for the one mode asked for, so that a chmod to another mode still goes
        // through. The exception is no SftpFailure: it stands for a broken connection, not for an
        // answer from the host.
        if (failChmodTo && m == *failChmodTo) {
            throw std::runtime_error("connection lost");
        }
        co_await inner_->chmod(p, m);
    }

    QList<quint32> modesWithText;
    std::function<void()> afterText;
    std::optional<quint32> failChmodTo;
};

// Runs the same service against a real host, where modes, links and renames behave as the system
// makes them. The files lie below root and can also be changed from the shell, behind the
// service's back.
class DocumentsOnHost : public test::SftpHostFixture {
protected:
    DocumentsOnHost() : SftpHostFixture(QStringLiteral("docs")) {}
    // Takes a wrapping browser if one is given, otherwise the fixture's own. Wrappers forward to
    // that same browser, so what they do is visible to checks made through it.
    RemoteDocuments docs(std::shared_ptr<SftpBrowser> over = {})
    {
        return RemoteDocuments(over ? over : browser, RemoteDocuments::kMaxBytes, idsOf(std::nullopt));
    }
    // Reads the file from disk without going through SFTP. A file that cannot be opened reads as
    // empty, so comparing with text that is not empty also proves that the file exists.
    QByteArray local(const char* name)
    {
        QFile f(at(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Searches root itself but no folder below it. QDir::Hidden is needed for names that begin
    // with a dot, which QDir leaves out otherwise.
    QStringList leftovers() { return QDir(root).entryList({QStringLiteral("*.quillmere-tmp-*")}, QDir::Files | QDir::Hidden); }
};

TEST_F(DocumentsOnHost, ASaveKeepsTheModeAndWritesThroughALink)
{
    sh(QStringLiteral("cd '%1' && mkdir real && printf 'a\\n' > real/conf && chmod 640 real/conf && ln -s real/conf conf")
           .arg(root));
    RemoteDocuments d = docs();
    const RemoteDocument opened = test::waitForTask(d.open(at("conf")));
    EXPECT_EQ(opened.mode, std::optional<quint32>(0640));
    const SaveOutcome saved = test::waitForTask(d.save(opened, QStringLiteral("b\n")));
    ASSERT_EQ(saved.status, SaveStatus::saved);
    EXPECT_TRUE(QFileInfo(at("conf")).isSymLink()) << "the link stays a link";
    EXPECT_EQ(local("real/conf"), QByteArray("b\n"));
    EXPECT_EQ(test::waitForTask(browser->stat(at("real/conf")))->mode, std::optional<quint32>(0640));
    EXPECT_EQ(saved.document->path, at("conf"));
    // Looks in real, the folder of the link's target, which leftovers() does not search.
    EXPECT_TRUE(QDir(at("real")).entryList({QStringLiteral("*.quillmere-tmp-*")}, QDir::Files | QDir::Hidden).isEmpty());

    // Changed by someone else between reading and writing: a conflict.
    sh(QStringLiteral("printf 'theirs, longer\\n' > '%1'").arg(at("real/conf")));
    // The stamp is that of "b\n", 2 bytes, and the file now has 15. The different length matters:
    // SFTP times may be in whole seconds, so two quick writes can carry the same time.
    EXPECT_EQ(test::waitForTask(d.save(*saved.document, QStringLiteral("mine\n"))).status, SaveStatus::conflict);
    EXPECT_EQ(local("real/conf"), QByteArray("theirs, longer\n"));
}

TEST_F(DocumentsOnHost, ARefusedRenameFallsBackAndLeavesNoTemporaryFile)
{
    sh(QStringLiteral("printf old > '%1' && chmod 600 '%1'").arg(at("f.txt")));
    // Puts the refusing rename between the service and the host. The checks through browser bypass
    // it.
    const auto refusing = std::make_shared<NoReplaceRename>(browser);
    RemoteDocuments d = docs(refusing);
    const RemoteDocument opened = test::waitForTask(d.open(at("f.txt")));
    const SaveOutcome saved = test::waitForTask(d.save(opened, QStringLiteral("new")));
    ASSERT_EQ(saved.status, SaveStatus::saved);
    // Exactly one refusal: the first rename meets the old file, and the fallback clears the way
    // before it renames again. The mode 0600 must survive this, although the old file that carried
    // it is gone.
    EXPECT_EQ(refusing->refused, 1);
    EXPECT_EQ(local("f.txt"), QByteArray("new"));
    EXPECT_EQ(test::waitForTask(browser->stat(at("f.txt")))->mode, std::optional<quint32>(0600));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();

}

TEST_F(DocumentsOnHost, TheTextIsNeverInATemporaryOthersMayRead)
{
    sh(QStringLiteral("printf 'old secret\\n' > '%1' && chmod 600 '%1' && printf 'shared\\n' > '%2' && chmod 644 '%2'")
           .arg(at("private.env"), at("shared.txt")));
    const auto watched = std::make_shared<WatchedSaves>(browser);
    RemoteDocuments d = docs(watched);
    // The shared file is the harder case: it must end up as 0644 again, yet its temporary may not
    // have that mode while the text is being written.
    for (const char* name : {"private.env", "shared.txt"}) {
        SCOPED_TRACE(name);
        // The list is shared by both rounds, so modes left from the first file would hide that
        // nothing was recorded for the second.
        watched->modesWithText.clear();
        const RemoteDocument opened = test::waitForTask(d.open(at(name)));
        ASSERT_EQ(test::waitForTask(d.save(opened, QStringLiteral("new secret\n"))).status, SaveStatus::saved);
        // Without this the loop below would pass over an empty list and prove nothing.
        ASSERT_FALSE(watched->modesWithText.isEmpty());
        for (const quint32 mode : watched->modesWithText) {
            // 0077 selects all the bits for group and others, so 0600 passes and 0640 or 0644 does
            // not.
            EXPECT_EQ(mode & 0077, 0u) << "text in a temporary of mode " << QString::number(mode, 8).toStdString();
        }
        EXPECT_EQ(test::waitForTask(browser->stat(at(name)))->mode, opened.mode) << "the file keeps its mode";
        EXPECT_EQ(local(name), QByteArray("new secret\n"));
    }
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
}

TEST_F(DocumentsOnHost, AChangeOnTheHostDuringTheUploadIsAConflict)
{
    sh(QStringLiteral("printf 'v1\\n' > '%1'").arg(at("notes.txt")));
    const auto watched = std::make_shared<WatchedSaves>(browser);
    RemoteDocuments d = docs(watched);
    const RemoteDocument opened = test::waitForTask(d.open(at("notes.txt")));
    // The file still matches its stamp when the save begins and changes once the text is in the
    // temporary. A check made only before the upload would miss it, so the save has to look again
    // before it replaces the file.
    watched->afterText = [this] { sh(QStringLiteral("printf 'theirs, written meanwhile\\n' > '%1'").arg(at("notes.txt"))); };
    const SaveOutcome outcome = test::waitForTask(d.save(opened, QStringLiteral("mine\n")));
    EXPECT_EQ(outcome.status, SaveStatus::conflict);
    ASSERT_TRUE(outcome.serverEntry.has_value());
    EXPECT_EQ(local("notes.txt"), QByteArray("theirs, written meanwhile\n"));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();

    // Saving as a new name that someone creates meanwhile: a conflict as well.
    watched->afterText = [this] { sh(QStringLiteral("printf 'theirs\\n' > '%1'").arg(at("copy.txt"))); };
    // The name is free when the save starts, and the other file appears only after the upload. It
    // must then count as a conflict just like a target that was there from the beginning.
    EXPECT_EQ(test::waitForTask(d.saveAs(opened, at("copy.txt"), QStringLiteral("mine\n"))).status, SaveStatus::conflict);
    EXPECT_EQ(local("copy.txt"), QByteArray("theirs\n"));

    // A forced save replaces whatever is there.
    watched->afterText = [this] { sh(QStringLiteral("printf 'again\\n' > '%1'").arg(at("notes.txt"))); };
    // The document still carries the stamp of "v1\n", and the file is changed once more during the
    // upload. Neither stops a forced save.
    EXPECT_EQ(test::waitForTask(d.save(opened, QStringLiteral("mine\n"), true)).status, SaveStatus::saved);
    EXPECT_EQ(local("notes.txt"), QByteArray("mine\n"));
}

TEST_F(DocumentsOnHost, OverlappingSavesOfOneFileTakeTurns)
{
    sh(QStringLiteral("printf 'v1\\n' > '%1'").arg(at("notes.txt")));
    // Two services, as the files pane makes one per call, over the same session's browser.
    RemoteDocuments first = docs();
    RemoteDocuments second = docs();
    const RemoteDocument opened = test::waitForTask(first.open(at("notes.txt")));
    // Both saves are begun before either is awaited, and both carry the stamp of the 3 bytes
    // "v1\n". Had both been checked at once, both would pass and the later one would silently
    // overwrite the other. Taking turns, the second finds 15 bytes and reports a conflict. As the
    // services are separate objects, the turns cannot depend on the state of one of them.
    auto a = first.save(opened, QStringLiteral("from the first\n"));
    auto b = second.save(opened, QStringLiteral("from the second\n"));
    const SaveOutcome one = test::waitForTask(std::move(a));
    const SaveOutcome two = test::waitForTask(std::move(b));
    EXPECT_EQ(one.status, SaveStatus::saved);
    EXPECT_EQ(two.status, SaveStatus::conflict) << "the second save was checked against what the first wrote";
    EXPECT_EQ(local("notes.txt"), QByteArray("from the first\n"));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
}

TEST_F(DocumentsOnHost, AFailedSaveRemovesItsTemporaryAndKeepsTheFile)
{
    sh(QStringLiteral("printf 'kept\\n' > '%1' && chmod 640 '%1'").arg(at("f.txt")));
    const auto watched = std::make_shared<WatchedSaves>(browser);
    // 0640 is the mode of the document, which the temporary receives only after the text is in it.
    // The save thus breaks at its last steps, with the full text uploaded and the document not yet
    // replaced.
    watched->failChmodTo = 0640;
    RemoteDocuments d = docs(watched);
    const RemoteDocument opened = test::waitForTask(d.open(at("f.txt")));
    // A lost connection is passed on as the exception it was and not turned into a SaveStatus. The
    // document still stands, so the temporary is worth nothing and must go.
    EXPECT_THROW(test::waitForTask(d.save(opened, QStringLiteral("lost\n"))), std::runtime_error);
    EXPECT_EQ(local("f.txt"), QByteArray("kept\n"));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
}

// A side whose link is cut just as the host has removed the document: the answer never comes
// back, and nothing goes through after it.
class LostAfterRemove final : public test::ForwardingBrowser {
public:
    using test::ForwardingBrowser::ForwardingBrowser;
    QCoro::Task<void> rename(QString from, QString to) override
    {
        // Before the cut, renames pass through, so the wrapped browser can give the refusal that
        // sends the save to its fallback.
        if (cut) {
            throw std::runtime_error("connection lost");
        }
        co_await inner_->rename(from, to);
    }
    QCoro::Task<void> remove(QString path) override
    {
        // The host carries out the removal before the failure is thrown. This holds after the cut
        // as well: a save that tried to remove its temporary would really delete it, and the test
        // would notice.
        co_await inner_->remove(path);
        // Only the removal of the document cuts the link. Removing a temporary before that works
        // as usual.
        if (!RemoteDocuments::isTemporaryName(path)) {
            cut = true;
        }
        if (cut) {
            throw std::runtime_error("connection lost");
        }
    }
    bool cut = false;
};

// Once the document may be gone, its temporary holds the only copy of the text: neither the
// failed save nor a later sweep removes it.
TEST_F(DocumentsOnHost, ATemporaryThatMayHoldTheOnlyCopyOfTheTextIsKept)
{
    sh(QStringLiteral("printf 'old\\n' > '%1'").arg(at("f.txt")));
    // Over a side whose rename refuses an existing target: the save removes the document first.
    const auto lost = std::make_shared<LostAfterRemove>(std::make_shared<NoReplaceRename>(browser));
    // The records are shared between the service, which enters its temporaries under the host's
    // name, and the sweep, which looks them up by the same name.
    const auto records = std::make_shared<SaveTemporaries>();
    const QString host = QStringLiteral("docs@host:22");
    RemoteDocuments d(lost, RemoteDocuments::kMaxBytes, idsOf(std::nullopt), RemoteDocuments::plainText, host, records);
    const RemoteDocument opened = test::waitForTask(d.open(at("f.txt")));
    // The steps are: the text goes to the temporary, the rename is refused, the document is
    // removed, the link is cut. The caller sees the exception, and the document is gone from the
    // host.
    EXPECT_THROW(test::waitForTask(d.save(opened, QStringLiteral("new\n"))), std::runtime_error);
    EXPECT_FALSE(QFile::exists(at("f.txt")));
    // An assertion that ends the test on failure, since the next line takes the first element of
    // the list.
    ASSERT_EQ(leftovers().size(), 1);
    EXPECT_EQ(local(leftovers().front().toUtf8().constData()), QByteArray("new\n"));
    EXPECT_EQ(records->staleOn(host), QStringList());
    // The sweep uses the fixture's own browser, whose connection still works. A result of 0 thus
    // means that it chose to remove nothing, not that it was unable to.
    EXPECT_EQ(test::waitForTask(SaveTemporaries::sweep(records, browser, host)), 0);
    EXPECT_EQ(leftovers().size(), 1);
}

} // namespace
} // namespace qm
