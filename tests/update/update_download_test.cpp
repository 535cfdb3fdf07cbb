// The signed download against the fake account server over HTTPS (a CA of the test, trusted,
// with certificate checks on), with a key pair made here.

#include "update/update_download.h"

#include "support/fake_account_server.h"
#include "support/test_certificates.h"
#include "support/wait.h"
#include "support/wait_task.h"

#include <QCryptographicHash>
#include <QDir>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <sodium.h>

#include <gtest/gtest.h>

namespace qm::test {
namespace {

using namespace qm::selfupdate;

using namespace std::chrono_literals;

// A release key pair and the signature of a manifest.
struct SigningKey {
    // Both arrays have the sizes libsodium defines for signing keys, because crypto_sign_keypair
    // fills them completely and takes no length.
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    SigningKey()
    {
        // sodium_init returns 0 the first time, 1 when the library is already initialised and a
        // negative value on failure. Accepting 0 and above lets a test make a second key pair in
        // the same process. It has to run before the key pair is drawn.
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(publicKey, secretKey);
    }
    QString publicBase64() const
    {
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(publicKey), sizeof publicKey).toBase64());
    }
    // Signs the UTF-8 bytes of the manifest and returns the detached signature as base64, the form
    // stored in edSignature. A single different byte in the manifest, even a blank, makes the
    // signature fail.
    QString sign(const QString& manifest) const
    {
        const QByteArray bytes = manifest.toUtf8();
        unsigned char signature[crypto_sign_BYTES];
        // The length output is nullptr because a detached signature has the fixed size
        // crypto_sign_BYTES. The named `bytes` keeps the converted text alive while its pointer is
        // in use.
        crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(bytes.constData()),
                             static_cast<unsigned long long>(bytes.size()), secretKey);
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(signature), sizeof signature).toBase64());
    }
};

// Applies nothing; remembers what it was given.
class RecordingApplier final : public UpdateApplier {
public:
    // The answer of canApply. Setting it to false makes an install end with notWritable.
    bool writable = true;
    // Stays empty until apply runs, so an empty value shows that an install stopped before the
    // applier.
    QString applied;
    QCoro::Task<bool> canApply() override { co_return writable; }
    QCoro::Task<> apply(QString packagePath, ReleaseInfo release) override
    {
        Q_UNUSED(release);
        applied = packagePath;
        co_return;
    }
};

// Googletest builds a new object for each test, so the request list, the folder and the key pair
// start fresh. Only the CA is shared by the tests of a suite.
class UpdateDownloadTest : public ::testing::Test {
protected:
    // Runs before the first fixture object exists. That order matters because the member `server`
    // is built from SuiteTestCa::server().
    static void SetUpTestSuite() { SuiteTestCa::setUp(); }
    static void TearDownTestSuite() { SuiteTestCa::tearDown(); }

