// Entering demo mode from the welcome sign-in form and leaving it by signing the demo account
// out, through the real start-up routine and window.
#include "test_engine.h"

#include "demo/fake_account.h"
#include "demo/fake_vault.h"
#include "platform/memory_preferences.h"
#include "support/settle.h"
#include "support/wait.h"
#include "support/wait_task.h"
#include "ui/app/app.h"
#include "ui/app/boot.h"
#include "ui/app/main_window.h"
#include "ui/kit/fonts.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"
#include "ui/kit/qm.h"
#include "ui/screens/welcome/welcome_screen.h"
#include "ui/state/app_gates.h"
#include "ui/state/demo_mode.h"
#include "ui/state/desktop_ports.h"
#include "ui/state/local_prefs.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"
#include "ui/state/startup_providers.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>

#include <gtest/gtest.h>

namespace qm {
namespace {

using Kind = RootPage::Kind;

class DemoModeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerShippedFonts();
        themeBefore = QmThemeHost::instance().current();
        prefs = std::make_shared<MemoryPreferences>();
        setAppPreferences([store = prefs] { return std::static_pointer_cast<KeyValuePreferences>(store); });
        DemoMode::setCredentials(QStringLiteral("demo@example.org"),
                                 QString::fromLatin1(QCryptographicHash::hash("demo pass", QCryptographicHash::Sha256).toHex()));
        window = std::make_unique<MainWindow>();
        window->resize(1200, 760);
        window->show();
        StartupHooks hooks;
        hooks.realServices = [this]() -> QCoro::Task<EngineServices> {
            ++realBuilds;
            co_return test::programBundleWith(realVault);
        };
        hooks.startView = [this](providers::ProviderContainer& container) {
            ++starts;
            window->showRoot(container);
        };
        startup = std::make_unique<AppStartup>(std::move(hooks));
        test::waitForTask(startup->boot());
    }

    void TearDown() override
    {
        QmToasts::dismiss();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        startup.reset();
        // The demo answers after short waits on its clock: let those the screens started end, or
        // their suspended calls would outlive the test.
        EXPECT_TRUE(test::waitUntil([] { return QtSessionClock::pendingTimers() == 0; }, 5000));
        DemoMode::useBuildCredentials();
        if (themeBefore) {
            QmThemeHost::instance().apply(*themeBefore, false);
        }
    }

    providers::ProviderContainer& container() const { return *startup->container(); }
    AppRoot* root() const { return window->findChild<AppRoot*>(); }

    // Signs in on the welcome form; returns once the form's work has ended.
    void signInOnTheWelcomeForm(const QString& email, const QString& password)
    {
        container().notifier(welcomeChoiceProvider).choose(WelcomeChoice::signIn);
        ASSERT_TRUE(test::waitUntil([&] { return qobject_cast<WelcomeSignInScreen*>(root()->front()) != nullptr; }, 2000));
        auto* form = qobject_cast<WelcomeSignInScreen*>(root()->front());
        window->findChild<QmTextField*>(QStringLiteral("sign-in-email"))->controller()->setText(email);
        window->findChild<QmTextField*>(QStringLiteral("sign-in-password"))->controller()->setText(password);
        test::waitForTask(form->submit());
    }

    std::shared_ptr<FakeVaultRepository> demoVault() const
    {
        return std::dynamic_pointer_cast<FakeVaultRepository>(container().read(vaultProvider));
    }

    // Writes the window at three widths in a light and a dark theme under build/demo_mode_screenshots.
    void shoot(const QString& name)
    {
        const QDir out(QDir::current().filePath(QStringLiteral("demo_mode_screenshots")));
        QDir().mkpath(out.path());
        auto& settings = container().notifier(settingsProvider);
        for (const QString& theme : {QStringLiteral("papier"), QStringLiteral("fjord")}) {
            test::waitForTask(settings.setTheme(theme));
            test::waitUntil([&] { return QmThemeHost::instance().current()->colors->id == theme; }, 2000);
            // Past the blend from the theme before.
            ASSERT_TRUE(test::waitForAnimations(QmThemeHost::instance()));
            for (const int width : {1200, 720, 380}) {
                window->resize(width, 760);
                QCoreApplication::processEvents();
                ASSERT_TRUE(test::waitForAnimations(*window));
                window->grab().save(out.filePath(QStringLiteral("%1-%2-%3.png").arg(name, theme).arg(width)));
            }
        }
        // Back to the default theme: later tests of this process expect it.
        test::waitForTask(settings.setTheme(AppSettings().appThemeId));
        window->resize(1200, 760);
        QCoreApplication::processEvents();
    }

    std::shared_ptr<MemoryPreferences> prefs;
    std::shared_ptr<test::DrivenVault> realVault = std::make_shared<test::DrivenVault>();
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<AppStartup> startup;
    std::shared_ptr<const AppTheme> themeBefore;
    int realBuilds = 0;
    int starts = 0;
};

