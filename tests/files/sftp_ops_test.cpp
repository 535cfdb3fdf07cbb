// File operations over any browser: over the in-memory tree, and over a real host where the
// server's own refusals (a read-only folder, a rename onto a full folder) shape what happens.
#include "files/engine_sftp_browser.h"
#include "files/local_file_browser.h"
#include "files/memory_sftp_browser.h"
#include "files/server_trash.h"
#include "files/sftp_ops.h"
#include "support/forwarding_browser.h"
#include "support/sftp_host_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <dirent.h>
#include <sys/stat.h>

namespace qm {
namespace {

using namespace std::chrono_literals;

class SftpOpsMemory : public ::testing::Test {
protected:
    SftpOpsMemory()
    {
        tree->addFile(QStringLiteral("/w/src/a.txt"), QByteArray("A"), MemorySftpBrowser::referenceTime(), {}, {}, 0640u);
        tree->addFile(QStringLiteral("/w/src/sub/b.sh"), QByteArray("B"), MemorySftpBrowser::referenceTime(), {}, {}, 0755u);
        tree->addDir(QStringLiteral("/w/src/ro"), MemorySftpBrowser::referenceTime(), {}, {}, 0555u);
        tree->addSymlink(QStringLiteral("/w/src/link"), QStringLiteral("sub"));
        tree->addSymlink(QStringLiteral("/w/dangling"), QStringLiteral("nowhere"));
        tree->addSymlink(QStringLiteral("/w/alink"), QStringLiteral("/w/src"));
        tree->addFile(QStringLiteral("/w/file"), QByteArray("f"), MemorySftpBrowser::referenceTime());
    }
    std::optional<SftpEntry> stat(const QString& path, bool follow = false)
    {
        return test::waitForTask(tree->stat(path, follow));
    }

