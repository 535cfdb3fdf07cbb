/*
 * Drives the first-run screens through their own widgets and checks what reaches the vault, the
 * account service and the clipboard. The fixture builds a provider container around real engine
 * services in a temporary folder, puts in a scripted account and a counting password checker, and
 * shows the app root in a main window. Tests find controls by object name, type and click, then
 * wait on screen state or providers, because vault and account work runs in coroutines. Controls
 * are looked up again after a step or page change, since the old ones are deleted. The last test
 * needs no window and calls the text and input helpers directly.
 */
#include "core/contracts/exceptions.h"
#include "support/english.h"
#include "core/contracts/pwned_passwords.h"
#include "support/minimal_services.h"
#include "l10n/app_locales.h"
#include "platform/memory_preferences.h"
#include "platform/platform_services.h"
#include "support/heard_announcements.h"
#include "support/program_composition.h"
#include "support/settle.h"
#include "support/wait.h"
#include "support/real_engine.h"
#include "support/wait_task.h"
#include "ui/app/app.h"
#include "ui/app/boot.h"
#include "ui/state/demo_mode.h"
#include "ui/state/local_prefs.h"
#include "ui/app/main_window.h"
#include "ui/shell/adaptive_shell.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"
#include "ui/state/startup_providers.h"
#include "ui/screens/vault/quick_unlock_controls.h"
#include "ui/screens/vault/recovery_key_display.h"
#include "ui/screens/vault/vault_onboarding_screen.h"
#include "ui/screens/welcome/welcome_screen.h"
#include "ui/kit/fonts.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_clipboard.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_route.h"
#include "ui/kit/qm_tabs.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"

#include <QAccessible>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>

