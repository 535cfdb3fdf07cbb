// The session view (header, banners, failed and closed states), the workspace layout and its
// panes, the compose bar with its history, and the file drop onto terminals.
#include "pane_fixture.h"
#include "support/local_share_defaults.h"
#include "session_test_support.h"

#include "core/enum_names.h"
#include "ui/state/nav_state.h"
#include "ui/screens/common/handoff.h"
#include "ui/kit/qm_kit.h"
#include "ui/screens/session/compose_bar.h"
#include "ui/screens/session/file_drop_upload.h"
#include "ui/screens/common/local_share_status.h"
#include "core/contracts/exceptions.h"
#include "ui/kit/qm_toasts.h"
#include "ui/screens/session/session_view.h"
#include "ui/screens/session/session_workspace.h"
#include "ui/kit/fonts.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_route.h"
#include "ui/kit/qm_text_field.h"
#include "ui/screens/common/session_context_menu.h"
#include "ui/kit/qm_status.h"
#include "ui/screens/session/reconnect_banner.h"

#include <QDir>
#include <QLineEdit>
#include "support/settle.h"

namespace qm {
namespace {

// Sessions titled "title-<id>" whose link and persistence the test sets; what is typed is recorded
// whatever the link state, so that a test sees exactly what the view sent.
template <class Session>
std::shared_ptr<Session> wsSession(QString id, QString endpoint)
{
    // The id is copied rather than moved because the next line still reads it: "a" gives the title
    // "title-a". The endpoint is not needed again after its use, so that one is moved.
    auto s = std::make_shared<Session>(id);
    s->ownTitle = QStringLiteral("title-") + id;
    s->endpointText = std::move(endpoint);
    s->dropsTextWhileDisconnected = false;
    return s;
}

// The id given here comes back in the view's object name: session "r" is drawn by a view named
// "pane-r". The pane lists compared further down depend on that, so two sessions in one test need
// different ids.
std::shared_ptr<test::FakeTerminalSession> remoteSession(QString id, QString endpoint = QStringLiteral("me@host:22"))
{
    return wsSession<test::FakeTerminalSession>(std::move(id), std::move(endpoint));
}

// The same set-up over the local fake, for tests where the terminal runs on this machine: no files
// button in the header, dropped paths are typed, and the assistant starts in the home folder. The
// default endpoint looks remote, so a test that draws a shell passes "/bin/bash".
std::shared_ptr<test::FakeLocalTerminalSession> localSession(QString id, QString endpoint = QStringLiteral("me@host:22"))
{
    return wsSession<test::FakeLocalTerminalSession>(std::move(id), std::move(endpoint));
}

// ---- pure parts ------------------------------------------------------------------------------

TEST(SessionHostAddress, DropsUserAndPortKeepsBracketedLiterals)
{
    const std::pair<const char*, const char*> cases[] = {
        {"me@host:22", "host"},
        {"me@[fe80::1]:2222", "[fe80::1]"},
        {"me@[fe80::1", "[fe80::1"},
        {"bare-host", "bare-host"},
        {"a@b@10.0.0.5:22", "b@10.0.0.5"},
        {"me@10.0.0.5", "10.0.0.5"},
    };
    for (const auto& [endpoint, address] : cases) {
        EXPECT_EQ(sessionHostAddress(QString::fromLatin1(endpoint)), QString::fromLatin1(address)) << endpoint;
    }
}

TEST(SessionBanner, ConnectingFirstTryThenReconnectBanner)
{
    // The attempt number matters for the connecting state: 0 is the first try and gets the plain
    // banner, 1 is already a retry and gets the reconnect banner. Offline gives the reconnect
    // banner even at attempt 0, and a failed link shows no banner even at attempt 2, because the
    // failed state takes the place of the terminal.
    const std::tuple<LinkState, int, SessionBannerKind> cases[] = {
        {LinkState::connecting, 0, SessionBannerKind::connecting}, {LinkState::connecting, 1, SessionBannerKind::reconnect},
        {LinkState::reconnecting, 3, SessionBannerKind::reconnect}, {LinkState::offline, 0, SessionBannerKind::reconnect},
        {LinkState::connected, 0, SessionBannerKind::none},         {LinkState::failed, 2, SessionBannerKind::none},
        {LinkState::closed, 0, SessionBannerKind::none},
    };
    for (const auto& [state, attempt, kind] : cases) {
        LinkStatus status;
        status.state = state;
        status.attempt = attempt;
        // The state's name and the attempt go into the message, since a bare mismatch of banner
        // kinds would not tell which row of the table broke.
        EXPECT_EQ(sessionBannerKind(status), kind) << enumNameQ(state).toStdString() << " " << attempt;
    }
}

TEST(SessionMenu, ItemsFollowTheSessionKind)
{
    using V = QList<std::optional<QString>>;
    // Lifts a literal into the optional the menu list holds. An entry without a value,
    // std::nullopt, stands for a separator, so the expected lists check the grouping as well as
    // the order.
    const auto s = [](const char* v) { return std::optional<QString>(QString::fromLatin1(v)); };
    SessionMenuFacts local;
    local.local = true;
    EXPECT_EQ(sessionMenuValues(local), (V{s("rename"), s("split"), std::nullopt, s("zoom_in"), s("zoom_out"),
                                           s("zoom_reset"), std::nullopt, s("close")}));
    // With these facts switched on together the menu reaches its long form, which fixes the order
    // of the entries against one another. A new entry has to be placed in this list too.
    SessionMenuFacts remote;
    remote.hasHostId = true;
    remote.multiplePaths = true;
    remote.linkable = true;
    remote.touch = true;
    remote.persistent = true;
    EXPECT_EQ(sessionMenuValues(remote),
              (V{s("rename"), s("new_session"), s("reconnect"), s("via"), s("split"), s("sftp"), s("link"), std::nullopt,
                 s("zoom_in"), s("zoom_out"), s("zoom_reset"), s("input_mode"), std::nullopt, s("close"), s("terminate")}));
    // One fact is taken back from the full set, so the missing "via" can be put down to the host
    // having a single path and to nothing else.
    remote.multiplePaths = false;
    EXPECT_FALSE(sessionMenuValues(remote).contains(s("via")));
}

TEST(TerminalDropLine, QuotesEveryPathJoinsWithSpacesAndEndsWithOneSpace)
{
    // A single quote cannot be escaped inside single quotes, so the quoting closes, adds an
    // escaped quote and opens again: it's becomes 'it'\''s'. The space at the end lets the user go
    // on typing the next argument.
    EXPECT_EQ(terminalDropLine({QStringLiteral("/tmp/my file.txt"), QStringLiteral("/home/u/it's.png")}),
              QStringLiteral("'/tmp/my file.txt' '/home/u/it'\\''s.png' "));
    // Blank and empty paths are skipped without leaving '' behind, which a command would take as
    // an empty argument. When nothing remains, as in the next check, the result is an empty string
    // without even the closing space.
    EXPECT_EQ(terminalDropLine({QStringLiteral("  "), QString(), QStringLiteral("/a")}), QStringLiteral("'/a' "));
    EXPECT_EQ(terminalDropLine({QStringLiteral(" ")}), QString());
    // Inside single quotes the shell gives no meaning to the semicolon or the tilde, so the name
    // stays one argument and is not split into a second command.
    EXPECT_EQ(terminalDropLine({QStringLiteral("/x;rm -rf ~")}), QStringLiteral("'/x;rm -rf ~' "));
    // A line feed would submit the line. The paths are put at the prompt, and pressing Return is
    // left to the user.
    EXPECT_FALSE(terminalDropLine({QStringLiteral("/a")}).contains(QLatin1Char('\n')));
}

TEST(TerminalDropLine, APathHoldingAControlCharacterIsLeftOutAndCounted)
{
    // Each would act as a key at the prompt: run the line, end it, complete, erase, escape.
    for (const char16_t control : {u'\n', u'\r', u'\x03', u'\t', u'\x1b', u'\x7f', u'\x85', u'\x9b', u'\0'}) {
        // Prints the character's code with a failure, since most of these characters would be
        // invisible in a message.
        SCOPED_TRACE(int(control));
        // The character is joined on as a QChar because the list includes the null character: a
        // QString carries its length, so the text after the null stays part of the name.
        const QString hostile = QStringLiteral("/tmp/a") + QChar(control) + QStringLiteral("rm -rf ~");
        // Starts at -1, a count the function cannot mean, so a call that leaves the counter
        // untouched does not pass for a count.
        int leftOut = -1;
        // The path beside the rejected one is still typed. One bad name costs that name and not
        // the whole drop.
        EXPECT_EQ(terminalDropLine({QStringLiteral("/tmp/ok"), hostile}, &leftOut), QStringLiteral("'/tmp/ok' "));
        EXPECT_EQ(leftOut, 1);
        EXPECT_TRUE(holdsControlCharacter(hostile));
    }
    int leftOut = -1;
    // The counterpart to the loop above: é (U+00E9) and the no-break space (U+00A0) lie just past
    // the control range that ends at U+009F. They must stay, or ordinary accented names could not
    // be dropped.
    EXPECT_EQ(terminalDropLine({QStringLiteral("/tmp/caf\u00e9 \u00a0x")}, &leftOut), QStringLiteral("'/tmp/caf\u00e9 \u00a0x' "));
    EXPECT_EQ(leftOut, 0);
}

TEST(FreeUploadName, NeverReusesATakenName)
{
    // The set holds "a (1).txt" as well as "a.txt", so the search has to go on past the first
    // number it tries.
    const QSet<QString> taken{QStringLiteral("a.txt"), QStringLiteral("a (1).txt"), QStringLiteral(".bashrc"),
                              QStringLiteral("notes")};
    EXPECT_EQ(freeUploadName(QStringLiteral("b.txt"), taken), QStringLiteral("b.txt"));
    // The number goes before the extension and counts up until the name is free: "a.txt" and "a
    // (1).txt" are taken, so the result is "a (2).txt".
    EXPECT_EQ(freeUploadName(QStringLiteral("a.txt"), taken), QStringLiteral("a (2).txt"));
    // The dot that starts a hidden file's name does not begin an extension. Taken as one,
    // ".bashrc" would become " (1).bashrc", which is no longer a hidden file.
    EXPECT_EQ(freeUploadName(QStringLiteral(".bashrc"), taken), QStringLiteral(".bashrc (1)"));
    EXPECT_EQ(freeUploadName(QStringLiteral("notes"), taken), QStringLiteral("notes (1)"));
}

TEST(ComposeHistoryAdd, TrimsDeduplicatesAndKeepsFifty)
{
    ComposeHistory history;
    // The blanks and the tab at the end are cut before the line is stored, which is why the "ls
    // -la" added below counts as the same command.
    history.add(QStringLiteral("ls -la   \t"));
    history.add(QStringLiteral("   "));
    history.add(QStringLiteral("pwd"));
    // Adding a known command moves it to the end instead of storing it twice, so "pwd" becomes the
    // oldest entry and "ls -la" the newest.
    history.add(QStringLiteral("ls -la"));
    EXPECT_EQ(history.entries(), (QStringList{QStringLiteral("pwd"), QStringLiteral("ls -la")}));
    // With the two commands already there this makes 53 additions for 50 places. The three oldest
    // go: "pwd", "ls -la" and "cmd 0". That leaves "cmd 1" to "cmd 50".
    for (int i = 0; i < 51; ++i) {
        history.add(QStringLiteral("cmd %1").arg(i));
    }
    EXPECT_EQ(history.entries().size(), 50);
    EXPECT_EQ(history.entries().first(), QStringLiteral("cmd 1"));
    EXPECT_EQ(history.entries().last(), QStringLiteral("cmd 50"));
}

TEST(WorkspaceLayoutRules, ShownSecondAndSidePanes)
{
    auto a = remoteSession(QStringLiteral("a"));
    auto b = remoteSession(QStringLiteral("b"));
    const std::vector<TerminalSessionPtr> sessions{a, b};
    NavState nav;
    nav.target = SessionTarget{QStringLiteral("a")};
    nav.secondarySessionId = QStringLiteral("b");

    // Two panes side by side need the wide class. With the same navigation state, the medium class
    // below gives no second pane, although the state still names one.
    WorkspaceLayout wide = workspaceLayoutFor(nav, sessions, WidthClass::wide);
    EXPECT_EQ(wide.shown, a);
    EXPECT_EQ(wide.second, b);
    EXPECT_EQ(workspaceLayoutFor(nav, sessions, WidthClass::medium).second, nullptr);

    // A session cannot stand beside itself, and an id that no longer belongs to a session (the
    // "gone" case) is ignored. In both cases the state keeps a second id that the layout does not
    // use.
    nav.secondarySessionId = QStringLiteral("a");
    EXPECT_EQ(workspaceLayoutFor(nav, sessions, WidthClass::wide).second, nullptr);
    nav.secondarySessionId = QStringLiteral("gone");
    EXPECT_EQ(workspaceLayoutFor(nav, sessions, WidthClass::wide).second, nullptr);

    // The width class decides how files appear: a column of 560 beside the terminal when wide, a
    // sheet of 520 over it when medium.
    nav.sftpOpen = true;
    EXPECT_EQ(workspaceLayoutFor(nav, sessions, WidthClass::wide).side, WorkspaceLayout::Side::filesColumn);
    EXPECT_EQ(workspaceLayoutFor(nav, sessions, WidthClass::wide).sideWidth, 560);
    EXPECT_EQ(workspaceLayoutFor(nav, sessions, WidthClass::medium).side, WorkspaceLayout::Side::filesSheet);
    EXPECT_EQ(workspaceLayoutFor(nav, sessions, WidthClass::medium).sideWidth, 520);
    nav.assistantOpen = true; // files win
    EXPECT_EQ(workspaceLayoutFor(nav, sessions, WidthClass::wide).side, WorkspaceLayout::Side::filesColumn);
    // Full screen changes the place files take and leaves the order alone: the assistant is still
    // marked open here and still gives way.
    nav.filesFullscreen = true;
    EXPECT_EQ(workspaceLayoutFor(nav, sessions, WidthClass::wide).side, WorkspaceLayout::Side::filesFull);

    // With files closed the assistant gets its turn, at 440 when wide and 380 when narrow. The
    // full-screen flag is still set but concerns files, so it has no effect on this width.
    nav.sftpOpen = false;
    EXPECT_EQ(workspaceLayoutFor(nav, sessions, WidthClass::wide).sideWidth, 440);
    EXPECT_EQ(workspaceLayoutFor(nav, sessions, WidthClass::narrow).sideWidth, 380);

    // Another view in front: the last shown session still resolves; an ended one gives nothing.
    nav.target = SettingsTarget{};
    // With the settings in front the target names no session, so the layout goes by the last one
    // shown.
    nav.lastSessionId = QStringLiteral("b");
    EXPECT_EQ(workspaceLayoutFor(nav, sessions, WidthClass::wide).shown, b);
    // A target that names an ended session does not fall back on lastSessionId, although "b" is
    // still set there. Falling back would put a terminal in front that the user did not choose.
    nav.target = SessionTarget{QStringLiteral("ended")};
    EXPECT_EQ(workspaceLayoutFor(nav, sessions, WidthClass::wide).shown, nullptr);
}

TEST(AssistantPlaceRules, LocalRunsHereRemoteOnTheHost)
{
    auto remote = remoteSession(QStringLiteral("r"));
    // The folder stays "~" for a remote session, because this machine's home path says nothing
    // about the host. The session goes along so that the assistant can work through it.
    const AssistantPlace onHost = assistantPlaceFor(remote);
    EXPECT_EQ(onHost.folder, QStringLiteral("~"));
    EXPECT_EQ(onHost.session, remote);
    // For a local terminal the home folder is known here and can be given in full. The null
    // session is what marks the assistant as running on this machine.
    const AssistantPlace here = assistantPlaceFor(localSession(QStringLiteral("l")));
    EXPECT_EQ(here.folder, qEnvironmentVariable("HOME"));
    EXPECT_EQ(here.session, nullptr);
}

// ---- widgets ---------------------------------------------------------------------------------

class WorkspaceUiTest : public test::PaneTest {
protected:
    void TearDown() override
    {
        // These widgets were built on the container and sit inside the window, so they go before
        // the base class tears its parts down. Both members are QPointers: one that a test already
        // deleted, or that went with its window, reads null, and deleting null does nothing.
        delete workspace;
        delete view;
        PaneTest::TearDown();
    }

