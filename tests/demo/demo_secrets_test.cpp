// The demo's fixed secrets stay inside the demo: the sign-in credentials reach no engine target,
// no engine source names the demo's password, codes or switch, and the real vault and account
// service treat the demo's values like any others.
#include "api/account_test_device.h"

#include "core/contracts/exceptions.h"
#include "demo/fake_account.h"
#include "demo/fake_vault.h"

#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

namespace qm {
namespace {

#if defined(QM_DEMO_EMAIL) || defined(QM_DEMO_PASSWORD_SHA256)
#error "the demo sign-in credentials must reach the demo switch alone"
#endif

TEST(DemoSecrets, NoEngineSourceNamesTheDemosSecretsOrItsSwitch)
{
    // Nowhere outside the demo: its fixed password, code and two-factor secret.
    const QStringList secrets{FakeVaultRepository::kMasterPassword, FakeAccountValues::kCode, FakeAccountValues::kTotpSecret};
    // Nowhere in the engine: the sign-in credentials' settings, the switch and the demo's headers.
    // Only the interface switches to the demo (its start-up and sign-in forms).
    const QStringList switches{QStringLiteral("QM_DEMO_"), QStringLiteral("DemoMode"), QStringLiteral("demo/")};
    const QString root = QStringLiteral(QM_SOURCE_DIR);
    int files = 0;
    QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.txt"), QStringLiteral("*.cmake")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(root.size() + 1);
        if (relative.startsWith(QLatin1String("demo/"))) {
            continue;
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        ++files;
        QStringList needles = secrets;
        // The top-level list of targets names the demo folder itself.
        if (!relative.startsWith(QLatin1String("ui/")) && relative != QLatin1String("CMakeLists.txt")) {
            needles += switches;
        }
        for (const QString& needle : needles) {
            EXPECT_FALSE(text.contains(needle)) << relative.toStdString() << " names " << needle.toStdString();
        }
    }
    EXPECT_GT(files, 100) << "the engine's sources were read";
}

class RealServicesTest : public ::testing::Test {
protected:
    test::FakeAccountServer server;
    test::TestDevice device{server, QStringLiteral("desk")};
};

TEST_F(RealServicesTest, TheDemoMasterPasswordOpensNoRealVault)
{
    device.createVault(test::kPassword);
    test::waitForTask(device.vault->lock());
    try {
        test::waitForTask(device.vault->unlock(FakeVaultRepository::kMasterPassword));
        ADD_FAILURE() << "the demo password opened a real vault";
    } catch (const VaultException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("wrong_password"));
    }
    EXPECT_EQ(device.vault->status().value(), VaultStatus::locked);
}

TEST_F(RealServicesTest, TheRealAccountServiceAsksTheServerWhateverTheCredentials)
{
    // A real account under the address the demo uses, with a password of its own.
    const QString demoAddress = FakeAccountValues::kFallbackAccountEmail;
    device.createVault(test::kPassword);
    test::waitForTask(device.account->registerAccount(demoAddress, test::kPassword));
    test::waitForTask(device.account->verifyEmail(server.emailCode(demoAddress)));
    device.settle();
    test::waitForTask(device.account->signOut(false));
    device.settle();
    if (device.vault->status().value() != VaultStatus::unlocked) {
        test::waitForTask(device.vault->unlock(test::kPassword));
    }
    server.clearRequests();

    // The demo's password and code are sent like any others, and the server refuses them.
    EXPECT_ANY_THROW(test::waitForTask(
        device.account->signIn(demoAddress, FakeVaultRepository::kMasterPassword, FakeAccountValues::kCode)));
    EXPECT_GE(server.count("POST", QStringLiteral("/auth/prelogin")), 1);
    EXPECT_EQ(device.account->status().value(), AccountStatus::signedOut);

    test::waitForTask(device.account->signIn(demoAddress, test::kPassword, std::nullopt));
    EXPECT_EQ(device.account->status().value(), AccountStatus::signedIn);
    EXPECT_GE(server.count("POST", QStringLiteral("/auth/login")), 1);
    device.settle();
}

} // namespace
} // namespace qm