    // A release of `payload` served under `name`, signed over the manifest of what it announces.
    ReleaseInfo release(const QByteArray& payload, const QString& name = QStringLiteral("quillmere-1.4.0.tar.gz"))
    {
        // Putting another payload under the same name later changes what is served but not what
        // the release announces. The tests use this to make the two disagree.
        server.putDownload(name, {payload, 0, true});
        ReleaseInfo r;
        r.version = QStringLiteral("1.4.0");
        r.build = 140;
        r.url = server.downloadUrl(name);
        r.sha256 = QString::fromLatin1(QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex());
        r.size = payload.size();
        // Signing comes last because the manifest covers the build, hash, size and version set
        // above. The URL is not among the signed values, so pointing a release elsewhere leaves
        // its signature valid.
        resign(r);
        return r;
    }
    // Dereferences sha256 and size, so both must be set. A test that changes a signed field calls
    // this to stay valid, or leaves it out to get a signature that no longer fits.
    void resign(ReleaseInfo& r) const
    {
        r.edSignature = key.sign(updateManifest(QStringLiteral("linux"), r.build, *r.sha256, *r.size, r.version));
    }
    // The platform has to be the same "linux" that resign() signs, and the key has to be the
    // public half of `key`. Otherwise a correct release would fail its signature check.
    UpdateDownloadOptions options(std::chrono::milliseconds stall = 30s) const
    {
        return UpdateDownloadOptions{QStringLiteral("linux"), key.publicBase64(), stall};
    }
    // The failure of a download, or none when it succeeded.
    std::optional<UpdateInstallException> failureOf(const ReleaseInfo& r, std::chrono::milliseconds stall = 30s)
    {
        // Only UpdateInstallException becomes a result; any other exception leaves the helper and
        // fails the test. On success the path of the saved file goes to lastFile.
        try {
            lastFile = waitForTask(downloadVerifiedUpdate(http, folder.path(), [](qint64, qint64) {}, options(stall), r));
        } catch (const UpdateInstallException& error) {
            return error;
        }
        return std::nullopt;
    }
    // Hidden files are listed too, so a leftover temporary file with a leading dot would also be
    // noticed.
    QStringList leftInFolder() const { return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden); }
    // Counts by path prefix, whatever the answer was, so a request that ended in 404 counts as
    // well.
    int downloadsRequested() const
    {
        int n = 0;
        for (const auto& request : server.requests()) {
            n += request.path.startsWith(QLatin1String("/downloads/")) ? 1 : 0;
        }
        return n;
    }

    // Members are built in the order of declaration, and those of this class before those of a
    // derived fixture. The installer fixture relies on this when it uses http, folder and key in
    // its own initialisers.
    FakeAccountServer server{SuiteTestCa::server()};
    std::shared_ptr<QNetworkAccessManager> http = std::make_shared<QNetworkAccessManager>();
    QTemporaryDir folder;
    SigningKey key;
    QString lastFile;
};

// The expected text is compared exactly because it is what gets signed. The hash is lower-cased
// (AB12 becomes ab12), the blank before 1.4.0 is kept, a missing build is written as 0 and the
// last line also ends with a newline.
TEST(UpdateManifestTest, IsSixLinesWithBuildZeroWhenAbsent)
{
    EXPECT_EQ(updateManifest(QStringLiteral("linux"), std::nullopt, QStringLiteral("AB12"), 1000, QStringLiteral(" 1.4.0")),
              QStringLiteral("quillmere-update-v1\nplatform=linux\nversion= 1.4.0\nbuild=0\nsha256=ab12\nsize=1000\n"));
}

// The name is the last path segment after percent-decoding, with unsuitable characters replaced
// one by one: in "a;b$(c).tgz" the characters ; $ ( and ) each become an underscore, giving
// "a_b__c_.tgz". An empty segment, a URL without a path and ".." fall back to "quillmere-update",
// so the name cannot point outside the folder.
TEST(UpdateManifestTest, FileNamesAreMadeSafe)
{
    const struct {
        const char* url;
        const char* name;
    } cases[] = {
        {"https://h/d/quillmere-1.4.0.tar.gz", "quillmere-1.4.0.tar.gz"},
        {"https://h/d/", "quillmere-update"},
        {"https://h", "quillmere-update"},
        {"https://h/d/my%20update%20file.tgz", "my_update_file.tgz"},
        {"https://h/d/..", "quillmere-update"},
        {"https://h/d/a;b$(c).tgz", "a_b__c_.tgz"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(updateFileName(QString::fromLatin1(c.url)), QString::fromLatin1(c.name)) << c.url;
    }
}

TEST_F(UpdateDownloadTest, AVerifiedPackageIsSavedWhole)
{
    const QByteArray payload(5000, 'q');
    std::vector<std::pair<qint64, qint64>> progress;
    const QString file = waitForTask(downloadVerifiedUpdate(
        http, folder.path(), [&](qint64 got, qint64 of) { progress.emplace_back(got, of); }, options(), release(payload)));
    EXPECT_EQ(QFileInfo(file).fileName(), QStringLiteral("quillmere-1.4.0.tar.gz"));
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), payload);
    // Only the two ends are fixed: a first report of 0 of 5000 and a last one of 5000 of 5000. How
    // many reports lie between them depends on how the data arrives.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), std::make_pair(qint64(0), qint64(5000)));
    EXPECT_EQ(progress.back(), std::make_pair(qint64(5000), qint64(5000)));
}