    // Overwrites the `view` member without deleting what it held, so a test that needs a second
    // view deletes the first one beforehand. A test that replaces the container must do so before
    // this call, since the view is built on the container of that moment.
    SessionView* makeView(TerminalSessionPtr s, SessionView::Options options = {}, QSize size = {1000, 560})
    {
        view = new SessionView(*container, std::move(s), std::move(options), window.get());
        view->setGeometry(QRect(QPoint(0, 0), size));
        view->show();
        // Lets the show and layout events run, so that callers can read geometry and visibility as
        // soon as they have the view.
        QCoreApplication::processEvents();
        return view;
    }

    void showWideWorkspace()
    {
        // The window is resized along with the workspace inside it: no layout joins the two, and a
        // smaller window would cut the workspace off on screen.
        window->resize(1300, 600);
        workspace = new SessionWorkspace(*container, WidthClass::wide, window.get());
        workspace->setGeometry(0, 0, 1300, 600);
        workspace->show();
    }

    void setSessions(std::vector<TerminalSessionPtr> sessions)
    {
        // Replaces the whole list in the session manager and then lets the events run, so that a
        // workspace already on screen has followed the change on return. The navigation state is
        // not touched: a shown session missing from the new list stays the target.
        container->read(sessionManagerProvider)->sessions().set(std::move(sessions));
        QCoreApplication::processEvents();
    }

    // The panes in the order the workspace gives them, by object name: "pane-a", "pane-b".
    // Comparing this list checks which sessions are shown and on which side.
    QStringList rowKeys() const
    {
        QStringList keys;
        for (SessionView* v : workspace->sessionViews()) {
            keys.append(v->objectName());
        }
        return keys;
    }

