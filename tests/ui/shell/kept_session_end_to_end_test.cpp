// A kept session from closing its tab to ending it, through the shell's routines, the real
// session manager, a real vault file, the sshd fixture and real tmux on this machine.

#include "ui/screens/common/handoff.h"
#include "ui/screens/common/session_actions.h"
#include "ui/screens/common/kept_session_row.h"
#include "ui/shell/rail_rows.h"
#include "ui/shell/session_rail_view.h"

#include "platform/fake_secure_storage.h"
#include "platform/memory_preferences.h"
#include "platform/local_authentication.h"
#include "ssh/chosen_shell_spawner.h"
#include "ssh/resilient_session_fixture.h"
#include "ssh/session_manager_impl.h"
#include "support/vault_sessions.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"
#include "ui/state/remembered_sessions.h"
#include "ui/state/settings_controller.h"
#include "ui/app/test_engine.h"
#include "ui/desktop/desktop_lifecycle.h"
#include "ui/kit/kit_fixture.h"
#include "vault/local_vault.h"

#include <QFile>
#include <QHBoxLayout>
#include <QTemporaryDir>

namespace qm {
namespace {

using namespace std::chrono_literals;

// Fixed ids, so the host can still be found after the vault has been read again from its file.
const QString kHostId = QStringLiteral("6f1c0f7e-2b1f-4c55-9d59-0d8f2d3a7a02");
const QString kKeyId = QStringLiteral("0b7e8c55-56a2-4d0c-9d64-6a7f7e2a9b11");

// The real manager; ending a kept session by its record reopens it and terminates the tab,
// which ends the multiplexer session on the host when no other client is attached.
class ManagerEndingByReopening final : public SessionManager {
public:
    // Refers to the manager without owning it, so whatever calls through this object must be gone
    // before the real one is destroyed; the fixture therefore drops its container first.
    explicit ManagerEndingByReopening(SessionManagerImpl& real) : real_(real) {}

    Observable<std::vector<TerminalSessionPtr>>& sessions() override { return real_.sessions(); }
    bool localTerminalSupported() const override { return real_.localTerminalSupported(); }
    HostKeyDecider hostKeyDecider() const override { return real_.hostKeyDecider(); }
    void setHostKeyDecider(HostKeyDecider decider) override { real_.setHostKeyDecider(std::move(decider)); }
    QCoro::Task<TerminalSessionPtr> openHost(const QString& hostId, const std::optional<HostPath>& viaPath) override
    {
        return real_.openHost(hostId, viaPath);
    }
    QCoro::Task<TerminalSessionPtr> openDirect(const QString& address, int port, const QString& username,
                                               const std::optional<QString>& password) override
    {
        return real_.openDirect(address, port, username, password);
    }
    QCoro::Task<TerminalSessionPtr> openLiveSession(const QString& id) override { return real_.openLiveSession(id); }
    QCoro::Task<std::shared_ptr<LocalTerminalSession>> openLocalTerminal(const std::optional<QString>& id) override
    {
        return real_.openLocalTerminal(id);
    }
    QCoro::Task<LocalTunnel> openTunnel(const QString& hostId, const QString& address, int port) override
    {
        return real_.openTunnel(hostId, address, port);
    }
    QCoro::Task<CommandResult> runCommand(const QString& hostId, const QString& command, std::chrono::milliseconds timeout) override
    {
        return real_.runCommand(hostId, command, timeout);
    }
    // Opens the record as a tab and terminates that. It can answer only "killed" or "unreachable";
    // an exception from opening passes on to the caller.
    QCoro::Task<KeptTerminateOutcome> terminateKeptSession(const QString& recordId) override
    {
        TerminalSessionPtr session = co_await real_.openLiveSession(recordId);
        // Waits in place for up to 20s instead of suspending. Terminating before the link is up
        // would have no connection to end the host's session through.
        if (!test::waitUntil([&] { return session->link().value().state == LinkState::connected; }, 20000)) {
            // Closes rather than terminates, as nothing on the host could be reached; the tab must
            // not stay open behind the answer.
            co_await session->close();
            co_return KeptTerminateOutcome::unreachable;
        }
        co_await session->terminate();
        co_return KeptTerminateOutcome::killed;
    }
    void onNetworkChanged() override { real_.onNetworkChanged(); }
    void onAppPaused() override { real_.onAppPaused(); }
    void onAppResumed() override { real_.onAppResumed(); }
    bool closingAll() const override { return real_.closingAll(); }
    QCoro::Task<> closeAll() override { return real_.closeAll(); }

private:
    SessionManagerImpl& real_;
};

// The layers build on each other: vault, then session manager, then provider container. They are
// set up in that order, and the container goes before the manager, both in restart() and in
// TearDown().
class KeptSessionEndToEnd : public test::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        // A fatal failure here skips the test body, but TearDown still runs, so it has to cope
        // with members that were never set.
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(sshd.start()) << sshd.errorText().toStdString();
        openVault();
        // The key is stored before the host that refers to it by kKeyId, and both before the
        // interface starts.
        test::createWithFixtureKey(*vault, sshd, kKeyId);
        HostItem host = test::fixtureHost(sshd, kHostId, QStringLiteral("fixture"), kKeyId);
        // Runs the host's shells inside tmux, which is what lets a shell outlive its tab; every
        // test below depends on it.
        host.persistence = SessionPersistence::tmux;
        test::waitForTask(vault->upsert(VaultItem(host)));
        startInterface();
    }