namespace qm {
namespace {

using Kind = RootPage::Kind;
using Step = VaultOnboardingScreen::Step;

// Strong enough to pass the password step. The comparison with the confirmation is exact, so one
// added trailing space already makes a mismatch below.
const QString kStrong = QStringLiteral("correct horse battery staple");

using test::en;

// Answers a fixed breach count and remembers what it was asked.
class CountingChecker : public PwnedPasswordChecker {
public:
    // The password comes by value, so the coroutine holds its own copy. Nothing is awaited, so the
    // answer is ready when the call returns.
    QCoro::Task<std::optional<qint64>> breachCount(QString password) override
    {
        // Recorded before answering, so an empty list proves that a refused password never got as
        // far as the breach check.
        asked.append(password);
        std::optional<qint64> answer = count;
        co_return answer;
    }
    // Zero lets vault creation go on without a question; the breach test sets 3 to bring the
    // question up.
    std::optional<qint64> count = 0;
    // In order of asking, repeats included, so a test can demand exactly one query.
    QStringList asked;
};

// The account contract as the sign-in form meets it: each call takes the next scripted failure
// (none: success) and is recorded.
class ScriptedAccount : public LocalOnlyAccountService {
public:
    // What one sign-in or registration received. The code is nullopt for every registration and
    // for a sign-in that sent none.
    struct Call {
        QString email;
        QString password;
        std::optional<QString> code;
    };
    // The local variable `next` hides the member function of that name here, so this method pops
    // the failure queue itself.
    QCoro::Task<> signIn(const QString& email, const QString& password, const std::optional<QString>& code) override
    {
        // Recorded before a failure is thrown, so refused attempts count too: one refusal and one
        // success make two calls.
        calls.push_back({email, password, code});
        std::exception_ptr next;
        if (!failures.empty()) {
            next = failures.front();
            // Popped before the throw, so each failure is used once and a retry with an empty
            // queue succeeds.
            failures.pop_front();
        }
        if (next) {
            // Thrown inside the coroutine, so the exception travels in the task and comes out
            // where the task is awaited.
            std::rethrow_exception(next);
        }
        co_return;
    }
    QCoro::Task<> registerAccount(const QString& email, const QString& password) override
    {
        calls.push_back({email, password, std::nullopt});
        co_await next();
    }
    // Codes are kept apart from `calls`, but failures come from the same queue as sign-in and
    // registration.
    QCoro::Task<> verifyEmail(const QString& code) override
    {
        codes.append(code);
        co_await next();
    }
    // Leaves the failure queue alone, so a failure scripted for another call is not used up by a
    // resend.
    QCoro::Task<> resendCode() override
    {
        ++resends;
        co_return;
    }
    std::vector<Call> calls;
    QStringList codes;
    int resends = 0;
    // First in, first out, shared by sign-in, registration and verification. A null entry is taken
    // like the others but counts as a success.
    std::deque<std::exception_ptr> failures;

private:
    // Takes one entry from the queue and throws it, or completes if the queue is empty. The caller
    // must have recorded its arguments first, since the exception passes through its co_await.
    QCoro::Task<> next()
    {
        std::exception_ptr failure;
        if (!failures.empty()) {
            failure = failures.front();
            failures.pop_front();
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
        co_return;
    }
};

// The real engine (real LocalVault) over a temporary data folder with fake OS facilities, the
// real root in a shown main window.
class FirstRunTest : public ::testing::Test {
protected:
    // Preferences and clipboard are set before the container and the window exist, so the first
    // screen already meets the fakes. The container comes before the window because the root is
    // built from it.
    void SetUp() override
    {
        registerShippedFonts();
        prefs = std::make_shared<MemoryPreferences>();
        // The lambda holds its own shared pointer and hands out the same store on each call, so
        // settings written by one reader are seen by the next.
        setAppPreferences([store = prefs] { return std::static_pointer_cast<KeyValuePreferences>(store); });
        clipboard = std::make_shared<FakeClipboard>();
        setKitClipboard(clipboard);
        services = test::realEngineIn(folder.path(), fake);
        checker = std::make_shared<CountingChecker>();
        // The checker and the account replace what the engine came with, and this must happen
        // before the services go into the provider override below.
        services.pwnedChecker = checker;
        account = std::make_shared<ScriptedAccount>();
        services.account = account;
        std::vector<providers::Override> overrides{engineProvider.overrideWithValue(services)};
        // Set by a derived fixture's constructor, which runs before SetUp.
        if (composed) {
            overrides = test::composedAsTheProgram(std::move(overrides));
        }
        container = std::make_unique<providers::ProviderContainer>(std::move(overrides));
        window = std::make_unique<MainWindow>();
        window->resize(900, 700);
        window->showRoot(*container);
        window->show();
        QApplication::setActiveWindow(window.get());
        // Focus checks and key clicks need an active window. If this fails, the test body is
        // skipped, but TearDown still runs.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // The window goes first, then the objects waiting for deferred deletion, and only then the
    // container they were built on. Disposing the container earlier would leave live widgets with
    // disposed providers.
    void TearDown() override
    {
        QmToasts::dismiss();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        container->dispose();
        setKitClipboard(nullptr);
    }

    // Looked up on each call, so it also finds the root of a window that a test has built anew.
    AppRoot* root() const { return window->findChild<AppRoot*>(); }
    template <class T>
    T* page() const
    {
        // Null when another kind of page is in front, which is how the tests tell which page is
        // shown.
        return qobject_cast<T*>(root()->front());
    }
    VaultOnboardingScreen* onboarding() const { return page<VaultOnboardingScreen>(); }
    template <class T = QWidget>
    T* named(const QString& name) const
    {
        // Searches the whole window and needs both name and type to match, else returns null. The
        // `field` and `button` results are often used directly, so their control must be on the
        // current step.
        return window->findChild<T*>(name);
    }
    QmTextField* field(const QString& name) const { return named<QmTextField>(name); }
    QmButton* button(const QString& name) const { return named<QmButton>(name); }
    // Replaces the whole text through the controller at once and sends no key events; tests about
    // keys use QTest::keyClick instead.
    void type(const QString& name, const QString& text) const { field(name)->controller()->setText(text); }
    // Clicks like a user: the control must take the click.
    void click(QWidget* widget) const
    {
        // A missing control is recorded as a fatal failure, but the return leaves only this
        // helper, not the test that called it.
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        QCoreApplication::processEvents();
        // Pages and steps left behind go now, so names find only what is shown.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QString vaultFile() const
    {
        // Searches subfolders too, so the tests don't depend on where the engine puts the file. An
        // empty result means no vault has been written.
        QDirIterator it(folder.path(), {QStringLiteral("vault.json")}, QDir::Files, QDirIterator::Subdirectories);
        return it.hasNext() ? it.next() : QString();
    }

    // Writes the window at three widths in a light and a dark theme under build/first_run_screenshots.
    void shoot(const QString& name)
    {
        // Relative to the working directory, so the folder appears wherever the test is run from.
        const QDir out(QDir::current().filePath(QStringLiteral("first_run_screenshots")));
        QDir().mkpath(out.path());
        auto& settings = container->notifier(settingsProvider);
        const QSize before = window->size();
        for (const QString& theme : {QStringLiteral("papier"), QStringLiteral("fjord")}) {
            test::waitForTask(settings.setTheme(theme));
            // The shots wait for the theme host to report the new theme's id, so a picture is not
            // taken in the old colours.
            test::waitUntil([&] { return QmThemeHost::instance().current()->colors->id == theme; }, 2000);
            for (const int width : {1200, 720, 380}) {
                window->resize(width, 760);
                QCoreApplication::processEvents();
                // Past any entrance transition.
                ASSERT_TRUE(test::waitForAnimations(*window));
                // The first call fills %1 and %2 together and the second fills %3, giving for
                // example 1-welcome-papier-1200.png. Two themes at three widths make six pictures
                // a call.
                window->grab().save(out.filePath(QStringLiteral("%1-%2-%3.png").arg(name, theme).arg(width)));
            }
        }
        // Only the size is put back for the steps that follow; the window stays in the second
        // theme.
        window->resize(before);
        QCoreApplication::processEvents();
    }

    // SetUp reads this once, so it has to be set in a constructor; a change in a test body comes
    // too late.
    bool composed = false;
    // Removed with the fixture. Members are destroyed in reverse order, so the folder outlives the
    // services, container and window declared below it.
    QTemporaryDir folder;
    // Tests change its answers while the engine runs, for example to refuse the next local
    // authentication.
    FakePlatform fake;
    std::shared_ptr<MemoryPreferences> prefs;
    std::shared_ptr<FakeClipboard> clipboard;
    // Kept so that tests can ask the vault directly and not rely on what the screen claims.
    EngineServices services;
    std::shared_ptr<CountingChecker> checker;
    std::shared_ptr<ScriptedAccount> account;
    std::unique_ptr<providers::ProviderContainer> container;
    std::unique_ptr<MainWindow> window;
};

// One screen object carries all the steps, so `screen` stays usable until the shell replaces the
// flow, while the controls of each step are fetched by name when that step is reached.
TEST_F(FirstRunTest, LocalChoiceWalksTheOnboardingAndTheVaultOpensWithThePassword)
{
    ASSERT_NE(page<WelcomeScreen>(), nullptr);
    shoot(QStringLiteral("1-welcome"));
    // The choices are keyboard controls named by their titles.
    auto* local = named<QmInteractive>(QStringLiteral("welcome-choice-local"));
    EXPECT_EQ(local->semanticLabel(), en().welcomeLocal());
    local->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(local->hasFocus());
    QTest::keyClick(local, Qt::Key_Space);
    // The key press did not go through `click`, so pending events and deferred deletions are
    // handled here; otherwise a name could still find the page left behind.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The flag is false for the local choice and true for creating an account, where the flow gets
    // two more steps.
    ASSERT_EQ(root()->page(), (RootPage{Kind::onboarding, false}));
    auto* screen = onboarding();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->step(), Step::password);
    EXPECT_TRUE(test::waitUntil([&] { return field(QStringLiteral("onboarding-password"))->isFieldFocused(); }, 2000));

    // Strength is checked before the confirmation, and shown under the password; the mismatch
    // under the confirmation. Editing the input the error is about takes the error away.
    struct Case {
        // `errorField` is the input that must show the error, `edited` the one whose change must
        // clear it.
        QString password, confirm, error, errorField, edited;
    };
    const QString passwordName = QStringLiteral("onboarding-password");
    const QString confirmName = QStringLiteral("onboarding-confirm");
    // The first two rows are weak with a matching and a differing confirmation. The third is
    // strong and differs by one trailing space, so the confirmation must not be trimmed before it
    // is compared.
    const std::vector<Case> cases{
        {QString(), QString(), en().vaultPasswordTooWeak(), passwordName, passwordName},
        {QStringLiteral("abc"), QStringLiteral("xyz"), en().vaultPasswordTooWeak(), passwordName, passwordName},
        {kStrong, kStrong + QLatin1Char(' '), en().vaultPasswordMismatch(), confirmName, confirmName},
    };
    for (const auto& c : cases) {
        type(passwordName, c.password);
        type(confirmName, c.confirm);
        click(button(QStringLiteral("onboarding-create")));
        EXPECT_EQ(screen->error(), std::optional<QString>(c.error)) << c.password.toStdString();
        EXPECT_TRUE(field(c.errorField)->hasError()) << c.password.toStdString();
        // The other input must stay unmarked, so that the user is sent to one place only.
        EXPECT_FALSE(field(c.errorField == passwordName ? confirmName : passwordName)->hasError())
            << c.password.toStdString();
        // A refusal at this stage must leave no vault behind.
        EXPECT_EQ(services.vault->status().value(), VaultStatus::uninitialized);
        // The new text is still not acceptable ("x", "abcx", or the phrase with " x" added), yet
        // the error goes: editing clears it without checking again.
        type(c.edited, field(c.edited)->controller()->text() + QStringLiteral("x"));
        EXPECT_EQ(screen->error(), std::nullopt) << c.password.toStdString();
        EXPECT_FALSE(field(passwordName)->hasError());
        EXPECT_FALSE(field(confirmName)->hasError());
    }
    type(passwordName, kStrong);
    // An empty confirmation beside a strong password counts as a mismatch, not as a field to pass
    // over.
    type(confirmName, QString());
    click(button(QStringLiteral("onboarding-create")));
    ASSERT_TRUE(field(confirmName)->hasError());
    // Four attempts were refused and none was looked up: strength and match both come before the
    // breach check.
    EXPECT_TRUE(checker->asked.isEmpty());
    shoot(QStringLiteral("2-password-error"));

    // Enter in the confirmation creates the vault.
    type(QStringLiteral("onboarding-confirm"), kStrong);
    // The named field wraps an inner editor, so the key goes to whichever widget really has the
    // focus.
    field(QStringLiteral("onboarding-confirm"))->focusEditor();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // The real engine creates a real vault here, hence a much longer limit than for plain screen
    // changes.
    ASSERT_TRUE(test::waitUntil([&] { return screen->step() == Step::recovery; }, 20000));
    // The step bars are said as words.
    const auto* position = named<QWidget>(QStringLiteral("vault-step-position"));
    ASSERT_NE(position, nullptr);
    // The spoken position counts from 1 while dotIndex() counts from 0: this step is 2 in words
    // and index 1 below.
    EXPECT_EQ(position->accessibleName(), en().vaultStepPosition(2, screen->dotCount()));
    EXPECT_EQ(checker->asked, QStringList{kStrong});
    EXPECT_EQ(services.vault->status().value(), VaultStatus::unlocked);
    // The vault is already unlocked, yet the shell must not appear: while this provider reads true
    // the flow stays in front and the recovery key can still be noted.
    EXPECT_TRUE(container->read(onboardingActiveProvider));
    EXPECT_EQ(root()->front(), screen);
    ASSERT_FALSE(vaultFile().isEmpty());

    // The key in 13 numbered groups; Continue only once the note is confirmed.
    auto* display = named<RecoveryKeyDisplay>(QStringLiteral("recovery-key-display"));
    ASSERT_NE(display, nullptr);
    // A missing key turns into an empty string, which then fails the group count below.
    EXPECT_EQ(display->key(), screen->recoveryKey().value_or(QString()));
    const QStringList groups = display->key().split(QLatin1Char('-'));
    ASSERT_EQ(groups.size(), 13);
    ASSERT_EQ(display->groups().size(), 13);
    // Numbers are padded to two characters, so the first has a leading space and the thirteenth
    // has none.
    EXPECT_EQ(display->groups().front()->number(), QStringLiteral(" 1"));
    EXPECT_EQ(display->groups().back()->number(), QStringLiteral("13"));
    // Counted from 1, so code that picks the group from the split key has to subtract 1.
    EXPECT_GE(screen->groupNumber(), 1);
    EXPECT_LE(screen->groupNumber(), 13);
    // Password, recovery key, confirmation and quick unlock; the local flow has no account steps.
    EXPECT_EQ(screen->dotCount(), 4);
    EXPECT_EQ(screen->dotIndex(), 1);
    shoot(QStringLiteral("3-recovery"));
    click(button(QStringLiteral("onboarding-continue")));
    EXPECT_EQ(screen->step(), Step::recovery);
    // The tick shows and a second click takes it away again; Tab goes from the tick to Continue.
    auto* saved = named<QmCheckbox>(QStringLiteral("onboarding-saved"));
    click(saved);
    EXPECT_TRUE(saved->value());
    // Read again after each click, because the button must follow the tick both ways and not only
    // open once.
    EXPECT_TRUE(button(QStringLiteral("onboarding-continue"))->isEnabledButton());
    click(saved);
    EXPECT_FALSE(saved->value());
    EXPECT_FALSE(button(QStringLiteral("onboarding-continue"))->isEnabledButton());
    click(saved);
    ASSERT_TRUE(saved->value());
    saved->setFocus(Qt::TabFocusReason);
    QTest::keyClick(saved, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), button(QStringLiteral("onboarding-continue")));
    shoot(QStringLiteral("3-recovery-ticked"));
    click(button(QStringLiteral("onboarding-continue")));
    ASSERT_EQ(screen->step(), Step::confirm);