    // A container whose files and assistant panes are plain widgets named by what they stand for.
    void installSidePanes()
    {
        // Has to come before a view or workspace is made, because assigning destroys the container
        // they would be using. The vault and the preferences are handed on to the new container,
        // so what a test put into them is still there.
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(bundleWith(vault)),
            test::memoryLocalPrefs(memory),
            terminalUrlOpenerProvider.overrideWithValue(std::static_pointer_cast<UrlOpener>(opener)),
            filesPaneFactoryProvider.overrideWithValue(FilesPaneFactory([](TerminalSessionPtr, std::function<void()>) {
                // The widget is returned without a name. The names the tests search for, "sftp-a"
                // and "ai-pane", are therefore given outside the factory, and finding one shows
                // that the right pane was built for the right session.
                return new QWidget;
            })),
            assistantPaneFactoryProvider.overrideWithValue(AssistantPaneFactory([](AssistantPlace, std::function<void()>) {
                return new QWidget;
            }))});
        // Device settings load in the background. Without the wait, a view could be built on
        // defaults and change under the test once the stored values arrive.
        test::waitForTask(container->notifier(deviceSettingsProvider).whenLoaded());
    }

    // A QPointer turns null when the widget is destroyed by other means, for instance with its
    // parent window. TearDown() counts on that.
    QPointer<SessionView> view;
    QPointer<SessionWorkspace> workspace;
};

TEST_F(WorkspaceUiTest, BannersFollowTheLink)
{
    auto s = remoteSession(QStringLiteral("s"), QStringLiteral("me@[fe80::1]:22"));
    // Set before the view exists, so the first banner comes from reading the current state. The
    // changes further down check the other way in, by notification.
    s->setLink(LinkState::connecting);
    makeView(s);
    ASSERT_EQ(view->bannerKind(), SessionBannerKind::connecting);
    auto* connecting = qobject_cast<QmBanner*>(view->banner());
    ASSERT_NE(connecting, nullptr);
    // The banner shows the endpoint in full, with user, brackets and port, and not the bare
    // address that sessionHostAddress() would give.
    EXPECT_EQ(connecting->messageView()->text(), QStringLiteral("Connecting to me@[fe80::1]:22"));

    // The last argument is the attempt. The state stays at connecting, and going from 0 to 1 is
    // enough to change the kind of banner.
    s->setLink(LinkState::connecting, std::nullopt, 1);
    EXPECT_NE(qobject_cast<ReconnectBanner*>(view->banner()), nullptr);
    s->setLink(LinkState::reconnecting, std::nullopt, 2);
    // Fetched again after the state change, because the view may have put another widget in place
    // of the banner checked a moment ago.
    auto* reconnect = qobject_cast<ReconnectBanner*>(view->banner());
    ASSERT_NE(reconnect, nullptr);
    reconnect->reconnectLink()->activate();
    EXPECT_EQ(s->reconnects, 1);

    s->setLink(LinkState::connected);
    EXPECT_EQ(view->banner(), nullptr);
    EXPECT_TRUE(view->dropTarget()->isVisible());
}

TEST_F(WorkspaceUiTest, FailedStateOffersRetryExceptForAChangedHostKey)
{
    auto s = remoteSession(QStringLiteral("s"), QStringLiteral("me@10.0.0.5:22"));
    makeView(s);
    // The view was made first, so the failure reaches it as a change and it has to swap the
    // terminal for the failed state while on screen.
    s->setLink(LinkState::failed, QStringLiteral("host_unreachable"));
    ASSERT_NE(view->failedState(), nullptr);
    EXPECT_FALSE(view->dropTarget()->isVisible());
    ASSERT_NE(view->retryButton(), nullptr);
    QTest::mouseClick(view->retryButton(), Qt::LeftButton);
    EXPECT_EQ(s->reconnects, 1);
    // An unreachable host has no further detail to tell, so the text below the title stays empty
    // instead of repeating the reason.
    EXPECT_TRUE(view->failedDetail().isEmpty());

    // Trying again would meet the same key, so this reason takes the retry button away and
    // explains the mismatch instead. Nothing in this test supplies what belongs after "recorded
    // on", which is why the text ends in a question mark. Closing remains possible.
    s->setLink(LinkState::failed, QStringLiteral("host_key_changed"));
    EXPECT_EQ(view->retryButton(), nullptr);
    EXPECT_EQ(view->failedDetail(), QStringLiteral("The key of me@10.0.0.5:22 does not match the one recorded on ?."));
    EXPECT_NE(view->failedState()->findChild<QmButton*>(QStringLiteral("session-failed-close")), nullptr);

    // The failed and closed states exclude each other: the first has to be gone once the second
    // shows.
    s->setLink(LinkState::closed);
    EXPECT_EQ(view->failedState(), nullptr);
    ASSERT_NE(view->closedState(), nullptr);
}

TEST_F(WorkspaceUiTest, LocalSessionHeaderHasNoFilesButtonAndASubtitle)
{
    auto local = localSession(QStringLiteral("l"), QStringLiteral("/bin/bash"));
    makeView(local);
    // Files and link sharing both need a host behind the session, so a local terminal's header
    // leaves the buttons out altogether instead of disabling them.
    EXPECT_EQ(view->header()->findChild<QWidget*>(QStringLiteral("session-files")), nullptr);
    EXPECT_EQ(view->header()->findChild<QWidget*>(QStringLiteral("session-link")), nullptr);
    auto* subtitle = view->header()->findChild<QmElidedLabel*>(QStringLiteral("local-subtitle"));
    ASSERT_NE(subtitle, nullptr);
    EXPECT_EQ(subtitle->text(), QStringLiteral("local only"));
    // makeView() is about to overwrite the pointer, and the first view would otherwise stay in the
    // window on top of or under the second.
    delete view;

    makeView(remoteSession(QStringLiteral("r")));
    EXPECT_NE(view->header()->findChild<QWidget*>(QStringLiteral("session-files")), nullptr);
    EXPECT_EQ(view->objectName(), QStringLiteral("pane-r"));
}

TEST_F(WorkspaceUiTest, DropTypesQuotedPathsOnLocalTerminalsOnly)
{
    // Stands in for the platform's drag and drop: the test calls enter() and drop() itself with
    // global positions. It has to be in the container before the view is made, hence the new
    // container here.
    auto source = std::make_shared<FakeFileDropSource>();
    container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
        engineProvider.overrideWithValue(test::bundleWith(vault)),
        test::memoryLocalPrefs(memory),
        terminalFileDropProvider.overrideWithValue(std::static_pointer_cast<FileDropSource>(source))});
    test::waitForTask(container->notifier(deviceSettingsProvider).whenLoaded());
    auto local = localSession(QStringLiteral("l"));
    makeView(local);
    // Drops are reported in global coordinates, so a point inside the target is mapped from its
    // own system. This needs a view that has been shown and laid out, which makeView() has seen
    // to.
    const QPointF inside = view->dropTarget()->mapToGlobal(QPoint(50, 50));
    source->enter(inside);
    EXPECT_TRUE(view->dropTarget()->hovering());
    EXPECT_TRUE(view->dropTarget()->hint()->isVisible());
    EXPECT_EQ(view->dropTarget()->hintText(), QStringLiteral("Drop the files: their paths land on the command line"));
    source->drop({DroppedFile{QStringLiteral("/tmp/a b"), {}, {}}, DroppedFile{QStringLiteral("/tmp/it's"), {}, {}}}, inside);
    EXPECT_FALSE(view->dropTarget()->hovering());
    // Two files dropped together arrive as one line with the quoting of terminalDropLine(), and no
    // line feed is sent after them.
    EXPECT_EQ(local->sent, QStringLiteral("'/tmp/a b' '/tmp/it'\\''s' "));

    // A name holding a line feed is not typed, and the toast says so.
    local->sent.clear();
    source->drop({DroppedFile{QStringLiteral("/tmp/x\nreboot"), {}, {}}}, inside);
    EXPECT_TRUE(local->sent.isEmpty());
    ASSERT_NE(QmToasts::current(), nullptr);
    // The toast's text is read through its accessible name, which also checks that a screen reader
    // gets the message.
    EXPECT_EQ(QmToasts::current()->accessibleName(), QStringLiteral("A file name holds a control character: it was left out"));
    // The current toast is reached through a static call and does not belong to the view. It is
    // dismissed so that it does not linger into later checks.
    QmToasts::dismiss();
    delete view;

    auto remote = remoteSession(QStringLiteral("r"));
    makeView(remote);
    // A new view has a new drop target, so the position is worked out again instead of reusing the
    // one from the local view.
    const QPointF there = view->dropTarget()->mapToGlobal(QPoint(50, 50));
    source->enter(there);
    // The remote terminal still reacts to the hover, in order to say why the drop will do nothing.
    // Ignoring it silently would look like a broken drop.
    EXPECT_EQ(view->dropTarget()->hintText(),
              QStringLiteral("A local path means nothing on a remote host: send the file from the file manager"));
    source->drop({DroppedFile{QStringLiteral("/tmp/a"), {}, {}}}, there);
    EXPECT_TRUE(remote->sent.isEmpty());
}

