// The account section's sign-in form enters demo mode with the demo credentials and never sends
// them; its registration mode never does.
#include "ui/screens/account/account_section.h"

#include "account_fixture.h"
#include "ui/kit/qm_tabs.h"
#include "ui/screens/vault/vault_screen.h"
#include "ui/state/demo_mode.h"
#include "ui/state/local_prefs.h"
#include "ui/state/startup_providers.h"

#include <QCryptographicHash>

namespace qm {
namespace {

// Hosts the real AccountSection inside a VaultScreen, with the restart replaced by a counter, so
// entering demo mode shows up as restarts going from 0 to 1.
class AccountDemoSignInTest : public test::AccountScreensTest {
protected:
    void SetUp() override
    {
        AccountScreensTest::SetUp();
        // The app-wide preferences share the fixture's memory store, which is where demoFlag()
        // looks for the mark.
        setAppPreferences([store = memory] { return std::static_pointer_cast<KeyValuePreferences>(store); });
        // The password is handed over as the hex text of its SHA-256 hash, the email as plain
        // text.
        DemoMode::setCredentials(QStringLiteral("demo@example.org"),
                                 QString::fromLatin1(QCryptographicHash::hash("demo pass", QCryptographicHash::Sha256).toHex()));
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(services),
            appRestartProvider.overrideWithValue(RestartFunction([this]() -> QCoro::Task<> {
                ++restarts;
                co_return;
            }))});
        VaultScreenParts parts;
        providers::ProviderContainer* ref = container.get();
        parts.accountSection = [this, ref](QWidget* p) {
            // Keeps hold of the section that the screen creates through the factory; the QPointer
            // turns null if the widget is destroyed.
            section = new AccountSection(*ref, p);
            return section;
        };
        place(new VaultScreen(*container, parts, window.get()));
        ASSERT_NE(section.data(), nullptr);
    }
    void TearDown() override
    {
        // The credentials are static and would carry over into later tests if they were not put
        // back.
        DemoMode::useBuildCredentials();
        AccountScreensTest::TearDown();
    }
    void submit(const QString& email, const QString& password)
    {
        type("account-email", email);
        type("account-password", password);
        click("account-submit");
    }
    // A destroyed section counts as not idle. The assertion leaves only this helper, so the test
    // itself runs on after a timeout.
    void waitIdle() { ASSERT_TRUE(test::waitUntil([&] { return section && !section->isBusy(); })); }
    bool demoFlag() const { return memory->value(QStringLiteral("demo_mode")).has_value(); }

    QPointer<AccountSection> section;
    int restarts = 0;
};

TEST_F(AccountDemoSignInTest, OnlyTheSignInModeEntersDemoModeAndSendsNothing)
{
    ASSERT_TRUE(section->isRegisterMode());
    // The right demo credentials, but in registration mode, so only the mode can keep demo mode
    // from starting.
    submit(QStringLiteral("demo@example.org"), QStringLiteral("demo pass"));
    waitIdle();
    EXPECT_EQ(restarts, 0) << "registration never enters demo mode";
    EXPECT_FALSE(demoFlag());

    find<QmSegmented<bool>>("account-mode")->segment(1)->activate();
    ASSERT_FALSE(section->isRegisterMode());
    // Drops the registration's requests, so the count below belongs to this sign-in alone.
    server.clearRequests();
    // The email differs from the stored one only in spaces and case, which are forgiven. The
    // capital D in the password is not.
    submit(QStringLiteral(" Demo@Example.org "), QStringLiteral("Demo pass"));
    waitIdle();
    EXPECT_EQ(restarts, 0) << "the password is compared exactly";
    EXPECT_GE(server.count("POST", QStringLiteral("/auth/prelogin")), 1) << "the normal sign-in ran";

    server.clearRequests();
    // Same email spelling with the exact password: this time it matches.
    submit(QStringLiteral(" Demo@Example.org "), QStringLiteral("demo pass"));
    // The restart replaces the whole interface, this form with it.
    ASSERT_TRUE(test::waitUntil([&] { return restarts == 1; }));
    EXPECT_TRUE(demoFlag());
    EXPECT_TRUE(server.requests().empty()) << "nothing reaches the account server";
    // Demo mode is not a sign-in, so the account's own status stays as it was.
    EXPECT_EQ(account->status().value(), AccountStatus::signedOut);
}

} // namespace
} // namespace qm
