#include "ui/shell/adaptive_shell.h"

#include "shell_fakes.h"
#include "shell_fixture.h"
#include "platform/memory_preferences.h"
#include "support/browser_bundle.h"
#include "support/settle.h"
#include "support/wait.h"
#include "support/wait_task.h"
#include "ui/state/device_settings.h"
#include "ui/state/settings_controller.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"
#include "ui/screens/session/session_view.h"
#include "ui/screens/session/session_workspace.h"
#include "ui/screens/session/terminal_view.h"
#include "ui/shell/session_rail_view.h"
#include "ui/kit/fonts.h"
#include "ui/kit/kit_fixture.h"

#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace qm {
namespace {

// Wide starts at exactly 1024 and medium at exactly 600. The value 1023.5 shows that a fractional
// width is compared as it is and not rounded up into the next class.
TEST(WidthClassOf, TheBoundariesBelongToTheLargerClass)
{
    const std::vector<std::pair<double, WidthClass>> cases{{1280, WidthClass::wide},   {1024, WidthClass::wide},
                                                           {1023.5, WidthClass::medium}, {600, WidthClass::medium},
                                                           {599, WidthClass::narrow},  {320, WidthClass::narrow}};
    for (const auto& [width, expected] : cases) {
        EXPECT_EQ(widthClassFor(width), expected) << width;
    }
}

// Builds a shell in a window over a fake vault, fake sessions and held preferences. These are
// shared with the container, so a test can add or remove sessions while the shell is showing.
class AdaptiveShellTest : public test::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        // The vault is unlocked before the shell is built; the lock shortcut tested further down
        // needs this state to change from.
        vault->setStatus(VaultStatus::unlocked);
        // The browser opens in front of the sessions.
        auto services = test::withBrowser(test::bundleWith(vault), std::make_shared<MemoryPreferences>());
        services.sessions = manager;
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(services), localPrefsProvider.overrideWithValue(prefs)});
        // 1280 is in the wide class, so a test starts from the wide layout unless it resizes the
        // window itself.
        window->resize(1280, 800);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        shell = new AdaptiveShell(*container, window.get());
        layout->addWidget(shell);
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The window is the shell's parent and would delete it too, but only in the base TearDown,
        // after the container it refers to has gone. Deleting it here keeps the order right, and a
        // null pointer, as the screenshot test leaves, is harmless.
        delete shell;
        container.reset();
        KitTest::TearDown();
    }

    std::shared_ptr<test::FakeSession> add(const QString& id)
    {
        auto session = std::make_shared<test::FakeSession>(id, QStringLiteral("h-") + id);
        session->setLink(LinkState::connected);
        manager->add(session);
        return session;
    }
    // Filters a copy of the list and sets it once, so sessions that end together disappear in a
    // single change. Removing "b" and "c" one by one would let navigation move to "c" in between.
    void remove(const QStringList& ids)
    {
        auto list = manager->sessions().value();
        std::erase_if(list, [&](const TerminalSessionPtr& s) { return ids.contains(s->id()); });
        manager->sessions().set(list);
    }
    NavState nav() { return container->read(navProvider); }
    NavController& controller() { return container->notifier(navProvider); }
    // Sends the key to the focused widget if it lies inside the shell, else to the shell itself,
    // because keys from outside the shell are not its business. Ctrl is held unless the test names
    // other modifiers.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        QWidget* target = QApplication::focusWidget() != nullptr && shell->isAncestorOf(QApplication::focusWidget())
                              ? QApplication::focusWidget()
                              : shell;
        QTest::keyClick(target, Qt::Key(key), modifiers);
    }
    std::optional<QString> active() { return nav().activeSessionId(); }

    std::shared_ptr<test::ItemVault> vault = std::make_shared<test::ItemVault>();
    std::shared_ptr<test::FakeSessionManager> manager = std::make_shared<test::FakeSessionManager>();
    std::shared_ptr<test::HeldPrefs> prefs = std::make_shared<test::HeldPrefs>();
    std::unique_ptr<providers::ProviderContainer> container;
    AdaptiveShell* shell = nullptr;
};