class ComposeBarTest : public WorkspaceUiTest {
protected:
    ComposeBar* makeBar(bool enabled = true)
    {
        bar = new ComposeBar(*container, true, enabled, window.get());
        // The bar is the context object of both connections, so they end when it is deleted. The
        // recorded lines live in the fixture and add up when a test makes more than one bar.
        QObject::connect(bar, &ComposeBar::sendRequested, bar, [this](const QString& text) { sent.append(text); });
        QObject::connect(bar, &ComposeBar::directInputRequested, bar, [this] { ++directs; });
        bar->setGeometry(0, 0, 600, 48);
        bar->show();
        QCoreApplication::processEvents();
        return bar;
    }
    void TearDown() override
    {
        // Deleted before the base class takes the window down. The pointer is a QPointer, so a
        // test may have deleted the bar already.
        delete bar;
        WorkspaceUiTest::TearDown();
    }
    QPointer<ComposeBar> bar;
    QStringList sent;
    int directs = 0;
};

TEST_F(ComposeBarTest, SendsTheLineAsTypedAndRecordsItTrimmed)
{
    makeBar();
    QTest::keyClicks(bar->field(), QStringLiteral("ls -la  "));
    QTest::keyClick(bar->field(), Qt::Key_Return);
    // Return on the field just emptied sends a bare line feed, as the key does at a prompt. That
    // is needed to answer programs that wait for Enter.
    QTest::keyClick(bar->field(), Qt::Key_Return);
    EXPECT_EQ(sent, (QStringList{QStringLiteral("ls -la  \n"), QStringLiteral("\n")}));
    // What is sent and what is remembered differ: "ls -la  " goes out with its two spaces and is
    // stored as "ls -la", and the bare line feed leaves no entry.
    EXPECT_EQ(container->read(composeHistoryProvider)->entries(), QStringList{QStringLiteral("ls -la")});
    EXPECT_TRUE(bar->field()->text().isEmpty());
}

TEST_F(ComposeBarTest, TheFieldIsFramedOnEverySide)
{
    for (const char* theme : {"graphite", "papier"}) {
        // The bar belongs to the window that makeWindow() is about to replace, so it is removed
        // first and built anew under the next theme.
        delete bar;
        makeWindow(test::kitTheme(theme), QSize(600, 200));
        makeBar();
        QCoreApplication::processEvents();
        // Geometry counts logical pixels and the image counts device pixels, so the scan below
        // assumes a screen scale of 1.
        const QImage image = bar->grab().toImage();
        const Qm q = qm(bar);
        const QRect field = bar->field()->geometry();
        // A column through the middle of the field: the frame's colour above and below the field,
        // outside its box (whatever the field paints, a style sheet's background too, covers its box).
        const auto isFrame = [&](int y) {
            const QColor c = image.pixelColor(field.center().x(), y);
            for (const QColor& frame : {q.colors.line, q.colors.accent}) {
                // The three channel differences are added up and may reach 39, which lets through
                // a colour blended slightly at the edge. Ten off in each channel gives 30 and
                // matches; fifteen off gives 45 and does not. Line and accent both count, so the
                // frame may show a focused or an unfocused field.
                if (std::abs(c.red() - frame.red()) + std::abs(c.green() - frame.green()) + std::abs(c.blue() - frame.blue()) < 40) {
                    return true;
                }
            }
            return false;
        };
        bool top = false;
        // Row 0 is skipped, so a line along the bar's own upper edge is not mistaken for the
        // field's frame.
        for (int y = 1; y < field.top() && !top; ++y) {
            top = isFrame(y);
        }
        bool bottom = false;
        // QRect::bottom() is the last row inside the rectangle, so the first row below the field
        // is one further down.
        for (int y = field.bottom() + 1; y < bar->height() && !bottom; ++y) {
            bottom = isFrame(y);
        }
        EXPECT_TRUE(top) << theme;
        EXPECT_TRUE(bottom) << theme;
        // The field's own box stays inside the bar.
        EXPECT_TRUE(bar->rect().contains(field.adjusted(0, -2, 0, 2))) << theme;
    }
}

TEST_F(ComposeBarTest, ArrowsBrowseTheHistoryAndRestoreThePendingText)
{
    auto history = container->read(composeHistoryProvider);
    makeBar();
    QTest::keyClick(bar->field(), Qt::Key_Up); // empty history: nothing, still consumed
    EXPECT_TRUE(bar->field()->text().isEmpty());
    // The lines go straight into the history shared through the container. The bar is already on
    // screen, so browsing has to read the current entries and not a copy from when it was built.
    for (const char* line : {"a", "b", "c"}) {
        history->add(QString::fromLatin1(line));
    }
    QTest::keyClick(bar->field(), Qt::Key_Down); // not browsing: nothing
    QTest::keyClicks(bar->field(), QStringLiteral("x"));
    QStringList seen;
    // With "x" typed and a, b, c in the history, Up gives c, b, a and then stays at a, the oldest.
    // Down gives b and c, and one more step past the newest brings back the "x" that was set
    // aside.
    for (Qt::Key key : {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}) {
        QTest::keyClick(bar->field(), key);
        seen.append(bar->field()->text());
        // The cursor goes to the end after each step, so the user can add to the recalled line at
        // once.
        EXPECT_EQ(bar->field()->cursorPosition(), bar->field()->text().size());
    }
    EXPECT_EQ(seen, (QStringList{"c", "b", "a", "a", "b", "c", "x"}));
    EXPECT_FALSE(bar->browsing());

    bar->pick(QStringLiteral("b"));
    EXPECT_EQ(bar->field()->text(), QStringLiteral("b"));
    // The menu lists the newest command first, the reverse of entries(), which keeps the newest
    // last.
    EXPECT_EQ(bar->historyItems().first().first, QStringLiteral("c"));
}

TEST_F(ComposeBarTest, DisabledSendingKeepsTheText)
{
    makeBar(false);
    EXPECT_TRUE(container->read(composeHistoryProvider)->entries().isEmpty());
    // An empty history still gives one item, with an empty value and a label that explains it, so
    // the menu does not open blank.
    EXPECT_EQ(bar->historyItems(), (QList<std::pair<QString, QString>>{{QString(), QStringLiteral("No command sent yet")}}));
    QTest::keyClicks(bar->field(), QStringLiteral("uptime"));
    QTest::keyClick(bar->field(), Qt::Key_Return);
    EXPECT_TRUE(sent.isEmpty());
    // Passes when at least one of the two reports sending as off, which leaves open whether the
    // button itself is disabled or refuses on being pressed.
    EXPECT_FALSE(bar->sendButton()->isEnabled() && bar->sendEnabled());
    // Return while sending is off must not clear the field, because the text exists nowhere else:
    // it was neither sent nor put in the history.
    EXPECT_EQ(bar->field()->text(), QStringLiteral("uptime"));
    // Switching on in place keeps the field as it is, so the line typed earlier goes out with the
    // first click.
    bar->setSendEnabled(true);
    QTest::mouseClick(bar->sendButton(), Qt::LeftButton);
    EXPECT_EQ(sent, QStringList{QStringLiteral("uptime\n")});
    QTest::mouseClick(bar->findChild<QmIconButton*>(QStringLiteral("compose-direct")), Qt::LeftButton);
    EXPECT_EQ(directs, 1);
}

TEST_F(ComposeBarTest, HoldingTheFieldOpensTheHistoryUnlessThePointerMovesOrASecondOneComes)
{
    makeBar();
    QWidget* field = bar->field();
    // Events are built by hand to choose the button and the set of buttons held down separately,
    // which the second-pointer case needs. sendEvent() delivers them before it returns, so the
    // detector can be checked on the next line.
    const auto sendMouse = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, field->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(field, &event);
    };
    // Gives an empty list when no menu is open. The caller uses that as the sign that holding did
    // not open the history.
    const auto menuItems = [&]() -> QStringList {
        QStringList out;
        for (QmRoute* route : routes()) {
            if (auto* menu = qobject_cast<QmMenuRoute*>(route)) {
                for (int i = 0; i < menu->list()->accessibleItemCount(); ++i) {
                    out.append(menu->list()->accessibleItem(i).name);
                }
            }
        }
        return out;
    };
    struct Case {
        const char* name;
        std::function<void()> during;
        bool opens;
    };
    // The press is at (10, 10). A move to (20, 20) is about 14 pixels and counts as an unsteady
    // finger; a move to (40, 10) is 30 pixels and counts as a drag, which gives up the hold. The
    // second pointer is played by the right button pressed while the left is still down.
    const std::vector<Case> cases{
        {"still", [] {}, true},
        {"small move", [&] { sendMouse(QEvent::MouseMove, QPointF(20, 20), Qt::NoButton, Qt::LeftButton); }, true},
        {"moved away", [&] { sendMouse(QEvent::MouseMove, QPointF(40, 10), Qt::NoButton, Qt::LeftButton); }, false},
        {"second pointer",
         [&] { sendMouse(QEvent::MouseButtonPress, QPointF(30, 10), Qt::RightButton, Qt::LeftButton | Qt::RightButton); }, false},
        {"released", [&] { sendMouse(QEvent::MouseButtonRelease, QPointF(10, 10), Qt::LeftButton, Qt::NoButton); }, false},
    };
    for (const Case& c : cases) {
        sendMouse(QEvent::MouseButtonPress, QPointF(10, 10), Qt::LeftButton, Qt::LeftButton);
        EXPECT_TRUE(bar->holdDetector()->isTracking()) << c.name;
        c.during();
        // Waits 150 ms beyond the hold time in the cases that must not open as well, since a menu
        // that opens by mistake would come at that moment.
        QTest::qWait(HoldDetector::holdMs + 150);
        EXPECT_EQ(!menuItems().isEmpty(), c.opens) << c.name;
        if (c.opens) {
            EXPECT_EQ(menuItems(), QStringList{QStringLiteral("No command sent yet")}) << c.name;
            // Closed before the next case, which would otherwise find this menu still open and
            // take it for its own.
            routes().front()->dismiss();
            QCoreApplication::processEvents();
        }
        // Ends the hold in the cases that kept the button down. For "released" it is a second
        // release, which has to leave the detector idle as well.
        sendMouse(QEvent::MouseButtonRelease, QPointF(10, 10), Qt::LeftButton, Qt::NoButton);
        EXPECT_FALSE(bar->holdDetector()->isTracking());
    }
}