    // The vault over the data folder, read from its file.
    void openVault()
    {
        vault = test::openTestVault(dir.path());
    }

    // The session manager over the vault and a new provider container over both.
    void startInterface()
    {
        // The services are built from the fixture's own members, and the device id marks the
        // records this manager writes as belonging to this device.
        real = std::make_unique<SessionManagerImpl>(
            test::vaultSessionServices(*vault, connector, network, log, account, spawner, QStringLiteral("dev-here")));

        auto bundle = test::bundleWith(vault);
        // The interface gets the wrapper, while the tests keep using the real manager beneath it
        // to close or list sessions.
        bundle.sessions = std::make_shared<ManagerEndingByReopening>(*real);
        bundle.account = std::make_shared<LocalOnlyAccountService>(AccountStatus::signedIn);
        // Kept so that a test can build a second container over the same manager and vault.
        this->bundle = bundle;
        // The preferences come from the fixture, so the remembered sessions survive a new
        // container. The host key prompt answers yes at once and counts itself.
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            engineProvider.overrideWithValue(bundle),
            localPrefsProvider.overrideWithValue(prefs),
            hostKeyPromptProvider.overrideWithValue([this](QWidget*, HostKeyPrompt) -> QCoro::Task<bool> {
                ++prompts;
                co_return true;
            }),
            // No window or tray; quitting ends nothing but is recorded.
            desktopPlatformProvider.overrideWithValue(
                RealDesktopIntegration::Parts{nullptr, nullptr, nullptr, QString(), [this](int code) { exits.push_back(code); }}),
        });
        // The decider is set on the manager, so this has to be repeated for each new one. Without
        // it the manager's host key question would not reach the prompt above.
        installHostKeyDecider(window.get(), *container);
    }

    // The whole interface with its engine goes; the vault is read again from its file in the same
    // data folder and unlocked.
    void restart()
    {
        // Users go before what they use: the container calls the manager, and the manager works on
        // the vault.
        container.reset();
        real.reset();
        vault.reset();
        openVault();
        // Must come before the interface starts, since a locked vault offers no sessions to show.
        test::waitForTask(vault->unlock(QStringLiteral("correct horse battery staple")));
        startInterface();
    }

    // The rail works on the current container, so a test calls this after restart() and deletes
    // the rail itself before TearDown drops that container. Call it once per test: a widget can
    // hold only one layout.
    SessionRailView* showRail()
    {
        auto* layout = new QHBoxLayout(window.get());
        auto* rail = new SessionRailView(*container, false, true, window.get());
        layout->addWidget(rail);
        rail->show();
        return rail;
    }

    void TearDown() override
    {
        // Null when SetUp stopped before the interface was started.
        if (real) {
            test::waitForTask(real->closeAll());
        }
        // Closing a session leaves its shell running in tmux, so it is ended here by name. The id
        // is empty in tests that clean up several sessions themselves, and the errors are
        // discarded because the session may already have been terminated.
        if (!keptId.isEmpty()) {
            local(QStringLiteral("tmux -L quillmere kill-session -t qm-%1 2>/dev/null").arg(keptId));
        }
        container.reset();
        real.reset();
        KitTest::TearDown();
    }

    // Runs a command here as the fixture's sessions would; (exit code, standard output).
    std::pair<int, QString> local(const QString& command) { return sshd.runAsSessionUser(command); }
    // "-L quillmere" picks a tmux server of its own, apart from the user's default one. tmux exits
    // with 0 only when the named session exists.
    bool tmuxHas(const QString& id)
    {
        return local(QStringLiteral("tmux -L quillmere has-session -t qm-%1").arg(id)).first == 0;
    }
    // Types `command` (which writes `file`) until the file holds `expected`: keys typed while the
    // multiplexer is still attaching may go to the login shell or be dropped.
    bool typeUntil(const TerminalSessionPtr& session, const QString& command, const QString& file, const QString& expected)
    {
        // Up to 15 tries of 1.5s each, about 22s in all. The command may run more than once, so it
        // has to give the same result when repeated.
        for (int attempt = 0; attempt < 15; ++attempt) {
            session->sendText(command + QLatin1Char('\n'));
            if (test::waitUntil([&] { return local(QStringLiteral("cat %1 2>/dev/null").arg(file)).second == expected; }, 1500)) {
                return true;
            }
        }
        return false;
    }
    // Waits up to 20s and returns false instead of failing, so the caller decides how to report
    // it.
    static bool connected(const TerminalSessionPtr& session)
    {
        return test::waitUntil([&] { return session->link().value().state == LinkState::connected; }, 20000);
    }
    // Builds the list anew at each call, for the fixture's host only. Searches by kept-session id,
    // which stays the same across closing and resuming and also names the tmux session. No value
    // means the session is open here, ended or not yet recorded.
    std::optional<KeptSession> keptFor(const QString& id)
    {
        for (const KeptSession& kept : keptSessions(handoffSources(*container), kHostId)) {
            if (kept.item.sessionId == id) {
                return kept;
            }
        }
        return std::nullopt;
    }

    // Members are destroyed in reverse order, so the container and the manager declared further
    // down go before the server, vault and connector they use.
    test::SshdServer sshd;
    QTemporaryDir dir;
    QTemporaryDir shellHome;
    std::shared_ptr<LocalVault> vault;
    SysSshConnector connector;
    // Never reports a change of network by itself; it only answers what is online when asked.
    ConnectivityNetworkMonitor network{ConnectivitySource{
        [](std::function<void(const QStringList&)>) { return Subscription(); }, [] { return test::onlineNow(); }}};
    test::RecordingLog log;
    Observable<AccountStatus> account{AccountStatus::signedIn};
    test::ChosenShellSpawner spawner{test::userShellAt(shellHome.path())};
    std::unique_ptr<SessionManagerImpl> real;
    std::unique_ptr<providers::ProviderContainer> container;
    int prompts = 0;
    // Exit codes passed to the quit hook, which stands where the process would otherwise end.
    std::vector<int> exits;
    // Set by a test as soon as it knows the id, so that TearDown can end the shell even when a
    // later assertion stops the test.
    QString keptId;
    EngineServices bundle;
    // This device's preferences, kept across a restart of the interface.
    std::shared_ptr<MemoryPreferences> prefStore = std::make_shared<MemoryPreferences>();
    // The lambda holds its own reference to the store, so each container made from these
    // preferences reads and writes the same data. prefStore has to be declared first, as this
    // initializer copies it.
    std::shared_ptr<LocalPrefs> prefs = std::make_shared<SharedPrefsLocalPrefs>(
        [store = prefStore] { return std::static_pointer_cast<KeyValuePreferences>(store); });
};

