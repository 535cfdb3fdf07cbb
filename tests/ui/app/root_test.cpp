/*
 * Checks which page stands at the root of the window, first as a plain table over chooseRootPage,
 * then by driving a real vault through a shown window, and checks how language and theme reach
 * that window. RootTest composes a provider container over a temporary folder, with the session
 * manager and the account swapped for ones a test can set. Tests change the vault, sessions,
 * account or settings and read the outcome from the root's page, front and cover. Replaced widgets
 * go by deferred delete, so those deletes are flushed by hand where a widget's end matters. The
 * StartupTheme tests need no fixture, but share the process-wide theme host.
 */
#include "test_engine.h"
#include "support/english.h"
#include "support/minimal_services.h"
#include "test_session.h"

#include "l10n/app_locales.h"
#include "support/wait.h"
#include "support/wait_task.h"
#include "ui/app/app.h"
#include "ui/app/app_theme_apply.h"
#include "ui/app/boot.h"
#include "ui/app/main_window.h"
#include "ui/state/providers.h"
#include "ui/app/root_defaults.h"
#include "ui/state/settings_controller.h"
#include "ui/kit/qm.h"
#include "ui/kit/link_status_text.h"
#include "ui/kit/qm_button.h"

#include "ui/kit/fonts.h"

#include <QAccessible>
#include <QFontDatabase>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace qm {
namespace {

using Kind = RootPage::Kind;

// Takes the choice as a plain function of four values, with no window or vault, so that passing
// states such as unlocking can be checked as easily as lasting ones.
TEST(RootPageChoice, FirstPageThatApplies)
{
    struct Case {
        VaultStatus vault;
        bool sessions;
        bool onboarding;
        std::optional<WelcomeChoice> choice;
        RootPage expected;
    };
    // The inputs outrank each other: unlocking with the local choice gives onboarding while the
    // onboarding flag is set, but unlock once it is not, so a leftover welcome choice counts for
    // nothing after that. Flags left out of an expected page take their defaults. The second value
    // is true for the createAccount choice, the third for a shell kept under the cover.
    const Case cases[] = {
        {VaultStatus::uninitialized, false, false, std::nullopt, {Kind::welcome}},
        {VaultStatus::uninitialized, false, false, WelcomeChoice::signIn, {Kind::welcomeSignIn}},
        {VaultStatus::uninitialized, false, false, WelcomeChoice::local, {Kind::onboarding, false}},
        {VaultStatus::uninitialized, false, false, WelcomeChoice::createAccount, {Kind::onboarding, true}},
        // Onboarding keeps its page while it creates (and so unlocks) the vault.
        {VaultStatus::unlocked, false, true, WelcomeChoice::createAccount, {Kind::onboarding, true}},
        {VaultStatus::unlocking, false, true, WelcomeChoice::local, {Kind::onboarding, false}},
        {VaultStatus::locked, false, false, std::nullopt, {Kind::unlock}},
        {VaultStatus::unlocking, false, false, WelcomeChoice::local, {Kind::unlock}},
        {VaultStatus::unlocked, false, false, std::nullopt, {Kind::shell}},
        {VaultStatus::unlocked, true, false, std::nullopt, {Kind::shell}},
        // Running sessions keep the shell, under the unlock cover.
        {VaultStatus::locked, true, false, std::nullopt, {Kind::shell, false, true}},
        {VaultStatus::unlocking, true, false, std::nullopt, {Kind::shell, false, true}},
    };
    for (const auto& c : cases) {
        // EXPECT rather than ASSERT, so one failing row does not hide the rows after it; the
        // message carries the inputs because every row fails at this same line.
        EXPECT_EQ(chooseRootPage(c.vault, c.sessions, c.onboarding, c.choice), c.expected)
            << int(c.vault) << " sessions=" << c.sessions << " onboarding=" << c.onboarding;
    }
}

// A drivable account on the real engine's bundle: the account service is not built yet.
class DrivenAccount : public LocalOnlyAccountService {
public:
    std::optional<QString> accountLocale() const override { return locale; }
    // Empty until a test sets it. Set it before moving status() to signedIn, so that whatever
    // reacts to the sign-in already finds the language.
    std::optional<QString> locale;
};

// The real engine over a temporary data folder, with the root in a shown main window.
class RootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        prefs = std::make_shared<MemoryPreferences>();
        // The getter holds its own reference to the store, so the store stays valid for as long as
        // the getter is installed, even after the fixture is gone. It is installed before the
        // services and the container are built.
        setAppPreferences([store = prefs] { return std::static_pointer_cast<KeyValuePreferences>(store); });
        EnginePlatform platform;
        platform.appSupportFolder = folder.path();
        // The bundle is built by a coroutine, so it is waited for here. The session manager and
        // account below must be replaced after this and before the bundle is handed to the
        // container.
        services = test::waitForTask(realServices(platform));
        sessions = std::make_shared<EmptySessionManager>();
        account = std::make_shared<DrivenAccount>();
        services.sessions = sessions;
        services.account = account;
        container = std::make_unique<providers::ProviderContainer>(
            std::vector<providers::Override>{engineProvider.overrideWithValue(services)});
        window = std::make_unique<MainWindow>();
        window->resize(900, 600);
        window->showRoot(*container);
        window->show();
        QApplication::setActiveWindow(window.get());
        // Qt gives keyboard focus only within the active window, so the focus and Tab checks
        // depend on this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    void TearDown() override
    {
        // The order matters: the window's widgets work on the container, so the window goes first,
        // then whatever was left to deferred deletion, and only then is the container disposed.
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        container->dispose();
    }

