// The trash kept on the host: names and index records of trashed items, listings merged with
// what is really in the folder, restores under free names, and changes of one host in a queue.
#include "files/memory_sftp_browser.h"
#include "files/server_trash.h"
#include "core/coded_exception.h"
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

// The parse result is dereferenced without a check, so the text must be a valid ISO time. The
// tests on TrashOnHost don't reach this function: there `at` is a member of the fixture that gives
// a path.
UtcTime at(const char* iso)
{
    return *parseIsoTime(QString::fromUtf8(iso));
}

// The tests here run against an in-memory tree and a clock that stands still until a test moves
// it, so ids, times and the bytes of the index can be compared exactly.
class TrashOnMemory : public ::testing::Test {
protected:
    TrashOnMemory()
    {
        // The three bytes and the mode 0640 come back in the index record as size 3 and mode 416,
        // which is 6*64 + 4*8.
        tree->addFile(QStringLiteral("/home/u/a-b.txt"), QByteArray("abc"), MemorySftpBrowser::referenceTime(), {}, {}, 0640u);
        tree->addFile(QStringLiteral("/home/u/docs/notes.txt"), QByteArray("n"), MemorySftpBrowser::referenceTime());
        tree->addSymlink(QStringLiteral("/home/u/link"), QStringLiteral("docs"));
    }
    // Each call makes a new object over the same tree. The clock lambda reads `now` when it is
    // called, so moving `now` also affects a ServerTrash made earlier; it captures the fixture and
    // must not outlive it.
    ServerTrash trash() { return ServerTrash(tree, QStringLiteral("/home/u"), QStringLiteral("restored"), [this] { return now; }); }
    bool has(const QString& path) { return test::waitForTask(tree->stat(path, false)).has_value(); }
    // Reads the stored file rather than asking ServerTrash, so a test sees what was really
    // written. The index must exist by then.
    Json index()
    {
        return parseJson(test::waitForTask(tree->download(QStringLiteral("/home/u/.quillmere/trash/index.json"))));
    }

    std::shared_ptr<MemorySftpBrowser> tree = std::make_shared<MemorySftpBrowser>(QStringLiteral("/home/u"), 0ms);
    // The .042 fraction ends up as the last three digits of the stamps, as in 20260921T101530042.
    UtcTime now = at("2026-09-21T10:15:30.042Z");
};

TEST_F(TrashOnMemory, TrashingRenamesUnderAStampedIdAndRecordsWhereItCameFrom)
{
    ServerTrash t = trash();
    // The doubled slash is deliberate: the record below has to hold the path with a single one.
    const TrashItem item = test::waitForTask(t.trash(QStringLiteral("/home/u//a-b.txt")));
    EXPECT_EQ(item.id, QStringLiteral("20260921T101530042-a-b.txt"));
    EXPECT_EQ(t.pathOf(item.id), QStringLiteral("/home/u/.quillmere/trash/20260921T101530042-a-b.txt"));
    EXPECT_TRUE(has(t.pathOf(item.id)));
    EXPECT_FALSE(has(QStringLiteral("/home/u/a-b.txt")));
    EXPECT_EQ(test::waitForTask(tree->stat(t.dir()))->mode, std::optional<quint32>(0700));
    EXPECT_EQ(test::waitForTask(tree->stat(t.baseDir()))->mode, std::optional<quint32>(0700));

    const QByteArray written = test::waitForTask(tree->download(t.indexPath()));
    // Compared byte for byte, so the order of the keys, the indent of two and the missing final
    // newline are all part of what is checked.
    EXPECT_EQ(written, QByteArray("{\n  \"version\": 1,\n  \"items\": [\n    {\n      \"id\": \"20260921T101530042-a-b.txt\",\n"
                                  "      \"name\": \"a-b.txt\",\n      \"original_path\": \"/home/u/a-b.txt\",\n"
                                  "      \"trashed_at\": \"2026-09-21T10:15:30.042Z\",\n      \"size\": 3,\n"
                                  "      \"kind\": \"file\",\n      \"mode\": 416\n    }\n  ]\n}"));

    // A folder has size 0; a link goes itself, not its target.
    test::waitForTask(tree->chmod(t.dir(), 0750));
    // Each item gets its own second, which fixes the order of the listing checked at the end.
    now += 1s;
    const TrashItem folder = test::waitForTask(t.trash(QStringLiteral("/home/u/docs")));
    EXPECT_EQ(folder.kind, TrashKind::directory);
    EXPECT_EQ(folder.size, 0u);
    now += 1s;
    const TrashItem link = test::waitForTask(t.trash(QStringLiteral("/home/u/link")));
    EXPECT_EQ(link.kind, TrashKind::symlink);
    EXPECT_EQ(test::waitForTask(tree->stat(t.dir()))->mode, std::optional<quint32>(0750)) << "bits set on first use only";
    EXPECT_EQ(index()["items"].size(), 3u);
    const std::vector<TrashItem> listed = test::waitForTask(t.list());
    ASSERT_EQ(listed.size(), 3u);
    // Newest first: the link was trashed at :32, the docs folder at :31 and a-b.txt at :30.
    EXPECT_EQ(listed[0], link);
    EXPECT_EQ(listed[2], item);
}

