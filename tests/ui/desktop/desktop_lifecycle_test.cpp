/*
 * Runs the lifecycle in a wired container and follows it both ways. Changes to sessions, vault,
 * language or lock lead to a delayed rebuild of the tray menu; menu keys and close requests come
 * back as navigation, a shown or hidden window, or a quit. A quit that would lose something is
 * published as a request, which the gate turns into a dialog; any other goes straight through the
 * closing steps to the exit callback. Tests fill the wiring before install(), and call showGate()
 * after it, because the gate needs the container.
 */
#include "desktop_fixture.h"

#include "l10n/app_locales.h"
#include "ui/state/nav_state.h"
#include "ui/kit/platform/qt_system_tray.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/kit_fixture.h"

#include <QElapsedTimer>
#include <QLabel>

namespace qm {
namespace {

using test::DesktopKeptSession;
using test::FakeLocalSession;
using test::FakeSession;

// Keeps the order and writes each separator as "sep", so one comparison covers both the entries
// and their grouping.
QStringList trayKeys(const FakeSystemTray& tray)
{
    QStringList keys;
    for (const auto& item : tray.menu) {
        keys << (item.separator ? QStringLiteral("sep") : item.key);
    }
    return keys;
}

class DesktopLifecycleTest : public test::KitTest {
protected:
    // Waits for the installation to finish, so the first menu can be checked straight after.
    void install()
    {
        wiring.make();
        test::waitForTask(installDesktopLifecycle(*wiring.container));
    }
    // The condition never holds, so events are processed for the whole time. Use it to show that
    // something does not happen; for something that should, wait on the condition itself.
    void settle(int ms = 250) { test::waitUntil([] { return false; }, ms); }
    // Looks the id up at the moment of the click, since every rebuild hands out new ones. Returns
    // 0 when the menu has no such key, which tells a missing entry from a click without effect.
    int clickTray(const QString& key)
    {
        auto& tray = wiring.fakeTray();
        for (qsizetype i = 0; i < tray.menu.size(); ++i) {
            if (tray.menu[i].key == key) {
                tray.clickItem(tray.menuIds[i]);
                return 1;
            }
        }
        return 0;
    }
    // The quit gate around a stand-in root, in the test window.
    DesktopQuitGate* showGate()
    {
        auto* gate = new DesktopQuitGate(*wiring.container, new QWidget(), window.get());
        gate->resize(window->size());
        gate->show();
        return gate;
    }
    // Returns the first match, which can be a dialog that is already closing but still in the
    // widget tree. Where a second one may exist, use openDialogs() or check the route.
    QWidget* dialog() const { return window->findChild<QWidget*>(QStringLiteral("quit-dialog")); }
    int openDialogs() const
    {
        int n = 0;
        for (auto* w : window->findChildren<QWidget*>(QStringLiteral("quit-dialog"))) {
            // A dialog counts only while its route is there and not closing.
            n += QmRoute::of(w) && !QmRoute::of(w)->isClosing() ? 1 : 0;
        }
        return n;
    }