TEST_F(KeptSessionEndToEnd, ClosedTabIsKeptResumedIntoTheSameShellAndTerminatedByRecord)
{
    TerminalSessionPtr first = test::waitForTask(focusOrOpenHostSession(window.get(), *container, kHostId));
    ASSERT_NE(first, nullptr);
    // Taken before the first fatal check that could leave a shell behind.
    keptId = first->sessionId();
    ASSERT_TRUE(connected(first)) << log.lines().join('\n').toStdString();
    EXPECT_EQ(prompts, 1) << "the first contact asked through the installed prompt";
    EXPECT_EQ(container->read(navProvider).target, WorkspaceTarget{SessionTarget{first->id()}});
    // A connected link does not mean tmux is up yet, so its session is waited for separately.
    ASSERT_TRUE(test::waitUntil([&] { return tmuxHas(keptId); }, 20000));
    const QString readyFile = QStringLiteral("/tmp/qm-ready-%1").arg(keptId);
    // $TMUX is set only inside tmux, so "ready" is not written from the bare login shell. QM_MARK
    // becomes "kept-42" and is not exported: it lives in this one shell's memory, and reading it
    // later proves that the same shell was reached.
    ASSERT_TRUE(typeUntil(first, QStringLiteral("[ -n \"$TMUX\" ] && QM_MARK=kept-$((6*7)) && echo ready > %1").arg(readyFile), readyFile,
                          QStringLiteral("ready")));
    local(QStringLiteral("rm -f %1").arg(readyFile));
    EXPECT_FALSE(keptFor(keptId)) << "open here, so not kept";

    // Closing the tab keeps the shell on the host and records it as kept.
    test::waitForTask(first->close());
    // The record is polled for, as it may reach the list some time after the tab has closed.
    ASSERT_TRUE(test::waitUntil([&] { return keptFor(keptId).has_value(); }, 20000));
    EXPECT_TRUE(tmuxHas(keptId));
    const KeptSession kept = *keptFor(keptId);
    EXPECT_EQ(kept.host->id, kHostId);
    EXPECT_EQ(keptSessionCounts(handoffSources(*container)).at(kHostId), 1);

    // Resumed here: the same shell, with what was set in it; the list no longer offers it.
    TerminalSessionPtr resumed = test::waitForTask(resumeKeptSession(window.get(), *container, kept));
    ASSERT_NE(resumed, nullptr);
    // A new session object for the same shell: the pointers differ while the kept-session id is
    // the same.
    EXPECT_NE(resumed, first);
    EXPECT_EQ(resumed->sessionId(), keptId);
    ASSERT_TRUE(connected(resumed));
    EXPECT_EQ(container->read(navProvider).activeSessionId(), resumed->id());
    EXPECT_FALSE(keptFor(keptId));
    const QString markFile = QStringLiteral("/tmp/qm-kept-%1").arg(keptId);
    // A fresh shell would have no QM_MARK and write an empty line, so "kept-42" can come only from
    // the shell marked before closing.
    ASSERT_TRUE(typeUntil(resumed, QStringLiteral("echo \"$QM_MARK\" > %1").arg(markFile), markFile, QStringLiteral("kept-42")));
    local(QStringLiteral("rm -f %1").arg(markFile));

    // Kept again, then ended by its record: the multiplexer session and the record are gone.
    test::waitForTask(resumed->close());
    ASSERT_TRUE(test::waitUntil([&] { return keptFor(keptId).has_value(); }, 20000));
    // Goes through ManagerEndingByReopening, which attaches to the shell once more before ending
    // it.
    const std::optional<KeptTerminateOutcome> outcome =
        test::waitForTask(terminateKeptSession(window.get(), *container, *keptFor(keptId)));
    EXPECT_EQ(outcome, KeptTerminateOutcome::killed);
    // Both ends are checked, the tmux session on the host and the record in the vault, since
    // either could remain without the other.
    EXPECT_TRUE(test::waitUntil([&] { return !tmuxHas(keptId); }, 20000));
    EXPECT_TRUE(test::waitUntil([&] { return !keptFor(keptId).has_value(); }, 20000));
}