TEST_F(TrashOnMemory, WhatCannotBeTrashed)
{
    ServerTrash t = trash();
    const SftpFailure missing = test::sftpFailureOf(t.trash(QStringLiteral("/home/u/none")));
    EXPECT_EQ(missing.kind(), SftpFailureKind::notFound);
    EXPECT_EQ(missing.message(), QStringLiteral("No such file: /home/u/none"));
    test::waitForTask(t.trash(QStringLiteral("/home/u/a-b.txt")));
    // The folder itself, the folder with a trailing slash and an item already inside are all
    // refused, and the message repeats the path just as it was given.
    for (const QString& inside : {t.dir(), t.dir() + QStringLiteral("/"), t.pathOf(QStringLiteral("20260921T101530042-a-b.txt"))}) {
        const SftpFailure f = test::sftpFailureOf(t.trash(inside));
        EXPECT_EQ(f.kind(), SftpFailureKind::other);
        EXPECT_EQ(f.message(), QStringLiteral("Already in the trash: ") + inside);
    }
    // A trash whose folder cannot be made (a file stands in its place): the trash is said to be
    // unavailable, so the pane may offer to delete for good, and the item stays.
    tree->addFile(QStringLiteral("/home/u/keep.txt"), QByteArray("k"), MemorySftpBrowser::referenceTime());
    // The home folder given here is a regular file, so no trash folder can be made below it.
    ServerTrash elsewhere(tree, QStringLiteral("/home/u/keep.txt"), QStringLiteral("restored"), [this] { return now; });
    EXPECT_THROW(test::waitForTask(elsewhere.trash(QStringLiteral("/home/u/docs/notes.txt"))), TrashUnavailable);
    EXPECT_TRUE(has(QStringLiteral("/home/u/docs/notes.txt")));
}

TEST_F(TrashOnMemory, TheSameNameInTheSameMillisecondGetsTheNextStamp)
{
    ServerTrash t = trash();
    const TrashItem first = test::waitForTask(t.trash(QStringLiteral("/home/u/docs/notes.txt")));
    tree->addFile(QStringLiteral("/home/u/notes.txt"), QByteArray("second"), MemorySftpBrowser::referenceTime());
    // The clock has not moved since the first call, so the id ending in 042-notes.txt is taken and
    // the stamp goes up by one millisecond to 043. Reading the first item back below shows that it
    // was not overwritten.
    const TrashItem second = test::waitForTask(t.trash(QStringLiteral("/home/u/notes.txt")));
    EXPECT_EQ(first.id, QStringLiteral("20260921T101530042-notes.txt"));
    EXPECT_EQ(second.id, QStringLiteral("20260921T101530043-notes.txt"));
    EXPECT_EQ(test::waitForTask(tree->download(t.pathOf(first.id))), QByteArray("n"));
    EXPECT_EQ(test::waitForTask(t.list()).size(), 2u);
}

