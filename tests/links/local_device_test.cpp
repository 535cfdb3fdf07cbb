// This computer's facts and its authorized_keys file, in a temporary home folder, and the probe of
// a real sshd on loopback.

#include "core/contracts/exceptions.h"
#include "links/local_device.h"
#include "ssh/device_keys.h"
#include "support/sshd_server.h"
#include "support/wait_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qm {
namespace {

using test::waitForTask;

// Exercises the code that edits a user's authorized_keys file and reports this computer's SSH
// facts, with real files, processes and a real sshd. The file tests share a fixture that gives
// SysLocalDevice a temporary home: they seed files with write(), wait for an add or a removal
// through waitForTask, then compare raw bytes. Later tests add a second actor: a child process
// killed while rewriting, a shell loop appending under a lock, and a thread that keeps re-creating
// the file. The killed child is this same test binary, steered by a filter and the QM_REWRITE_HOME
// variable.
const QString kKeyA = QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
const QString kKeyB = QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIObbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
// Has to stay lower case with letters in it: one case below upper-cases it and expects it not to
// be recognised.
const QString kId = QStringLiteral("3f2b8c1e-9a4d-4e6f-8b2a-1c3d5e7f9a0b");

// Gives the permission bits alone, since the mask drops the file type. A failed stat gives -1,
// which can't equal an expected mode such as 0600.
int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// A file that can't be opened reads as "<missing>", so a comparison tells it apart from an empty
// file.
QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Returns void because ASSERT_TRUE leaves the function without a value. A failed open is recorded
// as a test failure but ends only this helper, and the calling test carries on.
void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

TEST(DeviceKeyLines, BuildsAndRecognisesDeviceLines)
{
    // The comment already on the key is replaced, not kept. In the name, the run of two spaces and
    // a tab becomes a single hyphen while the apostrophe stays, so the name is one word between
    // the marker and the id.
    const QString line = DeviceKeyLines::line(kKeyA + QStringLiteral(" old@comment"),
                                              DeviceKeyLines::comment(QStringLiteral("Ada's  \tLaptop"), kId));
    EXPECT_EQ(line, QStringLiteral("no-agent-forwarding,no-port-forwarding,no-X11-forwarding,no-user-rc ") + kKeyA
                        + QStringLiteral(" @quillmere Ada's-Laptop ") + kId);
    // A blank name falls back to "device", and hyphens at either end are trimmed, so "-pc-"
    // becomes "pc".
    EXPECT_EQ(DeviceKeyLines::comment(QStringLiteral("   "), kId), QStringLiteral("@quillmere device ") + kId);
    EXPECT_EQ(DeviceKeyLines::comment(QStringLiteral("-pc-"), kId), QStringLiteral("@quillmere pc ") + kId);
    // A line break inside the key would start a second entry in authorized_keys, so it is refused
    // rather than written.
    EXPECT_THROW(DeviceKeyLines::line(kKeyA + QStringLiteral("\nssh-rsa AAAA"), QStringLiteral("@quillmere x ") + kId),
                 std::invalid_argument);
    EXPECT_THROW(DeviceKeyLines::line(QStringLiteral("not a key"), QStringLiteral("c")), std::invalid_argument);

    // The id is found with or without leading options. Each of the other rows breaks one thing: an
    // upper-case id, a marker without its @, an id that is no UUID, a commented-out line, and a
    // key with no comment.
    const struct {
        QString line;
        std::optional<QString> id;
    } cases[] = {
        {line, kId},
        {kKeyA + QStringLiteral(" @quillmere pc ") + kId, kId},
        {kKeyA + QStringLiteral(" @quillmere pc ") + kId.toUpper(), std::nullopt},
        {kKeyA + QStringLiteral(" quillmere pc ") + kId, std::nullopt},
        {kKeyA + QStringLiteral(" @quillmere pc not-a-uuid"), std::nullopt},
        {QStringLiteral("# @quillmere pc ") + kId, std::nullopt},
        {kKeyA, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeviceKeyLines::deviceIdOfLine(c.line), c.id) << c.line.toStdString();
    }
}

class AuthorizedKeysFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home.isValid()); }
    // The home option is what keeps these tests away from the real ~/.ssh of whoever runs them.
    SysLocalDevice device() const
    {
        SysLocalDevice::Options options;
        options.home = home.path();
        return SysLocalDevice(options);
    }
    QString path() const { return home.path() + QStringLiteral("/.ssh/authorized_keys"); }

    QTemporaryDir home;
};

