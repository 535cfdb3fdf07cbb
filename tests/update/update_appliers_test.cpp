// The Linux applier with the real tar and /bin/sh on bundles in a temporary folder, the whole
// road from the fake account server to the relaunch, and the Windows applier through a fake
// process runner.

#include "update/update_appliers.h"

#include "support/fake_account_server.h"
#include "support/test_certificates.h"
#include "support/wait.h"
#include "support/wait_task.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>

#include <sodium.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace qm::test {
namespace {

using namespace qm::selfupdate;

using namespace std::chrono_literals;

// Tests both ways of putting a downloaded update in place. The Linux tests build real archives
// with tar, let the applier swap a bundle in a temporary folder and look at what is left on disk;
// a recording runner catches the relaunch script instead of starting it. One test uses the real
// runner for the whole path: signed download, verification, swap, the end of the old process and
// the start of the new one. The Windows tests start no program, because a scripted runner supplies
// PowerShell's answers and keeps the commands. A failure is expected as an UpdateInstallException
// with a kind and often a detail.
void writeFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions extra = {})
{
    // Opening a file does not create its folders, so they are made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed ASSERT leaves only this helper, not the test that called it; the caller carries on
    // with the file missing.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
    file.close();
    // The extra bits are added to the ones the file already has. The default adds none, so the
    // file is not executable.
    if (extra) {
        file.setPermissions(file.permissions() | extra);
    }
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that is missing or cannot be opened reads as empty, which lets a test poll for a file
    // that does not exist yet.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A runner that starts real programs but records the detached starts and can refuse them.
class RecordingRunner final : public UpdateProcessRunner {
public:
    bool refuseDetached = false;
    // Each entry holds the program and its arguments in one list, followed by the environment.
    std::vector<std::pair<QStringList, QMap<QString, QString>>> detached;
    // The arguments are taken by value because this is a coroutine: its frame keeps the copies
    // while it is suspended, when a caller's references might already be gone.
    QCoro::Task<ProcessOutcome> run(QString program, QStringList args, QMap<QString, QString> env) override
    {
        ProcessOutcome outcome = co_await real.run(program, args, env);
        co_return outcome;
    }
    void startDetached(const QString& program, const QStringList& args, const QMap<QString, QString>& env) override
    {
        if (refuseDetached) {
            // The throw comes before the start is recorded, so a refused start leaves `detached`
            // empty.
            throw std::runtime_error("refused");
        }
        detached.emplace_back(QStringList{program} + args, env);
    }
    QProcessUpdateRunner real;
};

class LinuxApplierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The bundle sits one level down, in "app", because the swap also works beside it: the
        // staging folder and the set-aside old bundle appear there.
        bundle = root.filePath(QStringLiteral("app/bundle"));
        writeFile(bundle + QStringLiteral("/quillmere"), "old", QFileDevice::ExeOwner);
        writeFile(bundle + QStringLiteral("/.quillmere-bundle"), "");
    }
    // A package whose bundle sits at `inside` (for example "bundle" or "q-1.4.0/bundle").
    QString package(const QString& inside, const QByteArray& exe = "new", bool executable = true, bool marked = true)
    {
        // The counter gives each package its own source folder and archive, so files of an earlier
        // package cannot slip into a later one.
        const QString source = work.filePath(QStringLiteral("src-%1").arg(++packages));
        writeFile(source + QLatin1Char('/') + inside + QStringLiteral("/quillmere"), exe,
                  executable ? QFileDevice::ExeOwner : QFileDevice::Permissions{});
        if (marked) {
            writeFile(source + QLatin1Char('/') + inside + QStringLiteral("/.quillmere-bundle"), "");
        }
        const QString out = work.filePath(QStringLiteral("pkg-%1.tar.gz").arg(packages));
        QProcess tar;
        // Only the first part of the path is packed, relative to the source folder:
        // "quillmere-1.4.0/bundle" packs "quillmere-1.4.0" with everything under it.
        tar.start(QStringLiteral("tar"), {QStringLiteral("-czf"), out, QStringLiteral("-C"), source, inside.section(QLatin1Char('/'), 0, 0)});
        // EXPECT is used since an ASSERT cannot appear in a function that returns a value.
        EXPECT_TRUE(tar.waitForFinished(10000));
        EXPECT_EQ(tar.exitCode(), 0);
        return out;
    }
    // The clock is fixed at 42 and the process id at 4242, so the name ".old-42" and the script's
    // environment can be predicted.
    LinuxUpdateApplier applier() { return LinuxUpdateApplier(runner, bundle + QStringLiteral("/quillmere"), [] { return qint64(42); }, 4242); }
    // Only the version is filled in; it is part of the staging folder's name,
    // ".quillmere-update-1.4.0".
    ReleaseInfo release() const
    {
        ReleaseInfo r;
        r.version = QStringLiteral("1.4.0");
        return r;
    }
    // No value means that apply() succeeded. The applier is a local variable so that it outlives
    // the task that runs on it.
    std::optional<UpdateInstallException> failureOf(const QString& pkg)
    {
        auto a = applier();
        try {
            waitForTask(a.apply(pkg, release()));
        } catch (const UpdateInstallException& error) {
            return error;
        }
        return std::nullopt;
    }
    // Hidden entries are listed too, since the staging folder's name starts with a dot and would
    // otherwise go unnoticed.
    QStringList rootEntries() const { return QDir(root.filePath(QStringLiteral("app"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); }

    QTemporaryDir root;
    // Packages are built outside `root`, so they never show up in rootEntries().
    QTemporaryDir work;
    QString bundle;
    int packages = 0;
    std::shared_ptr<RecordingRunner> runner = std::make_shared<RecordingRunner>();
};

TEST_F(LinuxApplierTest, SwapsTheBundleAndLeavesTheRelaunchScript)
{
    // The bundle may lie at the top of the archive or one folder down. The second round starts
    // from the bundle the first one installed, so its set-aside copy holds "new" and not "old".
    for (const char* inside : {"bundle", "quillmere-1.4.0/bundle"}) {
        runner->detached.clear();
        ASSERT_FALSE(failureOf(package(QString::fromLatin1(inside)))) << inside;
        EXPECT_EQ(readFile(bundle + QStringLiteral("/quillmere")), QByteArray("new")) << inside;
        EXPECT_EQ(readFile(bundle + QStringLiteral(".old-42/quillmere")), QByteArray(std::string_view(inside) == "bundle" ? "old" : "new"));
        EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("app/.quillmere-update-1.4.0"))));
        ASSERT_EQ(runner->detached.size(), 1u);
        const auto& [command, env] = runner->detached.front();
        EXPECT_EQ(command, (QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"), LinuxUpdateApplier::relaunchScript()}));
        // The script waits for the old process, removes the old bundle and then becomes the new
        // program. `kill -0` sends no signal and only asks whether the process exists. The paths
        // arrive through the environment and are quoted, so the script text stays the same for any
        // folder, even one with spaces in its name.
        EXPECT_EQ(LinuxUpdateApplier::relaunchScript(),
                  QStringLiteral("while kill -0 \"$QV_PID\" 2>/dev/null; do sleep 0.2; done; rm -rf -- \"$QV_OLD\"; exec \"$QV_EXE\""));
        EXPECT_EQ(env.value(QStringLiteral("QV_PID")), QStringLiteral("4242"));
        EXPECT_EQ(env.value(QStringLiteral("QV_OLD")), bundle + QStringLiteral(".old-42"));
        EXPECT_EQ(env.value(QStringLiteral("QV_EXE")), bundle + QStringLiteral("/quillmere"));
        // The recorded script never ran, so the old bundle is still there. With the clock fixed at
        // 42 the next round needs the same name, so it has to be removed here.
        QDir(bundle + QStringLiteral(".old-42")).removeRecursively();
    }
}