TEST_F(AdaptiveShellTest, LayoutFollowsTheWindowWidth)
{
    EXPECT_EQ(shell->widthClass(), WidthClass::wide);
    EXPECT_NE(shell->findChild<QWidget*>(QStringLiteral("shell-wide")), nullptr);
    // The widths end on 1100 so that the way back from narrow to wide is covered too, not just
    // shrinking.
    for (const auto& [width, name, cls] : std::vector<std::tuple<int, const char*, WidthClass>>{
             {800, "shell-medium", WidthClass::medium}, {500, "shell-narrow", WidthClass::narrow},
             {1100, "shell-wide", WidthClass::wide}}) {
        window->resize(width, 800);
        ASSERT_TRUE(test::waitUntil([&] { return shell->widthClass() == cls; })) << width;
        // Runs outstanding deleteLater requests now, so the lookup by name cannot be satisfied by
        // a widget that is about to go.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_NE(shell->findChild<QWidget*>(QLatin1String(name)), nullptr) << width;
        EXPECT_EQ(shell->sessionArea()->widthClass(), cls);
    }
    EXPECT_NE(shell->findChild<QWidget*>(QStringLiteral("notifications-bell")), nullptr);
}

TEST_F(AdaptiveShellTest, TheMediumRailStaysCollapsedWhileTheFlagStillFlips)
{
    auto* wideRail = qobject_cast<SessionRailView*>(shell->rail());
    ASSERT_NE(wideRail, nullptr);
    // The toggle serves as the sign of a rail that the user can fold: the wide rail has one, the
    // medium rail returns null.
    EXPECT_TRUE(wideRail->toggle());
    EXPECT_FALSE(wideRail->collapsed());
    window->resize(800, 800);
    ASSERT_TRUE(test::waitUntil([&] { return shell->widthClass() == WidthClass::medium; }));
    auto* rail = qobject_cast<SessionRailView*>(shell->rail());
    ASSERT_NE(rail, nullptr);
    EXPECT_TRUE(rail->collapsed());
    EXPECT_FALSE(rail->toggle());
    // Ctrl+B has no visible effect at medium width, where the rail is collapsed anyway, but the
    // flag is kept. Back at wide width the rail follows it and comes up collapsed, although it was
    // expanded at the start. The rail is looked up afresh after each resize, since the earlier
    // pointer may belong to the former layout.
    press(Qt::Key_B);
    EXPECT_TRUE(nav().railCollapsed);
    EXPECT_TRUE(rail->collapsed());
    window->resize(1100, 800);
    ASSERT_TRUE(test::waitUntil([&] { return shell->widthClass() == WidthClass::wide; }));
    rail = qobject_cast<SessionRailView*>(shell->rail());
    ASSERT_NE(rail, nullptr);
    EXPECT_TRUE(rail->collapsed());
}