TEST_F(AuthorizedKeysFile, AddCreatesTheFolderAndFileOwnerOnly)
{
    // Neither .ssh nor the file exists yet, so the modes checked below are the ones the add itself
    // gave them.
    SysLocalDevice local = device();
    waitForTask(local.addAuthorizedKey(kKeyA + QStringLiteral(" first")));
    EXPECT_EQ(read(path()), (kKeyA + QStringLiteral(" first\n")).toUtf8());
    EXPECT_EQ(modeOf(home.path() + QStringLiteral("/.ssh")), 0700);
    EXPECT_EQ(modeOf(path()), 0600);
}

TEST_F(AuthorizedKeysFile, AddAppendsOnceByKeyAndEndsTheLastLine)
{
    // The last line has no newline on purpose. Appending straight after it would glue the new key
    // onto the comment "me@host", and sshd would not see it as a key.
    write(path(), (QStringLiteral("# mine\n") + kKeyB + QStringLiteral(" me@host")).toUtf8());
    SysLocalDevice local = device();
    // The same key with other options and another comment is already there.
    waitForTask(local.addAuthorizedKey(QStringLiteral("restrict ") + kKeyB + QStringLiteral(" other")));
    // When the key is already present nothing is written at all, not even the missing final
    // newline.
    EXPECT_EQ(read(path()), (QStringLiteral("# mine\n") + kKeyB + QStringLiteral(" me@host")).toUtf8());
    waitForTask(local.addAuthorizedKey(kKeyA + QStringLiteral(" new")));
    EXPECT_EQ(read(path()), (QStringLiteral("# mine\n") + kKeyB + QStringLiteral(" me@host\n") + kKeyA
                             + QStringLiteral(" new\n"))
                                .toUtf8());
    EXPECT_THROW(waitForTask(local.addAuthorizedKey(QStringLiteral("no key here"))), std::invalid_argument);
}

TEST_F(AuthorizedKeysFile, FileSystemRefusalsAreLocalWriteDenied)
{
    // A file where the folder should be: no folder can be made, whoever runs the test.
    write(home.path() + QStringLiteral("/.ssh"), "x");
    SysLocalDevice local = device();
    // Only VaultException is caught: another exception type would escape and fail the test, and a
    // normal return reaches ADD_FAILURE.
    try {
        waitForTask(local.addAuthorizedKey(kKeyA));
        ADD_FAILURE() << "written";
    } catch (const VaultException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("local_write_denied"));
    }
    // Reading under the same obstacle doesn't throw; it gives an empty text.
    EXPECT_EQ(local.readAuthorizedKeys(), QString());
}

TEST_F(AuthorizedKeysFile, RemovalKeepsBlankLinesAndOtherLinesByteForByte)
{
    // Mixes a comment, an empty line, a plain key, a line of spaces and a key with options and a
    // link mark, so that a rewrite that normalises anything shows up in the bytes.
    const QByteArray original = (QStringLiteral("# mine\n\n") + kKeyB + QStringLiteral(" me@host\n   \n")
                                 + QStringLiteral("restrict ") + kKeyA + QStringLiteral(" quillmere-link:L1 x\n\n"))
                                    .toUtf8();
    write(path(), original);
    SysLocalDevice local = device();
    // Nothing matches: untouched, the very same file.
    const auto inode = QFileInfo(path()).fileTime(QFileDevice::FileModificationTime);
    // The result is the number of lines removed. With 0 the file must not be rewritten, which the
    // modification time reveals even if the bytes would come out the same.
    EXPECT_EQ(waitForTask(local.removeAuthorizedLines([](const QString& l) { return l.contains("nothing"); })), 0);
    EXPECT_EQ(read(path()), original);
    EXPECT_EQ(QFileInfo(path()).fileTime(QFileDevice::FileModificationTime), inode);

    // A test that says yes to every line still leaves the blank ones.
    waitForTask(local.removeAuthorizedKey(QStringLiteral("L1")));
    // The link id is matched inside the key's comment, and the line goes together with its own
    // newline. The line of spaces before it and the empty line after it remain.
    EXPECT_EQ(read(path()), (QStringLiteral("# mine\n\n") + kKeyB + QStringLiteral(" me@host\n   \n\n")).toUtf8());
    // The two are "# mine" and the kKeyB line. Blank lines are neither removed nor counted, though
    // the predicate accepts everything.
    EXPECT_EQ(waitForTask(local.removeAuthorizedLines([](const QString&) { return true; })), 2);
    EXPECT_EQ(read(path()), QByteArray("\n   \n\n"));
    EXPECT_EQ(modeOf(path()), 0600);
}