    // A wrong group stays; Back and Continue ask for the same group.
    const int group = screen->groupNumber();
    type(QStringLiteral("onboarding-group"), QStringLiteral("ZZZZ"));
    click(button(QStringLiteral("onboarding-done")));
    EXPECT_EQ(screen->error(), std::optional<QString>(en().vaultRecoveryConfirmWrong()));
    shoot(QStringLiteral("4-confirm-error"));
    click(button(QStringLiteral("onboarding-back")));
    ASSERT_EQ(screen->step(), Step::recovery);
    click(button(QStringLiteral("onboarding-continue")));
    ASSERT_EQ(screen->step(), Step::confirm);
    EXPECT_EQ(screen->groupNumber(), group);
    // Typed the way people copy a note: lower case, surrounding spaces, O/I/L for 0/1/1.
    QString typed = groups[group - 1].toLower();
    // Lower-cased first, then 0 becomes o and 1 becomes l: a group A10B would be typed as "alob".
    // The screen has to turn it back before comparing.
    typed.replace(QLatin1Char('0'), QLatin1Char('o')).replace(QLatin1Char('1'), QLatin1Char('l'));
    type(QStringLiteral("onboarding-group"), QStringLiteral("  ") + typed + QStringLiteral(" "));
    // Without a loaded value offersQuickUnlock() says no, so the info must be there before Done is
    // expected to lead to the quick-unlock step.
    ASSERT_TRUE(test::waitUntil([&] { return container->read(quickUnlockInfoProvider).hasValue(); }, 5000));
    click(button(QStringLiteral("onboarding-done")));
    ASSERT_EQ(screen->step(), Step::quickUnlock) << screen->error().value_or(QString()).toStdString();
    EXPECT_EQ(screen->dotIndex(), 3);