    // Looked up on each call rather than kept, because a test may call showRoot again and so put
    // another root in the window.
    AppRoot* root() const { return window->findChild<AppRoot*>(); }
    QWidget* front() const { return root()->front(); }
    // The control of the page in front that is announced as `label` (buttons and choice cards).
    QmInteractive* button(const QString& label) const
    {
        // Searches only the page in front, and compares the whole announced label, so callers pass
        // the same localized string the page uses. The first match wins; the result is null when
        // there is none.
        for (auto* b : front()->findChildren<QmInteractive*>()) {
            if (b->semanticLabel() == label) {
                return b;
            }
        }
        return nullptr;
    }
    std::shared_ptr<VaultRepository> vault() const { return services.vault; }
    const AppLocalizations& en() const { return test::en(); }

    // Declared first and so destroyed last: members go in reverse order, which lets the window,
    // the container and the services end before the folder holding the vault file is removed.
    QTemporaryDir folder;
    std::shared_ptr<MemoryPreferences> prefs;
    EngineServices services;
    // This and the account are the same objects the bundle holds, kept under their concrete types
    // so that tests can change them.
    std::shared_ptr<EmptySessionManager> sessions;
    std::shared_ptr<DrivenAccount> account;
    std::unique_ptr<providers::ProviderContainer> container;
    std::unique_ptr<MainWindow> window;
};

TEST_F(RootTest, WelcomeOnboardingAndUnlockWithTheRealVault)
{
    ASSERT_EQ(vault()->status().value(), VaultStatus::uninitialized);
    ASSERT_NE(front(), nullptr);
    EXPECT_EQ(root()->page(), RootPage{Kind::welcome});

    // The local use: onboarding without the account step.
    auto* local = button(en().welcomeLocal());
    ASSERT_NE(local, nullptr);
    local->activate();
    EXPECT_EQ(root()->page(), (RootPage{Kind::onboarding, false}));
    // A QPointer turns null when its widget is destroyed, so this one shows both that the page is
    // the same widget during creation and that it is really deleted afterwards.
    QPointer<QWidget> onboarding = root()->front();

    // Onboarding creates the vault and keeps its page until it is done.
    container->notifier(onboardingActiveProvider).setActive(true);
    // Onboarding has to be marked active before this call. Creating leaves the vault unlocked, and
    // unlocked without the mark means the shell, which would replace the page halfway through.
    test::waitForTask(vault()->create(QStringLiteral("correct horse battery staple")));
    ASSERT_EQ(vault()->status().value(), VaultStatus::unlocked);
    EXPECT_EQ(root()->front(), onboarding.data());
    container->notifier(onboardingActiveProvider).setActive(false);
    EXPECT_EQ(root()->page(), RootPage{Kind::shell});
    // Control does not go back to the event loop here, so the old page's deferred delete has to be
    // run by hand before the pointer can be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(onboarding.isNull());

    // A lock by hand without sessions: the unlock page, marked until the next unlock.
    test::waitForTask(lockVaultByUser(*container));
    EXPECT_EQ(root()->page(), RootPage{Kind::unlock});
    EXPECT_TRUE(container->read(lockedByUserProvider));
    // A failed attempt must leave the mark in place; only the successful unlock below clears it.
    EXPECT_THROW(test::waitForTask(vault()->unlock(QStringLiteral("wrong"))), VaultException);
    EXPECT_TRUE(container->read(lockedByUserProvider));
    test::waitForTask(vault()->unlock(QStringLiteral("correct horse battery staple")));
    EXPECT_FALSE(container->read(lockedByUserProvider));
    EXPECT_EQ(root()->page(), RootPage{Kind::shell});
}