TEST_F(AuthorizedKeysFile, RemovalReplacesTheTargetOfALinkAndKeepsTheLink)
{
    // The target lies in another folder than the link, so replacing the file has to happen there.
    // A rename onto the link's own path would turn the link into a plain file and leave the target
    // with its old lines.
    const QString target = home.path() + QStringLiteral("/keys/real_keys");
    write(target, (kKeyA + QStringLiteral(" a\n") + kKeyB + QStringLiteral(" b\n")).toUtf8());
    QDir().mkpath(home.path() + QStringLiteral("/.ssh"));
    ASSERT_TRUE(QFile::link(target, path()));
    SysLocalDevice local = device();
    EXPECT_EQ(waitForTask(local.removeAuthorizedLines([](const QString& l) { return l.endsWith(" a"); })), 1);
    EXPECT_TRUE(QFileInfo(path()).isSymLink());
    EXPECT_EQ(read(target), (kKeyB + QStringLiteral(" b\n")).toUtf8());
    // Hidden files are counted too, so a working copy left beside the target would fail this.
    EXPECT_TRUE(QDir(home.path() + QStringLiteral("/keys")).entryList(QDir::Files | QDir::Hidden).size() == 1);
}

TEST_F(AuthorizedKeysFile, CopiesLeftByAKilledRunGoAtTheNextWrite)
{
    write(path(), (kKeyA + QStringLiteral(" a\n")).toUtf8());
    // Copies of a process that has ended, of one still running (this test's parent) and a file
    // that only looks like a copy.
    QProcess probe;
    // The shell prints its own process id and ends. Once waitForFinished returns, that id stands
    // for a process that is gone.
    probe.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo $$; exit 0")});
    ASSERT_TRUE(probe.waitForFinished());
    const QString dead = path() + QStringLiteral(".qm-") + QString::number(probe.readAll().trimmed().toLongLong());
    const QString running = path() + QStringLiteral(".qm-") + QString::number(::getppid());
    // The suffix is no process id, so the cleanup must leave this file alone.
    const QString other = path() + QStringLiteral(".qm-notes");
    for (const QString& copy : {dead, running, other}) {
        write(copy, "partial");
    }
    SysLocalDevice local = device();
    waitForTask(local.addAuthorizedKey(kKeyB + QStringLiteral(" b")));
    EXPECT_FALSE(QFile::exists(dead));
    EXPECT_TRUE(QFile::exists(running)) << "a running process may be writing its copy";
    EXPECT_TRUE(QFile::exists(other));

    // Planted again because the add above already cleared it: removal has to do the same cleanup
    // by itself.
    write(dead, "partial");
    EXPECT_EQ(waitForTask(local.removeAuthorizedLines([](const QString& l) { return l.endsWith(" a"); })), 1);
    EXPECT_FALSE(QFile::exists(dead));
    EXPECT_EQ(read(path()), (kKeyB + QStringLiteral(" b\n")).toUtf8());
}

// Run as a child by the test below: rewrites the file over and over until it is killed.
TEST(AuthorizedKeysChild, RewritesUntilKilled)
{
    const QString home = qEnvironmentVariable("QM_REWRITE_HOME");
    // An ordinary run of the whole binary has no such variable and would otherwise enter the
    // endless loop below.
    if (home.isEmpty()) {
        GTEST_SKIP() << "only run as the child of KillDuringRewriteLeavesAWholeFile";
    }
    SysLocalDevice::Options options;
    options.home = home;
    SysLocalDevice local(options);
    // Each pass takes the extra line out and puts it back, so the file swings between exactly two
    // contents, the two the parent test accepts.
    for (;;) {
        waitForTask(local.removeAuthorizedLines([](const QString& l) { return l.endsWith(" extra"); }));
        waitForTask(local.addAuthorizedKey(kKeyB + QStringLiteral(" extra")));
    }
}

TEST_F(AuthorizedKeysFile, KillDuringRewriteLeavesAWholeFile)
{
    // Some 53 KB of text, so a file cut short in the middle of a write is plain to see.
    QByteArray mine;
    for (int i = 0; i < 2000; ++i) {
        mine += "# the user's own line " + QByteArray::number(i) + "\n";
    }
    mine += (kKeyA + QStringLiteral(" mine\n")).toUtf8();
    write(path(), mine);
    const QByteArray withExtra = mine + (kKeyB + QStringLiteral(" extra\n")).toUtf8();
    // The file is not reset between rounds: each child starts from whatever the last kill left
    // behind.
    for (int round = 0; round < 5; ++round) {
        QProcess child;
        // Starts from the full system environment, because setting one replaces what the child
        // would otherwise inherit.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QM_REWRITE_HOME"), home.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=AuthorizedKeysChild.*")});
        ASSERT_TRUE(child.waitForStarted());
        // The waits are 150, 187, 224, 261 and 298 ms, so the kills land at different points of
        // the rewrite cycle.
        QThread::msleep(150 + round * 37);
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        // The child must be gone before the file is read, or it could still change it.
        child.waitForFinished();
        const QByteArray now = read(path());
        // Compared inside EXPECT_TRUE so that a failure prints the size rather than two texts of
        // 53 KB.
        EXPECT_TRUE(now == mine || now == withExtra) << "round " << round << ": " << now.size() << " bytes";
    }
}