TEST_F(TrashOnMemory, ListingsMergeTheIndexWithTheFolder)
{
    ServerTrash t = trash();
    EXPECT_TRUE(test::waitForTask(t.list()).empty());
    EXPECT_FALSE(has(t.baseDir())) << "listing creates nothing";

    const TrashItem kept = test::waitForTask(t.trash(QStringLiteral("/home/u/a-b.txt")));
    // An entry with no record: its name and time can only come from its id.
    tree->addFile(t.pathOf(QStringLiteral("20260101T000000000-x")), QByteArray("x"), MemorySftpBrowser::referenceTime());
    // This one is a folder, yet its record below gives an unknown kind. The listing then says
    // file, so the record is what decides the kind, not the entry.
    tree->addDir(t.pathOf(QStringLiteral("plain")), at("2025-05-05T05:05:05Z"));
    // A leftover beside the index must not show up as a trashed item.
    tree->addFile(t.indexPath() + QStringLiteral(".tmp"), QByteArray("{}"), MemorySftpBrowser::referenceTime());
    // A record without an entry, a record without an id and one of an unknown kind.
    Json idx = index();
    idx["items"].push_back(Json{{"id", "20200101T000000000-gone"}, {"name", "gone"}});
    idx["items"].push_back(Json{{"name", "no id"}});
    idx["items"].push_back(Json{{"id", "plain"}, {"kind", "socket"}, {"trashed_at", "nonsense"}});
    tree->addFile(t.indexPath(), dumpJson(idx, 2), MemorySftpBrowser::referenceTime());

    const std::vector<TrashItem> listed = test::waitForTask(t.list());
    // The three are a-b.txt, the unrecorded x and plain. The record of "gone" has no entry behind
    // it, the record without an id can't be matched to one, and the index and its .tmp are not
    // items.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0], kept);
    EXPECT_EQ(listed[1].id, QStringLiteral("20260101T000000000-x"));
    EXPECT_EQ(listed[1].name, QStringLiteral("x"));
    EXPECT_EQ(listed[1].trashedAt, at("2026-01-01T00:00:00Z"));
    EXPECT_FALSE(listed[1].originalPath.has_value());
    EXPECT_EQ(listed[2].id, QStringLiteral("plain"));
    EXPECT_EQ(listed[2].kind, TrashKind::file) << "an unknown kind reads as a file";
    EXPECT_EQ(listed[2].trashedAt, epochUtc()) << "no time in the record or the id";

    // The next write drops the record without an id.
    test::waitForTask(t.deletePermanently(QStringLiteral("20200101T000000000-gone")));
    // Four records were in the index: a-b.txt, gone, the one without an id, and plain. Deleting
    // "gone" succeeds though it has no entry, and a-b.txt and plain remain.
    EXPECT_EQ(index()["items"].size(), 2u);
}

TEST_F(TrashOnMemory, RestoreRemakesTheFoldersAndTakesAFreeName)
{
    ServerTrash t = trash();
    const TrashItem first = test::waitForTask(t.trash(QStringLiteral("/home/u/docs/notes.txt")));
    // With its original folder gone, the restore has to create docs again before it can move the
    // file back.
    test::waitForTask(tree->remove(QStringLiteral("/home/u/docs")));
    EXPECT_EQ(test::waitForTask(t.restore(first.id)), QStringLiteral("/home/u/docs/notes.txt"));
    EXPECT_EQ(test::waitForTask(tree->download(QStringLiteral("/home/u/docs/notes.txt"))), QByteArray("n"));
    EXPECT_TRUE(test::waitForTask(t.list()).empty());

    // notes.txt is back in place from the restore above, so the first pass has to take
    // "(restored)". That file then stays, which pushes the second pass on to "(restored 2)". The
    // word itself is the one passed to the constructor, and the suffix goes before the extension.
    for (const char* expected : {"/home/u/docs/notes (restored).txt", "/home/u/docs/notes (restored 2).txt"}) {
        tree->addFile(QStringLiteral("/home/u/other.txt"), QByteArray("o"), MemorySftpBrowser::referenceTime());
        now += 1s;
        const TrashItem copy = test::waitForTask(t.trash(QStringLiteral("/home/u/other.txt")));
        // Recorded as if it came from docs/notes.txt, where a file of that name now is.
        Json idx = index();
        // This relies on the record just written being the first in the index.
        idx["items"][0]["original_path"] = "/home/u/docs/notes.txt";
        tree->addFile(t.indexPath(), dumpJson(idx, 2), MemorySftpBrowser::referenceTime());
        EXPECT_EQ(test::waitForTask(t.restore(copy.id)), QString::fromUtf8(expected));
    }
    // An entry without a record goes to the home folder.
    tree->addFile(t.pathOf(QStringLiteral("20260101T000000000-x")), QByteArray("x"), MemorySftpBrowser::referenceTime());
    // The name is what follows the stamp in the id, so 20260101T000000000-x is restored as x.
    EXPECT_EQ(test::waitForTask(t.restore(QStringLiteral("20260101T000000000-x"))), QStringLiteral("/home/u/x"));
    const SftpFailure unknown = test::sftpFailureOf(t.restore(QStringLiteral("nope")));
    EXPECT_EQ(unknown.kind(), SftpFailureKind::notFound);
    EXPECT_EQ(unknown.message(), QStringLiteral("Not in the trash: nope"));
}