TEST_F(WorkspaceUiTest, WorkspaceKeepsPanesByKeyAndPlacesSidePanes)
{
    installSidePanes();
    auto a = remoteSession(QStringLiteral("a"));
    auto b = remoteSession(QStringLiteral("b"));
    setSessions({a, b});
    showWideWorkspace();
    // Sessions exist but none has been opened yet, so the workspace shows its empty view and does
    // not pick one by itself.
    ASSERT_NE(workspace->emptyView(), nullptr);

    auto& nav = container->notifier(navProvider);
    nav.openSession(QStringLiteral("a"));
    nav.splitWith(QStringLiteral("b"));
    QCoreApplication::processEvents();
    EXPECT_EQ(rowKeys(), (QStringList{"pane-a", "pane-b"}));
    // Kept to compare by address further down. The pane has to remain the same widget through
    // width changes and side panes, as a rebuilt one would lose what the view itself holds, such
    // as its focus.
    SessionView* first = workspace->sessionViews().first();

    // Takes effect at once, without events being processed. The medium class hides the second pane
    // while the navigation state still names it, which is why going back to wide brings "pane-b"
    // back without a new split.
    workspace->setWidthClass(WidthClass::medium);
    EXPECT_EQ(rowKeys(), QStringList{"pane-a"});
    EXPECT_EQ(workspace->sessionViews().first(), first);
    workspace->setWidthClass(WidthClass::wide);
    EXPECT_EQ(rowKeys(), (QStringList{"pane-a", "pane-b"}));

    nav.setSftp(true);
    QCoreApplication::processEvents();
    ASSERT_NE(workspace->sidePane(), nullptr);
    EXPECT_EQ(workspace->sidePane()->width(), 560);
    EXPECT_NE(workspace->sidePane()->findChild<QWidget*>(QStringLiteral("sftp-a")), nullptr);
    EXPECT_EQ(workspace->sessionViews().first(), first);

    // The layout rules let files win when both are open, so an assistant pane of 440 in this place
    // shows that opening the assistant made files step back.
    nav.setAssistant(true);
    QCoreApplication::processEvents();
    ASSERT_NE(workspace->sidePane(), nullptr);
    EXPECT_EQ(workspace->sidePane()->width(), 440);
    EXPECT_NE(workspace->sidePane()->findChild<QWidget*>(QStringLiteral("ai-pane")), nullptr);

    // The shown session "a" ends while "b" lives on. The workspace goes empty and does not jump to
    // "b", in line with the layout rule for an ended target.
    setSessions({b});
    EXPECT_NE(workspace->emptyView(), nullptr);
}

TEST_F(WorkspaceUiTest, ThePaneBesideComesToFrontWhenPressedAndClosesTheSplitFromItsHeader)
{
    auto a = remoteSession(QStringLiteral("a"));
    auto b = remoteSession(QStringLiteral("b"));
    setSessions({a, b});
    showWideWorkspace();
    auto& nav = container->notifier(navProvider);
    // Sets the split up again from any state, since the steps below undo it. It returns a fresh
    // list because the panes from before may be gone.
    const auto split = [&] {
        nav.openSession(QStringLiteral("a"));
        nav.splitWith(QStringLiteral("b"));
        QCoreApplication::processEvents();
        return workspace->sessionViews();
    };

    QList<SessionView*> views = split();
    ASSERT_EQ(rowKeys(), (QStringList{"pane-a", "pane-b"}));
    // The shown pane offers no way to close a split; a press on it changes nothing.
    EXPECT_EQ(views.first()->header()->findChild<QWidget*>(QStringLiteral("session-close-split")), nullptr);
    QTest::mouseClick(views.first()->pane()->view(), Qt::LeftButton, {}, QPoint(20, 20));
    QCoreApplication::processEvents();
    EXPECT_EQ(rowKeys(), (QStringList{"pane-a", "pane-b"}));

    // A press inside the second pane makes its session the active one. With "b" now in front there
    // is nothing left beside it, so one pane remains.
    QTest::mouseClick(views.last()->pane()->view(), Qt::LeftButton, {}, QPoint(20, 20));
    QCoreApplication::processEvents();
    EXPECT_EQ(container->read(navProvider).activeSessionId(), QStringLiteral("b"));
    EXPECT_EQ(rowKeys(), QStringList{"pane-b"});

    views = split();
    ASSERT_EQ(rowKeys(), (QStringList{"pane-a", "pane-b"}));
    auto* close = views.last()->header()->findChild<QmIconButton*>(QStringLiteral("session-close-split"));
    ASSERT_NE(close, nullptr);
    // The button in the second pane's header ends the split without changing the active session:
    // "a" stays in front, the opposite result to pressing inside that pane.
    close->activate();
    QCoreApplication::processEvents();
    EXPECT_EQ(container->read(navProvider).secondarySessionId, std::nullopt);
    EXPECT_EQ(container->read(navProvider).activeSessionId(), QStringLiteral("a"));
    EXPECT_EQ(rowKeys(), QStringList{"pane-a"});
}

TEST_F(WorkspaceUiTest, ASplitTakesExactlyThePanesThereAreAndHeadersGiveTheTitleRoomFirst)
{
    auto a = remoteSession(QStringLiteral("a"), QStringLiteral("deploy@build-01.example.net:22"));
    auto b = localSession(QStringLiteral("b"), QStringLiteral("/bin/bash"));
    setSessions({a, b});
    auto& nav = container->notifier(navProvider);
    nav.openSession(QStringLiteral("a"));
    nav.splitWith(QStringLiteral("b"));
    // Files and the assistant asked for, with no pane of theirs installed here.
    nav.setSftp(true);
    for (const int width : {1400, 1000, 860}) {
        // A new workspace for each width, so that the sizes come from a first layout and not from
        // adjusting the previous one.
        delete workspace;
        window->resize(width, 520);
        workspace = new SessionWorkspace(*container, WidthClass::wide, window.get());
        workspace->setGeometry(0, 0, width, 520);
        workspace->show();
        // Layout requests are posted events. They are delivered here first, so that the widths
        // measured below are the final ones and not those from before the layout ran.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        ASSERT_EQ(rowKeys(), (QStringList{"pane-a", "pane-b"})) << width;
        EXPECT_EQ(workspace->sidePane(), nullptr) << width;
        int taken = 0;
        for (SessionView* v : workspace->sessionViews()) {
            taken += v->width();
            auto* title = v->header()->findChild<QmElidedLabel*>(QStringLiteral("session-title"));
            ASSERT_NE(title, nullptr);
            // The label is at least as wide as its text in its own style, which means the title is
            // not shortened. The badges and buttons have to make do with what is left.
            EXPECT_GE(title->width(), textWidth(title->textStyle(), title->text())) << width << " " << title->text().toStdString();
            // Every header control inside the header.
            for (QWidget* child : v->header()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                // Hidden children are skipped: a control that gave way for lack of room may still
                // hold an old position outside the header.
                if (child->isVisible()) {
                    EXPECT_LE(child->geometry().right(), v->header()->rect().right()) << width << " " << child->objectName().toStdString();
                }
            }
        }
        // The pane widths have to add up to the whole workspace, 1000 for a width of 1000. A
        // column kept free for the side pane that is not there would show up here as a shortfall.
        EXPECT_EQ(taken, width);
    }
}

TEST_F(WorkspaceUiTest, FilesSheetOpensOnceBelowWideAndItsDismissalClosesFiles)
{
    installSidePanes();
    auto a = remoteSession(QStringLiteral("a"));
    setSessions({a});
    // The medium class makes files open as a sheet over the window instead of a column in the
    // workspace, so the test looks for a route and not for a side pane.
    workspace = new SessionWorkspace(*container, WidthClass::medium, window.get());
    workspace->setGeometry(0, 0, 800, 600);
    workspace->show();
    auto& nav = container->notifier(navProvider);
    nav.openSession(QStringLiteral("a"));
    nav.setSftp(true);
    QCoreApplication::processEvents();
    ASSERT_TRUE(test::waitUntil([&] { return workspace->filesSheet() != nullptr; }, 2000));
    // Held by QPointer because the route goes away once dismissed.
    QPointer<QmRoute> sheet = workspace->filesSheet();
    nav.splitWith(std::nullopt); // a rebuild while open opens no second sheet
    QCoreApplication::processEvents();
    EXPECT_EQ(window->findChildren<QmRoute*>().size(), 1);
    EXPECT_NE(sheet->findChild<QWidget*>(QStringLiteral("sftp-a")), nullptr);
    sheet->dismiss();
    // Dismissing the sheet has to write back to the navigation state. If files stayed marked as
    // open, the next rebuild would have cause to open the sheet again.
    ASSERT_TRUE(test::waitUntil([&] { return !container->read(navProvider).sftpOpen; }, 3000));
    EXPECT_FALSE(workspace->filesSheetOpen());
}

