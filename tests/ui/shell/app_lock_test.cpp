/*
 * Checks how absences lock the app, how a cover hides the application until the user is verified,
 * how the setting is offered, and how the separate vault rules react to the same absences. start()
 * prepares preferences and vault, builds the provider container over fakes and waits until
 * settings and controller are ready, so it has to run before a test touches the lock or the gate.
 * From there the tests move the hand-held clock `now` and report lifecycle events, so hours pass
 * without waiting. A prompt stays open until the test answers it, which lets the states in between
 * be checked.
 */
#include "ui/shell/app_lock.h"

#include "../app/test_engine.h"
#include "shell_fixture.h"
#include "platform/local_authentication.h"
#include "platform/screen_lock.h"
#include "core/session_clock.h"
#include "support/wait.h"
#include "support/wait_task.h"
#include "ui/app/app.h"
#include "ui/state/device_settings.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"
#include "ui/state/desktop_ports.h"
#include "ui/shell/app_lifecycle.h"
#include "ui/shell/vault_auto_lock.h"
#include "ui/kit/kit_fixture.h"
#include "ui/kit/qm_button.h"

#include <QDir>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::chrono_literals;

// Verification that answers when the test says so.
class HeldLocalAuthentication final : public LocalAuthentication {
public:
    QCoro::Task<bool> isDeviceSupported() override { co_return supported; }
    // The labels expected further down, such as "Unlock with fingerprint", rest on this single
    // kind.
    QCoro::Task<QList<BiometricKind>> availableBiometrics() override { co_return QList<BiometricKind>{BiometricKind::fingerprint}; }
    // The reason is recorded before the wait, so the size of `reasons` counts prompts begun, not
    // prompts answered.
    QCoro::Task<bool> authenticate(QString reason, AuthenticationOptions) override
    {
        reasons.append(reason);
        // A local copy, because answerWith() swaps `gate_` for a new event while this call is
        // suspended. Copies share one state, so firing the swapped-out event still wakes this
        // waiter.
        OnceEvent gate = gate_;
        co_await gate;
        co_return answer;
    }
    // Releases the prompt that is waiting. With none waiting, the value is kept but the next
    // prompt still waits, since it picks up the fresh event.
    void answerWith(bool value)
    {
        // The answer is read after the wait ends, so it has to be in place before the event fires.
        // The new event goes in before firing too, so a prompt begun by the woken code waits for
        // its own answer.
        answer = value;
        OnceEvent done = std::exchange(gate_, OnceEvent{});
        done.fire();
    }

    bool supported = true;
    bool answer = false;
    QStringList reasons;

private:
    OnceEvent gate_;
};

class AppLockTest : public test::KitTest {
protected:
    // Without `minutes` no preference is written and the controller falls back to its own default.
    // On a supported device with a delay of 5 the app comes out of this call locked.
    void start(std::optional<int> minutes, bool supported = true)
    {
        auth->supported = supported;
        if (minutes) {
            // The delay is stored as decimal text, and before the container exists, so that the
            // first load of the settings already finds it.
            prefs->memory->setValue(QStringLiteral("qm.appLockMinutes"), PrefValue(QString::number(*minutes)));
        }
        vault->setStatus(VaultStatus::unlocked);
        EngineServices services = test::bundleWith(vault);
        services.onAppPaused = [this] { ++pauses; };
        services.onAppResumed = [this] { ++resumes; };
        // The clock override reads `now` through the fixture at each call, so a test can move time
        // without rebuilding the container.
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(services), localPrefsProvider.overrideWithValue(prefs),
            localAuthenticationProvider.overrideWithValue(std::static_pointer_cast<LocalAuthentication>(auth)),
            lifecycleClockProvider.overrideWithValue(LifecycleClock([this] { return now; }))});
        // Both loads are asynchronous. Without these waits a test could read the lock state before
        // the stored delay and the device's support are known.
        test::waitForTask(container->notifier(deviceSettingsProvider).whenLoaded());
        test::waitForTask(lock().ready());
    }
    void TearDown() override
    {
        // The gate works on the container, so it goes first. Deleting it also takes it out of the
        // window before the base class tears that down; when showGate() never ran, this deletes
        // null, which does nothing.
        delete gate;
        container.reset();
        KitTest::TearDown();
    }
    AppLockController& lock() { return container->notifier(appLockProvider); }
    // A snapshot by value: read it again after each event rather than keeping it.
    AppLockState state() { return container->read(appLockProvider); }
    // An absence as the gate reports it to the controller.
    void away(std::chrono::seconds duration, bool background = true)
    {
        if (background) {
            lock().onBackground();
        } else {
            lock().onInactive();
        }
        // Time moves between the two reports, so the controller sees the departure at the old time
        // and the return at the new one.
        now += duration;
        lock().onForeground();
    }
    // The gate around a stand-in application, in the test window.
    void showGate()
    {
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        app = new QLabel(QStringLiteral("app"));
        app->setFocusPolicy(Qt::StrongFocus);
        gate = new AppLockGate(*container, app, window.get());
        layout->addWidget(gate);
        QApplication::processEvents();
    }
    // Null stands both for no cover and for a cover that exists but is hidden, so tests need not
    // tell the two apart.
    QWidget* cover()
    {
        auto* found = window->findChild<QWidget*>(QStringLiteral("app-lock-cover"));
        return found != nullptr && found->isVisible() ? found : nullptr;
    }

    std::shared_ptr<HeldLocalAuthentication> auth = std::make_shared<HeldLocalAuthentication>();
    std::shared_ptr<test::ItemVault> vault = std::make_shared<test::ItemVault>();
    std::shared_ptr<test::HeldPrefs> prefs = std::make_shared<test::HeldPrefs>();
    std::unique_ptr<providers::ProviderContainer> container;
    // Moves only when a test adds to it. It starts an hour in, so it differs from a default time
    // point.
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    int pauses = 0;
    int resumes = 0;
    AppLockGate* gate = nullptr;
    QLabel* app = nullptr;
};