// Each variant keeps the signature of `good` and changes one signed value, or damages the
// signature itself. The hash of 64 zeros is well formed, and 63 bytes is one short of an Ed25519
// signature. The blank after 1.4.0 shows that the version is not trimmed before the check.
TEST_F(UpdateDownloadTest, ATamperedManifestFailsBeforeAnyRequest)
{
    const ReleaseInfo good = release(QByteArray(100, 'x'));
    ReleaseInfo otherSize = good;
    otherSize.size = 101;
    ReleaseInfo otherHash = good;
    otherHash.sha256 = QString(64, QLatin1Char('0'));
    ReleaseInfo otherBuild = good;
    otherBuild.build = 141;
    ReleaseInfo otherVersion = good;
    otherVersion.version = QStringLiteral("1.4.0 ");
    ReleaseInfo badBase64 = good;
    badBase64.edSignature = QStringLiteral("!!!");
    ReleaseInfo shortSignature = good;
    shortSignature.edSignature = QString::fromLatin1(QByteArray(63, 'a').toBase64());
    for (const ReleaseInfo* r : {&otherSize, &otherHash, &otherBuild, &otherVersion, &badBase64, &shortSignature}) {
        const auto failure = failureOf(*r);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->failure(), UpdateFailure::signature);
    }
    // No request and an empty folder show that the signature is checked before the network or the
    // disk is touched.
    EXPECT_EQ(downloadsRequested(), 0);
    EXPECT_TRUE(leftInFolder().isEmpty());

    // Another key.
    SigningKey other;
    // This signature is well formed and covers the right manifest, but it comes from a key pair
    // other than the one whose public key is in options().
    ReleaseInfo foreign = good;
    foreign.edSignature = other.sign(updateManifest(QStringLiteral("linux"), good.build, *good.sha256, *good.size, good.version));
    EXPECT_EQ(failureOf(foreign)->failure(), UpdateFailure::signature);
}

TEST_F(UpdateDownloadTest, WrongSizeOrHashLeavesNothingBehind)
{
    // Signed over what the release announces; the server sends something else.
    const QByteArray payload(1000, 'p');
    struct Case {
        const char* name;
        QByteArray served;
        bool announceLength;
        const char* detail;
    };
    // The release announces 1000 bytes. The cases serve 1004 bytes with a length, 71000 bytes
    // without one, 999 bytes, and 1000 bytes of another letter. Without an announced length, the
    // excess can only show while the data arrives.
    const Case cases[] = {
        {"longer", payload + "tail", true, "larger than announced"},
        {"longer-unannounced", payload + QByteArray(70000, 'z'), false, "larger than announced"},
        {"shorter", payload.left(999), true, ""},
        {"other-bytes", QByteArray(1000, 'P'), true, ""},
    };
    for (const auto& c : cases) {
        ReleaseInfo r = release(payload, QString::fromLatin1(c.name));
        // Has to follow release(), which puts the matching payload under the same name.
        server.putDownload(QString::fromLatin1(c.name), {c.served, 0, c.announceLength});
        const auto failure = failureOf(r);
        ASSERT_TRUE(failure) << c.name;
        EXPECT_EQ(failure->failure(), UpdateFailure::checksum) << c.name;
        EXPECT_EQ(failure->detail(), QString::fromLatin1(c.detail)) << c.name;
        EXPECT_TRUE(leftInFolder().isEmpty()) << c.name;
    }
}