TEST_F(TrashOnMemory, EmptyRemovesEveryEntryAndCountsThem)
{
    ServerTrash t = trash();
    // Emptying a trash that was never used counts zero instead of failing on the missing folder.
    EXPECT_EQ(test::waitForTask(t.empty()), 0);
    test::waitForTask(t.trash(QStringLiteral("/home/u/docs")));
    now += 1s;
    test::waitForTask(t.trash(QStringLiteral("/home/u/a-b.txt")));
    // A folder counts as one entry, whatever it holds: docs with its notes.txt, and a-b.txt.
    EXPECT_EQ(test::waitForTask(t.empty()), 2);
    EXPECT_TRUE(test::waitForTask(t.list()).empty());
    EXPECT_EQ(index(), (Json{{"version", 1}, {"items", Json::array()}}));
    EXPECT_EQ(test::waitForTask(tree->list(t.dir())).size(), 1u) << "only the index";
}

TEST(ServerTrashIds, StampsNamesAndTimesOfIds)
{
    // Digits below the millisecond are cut off, not rounded: .042987 would round to 043 but gives
    // 042.
    EXPECT_EQ(ServerTrash::stamp(at("2026-09-21T10:15:30.042987Z")), QStringLiteral("20260921T101530042"));
    // The year is padded to four digits and a missing fraction becomes 000, so every part of the
    // stamp keeps its width.
    EXPECT_EQ(ServerTrash::stamp(at("0999-01-02T03:04:05Z")), QStringLiteral("09990102T030405000"));
    struct Case {
        const char* id;
        const char* name;
    };
    // Only the first hyphen of a stamped id separates, so a-b.txt keeps its own. An id with
    // nothing before or after its hyphen, or with no hyphen, is its own name.
    for (const Case& c : {Case{"20260921T101530042-a-b.txt", "a-b.txt"}, Case{"-x", "-x"}, Case{"x-", "x-"},
                          Case{"plain", "plain"}}) {
        EXPECT_EQ(TrashItem::nameOfId(QString::fromUtf8(c.id)), QString::fromUtf8(c.name));
    }
    EXPECT_EQ(TrashItem::timeOfId(QStringLiteral("20260921T101530042-x")), at("2026-09-21T10:15:30.042Z"));
    // Month 13 is not rejected but carried over into January of the next year.
    EXPECT_EQ(TrashItem::timeOfId(QStringLiteral("20261301T000000000-x")), at("2027-01-01T00:00:00Z"));
    // Without the hyphen after the stamp the id has no time at all.
    EXPECT_EQ(TrashItem::timeOfId(QStringLiteral("20260921T101530042x")), std::nullopt);
    EXPECT_EQ(TrashUnavailable(QStringLiteral("/a"), {}, QStringLiteral("Permission denied")).toString(),
              QStringLiteral("TrashUnavailable(/a): Permission denied"));
}

// These tests work over a real SFTP session, so permissions, renames and timing are those of the
// host, and results can also be checked directly on the disk.
class TrashOnHost : public test::SftpHostFixture {
protected:
    TrashOnHost() : SftpHostFixture(QStringLiteral("trash-home")) {}
    // The key is what tells trashes that belong together from those that don't: the tests below
    // give one key to trashes that share a queue and different keys to stand for separate devices.
    ServerTrash trash(QString key = {})
    {
        return ServerTrash(browser, root, QStringLiteral("restored"), nowUtc, std::move(key));
    }
};