    // The fake device offers an authenticator and a keychain: the authenticator is recommended.
    const QuickUnlockInfo info = *container->read(quickUnlockInfoProvider).value;
    ASSERT_TRUE(info.available);
    EXPECT_EQ(screen->shownMode(), std::optional(QuickUnlockMode::authenticator));
    // The label depends on the device's kind, for example "Enable Face ID" for faceId, and must
    // change with the chosen mode.
    EXPECT_EQ(button(QStringLiteral("onboarding-enable"))->label(), en().actionEnableQuickUnlock(quickUnlockKindKey(info.kind)));
    shoot(QStringLiteral("5-quick-unlock"));
    click(named(QStringLiteral("onboarding-mode-automatic")));
    EXPECT_EQ(button(QStringLiteral("onboarding-enable"))->label(), en().actionEnableAutomaticUnlock());
    // Chosen again after the look at the automatic mode, so that enabling stores the authenticator
    // mode that is checked at the end.
    click(named(QStringLiteral("onboarding-mode-authenticator")));
    click(button(QStringLiteral("onboarding-enable")));
    ASSERT_TRUE(test::waitUntil([&] { return root()->page() == RootPage{Kind::shell}; }, 10000));
    // With the flow over the provider is off again, and the unlocked vault alone decides that the
    // shell is shown.
    EXPECT_FALSE(container->read(onboardingActiveProvider));
    ASSERT_NE(QmToasts::current(), nullptr);
    EXPECT_EQ(test::waitForTask(services.vault->quickUnlockInfo()).mode, QuickUnlockMode::authenticator);

    // The vault is on disk and opens with the password.
    test::waitForTask(services.vault->lock());
    // Without this refusal, the unlock that follows would not prove that the password matters.
    EXPECT_THROW(test::waitForTask(services.vault->unlock(QStringLiteral("wrong"))), VaultException);
    test::waitForTask(services.vault->unlock(kStrong));
    EXPECT_EQ(services.vault->status().value(), VaultStatus::unlocked);
}

// The steps through the program's own composition, as a screen reader hears them: the quick-unlock
// step is read by its title when the keyboard enters it, and the toast that ends the flow is read
// out once, after the shell that replaces the flow has taken the keyboard.
class FirstRunComposedTest : public FirstRunTest {
protected:
    // Runs before SetUp, so the container is already built with the program's own overrides.
    FirstRunComposedTest() { composed = true; }
};

TEST_F(FirstRunComposedTest, TheQuickUnlockStepIsReadByItsTitleAndTheLastToastAfterThePageChange)
{
    test::HeardAnnouncements heard;
    click(named(QStringLiteral("welcome-choice-local")));
    auto* screen = onboarding();
    ASSERT_NE(screen, nullptr);
    type(QStringLiteral("onboarding-password"), kStrong);
    type(QStringLiteral("onboarding-confirm"), kStrong);
    click(button(QStringLiteral("onboarding-create")));
    ASSERT_TRUE(test::waitUntil([&] { return screen->step() == Step::recovery; }, 20000));
    click(named(QStringLiteral("onboarding-saved")));
    click(button(QStringLiteral("onboarding-continue")));
    // The key splits at its dashes into the numbered groups; group 1 is index 0, hence the
    // subtraction.
    type(QStringLiteral("onboarding-group"), screen->recoveryKey()->split(QLatin1Char('-'))[screen->groupNumber() - 1]);
    ASSERT_TRUE(test::waitUntil([&] { return container->read(quickUnlockInfoProvider).hasValue(); }, 5000));
    click(button(QStringLiteral("onboarding-done")));
    ASSERT_EQ(screen->step(), Step::quickUnlock);

    // The keyboard lands in the step; the group it enters is named by the step's title.
    ASSERT_TRUE(test::waitUntil([&] {
        // Focus can arrive after the step is shown, so this waits until the focused widget lies
        // inside the screen.
        QWidget* focus = QApplication::focusWidget();
        return focus != nullptr && screen->isAncestorOf(focus);
    }));
    QAccessibleInterface* group = nullptr;
    // Climbs from the focused widget and stops at the innermost grouping. The screen itself is
    // left out: a name on the whole page would not show that the step has a group of its own.
    for (QWidget* w = QApplication::focusWidget(); w != nullptr && w != screen; w = w->parentWidget()) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        if (iface != nullptr && iface->role() == QAccessible::Grouping) {
            group = iface;
            break;
        }
    }
    ASSERT_NE(group, nullptr) << "the step's controls sit in no named group";
    EXPECT_EQ(group->text(QAccessible::Name), en().vaultQuickUnlock());
    EXPECT_EQ(group->text(QAccessible::Description), en().vaultQuickUnlockOnboardingBody());

