// The local terminal over a real pseudo-terminal running real shells of this machine.

#include "ssh/local_terminal_session.h"
#include "ssh/pty_spawner.h"

#include "chosen_shell_spawner.h"
#include "support/memory_vault.h"
#include "ssh/live_sessions.h"
#include "support/wait.h"
#include "support/wait_task.h"
#include "support/program_runs.h"

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace qm::test {
namespace {

using namespace std::chrono_literals;

// Resolving first supplies an environment with a fixed PATH and the temporary folder as home; then
// only the program to run is replaced by a non-login `/bin/sh -c script`. Tests thus depend on the
// script and not on the user's shell or its startup files.
LocalShell shCommand(const QString& script)
{
    LocalShell shell = LocalShell::resolve({{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}}, QDir::tempPath());
    shell.executable = QStringLiteral("/bin/sh");
    shell.login = false;
    shell.arguments = {QStringLiteral("-c"), script};
    return shell;
}

// Signal 0 delivers nothing and only asks whether the pid can be signalled; any error counts as
// gone. A child that has ended but was not yet reaped still answers, so true also means that its
// exit was collected.
bool processGone(qint64 pid)
{
    return ::kill(pid_t(pid), 0) != 0;
}

TEST(LocalShellResolve, ChoosesTheShellAndItsEnvironment)
{
    struct Case {
        const char* name;
        QMap<QString, QString> environment;
        std::optional<QString> passwdShell;
        QString expected;
    };
    const QMap<QString, QString> base{{QStringLiteral("TERM"), QStringLiteral("dumb")},
                                      {QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8")}};
    auto with = [&](const QString& key, const QString& value) {
        auto environment = base;
        environment.insert(key, value);
        return environment;
    };
    // The cases go down the fallback order one source at a time. In the second, SHELL is set but
    // holds only spaces, which counts as unset, so the passwd entry is used.
    const std::vector<Case> cases{
        {"the SHELL variable first", with(QStringLiteral("SHELL"), QStringLiteral("/usr/bin/zsh")),
         QStringLiteral("/bin/bash"), QStringLiteral("/usr/bin/zsh")},
        {"then the passwd entry", with(QStringLiteral("SHELL"), QStringLiteral("  ")), QStringLiteral("/bin/bash"),
         QStringLiteral("/bin/bash")},
        {"then /bin/sh", base, std::nullopt, QStringLiteral("/bin/sh")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LocalShell shell = LocalShell::resolve(c.environment, QStringLiteral("/home/ada"), c.passwdShell);
        EXPECT_EQ(shell.executable, c.expected);
        EXPECT_TRUE(shell.login);
        EXPECT_TRUE(shell.arguments.isEmpty());
        EXPECT_EQ(shell.home, QStringLiteral("/home/ada"));
        EXPECT_EQ(shell.environment.value(QStringLiteral("HOME")), QStringLiteral("/home/ada"));
        // The base environment says TERM=dumb, so this shows that an inherited value is replaced,
        // whereas the inherited LANG below is passed through.
        EXPECT_EQ(shell.environment.value(QStringLiteral("TERM")), QStringLiteral("xterm-256color"));
        EXPECT_EQ(shell.environment.value(QStringLiteral("COLORTERM")), QStringLiteral("truecolor"));
        EXPECT_EQ(shell.environment.value(QStringLiteral("TERM_PROGRAM")), QStringLiteral("Quillmere"));
        EXPECT_EQ(shell.environment.value(QStringLiteral("LANG")), QStringLiteral("de_DE.UTF-8"));
    }
    // An empty home counts as none: the inherited HOME then stays untouched. LANG is absent here
    // as well, so the default locale fills it.
    const LocalShell noHome = LocalShell::resolve({{QStringLiteral("HOME"), QStringLiteral("/inherited")}}, QString());
    EXPECT_EQ(noHome.home, std::nullopt);
    EXPECT_EQ(noHome.environment.value(QStringLiteral("HOME")), QStringLiteral("/inherited"));
    EXPECT_EQ(noHome.environment.value(QStringLiteral("LANG")), QStringLiteral("en_US.UTF-8"));
}

// The user's real shell, started the way the terminal starts it, in a home folder of ours.
TEST(PtySpawner, StartsTheUsersShellAsALoginShellInTheHomeFolder)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    PluginPtySpawner real;
    EXPECT_TRUE(real.shell().login);
    const LocalShell shell = userShellAt(home.path());
    EXPECT_EQ(shell.executable, real.shell().executable);

    std::unique_ptr<PtyProcess> process = real.spawn(80, 24, shell);
    QByteArray out;
    QObject::connect(process.get(), &PtyProcess::output, [&out](const QByteArray& bytes) { out += bytes; });
    // A login shell sees its own name with a leading dash in $0, so bash started in /tmp/x prints
    // `<-bash|/tmp/x|xterm-256color>`. The terminal's echo of this command holds the unexpanded
    // variables and cannot match the expected text.
    process->write("printf '<%s|%s|%s>\\n' \"$0\" \"$PWD\" \"$TERM\"; exit 0\n");
    ASSERT_TRUE(waitUntil([&] { return process->hasExited(); }, 10000)) << out.toStdString();
    const QString text = QString::fromUtf8(out);
    const QString name = QFileInfo(shell.executable).fileName();
    EXPECT_TRUE(text.contains(QStringLiteral("<-") + name + QLatin1Char('|') + home.path()
                              + QStringLiteral("|xterm-256color>")))
        << text.toStdString();
    EXPECT_EQ(process->exitCodeNow(), 0);
}

TEST(PtySpawner, WritesAndResizesAfterTheExitAreDropped)
{
    ChosenShellSpawner spawner(shCommand(QStringLiteral("exit 5")));
    std::unique_ptr<PtyProcess> process = spawner.spawn(80, 24);
    // Waiting for the exit code first ensures that the calls below meet a process that has already
    // ended.
    EXPECT_EQ(waitForTask(process->exitCode()), 5);
    process->write("ignored\n");
    process->resize(100, 40);
    // Dimensions outside the valid range must be harmless here too.
    process->resize(0, -1);
    EXPECT_TRUE(process->hasExited());
}

// Spawning still returns a process object when the program does not exist. The failure arrives
// later as exit code 127, the value shells use for a command that was not found, so callers handle
// it like any other exit.
TEST(PtySpawner, AProgramThatCannotRunExitsWith127)
{
    LocalShell missing = shCommand(QString());
    missing.executable = QStringLiteral("/nonexistent/shell");
    missing.arguments.clear();
    ChosenShellSpawner spawner(missing);
    std::unique_ptr<PtyProcess> process = spawner.spawn(80, 24);
    EXPECT_EQ(waitForTask(process->exitCode()), 127);
}

class LocalTerminal : public ::testing::Test {
protected:
    // The session gets a plain pointer to the spawner, so the spawner has to outlive it; the tests
    // declare it before the session for that reason. The session is already started when it is
    // returned.
    std::unique_ptr<LocalTerminalSessionImpl> open(PluginPtySpawner& spawner)
    {
        LocalTerminalSessionImpl::Options options;
        options.spawner = &spawner;
        options.defaultTitle = QStringLiteral("This device");
        options.snippetById = [](const QString& id) -> std::optional<SnippetItem> {
            if (id != QStringLiteral("snip")) {
                return std::nullopt;
            }
            SnippetItem snippet;
            snippet.id = id;
            // There is no newline at the end, yet the test waits for the computed `snippet-23`, so
            // running a snippet has to submit the line as well as type it.
            snippet.script = QStringLiteral("echo snippet-$((20+3))");
            return snippet;
        };
        auto session = std::make_unique<LocalTerminalSessionImpl>(std::move(options));
        session->start();
        return session;
    }

    // Polls the whole terminal text until the string turns up, and returns false once the time is
    // over. Text printed earlier matches too, so a marker must be new to the session to prove
    // anything.
    static bool shows(LocalTerminalSessionImpl& session, const QString& text, int ms = 10000)
    {
        return waitUntil([&] { return session.terminal().allText().contains(text); }, ms);
    }
};

TEST_F(LocalTerminal, EchoRoundTripAndResizeReachTheUsersShell)
{
    QTemporaryDir home;
    ChosenShellSpawner spawner(userShellAt(home.path()));
    auto session = open(spawner);
    ASSERT_EQ(session->link().value().state, LinkState::connected);
    EXPECT_EQ(session->id(), QStringLiteral("local-") + session->sessionId());
    EXPECT_EQ(session->endpoint(), spawner.shell().executable);
    EXPECT_EQ(session->title(), QStringLiteral("This device"));

    // The sum separates output from echo: the typed line contains `$((40+2))`, and only a shell
    // that ran it prints `round-42-trip`.
    session->sendText(QStringLiteral("echo round-$((40+2))-trip\n"));
    EXPECT_TRUE(shows(*session, QStringLiteral("round-42-trip"))) << session->terminal().allText().toStdString();

    // The session takes columns before rows, while `stty size` prints rows before columns, so 101
    // by 33 reads back as `33 101`.
    session->resize(101, 33);
    session->sendText(QStringLiteral("stty size\n"));
    EXPECT_TRUE(shows(*session, QStringLiteral("33 101"))) << session->terminal().allText().toStdString();

    waitForTask(session->runSnippet(QStringLiteral("snip")));
    EXPECT_TRUE(shows(*session, QStringLiteral("snippet-23")));

    session->sendText(QStringLiteral("exit 4\n"));
    // Typed into: an error exit afterwards ends the session instead of failing it.
    EXPECT_TRUE(waitUntil([&] { return session->link().value().state == LinkState::closed; }, 10000));
}

TEST_F(LocalTerminal, AnEarlyErrorExitFailsAndAQuietOneCloses)
{
    struct Case {
        const char* script;
        LinkState state;
        // Text expected in the terminal. No value marks a quiet end, for which the failure checks
        // in the loop are skipped.
        std::optional<QString> line;
    };
    // Death by a signal is reported as 128 plus its number, so `kill -9` gives 137. The last
    // script also ends with an error, but after 3.2 seconds: by then the shell no longer counts as
    // having failed early, and the session closes without a message.
    const std::vector<Case> cases{
        {"exit 3", LinkState::failed, QStringLiteral("[Quillmere] exit 3")},
        {"kill -9 $$", LinkState::failed, QStringLiteral("[Quillmere] exit 137")},
        {"exit 0", LinkState::closed, std::nullopt},
        {"sleep 3.2; exit 2", LinkState::closed, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ChosenShellSpawner spawner(shCommand(QString::fromLatin1(c.script)));
        auto session = open(spawner);
        ASSERT_TRUE(waitUntil([&] { return session->link().value().state == c.state; }, 8000))
            << enumName(session->link().value().state);
        if (c.line) {
            EXPECT_EQ(session->link().value().reason, QStringLiteral("local_shell_failed"));
            EXPECT_TRUE(shows(*session, *c.line, 1000)) << session->terminal().allText().toStdString();
            // A failed session holds no process any more, so there must be no stale pid left to
            // signal.
            EXPECT_FALSE(session->pid().has_value());
        }
    }
}

TEST_F(LocalTerminal, ReconnectNowRestartsOnlyAFailedShell)
{
    QTemporaryDir dir;
    // The file carries state from one run to the next. The first run finds none, creates it and
    // exits with 9; the second finds it, prints `again` and stays up. `exec` puts sleep in the
    // shell's place, so terminating the session signals sleep directly.
    const QString marker = dir.filePath(QStringLiteral("second"));
    // Fails the first time; the second run stays up.
    ChosenShellSpawner spawner(shCommand(QStringLiteral("if [ -e '%1' ]; then echo again; exec sleep 30; fi; touch '%1'; exit 9")
                                             .arg(marker)));
    auto session = open(spawner);
    ASSERT_TRUE(waitUntil([&] { return session->link().value().state == LinkState::failed; }, 8000));
    session->reconnectNow();
    // Checked without waiting: the restart has to set the state before the call returns.
    EXPECT_EQ(session->link().value().state, LinkState::connected);
    EXPECT_TRUE(shows(*session, QStringLiteral("again")));
    // An unchanged pid shows that the second call did not start another shell in place of the
    // running one.
    const auto pid = session->pid();
    session->reconnectNow(); // connected: nothing happens
    EXPECT_EQ(session->pid(), pid);
    waitForTask(session->terminate());
    EXPECT_EQ(session->link().value().state, LinkState::closed);
    // The user ended this session, and unlike a failed one it must not come back.
    session->reconnectNow();
    EXPECT_EQ(session->link().value().state, LinkState::closed);
}

TEST_F(LocalTerminal, TerminateSendsTermThenKillAfterTwoSeconds)
{
    // Only lower bounds on time: a loaded machine makes every step slower, never faster. The
    // marker shows the shell heard TERM; the one that ignores it must still be gone.
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("term"));
    struct Case {
        QString script;
        // True for the script that ignores TERM, which only the later KILL can end.
        bool killed;
    };
    // A shell runs its trap once the current foreground command has finished. The short sleeps in
    // the loop therefore let the first script react to TERM within about a tenth of a second.
    const std::vector<Case> cases{
        {QStringLiteral("trap 'touch \"%1\"; exit 0' TERM; echo ready; while :; do sleep 0.1; done").arg(marker), false},
        {QStringLiteral("trap '' TERM; echo ready; while :; do sleep 0.1; done"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script.toStdString());
        // The first case leaves the marker behind, and without this the second would find it and
        // appear to have handled TERM.
        QFile::remove(marker);
        ChosenShellSpawner spawner(shCommand(c.script));
        auto session = open(spawner);
        // `ready` is printed after the trap is set. Terminating before that could hit a shell with
        // the default handling of TERM, which would end at once in both cases.
        ASSERT_TRUE(shows(*session, QStringLiteral("ready")));
        // Read before terminating, as the session gives up its pid when the process ends.
        const qint64 pid = *session->pid();
        QElapsedTimer timer;
        timer.start();
        waitForTask(session->terminate());
        const qint64 elapsed = timer.elapsed();
        EXPECT_EQ(session->link().value().state, LinkState::closed);
        EXPECT_TRUE(processGone(pid));
        EXPECT_EQ(QFile::exists(marker), !c.killed);
        if (c.killed) {
            // Slightly under the two seconds, which leaves room for timer rounding while still
            // proving that KILL was not sent right away.
            EXPECT_GE(elapsed, 1900);
        }
    }
}

TEST_F(LocalTerminal, TextIsDroppedUnlessConnectedAndRenamingTrims)
{
    // Exits early with an error, so the session is in the failed state and has no process for the
    // text to go to.
    ChosenShellSpawner spawner(shCommand(QStringLiteral("exit 1")));
    auto session = open(spawner);
    ASSERT_TRUE(waitUntil([&] { return session->link().value().state == LinkState::failed; }, 8000));
    session->sendText(QStringLiteral("lost\n")); // no process: dropped without error
    session->rename(QStringLiteral("  Build box  "));
    EXPECT_EQ(session->title(), QStringLiteral("Build box"));
    // A name that is blank after trimming removes the custom name, and the title falls back to the
    // default one.
    session->rename(QStringLiteral("   "));
    EXPECT_EQ(session->title(), QStringLiteral("This device"));
    EXPECT_EQ(session->customName().value(), std::nullopt);
}

} // namespace
} // namespace qm::test

namespace qm::test {
namespace {

// Runs a tmux command on the test's own server; (exit code, standard output).
std::pair<int, QString> tmux(const QString& socket, const QStringList& arguments)
{
    QProcess process;
    // `-L` selects a server by socket name, which keeps these commands away from tmux sessions the
    // user may have running. It is a global option and has to precede the subcommand.
    process.start(QStringLiteral("tmux"), QStringList{QStringLiteral("-L"), socket} + arguments);
    auto [code, output] = test::endedRun(process);
    return {code, output.trimmed()};
}

// Both strings are taken by value, so the coroutine owns them for as long as its frame lives. tmux
// prints one line per client: one line means only ours and gives false, two give true. A command
// that fails, for instance because the session is gone, also counts as no other client.
QCoro::Task<bool> otherClientsOn(QString socket, QString sessionId)
{
    // Our own client is one of them.
    const auto [code, out] = tmux(socket, {QStringLiteral("list-clients"), QStringLiteral("-t"),
                                           QStringLiteral("qm-") + sessionId});
    co_return code == 0 && out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size() > 1;
}

QCoro::Task<bool> killOn(QString socket, QString sessionId)
{
    co_return tmux(socket, {QStringLiteral("kill-session"), QStringLiteral("-t"), QStringLiteral("qm-") + sessionId})
                  .first
              == 0;
}

// A local tmux of the test's own: the shell inside the kept session is /bin/sh.
LocalTerminalSessionImpl::Multiplexer tmuxOn(const QString& socket)
{
    LocalTerminalSessionImpl::Multiplexer multiplexer;
    multiplexer.kind = ActivePersistence::tmux;
    // Home and environment come from the given shell; only the program and its arguments change.
    // With `-A`, tmux attaches if the named session exists and creates it otherwise, so one
    // command serves both the first open and a later one. For id `abc` at 80 by 24 it runs
    // `new-session -A -s qm-abc -x 80 -y 24 /bin/sh`. `exec` makes the tmux client the very
    // process the session holds.
    multiplexer.attachCommand = [socket](const QString& id, int columns, int rows, const LocalShell& shell) {
        LocalShell attach = shell;
        attach.executable = QStringLiteral("/bin/sh");
        attach.login = false;
        attach.arguments = {QStringLiteral("-c"),
                            QStringLiteral("exec tmux -L %1 new-session -A -s qm-%2 -x %3 -y %4 /bin/sh")
                                .arg(socket, id)
                                .arg(columns)
                                .arg(rows)};
        return attach;
    };
    // Each callback keeps its own copy of the socket name, so the multiplexer can outlive the
    // argument it was built from.
    multiplexer.hasOtherClients = [socket](QString id) { return otherClientsOn(socket, std::move(id)); };
    multiplexer.kill = [socket](QString id) { return killOn(socket, std::move(id)); };
    return multiplexer;
}

class KeptLocalTerminal : public LocalTerminal {
protected:
    // Kept sessions are meant to survive their client, so without this the server and its shells
    // would stay behind after the test. The sessions local to the test body are already destroyed
    // by now.
    void TearDown() override { tmux(socket, {QStringLiteral("kill-server")}); }

    // Without an id the session chooses one itself; passing the id of an earlier session joins
    // that one. The store and the callbacks point into the fixture, which outlives the sessions
    // opened in a test body. keepOnClose is read when the callback runs, not when the session is
    // opened.
    std::unique_ptr<LocalTerminalSessionImpl> openKept(PluginPtySpawner& spawner, std::optional<QString> sessionId)
    {
        LocalTerminalSessionImpl::Options options;
        options.spawner = &spawner;
        options.defaultTitle = QStringLiteral("This device");
        options.multiplexer = tmuxOn(socket);
        options.liveSessions = &store;
        options.localHostId = [] { return std::optional<QString>(QStringLiteral("local-host-1")); };
        options.closeKeepsSession = [this] { return keepOnClose; };
        options.sessionId = std::move(sessionId);
        auto session = std::make_unique<LocalTerminalSessionImpl>(std::move(options));
        session->start();
        return session;
    }

    // Returns copies, so a result is a snapshot: tests that wait for a change have to call this
    // again on every poll.
    std::vector<LiveSessionItem> recordsOf(const QString& sessionId) const
    {
        std::vector<LiveSessionItem> out;
        for (const LiveSessionItem& record : store.all()) {
            if (record.sessionId == sessionId) {
                out.push_back(record);
            }
        }
        return out;
    }

    // Asks the tmux server itself, independently of what the session object or its record says.
    bool kept(const QString& id)
    {
        return tmux(socket, {QStringLiteral("has-session"), QStringLiteral("-t"), QStringLiteral("qm-") + id}).first == 0;
    }

    // A server of its own for each test: one told to end still takes clients for a moment, and
    // the next test's session would go to it and end with it.
    inline static int servers = 0;
    // The pid separates test programs running side by side and the counter separates tests within
    // one: the second fixture in process 4711 gets `qm-test-4711-2`.
    const QString socket = QStringLiteral("qm-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(++servers);
    MemoryVault vault;
    Observable<AccountStatus> account{AccountStatus::signedIn};
    VaultLiveSessionStore store{account, [] { return std::optional<QString>(QStringLiteral("dev-here")); },
                                QStringLiteral("This laptop"), vault};
    bool keepOnClose = true;
};

TEST_F(KeptLocalTerminal, ClosingKeepsTheShellForTheNextOpenAndTerminatingEndsIt)
{
    QTemporaryDir home;
    ChosenShellSpawner spawner(userShellAt(home.path()));
    auto first = openKept(spawner, std::nullopt);
    const QString id = first->sessionId();
    ASSERT_EQ(first->link().value().state, LinkState::connected);
    EXPECT_TRUE(first->shareable());
    EXPECT_EQ(first->hostId(), QStringLiteral("local-host-1"));
    EXPECT_EQ(first->persistence().value(), ActivePersistence::tmux);
    // The value exists only in the memory of this one shell. Printing it after reopening proves
    // that the same process is still there, since a new shell would expand it to nothing and print
    // just `again-`.
    first->sendText(QStringLiteral("KEPT=kept-$((6*7)); echo set-$KEPT\r"));
    ASSERT_TRUE(shows(*first, QStringLiteral("set-kept-42"))) << first->terminal().allText().toStdString();
    // The record may appear after the session is connected, so its arrival is polled for.
    ASSERT_TRUE(waitUntil([&] { return recordsOf(id).size() == 1; }));
    const LiveSessionItem open = recordsOf(id)[0];
    EXPECT_EQ(open.hostId, QStringLiteral("local-host-1"));
    EXPECT_EQ(open.deviceId, QStringLiteral("dev-here"));
    EXPECT_EQ(open.persistence, SessionPersistence::tmux);
    EXPECT_FALSE(open.detachedAt.has_value());

    waitForTask(first->close());
    EXPECT_EQ(first->link().value().state, LinkState::closed);
    EXPECT_TRUE(kept(id));
    ASSERT_EQ(recordsOf(id).size(), 1u);
    // The detach time is what tells a kept record from one of an open session.
    EXPECT_TRUE(recordsOf(id)[0].detachedAt.has_value());
    EXPECT_EQ(recordsOf(id)[0].id, open.id);

    // Opening the same session id again joins the kept shell and its record.
    auto second = openKept(spawner, id);
    ASSERT_EQ(second->link().value().state, LinkState::connected);
    second->sendText(QStringLiteral("echo again-$KEPT\r"));
    EXPECT_TRUE(shows(*second, QStringLiteral("again-kept-42"))) << second->terminal().allText().toStdString();
    // The record already exists from the close, so its count alone would pass at once; the cleared
    // detach time shows that the second session took it over.
    ASSERT_TRUE(waitUntil([&] { return recordsOf(id).size() == 1 && !recordsOf(id)[0].detachedAt; }));
    EXPECT_EQ(recordsOf(id)[0].id, open.id);

    // keepOnClose is still true here: terminating ends the kept shell and removes its record
    // regardless of that setting.
    waitForTask(second->terminate());
    EXPECT_EQ(second->link().value().state, LinkState::closed);
    EXPECT_FALSE(kept(id));
    EXPECT_TRUE(recordsOf(id).empty());
}

// Another device's record of the same shell: kept there (detached) or attached now.
LiveSessionItem elsewhere(const QString& sessionId, const QString& deviceId, const QString& name, bool detached)
{
    LiveSessionItem item;
    // Derived from the device, so records of two devices for the same shell do not replace each
    // other in the store.
    item.id = QStringLiteral("rec-") + deviceId;
    item.hostId = QStringLiteral("local-host-1");
    item.sessionId = sessionId;
    item.persistence = SessionPersistence::tmux;
    item.deviceId = deviceId;
    item.deviceName = name;
    item.title = QStringLiteral("This device");
    item.updatedAt = item.startedAt = item.lastSeenAt = nowUtc();
    if (detached) {
        item.detachedAt = item.lastSeenAt;
    }
    return item;
}

// A device that kept the shell is not "also open on": this device keeps its own record on close.
// A device attached now is, and closing then leaves the shell to it.
TEST_F(KeptLocalTerminal, AlsoOpenOnListsOnlyDevicesAttachedNow)
{
    QTemporaryDir home;
    ChosenShellSpawner spawner(userShellAt(home.path()));
    auto first = openKept(spawner, std::nullopt);
    const QString id = first->sessionId();
    ASSERT_TRUE(waitUntil([&] { return recordsOf(id).size() == 1; }));
    const QString ownId = recordsOf(id)[0].id;
    waitForTask(store.upsert(elsewhere(id, QStringLiteral("dev-desk"), QStringLiteral("Desk"), true)));
    // Nothing signals that a list stays empty, so this just lets 100 ms pass for a wrong update to
    // show up. The wait is bound to time out and its result is ignored.
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(first->alsoOpenOn().value(), QStringList());

    waitForTask(first->close());
    // Looks up our own record by its id, because other devices' records share the session id and
    // the first match could be one of theirs. Empty once the record has been removed.
    const auto keptRecord = [&] {
        for (const LiveSessionItem& record : recordsOf(id)) {
            if (record.id == ownId) {
                return std::optional<LiveSessionItem>(record);
            }
        }
        return std::optional<LiveSessionItem>();
    };
    // The Desk record is detached, so it does not count as someone using the shell, and closing
    // keeps our record as usual.
    ASSERT_TRUE(keptRecord().has_value());
    EXPECT_TRUE(keptRecord()->detachedAt.has_value());
    EXPECT_EQ(keptRecord()->deviceId, QStringLiteral("dev-here"));

    auto second = openKept(spawner, id);
    ASSERT_TRUE(waitUntil([&] { return keptRecord() && !keptRecord()->detachedAt; }));
    EXPECT_EQ(second->alsoOpenOn().value(), QStringList());
    waitForTask(store.upsert(elsewhere(id, QStringLiteral("dev-phone"), QStringLiteral("Phone"), false)));
    EXPECT_TRUE(waitUntil([&] { return second->alsoOpenOn().value() == QStringList{QStringLiteral("Phone")}; }))
        << second->alsoOpenOn().value().join(QLatin1Char(',')).toStdString();
    // Now Phone is attached, so our record goes although keepOnClose is true. The two records left
    // are those of Desk and Phone.
    waitForTask(second->close());
    EXPECT_FALSE(keptRecord().has_value());
    EXPECT_EQ(recordsOf(id).size(), 2u);
}

TEST_F(KeptLocalTerminal, ClosingWithTheSettingOffEndsTheKeptShellAndItsRecord)
{
    keepOnClose = false;
    QTemporaryDir home;
    ChosenShellSpawner spawner(userShellAt(home.path()));
    auto session = openKept(spawner, std::nullopt);
    const QString id = session->sessionId();
    ASSERT_TRUE(waitUntil([&] { return recordsOf(id).size() == 1; }));
    // The session can count as connected before tmux has created its side. Closing earlier could
    // let the final check pass merely because there was nothing to end yet.
    ASSERT_TRUE(waitUntil([&] { return kept(id); }));
    waitForTask(session->close());
    EXPECT_TRUE(recordsOf(id).empty());
    EXPECT_FALSE(kept(id));
    EXPECT_EQ(session->link().value().state, LinkState::closed);
}

} // namespace
} // namespace qm::test