TEST_F(TrashOnHost, ARefusedRenameIsTrashUnavailableAndTheItemStays)
{
    // Mode 555 takes away the write permission on the folder, which a rename out of it needs. Root
    // is not held to such bits, so the test counts on an ordinary account.
    sh(QStringLiteral("cd '%1' && mkdir locked && : > locked/f && chmod 555 locked").arg(root));
    ServerTrash t = trash();
    try {
        test::waitForTask(t.trash(at("locked/f")));
        ADD_FAILURE() << "no failure";
    } catch (const TrashUnavailable& refused) {
        EXPECT_EQ(refused.path(), at("locked/f"));
        EXPECT_EQ(refused.toString(), QStringLiteral("TrashUnavailable(") + at("locked/f") + QStringLiteral("): Permission denied"));
    }
    EXPECT_TRUE(QFileInfo::exists(at("locked/f")));
    // The trash folder is made before the rename is tried and stays after the refusal, but no
    // index is written for an item that never moved.
    EXPECT_EQ(test::waitForTask(browser->stat(t.dir()))->mode, std::optional<quint32>(0700));
    EXPECT_FALSE(QFileInfo::exists(t.indexPath()));
}

TEST_F(TrashOnHost, ChangesAtTheSameMomentAllSurviveInTheIndex)
{
    sh(QStringLiteral("cd '%1' && for i in 1 2 3 4 5 6; do : > f$i; done").arg(root));
    std::vector<ServerTrash> trashes;
    std::vector<QCoro::Task<TrashItem>> running;
    // All the trashes are in the vector before any task starts, as a later push_back could
    // reallocate it and move an object whose task is running.
    for (int i = 1; i <= 6; ++i) {
        trashes.push_back(trash(QStringLiteral("one host")));
    }
    for (int i = 1; i <= 6; ++i) {
        // A QCoro task begins running when it is called, so all six changes are under way before
        // the first is waited for.
        running.push_back(trashes[size_t(i - 1)].trash(root + QStringLiteral("/f") + QString::number(i)));
    }
    for (QCoro::Task<TrashItem>& task : running) {
        test::waitForTask(std::move(task));
    }
    const std::vector<TrashItem> listed = test::waitForTask(trash().list());
    ASSERT_EQ(listed.size(), 6u);
    for (const TrashItem& item : listed) {
        EXPECT_TRUE(item.originalPath.has_value()) << item.id.toStdString() << " kept its record";
    }
    // The trash lies in a subfolder, so an empty list of files here means that all six have moved.
    EXPECT_EQ(QDir(root).entryList(QDir::Files), QStringList());
    const QString restored = test::waitForTask(trash().restore(listed.back().id));
    EXPECT_TRUE(QFileInfo::exists(restored));
    // Six were trashed and one was restored.
    EXPECT_EQ(test::waitForTask(trash().empty()), 5);
}

// A second program on another device: its own connection and SFTP session to the same account.
QCoro::Task<void> trashEach(ServerTrash* trash, QStringList paths, QStringList* failed)
{
    for (const QString& path : paths) {
        // The try is inside the loop so that one failure is noted and the remaining paths are
        // still trashed. The task keeps the two pointers while suspended, so the trash and the
        // list must outlive it.
        try {
            const TrashItem item = co_await trash->trash(path);
            Q_UNUSED(item)
        } catch (const std::exception& error) {
            failed->append(printedError(error));
        }
    }
}