// The unset cases pin the default at five minutes: 299 seconds leave the app open, 300 lock it, so
// the bound is inclusive. A delay of 0 locks after one second, and -1 does not lock even after a
// day.
TEST_F(AppLockTest, AnAbsenceOfAtLeastTheDelayLocks)
{
    struct Case {
        std::optional<int> minutes;
        std::chrono::seconds absence;
        bool locks;
    };
    const std::vector<Case> cases{{std::nullopt, 4min + 59s, false}, {std::nullopt, 5min, true}, {5, 5min, true},
                                  {1, 59s, false},                  {1, 60s, true},              {0, 1s, true},
                                  {-1, 24h, false}};
    for (const auto& c : cases) {
        start(c.minutes);
        // Clears the lock that start() may leave, so that a lock seen later can come only from the
        // absence.
        lock().proved();
        ASSERT_FALSE(state().locked);
        away(c.absence);
        // 99 marks an unset delay in the failure message.
        EXPECT_EQ(state().locked, c.locks) << c.minutes.value_or(99) << " " << c.absence.count();
        // Each case gets its own container and preferences. start() writes nothing for an unset
        // delay, so a value left from another case would be taken for the default.
        container.reset();
        prefs = std::make_shared<test::HeldPrefs>();
    }
}

TEST_F(AppLockTest, ScreenLockCountsAsAbsenceAndInactiveDoesNot)
{
    start(0);
    lock().proved();
    // Even with a delay of 0, an hour of mere inactivity does not lock.
    away(1h, false);
    EXPECT_FALSE(state().locked);
    // The desktop's screen lock, as the window's lifecycle reports it to the gate.
    showGate();
    auto screen = std::make_shared<FakeScreenLockMonitor>();
    auto lifecycle = container->read(appLifecycleProvider);
    lifecycle->follow(window.get(), screen);
    ASSERT_EQ(lifecycle->state(), AppLifecycleState::resumed);
    screen->set(true);
    EXPECT_EQ(lifecycle->state(), AppLifecycleState::paused);
    now += 1s;
    screen->set(false);
    EXPECT_TRUE(state().locked);
    // Lifts the lock again, so that the next one has to come from hiding the window.
    lock().proved();
    // Hidden, then shown again.
    window->hide();
    EXPECT_EQ(lifecycle->state(), AppLifecycleState::hidden);
    // The clock does not move between hiding and showing: with a delay of 0, an absence of zero
    // seconds is already long enough to lock.
    window->show();
    QApplication::setActiveWindow(window.get());
    EXPECT_TRUE(test::waitUntil([&] { return state().locked; }));
}

TEST_F(AppLockTest, OnePromptAtATimeAndARefusalKeepsTheLock)
{
    start(5);
    ASSERT_TRUE(state().locked);
    // Kept rather than awaited: this prompt cannot finish before answerWith() is called, and the
    // overlapping request below needs it open.
    auto first = lock().unlock(QStringLiteral("r"));
    EXPECT_TRUE(state().prompting);
    // The second request ends at once with false and opens no prompt of its own, hence still one
    // reason.
    EXPECT_FALSE(test::waitForTask(lock().unlock(QStringLiteral("r"))));
    EXPECT_EQ(auth->reasons.size(), 1);
    auth->answerWith(false);
    EXPECT_FALSE(test::waitForTask(std::move(first)));
    // Locked and no longer prompting: the refusal frees the controller for the next attempt.
    EXPECT_EQ(state(), (AppLockState{true, false}));
    auto second = lock().unlock(QStringLiteral("r"));
    auth->answerWith(true);
    EXPECT_TRUE(test::waitForTask(std::move(second)));
    EXPECT_FALSE(state().locked);
}