// No vault is created here, so its status stays uninitialized and the welcome choice alone
// decides: signIn, then none again, then createAccount. The button is looked up anew at each step
// because the page in front has changed.
TEST_F(RootTest, SignInAndBackReturnToWelcome)
{
    button(en().actionSignIn())->activate();
    EXPECT_EQ(root()->page(), RootPage{Kind::welcomeSignIn});
    button(en().actionBack())->activate();
    EXPECT_EQ(root()->page(), RootPage{Kind::welcome});
    button(en().actionCreateAccount())->activate();
    EXPECT_EQ(root()->page(), (RootPage{Kind::onboarding, true}));
}

TEST_F(RootTest, ARestartStartsTheGatesAfresh)
{
    StartupHooks hooks;
    // Both boots get the fixture's own bundle, so the vault is the same uninitialized one each
    // time. What differs afterwards can only come from the new container.
    hooks.realServices = [this]() -> QCoro::Task<EngineServices> { co_return services; };
    hooks.startView = [this](providers::ProviderContainer& c) { window->showRoot(c); };
    AppStartup startup(hooks);
    test::waitForTask(startup.boot());
    // Clears away the root that was replaced, so that root() finds the new one and not one still
    // waiting for deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    button(en().welcomeLocal())->activate();
    startup.container()->notifier(onboardingActiveProvider).setActive(true);
    EXPECT_EQ(root()->page(), (RootPage{Kind::onboarding, false}));

    // Entering or leaving demo mode builds a new container: the uninitialized vault shows the
    // welcome page again.
    test::waitForTask(startup.boot());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(root()->page(), RootPage{Kind::welcome});
    // Asked of the start-up's current container, since the fixture's own container plays no part
    // in the restart.
    EXPECT_FALSE(startup.container()->read(onboardingActiveProvider));
    EXPECT_FALSE(startup.container()->read(welcomeChoiceProvider).has_value());
    window.reset();  // before the start-up's containers go
}

TEST_F(RootTest, ALockedVaultWithSessionsKeepsTheShellUnderTheUnlockCover)
{
    test::waitForTask(vault()->create(QStringLiteral("correct horse battery staple")));
    ASSERT_EQ(root()->page(), RootPage{Kind::shell});
    QPointer<QWidget> shell = root()->shell();
    auto* field = new QLineEdit(shell);
    field->show();
    field->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return field->hasFocus(); }));

    // The sessions must be there before the lock. Locking with none would choose the unlock page
    // and give up the shell this test wants kept.
    sessions->sessions().set({std::make_shared<test::DrivenSession>(), std::make_shared<test::DrivenSession>()});
    test::waitForTask(vault()->lock());

    EXPECT_EQ(root()->page(), (RootPage{Kind::shell, false, true}));
    ASSERT_NE(root()->cover(), nullptr);
    EXPECT_EQ(root()->cover()->objectName(), QStringLiteral("vault-unlock-screen"));
    // The unlock page tells that the open sessions stay alive.
    auto* body = root()->cover()->findChild<QLabel*>(QStringLiteral("unlock-body"));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->text(), QStringLiteral("No new connection while the vault is locked. Open sessions stay alive, "
                                           "their reconnection waits for the unlock."));
    // The shell and what it holds live on, out of sight, of the focus chain and of assistive
    // technology.
    ASSERT_FALSE(shell.isNull());
    EXPECT_FALSE(shell->isVisible());
    EXPECT_FALSE(field->hasFocus());
    // isAncestorOf is false for null too, so having no focused widget at all also passes.
    EXPECT_FALSE(shell->isAncestorOf(QApplication::focusWidget()));
    // Focus that has left the shell could still wander back in by keyboard, so it is checked after
    // each Tab.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(window.get(), Qt::Key_Tab);
        EXPECT_FALSE(shell->isAncestorOf(QApplication::focusWidget()));
    }
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(root());
    ASSERT_NE(a11y, nullptr);
    ASSERT_EQ(a11y->childCount(), 1);
    EXPECT_EQ(a11y->child(0)->object(), root()->cover());
    // Being hidden is not enough: the shell must not be reachable as a child of the root at all,
    // and -1 is the answer for an interface that is not a child.
    EXPECT_EQ(a11y->indexOfChild(QAccessible::queryAccessibleInterface(shell.data())), -1);

    // Unlocking takes the cover away and gives the same shell back.
    test::waitForTask(vault()->unlock(QStringLiteral("correct horse battery staple")));
    EXPECT_EQ(root()->page(), RootPage{Kind::shell});
    EXPECT_EQ(root()->shell(), shell.data());
    EXPECT_EQ(root()->cover(), nullptr);
    EXPECT_TRUE(field->isVisible());
    // The root itself has stayed, so the interface obtained earlier still serves and now reports
    // the shell as its single child.
    ASSERT_EQ(a11y->childCount(), 1);
    EXPECT_EQ(a11y->child(0)->object(), shell.data());

    // Locked again, once the last session ends the plain unlock page replaces the shell.
    test::waitForTask(vault()->lock());
    // Nothing happens to the vault here. Going from locked with sessions to locked without them is
    // enough to change the page from the covered shell to unlock.
    sessions->sessions().set({});
    EXPECT_EQ(root()->page(), RootPage{Kind::unlock});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shell.isNull());
}