TEST_F(AuthorizedKeysFile, KeysAnotherProgramAppendsUnderTheLockOutliveAddsAndRemovals)
{
    constexpr int kAppends = 300;
    constexpr int kCycles = 200;
    write(path(), (kKeyB + QStringLiteral(" mine\n")).toUtf8());
    // Another program that follows the convention: each of its keys appended while it holds the
    // lock file of ~/.ssh, as the program's own scripts on a host do.
    QProcess appender;
    // The outer script gets the lock file, the keys file, the count and the key as $1 to $4; the
    // inner one gets the number, the file and the key as $1 to $3. Number 5 thus appends kKeyB
    // with "appended-5". The >> sits in the inner shell so the file is opened only once the lock
    // is held; opened earlier, it could be one that a rewrite has since replaced.
    appender.start(QStringLiteral("sh"),
                   {QStringLiteral("-c"),
                    QStringLiteral(R"~(i=0; while [ "$i" -lt "$3" ]; do flock "$1" sh -c 'printf "%s appended-%s\n" "$3" "$1" >> "$2"' x "$i" "$2" "$4" || exit 1; i=$((i + 1)); done)~"),
                    QStringLiteral("sh"), home.path() + QStringLiteral("/.ssh/.quillmere-lock"), path(), QString::number(kAppends), kKeyB});
    ASSERT_TRUE(appender.waitForStarted());
    SysLocalDevice local = device();
    const std::function<bool(const QString&)> linkLines = [](const QString& l) { return l.contains(QStringLiteral("quillmere-link:")); };
    int cycles = 0;
    // Runs at least kCycles times, and on until the appender ends, so that its later appends also
    // meet adds and removals.
    while (cycles < kCycles || appender.state() != QProcess::NotRunning) {
        waitForTask(local.addAuthorizedKey(kKeyA + QStringLiteral(" quillmere-link:L") + QString::number(cycles)));
        // Exactly one: the line added just above must be there, and none may be left from an
        // earlier cycle.
        ASSERT_EQ(waitForTask(local.removeAuthorizedLines(linkLines)), 1) << "cycle " << cycles;
        ++cycles;
        // The tasks may finish without waiting: let the process see its child's end.
        QCoreApplication::processEvents();
    }
    appender.waitForFinished();
    ASSERT_EQ(appender.exitCode(), 0) << appender.readAllStandardError().toStdString();

    const QStringList lines = QString::fromUtf8(read(path())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList missing;
    for (int i = 0; i < kAppends; ++i) {
        // Whole lines are compared, so "appended-1" doesn't match "appended-10", and a count other
        // than 1 catches doubled keys as well as lost ones.
        if (lines.count(kKeyB + QStringLiteral(" appended-") + QString::number(i)) != 1) {
            missing << QString::number(i);
        }
    }
    EXPECT_EQ(missing.join(QLatin1Char(' ')).toStdString(), "") << "of " << kAppends << " keys appended during " << cycles << " cycles";
    // The extra one is the "mine" line, which must also still come first.
    EXPECT_EQ(lines.size(), kAppends + 1);
    EXPECT_EQ(lines.first(), kKeyB + QStringLiteral(" mine"));
    EXPECT_EQ(modeOf(path()), 0600);
}

TEST_F(AuthorizedKeysFile, AFileAnotherProgramMakesMeanwhileIsAddedTo)
{
    // Another program, without the lock, makes the file again whenever it is missing (a moment
    // later each time), as an installer would: an add that finds the file made after it looked
    // appends to it.
    ASSERT_TRUE(QDir().mkpath(home.path() + QStringLiteral("/.ssh")));
    const QByteArray native = QFile::encodeName(path());
    std::atomic<bool> stop{false};
    std::thread maker([&] {
        // The fixed seed repeats the same delays on each run, though how the two threads
        // interleave still varies.
        std::mt19937 random(7);
        while (!stop) {
            if (::access(native.constData(), F_OK) != 0) {
                // Spins for 0 to 79 microseconds, since a sleep that short would usually last
                // longer than asked.
                const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 80);
                while (std::chrono::steady_clock::now() < until) {
                }
                // Without O_EXCL or O_TRUNC, this open leaves a file that the add has made in the
                // meantime as it is.
                const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
                if (fd >= 0) {
                    ::close(fd);
                }
            }
        }
    });
    SysLocalDevice local = device();
    // Failures are collected, not asserted on the spot: returning early would destroy a thread
    // that is still joinable, which ends the whole process.
    QStringList failed;
    for (int round = 0; round < 500; ++round) {
        ::unlink(native.constData());
        try {
            waitForTask(local.addAuthorizedKey(kKeyA + QStringLiteral(" a")));
            // Whoever created the file, it must hold the one added line and nothing else.
            if (read(path()) != (kKeyA + QStringLiteral(" a\n")).toUtf8()) {
                failed << QStringLiteral("%1: %2").arg(round).arg(QString::fromUtf8(read(path())));
            }
        } catch (const VaultException& e) {
            failed << QStringLiteral("%1: %2").arg(round).arg(e.message());
        }
    }
    // Has to come before the join, which would otherwise wait forever.
    stop = true;
    maker.join();
    EXPECT_EQ(failed.join(QLatin1Char('\n')).toStdString(), "");
}