TEST_F(AdaptiveShellTest, SessionAreaStaysMountedAndInertWhileAnotherViewIsInFront)
{
    add(QStringLiteral("a"));
    controller().openSession(QStringLiteral("a"));
    ASSERT_TRUE(test::waitUntil([&] { return !shell->sessionArea()->sessionViews().isEmpty(); }));
    // A QPointer turns null when its widget is deleted, which is how the test notices if the view
    // fails to survive the changes of screen.
    QPointer<SessionView> view = shell->sessionArea()->sessionViews().front();
    EXPECT_TRUE(shell->sessionArea()->isVisible());
    EXPECT_EQ(shell->frontView()->objectName(), QStringLiteral("session"));

    controller().openParc(ParcSection::hosts);
    ASSERT_TRUE(test::waitUntil([&] { return shell->frontView()->objectName() == QStringLiteral("parc-screen"); }));
    // Inert: not drawn, no focus, no pointer input; its views live on.
    EXPECT_FALSE(shell->sessionArea()->isVisible());
    EXPECT_FALSE(shell->sessionArea()->isAncestorOf(QApplication::focusWidget()));
    // childAt expects window coordinates, hence the mapping. It returns the visible child under
    // the point, so a session area that still took the pointer would be found here.
    const QPoint centre = shell->sessionArea()->mapTo(window.get(), shell->sessionArea()->rect().center());
    QWidget* hit = window->childAt(centre);
    EXPECT_TRUE(hit == nullptr || !shell->sessionArea()->isAncestorOf(hit));
    controller().openVault();
    controller().openSettings();
    // Any deletion requested by the three changes of view is carried out now, before the pointer
    // is examined; otherwise a doomed view could still look alive.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(view.isNull());

    controller().openSession(QStringLiteral("a"));
    ASSERT_TRUE(test::waitUntil([&] { return shell->sessionArea()->isVisible(); }));
    // It must be the very same widget as before: a view built anew for the same session would
    // fail.
    EXPECT_EQ(shell->sessionArea()->sessionViews().front(), view.data());
    // With a session in front the pointer reaches the session area.
    QWidget* hitNow = window->childAt(shell->sessionArea()->mapTo(window.get(), shell->sessionArea()->rect().center()));
    EXPECT_TRUE(hitNow != nullptr && shell->sessionArea()->isAncestorOf(hitNow));
}