    test::DesktopWiring wiring;
};

TEST_F(DesktopLifecycleTest, TheTrayFollowsSessionsAndHostsOncePerBurst)
{
    install();
    auto& tray = wiring.fakeTray();
    // With no session the disabled header fills that section, and with no host listed the host
    // section is left out together with its separator.
    EXPECT_EQ(trayKeys(tray), (QStringList{"show", "sep", "header", "sep", "newLocalTerminal", "newConnection", "sep", "quit"}));
    EXPECT_EQ(tray.toolTip, QStringLiteral("Quillmere"));
    EXPECT_EQ(tray.iconPath, QStringLiteral("/icons/tray.ico"));
    // The window is always held open by the program; closing decides later.
    EXPECT_TRUE(wiring.window->preventClose);

    // The baseline for the burst below: three sessions, the unlocking and the arriving host are
    // five changes in one go.
    const int before = wiring.lifecycle().rebuildCount();
    for (int i = 0; i < 3; ++i) {
        wiring.sessions->add(std::make_shared<FakeSession>(QStringLiteral("s%1").arg(i), QStringLiteral("h1")));
    }
    HostItem db;
    db.id = QStringLiteral("h2");
    db.label = QStringLiteral("db");
    db.address = QStringLiteral("10.0.0.9");
    db.lastConnectedAt = nowUtc();
    wiring.vault->setStatus(VaultStatus::unlocked);
    wiring.vault->arrive(VaultItem(db));
    // Nothing is rebuilt inside the calls themselves; the changes only schedule it.
    EXPECT_EQ(wiring.lifecycle().rebuildCount(), before);
    ASSERT_TRUE(test::waitUntil([&] { return wiring.lifecycle().rebuildCount() > before; }, 2000));
    settle(200);
    // The extra wait would let a second rebuild show up, so exactly one more means the burst was
    // merged.
    EXPECT_EQ(wiring.lifecycle().rebuildCount(), before + 1);
    // The sessions stand in the order they were added, and the header is gone now that there is
    // something to list.
    EXPECT_EQ(trayKeys(tray), (QStringList{"show", "sep", "session:s0", "session:s1", "session:s2", "sep", "host:h2", "sep",
                                           "newLocalTerminal", "newConnection", "sep", "quit"}));

    // A locked vault lists no hosts.
    wiring.vault->setStatus(VaultStatus::locked);
    // The item vault keeps its items but returns none while locked, so the status change alone has
    // to bring the rebuild.
    ASSERT_TRUE(test::waitUntil([&] { return !trayKeys(tray).contains(QStringLiteral("host:h2")); }, 2000));
}

TEST_F(DesktopLifecycleTest, TheMenuFollowsTheLanguageButNoOtherSetting)
{
    install();
    auto& settings = wiring.container->notifier(settingsProvider);
    // Settings load in the background, and a late load could cause a rebuild of its own. The count
    // is taken only once that is over.
    ASSERT_TRUE(test::waitUntil([&] { return settings.settled(); }));
    settle(200);
    const int before = wiring.lifecycle().rebuildCount();
    test::waitForTask(settings.setMonoLigatures(false));
    // Rebuilds come with a delay, so comparing at once would pass even if this setting did trigger
    // one.
    settle(250);
    EXPECT_EQ(wiring.lifecycle().rebuildCount(), before);

    test::waitForTask(settings.setLocale(QStringLiteral("de")));
    // Started after the setting is stored, so only the delay of the rebuild is measured. The wait
    // allows 2000 ms, but more than 400 ms fails below.
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(test::waitUntil([&] { return wiring.lifecycle().rebuildCount() > before; }, 2000));
    EXPECT_LT(clock.elapsed(), 400);
    const auto german = lookupAppLocalizations(localeForLanguageCode(QStringLiteral("de")));
    EXPECT_EQ(wiring.fakeTray().menu.first().label, german->trayShowApp());
}

TEST_F(DesktopLifecycleTest, MenuKeysOpenWhatTheyName)
{
    wiring.vault->setStatus(VaultStatus::unlocked);
    install();
    auto& nav = wiring.container->notifier(navProvider);
    wiring.window->visible = false;

    // Moves away first; otherwise the target checked below might have been there from the start.
    nav.openSettings();
    wiring.lifecycle().onMenuKey(QStringLiteral("newConnection"));
    EXPECT_TRUE(wiring.window->visible);
    EXPECT_TRUE(std::holds_alternative<ParcTarget>(nav.state().target));

    wiring.lifecycle().onMenuKey(QStringLiteral("host:h7"));
    // Opening is asynchronous, so the focus moves only when the new session exists. The session
    // manager receives "h7", without the prefix.
    ASSERT_TRUE(test::waitUntil([&] { return nav.state().activeSessionId() == QStringLiteral("new-1"); }));
    EXPECT_EQ(wiring.sessions->opened, QStringList{"h7"});

    wiring.lifecycle().onMenuKey(QStringLiteral("newLocalTerminal"));
    ASSERT_TRUE(test::waitUntil([&] { return nav.state().activeSessionId() == QStringLiteral("local-1"); }));

    wiring.lifecycle().onMenuKey(QStringLiteral("editor:e4"));
    // No editor was published, so the key is passed on as a selection without checking that the
    // tab exists.
    EXPECT_EQ(wiring.container->notifier(desktopEditorsProvider).lastSelected(), QStringLiteral("e4"));

    wiring.lifecycle().onMenuKey(QStringLiteral("checkUpdates"));
    // A counter and not a flag, so each click is a new request.
    EXPECT_EQ(wiring.container->read(updateCheckRequestProvider), 1);

    // A host that cannot be opened: the window comes forward, nothing else changes.
    wiring.sessions->failure = std::make_exception_ptr(VaultException(QStringLiteral("locked")));
    wiring.window->visible = false;
    // Brings the opened session back to the front, which gives the failing key below a known focus
    // to leave alone.
    wiring.lifecycle().onMenuKey(QStringLiteral("session:new-1"));
    const auto focused = nav.state().activeSessionId();
    // Hidden again, so that the wait below proves the failed opening showed the window and not the
    // key before it.
    wiring.window->visible = false;
    wiring.lifecycle().onMenuKey(QStringLiteral("host:gone"));
    ASSERT_TRUE(test::waitUntil([&] { return wiring.window->visible; }));
    EXPECT_EQ(nav.state().activeSessionId(), focused);

    // Unknown keys: another prefix only shows the window, a bare word does nothing.
    wiring.window->visible = false;
    wiring.lifecycle().onMenuKey(QStringLiteral("format"));
    EXPECT_FALSE(wiring.window->visible);
    // The colon makes the difference: "format" is dropped whole, while "other:1" has the form of
    // an entry that is no longer known, and the user at least gets the window.
    wiring.lifecycle().onMenuKey(QStringLiteral("other:1"));
    EXPECT_TRUE(wiring.window->visible);
}

TEST_F(DesktopLifecycleTest, WhileTheAppIsLockedTheTrayOffersOnlyShowAndQuit)
{
    wiring.sessions->add(std::make_shared<FakeSession>(QStringLiteral("s1"), QStringLiteral("h1")));
    install();
    wiring.container->notifier(appLockedProvider).set(true);
    ASSERT_TRUE(test::waitUntil([&] { return trayKeys(wiring.fakeTray()) == QStringList{"show", "sep", "quit"}; }, 2000));
    auto& nav = wiring.container->notifier(navProvider);
    const auto before = nav.state();
    // Sent past the menu, as a click on an outdated one would be. Dropping the entries is not
    // enough; the lifecycle has to refuse the keys too.
    wiring.lifecycle().onMenuKey(QStringLiteral("session:s1"));
    wiring.lifecycle().onMenuKey(QStringLiteral("newConnection"));
    EXPECT_EQ(nav.state(), before);
}

TEST_F(DesktopLifecycleTest, CloseHidesOnlyWhileATrayIconIsReallyShown)
{
    // This session is not kept on its host, so a real quit would have to ask. That shows below
    // whether the close was taken as hiding or as quitting.
    wiring.sessions->add(std::make_shared<FakeSession>(QStringLiteral("s1"), QStringLiteral("h1")));
    install();
    auto* gate = showGate();
    wiring.window->pressClose();
    EXPECT_FALSE(wiring.window->visible);
    // Hiding loses nothing, so no question may be left waiting behind the hidden window.
    EXPECT_FALSE(wiring.container->read(quitRequestProvider).has_value());
    EXPECT_EQ(clickTray(QStringLiteral("show")), 1);
    EXPECT_TRUE(wiring.window->visible);
    EXPECT_GE(wiring.window->focused, 1);

    // The tray switched off: close asks to quit instead of leaving no way back.
    wiring.desktopPrefs->values[QStringLiteral("showTrayIcon")] = QStringLiteral("0");
    // The map was changed without notice; invalidating makes the settings read it again and the
    // icon go away.
    wiring.container->invalidate(desktopSettingsProvider);
    ASSERT_TRUE(test::waitUntil([&] { return !wiring.fakeTray().iconShown(); }, 2000));
    wiring.window->pressClose();
    EXPECT_TRUE(wiring.window->visible);
    ASSERT_TRUE(test::waitUntil([&] { return dialog() != nullptr; }));
    EXPECT_EQ(wiring.container->read(quitRequestProvider)->volatileSessions, 1);
    // Dismissed: no answer, nothing quits.
    QmRoute::of(dialog())->dismiss();
    // Dismissing ends the question like a refusal: the request is cleared as well, or the next
    // close would find an old one.
    ASSERT_TRUE(test::waitUntil([&] { return !gate->asking(); }));
    EXPECT_TRUE(wiring.exits.empty());
    EXPECT_FALSE(wiring.container->read(quitRequestProvider).has_value());
}

TEST_F(DesktopLifecycleTest, WithoutATrayHostCloseGoesThroughTheQuitGate)
{
    // The real Qt tray: the offscreen platform has no tray host.
    auto qtTray = std::make_shared<QtSystemTray>();
    // Guards the premise: with a tray host, closing would hide the window and the rest would test
    // something else.
    ASSERT_FALSE(qtTray->isAvailable());
    wiring.tray = qtTray;
    install();
    EXPECT_FALSE(wiring.lifecycle().integration().trayShown());
    wiring.window->pressClose();
    // Nothing would be lost: it quits at once, with code 0.
    ASSERT_TRUE(test::waitUntil([&] { return !wiring.exits.empty(); }));
    // No gate is shown in this test, so a quit that waited for an answer would never get here.
    EXPECT_EQ(wiring.exits, std::vector<int>{0});
    EXPECT_TRUE(wiring.window->destroyed);
    EXPECT_FALSE(qtTray->iconShown());
}

TEST_F(DesktopLifecycleTest, TheQuestionCountsUnsavedTabsAndUnkeptSessions)
{
    // Four sessions, of which one counts: this one is already closed, "kept" and "tmux-local"
    // survive the program, and only "live" would be cut.
    auto closed = std::make_shared<FakeSession>(QStringLiteral("gone"), QStringLiteral("h2"));
    closed->setLink(LinkState::closed);
    auto live = std::make_shared<FakeSession>(QStringLiteral("live"), QStringLiteral("h3"));
    live->setLink(LinkState::connected);
    wiring.sessions->add(closed);
    wiring.sessions->add(live);
    wiring.sessions->add(std::make_shared<DesktopKeptSession>(QStringLiteral("kept"), QStringLiteral("h4")));
    wiring.sessions->add(std::make_shared<FakeLocalSession>(QStringLiteral("tmux-local"), QStringLiteral("k"), true));
    install();
    // The list of tabs is empty and the number is 2, so the question goes by the published number.
    wiring.container->notifier(desktopEditorsProvider).publish(DesktopEditors{{}, 2});
    auto* gate = showGate();
    wiring.window->visible = false;

    EXPECT_EQ(clickTray(QStringLiteral("quit")), 1);
    ASSERT_TRUE(test::waitUntil([&] { return dialog() != nullptr; }));
    // The window was hidden, and a question inside it would have gone unseen.
    EXPECT_TRUE(wiring.window->visible);
    EXPECT_EQ(wiring.container->read(quitRequestProvider), (QuitRequest{2, 1, false}));
    QStringList texts;
    for (auto* label : dialog()->findChildren<QLabel*>()) {
        texts << label->text();
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("Quit Quillmere?")));
    // Both losses share one label, a line each, with the plural for 2 files and the singular for 1
    // session.
    EXPECT_TRUE(texts.contains(QStringLiteral("2 modified files are not saved.\nOne session without a multiplexer will be cut.")));