    std::shared_ptr<MemorySftpBrowser> tree = std::make_shared<MemorySftpBrowser>(QStringLiteral("/w"), 0ms);
};

TEST_F(SftpOpsMemory, ExistsTouchAndCopyOfTreesFilesAndLinks)
{
    EXPECT_TRUE(test::waitForTask(SftpOps::exists(tree, QStringLiteral("/w/dangling"))));
    EXPECT_TRUE(test::waitForTask(SftpOps::exists(tree, QStringLiteral("/w/src"))));
    EXPECT_FALSE(test::waitForTask(SftpOps::exists(tree, QStringLiteral("/w/none"))));
    test::waitForTask(SftpOps::touch(tree, QStringLiteral("/w/file")));
    EXPECT_EQ(stat(QStringLiteral("/w/file"))->size, std::optional<quint64>(0));

    test::waitForTask(SftpOps::copy(tree, QStringLiteral("/w/src"), QStringLiteral("/w/dst")));
    EXPECT_EQ(test::waitForTask(tree->download(QStringLiteral("/w/dst/sub/b.sh"))), QByteArray("B"));
    EXPECT_EQ(stat(QStringLiteral("/w/dst/a.txt"))->mode, std::optional<quint32>(0640));
    EXPECT_EQ(stat(QStringLiteral("/w/dst/sub/b.sh"))->mode, std::optional<quint32>(0755));
    EXPECT_EQ(stat(QStringLiteral("/w/dst/ro"))->mode, std::optional<quint32>(0555));
    // A link to a folder inside the tree becomes a copy of that folder.
    const std::optional<SftpEntry> link = stat(QStringLiteral("/w/dst/link"));
    ASSERT_TRUE(link.has_value());
    EXPECT_FALSE(link->isLink);
    EXPECT_TRUE(link->isDirectory);
    EXPECT_EQ(test::waitForTask(tree->download(QStringLiteral("/w/dst/link/b.sh"))), QByteArray("B"));

    // A file copied through a link takes its target's bits, not the link's 0777.
    tree->addSymlink(QStringLiteral("/w/tolink"), QStringLiteral("src/a.txt"));
    test::waitForTask(SftpOps::copy(tree, QStringLiteral("/w/tolink"), QStringLiteral("/w/copied")));
    EXPECT_EQ(stat(QStringLiteral("/w/copied"))->mode, std::optional<quint32>(0640));
    EXPECT_FALSE(stat(QStringLiteral("/w/copied"))->isLink);

    // Onto anything already there, a copy is refused and writes nothing into or over it.
    for (const char* taken : {"/w/dst", "/w/file", "/w/dangling"}) {
        SCOPED_TRACE(taken);
        const SftpFailure refused = test::sftpFailureOf(SftpOps::copy(tree, QStringLiteral("/w/src/sub"), QString::fromLatin1(taken)));
        EXPECT_EQ(refused.kind(), SftpFailureKind::exists);
        EXPECT_EQ(refused.message(), QStringLiteral("Already exists: ") + QString::fromLatin1(taken));
    }
    EXPECT_FALSE(stat(QStringLiteral("/w/dst/b.sh")).has_value());
    EXPECT_EQ(test::sftpFailureOf(SftpOps::copy(tree, QStringLiteral("/w/src/a.txt"), QStringLiteral("/w/file"))).kind(),
              SftpFailureKind::exists);
    EXPECT_EQ(test::waitForTask(tree->download(QStringLiteral("/w/file"))), QByteArray());

    // A dangling link copies nothing and does not fail; a missing source does.
    test::waitForTask(SftpOps::copy(tree, QStringLiteral("/w/dangling"), QStringLiteral("/w/d2")));
    EXPECT_FALSE(stat(QStringLiteral("/w/d2")).has_value());
    const SftpFailure missing = test::sftpFailureOf(SftpOps::copy(tree, QStringLiteral("/w/none"), QStringLiteral("/w/x")));
    EXPECT_EQ(missing.kind(), SftpFailureKind::notFound);
    EXPECT_EQ(missing.message(), QStringLiteral("No such file: /w/none"));
}

TEST_F(SftpOpsMemory, DeleteRecursiveLeavesWhatALinkPointsTo)
{
    tree->addSymlink(QStringLiteral("/w/src/sub/up"), QStringLiteral("/w"));
    test::waitForTask(SftpOps::deleteRecursive(tree, QStringLiteral("/w/alink")));
    EXPECT_FALSE(stat(QStringLiteral("/w/alink")).has_value());
    EXPECT_TRUE(stat(QStringLiteral("/w/src/a.txt")).has_value());

    test::waitForTask(SftpOps::deleteRecursive(tree, QStringLiteral("/w/src")));
    EXPECT_FALSE(stat(QStringLiteral("/w/src")).has_value());
    EXPECT_TRUE(stat(QStringLiteral("/w/file")).has_value());
    test::waitForTask(SftpOps::deleteRecursive(tree, QStringLiteral("/w/none")));
}

TEST_F(SftpOpsMemory, MkdirsGoesThroughLinksAndStopsAtAFile)
{
    test::waitForTask(SftpOps::mkdirs(tree, QStringLiteral("/w/new/deeper/deepest")));
    EXPECT_TRUE(stat(QStringLiteral("/w/new/deeper/deepest"))->isDirectory);
    test::waitForTask(SftpOps::mkdirs(tree, QStringLiteral("/w/new/deeper")));
    test::waitForTask(SftpOps::mkdirs(tree, QStringLiteral("/w/alink")));

    const SftpFailure file = test::sftpFailureOf(SftpOps::mkdirs(tree, QStringLiteral("/w/file/b/c")));
    EXPECT_EQ(file.kind(), SftpFailureKind::exists);
    EXPECT_EQ(file.message(), QStringLiteral("Not a directory: /w/file"));
    EXPECT_FALSE(stat(QStringLiteral("/w/file/b")).has_value());
}

TEST_F(SftpOpsMemory, MoveRenamesAndAMissingSourceIsRaisedAsItCame)
{
    EXPECT_EQ(test::waitForTask(SftpOps::move(tree, QStringLiteral("/w/src/a.txt"), QStringLiteral("/w/a.txt"))),
              (SftpMoveResult{QStringLiteral("/w/a.txt"), false}));
    EXPECT_FALSE(stat(QStringLiteral("/w/src/a.txt")).has_value());
    const SftpFailure missing = test::sftpFailureOf(SftpOps::move(tree, QStringLiteral("/w/none"), QStringLiteral("/w/n2")));
    EXPECT_EQ(missing.kind(), SftpFailureKind::notFound);
    EXPECT_EQ(missing.message(), QStringLiteral("No such file: /w/none"));
    EXPECT_FALSE(stat(QStringLiteral("/w/n2")).has_value());
}

TEST_F(SftpOpsMemory, UniqueNamesNeverNumberOneAndRunOutAfter999)
{
    struct Case {
        const char* name;
        const char* free;
    };
    tree->addFile(QStringLiteral("/w/report.txt"), QByteArray(), MemorySftpBrowser::referenceTime());
    tree->addFile(QStringLiteral("/w/archive.tar.gz"), QByteArray(), MemorySftpBrowser::referenceTime());
    tree->addFile(QStringLiteral("/w/.bashrc"), QByteArray(), MemorySftpBrowser::referenceTime());
    tree->addDir(QStringLiteral("/w/build"));
    tree->addFile(QStringLiteral("/w/archive."), QByteArray(), MemorySftpBrowser::referenceTime());
    for (const Case& c : {Case{"report.txt", "report (copy).txt"}, Case{"archive.tar.gz", "archive.tar (copy).gz"},
                          Case{".bashrc", ".bashrc (copy)"}, Case{"build", "build (copy)"},
                          Case{"archive.", "archive (copy)."}, Case{"fresh.txt", "fresh.txt"}}) {
        EXPECT_EQ(test::waitForTask(SftpOps::uniqueName(tree, QStringLiteral("/w"), QString::fromUtf8(c.name),
                                                        QStringLiteral("copy"))),
                  QString::fromUtf8(c.free));
    }
    tree->addFile(QStringLiteral("/w/report (copy).txt"), QByteArray(), MemorySftpBrowser::referenceTime());
    EXPECT_EQ(test::waitForTask(SftpOps::uniqueName(tree, QStringLiteral("/w/"), QStringLiteral("report.txt"),
                                                    QStringLiteral("copy"))),
              QStringLiteral("report (copy 2).txt"));
    for (int n = 2; n <= 999; ++n) {
        tree->addFile(QStringLiteral("/w/report (copy %1).txt").arg(n), QByteArray(), MemorySftpBrowser::referenceTime());
    }
    const SftpFailure full = test::sftpFailureOf(
        SftpOps::uniqueName(tree, QStringLiteral("/w"), QStringLiteral("report.txt"), QStringLiteral("copy")));
    EXPECT_EQ(full.kind(), SftpFailureKind::exists);
    EXPECT_EQ(full.message(), QStringLiteral("No free name for report.txt"));
    EXPECT_EQ(full.path(), std::optional<QString>(QStringLiteral("/w/report.txt")));
}

// Over a real host, where the server enforces what the in-memory tree does not.
class SftpOpsOnHost : public test::SftpHostFixture {
protected:
    SftpOpsOnHost() : SftpHostFixture(QStringLiteral("ops")) {}
};

TEST_F(SftpOpsOnHost, AReadOnlyFolderIsCopiedWithItsChildrenBeforeItsBits)
{
    sh(QStringLiteral("cd '%1' && mkdir -p tree/ro/inner && printf data > tree/ro/inner/f && printf x > tree/ro/g && "
                      "chmod 555 tree/ro/inner tree/ro")
           .arg(root));
    test::waitForTask(SftpOps::copy(browser, at("tree"), at("copy")));
    QFile f(at("copy/ro/inner/f"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("data"));
    EXPECT_TRUE(QFileInfo::exists(at("copy/ro/g")));
    EXPECT_EQ(test::waitForTask(browser->stat(at("copy/ro")))->mode, std::optional<quint32>(0555));
    EXPECT_EQ(test::waitForTask(browser->stat(at("copy/ro/inner")))->mode, std::optional<quint32>(0555));
}

TEST_F(SftpOpsOnHost, AMoveOntoATakenNameIsRefusedAndAMissingSourceIsRaised)
{
    sh(QStringLiteral("cd '%1' && mkdir -p from/sub into/old && printf one > from/sub/f && printf keep > into/old/k")
           .arg(root));
    const SftpFailure taken = test::sftpFailureOf(SftpOps::move(browser, at("from"), at("into")));
    EXPECT_EQ(taken.kind(), SftpFailureKind::exists);
    EXPECT_TRUE(QFileInfo::exists(at("from/sub/f")));
    EXPECT_FALSE(QFileInfo::exists(at("into/sub")));

    EXPECT_EQ(test::waitForTask(SftpOps::move(browser, at("from/sub/f"), at("f"))), (SftpMoveResult{at("f"), false}));
    try {
        test::waitForTask(SftpOps::move(browser, at("none"), at("none2")));
        ADD_FAILURE() << "no failure";
    } catch (const SftpFailure& f) {
        EXPECT_EQ(f.kind(), SftpFailureKind::notFound);
    }
    EXPECT_FALSE(QFileInfo::exists(at("none2")));
}

TEST_F(SftpOpsOnHost, DeleteRecursiveAndMkdirsOnAHost)
{
    sh(QStringLiteral("cd '%1' && mkdir -p t/a/b keep && : > t/a/b/f && : > keep/k && ln -s ../keep t/a/link").arg(root));
    test::waitForTask(SftpOps::deleteRecursive(browser, at("t")));
    EXPECT_FALSE(QFileInfo::exists(at("t")));
    EXPECT_TRUE(QFileInfo::exists(at("keep/k")));

    test::waitForTask(SftpOps::mkdirs(browser, at("m/n/o")));
    EXPECT_TRUE(QFileInfo(at("m/n/o")).isDir());
}

// Watches a folder from a thread of its own while an operation runs: the mode of every file
// there other than `source` each time it is seen holding bytes.
class CopyWatch {
public:
    CopyWatch(const QString& folder, const QString& source) : folder_(QFile::encodeName(folder)), source_(source.toStdString())
    {
        thread_ = std::thread([this] { run(); });
    }
    ~CopyWatch() { stop(); }
    void stop()
    {
        stopping_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    // (name, mode) of each sighting.
    std::vector<std::pair<std::string, unsigned>> seen;

private:
    void run()
    {
        while (!stopping_) {
            DIR* dir = ::opendir(folder_.constData());
            if (!dir) {
                continue;
            }
            while (const dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                if (name == "." || name == ".." || name == source_) {
                    continue;
                }
                struct stat st {};
                const std::string path = folder_.toStdString() + "/" + name;
                if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
                    seen.emplace_back(name, unsigned(st.st_mode & 07777));
                }
            }
            ::closedir(dir);
        }
    }

    QByteArray folder_;
    std::string source_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// A private file copied on a host (duplicate, or a move the server will not rename): none of its
// bytes is ever in a file others may read.
void expectPrivateWhileCopying(const std::vector<std::pair<std::string, unsigned>>& seen)
{
    bool part = false;
    for (const auto& [name, mode] : seen) {
        EXPECT_EQ(mode, 0600u) << name << " held bytes with mode " << std::oct << mode;
        part = part || name.ends_with(".part");
    }
    EXPECT_TRUE(part) << "a partial file was seen while the copy ran";
}

TEST_F(SftpOpsOnHost, ADuplicateIsPrivateWhileItsBytesGoIn)
{
    sh(QStringLiteral("cd '%1' && head -c 50331648 /dev/zero | tr '\\0' s > id.key && chmod 600 id.key").arg(root));
    EngineSftpBrowser pane(EngineSftpBrowser::over(browser));
    CopyWatch watch(root, QStringLiteral("id.key"));
    const SftpPlacement placed = test::waitForTask(pane.duplicate(at("id.key")));
    watch.stop();
    EXPECT_EQ(placed.path, at("id (copie).key"));
    expectPrivateWhileCopying(watch.seen);
    EXPECT_EQ(QFileInfo(placed.path).size(), 50331648);
    EXPECT_EQ(test::waitForTask(browser->stat(placed.path))->mode, std::optional<quint32>(0600));
}

// A host whose SFTP server refuses the plain rename (replacing ones still go): moves copy and
// delete.
class SftpOpsOnHostWithoutRename : public test::SftpHostFixture {
protected:
    SftpOpsOnHostWithoutRename()
        : SftpHostFixture(QStringLiteral("ops-norename"), test::SshdServer::Options{.sftpDeniedRequests = QStringLiteral("rename")})
    {
    }
};

TEST_F(SftpOpsOnHostWithoutRename, AMoveThatCopiesIsPrivateWhileItsBytesGoIn)
{
    sh(QStringLiteral("cd '%1' && mkdir into && head -c 50331648 /dev/zero | tr '\\0' s > id.key && chmod 600 id.key").arg(root));
    CopyWatch watch(at("into"), QString());
    const SftpMoveResult moved = test::waitForTask(SftpOps::move(browser, at("id.key"), at("into/id.key")));
    watch.stop();
    EXPECT_EQ(moved, (SftpMoveResult{at("into/id.key"), true}));
    expectPrivateWhileCopying(watch.seen);
    EXPECT_FALSE(QFileInfo::exists(at("id.key")));
    EXPECT_EQ(QFileInfo(at("into/id.key")).size(), 50331648);
    EXPECT_EQ(test::waitForTask(browser->stat(at("into/id.key")))->mode, std::optional<quint32>(0600));

    // A copy's folder is private while it is filled and gets its own bits last.
    sh(QStringLiteral("cd '%1' && mkdir -p tree/in && printf x > tree/in/f && chmod 751 tree").arg(root));
    EXPECT_TRUE(test::waitForTask(SftpOps::move(browser, at("tree"), at("into/tree"))).copied);
    EXPECT_EQ(test::waitForTask(browser->stat(at("into/tree")))->mode, std::optional<quint32>(0751));
}

// Another writer that acts once, just before the first call of `op` on `path` goes through.
class SecondWriter final : public test::ForwardingBrowser {
public:
    using test::ForwardingBrowser::ForwardingBrowser;
    QCoro::Task<std::optional<SftpEntry>> stat(QString p, bool f) override
    {
        act(QStringLiteral("stat"), p);
        std::optional<SftpEntry> entry = co_await inner_->stat(p, f);
        co_return entry;
    }
    QCoro::Task<void> rename(QString from, QString to) override
    {
        act(QStringLiteral("rename"), from);
        co_await inner_->rename(from, to);
    }
    QCoro::Task<void> renameNoReplace(QString from, QString to) override
    {
        act(QStringLiteral("rename"), from);
        co_await inner_->renameNoReplace(from, to);
    }

    QString op;
    QString path;
    // Matching calls let through before it acts.
    int skip = 0;
    std::function<void()> write;

private:
    void act(const QString& called, const QString& on)
    {
        if (write && called == op && SftpPaths::normalize(on) == SftpPaths::normalize(path) && skip-- <= 0) {
            const std::function<void()> once = std::move(write);
            write = nullptr;
            once();
        }
    }
};

struct GapCase {
    const char* name;
    // What is there before, made on the side's disk.
    const char* setup;
    // The call and the path on which the other writer acts first.
    const char* op;
    const char* hookPath;
    int skip;
    // What the other writer makes then, and where.
    const char* theirs;
};

// Runs `c` over `side` whose folder is `root`: the operation fails with `exists`, and what the
// other writer put there is as they left it.
void expectRefusal(const GapCase& c, const std::shared_ptr<SftpBrowser>& side, const QString& root,
                   const std::function<void(const QString&)>& shell)
{
    SCOPED_TRACE(c.name);
    shell(QStringLiteral("cd '%1' && %2").arg(root, QString::fromLatin1(c.setup)));
    const auto writer = std::make_shared<SecondWriter>(side);
    writer->op = QString::fromLatin1(c.op);
    writer->path = root + QLatin1Char('/') + QString::fromLatin1(c.hookPath);
    writer->skip = c.skip;
    writer->write = [&] { shell(QStringLiteral("cd '%1' && %2").arg(root, QString::fromLatin1(c.theirs))); };
    EngineSftpBrowser pane(EngineSftpBrowser::over(writer));
    ServerTrash trash(writer, root, QStringLiteral("restored"));
    const QString name = QString::fromLatin1(c.name);
    std::optional<SftpFailure> refused;
    try {
        if (name.startsWith(QLatin1String("move"))) {
            test::waitForTask(pane.move(root + QStringLiteral("/a.txt"), root + QStringLiteral("/to")));
        } else if (name.startsWith(QLatin1String("duplicate a folder"))) {
            test::waitForTask(pane.duplicate(root + QStringLiteral("/d")));
        } else if (name.startsWith(QLatin1String("duplicate"))) {
            test::waitForTask(pane.duplicate(root + QStringLiteral("/a.txt")));
        } else {
            const TrashItem item = test::waitForTask(trash.trash(root + QStringLiteral("/a.txt")));
            writer->path = trash.pathOf(item.id);
            writer->skip = 0;
            writer->write = [&] { shell(QStringLiteral("cd '%1' && %2").arg(root, QString::fromLatin1(c.theirs))); };
            test::waitForTask(trash.restore(item.id));
        }
    } catch (const SftpFailure& failure) {
        refused = failure;
    }
    EXPECT_FALSE(writer->write) << "the other writer acted";
    ASSERT_TRUE(refused.has_value()) << "no refusal";
    EXPECT_EQ(refused->kind(), SftpFailureKind::exists) << refused->toString().toStdString();
}

const std::vector<GapCase>& gapCases()
{
    static const std::vector<GapCase> cases{
        {"move a file", "mkdir to && printf mine > a.txt", "rename", "a.txt", 0, "printf theirs > to/a.txt"},
        // The first look at the source's name is the free-name search; the copy's own comes next.
        {"duplicate a file", "printf mine > a.txt", "stat", "a.txt", 1, "printf theirs > 'a (copie).txt'"},
        {"duplicate a folder onto a folder", "mkdir d && printf mine > d/f", "stat", "d", 1,
         "mkdir 'd (copie)' && printf theirs > 'd (copie)/own'"},
        {"duplicate a folder onto a link", "mkdir d elsewhere && printf mine > d/f", "stat", "d", 1,
         "ln -s elsewhere 'd (copie)'"},
        {"restore", "printf mine > a.txt", "rename", "", 0, "printf theirs > a.txt"},
    };
    return cases;
}

// What the other writer left is untouched, and nothing of ours went into it.
void expectTheirsKept(const GapCase& c, const QString& root)
{
    const QString name = QString::fromLatin1(c.name);
    auto read = [&](const QString& path) {
        QFile f(root + QLatin1Char('/') + path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
    };
    if (name == QLatin1String("move a file")) {
        EXPECT_EQ(read(QStringLiteral("to/a.txt")), QByteArray("theirs"));
        EXPECT_EQ(read(QStringLiteral("a.txt")), QByteArray("mine")) << "the source stays";
    } else if (name == QLatin1String("duplicate a file")) {
        EXPECT_EQ(read(QStringLiteral("a (copie).txt")), QByteArray("theirs"));
    } else if (name == QLatin1String("duplicate a folder onto a folder")) {
        EXPECT_EQ(QDir(root + QStringLiteral("/d (copie)")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{QStringLiteral("own")});
    } else if (name == QLatin1String("duplicate a folder onto a link")) {
        EXPECT_EQ(QDir(root + QStringLiteral("/elsewhere")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList());
    } else {
        EXPECT_EQ(read(QStringLiteral("a.txt")), QByteArray("theirs"));
    }
}

TEST_F(SftpOpsOnHost, MovesDuplicatesAndRestoresRefuseANameTakenInTheGap)
{
    for (const GapCase& c : gapCases()) {
        const QString folder = at(c.name).replace(QLatin1Char(' '), QLatin1Char('-'));
        sh(QStringLiteral("mkdir '%1'").arg(folder));
        expectRefusal(c, browser, folder, [this](const QString& command) { sh(command); });
        expectTheirsKept(c, folder);
    }
}

TEST(SftpOpsLocal, MovesDuplicatesAndRestoresRefuseANameTakenInTheGap)
{
    QTemporaryDir dir;
    auto local = std::make_shared<LocalFileBrowser>();
    for (const GapCase& c : gapCases()) {
        const QString folder = dir.path() + QLatin1Char('/') + QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-'));
        ASSERT_TRUE(QDir().mkdir(folder));
        expectRefusal(c, local, folder, [](const QString& command) {
            ASSERT_EQ(std::system(command.toLocal8Bit().constData()), 0) << command.toStdString();
        });
        expectTheirsKept(c, folder);
    }
}

} // namespace
} // namespace qm