TEST(SysLocalDeviceProbe, AnswersWithTheUserAndHostKeysOfARunningServer)
{
    test::SshdServer sshd;
    ASSERT_TRUE(sshd.start()) << sshd.errorText().toStdString();
    SysLocalDevice::Options options;
    // The port is read after start() has succeeded, so the probe is aimed at this server and not
    // at the machine's own.
    options.port = sshd.port();
    options.username = QStringLiteral("ada");
    // The first path doesn't exist and is passed over, which leaves two lines for three paths, in
    // the order given and without the newline that ends a .pub file.
    options.hostKeyPaths = QStringList{sshd.dir() + QStringLiteral("/missing.pub"), sshd.dir() + QStringLiteral("/host_ed25519.pub"),
                                       sshd.dir() + QStringLiteral("/host_rsa.pub")};
    const auto info = waitForTask(SysLocalDevice(options).probe());
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->username, QStringLiteral("ada"));
    ASSERT_EQ(info->hostKeyLines.size(), 2);
    EXPECT_TRUE(info->hostKeyLines[0].startsWith(QStringLiteral("ssh-ed25519 ")));
    EXPECT_FALSE(info->hostKeyLines[0].endsWith(QLatin1Char('\n')));

    // With no username there is no answer, even while the server is running.
    options.username = QString();
    EXPECT_FALSE(waitForTask(SysLocalDevice(options).probe()).has_value());
    sshd.stop();
    // Set back so that the stopped server is the only reason left for an empty answer.
    options.username = QStringLiteral("ada");
    EXPECT_FALSE(waitForTask(SysLocalDevice(options).probe()).has_value());
}

TEST(SysLocalShare, TailscaleAddressesAndShellRuns)
{
    const struct {
        const char* address;
        bool tailscale;
    } cases[] = {{"100.64.0.1", true},   {"100.127.255.255", true}, {"100.63.0.1", false},
                 {"100.128.0.1", false}, {"100.64.1", false},       {"10.0.0.1", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(SysLocalShare::isTailscaleAddress(QString::fromLatin1(c.address)), c.tailscale) << c.address;
    }
    SysLocalShare share;
    // The arguments go to a shell. A non-zero exit comes back in the result instead of being
    // thrown, and printf adds no newline, so the output is exactly the variable's value.
    const LocalRunResult ok = waitForTask(share.run({QStringLiteral("-c"), QStringLiteral("printf \"$QM_X\"; exit 3")},
                                                    {{QStringLiteral("QM_X"), QStringLiteral("value")}}));
    EXPECT_EQ(ok.exitCode, 3);
    EXPECT_EQ(ok.stdoutText, QStringLiteral("value"));
    const auto sh = waitForTask(share.findExecutable(QStringLiteral("sh")));
    ASSERT_TRUE(sh.has_value());
    EXPECT_FALSE(waitForTask(share.findExecutable(QStringLiteral("qm-no-such-program"))).has_value());
    EXPECT_FALSE(waitForTask(share.installMultiplexer()));
    EXPECT_FALSE(share.hostname().isEmpty());
    EXPECT_FALSE(share.hostname().endsWith(QStringLiteral(".local")));
}

} // namespace
} // namespace qm