TEST_F(RootTest, SignInAdoptsAShippedAccountLanguage)
{
    auto& settings = container->notifier(settingsProvider);
    test::waitForTask(settings.setLocale(QStringLiteral("fr")));
    auto* app = window->root();
    // The language is read in three places, the root, the window's localizations and the ambient
    // ones, and all of them must agree after each change.
    EXPECT_EQ(app->locale().languageCode, QStringLiteral("fr"));
    EXPECT_EQ(languageCodeOf(AppLocalizations::of(window.get())), QStringLiteral("fr"));
    EXPECT_EQ(languageCodeOf(*ambientL10n()), QStringLiteral("fr"));

    // An unshipped account language changes nothing.
    account->locale = QStringLiteral("xx");
    account->status().set(AccountStatus::signedIn);
    ASSERT_TRUE(test::waitUntil([&] { return true; }));
    EXPECT_EQ(container->read(settingsProvider).localeCode, QStringLiteral("fr"));
    // Back to signed out, so that the next signedIn is a change of value again.
    account->status().set(AccountStatus::signedOut);

    // A view already shown follows the language change.
    auto session = std::make_shared<test::DrivenSession>();
    LinkStatus connected;
    connected.state = LinkState::connected;
    session->link().set(connected);
    // Created while French is in force and never rebuilt by the test, so its later German text
    // shows that it follows the change by itself. The page in front is its parent and owns it.
    auto* label = new LinkStatusLabel(session->link(), session, std::nullopt, false, front());
    EXPECT_EQ(label->text(), lookupAppLocalizations(AppLocale(QStringLiteral("fr")))->linkConnected());

    account->locale = QStringLiteral("de_DE");
    account->status().set(AccountStatus::signedIn);
    // The region is dropped: de_DE is adopted and stored as plain de. Adoption does not finish
    // within the status change, hence the wait.
    ASSERT_TRUE(test::waitUntil([&] { return container->read(settingsProvider).localeCode == QStringLiteral("de"); }));
    EXPECT_EQ(app->locale().languageCode, QStringLiteral("de"));
    EXPECT_EQ(languageCodeOf(AppLocalizations::of(window.get())), QStringLiteral("de"));
    EXPECT_EQ(languageCodeOf(*ambientL10n()), QStringLiteral("de"));
    EXPECT_EQ(label->text(), lookupAppLocalizations(AppLocale(QStringLiteral("de")))->linkConnected());
    // Stored for the next start too.
    EXPECT_EQ(prefs->value(QStringLiteral("qm.localeCode")), std::optional<PrefValue>(QStringLiteral("de")));
}