TEST_F(DemoModeTest, DemoCredentialsRestartOnTheDemoEngineAndSigningOutLeavesIt)
{
    ASSERT_EQ(root()->page(), RootPage{Kind::welcome});
    providers::ProviderContainer* real = &container();

    // The demo address typed in another case and with spaces still is the demo account's.
    signInOnTheWelcomeForm(QStringLiteral("  Demo@Example.ORG "), QStringLiteral("demo pass"));
    ASSERT_NE(&container(), real);
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(prefs->value(QStringLiteral("demo_mode")), std::optional<PrefValue>(PrefValue(true)));
    const auto vault = demoVault();
    ASSERT_NE(vault, nullptr) << "the bundle is the demo engine's";
    EXPECT_EQ(vault->status().value(), VaultStatus::unlocked);
    EXPECT_EQ(vault->allOf<HostItem>().size(), 25u) << "24 demo hosts and this computer";
    EXPECT_EQ(container().read(accountStatusProvider), AccountStatus::signedIn);
    EXPECT_EQ(container().read(accountProvider)->email(), QStringLiteral("demo@example.org"));
    EXPECT_EQ(container().read(connectionLogProvider)->recent().size(), 12);
    EXPECT_FALSE(container().read(updateMenuEnabledProvider)) << "no release checks in the demo";
    EXPECT_EQ(realVault->current(), VaultStatus::uninitialized) << "the real vault is untouched";
    ASSERT_TRUE(test::waitUntil([&] { return root()->page().kind == Kind::shell; }, 3000));
    shoot(QStringLiteral("1-demo-shell"));
    // The vault page with the demo account, answered from memory.
    container().notifier(navProvider).openVault();
    ASSERT_TRUE(test::waitUntil([&] { return window->findChild<QWidget*>(QStringLiteral("account-signed-in")) != nullptr; }, 3000));
    shoot(QStringLiteral("2-demo-vault"));

    // Signing the demo account out removes the flag and restarts once, on the same real engine.
    providers::ProviderContainer* demo = &container();
    test::waitForTask(container().read(accountProvider)->signOut(false));
    ASSERT_TRUE(test::waitUntil([&] { return &container() != demo; }, 3000));
    EXPECT_EQ(starts, 3);
    EXPECT_FALSE(prefs->value(QStringLiteral("demo_mode")).has_value()) << "never stored as false";
    EXPECT_EQ(container().read(vaultProvider), realVault);
    EXPECT_EQ(realBuilds, 1);
    ASSERT_TRUE(test::waitUntil([&] { return root()->page() == RootPage{Kind::welcome}; }, 3000));

    // Entering again gives a fresh demo: what was changed before is gone.
    test::waitForTask(DemoMode::setOn(true));
    test::waitForTask(container().read(appRestartProvider)());
    const auto again = demoVault();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, vault);
    EXPECT_EQ(again->allOf<HostItem>().size(), 25u);
}

TEST_F(DemoModeTest, OtherCredentialsSignInNormallyAndADeletedDemoAccountAlsoLeaves)
{
    // A password with a trailing space is not the demo password: the real account service runs.
    signInOnTheWelcomeForm(QStringLiteral("demo@example.org"), QStringLiteral("demo pass "));
    EXPECT_EQ(starts, 1);
    EXPECT_FALSE(prefs->value(QStringLiteral("demo_mode")).has_value());
    EXPECT_EQ(container().read(vaultProvider), realVault);

    // Deleting the demo account ends the demo as signing out does.
    test::waitForTask(DemoMode::setOn(true));
    test::waitForTask(container().read(appRestartProvider)());
    ASSERT_NE(demoVault(), nullptr);
    providers::ProviderContainer* demo = &container();
    test::waitForTask(container().read(accountProvider)->deleteAccount(FakeVaultRepository::kMasterPassword));
    ASSERT_TRUE(test::waitUntil([&] { return &container() != demo; }, 3000));
    EXPECT_EQ(container().read(vaultProvider), realVault);
    EXPECT_FALSE(prefs->value(QStringLiteral("demo_mode")).has_value());
}

TEST(DemoSwitch, AStoreThatFailsLeavesDemoModeOffAndRefusesToSwitchOn)
{
    setAppPreferences([]() -> std::shared_ptr<KeyValuePreferences> { throw std::runtime_error("store unavailable"); });
    EXPECT_FALSE(test::waitForTask(DemoMode::isOn()));
    EXPECT_THROW(test::waitForTask(DemoMode::setOn(true)), std::runtime_error);
    auto prefs = std::make_shared<MemoryPreferences>();
    setAppPreferences([prefs] { return std::static_pointer_cast<KeyValuePreferences>(prefs); });
    EXPECT_FALSE(test::waitForTask(DemoMode::isOn()));
    test::waitForTask(DemoMode::setOn(true));
    EXPECT_TRUE(test::waitForTask(DemoMode::isOn()));
    test::waitForTask(DemoMode::setOn(false));
    EXPECT_FALSE(prefs->value(QStringLiteral("demo_mode")).has_value());
}

} // namespace
} // namespace qm
