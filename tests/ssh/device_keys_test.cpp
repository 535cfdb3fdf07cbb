#include "ssh/device_keys.h"

#include "support/memory_vault.h"
#include "vault/vault_ids.h"
#include "support/sshd_server.h"
#include "support/wait.h"
#include "support/wait_task.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class DeviceKeysTest : public ::testing::Test {
protected:
    std::unique_ptr<DeviceKeyKeeper> makeKeeper(const QString& name = QStringLiteral("Work Laptop"))
    {
        return std::make_unique<DeviceKeyKeeper>(vault, vault, [this] { return deviceId; }, name, account);
    }

    test::MemoryVault vault;
    Observable<AccountStatus> account{AccountStatus::signedOut};
    std::optional<QString> deviceId = QStringLiteral("dev-1");
};

} // namespace

TEST(DeviceKeyLinesTest, CommentNormalisesTheDeviceName)
{
    struct Case {
        QString name;
        QString expected;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("Work Laptop"), QStringLiteral("@quillmere Work-Laptop dev-1")},
        {QStringLiteral("Work  \tLaptop"), QStringLiteral("@quillmere Work-Laptop dev-1")},
        {QStringLiteral("  padded\n"), QStringLiteral("@quillmere padded dev-1")},
        {QStringLiteral("a\x01\x7f" "b"), QStringLiteral("@quillmere a-b dev-1")},
        {QStringLiteral("--dashes--"), QStringLiteral("@quillmere dashes dev-1")},
        {QStringLiteral(" \t "), QStringLiteral("@quillmere device dev-1")},
        {QString(), QStringLiteral("@quillmere device dev-1")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeviceKeyLines::comment(c.name, QStringLiteral("dev-1")), c.expected) << c.name.toStdString();
    }
}