TEST_F(LinuxApplierTest, ABadPackageLeavesTheInstalledBundleAsItWas)
{
    QString corrupt = work.filePath(QStringLiteral("corrupt.tar.gz"));
    writeFile(corrupt, "not a tar");
    // The first four archives unpack but hold no usable bundle: the program is not executable, the
    // folder has another name, it lies two folders down, or the marker is absent. The last one is
    // no archive at all. A null detail means that the text is not fixed and only has to be
    // present.
    const struct {
        QString pkg;
        UpdateFailure failure;
        const char* detail;
    } cases[] = {
        {package(QStringLiteral("bundle"), "new", false), UpdateFailure::extract, "no bundle"},
        {package(QStringLiteral("other")), UpdateFailure::extract, "no bundle"},
        {package(QStringLiteral("a/b/bundle")), UpdateFailure::extract, "no bundle"},
        {package(QStringLiteral("bundle"), "new", true, false), UpdateFailure::extract, "no bundle"},
        {corrupt, UpdateFailure::extract, nullptr},
    };
    for (const auto& c : cases) {
        const auto failure = failureOf(c.pkg);
        ASSERT_TRUE(failure) << c.pkg.toStdString();
        EXPECT_EQ(failure->failure(), c.failure);
        if (c.detail) {
            EXPECT_EQ(failure->detail(), QString::fromLatin1(c.detail));
        } else {
            EXPECT_FALSE(failure->detail().isEmpty());
        }
        EXPECT_EQ(readFile(bundle + QStringLiteral("/quillmere")), QByteArray("old"));
        // Apart from the untouched program, no staging folder and no set-aside copy may remain.
        // Since the bundle is unchanged after each case, the next one can use it again.
        EXPECT_EQ(rootEntries(), QStringList{QStringLiteral("bundle")}) << c.pkg.toStdString();
    }
    EXPECT_TRUE(runner->detached.empty());
}