TEST_F(AppLockTest, WithoutVerificationTheLockIsOffAndNoCoverShows)
{
    start(std::nullopt, false);
    EXPECT_FALSE(state().locked);
    EXPECT_FALSE(lock().enabled());
    showGate();
    EXPECT_EQ(cover(), nullptr);
    // An hour is far beyond the default delay, so only the missing support can keep the app open
    // here.
    away(1h);
    EXPECT_FALSE(state().locked);
}

TEST_F(AppLockTest, TheCoverHidesTheApplicationUntilVerificationPasses)
{
    start(5);
    showGate();
    // At launch with the vault open: the cover, and one prompt with the reason text.
    ASSERT_TRUE(test::waitUntil([&] { return auth->reasons.size() == 1; }));
    ASSERT_NE(cover(), nullptr);
    EXPECT_FALSE(app->isVisible());
    // The tray's menu shrinks to Show and Quit while the cover holds.
    EXPECT_TRUE(container->read(appLockedProvider));
    // This text comes from the gate itself; the controller tests pass their own.
    EXPECT_EQ(auth->reasons.front(), QStringLiteral("Unlock Quillmere"));
    // The pointer is used again after the refusal, so the cover has to keep the same button while
    // its state changes.
    auto* unlock = cover()->findChild<QmButton*>(QStringLiteral("app-lock-unlock"));
    ASSERT_NE(unlock, nullptr);
    // Disabled while the launch prompt is open; the refusal enables it again.
    EXPECT_FALSE(unlock->isEnabled());
    auth->answerWith(false);
    ASSERT_TRUE(test::waitUntil([&] { return unlock->isEnabled(); }));
    EXPECT_NE(cover(), nullptr);
    EXPECT_EQ(unlock->label(), QStringLiteral("Unlock with fingerprint"));
    window->grab().save(QDir::current().filePath(QStringLiteral("app_lock_cover.png")));
    QTest::mouseClick(unlock, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return auth->reasons.size() == 2; }));
    auth->answerWith(true);
    ASSERT_TRUE(test::waitUntil([&] { return cover() == nullptr; }));
    // Carries out pending deleteLater() calls now, so the checks below run with the discarded
    // widgets gone.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(app->isVisible());
    EXPECT_FALSE(container->read(appLockedProvider));
}

TEST_F(AppLockTest, TheMasterPasswordFormStaysInTheCoverUntilItUnlocks)
{
    start(5);
    showGate();
    ASSERT_TRUE(test::waitUntil([&] { return auth->reasons.size() == 1; }));
    // The launch prompt has to be refused first, because the master password button stays disabled
    // while a prompt is open.
    auth->answerWith(false);
    auto* master = cover()->findChild<QmButton*>(QStringLiteral("app-lock-master"));
    ASSERT_TRUE(test::waitUntil([&] { return master->isEnabled(); }));
    QTest::mouseClick(master, Qt::LeftButton);
    // The vault locks as a lock by the user; the form asks inside the cover, which stays.
    ASSERT_TRUE(test::waitUntil([&] { return vault->lockCalls == 1; }));
    EXPECT_TRUE(container->read(lockedByUserProvider));
    ASSERT_NE(cover(), nullptr);
    EXPECT_NE(cover()->findChild<QWidget*>(QStringLiteral("app-lock-password")), nullptr);
    EXPECT_TRUE(state().locked);
    EXPECT_FALSE(app->isVisible());
    // The form's unlock proves presence: then the cover goes.
    vault->setStatus(VaultStatus::unlocked);
    // No password is typed in this test: the status is set by hand and presence is reported
    // directly.
    lock().proved();
    ASSERT_TRUE(test::waitUntil([&] { return cover() == nullptr; }));
    EXPECT_TRUE(app->isVisible());
}

