/*
 * Runs the account service and the local vault over the operating system's keyring, once with one
 * available and once without, and checks what a restart brings back. Each test body is split by
 * inKeyringChild(): outside the child it only launches it and returns, inside it does the checks.
 * KeyringInstall holds one set of services, and calling its start() again plays the restart, with
 * the same server, folder and keyring object underneath.
 */
#include "api_test_support.h"

#include "api/account_service_impl.h"
#include "platform/keychain_secure_storage.h"
#include "platform/local_authentication.h"
#include "support/keyring_child.h"
#include "vault/local_vault.h"

#include <QTemporaryDir>

namespace qm::test {
namespace {

const QString kEmail = QStringLiteral("ada@example.org");
const QString kPassword = QStringLiteral("correct horse battery staple");
// The fake server's tokens, as a pattern that must never match a file under the home.
const QString kTokenPattern = QStringLiteral("t-[0-9a-f]\\{32\\}");

// What the engine builds at start-up for the account, over the operating system's keyring.
struct KeyringInstall {
    KeyringInstall(FakeAccountServer& server, const QString& folder) : server(server), folder(folder) {}

    // Serves both as the first start and as a restart. The vault, state store, client and account
    // are built anew, so what the account still knows afterwards came from outside those objects.
    // The vault is initialised first because the account is handed it.
    void start()
    {
        // A sign-in starts a sync by itself, so runs of the old account may still be going; they
        // must end before it is destroyed.
        if (account) {
            waitForTask(account->syncRuns().runsFinished());
        }
        account.reset();
        auto quickUnlock = std::make_shared<SecureQuickUnlockStore>(keyring, std::make_shared<FakeLocalAuthentication>());
        vault = std::make_shared<LocalVault>(QStringLiteral("desk"), quickUnlock, QStringLiteral("Unlock"),
                                             std::make_shared<FileVaultStore>(folder));
        waitForTask(vault->init());
        store = std::make_shared<SecureAccountStateStore>(keyring, [this](const QString& line) { debugLines << line; });
        auto client = std::make_shared<ApiClient>(server.baseUrl().toString(), http, QStringLiteral("en"), store);
        account = std::make_shared<AccountServiceImpl>(client, DeviceInfo{QStringLiteral("desk"), QStringLiteral("linux")},
                                                       QStringLiteral("en"), network, store, StoreChannel::direct, vault);
        waitForTask(account->init());
    }

    void registerAndVerify()
    {
        waitForTask(vault->create(kPassword));
        waitForTask(account->registerAccount(kEmail, kPassword));
        waitForTask(account->verifyEmail(server.emailCode(kEmail)));
    }

    FakeAccountServer& server;
    QString folder;
    std::shared_ptr<SecureStorage> keyring = std::make_shared<KeychainSecureStorage>(QStringLiteral("quillmere-test"));
    std::shared_ptr<QNetworkAccessManager> http = std::make_shared<QNetworkAccessManager>();
    std::shared_ptr<ConnectivityNetworkMonitor> network = std::make_shared<ConnectivityNetworkMonitor>(ConnectivitySource{});
    std::shared_ptr<SecureAccountStateStore> store;
    std::shared_ptr<LocalVault> vault;
    std::shared_ptr<AccountServiceImpl> account;
    QStringList debugLines;

    // Members are destroyed in reverse order, debugLines first, yet the store's callback appends
    // to it, so the sync runs have to end before that.
    ~KeyringInstall()
    {
        if (account) {
            waitForTask(account->syncRuns().runsFinished());
        }
    }
};

TEST(AccountKeyring, TheAccountSurvivesARestartInTheKeyring)
{
    if (!inKeyringChild()) {
        if (!keyringAvailable()) {
            GTEST_SKIP() << "gnome-keyring-daemon or dbus-run-session is not installed";
        }
        runInKeyringChild(true, {kTokenPattern});
        return;
    }
    FakeAccountServer server;
    QTemporaryDir dir;
    KeyringInstall install(server, dir.path());
    install.start();
    install.registerAndVerify();
    ASSERT_EQ(install.account->status().value(), AccountStatus::signedIn);
    const std::optional<QString> deviceId = install.account->deviceId();

    install.start();
    waitForTask(install.vault->unlock(kPassword));
    EXPECT_EQ(install.account->status().value(), AccountStatus::signedIn);
    EXPECT_EQ(install.account->deviceId(), deviceId);
    EXPECT_EQ(install.account->email(), kEmail);
    // start() does not clear debugLines, so an empty list covers both starts and the registration
    // between them.
    EXPECT_TRUE(install.debugLines.isEmpty()) << install.debugLines.join(QLatin1Char('\n')).toStdString();
}

TEST(AccountKeyring, WithoutAKeyringTheAccountLivesInMemoryAndSaysSoOnce)
{
    if (!inKeyringChild()) {
        runInKeyringChild(false, {kTokenPattern});
        return;
    }
    FakeAccountServer server;
    QTemporaryDir dir;
    KeyringInstall install(server, dir.path());
    install.start();
    install.registerAndVerify();
    EXPECT_EQ(install.account->status().value(), AccountStatus::signedIn);
    ASSERT_EQ(install.debugLines.size(), 1);
    EXPECT_TRUE(install.debugLines[0].startsWith(
        QStringLiteral("Quillmere: secure storage unavailable, account state kept in memory (")));
    EXPECT_TRUE(install.store->degraded());
    // The session works for the life of the process.
    EXPECT_EQ(waitForTask(install.store->read())->email, kEmail);

    // A new process remembers nothing of it.
    install.start();
    // The folder and the keyring object are the same as before; only the objects built by start(),
    // among them the store holding the state in memory, were replaced.
    EXPECT_EQ(install.account->status().value(), AccountStatus::signedOut);
}

} // namespace
} // namespace qm::test