// Plays the sharing side for the bar and the dialog: it records what they ask for and fails on
// demand with a VaultException that carries a reason code. Authorizing does not change the
// published state, so a test moves that itself with setState().
class WsSharePublisher final : public test::LocalShareDefaults {
public:
    Observable<LocalShareInfo>& info() override { return info_; }
    QCoro::Task<bool> installMultiplexer() override { co_return false; }
    QCoro::Task<> authorize(std::optional<QString> keyId) override
    {
        // Recorded before the failure is thrown, so failed attempts count too. The dialog test
        // compares the number of entries with its number of cases and relies on this.
        authorized.push_back(keyId);
        if (authorizeFailure) {
            throw VaultException(*authorizeFailure);
        }
        co_return;
    }
    std::optional<SshKeyItem> quillmereKey() override { return own; }
    std::optional<QString> authorizedLinePreview(const std::optional<SshKeyItem>& key) override
    {
        // No key means no line to show. Otherwise the key's label ends the line, which lets a test
        // read off which key the preview belongs to.
        if (!key) {
            return std::nullopt;
        }
        return QStringLiteral("restrict,command=\"…\" ssh-ed25519 AAAA ") + key->label;
    }
    QCoro::Task<> goOffline() override { co_return; }
    QCoro::Task<> revoke() override
    {
        // Read first, ahead of the locked check, so the value is known even when the revoke fails.
        // The `remoteAccess` function must be set before this is called, since an empty
        // std::function throws.
        remoteAccessAtRevoke = remoteAccess();
        if (locked) {
            throw VaultException(QStringLiteral("locked"));
        }
        ++revokes;
        co_return;
    }
    void setState(LocalShareState state, QString hostname = {})
    {
        // Starts from the current info, so the fields not named here keep their values. The
        // hostname is replaced each time: a call without one clears it.
        LocalShareInfo next = info_.value();
        next.state = state;
        next.hostname = std::move(hostname);
        info_.set(next);
    }

    std::function<bool()> remoteAccess;
    std::optional<SshKeyItem> own;
    std::optional<QString> authorizeFailure;
    std::vector<std::optional<QString>> authorized;
    // Without a value until revoke() has run, which tells "not called" apart from "called with
    // remote access off".
    std::optional<bool> remoteAccessAtRevoke;
    bool locked = false;
    int revokes = 0;

private:
    Observable<LocalShareInfo> info_{LocalShareInfo{}};
};

TEST(LocalTerminalSubtitleText, FollowsShareabilityAndState)
{
    // Held by name because `l10n` refers to what it points to. Dereferencing the result of the
    // call directly could leave the reference dangling.
    const auto held = lookupAppLocalizations(AppLocale(QStringLiteral("en")));
    const AppLocalizations& l10n = *held;
    // A terminal that cannot be shared reads "local only" whatever else is known, so the share
    // info may be missing here.
    EXPECT_EQ(localTerminalSubtitle(l10n, false, ActivePersistence::none, std::nullopt), QStringLiteral("local only"));
    LocalShareInfo info;
    EXPECT_EQ(localTerminalSubtitle(l10n, true, ActivePersistence::tmux, info), QStringLiteral("tmux · not shared"));
    info.state = LocalShareState::shared;
    EXPECT_EQ(localTerminalSubtitle(l10n, true, ActivePersistence::screen, info), QStringLiteral("screen · shared"));
    EXPECT_EQ(localShareHint(l10n, true, info), QStringLiteral("Your other devices can resume this terminal through This device."));
    info.state = LocalShareState::unsupported;
    // For a terminal that could be shared, the unsupported state leaves the hint empty. For one
    // that cannot, the next check gets the advice to install tmux from the same info, so the flag
    // is what decides.
    EXPECT_TRUE(localShareHint(l10n, true, info).isEmpty());
    EXPECT_EQ(localShareHint(l10n, false, info),
              QStringLiteral("Neither tmux nor screen on this device: this terminal stays local. Install tmux to share it."));
}

TEST_F(WorkspaceUiTest, LocalShareBarAuthorizesAndRevokesWithRemoteAccessOffFirst)
{
    auto publisher = std::make_shared<WsSharePublisher>();
    container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
        engineProvider.overrideWithValue(test::bundleWith(vault)),
        test::memoryLocalPrefs(memory),
        localShareProvider.overrideWithValue(std::static_pointer_cast<LocalShareActions>(publisher))});
    test::waitForTask(container->notifier(deviceSettingsProvider).whenLoaded());
    // Looks the setting up at the moment of the call, through the fixture's container, so the
    // publisher sees what is in force when revoke() reaches it.
    publisher->remoteAccess = [this] { return container->read(deviceSettingsProvider).remoteAccess; };
    auto local = localSession(QStringLiteral("l"));
    // Being multiplexed is what makes a local terminal shareable, and it is set before the view is
    // made so that the bar is there from the start.
    local->multiplexed = true;
    local->persistence().set(ActivePersistence::tmux);
    publisher->setState(LocalShareState::notShared);
    makeView(local);
    auto* bar = view->findChild<LocalShareBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->action()->objectName(), QStringLiteral("local-share-authorize"));
    // The coroutine waits for the dialog's answer and is therefore kept and awaited after the
    // button is pressed. Awaiting it here would block the test, with nobody left to press the
    // button.
    QCoro::Task<> authorizing = bar->authorize();
    ASSERT_TRUE(test::waitUntil([&] { return !routes().isEmpty() && routes().front()->findChild<LocalShareDialog*>() != nullptr; }));
    routes().front()->findChild<LocalShareDialog*>()->confirmButton()->activate();
    test::waitForTask(std::move(authorizing));
    ASSERT_EQ(publisher->authorized.size(), 1U);
    // No key id means the choice the dialog starts on, one key per device.
    EXPECT_EQ(publisher->authorized.front(), std::nullopt);

    // The state is moved by hand, as the publisher does not do it when authorizing. Subtitle and
    // button follow the change without the view being rebuilt.
    publisher->setState(LocalShareState::shared, QStringLiteral("desk"));
    EXPECT_EQ(view->header()->findChild<QmElidedLabel*>(QStringLiteral("local-subtitle"))->text(),
              QStringLiteral("tmux · shared"));
    EXPECT_EQ(bar->action()->objectName(), QStringLiteral("local-share-revoke"));
    // Switched on, so that the revoke is seen switching it off first.
    test::waitForTask(container->notifier(deviceSettingsProvider).setRemoteAccess(true));
    // Makes the revoke fail after remote access has been recorded. Access is already off by then
    // although no revoke went through, so a failure leaves the device closed and not open; the
    // toast tells the user about it.
    publisher->locked = true;
    test::waitForTask(bar->revoke());
    EXPECT_EQ(publisher->remoteAccessAtRevoke, false);
    EXPECT_EQ(publisher->revokes, 0);
    ASSERT_NE(QmToasts::current(), nullptr);

    publisher->setState(LocalShareState::unsupported);
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(WorkspaceUiTest, TheShareDialogOffersVaultKeysBesideOneKeyPerDevice)
{
    auto publisher = std::make_shared<WsSharePublisher>();
    vault->setStatus(VaultStatus::unlocked);
    const auto key = [](const QString& id, const QString& label, const QString& fingerprint) {
        SshKeyItem k;
        k.id = id;
        k.label = label;
        k.fingerprintSha256 = fingerprint;
        return k;
    };
    // This install's own key also arrives in the vault below. The dialog has to recognise it by
    // its id and leave it out of the list, as it is already covered by the first choice.
    publisher->own = key(QStringLiteral("own"), QStringLiteral("this install"), QStringLiteral("SHA256:own"));
    vault->arrive(VaultItem(key(QStringLiteral("k1"), QStringLiteral("laptop"), QStringLiteral("SHA256:abcdefghijklmnopqrstuvwxyz"))));
    vault->arrive(VaultItem(*publisher->own));
    vault->arrive(VaultItem(key(QStringLiteral("k2"), QStringLiteral("short"), QStringLiteral("SHA256:abc"))));
    container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
        engineProvider.overrideWithValue(test::bundleWith(vault)),
        localShareProvider.overrideWithValue(std::static_pointer_cast<LocalShareActions>(publisher))});
    // A long fingerprint is cut after its first 16 characters, "SHA256:" and nine more, and ends
    // in an ellipsis. The short one below is shown whole.
    EXPECT_EQ(localShareKeyLabel(key(QStringLiteral("x"), QStringLiteral("laptop"), QStringLiteral("SHA256:abcdefghijklmnopqrstuvwxyz"))),
              QStringLiteral("laptop (SHA256:abcdefghi…)"));
    EXPECT_EQ(localShareKeyLabel(key(QStringLiteral("x"), QStringLiteral("short"), QStringLiteral("SHA256:abc"))),
              QStringLiteral("short (SHA256:abc)"));

    struct Case {
        std::optional<QString> pick;
        std::optional<QString> failure;
        bool authorized;
        QString toast;
    };
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, true, QStringLiteral("Devices authorized: this terminal is shared")},
        {QStringLiteral("k2"), std::nullopt, true, QStringLiteral("Devices authorized: this terminal is shared")},
        {std::nullopt, QStringLiteral("local_sshd_unavailable"), false,
         QStringLiteral("Sharing unavailable: turn on Remote Login to reach this terminal from your other devices.")},
        {std::nullopt, QStringLiteral("locked"), false, QStringLiteral("Cannot write ~/.ssh/authorized_keys on this device.")},
    };
    // The dialog is opened anew in each round on the same container, so the default choice and its
    // preview are also checked for not carrying over the key picked in the round before.
    for (const Case& c : cases) {
        publisher->authorizeFailure = c.failure;
        QCoro::Task<bool> flow = showLocalShareDialog(window.get(), *container);
        ASSERT_TRUE(test::waitUntil([&] { return !routes().isEmpty() && routes().front()->findChild<LocalShareDialog*>() != nullptr; }));
        auto* dialog = routes().front()->findChild<LocalShareDialog*>();
        EXPECT_EQ(dialog->choices(), (QList<std::optional<QString>>{std::nullopt, QStringLiteral("k1"), QStringLiteral("k2")}))
            << "this install's own key is the per-device item";
        EXPECT_EQ(dialog->preview(), QStringLiteral("restrict,command=\"…\" ssh-ed25519 AAAA this install"));
        if (c.pick) {
            dialog->choose(c.pick);
            EXPECT_EQ(dialog->preview(), QStringLiteral("restrict,command=\"…\" ssh-ed25519 AAAA short"));
        }
        // The outcome is read from the awaited result: true when the publisher accepted, false
        // when it threw. The toast then distinguishes the missing login service from the other
        // failure.
        dialog->confirmButton()->activate();
        EXPECT_EQ(test::waitForTask(std::move(flow)), c.authorized);
        EXPECT_EQ(publisher->authorized.back(), c.pick);
        ASSERT_NE(QmToasts::current(), nullptr);
        EXPECT_TRUE(QmToasts::current()->accessibleName().contains(c.toast)) << QmToasts::current()->accessibleName().toStdString();
        // Removed between the cases, or the next round could find this toast and compare the wrong
        // text.
        QmToasts::dismiss();
    }

    // Dismissed: nothing is authorised.
    QCoro::Task<bool> flow = showLocalShareDialog(window.get(), *container);
    ASSERT_TRUE(test::waitUntil([&] { return !routes().isEmpty(); }));
    routes().front()->dismiss();
    EXPECT_FALSE(test::waitForTask(std::move(flow)));
    // One call per case, failures included, and none for the dismissed dialog.
    EXPECT_EQ(publisher->authorized.size(), cases.size());
}