TEST_F(RootTest, ThemeFollowsTheSettings)
{
    auto& settings = container->notifier(settingsProvider);
    ASSERT_TRUE(test::waitUntil([&] { return settings.settled(); }));
    // A fixed dark theme whatever the desktop says; a fixed light one likewise.
    test::waitForTask(settings.setTheme(QStringLiteral("fjord")));
    ASSERT_TRUE(test::waitUntil([] { return QmThemeHost::instance().current()->colors->id == u"fjord"; }, 2000));
    test::waitForTask(settings.setTheme(QStringLiteral("sable")));
    ASSERT_TRUE(test::waitUntil([] { return QmThemeHost::instance().current()->colors->id == u"sable"; }, 2000));
    // The page surface draws in the theme's background.
    ASSERT_TRUE(test::waitUntil([&] {
        // Grabbed afresh on each try, since a blend may still be running when the theme's id has
        // already changed.
        return window->grab().toImage().pixelColor(3, 3) == colorsForThemeId(QStringLiteral("sable"), Brightness::dark).background;
    }, 2000));
    // "system" follows the desktop's scheme.
    test::waitForTask(settings.setTheme(QStringLiteral("system")));
    // The machine running the test may be light or dark, so the expected theme is worked out from
    // the same appearance: dark gives graphite, anything else papier.
    const QString expected = PlatformAppearance::instance().brightness() == Brightness::dark ? QStringLiteral("graphite")
                                                                                             : QStringLiteral("papier");
    ASSERT_TRUE(test::waitUntil([&] { return QmThemeHost::instance().current()->colors->id == expected; }, 2000));
}

TEST(StartupTheme, TheStoredAppearanceIsInstalledBeforeTheFirstFrame)
{
    auto prefs = std::make_shared<MemoryPreferences>();
    prefs->setValue(QStringLiteral("qm.appThemeId"), QStringLiteral("encre"));
    prefs->setValue(QStringLiteral("qm.uiFontFamily"), QStringLiteral("Inter"));
    applyStartupTheme([prefs] { return std::static_pointer_cast<KeyValuePreferences>(prefs); });
    // At once on a fresh start; after an earlier theme in this process, once the blend is over.
    ASSERT_TRUE(test::waitUntil([] { return QmThemeHost::instance().current()->colors->id == u"encre"; }, 2000));
    const auto theme = QmThemeHost::instance().current();
    ASSERT_NE(theme, nullptr);
    EXPECT_EQ(theme->colors->id, QStringLiteral("encre"));
    // The theme carries the resolved family, so the stored name is resolved the same way before
    // comparing.
    EXPECT_EQ(theme->type->uiFamily, resolveUiFamily(QStringLiteral("Inter")));
    // The family resolves to a shipped font file.
    EXPECT_TRUE(QFontDatabase::families().contains(theme->type->uiFamily));
}

TEST(StartupTheme, AThemeAskedForAgainWhileTheBlendAwayFromItRunsIsTheOneInstalled)
{
    QmThemeHost& host = QmThemeHost::instance();
    const std::shared_ptr<const AppTheme> previous = host.current();
    // The theme host outlives this test. The guard puts the earlier theme back even when an ASSERT
    // returns early, and does nothing if no theme was installed before.
    const auto restore = qScopeGuard([&] {
        if (previous) {
            host.apply(*previous, false);
        }
    });
    applyAppTheme(QStringLiteral("encre"), true, QStringLiteral("Geist"));
    // The first theme must be fully in place, so that the next call starts a blend away from it.
    ASSERT_TRUE(test::waitUntil([&] { return !host.blending(); }, 2000));
    ASSERT_TRUE(applyAppTheme(QStringLiteral("sepia"), true, QStringLiteral("Geist")));
    // Back before the blend is over: the window must end on encre, not on sepia.
    EXPECT_TRUE(applyAppTheme(QStringLiteral("encre"), true, QStringLiteral("Geist")));
    ASSERT_TRUE(test::waitUntil([&] { return !host.blending(); }, 2000));
    EXPECT_EQ(host.current()->colors->id, QStringLiteral("encre"));
    // The result tells whether the call changed anything: asking for encre during the blend to
    // sepia gives true, although encre was the last theme fully installed, while asking again once
    // it has settled gives false.
    EXPECT_FALSE(applyAppTheme(QStringLiteral("encre"), true, QStringLiteral("Geist"))) << "installed already";
}

} // namespace
} // namespace qm