TEST_F(KeptSessionEndToEnd, SessionsOpenAtQuitAreReopenedFromThePreviousSessionsIntoTheirShells)
{
    // The empty listener keeps the provider in use for the whole test. Loading is awaited before
    // any session opens, so the stored list is settled when the new sessions are added to it.
    Subscription remembered = container->listen(rememberedSessionsProvider, [](const auto&, const auto&) {});
    test::waitForTask(container->notifier(rememberedSessionsProvider).whenLoaded());
    std::vector<TerminalSessionPtr> open;
    QStringList keptIds;
    for (int i = 0; i < 2; ++i) {
        // The last argument asks for a new session; without it the second round would focus the
        // one already open, and there would be one shell instead of two.
        TerminalSessionPtr session = test::waitForTask(focusOrOpenHostSession(window.get(), *container, kHostId, true));
        ASSERT_NE(session, nullptr);
        ASSERT_TRUE(connected(session));
        ASSERT_TRUE(test::waitUntil([&] { return tmuxHas(session->sessionId()); }, 20000));
        const QString file = QStringLiteral("/tmp/qm-ready-%1").arg(session->sessionId());
        // The shells are marked "shell-0" and "shell-1", so reopening them in swapped order would
        // be noticed.
        ASSERT_TRUE(typeUntil(session, QStringLiteral("[ -n \"$TMUX\" ] && QM_MARK=shell-%1 && echo ready > %2").arg(i).arg(file),
                              file, QStringLiteral("ready")));
        local(QStringLiteral("rm -f %1").arg(file));
        keptIds.append(session->sessionId());
        open.push_back(session);
    }
    // Only the second is renamed, which lets the end of the test check that a given name comes
    // back with its entry.
    open[1]->rename(QStringLiteral("second"));
    ASSERT_EQ(container->read(rememberedSessionsProvider).size(), 2u);

    // Quit: every session is closed while the manager closes all; the list keeps both.
    test::waitForTask(real->closeAll());
    // The new container learns of the sessions from the preferences alone, so the list has to be
    // written before this one is replaced.
    test::waitForTask(container->notifier(rememberedSessionsProvider).whenWritten());
    ASSERT_TRUE(test::waitUntil([&] { return keptFor(keptIds[0]) && keptFor(keptIds[1]); }, 20000));
    // The subscription belongs to the old container and is let go before that is replaced.
    remembered = Subscription();
    // Replaces only the container; the manager and the vault carry on. This isolates the
    // remembered list, while restart() renews everything.
    container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
        engineProvider.overrideWithValue(bundle),
        localPrefsProvider.overrideWithValue(prefs),
        hostKeyPromptProvider.overrideWithValue([](QWidget*, HostKeyPrompt) -> QCoro::Task<bool> { co_return true; }),
    });
    remembered = container->listen(rememberedSessionsProvider, [](const auto&, const auto&) {});
    test::waitForTask(container->notifier(rememberedSessionsProvider).whenLoaded());

    // A copy, because the provider's list shrinks with each entry reopened below, down to the zero
    // checked after the loop.
    const RememberedList previous = container->read(previousSessionsProvider);
    ASSERT_EQ(previous.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(previous[std::size_t(i)].session, keptIds[i]);
        TerminalSessionPtr reopened = test::waitForTask(reopenRememberedSession(window.get(), *container, previous[std::size_t(i)]));
        ASSERT_NE(reopened, nullptr);
        EXPECT_EQ(reopened->sessionId(), keptIds[i]);
        ASSERT_TRUE(connected(reopened));
        const QString mark = QStringLiteral("/tmp/qm-mark-%1").arg(keptIds[i]);
        EXPECT_TRUE(typeUntil(reopened, QStringLiteral("echo \"$QM_MARK\" > %1").arg(mark), mark,
                              QStringLiteral("shell-%1").arg(i)));
        local(QStringLiteral("rm -f %1").arg(mark));
    }
    EXPECT_EQ(container->read(previousSessionsProvider).size(), 0u);
    // Reopening takes up the old entries again: ids, order and the given name are unchanged, and
    // no second pair is added.
    const RememberedList list = container->read(rememberedSessionsProvider);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, previous[0].id);
    EXPECT_EQ(list[1].id, previous[1].id);
    EXPECT_EQ(list[1].name, QStringLiteral("second"));

    // closeAll leaves the shells running and keptId is not set in this test, so both are ended by
    // hand.
    test::waitForTask(real->closeAll());
    for (const QString& id : keptIds) {
        local(QStringLiteral("tmux -L quillmere kill-session -t qm-%1 2>/dev/null").arg(id));
    }
    remembered = Subscription();
}

