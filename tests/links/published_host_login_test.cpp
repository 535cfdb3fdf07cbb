// The published host against a real sshd: the pinned key is the server's, and the line that
// sharing writes into the login user's authorized_keys lets the chosen key log in.

#include "keys/ssh_keychain.h"

#include <QFile>

#include "links/host_publisher.h"
#include "ssh/sys_ssh_transport.h"
#include "support/memory_vault.h"
#include "support/sshd_server.h"
#include "support/wait_task.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace qm::test {
namespace {

using namespace std::chrono_literals;

// This computer as the sshd fixture stands for it: its port, host keys, user and home.
class FixtureShare final : public SysLocalShare {
public:
    explicit FixtureShare(const SshdServer& sshd) : SysLocalShare(deviceOf(sshd)) {}
    QString hostname() const override { return QStringLiteral("box"); }
    QCoro::Task<QStringList> ipv4Addresses() const override { co_return QStringList{QStringLiteral("127.0.0.1")}; }
    QCoro::Task<std::optional<QString>> findExecutable(QString) const override { co_return std::nullopt; }

private:
    static SysLocalDevice deviceOf(const SshdServer& sshd)
    {
        SysLocalDevice::Options options;
        options.port = sshd.port();
        options.home = sshd.homeDir();
        options.username = sshd.user();
        options.hostKeyPaths = QStringList{sshd.dir() + QStringLiteral("/host_ed25519.pub")};
        return SysLocalDevice(options);
    }
};

TEST(PublishedHost, TheSharedKeyLogsInToTheRealServerWithThePinnedHostKey)
{
    SshdServer sshd;
    ASSERT_TRUE(sshd.start()) << sshd.errorText().toStdString();
    MemoryVault vault;
    const SshKeyMaterial pair = waitForTask(SshKeychain::generate(SshKeyAlgorithm::ed25519, QStringLiteral("shared")));
    SshKeyItem key;
    key.id = QStringLiteral("shared-key");
    key.label = QStringLiteral("Shared");
    key.privateKey = pair.privateKey;
    key.publicKey = pair.publicKey;
    vault.put(key);
    Observable<AccountStatus> account{AccountStatus::signedOut};
    LocalHostPublisher::Services services;
    services.facts = std::make_shared<FixtureShare>(sshd);
    services.accountStatus = &account;
    services.deviceId = [] { return std::optional<QString>(); };
    services.deviceName = QStringLiteral("box");
    services.groupLabel = QStringLiteral("My devices");
    services.vault = &vault;
    LocalHostPublisher publisher(std::move(services));

    waitForTask(publisher.authorize(QStringLiteral("shared-key")));
    // Run as root, the login user is another account: the file this process made must be theirs,
    // as it is when the program runs as the user it shares.
    if (::getuid() == 0) {
        const passwd* user = ::getpwnam(sshd.user().toLocal8Bit().constData());
        ASSERT_NE(user, nullptr);
        for (const QString& path : {sshd.homeDir() + QStringLiteral("/.ssh"), sshd.homeDir() + QStringLiteral("/.ssh/authorized_keys")}) {
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), user->pw_uid, user->pw_gid), 0);
        }
    }
    const auto host = vault.byId<HostItem>(publisher.localHostId());
    ASSERT_TRUE(host);
    EXPECT_EQ(host->sshKeyId, QStringLiteral("shared-key"));
    EXPECT_EQ(host->username, sshd.user());
    std::optional<QString> pinned;
    for (const auto& pin : vault.allOf<KnownHostItem>()) {
        if (pin->address == host->address) {
            pinned = pin->fingerprintSha256;
        }
    }
    ASSERT_EQ(pinned, sshd.hostKeyFingerprint());

    // The host's first path on the fixture's port (the published port is 22).
    SysSshConnector connector;
    std::unique_ptr<SshTransport> transport = waitForTask(connector.connect(
        {std::nullopt, {{key.privateKey, std::nullopt}}}, {host->address, sshd.port(), *host->username}, 10s,
        [pinned](QString, QString fingerprint) -> QCoro::Task<bool> { co_return fingerprint == *pinned; }, nullptr, nullptr));
    const SshExecResult result = waitForTask(transport->exec(QStringLiteral("echo published"), std::nullopt, 10s));
    EXPECT_EQ(result.stdoutText, QStringLiteral("published\n"));

    // Revoked: the same key is refused.
    waitForTask(publisher.revoke());
    EXPECT_THROW(waitForTask(connector.connect(
                     {std::nullopt, {{key.privateKey, std::nullopt}}}, {host->address, sshd.port(), *host->username}, 10s,
                     [pinned](QString, QString fingerprint) -> QCoro::Task<bool> { co_return fingerprint == *pinned; },
                     nullptr, nullptr)),
                 SshConnectException);
}

} // namespace
} // namespace qm::test