    // Leaving the flow deletes the screen. The guarded pointer then reads null, so the focus check
    // below never touches a deleted page.
    const QPointer<VaultOnboardingScreen> flow(screen);
    // Forgets what was said during the earlier steps, so the reading found below belongs to the
    // end of the flow.
    heard.clear();
    click(named(QStringLiteral("onboarding-later")));
    ASSERT_TRUE(test::waitUntil([&] { return root()->page() == RootPage{Kind::shell}; }, 10000));
    ASSERT_TRUE(test::waitUntil([&] { return !heard.named(en().vaultUnlocked()).empty(); }, 5000))
        << "the toast that ends the flow is never read out";
    // Stays for two more quiet periods, so that a second reading of the same toast would be caught
    // by the count below.
    QTest::qWait(2 * kAnnounceQuietMs);
    const auto said = heard.named(en().vaultUnlocked());
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said.front().role, kAnnouncedRole);
    // Read after the shell took the keyboard, not in the burst of the page change.
    ASSERT_NE(said.front().focus, nullptr) << "read out while nothing had the keyboard";
    EXPECT_FALSE(flow && flow->isAncestorOf(said.front().focus)) << "read out while the flow still had the keyboard";
    EXPECT_TRUE(window->findChild<AdaptiveShell*>() != nullptr &&
                window->findChild<AdaptiveShell*>()->isAncestorOf(said.front().focus))
        << "read out before the shell had the keyboard";
    // The reading must come a full quiet period after the last focus move, with 20 ms allowed for
    // timer inaccuracy.
    EXPECT_GE(said.front().atMs, heard.lastFocusMs() + kAnnounceQuietMs - 20) << "read out before the focus rested";
}

// Same start as the local flow, then the account and code steps with scripted refusals. Each
// refusal must keep its step so that the user can try again.
TEST_F(FirstRunTest, CreateAccountAddsTheAccountAndCodeSteps)
{
    click(named(QStringLiteral("welcome-choice-create-account")));
    ASSERT_EQ(root()->page(), (RootPage{Kind::onboarding, true}));
    auto* screen = onboarding();
    type(QStringLiteral("onboarding-password"), kStrong);
    type(QStringLiteral("onboarding-confirm"), kStrong);
    click(button(QStringLiteral("onboarding-create")));
    ASSERT_TRUE(test::waitUntil([&] { return screen->step() == Step::recovery; }, 20000));
    // The number of dots depends on whether quick unlock is on offer, so the info must be loaded
    // before they are counted.
    ASSERT_TRUE(test::waitUntil([&] { return container->read(quickUnlockInfoProvider).hasValue(); }, 5000));
    // The four local steps plus account and code.
    EXPECT_EQ(screen->dotCount(), 6);
    click(named(QStringLiteral("onboarding-saved")));
    click(button(QStringLiteral("onboarding-continue")));
    type(QStringLiteral("onboarding-group"), screen->recoveryKey()->split(QLatin1Char('-'))[screen->groupNumber() - 1]);
    click(button(QStringLiteral("onboarding-done")));
    ASSERT_EQ(screen->step(), Step::quickUnlock);

    // A refused verification stays with its text; Later goes on to the account.
    fake.localAuthentication->answer = false;
    click(button(QStringLiteral("onboarding-enable")));
    // A refusal leaves the step as it was, so there is no step change to wait for; the end of the
    // busy state is the signal.
    ASSERT_TRUE(test::waitUntil([&] { return !screen->isBusy(); }, 5000));
    EXPECT_EQ(screen->step(), Step::quickUnlock);
    EXPECT_EQ(screen->error(), std::optional<QString>(en().vaultQuickUnlockCancelled()));
    click(named(QStringLiteral("onboarding-later")));
    ASSERT_EQ(screen->step(), Step::account);
    // The quick-unlock error must not follow the user onto the account step.
    EXPECT_EQ(screen->error(), std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return container->read(quickUnlockInfoProvider).hasValue(); }, 5000));
    // The account dot follows the quick-unlock one only while quick unlock is still on offer.
    const bool offered = offersQuickUnlock(container->read(quickUnlockInfoProvider).value);
    // The account step is the last but one either way: index 4 of 6 dots with the offer, index 3
    // of 5 without it.
    EXPECT_EQ(screen->dotIndex(), offered ? 4 : 3);
    EXPECT_EQ(screen->dotCount(), offered ? 6 : 5);
    shoot(QStringLiteral("9-account"));

    type(QStringLiteral("onboarding-email"), QStringLiteral("ada@example"));
    click(button(QStringLiteral("onboarding-register")));
    // There is no dot after the at sign, so the address is refused on the screen and the account
    // service hears nothing.
    EXPECT_EQ(screen->error(), std::optional<QString>(en().invalidEmail()));
    EXPECT_TRUE(account->calls.empty());
    // One failure only: the first click on Register is refused, the second finds the queue empty
    // and succeeds.
    account->failures.push_back(std::make_exception_ptr(AccountException(QStringLiteral("rate_limited"))));
    // The surrounding spaces must be gone by the time the address reaches the service.
    type(QStringLiteral("onboarding-email"), QStringLiteral(" ada@example.org "));
    click(button(QStringLiteral("onboarding-register")));
    ASSERT_TRUE(test::waitUntil([&] { return !screen->isBusy(); }, 5000));
    EXPECT_EQ(screen->error(), std::optional<QString>(en().accountRateLimited()));
    click(button(QStringLiteral("onboarding-register")));
    ASSERT_TRUE(test::waitUntil([&] { return screen->step() == Step::code; }, 5000));
    ASSERT_EQ(account->calls.size(), 2u);
    EXPECT_EQ(account->calls.back().email, QStringLiteral("ada@example.org"));
    // No password was typed on this step: the flow carries over the one from the password step.
    EXPECT_EQ(account->calls.back().password, kStrong);

    account->failures.push_back(std::make_exception_ptr(AccountException(QStringLiteral("code_expired"))));
    type(QStringLiteral("onboarding-code"), QStringLiteral("123456"));
    click(button(QStringLiteral("onboarding-verify")));
    ASSERT_TRUE(test::waitUntil([&] { return !screen->isBusy(); }, 5000));
    // A failure code without a text of its own falls back to a general sentence with the code at
    // its end.
    EXPECT_EQ(screen->error(), std::optional<QString>(QStringLiteral("Something went wrong: code_expired")));
    EXPECT_EQ(account->codes, QStringList{QStringLiteral("123456")});
    click(button(QStringLiteral("onboarding-resend")));
    EXPECT_TRUE(test::waitUntil([&] { return account->resends == 1; }, 2000));
    shoot(QStringLiteral("10-code"));

    // Skipping ends the flow: the vault stays unlocked and the shell follows.
    click(named(QStringLiteral("onboarding-skip")));
    // Read without waiting: the click alone must bring up the shell.
    EXPECT_EQ(root()->page(), RootPage{Kind::shell});
    EXPECT_EQ(services.vault->status().value(), VaultStatus::unlocked);
}

// Refuses the breached password twice, by Enter and by Escape, then accepts it. The fields are
// filled only once, so a refusal must also keep their text for the next attempt.
TEST_F(FirstRunTest, ABreachedPasswordAsksFirstWithChooseAnotherFocused)
{
    checker->count = 3;
    click(named(QStringLiteral("welcome-choice-local")));
    auto* screen = onboarding();
    ASSERT_NE(screen, nullptr);
    type(QStringLiteral("onboarding-password"), kStrong);
    type(QStringLiteral("onboarding-confirm"), kStrong);

    // Enter at once chooses another password; Escape dismisses as a refusal too.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        click(button(QStringLiteral("onboarding-create")));
        ASSERT_TRUE(test::waitUntil([&] { return named(QStringLiteral("pwned-choose-other")) != nullptr; }, 3000));
        auto* choose = button(QStringLiteral("pwned-choose-other"));
        // Focus decides what Enter does, so the key is sent only after this button really has it.
        ASSERT_TRUE(test::waitUntil([&] { return choose->hasFocus(); }, 2000));
        if (key == Qt::Key_Return) {
            shoot(QStringLiteral("6-breached"));
            choose = button(QStringLiteral("pwned-choose-other"));
        }
        QTest::keyClick(QApplication::focusWidget(), key);
        ASSERT_TRUE(test::waitUntil([&] { return !screen->isBusy(); }, 3000));
        EXPECT_EQ(screen->step(), Step::password);
        // The breach question comes before anything is created: after a refusal there is no vault,
        // and the flow is not marked active either.
        EXPECT_EQ(services.vault->status().value(), VaultStatus::uninitialized);
        EXPECT_FALSE(container->read(onboardingActiveProvider));
        // The dialog has to finish leaving first, or the next search by name could find a button
        // of the one being closed.
        ASSERT_TRUE(test::waitForAnimations(*window));
    }

    // Going on with it creates the vault.
    click(button(QStringLiteral("onboarding-create")));
    ASSERT_TRUE(test::waitUntil([&] { return named(QStringLiteral("pwned-use-anyway")) != nullptr; }, 3000));
    click(button(QStringLiteral("pwned-use-anyway")));
    ASSERT_TRUE(test::waitUntil([&] { return screen->step() == Step::recovery; }, 20000));
    EXPECT_EQ(services.vault->status().value(), VaultStatus::unlocked);
}