// The same promise as the test before, but with manager, vault and container all renewed, and
// reopened through the rail's rows instead of a direct call.
TEST_F(KeptSessionEndToEnd, AfterARestartInTheSameDataFolderTheRailReopensBothSessionsIntoTheirShells)
{
    Subscription remembered = container->listen(rememberedSessionsProvider, [](const auto&, const auto&) {});
    test::waitForTask(container->notifier(rememberedSessionsProvider).whenLoaded());
    QStringList keptIds;
    for (int i = 0; i < 2; ++i) {
        // Asks for a new session each time, so that there are two shells to tell apart.
        TerminalSessionPtr session = test::waitForTask(focusOrOpenHostSession(window.get(), *container, kHostId, true));
        ASSERT_NE(session, nullptr);
        ASSERT_TRUE(connected(session));
        ASSERT_TRUE(test::waitUntil([&] { return tmuxHas(session->sessionId()); }, 20000));
        const QString file = QStringLiteral("/tmp/qm-ready-%1").arg(session->sessionId());
        ASSERT_TRUE(typeUntil(session, QStringLiteral("[ -n \"$TMUX\" ] && QM_MARK=rail-%1 && echo ready > %2").arg(i).arg(file),
                              file, QStringLiteral("ready")));
        local(QStringLiteral("rm -f %1").arg(file));
        keptIds.append(session->sessionId());
    }

    // Quit: the manager closes every session, the list keeps both, and the whole interface with
    // its engine goes; the vault is read again from its file in the same data folder.
    test::waitForTask(real->closeAll());
    // The list must have reached the preferences before restart() drops the container that writes
    // it.
    test::waitForTask(container->notifier(rememberedSessionsProvider).whenWritten());
    ASSERT_TRUE(test::waitUntil([&] { return keptFor(keptIds[0]) && keptFor(keptIds[1]); }, 20000));
    remembered = Subscription();
    restart();
    SessionRailView* rail = showRail();
    // Searched afresh at each use, since a rebuild of the rail may replace its row widgets.
    const auto rows = [&] { return rail->content()->findChildren<RememberedSessionRow*>(); };
    // The remembered list loads on its own time, so the rail is made to carry out its rebuild on
    // each try until both rows are there.
    ASSERT_TRUE(test::waitUntil([&] {
        rail->flushRebuild();
        return rows().size() == 2;
    }, 10000));
    // The kept records of both sessions are offered once, as previous sessions.
    EXPECT_TRUE(rail->content()->findChildren<KeptSessionRow*>().isEmpty());

    for (int i = 0; i < 2; ++i) {
        // The first row belongs to keptIds[i]: once the first session is reopened its row goes,
        // and the second moves to the front. QPointer turns null if the rebuild deletes the row.
        QPointer<RememberedSessionRow> row = rows().front();
        row->activate();
        // Activating a row hands back no task to wait for, so the session is looked for in the
        // manager by its kept-session id.
        TerminalSessionPtr reopened;
        ASSERT_TRUE(test::waitUntil([&] {
            for (const TerminalSessionPtr& s : real->sessions().value()) {
                if (s->sessionId() == keptIds[i]) {
                    reopened = s;
                }
            }
            return reopened != nullptr;
        }, 20000)) << "entry " << i;
        ASSERT_TRUE(connected(reopened));
        const QString mark = QStringLiteral("/tmp/qm-mark-%1").arg(keptIds[i]);
        EXPECT_TRUE(typeUntil(reopened, QStringLiteral("echo \"$QM_MARK\" > %1").arg(mark), mark, QStringLiteral("rail-%1").arg(i)));
        local(QStringLiteral("rm -f %1").arg(mark));
        // One row is left after the first round (1 - 0) and none after the second (1 - 1).
        ASSERT_TRUE(test::waitUntil([&] {
            rail->flushRebuild();
            return rows().size() == 1 - i;
        }, 10000));
        // The reopened session now has its place among the open ones, under its new session id.
        EXPECT_NE(rail->content()->findChild<RailSessionEntry*>(QStringLiteral("rail-session-") + reopened->id()), nullptr);
    }

    test::waitForTask(real->closeAll());
    for (const QString& id : keptIds) {
        local(QStringLiteral("tmux -L quillmere kill-session -t qm-%1 2>/dev/null").arg(id));
    }
    // Deleted here, before TearDown drops the container it was given.
    delete rail;
}