TEST_F(TrashOnHost, TwoDevicesTrashingAtOnceKeepEveryRecord)
{
    using namespace std::chrono_literals;
    sh(QStringLiteral("cd '%1' && for i in $(seq 1 100); do : > a$i; : > b$i; done").arg(root));
    std::unique_ptr<SshTransport> other = test::waitForTask(connector.connect(
        {std::nullopt, {{sshd.clientPrivateKey(), std::nullopt}}}, {sshd.host(), sshd.port(), sshd.user()}, 10s,
        [](QString, QString) -> QCoro::Task<bool> { co_return true; }));
    auto otherBrowser = std::make_shared<SysSftpBrowser>(test::waitForTask(other->openSftp()));
    // Two devices: two programs, nothing shared between them but the host.
    ServerTrash first(browser, root, QStringLiteral("restored"), nowUtc, QStringLiteral("device one"));
    // The differing keys keep the two from sharing a queue inside this process, so they can meet
    // only at the files on the host.
    ServerTrash second(otherBrowser, root, QStringLiteral("restored"), nowUtc, QStringLiteral("device two"));
    QStringList as;
    QStringList bs;
    for (int i = 1; i <= 100; ++i) {
        as << root + QStringLiteral("/a") + QString::number(i);
        bs << root + QStringLiteral("/b") + QString::number(i);
    }
    QStringList failed;
    QCoro::Task<void> one = trashEach(&first, as, &failed);
    // Both tasks are started before either is waited for; waiting for the first before starting
    // the second would leave nothing to collide.
    QCoro::Task<void> two = trashEach(&second, bs, &failed);
    test::waitForTask(std::move(one));
    test::waitForTask(std::move(two));
    // Joining the messages makes a failed check print what went wrong.
    EXPECT_EQ(failed.join(QLatin1Char('\n')), QString());

    QFile index(first.indexPath());
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    // Read straight from the disk, because a listing would also show items whose record was lost.
    const Json records = parseJson(index.readAll())["items"];
    EXPECT_EQ(records.size(), 200u);
    const std::vector<TrashItem> listed = test::waitForTask(trash().list());
    ASSERT_EQ(listed.size(), 200u);
    // A lost record would still leave 200 listed items, only without their original path, so the
    // paths are counted separately.
    int recorded = 0;
    for (const TrashItem& item : listed) {
        recorded += item.originalPath.has_value() ? 1 : 0;
    }
    EXPECT_EQ(recorded, 200);
    EXPECT_EQ(QDir(first.dir()).entryList({QStringLiteral("index.json*")}, QDir::Files | QDir::Hidden).join(QLatin1Char(' ')),
              QStringLiteral("index.json"))
        << "no lock or temporary is left beside the index";
}

// A side whose rename refuses an existing target (a plain SFTP rename), and which can fail the
// writes of the index's temporaries.
class PlainRenames final : public test::ForwardingBrowser {
public:
    using test::ForwardingBrowser::ForwardingBrowser;
    // With an existing target refused, an index can't be replaced by one rename over the old file,
    // and ServerTrash has to take its other route.
    QCoro::Task<void> rename(QString from, QString to) override
    {
        co_await inner_->renameNoReplace(from, to);
    }
    QCoro::Task<void> upload(QString p, QByteArray b, Progress o, SftpWrite w) override
    {
        // Only uploads to the index's temporaries fail, and they do so before anything reaches the
        // host; other uploads and all renames go on working.
        if (failTemporaries && p.contains(QLatin1String("/index.json.tmp."))) {
            throw std::runtime_error("connection lost");
        }
        co_await inner_->upload(p, b, o, w);
    }
    bool failTemporaries = false;
};

TEST_F(TrashOnHost, TheIndexIsNeverRemovedAndAFailedRecordIsSaid)
{
    sh(QStringLiteral("cd '%1' && : > kept && : > second && : > third").arg(root));
    const auto plain = std::make_shared<PlainRenames>(browser);
    ServerTrash t(plain, root, QStringLiteral("restored"));
    test::waitForTask(t.trash(at("kept")));
    // The old index goes aside, never away, while the new one takes its name.
    test::waitForTask(t.trash(at("second")));
    // Listed through the ordinary browser, so the check doesn't depend on the wrapper. The first
    // call had no index to replace; the second is the one that met an existing target.
    std::vector<TrashItem> listed = test::waitForTask(trash().list());
    ASSERT_EQ(listed.size(), 2u);
    for (const TrashItem& item : listed) {
        EXPECT_TRUE(item.originalPath.has_value()) << item.id.toStdString();
    }
    // Neither the old index that was set aside nor a temporary may remain once the new one is in
    // place.
    EXPECT_EQ(QDir(t.dir()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("index")), QStringList{QStringLiteral("index.json")});

    // The record cannot be written: the call says where the item is, and the index keeps the rest.
    plain->failTemporaries = true;
    // The move comes first and the record second, so the failure arrives when the item is already
    // in the trash. It is reported as an SftpFailure with its own message, since the item has in
    // fact left its place.
    const SftpFailure unrecorded = test::sftpFailureOf(t.trash(at("third")));
    EXPECT_TRUE(unrecorded.message().startsWith(QStringLiteral("In the trash, but its place was not recorded: ")))
        << unrecorded.message().toStdString();
    EXPECT_FALSE(QFileInfo::exists(at("third")));
    listed = test::waitForTask(trash().list());
    ASSERT_EQ(listed.size(), 3u);
    // All three entries are listed, but the third is known only from the folder, so just kept and
    // second have an original path.
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const TrashItem& item) { return item.originalPath.has_value(); }), 2);
}

} // namespace
} // namespace qm