TEST_F(FirstRunTest, RecoveryCopyIsClearedOnlyWhenTheClipboardStillHoldsIt)
{
    const QString key = QStringLiteral("AB12-CD34-EF56-GH78-JK90-MN12-PQ34-RS56-TU78-VW90-XY12-ZA34-BC56");
    // Owned by the root, so it is also freed if an assertion ends the test before the delete at
    // the bottom.
    auto* display = new RecoveryKeyDisplay(key, false, root());
    display->resize(420, 200);
    display->show();
    const auto cards = display->groups();
    ASSERT_EQ(cards.size(), 13);
    // Numbers 1 to 9 carry a leading space, which makes them as long as 10 to 13.
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(cards[i]->number(), QStringLiteral(" %1").arg(i + 1));
    }
    // Right-aligned numbers: every group starts at the same distance from its number's end.
    EXPECT_EQ(cards[0]->sizeHint().width(), cards[12]->sizeHint().width());

    // The first pass leaves the copied key in place, the second puts other text there as another
    // program would.
    for (const bool overwritten : {false, true}) {
        // Finishes any clear still pending from before, so that the count below starts from none.
        runPendingSecretClipboardClear();
        click(display->copyButton());
        ASSERT_TRUE(test::waitUntil([&] { return clipboard->text == key; }, 2000));
        // Right after the copy, more than 29 seconds must be left. With no clear scheduled the
        // value falls back to 0 and the check fails.
        EXPECT_EQ(pendingSecretClipboardClearMs().value_or(0) > 29000, true);
        if (overwritten) {
            clipboard->text = QStringLiteral("something else");
        }
        // Runs the scheduled clear at once, so the test need not sit out the delay.
        runPendingSecretClipboardClear();
        ASSERT_TRUE(test::waitUntil([&] { return pendingSecretClipboardClearCount() == 0; }, 2000));
        // A short extra wait, so that a clear which writes late would still be seen wiping the
        // newer text.
        QTest::qWait(20);
        if (overwritten) {
            EXPECT_EQ(clipboard->text, std::optional<QString>(QStringLiteral("something else")));
        } else {
            // Only the key has to be gone; an empty text and no text at all are both accepted.
            EXPECT_NE(clipboard->text, std::optional<QString>(key));
        }
    }
    delete display;
}