TEST_F(LinuxApplierTest, RefusesAFolderThatIsNotOurBundle)
{
    // A program in a shared folder (no marker): renaming that folder would take others with it.
    QFile::remove(bundle + QStringLiteral("/.quillmere-bundle"));
    auto a = applier();
    EXPECT_FALSE(waitForTask(a.canApply()));
    // apply() makes this check itself and does not rely on the caller having asked canApply()
    // first.
    EXPECT_EQ(failureOf(package(QStringLiteral("bundle")))->failure(), UpdateFailure::notWritable);
    EXPECT_EQ(readFile(bundle + QStringLiteral("/quillmere")), QByteArray("old"));

    writeFile(bundle + QStringLiteral("/.quillmere-bundle"), "");
    // The same applier now agrees, so the marker is looked up on each call and not remembered.
    EXPECT_TRUE(waitForTask(a.canApply()));
    // Root may write regardless of the permission bits, so for root this part would fail and is
    // skipped.
    if (::geteuid() != 0) {
        // Renaming a folder needs write permission on its parent, so "app" is locked and not the
        // bundle itself.
        QFile(root.filePath(QStringLiteral("app"))).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        EXPECT_FALSE(waitForTask(a.canApply()));
        // Without the write permission back, the temporary folder could not delete the bundle when
        // the test ends.
        QFile(root.filePath(QStringLiteral("app"))).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

TEST_F(LinuxApplierTest, AFailedStartOfTheScriptIsALaunchFailure)
{
    runner->refuseDetached = true;
    // The runner throws a plain runtime_error; the applier has to turn it into an
    // UpdateInstallException of the launch kind.
    const auto failure = failureOf(package(QStringLiteral("bundle")));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->failure(), UpdateFailure::launch);
}

// From the fake account server to the relaunch: a signed release downloads, verifies, replaces a
// bundle, and the script starts the new executable once the old process has ended.
TEST_F(LinuxApplierTest, TheWholeRoadEndsInTheNewExecutable)
{
    TestCertificates certificates;
    TrustedTestCa trust(certificates);
    FakeAccountServer server(certificates.server(true));
    const QString started = work.filePath(QStringLiteral("started"));
    // The new program is a small script that writes one line to `started`, so that file proves the
    // new version was really run.
    const QString pkg = package(QStringLiteral("bundle"), "#!/bin/sh\necho relaunched > '" + started.toUtf8() + "'\n");
    const QByteArray payload = readFile(pkg);
    server.putDownload(QStringLiteral("q.tar.gz"), {payload, 0, true});

    // sodium_init() returns 1 when the library is already initialised and a negative number on
    // failure, so both 0 and 1 are accepted.
    ASSERT_GE(sodium_init(), 0);
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    // The key pair is made anew for each run. The public half goes to the installer's settings
    // below, the secret half signs the manifest.
    crypto_sign_keypair(pk, sk);
    ReleaseInfo r = release();
    r.url = server.downloadUrl(QStringLiteral("q.tar.gz"));
    r.sha256 = QString::fromLatin1(QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex());
    r.size = payload.size();
    // The signature covers this text and not the package itself; the package is tied to it through
    // its hash and size. Both must therefore be set before this line, and the platform must be the
    // one given to the installer.
    const QByteArray manifest = updateManifest(QStringLiteral("linux"), r.build, *r.sha256, *r.size, r.version).toUtf8();
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(manifest.constData()),
                         static_cast<unsigned long long>(manifest.size()), sk);
    // The length is passed explicitly because the raw signature may contain zero bytes, which
    // would cut it short if it were read as a C string.
    r.edSignature = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(signature), sizeof signature).toBase64());

    // The "running program": a process the test ends when it wants.
    QProcess running;
    running.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    // The process id is read a few lines below and is valid only once the process has started.
    ASSERT_TRUE(running.waitForStarted());
    auto real = std::make_shared<QProcessUpdateRunner>();
    // The real runner is used here, so the script does run. The name of the set-aside bundle is
    // not predicted; the end of the test lists the folder instead.
    auto linux = std::make_shared<LinuxUpdateApplier>(real, bundle + QStringLiteral("/quillmere"), std::function<qint64()>{},
                                                      running.processId());
    auto http = std::make_shared<QNetworkAccessManager>();
    // Declared before the installer, whose callback refers to it, so the folder outlives the
    // installer.
    QTemporaryDir downloads;
    VerifiedUpdateInstaller installer(UpdateInstallMode::linuxArchive, linux, http,
                                      {QStringLiteral("linux"),
                                       QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(pk), sizeof pk).toBase64()), 30s},
                                      [&](const ReleaseInfo&) { return downloads.path(); });
    ASSERT_TRUE(waitForTask(installer.install(r)));
    EXPECT_EQ(installer.state().value().phase, UpdateInstallPhase::ready);
    // The swap is complete while the old process is still running; only the relaunch waits for its
    // end.
    EXPECT_TRUE(readFile(bundle + QStringLiteral("/quillmere")).startsWith("#!/bin/sh"));

    // The script looks every 0.2 seconds, so half a second covers at least two rounds. A script
    // that ignored the process id would have created the file by now.
    waitUntil([] { return false; }, 500);
    EXPECT_FALSE(QFileInfo::exists(started)) << "started before the old process ended";
    running.kill();
    // A killed child still answers `kill -0` until its parent has collected it. This call does
    // that, and only then can the script's loop end.
    running.waitForFinished();
    // The shell creates the file before it writes to it: wait for the whole line.
    ASSERT_TRUE(waitUntil([&] { return readFile(started) == QByteArray("relaunched\n"); }, 10000));
    // The old bundle is gone.
    ASSERT_TRUE(waitUntil([&] { return rootEntries() == QStringList{QStringLiteral("bundle")}; }, 5000)) << rootEntries().join(u' ').toStdString();
}