TEST_F(WorkspaceUiTest, ShareDialogScreenshots)
{
    // The pictures use the fonts shipped with the program, so they do not depend on which fonts
    // the machine has installed.
    registerShippedFonts();
    const QDir out(QDir::current().filePath(QStringLiteral("session_screenshots")));
    ASSERT_TRUE(QDir().mkpath(out.path()));
    auto publisher = std::make_shared<WsSharePublisher>();
    SshKeyItem own;
    own.id = QStringLiteral("own");
    own.label = QStringLiteral("this install");
    publisher->own = own;
    SshKeyItem laptop;
    laptop.id = QStringLiteral("k1");
    laptop.label = QStringLiteral("travel laptop ed25519");
    laptop.fingerprintSha256 = QStringLiteral("SHA256:3f9Qk1b0mXcY7uT2pZxVwL");
    vault->setStatus(VaultStatus::unlocked);
    vault->arrive(VaultItem(laptop));
    for (const char* theme : {"graphite", "papier"}) {
        delete view;
        view = nullptr;
        makeWindow(test::kitTheme(theme, true), QSize(900, 620));
        // Built again for each theme after the new window. No dialog is open at this point, since
        // the previous round dismissed its own and waited for it to finish.
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(test::bundleWith(vault)),
            localShareProvider.overrideWithValue(std::static_pointer_cast<LocalShareActions>(publisher))});
        QCoro::Task<bool> flow = showLocalShareDialog(window.get(), *container);
        ASSERT_TRUE(test::waitUntil([&] { return !routes().isEmpty() && routes().front()->findChild<LocalShareDialog*>() != nullptr; }));
        auto* dialog = routes().front()->findChild<LocalShareDialog*>();
        dialog->confirmButton()->setFocus(Qt::TabFocusReason);
        // A picture taken while the dialog is still moving in would differ from run to run.
        ASSERT_TRUE(test::waitForAnimations(*window));
        ASSERT_TRUE(window->grab().toImage().save(out.filePath(QStringLiteral("share_dialog_%1.png").arg(QString::fromLatin1(theme)))));
        // Dismissing ends the waiting coroutine, which uses the container that the next round
        // replaces.
        routes().front()->dismiss();
        EXPECT_FALSE(test::waitForTask(std::move(flow)));
    }
}

TEST_F(WorkspaceUiTest, KeptSessionsBannerCountsAndIgnoreHidesIt)
{
    // A fixed time of day for both the items and the clock given to the container. The sessions
    // were last seen 600 seconds earlier, so they are ten minutes old whenever the test runs.
    const UtcTime now = fromMillisSinceEpoch(1'800'000'000'000);
    vault->setStatus(VaultStatus::unlocked);
    HostItem host;
    host.id = QStringLiteral("h1");
    host.label = QStringLiteral("web");
    host.address = QStringLiteral("web.example");
    vault->arrive(VaultItem(host));
    // The items differ in id and session id but share the host "h1", which is what the banner
    // counts by: three items give "3 kept sessions".
    for (int i = 0; i < 3; ++i) {
        LiveSessionItem item;
        item.id = QStringLiteral("live-%1").arg(i);
        item.hostId = QStringLiteral("h1");
        item.sessionId = QStringLiteral("k%1").arg(i);
        item.deviceId = QStringLiteral("desk");
        item.deviceName = QStringLiteral("Desk");
        item.title = QStringLiteral("kept %1").arg(i);
        item.lastSeenAt = now - std::chrono::seconds(600);
        item.detachedAt = now - std::chrono::seconds(600);
        vault->arrive(VaultItem(item));
    }
    container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
        engineProvider.overrideWithValue(test::bundleWith(vault)),
        test::memoryLocalPrefs(memory),
        handoffClockProvider.overrideWithValue([now] { return now; })});
    test::waitForTask(container->notifier(deviceSettingsProvider).whenLoaded());
    auto s = remoteSession(QStringLiteral("s"));
    // Ties the session to the host in the vault. The session at the end of the test has no such id
    // and gets no banner, although the three items are still there.
    s->host = QStringLiteral("h1");
    makeView(s);
    ASSERT_NE(view->keptBanner(), nullptr);
    EXPECT_EQ(view->keptBanner()->findChild<QmElidedLabel*>(QStringLiteral("kept-banner-text"))->text(),
              QStringLiteral("3 kept sessions on this host"));
    QTest::mouseClick(view->keptBanner()->findChild<QWidget*>(QStringLiteral("kept-banner-ignore")), Qt::LeftButton);
    EXPECT_EQ(view->keptBanner(), nullptr);
    // Dismissed for as long as this view exists, also when the list changes.
    vault->setStatus(VaultStatus::unlocked);
    EXPECT_EQ(view->keptBanner(), nullptr);

    // A session without a host shows none.
    delete view;
    makeView(remoteSession(QStringLiteral("t")));
    EXPECT_EQ(view->keptBanner(), nullptr);
}

TEST_F(WorkspaceUiTest, ANarrowHeaderShowsTheTitleWholeBeforeItsBadges)
{
    auto s = remoteSession(QStringLiteral("s"), QStringLiteral("deploy@build-01.example.net:22"));
    s->persistence().set(ActivePersistence::tmux);
    s->alsoOpenOn().set(QStringList{QStringLiteral("Travel laptop")});
    // A badge may be hidden itself or through the group it sits in, and both count as not shown.
    // So does a badge that does not exist.
    const auto badgeShown = [&](const char* name) {
        auto* badge = view->header()->findChild<QWidget*>(QString::fromLatin1(name));
        return badge != nullptr && badge->isVisibleTo(view->header()) && badge->parentWidget()->isVisibleTo(view->header());
    };
    makeView(s, {}, QSize(1200, 520));
    auto* title = view->header()->findChild<QmElidedLabel*>(QStringLiteral("session-title"));
    EXPECT_TRUE(badgeShown("session-persistence"));
    EXPECT_TRUE(badgeShown("session-also-open-on"));

    // At these widths the title and both badges no longer fit. The badge for the other devices has
    // to go first; whether the persistence badge stays is left open here.
    for (int width : {420, 380}) {
        view->setGeometry(0, 0, width, 520);
        QCoreApplication::processEvents();
        EXPECT_GE(title->width(), textWidth(title->textStyle(), title->text())) << width;
        EXPECT_FALSE(badgeShown("session-also-open-on")) << width;
    }
    // Wide again: the badges come back.
    view->setGeometry(0, 0, 1200, 520);
    QCoreApplication::processEvents();
    EXPECT_TRUE(badgeShown("session-persistence"));
    EXPECT_TRUE(badgeShown("session-also-open-on"));
}