TEST_F(FirstRunTest, SignInMapsTheAccountAnswersAndRevealsTheCodeField)
{
    click(named(QStringLiteral("welcome-choice-sign-in")));
    auto* screen = page<WelcomeSignInScreen>();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return field(QStringLiteral("sign-in-email"))->isFieldFocused(); }, 2000));
    // The code field exists from the start but stays hidden until the service asks for a code.
    EXPECT_FALSE(field(QStringLiteral("sign-in-code"))->isVisible());
    shoot(QStringLiteral("7-sign-in"));

    // No dot after the at sign: refused before anything is sent.
    type(QStringLiteral("sign-in-email"), QStringLiteral("ada@example"));
    // The spaces belong to the password: it must be sent as typed, although the email is trimmed.
    type(QStringLiteral("sign-in-password"), QStringLiteral(" secret "));
    // Awaits the submit itself instead of clicking, so the outcome is settled when the next line
    // reads it.
    test::waitForTask(screen->submit());
    EXPECT_EQ(screen->error(), std::optional<QString>(en().invalidEmail()));
    EXPECT_TRUE(field(QStringLiteral("sign-in-email"))->hasError());
    EXPECT_FALSE(field(QStringLiteral("sign-in-password"))->hasError());
    EXPECT_TRUE(account->calls.empty());

    // The network down is the form's trouble, not the password's: said above the buttons.
    type(QStringLiteral("sign-in-email"), QStringLiteral("ada@example.org"));
    account->failures.push_back(std::make_exception_ptr(AccountException(QStringLiteral("network"))));
    test::waitForTask(screen->submit());
    EXPECT_EQ(screen->error(), std::optional<QString>(en().accountNetwork()));
    EXPECT_EQ(screen->errorPlace(), WelcomeSignInScreen::ErrorPlace::form);
    EXPECT_FALSE(field(QStringLiteral("sign-in-password"))->hasError());
    EXPECT_FALSE(field(QStringLiteral("sign-in-email"))->hasError());
    auto* formError = named<QLabel>(QStringLiteral("sign-in-error"));
    ASSERT_NE(formError, nullptr);
    EXPECT_TRUE(formError->isVisible());
    EXPECT_EQ(formError->text(), en().accountNetwork());
    shoot(QStringLiteral("7-sign-in-network"));
    // Drops the refused attempt, so that the count and index below start at the next submit.
    account->calls.clear();

    // Asked for a code: the field appears with the message; the next submit sends it.
    type(QStringLiteral("sign-in-email"), QStringLiteral("  ada@example.org "));
    account->failures.push_back(std::make_exception_ptr(AccountException(QStringLiteral("totp_required"))));
    test::waitForTask(screen->submit());
    ASSERT_EQ(account->calls.size(), 1u);
    EXPECT_EQ(account->calls[0].email, QStringLiteral("ada@example.org"));
    EXPECT_EQ(account->calls[0].password, QStringLiteral(" secret "));
    EXPECT_EQ(account->calls[0].code, std::nullopt);
    // Being asked for a code must open the field, mark it and move the focus there, without
    // marking the password as wrong.
    EXPECT_TRUE(screen->isCodeShown());
    EXPECT_TRUE(field(QStringLiteral("sign-in-code"))->isVisible());
    EXPECT_TRUE(field(QStringLiteral("sign-in-code"))->hasError());
    EXPECT_TRUE(test::waitUntil([&] { return field(QStringLiteral("sign-in-code"))->isFieldFocused(); }, 2000));
    EXPECT_FALSE(field(QStringLiteral("sign-in-password"))->hasError());
    EXPECT_EQ(screen->error(), std::optional<QString>(en().accountTotpRequired()));
    shoot(QStringLiteral("8-sign-in-code"));

    using Place = WelcomeSignInScreen::ErrorPlace;
    struct Case {
        std::exception_ptr failure;
        QString text;
        Place place;
    };
    // With the code field open, answers about what was typed land there, even invalid_credentials
    // and a vault error. Rate limit, network and missing setup go to the form line, and so does an
    // unknown code, shown in the general sentence.
    const std::vector<Case> cases{
        {std::make_exception_ptr(AccountException(QStringLiteral("invalid_credentials"))), en().accountInvalidCredentials(), Place::code},
        {std::make_exception_ptr(AccountException(QStringLiteral("totp_invalid"))), en().accountTotpRequired(), Place::code},
        {std::make_exception_ptr(AccountException(QStringLiteral("rate_limited"))), en().accountRateLimited(), Place::form},
        {std::make_exception_ptr(AccountException(QStringLiteral("network"))), en().accountNetwork(), Place::form},
        {std::make_exception_ptr(AccountException(QStringLiteral("validation_failed"))), en().requiredField(), Place::code},
        {std::make_exception_ptr(AccountException(QStringLiteral("totp_setup_required"))), en().loginTotpSetupRequired(), Place::form},
        {std::make_exception_ptr(AccountException(QStringLiteral("odd_code"))), QStringLiteral("Something went wrong: odd_code"), Place::form},
        {std::make_exception_ptr(VaultException(QStringLiteral("corrupted"))), en().vaultUnlockWrongPassword(), Place::code},
    };
    type(QStringLiteral("sign-in-code"), QStringLiteral("123456"));
    for (const auto& c : cases) {
        // Each round scripts one failure and submits the same fields again, so a round also shows
        // that the error of the one before was replaced.
        account->failures.push_back(c.failure);
        test::waitForTask(screen->submit());
        EXPECT_EQ(screen->error(), std::optional<QString>(c.text));
        EXPECT_EQ(screen->errorPlace(), c.place) << c.text.toStdString();
        EXPECT_EQ(field(QStringLiteral("sign-in-code"))->hasError(), c.place == Place::code) << c.text.toStdString();
        // The field mark and the form line exclude each other: an error is shown in one place.
        EXPECT_EQ(named<QLabel>(QStringLiteral("sign-in-error"))->isVisible(), c.place == Place::form) << c.text.toStdString();
        EXPECT_EQ(account->calls.back().code, std::optional<QString>(QStringLiteral("123456")));
        // The fields keep their contents after a failure.
        EXPECT_EQ(field(QStringLiteral("sign-in-password"))->text(), QStringLiteral(" secret "));
    }
    // An empty code field sends no code; success clears password and code.
    type(QStringLiteral("sign-in-code"), QString());
    // The queue is empty by now, so this submit succeeds.
    test::waitForTask(screen->submit());
    EXPECT_EQ(account->calls.back().code, std::nullopt);
    EXPECT_EQ(screen->error(), std::nullopt);
    EXPECT_TRUE(field(QStringLiteral("sign-in-password"))->text().isEmpty());

    // Back discards the form.
    click(button(QStringLiteral("sign-in-back")));
    // Coming back builds a new form, which is why the address is empty and the code field closed
    // below.
    ASSERT_EQ(root()->page(), RootPage{Kind::welcome});
    click(named(QStringLiteral("welcome-choice-sign-in")));
    ASSERT_NE(page<WelcomeSignInScreen>(), nullptr);
    EXPECT_TRUE(field(QStringLiteral("sign-in-email"))->text().isEmpty());
    EXPECT_FALSE(page<WelcomeSignInScreen>()->isCodeShown());
}

// Matching credentials must start the demo mode before anything is sent, so the account sees no
// call and no vault file appears.
TEST_F(FirstRunTest, DemoCredentialsSwitchDemoModeOnWithoutTouchingVaultOrAccount)
{
    // The password is given as the hex form of its SHA-256 digest, the email as plain text.
    DemoMode::setCredentials(QStringLiteral("demo@example.org"),
                             QString::fromLatin1(QCryptographicHash::hash("demo pass", QCryptographicHash::Sha256).toHex()));
    int restarts = 0;
    container = nullptr;
    window.reset();
    // Overrides are handed over when a container is built, so container and window are made anew.
    // The restart override only counts its calls, which keeps the test process running.
    container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
        engineProvider.overrideWithValue(services),
        appRestartProvider.overrideWithValue(RestartFunction([&restarts]() -> QCoro::Task<> {
            ++restarts;
            co_return;
        }))});
    window = std::make_unique<MainWindow>();
    window->showRoot(*container);
    window->show();
    // Goes to the sign-in page through the provider; the welcome choices themselves are covered by
    // other tests.
    container->notifier(welcomeChoiceProvider).choose(WelcomeChoice::signIn);
    auto* screen = page<WelcomeSignInScreen>();
    ASSERT_NE(screen, nullptr);

    struct Case {
        QString email, password;
        bool demo;
    };
    // A trailing space in the password or another domain in the address is enough to fail: both
    // must match exactly.
    const std::vector<Case> cases{
        {QStringLiteral("demo@example.org"), QStringLiteral("demo pass "), false},
        {QStringLiteral("demo@example.com"), QStringLiteral("demo pass"), false},
        {QStringLiteral("demo@example.org"), QStringLiteral("demo pass"), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DemoMode::matches(c.email, c.password), c.demo) << c.email.toStdString();
    }
    type(QStringLiteral("sign-in-email"), QStringLiteral("demo@example.org"));
    type(QStringLiteral("sign-in-password"), QStringLiteral("demo pass"));
    test::waitForTask(screen->submit());
    // One restart asked for and demo mode on, which together are the whole effect of the demo
    // sign-in.
    EXPECT_EQ(restarts, 1);
    EXPECT_TRUE(test::waitForTask(DemoMode::isOn()));
    EXPECT_TRUE(account->calls.empty());
    EXPECT_EQ(services.vault->status().value(), VaultStatus::uninitialized);
    EXPECT_TRUE(vaultFile().isEmpty());

    // Without the setting nothing is the demo account.
    DemoMode::useBuildCredentials();
    // The pair that matched above must fail now. The credentials are static state, so putting the
    // build's own back also keeps this test's pair away from later tests.
    EXPECT_FALSE(DemoMode::matches(QStringLiteral("demo@example.org"), QStringLiteral("demo pass")));
}