TEST_F(UpdateDownloadTest, TransferFailuresAreDownloadFailures)
{
    // The signature is valid, so the check passes and the failure comes from the server's 404
    // answer.
    ReleaseInfo missing = release(QByteArray(10, 'm'), QStringLiteral("gone"));
    missing.url = server.downloadUrl(QStringLiteral("never-put"));
    resign(missing);
    auto failure = failureOf(missing);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->failure(), UpdateFailure::download);
    EXPECT_EQ(failure->detail(), QStringLiteral("HTTP 404"));

    const ReleaseInfo stalled = release(QByteArray(200, 's'), QStringLiteral("stalled"));
    server.inject(QStringLiteral("/downloads/stalled"), FakeAccountFault::stalledBody());
    // With a limit of 300 ms instead of the default 30 s, the stalled body ends the test quickly.
    failure = failureOf(stalled, 300ms);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->failure(), UpdateFailure::download);
    EXPECT_TRUE(leftInFolder().isEmpty());

    // The signature still fits, yet a plain http address is refused as incomplete. A connection
    // attempt would have ended as a download failure instead.
    ReleaseInfo plain = release(QByteArray(10, 'h'));
    plain.url = QStringLiteral("http://127.0.0.1:1/x");
    EXPECT_EQ(failureOf(plain)->failure(), UpdateFailure::incomplete);
    ReleaseInfo unsigned_ = release(QByteArray(10, 'h'));
    unsigned_.edSignature.reset();
    EXPECT_EQ(failureOf(unsigned_)->failure(), UpdateFailure::incomplete);
    // The two requests are those for never-put and stalled; the releases refused as incomplete add
    // none.
    EXPECT_EQ(downloadsRequested(), 2);
}

class UpdateInstallerTest : public UpdateDownloadTest {
protected:
    std::shared_ptr<RecordingApplier> applier = std::make_shared<RecordingApplier>();
    // Built after the applier and the base members it takes. The folder function returns the
    // test's own folder, and options() sets no running version.
    VerifiedUpdateInstaller installer{UpdateInstallMode::linuxArchive, applier, http, options(),
                                      [this](const ReleaseInfo&) { return folder.path(); }};
};

TEST_F(UpdateInstallerTest, ProgressChangesTheStateOncePerPercent)
{
    const ReleaseInfo r = release(QByteArray(1000, 'a'), QStringLiteral("slow"));
    server.putDownload(QStringLiteral("slow"), {QByteArray(1000, 'a'), 1, true});
    std::vector<UpdateInstallState> states;
    auto watching = installer.state().subscribe([&](const UpdateInstallState& s) { states.push_back(s); });
    EXPECT_TRUE(waitForTask(installer.install(r)));
    int downloading = 0;
    for (const auto& s : states) {
        downloading += s.phase == UpdateInstallPhase::downloading ? 1 : 0;
    }
    // With 1000 bytes one percent is 10 bytes, so smaller steps must not add states of their own.
    EXPECT_LE(downloading, 101); // 0 % to 100 %, one change each
    EXPECT_EQ(states.back().phase, UpdateInstallPhase::ready);
    EXPECT_EQ(states.back().version, QStringLiteral("1.4.0"));
    // The state just before ready has to be verifying.
    EXPECT_EQ(states[states.size() - 2].phase, UpdateInstallPhase::verifying);
    EXPECT_EQ(applier->applied, QDir(folder.path()).filePath(QStringLiteral("slow")));
}

TEST_F(UpdateInstallerTest, ASecondInstallIsRefusedWhileTheFirstRuns)
{
    const ReleaseInfo r = release(QByteArray(300000, 'b'));
    // The task is kept without waiting for it. The state is already downloading when install
    // returns, which is what lets the next call be refused.
    auto first = installer.install(r);
    EXPECT_EQ(installer.state().value().phase, UpdateInstallPhase::downloading);
    EXPECT_FALSE(waitForTask(installer.install(r)));
    // A reset during a run changes nothing. After the first install has finished, the same call
    // brings back the default state.
    installer.reset();
    EXPECT_EQ(installer.state().value().phase, UpdateInstallPhase::downloading);
    EXPECT_TRUE(waitForTask(std::move(first)));
    installer.reset();
    EXPECT_EQ(installer.state().value(), UpdateInstallState{});
}

