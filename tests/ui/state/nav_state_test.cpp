/*
 * Drives the navigation controller through sequences of calls and compares the state that results
 * in a provider container. That state combines the workspace target with what surrounds it: the
 * last session, a split partner, the files and assistant panes, and the phone's tab and open
 * session. Opening a view moves the target and the phone columns together, while sessionGone and
 * editorGone choose what comes to the front after something has ended. The order of calls matters,
 * because the last session brought to front decides where later calls return to. Table tests build
 * a new container for each row so that no row inherits state from the one before.
 */
#include "ui/state/nav_state.h"

#include <gtest/gtest.h>

#include <functional>

namespace qm {
namespace {

class Nav : public ::testing::Test {
protected:
    NavController& nav() { return container.notifier(navProvider); }
    // Returns a snapshot by value, so a test has to call it again after each change. nav() in
    // contrast gives the live controller.
    NavState state() { return container.read(navProvider); }

    // GoogleTest builds a new fixture for each test, so every test starts from an untouched state.
    providers::ProviderContainer container;
};

TEST_F(Nav, StartsInTheHostsSectionWithNothingOpen)
{
    const NavState s = state();
    // Comparing with a default NavState covers the fields that are not checked one by one below.
    EXPECT_EQ(s, NavState{});
    EXPECT_EQ(s.target, WorkspaceTarget{ParcTarget{ParcSection::hosts}});
    EXPECT_EQ(s.phoneTab, PhoneTab::sessions);
    EXPECT_FALSE(s.activeSessionId());
}

TEST_F(Nav, ActiveSessionIsTheTargetsSessionElseTheLastOneBroughtToFront)
{
    nav().openSession(QStringLiteral("a"));
    EXPECT_EQ(state().activeSessionId(), QStringLiteral("a"));
    nav().openVault();
    // The vault target names no session, so the answer now comes from the last session brought to
    // front.
    EXPECT_EQ(state().activeSessionId(), QStringLiteral("a"));
    // A session target that is not the last one brought to front still names the current session.
    nav().setPhoneTab(PhoneTab::sessions);
    // Choosing the sessions tab moved the target from the vault back to the session, not just the
    // phone's column.
    EXPECT_EQ(state().target, WorkspaceTarget{SessionTarget{QStringLiteral("a")}});
}

TEST_F(Nav, OpeningViewsSetsThePhoneColumns)
{
    struct Case {
        const char* name;
        std::function<void(NavController&)> open;
        WorkspaceTarget target;
        PhoneTab tab;
        bool sessionOpen; // starting from false
    };
    const std::vector<Case> cases{
        {"session", [](NavController& n) { n.openSession(QStringLiteral("s")); }, SessionTarget{QStringLiteral("s")},
         PhoneTab::sessions, true},
        {"editor", [](NavController& n) { n.openEditor(); }, EditorTarget{}, PhoneTab::sessions, true},
        {"data", [](NavController& n) { n.openData(QStringLiteral("c")); }, DataTarget{QStringLiteral("c")},
         PhoneTab::sessions, true},
        {"browser", [](NavController& n) { n.openBrowser(); }, BrowserTarget{}, PhoneTab::sessions, true},
        {"library", [](NavController& n) { n.openParc(ParcSection::logs); }, ParcTarget{ParcSection::logs},
         PhoneTab::parc, false},
        {"vault", [](NavController& n) { n.openVault(); }, VaultTarget{}, PhoneTab::vault, false},
        {"settings", [](NavController& n) { n.openSettings(); }, SettingsTarget{}, PhoneTab::settings, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        providers::ProviderContainer fresh;
        auto& n = fresh.notifier(navProvider);
        c.open(n);
        EXPECT_EQ(fresh.read(navProvider).target, c.target);
        EXPECT_EQ(fresh.read(navProvider).phoneTab, c.tab);
        // From a fresh state, the false rows only show that these views do not open a phone
        // session. That they do not close one either is checked after the loop.
        EXPECT_EQ(fresh.read(navProvider).phoneSessionOpen, c.sessionOpen);
    }
    // The library, the vault and the settings leave an open phone session as it was.
    nav().openEditor(QStringLiteral("e"));
    nav().openSettings();
    EXPECT_TRUE(state().phoneSessionOpen);
    nav().closePhoneSession();
    EXPECT_FALSE(state().phoneSessionOpen);
    // Closing the phone session only clears its flag; the workspace target is left alone.
    EXPECT_EQ(state().target, WorkspaceTarget{SettingsTarget{}});
}

TEST_F(Nav, OpenParcWithoutSectionKeepsTheLibrarysSectionOnlyWhenItIsInFront)
{
    nav().openParc(ParcSection::snippets);
    // Without an argument the section is taken from the library target in front, here snippets.
    nav().openParc();
    EXPECT_EQ(state().target, WorkspaceTarget{ParcTarget{ParcSection::snippets}});
    nav().openVault();
    // With the vault in front there is no library target to take a section from, so snippets is
    // forgotten and the library opens at hosts.
    nav().openParc();
    EXPECT_EQ(state().target, WorkspaceTarget{ParcTarget{ParcSection::hosts}});
}

TEST_F(Nav, SplitPartnerEndsWhenItIsBroughtToFront)
{
    nav().openSession(QStringLiteral("a"));
    nav().splitWith(QStringLiteral("b"));
    EXPECT_EQ(state().secondarySessionId, QStringLiteral("b"));
    nav().openSession(QStringLiteral("c"));
    EXPECT_EQ(state().secondarySessionId, QStringLiteral("b")) << "the split belongs to the workspace";
    // Session b is the split partner and now becomes the target. One session cannot fill both
    // sides, so the split ends.
    nav().openSession(QStringLiteral("b"));
    EXPECT_FALSE(state().secondarySessionId);
    EXPECT_EQ(state().target, WorkspaceTarget{SessionTarget{QStringLiteral("b")}});
    nav().splitWith(QStringLiteral("a"));
    // An empty optional ends the split without touching the target.
    nav().splitWith(std::nullopt);
    EXPECT_FALSE(state().secondarySessionId);
}

TEST_F(Nav, FilesAndAssistantPanesAreNeverOpenTogether)
{
    // Holds the two rules that must survive every step: files and assistant are not open together,
    // and full screen implies an open files pane. The second is written as "not full screen, or
    // files open". Both are tested on one snapshot, and the step name shows up in a failure.
    const auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        const NavState s = state();
        EXPECT_FALSE(s.sftpOpen && s.assistantOpen);
        EXPECT_TRUE(!s.filesFullscreen || s.sftpOpen);
    };
    nav().setAssistant(true);
    // Toggling full screen with the files pane closed has to open the pane as well, which in turn
    // closes the assistant. Toggling back ends full screen but leaves the pane open.
    nav().toggleFilesFullscreen();
    check("full screen files over the assistant");
    EXPECT_TRUE(state().sftpOpen && state().filesFullscreen && !state().assistantOpen);
    nav().toggleFilesFullscreen();
    EXPECT_TRUE(state().sftpOpen && !state().filesFullscreen);
    nav().setFilesFullscreen(true);
    // Opening the assistant closes the files pane, so full screen must be cleared with it or the
    // second rule would break.
    nav().setAssistant(true);
    check("assistant over full screen files");
    EXPECT_TRUE(state().assistantOpen && !state().sftpOpen && !state().filesFullscreen);
    nav().toggleSftp();
    check("files over the assistant");
    EXPECT_TRUE(state().sftpOpen && !state().assistantOpen);
    nav().setFilesFullscreen(true);
    nav().setSftp(false);
    check("closing the files pane ends full screen");
    EXPECT_FALSE(state().filesFullscreen);
    // Both panes are closed at this point, so the toggle opens the assistant and gives the reveal
    // something to displace.
    nav().toggleAssistant();
    nav().revealInFiles(QStringLiteral("/etc/hosts"));
    check("reveal over the assistant");
    nav().setFilesFullscreen(false);
    // The first toggle opens the assistant, the second closes it again.
    nav().toggleAssistant();
    nav().toggleAssistant();
    check("assistant toggled twice");
    EXPECT_FALSE(state().assistantOpen);
}

TEST_F(Nav, RevealRequestsCountUpAndKeepTheTarget)
{
    nav().openParc(ParcSection::keychain);
    nav().setFilesFullscreen(true);
    nav().revealInFiles(QStringLiteral("/var/log/syslog"));
    EXPECT_EQ(state().filesReveal, (FilesRevealRequest{QStringLiteral("/var/log/syslog"), 1}));
    // The same path is asked for twice on purpose. The sequence goes from 1 to 2, so the repeated
    // request differs from the first; with the path alone the two would be equal.
    nav().revealInFiles(QStringLiteral("/var/log/syslog"));
    EXPECT_EQ(state().filesReveal, (FilesRevealRequest{QStringLiteral("/var/log/syslog"), 2}));
    EXPECT_TRUE(state().filesFullscreen);
    EXPECT_EQ(state().target, WorkspaceTarget{ParcTarget{ParcSection::keychain}});
    nav().setSftp(false);
    EXPECT_EQ(state().filesReveal->sequence, 2) << "closing the pane keeps the last request";
}

TEST_F(Nav, PhoneTabsMoveTheTarget)
{
    nav().setPhoneTab(PhoneTab::vault);
    // The tab changes even when there is no session to show, so the phone tab and the target can
    // disagree: sessions in the tab, the vault as target.
    nav().setPhoneTab(PhoneTab::sessions);
    EXPECT_EQ(state().target, WorkspaceTarget{VaultTarget{}}) << "no last session: the target stays";
    EXPECT_EQ(state().phoneTab, PhoneTab::sessions);
    nav().openParc(ParcSection::forwards);
    // The library is already in front, so its section forwards stays. After the detour through
    // settings below, the same tab starts at hosts.
    nav().setPhoneTab(PhoneTab::parc);
    EXPECT_EQ(state().target, WorkspaceTarget{ParcTarget{ParcSection::forwards}});
    nav().setPhoneTab(PhoneTab::settings);
    nav().setPhoneTab(PhoneTab::parc);
    EXPECT_EQ(state().target, WorkspaceTarget{ParcTarget{ParcSection::hosts}});
    nav().openSession(QStringLiteral("s"));
    nav().closePhoneSession();
    nav().setPhoneTab(PhoneTab::vault);
    // The target returns to the last session, but the phone session that was closed before is not
    // opened again.
    nav().setPhoneTab(PhoneTab::sessions);
    EXPECT_EQ(state().target, WorkspaceTarget{SessionTarget{QStringLiteral("s")}});
    EXPECT_FALSE(state().phoneSessionOpen);
}

TEST_F(Nav, SessionGoneMovesOffTheEndedSession)
{
    // Neither current nor the split partner: nothing changes and nobody hears of it.
    nav().openSession(QStringLiteral("a"));
    nav().openSession(QStringLiteral("b"));
    nav().splitWith(QStringLiteral("a"));
    int changes = 0;
    // Listening starts after the setup calls, so the counter sees only what sessionGone causes.
    auto sub = container.listen(navProvider, [&](const auto&, const NavState&) { ++changes; });
    // The second argument lists the sessions that remain, oldest first and without the one that
    // ended.
    nav().sessionGone(QStringLiteral("z"), {QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_EQ(changes, 0);

    // The split partner goes; the current session stays.
    nav().sessionGone(QStringLiteral("a"), {QStringLiteral("b"), QStringLiteral("c")});
    EXPECT_FALSE(state().secondarySessionId);
    EXPECT_EQ(state().target, WorkspaceTarget{SessionTarget{QStringLiteral("b")}});

    // The current one: the newest remaining session comes to the front.
    nav().sessionGone(QStringLiteral("b"), {QStringLiteral("c"), QStringLiteral("d")});
    EXPECT_EQ(state().target, WorkspaceTarget{SessionTarget{QStringLiteral("d")}});
    EXPECT_EQ(state().lastSessionId, QStringLiteral("d"));
}

TEST_F(Nav, SessionGoneBehindAnotherViewBringsTheNewestSessionForward)
{
    // The session last brought to front ends while each kind of view is in front: the newest
    // remaining session comes to the front.
    const std::vector<std::pair<const char*, std::function<void(NavController&)>>> fronts{
        {"editor", [](NavController& n) { n.openEditor(QStringLiteral("draft")); }},
        {"library", [](NavController& n) { n.openParc(ParcSection::keychain); }},
        {"vault", [](NavController& n) { n.openVault(); }},
        {"settings", [](NavController& n) { n.openSettings(); }},
        {"data", [](NavController& n) { n.openData(std::nullopt); }},
        {"browser", [](NavController& n) { n.openBrowser(); }},
    };
    for (const auto& [name, front] : fronts) {
        SCOPED_TRACE(name);
        providers::ProviderContainer fresh;
        auto& n = fresh.notifier(navProvider);
        n.openSession(QStringLiteral("a"));
        front(n);
        // Session a is not the target but still the last one brought to front, which is enough for
        // sessionGone to act. The view in front is left for c, the newest of b and c.
        n.sessionGone(QStringLiteral("a"), {QStringLiteral("b"), QStringLiteral("c")});
        EXPECT_EQ(fresh.read(navProvider).target, WorkspaceTarget{SessionTarget{QStringLiteral("c")}});
        EXPECT_EQ(fresh.read(navProvider).lastSessionId, QStringLiteral("c"));

        // The last one ends: the library, the rest reset.
        n.openSettings();
        n.setSftp(true);
        // An empty list means that no session is left. Settings in front give way to the library
        // at hosts; a library already in front keeps its section, as the next test shows.
        n.sessionGone(QStringLiteral("c"), {});
        EXPECT_EQ(fresh.read(navProvider).target, WorkspaceTarget{ParcTarget{ParcSection::hosts}});
        EXPECT_FALSE(fresh.read(navProvider).lastSessionId);
        EXPECT_FALSE(fresh.read(navProvider).sftpOpen);
        EXPECT_FALSE(fresh.read(navProvider).phoneSessionOpen);
    }
}

TEST_F(Nav, SessionGoneOfTheLastSessionResetsButKeepsRailAndPhoneTab)
{
    struct Case {
        const char* name;
        std::function<void(NavController&)> front;
        WorkspaceTarget after;
    };
    const std::vector<Case> cases{
        {"session in front", [](NavController&) {}, ParcTarget{ParcSection::hosts}},
        {"logs in front", [](NavController& n) { n.openParc(ParcSection::logs); }, ParcTarget{ParcSection::logs}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        providers::ProviderContainer fresh;
        auto& n = fresh.notifier(navProvider);
        // The rail starts expanded, so one toggle collapses it and gives the reset something it
        // must preserve.
        n.toggleRail();
        n.openSession(QStringLiteral("only"));
        n.splitWith(QStringLiteral("x"));
        n.revealInFiles(QStringLiteral("/tmp"));
        n.setFilesFullscreen(true);
        // Runs after the rest of the setup because it decides the target, and with it the phone
        // tab, that sessionGone meets.
        c.front(n);
        // The tab depends on the row: sessions with the session in front, parc with the logs. It
        // is therefore noted just before the reset.
        const PhoneTab tab = fresh.read(navProvider).phoneTab;
        n.sessionGone(QStringLiteral("only"), {});
        // Starting from defaults and setting just the three fields that may differ makes the
        // comparison cover all the others: the split partner, the reveal request, the panes and
        // the last session must be back at their defaults.
        NavState expected;
        expected.target = c.after;
        expected.railCollapsed = true;
        expected.phoneTab = tab;
        EXPECT_EQ(fresh.read(navProvider), expected);
    }
}

TEST_F(Nav, EditorGoneReturnsToASession)
{
    nav().openSession(QStringLiteral("a"));
    nav().openEditor(QStringLiteral("e"));
    nav().editorGone(QStringLiteral("other"), {QStringLiteral("a")});
    EXPECT_EQ(state().target, WorkspaceTarget{EditorTarget{QStringLiteral("e")}}) << "not the target: nothing";

    // Session a is still in the list and was the last in front, so it wins over the newer b.
    nav().editorGone(QStringLiteral("e"), {QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_EQ(state().target, WorkspaceTarget{SessionTarget{QStringLiteral("a")}}) << "the last session first";

    nav().openEditor(QStringLiteral("e"));
    // Here a no longer remains, so the newest session c is taken and becomes the last session too.
    nav().editorGone(QStringLiteral("e"), {QStringLiteral("b"), QStringLiteral("c")});
    EXPECT_EQ(state().target, WorkspaceTarget{SessionTarget{QStringLiteral("c")}});
    EXPECT_EQ(state().lastSessionId, QStringLiteral("c"));

    nav().openEditor(QStringLiteral("e"));
    nav().editorGone(QStringLiteral("e"), {});
    EXPECT_EQ(state().target, WorkspaceTarget{ParcTarget{ParcSection::hosts}});
    EXPECT_FALSE(state().phoneSessionOpen);
    EXPECT_EQ(state().lastSessionId, QStringLiteral("c")) << "only the reset of sessionGone clears it";
}

} // namespace
} // namespace qm