TEST_F(FirstRunTest, ModeControlFollowsTheSettingsAndReportsRefusals)
{
    // Set before the control and its info are created, so the device counts as having no
    // authenticator from the first load.
    fake.localAuthentication->supported = false;
    // Has no parent and is freed when the test body ends, before TearDown disposes the container
    // it was built on.
    auto control = std::make_unique<QuickUnlockModeControl>(*container);
    control->resize(600, 120);
    control->show();
    ASSERT_TRUE(test::waitUntil([&] { return container->read(quickUnlockInfoProvider).hasValue(); }, 5000));
    // The control shows both the device info and the stored settings, so both must have settled
    // before it is read.
    ASSERT_TRUE(test::waitUntil([&] { return container->notifier(settingsProvider).settled(); }, 5000));
    QCoreApplication::processEvents();
    // No authenticator here: its segment is disabled with the reason.
    EXPECT_FALSE(control->segments()->isSegmentEnabled(1));
    // Segment order is off, authenticator, automatic, so index 2 stays open through the keychain
    // when index 1 is closed.
    EXPECT_TRUE(control->segments()->isSegmentEnabled(2));
    EXPECT_EQ(control->reasonsText(), en().vaultQuickUnlockNoAuthenticator());
    EXPECT_EQ(control->segments()->segment(1)->toolTip(), en().vaultQuickUnlockNoAuthenticator());
    EXPECT_EQ(control->bodyText(), en().vaultQuickUnlockOffBody());

    // The vault is not unlocked: every change is refused and reported, the mode stays.
    test::waitForTask(control->select(QuickUnlockMode::automatic));
    ASSERT_NE(QmToasts::current(), nullptr);
    // The selection must still be on Off: it follows the stored mode, not the click that was
    // refused.
    EXPECT_EQ(control->segments()->selectedIndex(), 0);
    EXPECT_FALSE(control->isBusy());

    // Unlocked, automatic opening goes through and the segment follows the settings.
    test::waitForTask(services.vault->create(kStrong));
    // Creating the vault changes its status, so the info is waited for again before the next
    // choice.
    ASSERT_TRUE(test::waitUntil([&] { return container->read(quickUnlockInfoProvider).hasValue(); }, 5000));
    test::waitForTask(control->select(QuickUnlockMode::automatic));
    ASSERT_TRUE(test::waitUntil([&] { return control->segments()->selectedIndex() == 2; }, 5000));
    EXPECT_EQ(control->bodyText(), en().vaultQuickUnlockAutomaticBody());
    EXPECT_EQ(test::waitForTask(services.vault->quickUnlockInfo()).mode, QuickUnlockMode::automatic);
    const QDir out(QDir::current().filePath(QStringLiteral("first_run_screenshots")));
    QDir().mkpath(out.path());
    QmToasts::dismiss();
    for (const int width : {620, 380}) {
        // The height follows the width but never drops below 150: a wanted height of 90 gives 150,
        // one of 210 stays 210.
        control->resize(width, std::max(control->heightForWidth(width), 150));
        QCoreApplication::processEvents();
        control->grab().save(out.filePath(QStringLiteral("11-mode-control-%1.png").arg(width)));
    }
}

TEST(QuickUnlockTexts, ReasonsNamesAndOffer)
{
    const auto& l = en();
    // Default values mean a device with neither an authenticator nor a usable keychain.
    QuickUnlockInfo none;
    // No info means not known yet, so no reason is given, unlike a loaded info that says no.
    EXPECT_EQ(quickUnlockUnavailableReason(l, std::nullopt), std::nullopt);
    EXPECT_EQ(quickUnlockUnavailableReason(l, none), std::optional(QStringLiteral("No authenticator on this device")));
    EXPECT_EQ(quickUnlockAutomaticUnavailableReason(l, none), std::optional(QStringLiteral("System keychain unavailable")));
    struct Kinds {
        QuickUnlockKind kind;
        QString name, enable;
    };
    // Name and button label are separate texts: fingerprint is called "Fingerprint or face" but
    // enabled with "Enable fingerprint". The kind none falls back to general words.
    for (const auto& k : std::vector<Kinds>{{QuickUnlockKind::faceId, "Face ID", "Enable Face ID"},
                                            {QuickUnlockKind::windowsHello, "Windows Hello", "Enable Windows Hello"},
                                            {QuickUnlockKind::fingerprint, "Fingerprint or face", "Enable fingerprint"},
                                            {QuickUnlockKind::deviceCredential, "Device code", "Enable the device code"},
                                            {QuickUnlockKind::none, "Biometrics", "Enable quick unlock"}}) {
        EXPECT_EQ(quickUnlockModeName(l, QuickUnlockMode::authenticator, k.kind), k.name);
        EXPECT_EQ(l.actionEnableQuickUnlock(quickUnlockKindKey(k.kind)), k.enable);
    }
    EXPECT_EQ(quickUnlockModeName(l, QuickUnlockMode::off, QuickUnlockKind::none), QStringLiteral("Password"));

    struct Offer {
        std::optional<QuickUnlockInfo> info;
        bool offered;
    };
    // The two flags are for the authenticator and for automatic unlock; the last value is the mode
    // now set.
    QuickUnlockInfo both{true, QuickUnlockKind::fingerprint, true, QuickUnlockMode::off};
    QuickUnlockInfo automaticOnly{false, QuickUnlockKind::none, true, QuickUnlockMode::off};
    // One usable way is enough for an offer. No offer is made while the info is missing, when no
    // way exists, or when a mode is already on, as in the last row.
    for (const auto& o : std::vector<Offer>{{std::nullopt, false},
                                            {none, false},
                                            {both, true},
                                            {automaticOnly, true},
                                            {both.copyWith(QuickUnlockMode::automatic), false}}) {
        EXPECT_EQ(offersQuickUnlock(o.info), o.offered);
    }
    // Spaces are cut, o becomes 0, i and l both become 1, and the 9 stays: " oil9 " gives "0119".
    EXPECT_EQ(normalizeRecoveryGroup(QStringLiteral(" oil9 ")), QStringLiteral("0119"));
    EXPECT_TRUE(isPlausibleEmail(QStringLiteral("a@b.c")));
    // Refused for lacking a dot after the at sign; the next one has the dot but also a space
    // inside.
    EXPECT_FALSE(isPlausibleEmail(QStringLiteral("a@b")));
    EXPECT_FALSE(isPlausibleEmail(QStringLiteral("a b@c.d")));
}

} // namespace
} // namespace qm