// "Connect via…" marks the path the link reports in use, or the one the user forced.
TEST_F(WorkspaceUiTest, ConnectViaMarksThePathInUse)
{
    // Two paths, so that the menu has something to choose between besides the automatic entry.
    const HostPath lan{QStringLiteral("LAN"), QStringLiteral("10.0.0.5"), 22};
    const HostPath vpn{QStringLiteral("VPN"), QStringLiteral("100.64.0.5"), 22};
    struct Case {
        std::optional<HostPath> inUse;
        std::optional<HostPath> forced;
        QList<bool> marks; // automatic, LAN, VPN
    };
    // A path in use without being forced marks both the automatic entry and the path: {true,
    // false, true} for VPN. A forced path takes the mark away from automatic. Without either,
    // automatic stands alone.
    const Case cases[] = {{vpn, std::nullopt, {true, false, true}}, {lan, lan, {false, true, false}}, {std::nullopt, std::nullopt, {true, false, false}}};
    for (const Case& c : cases) {
        auto s = remoteSession(QStringLiteral("v"));
        s->accessPaths = {lan, vpn};
        s->forcedPath().set(c.forced);
        LinkStatus status;
        status.state = LinkState::connected;
        // The status field carries the path the link reports, while forcedPath() on the session
        // holds the user's own choice. The menu needs both to set its marks.
        status.forcedPath = c.inUse;
        s->setLink(status);
        makeView(s);
        auto choosing = view->runMenuChoice(QStringLiteral("via"), window->mapToGlobal(QPoint(40, 40)));
        QmMenuList* menu = nullptr;
        // The assignment inside the condition keeps the menu found for the lines below. Being
        // visible is asked for as well, since the widget can exist before it is shown.
        ASSERT_TRUE(test::waitUntil([&] { return (menu = window->findChild<QmMenuList*>()) != nullptr && menu->isVisible(); }));
        EXPECT_EQ(test::menuMarks(menu), c.marks) << (c.inUse ? c.inUse->label.toStdString() : std::string("none"));
        // Escape closes the menu without choosing, so the awaited choice finishes and the path
        // stays as the case set it.
        QTest::keyClick(menu, Qt::Key_Escape);
        test::waitForTask(std::move(choosing));
        delete view;
        // Carries out pending deletions before the next round. A menu left waiting for its
        // deletion could otherwise be the one the next search finds.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

TEST_F(WorkspaceUiTest, MenuChoicesReachTheNavigationAndDeviceSettings)
{
    auto s = remoteSession(QStringLiteral("m"));
    makeView(s);
    // Read first so that the check is relative: one step of zoom adds 0.5 to whatever size the
    // settings start with.
    const double size = container->read(terminalFontSizeProvider);
    test::waitForTask(view->runMenuChoice(QStringLiteral("zoom_in"), QPoint()));
    EXPECT_DOUBLE_EQ(container->read(terminalFontSizeProvider), size + 0.5);
    test::waitForTask(view->runMenuChoice(QStringLiteral("split"), QPoint()));
    // The only session is split with itself at this level: the choice just records the id. The
    // layout rules are what refuse to show the same session twice.
    EXPECT_EQ(container->read(navProvider).secondarySessionId, QStringLiteral("m"));
    test::waitForTask(view->runMenuChoice(QStringLiteral("sftp"), QPoint()));
    EXPECT_TRUE(container->read(navProvider).sftpOpen);
    test::waitForTask(view->runMenuChoice(QStringLiteral("reconnect"), QPoint()));
    EXPECT_EQ(s->reconnects, 1);

    // Rename asks for the name and hands the trimmed text to the session.
    QCoro::Task<> renaming = view->runMenuChoice(QStringLiteral("rename"), QPoint());
    ASSERT_TRUE(test::waitUntil([&] { return !routes().isEmpty() && routes().front()->findChild<RenameSessionForm*>() != nullptr; }));
    auto* form = routes().front()->findChild<RenameSessionForm*>();
    form->field()->controller()->setText(QStringLiteral("  prod api  "));
    form->saveButton()->activate();
    test::waitForTask(std::move(renaming));
    EXPECT_EQ(s->customName().value(), QStringLiteral("prod api"));
}

// ---- screenshots ------------------------------------------------------------------------------

TEST_F(WorkspaceUiTest, SessionViewScreenshots)
{
    registerShippedFonts();
    const QDir out(QDir::current().filePath(QStringLiteral("session_screenshots")));
    ASSERT_TRUE(QDir().mkpath(out.path()));
    const std::pair<const char*, int> widths[] = {{"wide", 1280}, {"medium", 860}, {"narrow", 420}};
    for (const char* theme : {"graphite", "papier"}) {
        for (const auto& [widthName, width] : widths) {
            // The view belongs to the window replaced on the next line and is deleted while that
            // window still exists.
            delete view;
            makeWindow(test::kitTheme(theme, true), QSize(width, 520));
            auto s = remoteSession(QStringLiteral("s"), QStringLiteral("deploy@build-01.example.net:22"));
            s->persistence().set(ActivePersistence::tmux);
            s->alsoOpenOn().set(QStringList{QStringLiteral("Laptop")});
            // Real escape sequences colour the prompt, so the picture shows the theme's own
            // palette. A carriage return goes with each line feed, because a line feed alone does
            // not bring a terminal back to the first column.
            s->terminal().write("\x1b[1;32mdeploy@build-01\x1b[0m:~$ uptime\r\n 10:02  up 3 days\r\n"
                                               "\x1b[1;32mdeploy@build-01\x1b[0m:~$ ");
            makeView(s, {}, QSize(width, 520));
            // The assertions inside return from this function and not from the test, so one
            // picture that fails to save does not stop the others.
            const auto save = [&](const char* state) {
                QCoreApplication::processEvents();
                ASSERT_TRUE(test::waitForAnimations(*window));
                const QString file = out.filePath(QStringLiteral("view_%1_%2_%3.png").arg(QString::fromLatin1(state),
                                                                                       QString::fromLatin1(theme),
                                                                                       QString::fromLatin1(widthName)));
                ASSERT_TRUE(window->grab().toImage().save(file)) << file.toStdString();
            };
            // Taken before the link state is set, so it shows the state a new fake session starts
            // in.
            save("connected");
            s->setLink(LinkState::connecting);
            save("connecting");
            s->setLink(LinkState::reconnecting, QStringLiteral("timeout"), 2);
            save("reconnecting");
            // The changed host key is the fuller form of the failed state, with its explanation
            // and without the retry button.
            s->setLink(LinkState::failed, QStringLiteral("host_key_changed"));
            save("failed");
        }
    }
}

} // namespace
} // namespace qm

namespace qm {
namespace {

TEST_F(WorkspaceUiTest, WorkspaceScreenshots)
{
    registerShippedFonts();
    const QDir out(QDir::current().filePath(QStringLiteral("session_screenshots")));
    ASSERT_TRUE(QDir().mkpath(out.path()));
    for (const char* theme : {"graphite", "papier"}) {
        delete workspace;
        makeWindow(test::kitTheme(theme, true), QSize(1400, 520));
        auto a = remoteSession(QStringLiteral("a"), QStringLiteral("deploy@build-01:22"));
        auto b = localSession(QStringLiteral("b"), QStringLiteral("/bin/bash"));
        // The two terminals get different text, so the picture shows at a glance which pane is
        // which.
        a->terminal().write("deploy@build-01:~$ make -j8\r\n[ 42%] Building CXX object\r\n");
        b->terminal().write("me@desk:~$ ");
        setSessions({a, b});
        workspace = new SessionWorkspace(*container, WidthClass::wide, window.get());
        workspace->setGeometry(window->rect());
        workspace->show();
        auto& nav = container->notifier(navProvider);
        nav.openSession(QStringLiteral("a"));
        nav.splitWith(QStringLiteral("b"));
        nav.setSftp(true);
        const auto save = [&](const QString& name) {
            QCoreApplication::processEvents();
            ASSERT_TRUE(test::waitForAnimations(*window));
            ASSERT_TRUE(window->grab().toImage().save(out.filePath(name + QStringLiteral("_%1.png").arg(QString::fromLatin1(theme)))));
        };
        save(QStringLiteral("workspace_split_files_wide"));
        nav.setAssistant(true);
        // The width class is told to the workspace and not measured by it, so it has to be set as
        // well as the sizes below.
        workspace->setWidthClass(WidthClass::medium);
        window->resize(900, 520);
        workspace->setGeometry(window->rect());
        save(QStringLiteral("workspace_assistant_medium"));
        // Ends both sessions while the navigation still points at "a", which brings up the empty
        // view for the last picture.
        setSessions({});
        save(QStringLiteral("workspace_empty"));
        // Put back so that the next theme does not begin with the assistant still open.
        container->notifier(navProvider).setAssistant(false);
    }
}

} // namespace
} // namespace qm