    // Asking again while the question is open opens no second dialog.
    EXPECT_EQ(clickTray(QStringLiteral("quit")), 1);
    // The tray and the platform's own quit request are separate ways in, and both must respect the
    // question already open.
    wiring.lifecycle().onQuitRequested();
    settle(100);
    EXPECT_EQ(openDialogs(), 1);

    // Cancel: nothing quits, and the question can come again.
    dialog()->findChild<QmButton*>(QStringLiteral("quit-cancel"))->activate();
    // The gate has to be done as well as the dialog: while it is still asking, a new quit opens
    // nothing.
    ASSERT_TRUE(test::waitUntil([&] { return openDialogs() == 0 && !gate->asking(); }));
    EXPECT_FALSE(wiring.container->read(quitRequestProvider).has_value());
    EXPECT_TRUE(wiring.exits.empty());

    EXPECT_EQ(clickTray(QStringLiteral("quit")), 1);
    ASSERT_TRUE(test::waitUntil([&] { return openDialogs() == 1; }));
    auto* confirm = dialog()->findChild<QmButton*>(QStringLiteral("quit-confirm"));
    // The cancelled dialog can still be in the tree and be found first, so its button might be the
    // one above. The loop takes the button of the dialog that is really open.
    for (auto* w : window->findChildren<QWidget*>(QStringLiteral("quit-dialog"))) {
        if (QmRoute::of(w) && !QmRoute::of(w)->isClosing()) {
            confirm = w->findChild<QmButton*>(QStringLiteral("quit-confirm"));
        }
    }
    confirm->activate();
    ASSERT_TRUE(test::waitUntil([&] { return !wiring.exits.empty(); }));
    EXPECT_TRUE(wiring.lifecycle().quitting());