// Gives scripted answers to PowerShell and records what was started.
class ScriptedRunner final : public UpdateProcessRunner {
public:
    // Receives the path of the file whose signature is asked for. While it is empty, run() behaves
    // like a PowerShell that cannot be started.
    std::function<ProcessOutcome(const QString& file)> signatureOf;
    bool failDetached = false;
    std::vector<std::tuple<QString, QStringList, QMap<QString, QString>>> started;
    std::vector<std::tuple<QString, QStringList, QMap<QString, QString>>> ran;
    QCoro::Task<ProcessOutcome> run(QString program, QStringList args, QMap<QString, QString> env) override
    {
        // Recorded before the check below, so an attempt that fails is listed too.
        ran.emplace_back(program, args, env);
        // As this is a coroutine, the exception reaches the caller when the task is awaited.
        // startDetached() is an ordinary function and throws at once.
        if (!signatureOf) {
            throw std::runtime_error("cannot start powershell.exe");
        }
        co_return signatureOf(env.value(QStringLiteral("QV_FILE")));
    }
    void startDetached(const QString& program, const QStringList& args, const QMap<QString, QString>& env) override
    {
        if (failDetached) {
            throw std::runtime_error("cannot start");
        }
        started.emplace_back(program, args, env);
    }
};

TEST(WindowsApplierTest, AuthenticodeTable)
{
    const AuthenticodeInfo signedS{QStringLiteral("Valid"), QStringLiteral("CN=S")};
    const struct {
        AuthenticodeInfo package;
        AuthenticodeInfo running;
        bool accepted;
    } cases[] = {
        {signedS, signedS, true},
        {{QStringLiteral("Valid"), QStringLiteral("CN=T")}, signedS, false},
        {{QStringLiteral("NotSigned"), {}}, signedS, false},
        {{QStringLiteral("NotSigned"), {}}, {QStringLiteral("NotSigned"), {}}, true},
        {signedS, {QStringLiteral("UnknownError"), {}}, true},
        {{QStringLiteral("HashMismatch"), {}}, {QStringLiteral("NotSigned"), {}}, false},
        {{QStringLiteral("UnknownError"), {}}, {QStringLiteral("UnknownError"), {}}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(authenticodeAccepts(c.package, c.running), c.accepted)
            << c.package.status.toStdString() << " / " << c.running.status.toStdString();
    }
}

TEST(WindowsApplierTest, ScopeIsACaseInsensitivePrefixMatch)
{
    // The second variable is empty, and every path starts with an empty text. It must be skipped,
    // or D:\Tools would also count as installed for all users.
    const QMap<QString, QString> env{{QStringLiteral("ProgramFiles"), QStringLiteral("C:\\Program Files")},
                                     {QStringLiteral("ProgramFiles(x86)"), QString()}};
    const auto lookup = [env](const QString& name) { return env.value(name); };
    const struct {
        const char* exe;
        const char* scope;
    } cases[] = {
        {"c:\\program files\\Quillmere\\quillmere.exe", "/ALLUSERS"},
        {"C:\\Users\\me\\AppData\\Local\\Programs\\Quillmere\\quillmere.exe", "/CURRENTUSER"},
        {"D:\\Tools\\quillmere.exe", "/CURRENTUSER"},
    };
    for (const auto& c : cases) {
        WindowsUpdateApplier applier(std::make_shared<ScriptedRunner>(), QString::fromLatin1(c.exe), lookup, 7);
        EXPECT_EQ(applier.scope(), QString::fromLatin1(c.scope)) << c.exe;
    }
}

TEST(WindowsApplierTest, StartsTheSetupSilentlyAfterThisProcessEnds)
{
    auto runner = std::make_shared<ScriptedRunner>();
    // The answer is read by lines, the status first and the signer's subject second. Windows line
    // ends are used here and plain ones in the next test, and both must work. The same answer for
    // both files means the same signer, so the package is accepted.
    runner->signatureOf = [](const QString&) { return ProcessOutcome{0, QStringLiteral("Valid\r\nCN=S\r\n"), {}}; };
    const QString exe = QStringLiteral("C:\\Users\\me\\Quillmere\\quillmere.exe");
    const QString setup = QStringLiteral("C:\\Temp\\quillmere-update-abc\\setup.exe");
    WindowsUpdateApplier applier(runner, exe, [](const QString&) { return QString(); }, 77);
    waitForTask(applier.apply(setup, ReleaseInfo{}));

    ASSERT_EQ(runner->ran.size(), 2u);
    // The running program's signature is read first and then the package's. The path travels in
    // QV_FILE, so the command text is the same for both.
    EXPECT_EQ(std::get<2>(runner->ran[0]).value(QStringLiteral("QV_FILE")), exe);
    EXPECT_EQ(std::get<2>(runner->ran[1]).value(QStringLiteral("QV_FILE")), setup);
    EXPECT_EQ(std::get<1>(runner->ran[0]).last(), WindowsUpdateApplier::signatureCommand());
    ASSERT_EQ(runner->started.size(), 1u);
    const auto& [program, args, env] = runner->started.front();
    EXPECT_EQ(program, QStringLiteral("powershell.exe"));
    EXPECT_EQ(args, (QStringList{QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-WindowStyle"),
                                 QStringLiteral("Hidden"), QStringLiteral("-Command"), WindowsUpdateApplier::relaunchCommand()}));
    EXPECT_EQ(env.value(QStringLiteral("QV_PID")), QStringLiteral("77"));
    EXPECT_EQ(env.value(QStringLiteral("QV_SETUP")), setup);
    // The lookup gives no program folder, so the scope is the current user. The log goes beside
    // the setup file, and its path is quoted because the arguments form a single text.
    EXPECT_EQ(env.value(QStringLiteral("QV_ARGS")),
              QStringLiteral("/VERYSILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS /RELAUNCH=1 /CURRENTUSER "
                             "/LOG=\"C:\\Temp\\quillmere-update-abc\\install.log\""));
}

TEST(WindowsApplierTest, RefusalsAndStartFailures)
{
    auto runner = std::make_shared<ScriptedRunner>();
    WindowsUpdateApplier applier(runner, QStringLiteral("C:\\Q\\q.exe"), [](const QString&) { return QString(); }, 7);
    // The applier is used for each case; only the runner's answers change between calls.
    const auto failureOf = [&]() -> std::optional<UpdateInstallException> {
        try {
            waitForTask(applier.apply(QStringLiteral("C:\\T\\s.exe"), ReleaseInfo{}));
        } catch (const UpdateInstallException& error) {
            return error;
        }
        return std::nullopt;
    };
    // PowerShell fails: both read "UnknownError", and the package is refused with it.
    runner->signatureOf = [](const QString&) { return ProcessOutcome{1, {}, QStringLiteral("boom")}; };
    auto failure = failureOf();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->failure(), UpdateFailure::authenticode);
    // The detail carries the package's status, so the message says why it was refused.
    EXPECT_EQ(failure->detail(), QStringLiteral("UnknownError"));
    EXPECT_EQ(failure->describe(), QStringLiteral("UpdateInstallException(authenticode: UnknownError)"));

    // The running program is signed and the package is not, which the table above refuses.
    runner->signatureOf = [](const QString& file) {
        return ProcessOutcome{0, file.endsWith(QLatin1String("q.exe")) ? QStringLiteral("Valid\nCN=S") : QStringLiteral("NotSigned\n"), {}};
    };
    EXPECT_EQ(failureOf()->detail(), QStringLiteral("NotSigned"));

    // Both files are unsigned, which is accepted, so the call gets past the signatures and reaches
    // the start that fails.
    runner->signatureOf = [](const QString&) { return ProcessOutcome{0, QStringLiteral("NotSigned"), {}}; };
    runner->failDetached = true;
    EXPECT_EQ(failureOf()->failure(), UpdateFailure::launch);

    // PowerShell that cannot start at all is not caught by the signature reading.
    runner->signatureOf = nullptr;
    EXPECT_THROW(waitForTask(applier.apply(QStringLiteral("C:\\T\\s.exe"), ReleaseInfo{})), std::runtime_error);
    // This succeeds although the runner would now throw, so canApply() does not ask PowerShell.
    EXPECT_TRUE(waitForTask(applier.canApply()));
}

} // namespace
} // namespace qm::test