TEST_F(AppLockTest, AVaultUnlockProvesPresenceAndANewVaultAsksNothing)
{
    start(5);
    // start() has locked the app, but over a vault that does not exist yet the gate shows no cover
    // and asks for nothing.
    vault->setStatus(VaultStatus::uninitialized);
    showGate();
    EXPECT_EQ(cover(), nullptr);
    vault->setStatus(VaultStatus::unlocked);
    QApplication::processEvents();
    EXPECT_FALSE(state().locked);
    EXPECT_TRUE(auth->reasons.isEmpty());
    // A lock of the vault leaves the app lock as it was; the vault's own unlock lifts it.
    away(10min);
    ASSERT_TRUE(state().locked);
    vault->setStatus(VaultStatus::locked);
    EXPECT_TRUE(state().locked);
    // A locked app does not by itself mean a visible cover: here the vault's own lock stands in
    // front.
    EXPECT_EQ(cover(), nullptr);
    lock().proved();
    EXPECT_FALSE(state().locked);
}

TEST_F(AppLockTest, TheSettingRowShowsOnlyWhereVerificationExistsAndWrapsWhenNarrow)
{
    for (const bool supported : {false, true}) {
        start(std::nullopt, supported);
        auto* row = new AppLockSettingRow(*container, window.get());
        row->setGeometry(0, 0, 600, 100);
        // Two rounds, so that events posted during the first are handled as well.
        QApplication::processEvents();
        QApplication::processEvents();
        if (!supported) {
            EXPECT_FALSE(row->isVisible());
            EXPECT_EQ(row->select(), nullptr);
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return row->select() != nullptr; }));
            EXPECT_EQ(row->select()->accessibleName(), QStringLiteral("Lock the app (fingerprint)"));
            EXPECT_EQ(row->select()->width(), 240);
            row->resize(300, 200);
            // The select is 240 wide in a row of 600 and takes the full width at 300. No events
            // are processed after resize(), so the row has to lay itself out during the resize.
            EXPECT_EQ(row->select()->width(), 300);
            EXPECT_EQ(AppLockSettingRow::choices(), (QList<int>{0, 1, 5, 15, -1}));
        }
        // The row was built on the container, so it goes before the container does.
        delete row;
        container.reset();
    }
}

TEST_F(AppLockTest, AutoLockTellsTheEngineOncePerAbsenceAndLocksAfterTheDelay)
{
    // Switches the app lock off with -1, leaving the vault's own delay, set next, as the one under
    // test.
    start(-1);
    test::waitForTask(container->notifier(settingsProvider).setAutoLock(5));
    ASSERT_EQ(container->read(settingsProvider).autoLockMinutes, 5);
    VaultAutoLock rules(*container);
    struct Case {
        std::chrono::seconds absence;
        bool locks;
    };
    // The absence counts from `hidden`, not from the later `paused`. In the second case 1 minute
    // hidden plus 4 paused make the 5 that lock; counted from `paused`, 4 would not.
    for (const Case c : {Case{4min + 59s, false}, Case{5min, true}}) {
        vault->setStatus(VaultStatus::unlocked);
        // The counters run on through the whole test, so each check compares against a value taken
        // just before.
        const int lockCalls = vault->lockCalls;
        const int pausesBefore = pauses;
        rules.onLifecycle(AppLifecycleState::hidden);
        now += 1min;
        rules.onLifecycle(AppLifecycleState::paused);
        EXPECT_EQ(pauses, pausesBefore + 1);
        now += c.absence - 1min;
        rules.onLifecycle(AppLifecycleState::resumed);
        EXPECT_EQ(vault->lockCalls - lockCalls, c.locks ? 1 : 0) << c.absence.count();
    }
    // Already locked: left alone, and the engine still hears of the resume; so after an inactive
    // spell with no absence.
    const int lockCalls = vault->lockCalls;
    const int resumesBefore = resumes;
    rules.onLifecycle(AppLifecycleState::hidden);
    now += 1h;
    rules.onLifecycle(AppLifecycleState::resumed);
    rules.onLifecycle(AppLifecycleState::inactive);
    rules.onLifecycle(AppLifecycleState::resumed);
    EXPECT_EQ(vault->lockCalls, lockCalls);
    EXPECT_EQ(resumes, resumesBefore + 2);
    // A delay of 0 never locks.
    vault->setStatus(VaultStatus::unlocked);
    // The two settings differ here: 0 switches the vault's auto-lock off, while for the app lock
    // it means at once and -1 means off.
    test::waitForTask(container->notifier(settingsProvider).setAutoLock(0));
    ASSERT_EQ(container->read(settingsProvider).autoLockMinutes, 0);
    const int lockCallsBefore = vault->lockCalls;
    rules.onLifecycle(AppLifecycleState::hidden);
    now += 48h;
    rules.onLifecycle(AppLifecycleState::resumed);
    EXPECT_EQ(vault->lockCalls, lockCallsBefore);
}

} // namespace
} // namespace qm