    // After a confirmed quit, further quits do nothing: the sequence ran once.
    clickTray(QStringLiteral("quit"));
    // Called directly, past both menu and dialog, so it is the lifecycle's own state that stops a
    // second run. The single exit code below shows it.
    test::waitForTask(wiring.lifecycle().requestQuit(false));
    test::waitForTask(wiring.lifecycle().confirmQuit(false));
    settle(100);
    EXPECT_EQ(wiring.exits, std::vector<int>{0});
    EXPECT_EQ(openDialogs(), 0);
}

TEST_F(DesktopLifecycleTest, OnlyKeptSessionsQuitWithoutAQuestion)
{
    wiring.sessions->add(std::make_shared<DesktopKeptSession>(QStringLiteral("kept"), QStringLiteral("h4")));
    install();
    // The gate is up so that a question, if one came, would be visible as a dialog.
    showGate();
    test::waitForTask(wiring.lifecycle().requestQuit(false));
    EXPECT_EQ(wiring.exits, std::vector<int>{0});
    EXPECT_EQ(dialog(), nullptr);
}

// A step of quitting that never ends by itself.
struct StuckStep {
    // Waits on a copy in its own frame, so it does not read this struct again once suspended.
    QCoro::Task<> enter()
    {
        ++entered;
        OnceEvent gate = release;
        co_await gate;
    }
    // Shows that the step was really started, so a short quit cannot pass by having skipped it.
    int entered = 0;
    OnceEvent release;
};

class StuckSyncAccount final : public LocalOnlyAccountService {
public:
    QCoro::Task<> syncNow() override { return sync.enter(); }
    StuckStep sync;
};

// Sessions whose close never ends by itself (a link that answers nothing).
class StuckClosingSessions final : public test::FakeSessionManager {
public:
    QCoro::Task<> closeAll() override { return close.enter(); }
    StuckStep close;
};

// How long a confirmed quit takes, in milliseconds.
qint64 timedQuit(DesktopLifecycle& lifecycle)
{
    // Confirms directly, so no dialog adds to the time, which covers every step up to the end of
    // the task.
    QElapsedTimer clock;
    clock.start();
    test::waitForTask(lifecycle.confirmQuit(false));
    return clock.elapsed();
}

TEST_F(DesktopLifecycleTest, GoingOfflineHoldsQuittingForAtMostTwoSeconds)
{
    auto account = std::make_shared<StuckSyncAccount>();
    wiring.account = account;
    int offline = 0;
    // Going offline itself ends at once here, which leaves the stuck sync as the cause of the
    // delay. It must be added before install(), where the overrides are taken.
    wiring.extra.push_back(localShareGoOfflineProvider.overrideWithValue([&offline]() -> QCoro::Task<> {
        ++offline;
        co_return;
    }));
    install();
    const qint64 elapsed = timedQuit(wiring.lifecycle());
    // The lower bound proves that the sync was given its time, with 100 ms of slack for timers;
    // the upper one leaves room for a slow machine.
    EXPECT_GE(elapsed, 1900);
    EXPECT_LT(elapsed, 4000);
    EXPECT_EQ(offline, 1);
    EXPECT_EQ(account->sync.entered, 1);
    EXPECT_EQ(wiring.exits, std::vector<int>{0});
    // Lets the suspended sync run to its end before the account goes away.
    account->sync.release.fire();

    // Without local sharing, not even the sync runs.
    test::DesktopWiring plain;
    auto plainAccount = std::make_shared<StuckSyncAccount>();
    plain.account = plainAccount;
    plain.make();
    // No sharing override here. If the sync were started it would be counted, and this wait would
    // be held up by it.
    test::waitForTask(plain.lifecycle().announceOffline());
    EXPECT_EQ(plainAccount->sync.entered, 0);
}

TEST_F(DesktopLifecycleTest, ClosingTheSessionsHoldsQuittingForAtMostFiveSeconds)
{
    auto sessions = std::make_shared<StuckClosingSessions>();
    wiring.sessions = sessions;
    install();
    const qint64 elapsed = timedQuit(wiring.lifecycle());
    // The account is the plain one and sharing is not set up, so the whole delay belongs to
    // closing the sessions. Its limit is separate from the two seconds above.
    EXPECT_GE(elapsed, 4900);
    EXPECT_LT(elapsed, 8000);
    EXPECT_EQ(sessions->close.entered, 1);
    // A link that answers nothing delays the exit but neither prevents it nor changes its code.
    EXPECT_EQ(wiring.exits, std::vector<int>{0});
    sessions->close.release.fire();
}

} // namespace
} // namespace qm