TEST_F(AdaptiveShellTest, DigitsOpenTheSessionAtTheirPlaceAndStepsWrap)
{
    add(QStringLiteral("a"));
    add(QStringLiteral("b"));
    add(QStringLiteral("c"));
    controller().openParc(ParcSection::hosts);
    // There are three sessions, so place 5 is empty and the key opens nothing; it does not fall
    // back to the last session.
    press(Qt::Key_5);
    EXPECT_EQ(active(), std::nullopt);
    // No current session: next opens the first.
    press(Qt::Key_BracketRight, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(active(), QStringLiteral("a"));
    // Ctrl+3 opens "c". From there Ctrl+Tab wraps to "a", and Ctrl+Shift+[ wraps back from "a" to
    // "c", so both ends of the list are crossed.
    press(Qt::Key_3);
    EXPECT_EQ(active(), QStringLiteral("c"));
    press(Qt::Key_Tab);
    EXPECT_EQ(active(), QStringLiteral("a"));
    press(Qt::Key_BracketLeft, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(active(), QStringLiteral("c"));
    press(Qt::Key_2);
    EXPECT_EQ(active(), QStringLiteral("b"));
}

TEST_F(AdaptiveShellTest, TableActionsReachTheirTargets)
{
    add(QStringLiteral("a"));
    controller().openSession(QStringLiteral("a"));
    // Split with one session: its own partner, then off again.
    press(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(nav().secondarySessionId, QStringLiteral("a"));
    press(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(nav().secondarySessionId, std::nullopt);

    // The flag is compared with its value from before the key press, so the check does not depend
    // on how the rail starts out.
    const bool collapsed = nav().railCollapsed;
    press(Qt::Key_B);
    EXPECT_EQ(nav().railCollapsed, !collapsed);
    press(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(nav().sftpOpen);
    // Comes after the files pane has been opened by the previous shortcut, so the full-screen flag
    // is set with the pane already showing.
    press(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(nav().filesFullscreen);
    press(Qt::Key_Comma);
    EXPECT_TRUE(std::holds_alternative<SettingsTarget>(nav().target));
    press(Qt::Key_T);
    EXPECT_EQ(nav().target, WorkspaceTarget{ParcTarget{ParcSection::hosts}});

    // The device settings load asynchronously. Waiting for them first keeps a late load from
    // replacing the size that the next key sets.
    test::waitForTask(container->notifier(deviceSettingsProvider).whenLoaded());
    press(Qt::Key_Equal);
    ASSERT_TRUE(test::waitUntil([&] { return container->read(deviceSettingsProvider).terminalFontSize.has_value(); }));
    // Resetting clears the stored size altogether instead of writing a default number, so the
    // optional is empty again.
    press(Qt::Key_0);
    ASSERT_TRUE(test::waitUntil([&] { return !container->read(deviceSettingsProvider).terminalFontSize.has_value(); }));

    // Locking comes last because the steps above need an unlocked vault. Besides the status, the
    // shell must record that the user asked for the lock.
    press(Qt::Key_L);
    ASSERT_TRUE(test::waitUntil([&] { return vault->status().value() == VaultStatus::locked; }));
    EXPECT_TRUE(container->read(lockedByUserProvider));
}

// Close acts on the current session: the one in front, else the one kept beneath another view;
// with no session opened yet there is none.
TEST_F(AdaptiveShellTest, CloseActsOnTheCurrentSessionEvenBeneathAnotherView)
{
    auto a = add(QStringLiteral("a"));
    auto b = add(QStringLiteral("b"));
    // Two sessions exist, but neither has been opened, so there is no current one. Ctrl+W must not
    // pick one of them; the events are processed so that a wrong close would be counted.
    controller().openBrowser();
    press(Qt::Key_W);
    QApplication::processEvents();
    EXPECT_EQ(a->closes + b->closes, 0);

    controller().openSession(QStringLiteral("a"));
    press(Qt::Key_W);
    ASSERT_TRUE(test::waitUntil([&] { return a->closes == 1; }));
    controller().openSession(QStringLiteral("b"));
    // The browser now covers "b", which stays current. The final check on "a" shows that the
    // second close went to "b" and did not repeat the first.
    controller().openBrowser();
    press(Qt::Key_W);
    ASSERT_TRUE(test::waitUntil([&] { return b->closes == 1; }));
    EXPECT_EQ(a->closes, 1);
}

TEST_F(AdaptiveShellTest, SessionsThatEndMoveTheNavigationOff)
{
    add(QStringLiteral("a"));
    add(QStringLiteral("b"));
    add(QStringLiteral("c"));
    controller().openSession(QStringLiteral("b"));
    // "b" is in front with "c" beside it. Both end at once, so the remaining "a" takes the front
    // and the split is cleared; when "a" ends too, the hosts list is what is left to show.
    controller().splitWith(QStringLiteral("c"));
    remove({QStringLiteral("b"), QStringLiteral("c")});
    EXPECT_EQ(nav().target, WorkspaceTarget{SessionTarget{QStringLiteral("a")}});
    EXPECT_EQ(nav().secondarySessionId, std::nullopt);
    remove({QStringLiteral("a")});
    EXPECT_EQ(nav().target, WorkspaceTarget{ParcTarget{ParcSection::hosts}});
}

TEST_F(AdaptiveShellTest, KeysOutsideTheShellAreLeftAlone)
{
    add(QStringLiteral("a"));
    // A separate top-level widget without a parent. Ctrl+1 would open "a" if the shell acted on
    // keys sent to other windows.
    QWidget outside;
    outside.show();
    QTest::keyClick(&outside, Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(active(), std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return shell->decidersInstalled(); }));
}

// With the files or the assistant pane open, Tab from the rail reaches the pane before the
// terminal (which keeps Tab for the host), and Shift+Tab goes back out of it the same way.
class ShellPaneTabTest : public AdaptiveShellTest {
protected:
    // Replaces the shell and container built by the base, since the pane factories have to be in
    // the container before a shell uses them. The old shell goes first because it refers to the
    // old container.
    void SetUp() override
    {
        AdaptiveShellTest::SetUp();
        delete shell;
        auto services = test::bundleWith(vault);
        services.sessions = manager;
        // Builds a pane of two buttons named, for example, "files-first" and "files-last". With
        // the name in front and a known first and last stop, the test can tell where Tab enters a
        // pane and where it leaves.
        const auto pane = [](const QString& name) {
            auto* w = new QWidget;
            auto* row = new QVBoxLayout(w);
            for (const char* part : {"-first", "-last"}) {
                auto* button = new QPushButton(name + QLatin1String(part), w);
                button->setObjectName(name + QLatin1String(part));
                row->addWidget(button);
            }
            return w;
        };
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(services), localPrefsProvider.overrideWithValue(prefs),
            filesPaneFactoryProvider.overrideWithValue(
                FilesPaneFactory([pane](TerminalSessionPtr, std::function<void()>) { return pane(QStringLiteral("files")); })),
            assistantPaneFactoryProvider.overrideWithValue(
                AssistantPaneFactory([pane](AssistantPlace, std::function<void()>) { return pane(QStringLiteral("assistant")); }))});
        shell = new AdaptiveShell(*container, window.get());
        // The window still has the layout made by the base SetUp, and a widget can have just one,
        // so the new shell is added to that.
        window->layout()->addWidget(shell);
        window->show();
        // Keyboard focus is reported for the active window alone; without activation the focus
        // checks below would find nothing.
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // The names of the stops Tab (or Shift+Tab) makes from the focus, `most` of them.
    QStringList walk(bool forwards, int most)
    {
        QStringList stops;
        for (int i = 0; i < most; ++i) {
            QWidget* focus = QApplication::focusWidget();
            if (focus == nullptr) {
                break;
            }
            QTest::keyClick(focus, forwards ? Qt::Key_Tab : Qt::Key_Backtab);
            QWidget* now = QApplication::focusWidget();
            stops.append(now == nullptr ? QStringLiteral("nowhere")
                         : qobject_cast<TerminalView*>(now) != nullptr ? QStringLiteral("terminal")
                                                                       : now->objectName());
            if (now == focus) {
                break;
            }
        }
        return stops;
    }
};

TEST_F(ShellPaneTabTest, TabReachesAnOpenPaneBeforeTheTerminal)
{
    add(QStringLiteral("a"));
    controller().openSession(QStringLiteral("a"));
    ASSERT_TRUE(test::waitUntil([&] { return !shell->sessionArea()->sessionViews().isEmpty(); }));
    // Set inside the wait below and used for the rest of the test. The view can exist before it is
    // shown, and a hidden widget cannot take the focus, so visibility is awaited as well.
    TerminalView* terminal = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        const auto views = shell->sessionArea()->findChildren<TerminalView*>();
        terminal = views.isEmpty() ? nullptr : views.front();
        return terminal != nullptr && terminal->isVisible();
    }));
    for (const char* name : {"files", "assistant"}) {
        const QString first = QLatin1String(name) + QStringLiteral("-first");
        // The terminal must have the keyboard before the pane opens, because closing the pane is
        // expected to hand it back to the widget that had it.
        terminal->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(test::waitUntil([&] { return terminal->hasFocus(); }));
        if (QLatin1String(name) == QLatin1String("files")) {
            controller().setSftp(true);
        } else {
            controller().setAssistant(true);
        }
        QWidget* button = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            button = window->findChild<QWidget*>(first);
            return button != nullptr && button->isVisible();
        })) << name;
        // Opened, the pane has the keyboard.
        EXPECT_TRUE(test::waitUntil([&] { return button->hasFocus(); })) << name;
        // From the rail's first control forwards: the pane, then the terminal, which keeps Tab.
        QWidget* start = shell->rail();
        // The focus chain is a ring, so reaching the rail again means every widget has been tried.
        // The policy is a set of bits: masking with TabFocus also accepts StrongFocus, which
        // includes it, and passes over controls that take focus by click alone.
        for (QWidget* w = start->nextInFocusChain(); w != start && w != nullptr; w = w->nextInFocusChain()) {
            if (shell->rail()->isAncestorOf(w) && w->isVisible() && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
                w->setFocus(Qt::TabFocusReason);
                break;
            }
        }
        ASSERT_TRUE(shell->rail()->isAncestorOf(QApplication::focusWidget())) << name;
        // 80 is an upper bound on the steps; the walk normally ends sooner, at the terminal.
        const QStringList forwards = walk(true, 80);
        const QString last = QLatin1String(name) + QStringLiteral("-last");
        ASSERT_TRUE(forwards.contains(first)) << name << ": " << forwards.join(u'|').toStdString();
        // The positions have to be adjacent: first button, last button, terminal, with no other
        // stop between them. indexOf finds the first mention of the terminal, so its repeated
        // entry at the end does not disturb this.
        EXPECT_EQ(forwards.indexOf(last), forwards.indexOf(first) + 1) << forwards.join(u'|').toStdString();
        EXPECT_EQ(forwards.indexOf(QStringLiteral("terminal")), forwards.indexOf(last) + 1) << forwards.join(u'|').toStdString();
        EXPECT_EQ(forwards.last(), QStringLiteral("terminal")) << forwards.join(u'|').toStdString();
        // And backwards out of the pane to what comes before it.
        button->setFocus(Qt::TabFocusReason);
        const QStringList back = walk(false, 1);
        ASSERT_EQ(back.size(), 1);
        EXPECT_NE(back.front(), QStringLiteral("terminal"));
        EXPECT_FALSE(back.front().startsWith(QLatin1String(name))) << back.front().toStdString();
        // Closed, the keyboard is back on the terminal that opened it.
        controller().setSftp(false);
        controller().setAssistant(false);
        EXPECT_TRUE(test::waitUntil([&] { return terminal->hasFocus(); })) << name;
    }
}