TEST_F(KeptSessionEndToEnd, AfterTheProgramQuitsThePreviousSessionReattachesItsShellAsTheOnlyRow)
{
    Subscription remembered = container->listen(rememberedSessionsProvider, [](const auto&, const auto&) {});
    test::waitForTask(container->notifier(rememberedSessionsProvider).whenLoaded());
    TerminalSessionPtr session = test::waitForTask(focusOrOpenHostSession(window.get(), *container, kHostId, true));
    ASSERT_NE(session, nullptr);
    keptId = session->sessionId();
    ASSERT_TRUE(connected(session));
    ASSERT_TRUE(test::waitUntil([&] { return tmuxHas(keptId); }, 20000));
    const QString ready = QStringLiteral("/tmp/qm-ready-%1").arg(keptId);
    ASSERT_TRUE(typeUntil(session, QStringLiteral("[ -n \"$TMUX\" ] && QM_MARK=quit-$((6*7)) && echo ready > %1").arg(ready),
                          ready, QStringLiteral("ready")));
    local(QStringLiteral("rm -f %1").arg(ready));
    // Lets go of the test's own reference, so it does not keep the session object alive through
    // the quit.
    session.reset();

    // Quit as the program does; once the quit is carried out the shell is kept and recorded so.
    test::waitForTask(container->read(desktopLifecycleProvider)->confirmQuit(false));
    // The quit hook was called exactly once, with code 0, instead of ending the test process.
    EXPECT_EQ(exits, std::vector<int>{0});
    // Checked without waiting, on purpose: the record has to be written by the time the quit is
    // carried out, because a real process would be gone afterwards.
    EXPECT_TRUE(keptFor(keptId).has_value());
    test::waitForTask(container->notifier(rememberedSessionsProvider).whenWritten());
    remembered = Subscription();
    restart();
    SessionRailView* rail = showRail();
    const auto rows = [&] { return rail->content()->findChildren<RememberedSessionRow*>(); };
    const auto keptRows = [&] { return rail->content()->findChildren<KeptSessionRow*>(); };
    ASSERT_TRUE(test::waitUntil([&] {
        rail->flushRebuild();
        return rows().size() == 1;
    }, 10000));
    // The shell is both a remembered session and a kept one, but only one row may offer it.
    EXPECT_TRUE(keptRows().isEmpty());

    // The play button takes the shell up again: no new shell on the host, and one row for it.
    rows().front()->activate();
    // Takes whichever session opens first. The count and the id checked below then show that it is
    // the only one and that it is the old shell.
    TerminalSessionPtr reopened;
    ASSERT_TRUE(test::waitUntil([&] {
        const auto open = real->sessions().value();
        reopened = open.empty() ? nullptr : open.front();
        return reopened != nullptr;
    }, 20000));
    EXPECT_EQ(real->sessions().value().size(), 1u);
    EXPECT_EQ(reopened->sessionId(), keptId);
    ASSERT_TRUE(connected(reopened));
    const QString mark = QStringLiteral("/tmp/qm-mark-%1").arg(keptId);
    // "quit-42" was computed in the shell before the quit, so only that shell can write it now.
    EXPECT_TRUE(typeUntil(reopened, QStringLiteral("echo \"$QM_MARK\" > %1").arg(mark), mark, QStringLiteral("quit-42")));
    local(QStringLiteral("rm -f %1").arg(mark));
    // The remembered row has to go once its session is open, or the same shell would be shown
    // twice.
    ASSERT_TRUE(test::waitUntil([&] {
        rail->flushRebuild();
        return rows().isEmpty();
    }, 10000));
    EXPECT_TRUE(keptRows().isEmpty());
    EXPECT_NE(rail->content()->findChild<RailSessionEntry*>(QStringLiteral("rail-session-") + reopened->id()), nullptr);

    // Leaves the shell running in tmux; TearDown ends it through keptId.
    test::waitForTask(real->closeAll());
    delete rail;
}

} // namespace
} // namespace qm
