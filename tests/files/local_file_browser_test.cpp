// The local disk behind the file-browser contract: entries without modes, dangling and folder
// links, the refusals of mkdir, delete, chmod and chown, and the error codes' kinds.
#include "files/local_file_browser.h"

#include "files/remote_documents.h"

#include "support/wait_task.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <cstring>
#include <iostream>

#include <grp.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qm {
namespace {

using test::waitForTask;

// Each test gets its own empty temporary folder and a browser built with no arguments. Members are
// destroyed in reverse order, so the browser goes first and QTemporaryDir then deletes the folder
// with all that a test left in it.
class LocalFileBrowserTest : public ::testing::Test {
protected:
    // The name may hold slashes, as in "dir/c.bin". Exactly one slash joins it to the folder, and
    // tests compare the result with paths and messages the browser builds, so the form has to
    // match character for character.
    QString at(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
    // Creates the file or truncates an old one; the bytes are flushed when f leaves scope. An
    // ASSERT that fails here returns from this helper only, so the test is marked failed but goes
    // on.
    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile f(at(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    template <typename T>
    SftpFailure failureOf(QCoro::Task<T> task)
    {
        try {
            waitForTask(std::move(task));
        } catch (const SftpFailure& f) {
            return f;
        }
        ADD_FAILURE() << "no failure";
        return SftpFailure(SftpFailureKind::other, QString());
    }

    QTemporaryDir dir;
    LocalFileBrowser browser;
};

TEST_F(LocalFileBrowserTest, HomeComesFromHomeElseUserProfileAndKeepsBackslashes)
{
    struct Case {
        QMap<QString, QString> env;
        QString home;
    };
    // The environment is passed in as a map, so the process's own variables play no part. HOME
    // wins when both are set, USERPROFILE serves when it is alone, and with neither the home is an
    // empty string instead of an error.
    for (const Case& c : {Case{{{"HOME", "/home/ana"}, {"USERPROFILE", "C:\\Users\\x"}}, "/home/ana"},
                          Case{{{"USERPROFILE", "C:\\Users\\ana"}, {"PATH", "/bin"}}, "C:\\Users\\ana"},
                          Case{{{"PATH", "/bin"}}, ""}}) {
        LocalFileBrowser b(c.env);
        EXPECT_EQ(waitForTask(b.home()), c.home);
    }
    // A backslash is an ordinary character in a POSIX file name, so turning it into a slash would
    // name another file.
    EXPECT_EQ(LocalFileBrowser::normalize(QStringLiteral("a\\b/c")), QStringLiteral("a\\b/c"));
}

TEST_F(LocalFileBrowserTest, ListsEntriesWithTheirModesAndFollowsLinksForTheirKind)
{
    write(QStringLiteral("notes.txt"), "hello");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    ASSERT_EQ(::symlink(at("sub").toUtf8().constData(), at("to-sub").toUtf8().constData()), 0);
    // symlink does not check its target, so a link to a name that was never created is allowed.
    ASSERT_EQ(::symlink(at("gone").toUtf8().constData(), at("dangling").toUtf8().constData()), 0);

    std::vector<SftpEntry> listed = waitForTask(browser.list(dir.path()));
    // The order sorting gives is not checked here; the entries are looked up by name from a map
    // below.
    sortListing(listed);
    // notes.txt, sub, to-sub and dangling: the folder's own "." and ".." entries must not be
    // listed.
    ASSERT_EQ(listed.size(), 4u);
    std::map<QString, SftpEntry> byName;
    for (const SftpEntry& e : listed) {
        byName[e.name] = e;
        EXPECT_EQ(e.path, at(e.name));
        if (e.name != QLatin1String("dangling")) {
            EXPECT_EQ(e.uid, std::optional<quint32>(quint32(::getuid()))) << e.name.toStdString();
            EXPECT_EQ(e.gid, std::optional<quint32>(quint32(::getgid()))) << e.name.toStdString();
        }
    }
    const SftpEntry& file = byName["notes.txt"];
    EXPECT_EQ(file.size, 5u);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(at("notes.txt")).constData(), &st), 0);
    // The mask drops the file type bits, so 0100644 becomes 0644. The expected value is read from
    // the disk because the umask decides what mode a new file gets.
    EXPECT_EQ(file.mode, std::optional<quint32>(quint32(st.st_mode & 07777)));
    EXPECT_TRUE(file.modified);
    EXPECT_FALSE(byName["sub"].size) << "no size for a folder";
    EXPECT_TRUE(byName["to-sub"].isDirectory && byName["to-sub"].isLink) << "a link to a folder lists as both";
    // With no target to follow, the entry falls back on the link itself: still listed, not a
    // folder, size 0, mode 0777 and no modification time.
    const SftpEntry& dangling = byName["dangling"];
    EXPECT_TRUE(dangling.isLink);
    EXPECT_FALSE(dangling.isDirectory);
    EXPECT_EQ(dangling.size, 0u);
    EXPECT_EQ(dangling.mode, 0777u);
    EXPECT_FALSE(dangling.modified);

    // Passing false asks about the link itself, so it is a link and not a folder. The default call
    // below follows it and gives the opposite pair, whereas a listing sets both flags at once.
    const std::optional<SftpEntry> own = waitForTask(browser.stat(at("to-sub"), false));
    ASSERT_TRUE(own);
    EXPECT_FALSE(own->isDirectory);
    EXPECT_TRUE(own->isLink);
    const std::optional<SftpEntry> followed = waitForTask(browser.stat(at("to-sub")));
    EXPECT_TRUE(followed->isDirectory);
    EXPECT_FALSE(followed->isLink);
    // A missing path is an empty answer here, not a failure, unlike list, chmod or chown on one.
    EXPECT_FALSE(waitForTask(browser.stat(at("missing"))));
}

TEST_F(LocalFileBrowserTest, ChangesRefuseWhatTheyCannotDo)
{
    write(QStringLiteral("a.txt"), "x");
    // The inner folder is there to make "full" non-empty for the delete below.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("full/inner")));

    SftpFailure f = failureOf(browser.mkdir(at("a.txt")));
    EXPECT_EQ(f.kind(), SftpFailureKind::exists);
    EXPECT_EQ(f.message(), QStringLiteral("Already exists: ") + at("a.txt"));

    // Deleting a folder is not recursive: one with anything in it is refused and keeps its
    // content.
    f = failureOf(browser.remove(at("full")));
    EXPECT_EQ(f.kind(), SftpFailureKind::notEmpty);
    EXPECT_EQ(f.message(), QStringLiteral("Directory not empty: ") + at("full"));
    f = failureOf(browser.remove(at("missing")));
    EXPECT_EQ(f.message(), QStringLiteral("No such file: ") + at("missing"));
    f = failureOf(browser.rename(at("missing"), at("x")));
    EXPECT_EQ(f.kind(), SftpFailureKind::notFound);

    f = failureOf(browser.list(at("nowhere")));
    EXPECT_EQ(f.kind(), SftpFailureKind::notFound);
    // Only the tail is compared, since the text before it may hold the system's own wording of the
    // error. The path stands in parentheses here, not after a colon as in the messages above.
    EXPECT_TRUE(f.message().endsWith(QStringLiteral("(") + at("nowhere") + QStringLiteral(")"))) << f.message().toStdString();

    f = failureOf(browser.chmod(at("missing"), 0644));
    EXPECT_EQ(f.kind(), SftpFailureKind::notFound);
    EXPECT_EQ(f.path(), at("missing"));
    // The ids 1 and 1 don't matter: the path is looked up first, so this ends in notFound for an
    // ordinary user too.
    f = failureOf(browser.chown(at("missing"), 1, 1));
    EXPECT_EQ(f.kind(), SftpFailureKind::notFound);

    // An exclusive write must create the file, so one already there makes it fail instead of being
    // replaced.
    f = failureOf(browser.upload(at("a.txt"), "new", {}, SftpWrite::exclusive));
    EXPECT_EQ(f.kind(), SftpFailureKind::exists);
}

TEST_F(LocalFileBrowserTest, WritesReadsRenamesAndDeletesLinksAlone)
{
    std::vector<std::pair<quint64, quint64>> progress;
    // The callback gets bytes done and bytes in total. Five bytes are reported once, as {5, 5}.
    // The lambda holds progress by reference, which is sound because waitForTask ends the task
    // before the vector goes away.
    waitForTask(browser.upload(at("b.bin"), "12345", [&](quint64 d, quint64 t) { progress.emplace_back(d, t); }));
    EXPECT_EQ(progress, (std::vector<std::pair<quint64, quint64>>{{5, 5}}));
    progress.clear();
    EXPECT_EQ(waitForTask(browser.download(at("b.bin"), [&](quint64 d, quint64 t) { progress.emplace_back(d, t); })),
              QByteArray("12345"));
    EXPECT_EQ(progress.size(), 1u);
    waitForTask(browser.mkdir(at("dir")));
    waitForTask(browser.rename(at("b.bin"), at("dir/c.bin")));
    EXPECT_TRUE(QFile::exists(at("dir/c.bin")));
    ASSERT_EQ(::symlink(at("dir").toUtf8().constData(), at("link").toUtf8().constData()), 0);
    waitForTask(browser.remove(at("link")));
    // QFileInfo::exists follows links, so it would also say false for a link whose target had
    // gone. The next check, that dir/c.bin is still there, shows that the link alone was deleted.
    EXPECT_FALSE(QFileInfo::exists(at("link")));
    EXPECT_TRUE(QFile::exists(at("dir/c.bin"))) << "the target stays";
    // The expected path comes from canonicalFilePath and not from at(), because the temporary
    // folder may itself be reached through a link, which realPath resolves.
    EXPECT_EQ(waitForTask(browser.realPath(at("dir/../dir/c.bin"))), QFileInfo(at("dir/c.bin")).canonicalFilePath());
    // The file goes before its folder, as a folder that isn't empty would be refused.
    waitForTask(browser.remove(at("dir/c.bin")));
    waitForTask(browser.remove(at("dir")));
    EXPECT_FALSE(QFileInfo::exists(at("dir")));
    // Closing only sets a flag for this browser: the listing after it still runs, and comes back
    // empty because everything was deleted above.
    browser.close();
    EXPECT_TRUE(browser.isClosed());
    EXPECT_TRUE(waitForTask(browser.list(dir.path())).empty()) << "closing stops nothing";
}

TEST_F(LocalFileBrowserTest, ErrorCodesMapToKinds)
{
    struct Case {
        int code;
        SftpFailureKind kind;
    };
    // kindOfCode sees just the number, so a code has one kind whichever system it came from.
    // Several codes share a kind, and one without a kind of its own, such as 28, ends up as other.
    for (const Case& c : {Case{2, SftpFailureKind::notFound}, Case{3, SftpFailureKind::notFound},
                          Case{1, SftpFailureKind::permissionDenied}, Case{5, SftpFailureKind::permissionDenied},
                          Case{13, SftpFailureKind::permissionDenied}, Case{17, SftpFailureKind::exists},
                          Case{80, SftpFailureKind::exists}, Case{183, SftpFailureKind::exists},
                          Case{39, SftpFailureKind::notEmpty}, Case{66, SftpFailureKind::notEmpty},
                          Case{145, SftpFailureKind::notEmpty}, Case{28, SftpFailureKind::other}}) {
        EXPECT_EQ(LocalFileBrowser::kindOfCode(c.code), c.kind) << c.code;
    }
    const SftpFailure f = LocalFileBrowser::failure(QStringLiteral("Cannot open the file"),
                                                    std::error_code(EACCES, std::generic_category()), QStringLiteral("/x"));
    // The message is built as action, colon, the error code's own text, then the path in
    // parentheses.
    EXPECT_EQ(f.message(), QStringLiteral("Cannot open the file: Permission denied (/x)"));
    EXPECT_EQ(f.kind(), SftpFailureKind::permissionDenied);
}

TEST_F(LocalFileBrowserTest, DocumentsOpenWritableAndSaveWithoutAModeChange)
{
    auto local = std::make_shared<LocalFileBrowser>();
    // The callback tells the documents which user and group id this process runs as. The lambda
    // captures nothing, which matters for a coroutine: captures would live in the lambda object
    // and not in the coroutine's frame.
    RemoteDocuments documents(local, RemoteDocuments::kMaxBytes, []() -> QCoro::Task<std::optional<std::pair<std::optional<quint32>, std::optional<quint32>>>> {
        co_return std::pair<std::optional<quint32>, std::optional<quint32>>{quint32(::getuid()), quint32(::getgid())};
    });
    // A private file stays private and a script stays runnable, whatever the umask gives new files.
    for (const quint32 mode : {0600u, 0755u, 0640u}) {
        SCOPED_TRACE(QString::number(mode, 8).toStdString());
        // The mode is written in base 8, giving doc-600, doc-755 and doc-640, so each round starts
        // with a file of its own.
        const QString name = QStringLiteral("doc-%1").arg(mode, 0, 8);
        write(name, "one\ntwo\n");
        // Set after the file is created, because the umask applies to creation but not to chmod.
        ASSERT_EQ(::chmod(QFile::encodeName(at(name)).constData(), mode), 0);
        const RemoteDocument doc = waitForTask(documents.open(at(name)));
        EXPECT_EQ(doc.readOnlyReason, ReadOnlyReason::none);
        EXPECT_EQ(doc.mode, std::optional<quint32>(mode));
        const SaveOutcome saved = waitForTask(documents.save(doc, QStringLiteral("three\n")));
        EXPECT_EQ(saved.status, SaveStatus::saved);
        EXPECT_EQ(waitForTask(local->download(at(name))), QByteArray("three\n"));
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(at(name)).constData(), &st), 0);
        // With a umask of 022 a newly created file could be 0644 at most, so 0755 here shows that
        // the save carried the old mode over.
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(st.st_uid, ::getuid());
    }
    // Another user's file saved by one who may give files away (root, as CI runs) stays theirs.
    if (::getuid() == 0) {
        write(QStringLiteral("theirs"), "a\n");
        const QByteArray path = QFile::encodeName(at(QStringLiteral("theirs")));
        // Owner first, mode second: a change of owner may clear the set-group-id bit, so in the
        // other order the file could lose it before the test begins.
        ASSERT_EQ(::chown(path.constData(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(path.constData(), 02640), 0);
        const RemoteDocument doc = waitForTask(documents.open(at(QStringLiteral("theirs"))));
        EXPECT_EQ(waitForTask(documents.save(doc, QStringLiteral("b\n"))).status, SaveStatus::saved);
        struct stat st {};
        ASSERT_EQ(::stat(path.constData(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
        EXPECT_EQ(st.st_mode & 07777, 02640u) << "the set-group-id bit survives the change of owner";
    }
    // No temporary is left beside the documents.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).filter(QStringLiteral("quillmere-tmp")), QStringList());
}

// Another user of this computer, in a child process: it watches a folder and, for every save
// temporary it sees there, either reads what it can of it or puts a link to `victim` in its place.
// The child makes only raw system calls (it is forked from a process with threads).
class OtherUser {
public:
    enum class Act { read, swapForLink };
    // Serves as both user id and group id of the child.
    static constexpr uid_t kNobody = 65534;

    // Forks the child and returns once it is watching or has failed to start. On a failed pipe or
    // fork, started() stays false and there is no child to stop.
    OtherUser(const QString& folder, Act act, const QString& victim = {})
    {
        if (::pipe(report_) != 0) {
            return;
        }
        // Both paths are encoded before the fork, since that allocates memory and another thread
        // may hold the allocator's lock at the moment of forking.
        const QByteArray where = QFile::encodeName(folder);
        const QByteArray target = QFile::encodeName(victim);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(report_[0]);
            // Never returns: the child leaves through _exit, so it runs none of the test's
            // remaining code or destructors.
            watch(where.constData(), act, target.constData());
        }
        ::close(report_[1]);
        char ready = 0;
        // Blocks until the child reports. The parent has closed its own writing end, so if the
        // child exits early the read ends with 0 bytes instead of waiting for ever.
        started_ = pid_ > 0 && ::read(report_[0], &ready, 1) == 1 && ready == 'r';
    }
    // Covers a test that returns early on a failed ASSERT. After an explicit stop() it does
    // nothing, because pid_ is -1 by then.
    ~OtherUser() { stop(); }
    bool started() const { return started_; }
    // Stops the child; gives (temporaries opened, bytes of the secret read, links planted).
    std::array<long, 3> stop()
    {
        // -1 stands for "no report", so a child that died can't pass for one that saw nothing: a
        // check against 0 fails.
        std::array<long, 3> counts{-1, -1, -1};
        if (pid_ <= 0) {
            return counts;
        }
        ::kill(pid_, SIGUSR1);
        // The ready byte was taken by the constructor, so the counts are next in the pipe. They
        // are small enough to be written in one piece, so a shorter read means the child ended
        // without reporting.
        if (::read(report_[0], counts.data(), sizeof counts) != sizeof counts) {
            counts = {-1, -1, -1};
        }
        ::waitpid(pid_, nullptr, 0);
        ::close(report_[0]);
        pid_ = -1;
        return counts;
    }

private:
    // A signal handler may portably write only a type like this one. The child sets its own copy
    // after the fork; the parent's stays 0, so a later OtherUser starts with a clear flag.
    static volatile sig_atomic_t stopping;
    static void onStop(int) { stopping = 1; }

    // The child's whole life: catch the signal, drop to the other user, open the folder, report
    // ready, then scan until told to stop and send the counts.
    [[noreturn]] void watch(const char* folder, Act act, const char* victim)
    {
        ::signal(SIGUSR1, &OtherUser::onStop);
        // The order is fixed: once setuid has given up root, changing the groups would be refused.
        // A failure exits before the ready byte is sent, so started() is false.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            ::_exit(2);
        }
        // Opened after the change of user, so the folder's permissions are checked as they would
        // be for that user.
        const int dir = ::open(folder, O_RDONLY | O_DIRECTORY);
        if (dir < 0) {
            ::_exit(3);
        }
        // Sent last, when the handler is in place and the folder is open, so a stop signal can't
        // kill the child before it can report.
        const char ready = 'r';
        (void)::write(report_[1], &ready, 1);
        std::array<long, 3> counts{0, 0, 0};
        alignas(8) static char entries[1 << 16];
        char text[4096];
        while (!stopping) {
            ::lseek(dir, 0, SEEK_SET);
            // Read directly because opendir allocates memory. The seek before it rewinds the
            // folder, so each pass lists it afresh; an error or an empty result skips the inner
            // loop.
            const long n = ::syscall(SYS_getdents64, dir, entries, sizeof entries);
            for (long at = 0; at < n;) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
                // Records vary in length. Stepping on before the first continue keeps a skipped
                // entry from being looked at for ever.
                at += entry->d_reclen;
                if (!std::strstr(entry->d_name, ".quillmere-tmp-")) {
                    continue;
                }
                if (act == Act::swapForLink) {
                    // Two separate steps, so the saving process may act between them. Only a pair
                    // in which both succeed counts as a planted link.
                    if (::unlinkat(dir, entry->d_name, 0) == 0 && ::symlinkat(victim, dir, entry->d_name) == 0) {
                        ++counts[2];
                    }
                    continue;
                }
                // Fails when the mode shuts this user out or the temporary has already been
                // renamed away. O_NOFOLLOW refuses links, and O_NONBLOCK keeps the open from
                // hanging on a pipe.
                const int fd = ::openat(dir, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
                if (fd < 0) {
                    continue;
                }
                // The open counts even if nothing is read, because a descriptor once held stays
                // readable whatever mode the file gets later.
                ++counts[0];
                // Keep reading: the text may come after the open.
                for (int round = 0; round < 200; ++round) {
                    // Always reads from offset 0, so text written since the last round is seen.
                    // One byte is kept free for the terminator that strstr needs.
                    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
                    if (got > 0) {
                        text[got] = '\0';
                        if (std::strstr(text, "secret")) {
                            // The break limits this to one per opened temporary, so it can't
                            // exceed counts[0].
                            ++counts[1];
                            break;
                        }
                    }
                }
                ::close(fd);
            }
        }
        (void)::write(report_[1], counts.data(), sizeof counts);
        ::_exit(0);
    }

    // Reading end, then writing end: the child writes the ready byte and later the counts, and the
    // parent only reads.
    int report_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool started_ = false;
};

volatile sig_atomic_t OtherUser::stopping = 0;

RemoteDocuments ownDocuments(std::shared_ptr<SftpBrowser> local)
{
    return RemoteDocuments(std::move(local), RemoteDocuments::kMaxBytes, []() -> QCoro::Task<std::optional<std::pair<std::optional<quint32>, std::optional<quint32>>>> {
        co_return std::pair<std::optional<quint32>, std::optional<quint32>>{quint32(::getuid()), quint32(::getgid())};
    });
}

TEST_F(LocalFileBrowserTest, AnotherUserWatchingTheFolderGetsNothingOfAPrivateDocumentsSaves)
{
    if (::getuid() != 0) {
        GTEST_SKIP() << "needs root to run the watcher as another user (nobody)";
    }
    // A folder others may list and enter, as a home or project folder usually is.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    write(QStringLiteral(".pgpass"), "old\n");
    // Readable by its owner alone, so the temporaries of its saves must be closed to the watcher
    // from the moment they exist.
    ASSERT_EQ(::chmod(QFile::encodeName(at(".pgpass")).constData(), 0600), 0);
    auto local = std::make_shared<LocalFileBrowser>();
    RemoteDocuments documents = ownDocuments(local);
    RemoteDocument doc = waitForTask(documents.open(at(".pgpass")));

    OtherUser other(dir.path(), OtherUser::Act::read);
    ASSERT_TRUE(other.started());
    for (int i = 0; i < 200; ++i) {
        // Each text holds the word the watcher searches for, while the first content, "old", does
        // not.
        const SaveOutcome saved = waitForTask(documents.save(doc, QStringLiteral("db:5432:*:app:secret-%1\n").arg(i)));
        ASSERT_EQ(saved.status, SaveStatus::saved);
        // The next save starts from the document this one returned, so it is compared with what is
        // now on disk.
        doc = *saved.document;
    }
    const std::array<long, 3> seen = other.stop();
    EXPECT_EQ(seen[0], 0) << "temporaries the other user opened";
    EXPECT_EQ(seen[1], 0) << "of them, with the text in";
    struct stat st {};
    // lstat looks at the name itself, so a link left in the document's place would show up here.
    ASSERT_EQ(::lstat(QFile::encodeName(at(".pgpass")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(waitForTask(local->download(at(".pgpass"))), QByteArray("db:5432:*:app:secret-199\n"));
}

TEST_F(LocalFileBrowserTest, ALinkPlantedAtTheTemporarysNameIsNeverWrittenThrough)
{
    if (::getuid() != 0) {
        GTEST_SKIP() << "needs root to run the one who plants links as another user (nobody)";
    }
    // A folder that other user may write (a shared group folder; no sticky bit).
    const QString shared = at(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkdir(shared));
    // QTemporaryDir makes its folder private to the owner; the other user has to pass through it
    // to reach "shared".
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    // Write permission on the folder is what lets the other user delete and create names in it,
    // even for files that belong to someone else.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
    write(QStringLiteral("shared/notes.txt"), "old\n");
    ASSERT_EQ(::chmod(QFile::encodeName(at("shared/notes.txt")).constData(), 0640), 0);
    // Another file of the saving user's, which the links point to.
    write(QStringLiteral("own-key"), "own key\n");
    ASSERT_EQ(::chmod(QFile::encodeName(at("own-key")).constData(), 0600), 0);

    auto local = std::make_shared<LocalFileBrowser>();
    RemoteDocuments documents = ownDocuments(local);
    RemoteDocument doc = waitForTask(documents.open(at("shared/notes.txt")));
    // The target is owned by the saving user with mode 0600, so the child can't change it
    // directly. A change in it could only come from a save that followed a link.
    OtherUser other(shared, OtherUser::Act::swapForLink, at(QStringLiteral("own-key")));
    ASSERT_TRUE(other.started());
    int saved = 0;
    for (int i = 0; i < 200; ++i) {
        try {
            const SaveOutcome outcome = waitForTask(documents.save(doc, QStringLiteral("secret %1\n").arg(i), true));
            ASSERT_EQ(outcome.status, SaveStatus::saved);
            // Moves on only after a save that worked; after a failed one, the next round tries
            // again from the last good document.
            doc = *outcome.document;
            ++saved;
        } catch (const SftpFailure&) {
            // The temporary was found swapped, or gone, before its rename: that save fails.
        }
    }
    const std::array<long, 3> planted = other.stop();
    // Printed and not checked, since both numbers depend on how the two processes happen to
    // interleave.
    std::cout << "links planted " << planted[2] << ", saves through " << saved << "\n";
    EXPECT_EQ(waitForTask(local->download(at("own-key"))), QByteArray("own key\n"));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(at("own-key")).constData(), &st), 0);
    // Catches a change of mode made through a link, which would leave the content checked above as
    // it was.
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "the other file keeps its mode";
    ASSERT_EQ(::lstat(QFile::encodeName(at("shared/notes.txt")).constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the document is still a file of its own";
}

TEST_F(LocalFileBrowserTest, PermissionsAndOwnersChangeOnThisComputer)
{
    write(QStringLiteral("p.sh"), "#!/bin/sh\n");
    auto local = std::make_shared<LocalFileBrowser>();
    // chmod isn't subject to the umask, so exactly 0750 is expected back.
    waitForTask(local->chmod(at("p.sh"), 0750));
    const std::optional<SftpEntry> entry = waitForTask(local->stat(at("p.sh")));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->mode, std::optional<quint32>(0750u));
    EXPECT_EQ(entry->uid, std::optional<quint32>(quint32(::getuid())));
    EXPECT_EQ(entry->gid, std::optional<quint32>(quint32(::getgid())));
    // Keeping one's own owner and group is always allowed; a missing file is an error.
    waitForTask(local->chown(at("p.sh"), quint32(::getuid()), quint32(::getgid())));
    EXPECT_THROW(waitForTask(local->chmod(at("missing"), 0600)), SftpFailure);
}

} // namespace
} // namespace qm