// The main frame with three sessions open (two side by side where wide), the library in front,
// and a narrow window on its sessions tab: three widths in two themes under the build folder.
TEST_F(AdaptiveShellTest, ScreenshotsAtThreeWidthsInTwoThemes)
{
    registerShippedFonts();
    const QDir out(QDir::current().filePath(QStringLiteral("adaptive_shell_screenshots")));
    ASSERT_TRUE(QDir().mkpath(out.path()));
    for (const QString& id : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
        auto session = add(id);
        // arg() replaces every %1 in the text, so both prompts of session "a" read "deploy@web-a".
        // The escape sequences give the terminal some coloured output to draw.
        session->terminal().write(QStringLiteral("\x1b[1;32mdeploy@web-%1\x1b[0m:~$ uptime\r\n"
                                                 " 10:42:01 up 12 days,  3:04,  1 user,  load average: 0.08, 0.11, 0.09\r\n"
                                                 "\x1b[1;32mdeploy@web-%1\x1b[0m:~$ ")
                                      .arg(id)
                                      .toUtf8());
    }
    // The shell is a child of the current window, which makeWindow replaces. It is deleted and
    // cleared first so that the pointer is not left on a widget destroyed along with its window.
    delete shell;
    shell = nullptr;
    for (const char* theme : {"papier", "fjord"}) {
        // One size for each width class: 1280 is wide, 820 medium and 420 narrow.
        for (const QSize size : {QSize(1280, 760), QSize(820, 700), QSize(420, 760)}) {
            makeWindow(test::kitTheme(theme), size);
            window->setAutoFillBackground(true);
            auto* layout = new QVBoxLayout(window.get());
            layout->setContentsMargins(0, 0, 0, 0);
            shell = new AdaptiveShell(*container, window.get());
            layout->addWidget(shell);
            controller().openSession(QStringLiteral("a"));
            controller().splitWith(QStringLiteral("b"));
            // The pictures are taken after running animations have ended, so they show the settled
            // state and not a half-finished transition.
            ASSERT_TRUE(test::waitForAnimations(*window));
            // The theme and width make the file names distinct, for example
            // "papier_1280_sessions.png" and "papier_1280_front.png".
            const QString base = QStringLiteral("%1_%2").arg(QLatin1String(theme)).arg(size.width());
            ASSERT_TRUE(window->grab().save(out.filePath(base + QStringLiteral("_sessions.png"))));
            controller().openParc(ParcSection::hosts);
            ASSERT_TRUE(test::waitForAnimations(*window));
            ASSERT_TRUE(window->grab().save(out.filePath(base + QStringLiteral("_front.png"))));
            // All six rounds share one container, so its navigation state carries over from one
            // shell to the next. The split is undone here to let the next round start without a
            // second session.
            controller().splitWith(std::nullopt);
            delete shell;
            shell = nullptr;
        }
    }
}

} // namespace
} // namespace qm