TEST_F(DeviceKeysTest, EnsureMakesPublishesAndSharesOneKey)
{
    auto keeper = makeKeeper();
    int changes = 0;
    auto sub = keeper->addListener([&] { ++changes; });

    // Two callers at once share one run and one key.
    auto first = keeper->ensure();
    auto second = keeper->ensure();
    const auto a = test::waitForTask(std::move(first));
    const auto b = test::waitForTask(std::move(second));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->privateKey, b->privateKey);
    EXPECT_EQ(vault.deviceKeyWrites(), 1);
    EXPECT_EQ(changes, 1);

    EXPECT_EQ(a->id, QStringLiteral("device-key:dev-1"));
    EXPECT_EQ(a->label, QStringLiteral("Quillmere Work Laptop"));
    EXPECT_EQ(a->algorithm, SshKeyAlgorithm::ed25519);
    EXPECT_EQ(a->comment, QStringLiteral("@quillmere Work-Laptop dev-1"));
    EXPECT_EQ(a->createdOnDevice, QStringLiteral("Work Laptop"));
    EXPECT_FALSE(a->passphrase);
    EXPECT_TRUE(a->publicKey.startsWith(QStringLiteral("ssh-ed25519 ")));
    EXPECT_TRUE(a->publicKey.endsWith(QStringLiteral(" @quillmere Work-Laptop dev-1")));
    EXPECT_TRUE(a->privateKey.startsWith(QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----")));
    EXPECT_EQ(a->fingerprintSha256, test::SshdServer::fingerprintOf(a->publicKey));

    const Json& record = vault.deviceKeyRecords().at(QStringLiteral("dev-1"));
    EXPECT_EQ(jsonString(record["public_key"]), a->publicKey);
    EXPECT_EQ(jsonString(record["fingerprint_sha256"]), a->fingerprintSha256);
    EXPECT_TRUE(parseIsoTime(jsonString(record["created_at"])));

    const auto published = keeper->publishedFor(QStringLiteral("dev-1"));
    ASSERT_TRUE(published);
    EXPECT_EQ(published->id, VaultIds::nameBased(VaultIds::idNamespace(), "device-key/dev-1"));
    EXPECT_EQ(published->deviceId, QStringLiteral("dev-1"));
    EXPECT_EQ(published->deviceName, QStringLiteral("Work Laptop"));
    EXPECT_EQ(published->publicKey, a->publicKey);
    EXPECT_EQ(published->fingerprintSha256, a->fingerprintSha256);
    EXPECT_EQ(keeper->current()->publicKey, a->publicKey);

    // A second ensure reuses everything: nothing new is generated or written.
    const int writes = vault.writes();
    EXPECT_EQ(test::waitForTask(keeper->ensure())->publicKey, a->publicKey);
    EXPECT_EQ(vault.deviceKeyWrites(), 1);
    EXPECT_EQ(vault.writes(), writes);
}

TEST_F(DeviceKeysTest, RepublishesWithoutRegenerating)
{
    auto keeper = makeKeeper();
    const auto original = test::waitForTask(keeper->ensure());
    ASSERT_TRUE(original);

    // Deleted on another device: published again with the same key.
    test::waitForTask(vault.remove(VaultIds::deviceKey(QStringLiteral("dev-1"))));
    EXPECT_FALSE(keeper->publishedFor(QStringLiteral("dev-1")));
    test::waitForTask(keeper->ensure());
    ASSERT_TRUE(keeper->publishedFor(QStringLiteral("dev-1")));
    EXPECT_EQ(keeper->publishedFor(QStringLiteral("dev-1"))->publicKey, original->publicKey);

    // Renamed device: the item follows the name, the key stays (its comment is the old one).
    auto renamed = makeKeeper(QStringLiteral("Desk"));
    const auto again = test::waitForTask(renamed->ensure());
    EXPECT_EQ(again->privateKey, original->privateKey);
    EXPECT_EQ(again->label, QStringLiteral("Quillmere Desk"));
    EXPECT_EQ(keeper->publishedFor(QStringLiteral("dev-1"))->deviceName, QStringLiteral("Desk"));
    EXPECT_EQ(vault.deviceKeyWrites(), 1);
}

TEST_F(DeviceKeysTest, NothingWithoutDeviceIdOrUnlockedVault)
{
    auto keeper = makeKeeper();
    deviceId = QString();
    EXPECT_FALSE(keeper->deviceId());
    EXPECT_FALSE(test::waitForTask(keeper->ensure()));
    deviceId.reset();
    EXPECT_FALSE(test::waitForTask(keeper->ensure()));

    deviceId = QStringLiteral("dev-1");
    vault.setStatus(VaultStatus::locked);
    EXPECT_FALSE(test::waitForTask(keeper->ensure()));
    EXPECT_FALSE(keeper->publishedFor(QStringLiteral("dev-1")));
    EXPECT_EQ(vault.deviceKeyWrites(), 0);
}

TEST_F(DeviceKeysTest, FollowsVaultAndAccount)
{
    vault.setStatus(VaultStatus::locked);
    auto keeper = makeKeeper();
    int changes = 0;
    auto sub = keeper->addListener([&] { ++changes; });

    // Unlocked and signed in: the key is made in the background.
    account.set(AccountStatus::signedIn);
    vault.setStatus(VaultStatus::unlocked);
    ASSERT_TRUE(test::waitUntil([&] { return keeper->current().has_value(); }, 5000));
    const QString publicKey = keeper->current()->publicKey;
    EXPECT_EQ(changes, 1);

    // Signing out keeps it; locking drops it.
    account.set(AccountStatus::signedOut);
    EXPECT_TRUE(keeper->current());
    vault.setStatus(VaultStatus::locked);
    EXPECT_FALSE(keeper->current());
    EXPECT_EQ(changes, 2);

    // The next unlock with an account brings back the same key from its record.
    account.set(AccountStatus::signedIn);
    vault.setStatus(VaultStatus::unlocked);
    ASSERT_TRUE(test::waitUntil([&] { return keeper->current().has_value(); }, 5000));
    EXPECT_EQ(keeper->current()->publicKey, publicKey);
    EXPECT_EQ(vault.deviceKeyWrites(), 1);
}

TEST_F(DeviceKeysTest, LogsIntoAnOpenSshServer)
{
    test::SshdServer sshd;
    ASSERT_TRUE(sshd.start()) << sshd.errorText().toStdString();
    auto keeper = makeKeeper();
    const auto key = test::waitForTask(keeper->ensure());
    ASSERT_TRUE(key);
    sshd.addAuthorizedKey(key->publicKey);

    QTemporaryDir dir;
    const QString keyPath = dir.filePath(QStringLiteral("device_key"));
    QFile file(keyPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(key->privateKey.toUtf8());
    file.close();

    // Log in over the sftp subsystem: it runs inside sshd, so no login shell (and none of its
    // start-up files) is involved, only the key.
    QStringList args = sshd.sshArgs(QString());
    args.removeLast(); // command
    const QString host = args.takeLast();
    const auto user = args.indexOf(QStringLiteral("-l"));
    ASSERT_GE(user, 0);
    const QString userName = args[user + 1];
    args.remove(user, 2);
    args[args.indexOf(QStringLiteral("-p"))] = QStringLiteral("-P");
    args[args.indexOf(QStringLiteral("-i")) + 1] = keyPath;
    args << QStringLiteral("-b") << QStringLiteral("-") << userName + QLatin1Char('@') + host;
    QProcess sftp;
    sftp.start(QStringLiteral("sftp"), args);
    sftp.write("pwd\n");
    sftp.closeWriteChannel();
    ASSERT_TRUE(sftp.waitForFinished(30000));
    EXPECT_EQ(sftp.exitCode(), 0) << sftp.readAllStandardError().toStdString() << sshd.logText().toStdString();
    EXPECT_TRUE(sftp.readAllStandardOutput().contains("Remote working directory"));
}