TEST_F(UpdateInstallerTest, FailuresCarryTheReleaseVersion)
{
    ReleaseInfo tampered = release(QByteArray(50, 'c'));
    // The signature covers size 50. The install fails before the download begins, so both byte
    // counts in the expected state are 0 while the version is still filled in.
    tampered.size = 51;
    EXPECT_FALSE(waitForTask(installer.install(tampered)));
    EXPECT_EQ(installer.state().value(),
              (UpdateInstallState{UpdateInstallPhase::failed, 0, 0, UpdateFailure::signature, QStringLiteral("1.4.0")}));

    ReleaseInfo noUrl = release(QByteArray(50, 'c'));
    noUrl.url.reset();
    // installable() answers false for a release without a URL, and install() makes the same check
    // itself instead of relying on the caller.
    EXPECT_FALSE(installer.installable(noUrl));
    EXPECT_FALSE(waitForTask(installer.install(noUrl)));
    EXPECT_EQ(installer.state().value().failure, UpdateFailure::incomplete);

    applier->writable = false;
    EXPECT_FALSE(waitForTask(installer.install(release(QByteArray(50, 'c')))));
    EXPECT_EQ(installer.state().value().failure, UpdateFailure::notWritable);
    // Still zero after the unwritable case, so canApply is asked before anything is fetched.
    EXPECT_EQ(downloadsRequested(), 0);

    VerifiedUpdateInstaller noMode{UpdateInstallMode::none, applier, http, options()};
    EXPECT_FALSE(noMode.installable(release(QByteArray(50, 'c'))));
}

TEST_F(UpdateInstallerTest, OnlyANewerSignedReleaseGetsAFolderAndIsInstalled)
{
    // Counts calls of the folder function, to show that a folder is made only for a release that
    // has passed the checks.
    int folders = 0;
    UpdateDownloadOptions running = options();
    running.runningVersion = QStringLiteral("1.3.0");
    VerifiedUpdateInstaller counted{UpdateInstallMode::linuxArchive, applier, http, running, [&](const ReleaseInfo&) {
                                        ++folders;
                                        return folder.path();
                                    }};
    // The version is changed after release() has signed, so the release needs a new signature.
    // Without it these cases would fail for the signature and not for the version.
    const auto signedAs = [&](const QString& version) {
        ReleaseInfo r = release(QByteArray(40, 'v'));
        r.version = version;
        resign(r);
        return r;
    };
    // Its size is changed after signing. installable() still offers it, since it does not check
    // the signature; install() then refuses it.
    ReleaseInfo forged = signedAs(QStringLiteral("1.4.0"));
    forged.size = 41;
    struct Case {
        const char* why;
        ReleaseInfo release;
        bool offered;
        UpdateFailure failure;
    };
    const std::vector<Case> cases{
        {"an older signed release", signedAs(QStringLiteral("1.0.0")), false, UpdateFailure::incomplete},
        {"the running version again", signedAs(QStringLiteral("1.3.0")), false, UpdateFailure::incomplete},
        {"a build suffix of the running version", signedAs(QStringLiteral("1.3.0+7")), false, UpdateFailure::incomplete},
        {"a newer release whose signature fails", forged, true, UpdateFailure::signature},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(counted.installable(c.release), c.offered);
        EXPECT_FALSE(waitForTask(counted.install(c.release)));
        EXPECT_EQ(counted.state().value().failure, std::optional<UpdateFailure>(c.failure));
        EXPECT_EQ(folders, 0);
        EXPECT_EQ(downloadsRequested(), 0);
        EXPECT_TRUE(applier->applied.isEmpty());
    }
    // One patch step above the running 1.3.0 is enough. This is the first install here to ask for
    // a folder and to send a request.
    EXPECT_TRUE(waitForTask(counted.install(signedAs(QStringLiteral("1.3.1")))));
    EXPECT_EQ(folders, 1);
    EXPECT_EQ(downloadsRequested(), 1);
}

TEST(UpdatePrivateFolderTest, IsOwnerOnlyAndNew)
{
    const QString a = makePrivateDownloadFolder();
    const QString b = makePrivateDownloadFolder();
    EXPECT_NE(a, b);
    // Masks the six group and other bits and expects all of them clear; the owner's bits are not
    // compared.
    EXPECT_EQ(QFileInfo(a).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                             QFileDevice::WriteOther | QFileDevice::ExeGroup | QFileDevice::ExeOther),
              QFileDevice::Permissions{});
    QDir(a).removeRecursively();
    QDir(b).removeRecursively();
}

} // namespace
} // namespace qm::test
